# SPDX-License-Identifier: MIT
# Configures scratch build directories of the uefi preset with overrides, good and bad.
cmake_minimum_required(VERSION 3.25)
foreach(Required SOURCE_DIR WORK_DIR)
  if(NOT DEFINED ${Required})
    message(FATAL_ERROR "OverridesTest.cmake needs -D${Required}=...")
  endif()
endforeach()
set(Scratch ${WORK_DIR}/OverridesScratch)
set(Failures 0)

# Configures Scratch with the uefi preset, and with JORV_DEFINES and JORV_PLATFORM_HOOK when given
# (in the tables "|" stands for the ";" between two overrides); Result and Output back.
function(configure)
  set(Command ${CMAKE_COMMAND} --preset uefi -B ${Scratch})
  if(ARGC EQUAL 0)
    execute_process(COMMAND ${Command} WORKING_DIRECTORY ${SOURCE_DIR}
      RESULT_VARIABLE Result OUTPUT_VARIABLE Output ERROR_VARIABLE Output)
  else()
    string(REPLACE "|" ";" Defines "${ARGV0}")
    set(Hook "${ARGV1}")
    # Quoted, so that the ";" stays inside the one argument.
    execute_process(COMMAND ${Command} "-DJORV_DEFINES=${Defines}" "-DJORV_PLATFORM_HOOK=${Hook}"
      WORKING_DIRECTORY ${SOURCE_DIR}
      RESULT_VARIABLE Result OUTPUT_VARIABLE Output ERROR_VARIABLE Output)
  endif()
  set(RawOutput "${Output}" PARENT_SCOPE)
  # CMake wraps long messages; one line each makes them searchable.
  string(REGEX REPLACE "[ \t]*\n[ \t]*" " " Output "${Output}")
  set(Result ${Result} PARENT_SCOPE)
  set(Output "${Output}" PARENT_SCOPE)
endfunction()

# The three cells of the row of a flat table (a list) that starts at Index.
macro(table_row Table Index First Second Third)
  math(EXPR RowSecond "${Index} + 1")
  math(EXPR RowThird "${Index} + 2")
  list(GET ${Table} ${Index} ${First})
  list(GET ${Table} ${RowSecond} ${Second})
  list(GET ${Table} ${RowThird} ${Third})
endmacro()

function(fail Case Why)
  message(SEND_ERROR "${Case}: ${Why}\n${Output}")
endfunction()

# Each bad case: the overrides, then the text the failure must hold. Every failure also lists the
# known settings, checked by two that any build has.
set(Known "the settings Driver/Config/BuildSettings.h lets a build override are: .*JORV_SERIAL_REGISTER_BASE.*JORV_SERIAL_SECONDARY_REGISTER_BASE")
set(BadCases
  "misspelled name" "JORV_SERIAL_SECONDARY_BASE=0x2E8"
      "JORV_DEFINES: unknown setting \"JORV_SERIAL_SECONDARY_BASE\""
  "a macro of the tree that is no setting" "JORV_HOST_SEAMS=1"
      "JORV_DEFINES: unknown setting \"JORV_HOST_SEAMS\""
  "bad name after good ones" "JORV_DEBUG_PRINT_ERROR_LEVEL=0x80000042|JORV_DEBUG_PROPERTY_MASK=0x0F|JORV_BOGUS=1"
      "JORV_DEFINES: unknown setting \"JORV_BOGUS\""
  "lower case" "jorv_serial_register_base=0x3E8"
      "JORV_DEFINES: unknown setting \"jorv_serial_register_base\""
  "no equals sign" "JORV_SERIAL_REGISTER_BASE"
      "JORV_DEFINES: \"JORV_SERIAL_REGISTER_BASE\" is not NAME=VALUE"
  "empty name" "=0x3E8"
      "JORV_DEFINES: \"=0x3E8\" gives no name"
  "empty value" "JORV_SERIAL_REGISTER_BASE="
      "JORV_DEFINES: \"JORV_SERIAL_REGISTER_BASE=\" gives no value"
  "name given twice" "JORV_SERIAL_REGISTER_BASE=0x3E8|JORV_SERIAL_REGISTER_BASE=0x3F8"
      "JORV_DEFINES: \"JORV_SERIAL_REGISTER_BASE\" is given twice")

