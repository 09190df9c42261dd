# SPDX-License-Identifier: MIT
# The fuzz build (preset fuzz): one libFuzzer executable per input the driver takes from outside.
# Each links the driver's sources, instrumented for coverage, with the fuzz checks and the simulated
# platform and firmware; everything runs under ASan and UBSan.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "The fuzz build needs clang++ for libFuzzer.")
endif()

set(JORV_FUZZ_SANITIZE -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
# Coverage feedback comes from the driver and the checks; the simulation only needs the sanitizers.
set(JORV_FUZZ_COVERAGE -fsanitize=fuzzer-no-link)

add_subdirectory(${JORV_ROOT}/Host/Simulation ${CMAKE_BINARY_DIR}/Simulation)
target_compile_options(JorvSimulation PRIVATE ${JORV_FUZZ_SANITIZE})

add_library(JorvFuzzDriver STATIC
  ${JORV_BASE_SOURCES} ${JORV_LIBRARY_SOURCES} ${JORV_PLATFORM_HOOK_SOURCES} ${JORV_DRIVER_SOURCES}
  ${JORV_ROOT}/Tests/Fuzz/Harness/StaticSeams.cpp)
target_include_directories(JorvFuzzDriver PRIVATE ${JORV_INCLUDE_DIRS} ${JORV_ROOT}/Host/Simulation ${JORV_ROOT}/Host/Contract
                                                  ${CMAKE_BINARY_DIR}/Contract)
add_dependencies(JorvFuzzDriver JorvPortContract)
target_compile_definitions(JorvFuzzDriver PRIVATE JORV_HOST_SEAMS=1)
target_compile_options(JorvFuzzDriver PRIVATE ${JORV_WARNINGS} -fno-exceptions -fno-rtti ${JORV_FUZZ_SANITIZE}
                       ${JORV_FUZZ_COVERAGE})

# The board simulator's file readers, instrumented: the board file and POST-table targets read them.
add_library(JorvFuzzBoardSimReaders STATIC
  ${JORV_ROOT}/Host/BoardSim/InputFile.cpp ${JORV_ROOT}/Host/BoardSim/Options.cpp
  ${JORV_ROOT}/Host/BoardSim/OptionValues.cpp ${JORV_ROOT}/Host/BoardSim/BoardFile.cpp
  ${JORV_ROOT}/Host/BoardSim/PostTable.cpp ${JORV_ROOT}/Host/BoardSim/Text.cpp)
target_include_directories(JorvFuzzBoardSimReaders PUBLIC ${JORV_ROOT}/Host/BoardSim)
target_compile_options(JorvFuzzBoardSimReaders PRIVATE ${JORV_WARNINGS} ${JORV_FUZZ_SANITIZE} ${JORV_FUZZ_COVERAGE})
target_link_libraries(JorvFuzzBoardSimReaders PUBLIC JorvSimulation)

file(GLOB JorvFuzzCheckSources CONFIGURE_DEPENDS ${JORV_ROOT}/Tests/Fuzz/Checks/*.cpp)
add_library(JorvFuzzChecks STATIC ${JorvFuzzCheckSources})
target_include_directories(JorvFuzzChecks PUBLIC ${JORV_ROOT}/Tests/Fuzz)
target_compile_options(JorvFuzzChecks PRIVATE ${JORV_WARNINGS} ${JORV_FUZZ_SANITIZE} ${JORV_FUZZ_COVERAGE})
target_link_libraries(JorvFuzzChecks PUBLIC JorvSimulation JorvFuzzBoardSimReaders)

# The one list of targets: Tools/fuzz-test.sh runs what fuzz-targets.txt in the build names.
set(JORV_FUZZ_TARGETS HobList PostMessage Formatter SerialWrite BoardFile PostTable)
list(JOIN JORV_FUZZ_TARGETS "\n" JorvFuzzTargetLines)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/fuzz-targets.txt CONTENT "${JorvFuzzTargetLines}\n" @ONLY)
foreach(Target ${JORV_FUZZ_TARGETS})
  add_executable(${Target}Fuzzer ${JORV_ROOT}/Tests/Fuzz/Harness/FuzzerMain.cpp)
  target_compile_definitions(${Target}Fuzzer PRIVATE JORV_FUZZ_TARGET="${Target}")
  target_compile_options(${Target}Fuzzer PRIVATE ${JORV_WARNINGS} ${JORV_FUZZ_SANITIZE} ${JORV_FUZZ_COVERAGE})
  target_link_libraries(${Target}Fuzzer PRIVATE JorvFuzzChecks JorvFuzzDriver JorvSimulation)
  target_link_options(${Target}Fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
endforeach()
