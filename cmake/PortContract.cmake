# SPDX-License-Identifier: MIT
# jorv_port_contract_header(Target Header [C]): the port contract as a header in the build tree's
# Contract/, written by its one reader whenever the contract or the reader changes. The C++ header
# is the host's (sequences as traces); C is the numbers alone, plain macros for freestanding code.
include_guard(GLOBAL)

function(jorv_port_contract_header Target Header)
  cmake_parse_arguments(Contract "C" "" "" ${ARGN})
  set(Form)
  if(Contract_C)
    set(Form --c)
  endif()
  set(Output ${CMAKE_BINARY_DIR}/Contract/${Header})
  add_custom_command(OUTPUT ${Output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/Contract
    COMMAND ${Python3_EXECUTABLE} -B ${JORV_ROOT}/Host/Contract/port_contract.py ${Form} ${Output}
    DEPENDS ${JORV_ROOT}/Host/Contract/port_contract.py ${JORV_ROOT}/Host/Contract/PortContract.txt
    COMMENT "Writing the port contract's ${Header}")
  add_custom_target(${Target} DEPENDS ${Output})
endfunction()
