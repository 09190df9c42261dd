# SPDX-License-Identifier: MIT
# The host build: the same sources, with the host side of each seam, loaded by tests on the
# simulated platform.

# --- Hardening builds (presets host-asan and fuzz) ---
# host-asan: every target below, the module copies included, under ASan and UBSan; any finding
# stops the run.
option(JORV_SANITIZE "Build the host tests with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
# A module copy resolves every name it uses when it is linked, except under clang's sanitizers:
# their runtime is linked into the program that loads the copy.
set(JorvModuleLinkCheck -Wl,--no-undefined)
if(JORV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(JorvModuleLinkCheck)
  endif()
  # The simulated PC is optimised a little: the tests of a stuck port spend most of their time
  # polling its UARTs, and take half as long. The driver's copies and the tests stay unoptimised.
  set(JORV_SIMULATION_OPTIONS -O1)
endif()
# fuzz: the libFuzzer targets only, with the driver linked into each; nothing below is built.
option(JORV_FUZZ "Build the libFuzzer targets instead of the host tests (clang++)" OFF)
if(JORV_FUZZ)
  include(${JORV_ROOT}/Tests/Fuzz/Fuzz.cmake)
  return()
endif()
# --- end of hardening builds ---

find_package(GTest REQUIRED)
enable_testing()
include(GoogleTest)
# What every test source parses first, precompiled once for each test executable: parsing it
# was about a quarter of each test source's build under clang's sanitizers.
set(JORV_TEST_PRECOMPILED_HEADERS <gtest/gtest.h> <gmock/gmock.h> <regex> <string> <vector>)

set(JORV_MODULE_DIR ${CMAKE_BINARY_DIR}/modules)

# The module sources that read no build-time setting (Driver/Config/BuildSettings.h) compile the
# same for every copy below, so they compile once. Each setting is defined here as a name nothing
# declares: a source in this list that comes to read one fails to build, and moves to the list of
# those each copy compiles with its own settings.
set(JorvSettingReaders
  ${JORV_ROOT}/Driver/Base/Library/BaseLib/String.cpp
  ${JORV_ROOT}/Driver/Library/BaseDebugLibSerialPort/DebugLib.cpp
  ${JORV_ROOT}/Driver/Library/DebugPrintErrorLevelLib/DebugPrintErrorLevelLib.cpp
  ${JORV_ROOT}/Driver/Library/DualSerialPortLib16550/DualSerialPortLib16550.cpp)
set(JorvSettingFree ${JORV_BASE_SOURCES} ${JORV_LIBRARY_SOURCES} ${JORV_DRIVER_SOURCES}
    ${JORV_ROOT}/Host/Simulation/ModuleSeams/HostSeams.cpp)
list(REMOVE_ITEM JorvSettingFree ${JorvSettingReaders})
list(TRANSFORM JORV_OVERRIDABLE_SETTINGS APPEND "=JorvBuildSettingReadByASourceEveryModuleShares"
     OUTPUT_VARIABLE JorvUnreadSettings)
add_library(JorvModuleSettingFree OBJECT ${JorvSettingFree})
target_include_directories(JorvModuleSettingFree PRIVATE ${JORV_INCLUDE_DIRS} ${JORV_ROOT}/Host/Simulation/ModuleSeams)
target_compile_definitions(JorvModuleSettingFree PRIVATE JORV_HOST_SEAMS=1 ${JorvUnreadSettings})
target_compile_options(JorvModuleSettingFree PRIVATE ${JORV_WARNINGS} -fno-exceptions -fno-rtti -fvisibility=default)
set_target_properties(JorvModuleSettingFree PROPERTIES POSITION_INDEPENDENT_CODE ON)

# One loadable copy of the driver module. A test build passes other build-time settings, or
# another platform hook, to see behaviour the image's settings never show. A copy with compile
# options of its own (OPTIONS) compiles every source with them.
function(jorv_add_module Name)
  cmake_parse_arguments(Module "" "" "DEFINES;HOOK;OPTIONS" ${ARGN})
  if(NOT Module_HOOK)
    set(Module_HOOK ${JORV_PLATFORM_HOOK_SOURCES})
  endif()
  set(Shared $<TARGET_OBJECTS:JorvModuleSettingFree>)
  if(Module_OPTIONS)
    set(Shared ${JorvSettingFree})
  endif()
  add_library(${Name} SHARED ${JorvSettingReaders} ${Module_HOOK} ${Shared})
  target_include_directories(${Name} PRIVATE ${JORV_INCLUDE_DIRS} ${JORV_ROOT}/Host/Simulation/ModuleSeams)
  target_compile_definitions(${Name} PRIVATE JORV_HOST_SEAMS=1 ${Module_DEFINES})
  target_compile_options(${Name} PRIVATE ${JORV_WARNINGS} -fno-exceptions -fno-rtti -fvisibility=default
                         ${Module_OPTIONS})
  # Each copy binds to its own symbols, so two copies loaded side by side keep separate state.
  target_link_options(${Name} PRIVATE -Wl,-Bsymbolic ${JorvModuleLinkCheck})
  set_target_properties(${Name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${JORV_MODULE_DIR})
endfunction()

jorv_add_module(JorvNmiButtonDxe)
jorv_add_module(JorvNmiButtonDxe_DeadLoop DEFINES JORV_DEBUG_PROPERTY_MASK=0x2F)
jorv_add_module(JorvNmiButtonDxe_NoStop DEFINES JORV_DEBUG_PROPERTY_MASK=0x0F)
jorv_add_module(JorvNmiButtonDxe_Level DEFINES JORV_DEBUG_PRINT_ERROR_LEVEL=0x80000042)
jorv_add_module(JorvNmiButtonDxe_NoSerialBase DEFINES JORV_SERIAL_REGISTER_BASE=0)
jorv_add_module(JorvNmiButtonDxe_HookFails HOOK ${JORV_ROOT}/Tests/Support/FailingPlatformHook.cpp)
# Both UARTs moved, on a board whose hook has nothing to route.
jorv_add_module(JorvNmiButtonDxe_MovedPorts
  DEFINES JORV_SERIAL_REGISTER_BASE=0x3E8 JORV_SERIAL_SECONDARY_REGISTER_BASE=0x2E8
  HOOK ${JORV_ROOT}/Tests/Support/NoSuperIoPlatformHook.cpp)
# A hook that returns RETURN_DEVICE_ERROR when no Super I/O answers, in both builds of the image.
jorv_add_module(JorvNmiButtonDxe_HookChecksChip HOOK ${JORV_ROOT}/Tests/Support/SuperIoCheckingPlatformHook.cpp)
jorv_add_module(JorvNmiButtonDxe_HookChecksChipAssertContinue DEFINES JORV_DEBUG_PROPERTY_MASK=0x0F
  HOOK ${JORV_ROOT}/Tests/Support/SuperIoCheckingPlatformHook.cpp)
# A hook that routes COM1's logical device to another base than the build writes to.
jorv_add_module(JorvNmiButtonDxe_Misrouted HOOK ${JORV_ROOT}/Tests/Support/MisroutingPlatformHook.cpp)
# The board simulator's worked example of another board (Host/BoardSim/README.md): its hook, COM2
# moved, a build-time error level; the README configures a build directory with the same values.
jorv_add_module(JorvNmiButtonDxe_ExampleBoard
  DEFINES JORV_SERIAL_SECONDARY_REGISTER_BASE=0x2E8 JORV_DEBUG_PRINT_ERROR_LEVEL=0x80000042
  HOOK ${JORV_ROOT}/Host/BoardSim/Examples/ExampleBoardHook.cpp)
# Hooks with a porting mistake each, for the board simulator's verdicts.
jorv_add_module(JorvNmiButtonDxe_HookWritesNoBase DEFINES JORV_TEST_HOOK_MISTAKE=1
  HOOK ${JORV_ROOT}/Tests/Support/PortingMistakePlatformHook.cpp)
jorv_add_module(JorvNmiButtonDxe_HookExitsFirst DEFINES JORV_TEST_HOOK_MISTAKE=2
  HOOK ${JORV_ROOT}/Tests/Support/PortingMistakePlatformHook.cpp)
jorv_add_module(JorvNmiButtonDxe_HookDeactivates DEFINES JORV_TEST_HOOK_MISTAKE=3
  HOOK ${JORV_ROOT}/Tests/Support/PortingMistakePlatformHook.cpp)
set(JORV_MODULES JorvNmiButtonDxe JorvNmiButtonDxe_DeadLoop JorvNmiButtonDxe_NoStop JorvNmiButtonDxe_Level
    JorvNmiButtonDxe_NoSerialBase JorvNmiButtonDxe_HookFails JorvNmiButtonDxe_MovedPorts JorvNmiButtonDxe_ExampleBoard
    JorvNmiButtonDxe_Misrouted JorvNmiButtonDxe_HookChecksChip JorvNmiButtonDxe_HookChecksChipAssertContinue
    JorvNmiButtonDxe_HookWritesNoBase JorvNmiButtonDxe_HookExitsFirst JorvNmiButtonDxe_HookDeactivates)
# The board builds the firmware tests boot under QEMU, each as a module of its own, for the board
# simulator's test that its verdict is the runner's outcome (Tests/Firmware/board-builds.txt; a
# line's later fields may hold ";", which splits it here, after the fields read).
file(STRINGS ${JORV_ROOT}/Tests/Firmware/board-builds.txt JorvBoardBuildLines REGEX "^[a-z]")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${JORV_ROOT}/Tests/Firmware/board-builds.txt)
foreach(Line IN LISTS JorvBoardBuildLines)
  if(Line MATCHES "^([^|]+)[|](default|assert-continue)[|]([^|]*)[|]([^|]+)[|]")
    set(BuildName JorvNmiButtonDxe_Firmware_${CMAKE_MATCH_1})
    separate_arguments(BuildDefines UNIX_COMMAND "${CMAKE_MATCH_3}")
    if(CMAKE_MATCH_2 STREQUAL "assert-continue")
      list(APPEND BuildDefines JORV_DEBUG_PROPERTY_MASK=0x0F)
    endif()
    jorv_add_module(${BuildName} DEFINES ${BuildDefines} HOOK ${JORV_ROOT}/${CMAKE_MATCH_4})
    list(APPEND JORV_MODULES ${BuildName})
  endif()
endforeach()

# A board build: the module the UEFI images of this build directory would be, with the same
# JORV_DEFINES and JORV_PLATFORM_HOOK (checked in cmake/BuildOverrides.cmake). jorv-boardsim here
# loads it unless --variant names another.
set(JORV_BOARDSIM_DEFAULT_VARIANT JorvNmiButtonDxe)
if(JORV_DEFINES OR JORV_PLATFORM_HOOK)
  jorv_add_module(JorvNmiButtonDxe_Board DEFINES ${JORV_DEFINES} HOOK ${JORV_PLATFORM_HOOK})
  list(APPEND JORV_MODULES JorvNmiButtonDxe_Board)
  set(JORV_BOARDSIM_DEFAULT_VARIANT JorvNmiButtonDxe_Board)
  message(STATUS "jorv-boardsim loads JorvNmiButtonDxe_Board, built with these overrides, by default")
endif()

# The uefi build whose image the image tests check (`cmake --preset uefi` writes it there).
set(JORV_UEFI_BUILD_DIR ${CMAKE_SOURCE_DIR}/build/uefi CACHE PATH "The uefi build the image tests read")

add_subdirectory(Host/Simulation)
add_subdirectory(Tests)
add_subdirectory(Tests/Benchmarks)
add_subdirectory(Host/BoardSim)
if(NOT JORV_SANITIZE)   # Python only: nothing for the sanitizers to see
  add_subdirectory(Tools/Firmware/Tests)
  add_subdirectory(Tools/Qemu/Tests)
endif()