# Configures with Defines and fails Case unless the configure fails with Expected in its output
# (Where: Output, or RawOutput for a one-line message), before any compiler was probed.
function(expect_refusal Case Defines Expected Where)
  file(REMOVE_RECURSE ${Scratch})
  configure("${Defines}" "")
  string(FIND "${${Where}}" "${Expected}" At)
  if(Result EQUAL 0)
    fail("${Case}" "the configure passed")
  elseif(At EQUAL -1)
    fail("${Case}" "no \"${Expected}\" in the configure's output")
  elseif(Output MATCHES "CXX compiler identification")
    fail("${Case}" "the configure probed a compiler before it checked the overrides")
  endif()
  set(Output "${Output}" PARENT_SCOPE)
endfunction()

list(LENGTH BadCases Count)
math(EXPR Last "${Count} - 1")
foreach(Index RANGE 0 ${Last} 3)
  table_row(BadCases ${Index} Case Defines Expected)
  expect_refusal("${Case}" "${Defines}" "${Expected}" Output)
  if(NOT Output MATCHES "${Known}")
    fail("${Case}" "the known settings are not listed")
  endif()
endforeach()

# Each value a setting does not take: the setting, the value, and the fault; the message names
# all three and what the setting takes, on one line. CMake's own checks never see these values.
set(Takes "JORV_SERIAL_REGISTER_BASE takes 0 (no serial console) or a multiple of 8 from 0x8 to 0xFFF8, in decimal or 0x hexadecimal")
set(ValueCases
  "JORV_SERIAL_REGISTER_BASE=banana" "not a number" "${Takes}"
  "JORV_SERIAL_REGISTER_BASE=0x3E9" "not a multiple of 8" "${Takes}"
  "JORV_SERIAL_REGISTER_BASE=0x10000" "out of range" "${Takes}"
  "JORV_SERIAL_REGISTER_BASE=01000" "not a number" "${Takes}"
  "JORV_SERIAL_REGISTER_BASE=0x3F8UL" "not a number" "${Takes}"
  "JORV_SERIAL_SECONDARY_REGISTER_BASE=0" "out of range"
      "JORV_SERIAL_SECONDARY_REGISTER_BASE takes a multiple of 8 from 0x8 to 0xFFF8"
  "JORV_DEBUG_PROPERTY_MASK=0x100" "out of range" "JORV_DEBUG_PROPERTY_MASK takes an 8-bit value, 0 to 0xFF"
  "JORV_DEBUG_PROPERTY_MASK=-1" "not a number" "JORV_DEBUG_PROPERTY_MASK takes"
  "JORV_DEBUG_PRINT_ERROR_LEVEL=0x100000000" "out of range"
      "JORV_DEBUG_PRINT_ERROR_LEVEL takes a 32-bit value, 0 to 0xFFFFFFFF"
  "JORV_DEBUG_PRINT_ERROR_LEVEL=99999999999999999999" "out of range" "JORV_DEBUG_PRINT_ERROR_LEVEL takes")
list(LENGTH ValueCases Count)
math(EXPR Last "${Count} - 1")
foreach(Index RANGE 0 ${Last} 3)
  table_row(ValueCases ${Index} Define Fault Takes)
  # On one line: CMake's wrapping would break it after the leading blanks.
  expect_refusal("${Define}" "${Define}" "\n   JORV_DEFINES: ${Define}: ${Fault}; ${Takes}" RawOutput)
endforeach()

# A list joined with another separator than ";" arrives as one entry: it is named as that.
foreach(Separator IN ITEMS "," " " ", ")
  set(Define "JORV_SERIAL_REGISTER_BASE=0x3E8${Separator}JORV_DEBUG_PRINT_ERROR_LEVEL=0x80000046")
  file(REMOVE_RECURSE ${Scratch})
  configure("${Define}" "")
  set(Expected "\n   JORV_DEFINES: \"${Define}\" separates two overrides with \"${Separator}\"; separate them with \";\" (NAME=VALUE;NAME=VALUE)\n")
  string(FIND "${RawOutput}" "${Expected}" At)
  if(Result EQUAL 0 OR At EQUAL -1)
    fail("separator \"${Separator}\"" "no one-line \"${Expected}\" (status ${Result})")
  endif()
endforeach()

# The values at the ends of each range are taken, in each number form.
file(REMOVE_RECURSE ${Scratch})
configure("JORV_SERIAL_REGISTER_BASE=0|JORV_SERIAL_SECONDARY_REGISTER_BASE=0xfff8|JORV_DEBUG_PROPERTY_MASK=255|JORV_DEBUG_PRINT_ERROR_LEVEL=0xFFFFFFFFu" "")
if(NOT Result EQUAL 0)
  fail("values at the ends of their ranges" "the configure failed")
endif()

