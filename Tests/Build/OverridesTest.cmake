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
  # CMake wraps long messages; one line each makes them searchable.
  string(REGEX REPLACE "[ \t]*\n[ \t]*" " " Output "${Output}")
  set(Result ${Result} PARENT_SCOPE)
  set(Output "${Output}" PARENT_SCOPE)
endfunction()

function(fail Case Why)
  message(SEND_ERROR "${Case}: ${Why}\n${Output}")
endfunction()

# Each bad case: the overrides, then the text the failure must hold. Every failure also lists the
# known settings, checked by two that any build has.
set(Known "the settings Config/BuildSettings.h lets a build override are: .*JORV_SERIAL_REGISTER_BASE.*JORV_SERIAL_SECONDARY_REGISTER_BASE")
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
list(LENGTH BadCases Count)
math(EXPR Last "${Count} - 1")
foreach(Index RANGE 0 ${Last} 3)
  math(EXPR DefinesIndex "${Index} + 1")
  math(EXPR ExpectedIndex "${Index} + 2")
  list(GET BadCases ${Index} Case)
  list(GET BadCases ${DefinesIndex} Defines)
  list(GET BadCases ${ExpectedIndex} Expected)
  file(REMOVE_RECURSE ${Scratch})
  configure("${Defines}" "")
  string(FIND "${Output}" "${Expected}" At)
  if(Result EQUAL 0)
    fail("${Case}" "the configure passed")
  elseif(At EQUAL -1)
    fail("${Case}" "no \"${Expected}\" in the configure's output")
  elseif(NOT Output MATCHES "${Known}")
    fail("${Case}" "the known settings are not listed")
  elseif(Output MATCHES "CXX compiler identification")
    fail("${Case}" "the configure probed a compiler before it checked the overrides")
  endif()
endforeach()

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