# build/uefi is the shipped build: a configure there with overrides fails, names the other form,
# and leaves a cache that builds the shipped images. Tried in a tree of links to the sources, so
# the real build/uefi is never touched.
set(Linked ${WORK_DIR}/LinkedSources)
file(REMOVE_RECURSE ${Linked})
file(MAKE_DIRECTORY ${Linked})
foreach(Entry IN ITEMS CMakeLists.txt CMakePresets.json cmake Driver)
  file(CREATE_LINK ${SOURCE_DIR}/${Entry} ${Linked}/${Entry} SYMBOLIC)
endforeach()
foreach(Case IN ITEMS "-DJORV_DEFINES=JORV_DEBUG_PRINT_ERROR_LEVEL=0x80000042"
                      "-DJORV_PLATFORM_HOOK=${SOURCE_DIR}/Tests/Support/NoSuperIoPlatformHook.cpp")
  execute_process(COMMAND ${CMAKE_COMMAND} --preset uefi "${Case}" WORKING_DIRECTORY ${Linked}
    RESULT_VARIABLE Result OUTPUT_VARIABLE Output ERROR_VARIABLE Output)
  set(Expected "\n   build/uefi is the shipped build and takes no JORV_DEFINES or JORV_PLATFORM_HOOK; configure a board build in a directory of its own: cmake --preset uefi -B build/<board> ...\n")
  string(FIND "${Output}" "${Expected}" At)
  file(STRINGS ${Linked}/build/uefi/CMakeCache.txt Cached REGEX "^JORV_(DEFINES|PLATFORM_HOOK):")
  if(Result EQUAL 0 OR At EQUAL -1)
    fail("build/uefi with ${Case}" "no one-line refusal naming the -B form (status ${Result})")
  elseif(NOT Cached STREQUAL "JORV_DEFINES:STRING=;JORV_PLATFORM_HOOK:FILEPATH=")
    fail("build/uefi with ${Case}" "the cache kept the overrides: ${Cached}")
  endif()
endforeach()
file(REMOVE_RECURSE ${Linked})

# A hook that is not a file fails too, after good overrides have passed their check.
set(Good "JORV_DEBUG_PRINT_ERROR_LEVEL=0x80000042|JORV_SERIAL_SECONDARY_REGISTER_BASE=0x2E8")
foreach(Case IN ITEMS "NoSuchHook.cpp|does not exist" "|is a directory")
  string(REPLACE "|" ";" Case "${Case}")
  list(GET Case 0 Name)
  list(GET Case 1 Expected)
  cmake_path(APPEND WORK_DIR ${Name} OUTPUT_VARIABLE Hook)
  file(REMOVE_RECURSE ${Scratch})
  configure("${Good}" "${Hook}")
  string(FIND "${Output}" "JORV_PLATFORM_HOOK: \"${Hook}\" ${Expected}" At)
  if(Result EQUAL 0)
    fail("hook ${Hook}" "the configure passed")
  elseif(At EQUAL -1)
    fail("hook ${Hook}" "no \"${Expected}\" naming the hook")
  elseif(Output MATCHES "JORV_DEFINES:")
    fail("hook ${Hook}" "good overrides were refused")
  endif()
endforeach()

# A board build says what it overrides, and the next plain preset configure of the same directory
# drops all of it: nothing from an earlier configure stays.
set(Hook ${SOURCE_DIR}/Tests/Support/NoSuperIoPlatformHook.cpp)
file(REMOVE_RECURSE ${Scratch})
configure("${Good}" "${Hook}")
set(Summary "overrides: JORV_DEBUG_PRINT_ERROR_LEVEL=0x80000042 JORV_SERIAL_SECONDARY_REGISTER_BASE=0x2E8 hook=${Hook}")
if(NOT Result EQUAL 0)
  fail("board build" "the configure failed")
else()
  file(READ ${Scratch}/overrides.txt Written)
  string(FIND "${Output}" "${Summary}" At)
  if(At EQUAL -1 OR NOT Written STREQUAL "${Summary}\n")
    fail("board build" "the overrides are not \"${Summary}\" in the output and in overrides.txt (\"${Written}\")")
  endif()
  configure()
  file(READ ${Scratch}/overrides.txt Written)
  file(STRINGS ${Scratch}/CMakeCache.txt Cached REGEX "^JORV_(DEFINES|PLATFORM_HOOK):")
  if(NOT Result EQUAL 0 OR NOT Written STREQUAL "overrides: none\n"
     OR NOT Cached STREQUAL "JORV_DEFINES:STRING=;JORV_PLATFORM_HOOK:FILEPATH=")
    fail("plain configure after a board build" "overrides stayed: \"${Written}\", cache ${Cached}")
  endif()
endif()
file(REMOVE_RECURSE ${Scratch})
