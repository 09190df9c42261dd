# SPDX-License-Identifier: MIT
# A board build's overrides, checked before anything is built with them:
#   JORV_DEFINES        NAME=VALUE;... overrides of Driver/Config/BuildSettings.h, for every image
#   JORV_PLATFORM_HOOK  a platform hook source built in place of the Super I/O routing hook
# The names a build may override are the macros Driver/Config/BuildSettings.h guards with #ifndef, read
# from the header itself. An entry that names no such macro, or that is not NAME=VALUE, fails the
# configure: the compiler would take it without a word and build the shipped image. Included
# before project(), so a bad override fails before any compiler is probed.
set(JORV_DEFINES "" CACHE STRING "Overrides of Driver/Config/BuildSettings.h for every image, NAME=VALUE;...")
set(JORV_PLATFORM_HOOK "" CACHE FILEPATH "A platform hook source to build in place of the Super I/O routing hook")

set(JORV_BUILD_SETTINGS_HEADER ${CMAKE_CURRENT_LIST_DIR}/../Driver/Config/BuildSettings.h)
cmake_path(NORMAL_PATH JORV_BUILD_SETTINGS_HEADER)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${JORV_BUILD_SETTINGS_HEADER})
file(STRINGS ${JORV_BUILD_SETTINGS_HEADER} Guards REGEX "^[ \t]*#[ \t]*ifndef[ \t]+[A-Za-z_][A-Za-z0-9_]*")
set(JORV_OVERRIDABLE_SETTINGS "")
foreach(Guard IN LISTS Guards)
  string(REGEX REPLACE "^[ \t]*#[ \t]*ifndef[ \t]+([A-Za-z_][A-Za-z0-9_]*).*" "\\1" Setting "${Guard}")
  list(APPEND JORV_OVERRIDABLE_SETTINGS ${Setting})
endforeach()
unset(Guards)

# What each setting takes: the smallest and largest value, and the step a value must be a multiple
# of (bases are 16550 register blocks of 8 ports, the highest one ending at 0xFFFF).
set(JORV_SETTING_RULE_JORV_SERIAL_REGISTER_BASE 0 0xFFF8 8
    "0 (no serial console) or a multiple of 8 from 0x8 to 0xFFF8")
set(JORV_SETTING_RULE_JORV_SERIAL_SECONDARY_REGISTER_BASE 8 0xFFF8 8 "a multiple of 8 from 0x8 to 0xFFF8")
set(JORV_SETTING_RULE_JORV_DEBUG_PROPERTY_MASK 0 0xFF 1 "an 8-bit value, 0 to 0xFF")
set(JORV_SETTING_RULE_JORV_DEBUG_PRINT_ERROR_LEVEL 0 0xFFFFFFFF 1 "a 32-bit value, 0 to 0xFFFFFFFF")
foreach(Setting IN LISTS JORV_OVERRIDABLE_SETTINGS)
  if(NOT DEFINED JORV_SETTING_RULE_${Setting})
    message(FATAL_ERROR " ${JORV_BUILD_SETTINGS_HEADER}: ${Setting} has no rule for its value in cmake/BuildOverrides.cmake")
  endif()
endforeach()

# Out is set to what is wrong with Value as Setting's value, or to "" when it is one the setting
# takes. A number is written as C writes one, in decimal or 0x hexadecimal, with an optional U.
function(jorv_value_fault Out Setting Value)
  list(GET JORV_SETTING_RULE_${Setting} 0 Least)
  list(GET JORV_SETTING_RULE_${Setting} 1 Most)
  list(GET JORV_SETTING_RULE_${Setting} 2 Step)
  math(EXPR Least "${Least}")
  math(EXPR Most "${Most}")
  set(Fault "")
  if(NOT Value MATCHES "^(0[xX][0-9A-Fa-f]+|[1-9][0-9]*|0)[uU]?$")
    set(Fault "not a number")
  else()
    string(REGEX REPLACE "[uU]$" "" Number "${Value}")
    # Too many digits for the widest setting would overflow CMake's arithmetic.
    string(REGEX REPLACE "^0[xX]0*([0-9A-Fa-f])" "0x\\1" Number "${Number}")
    string(LENGTH "${Number}" Digits)
    if(Digits GREATER 10)
      set(Fault "out of range")
    else()
      math(EXPR Number "${Number}")
      math(EXPR Rest "${Number} % ${Step}")
      if(Number LESS Least OR Number GREATER Most)
        set(Fault "out of range")
      elseif(NOT Rest EQUAL 0)
        set(Fault "not a multiple of ${Step}")
      endif()
    endif()
  endif()
  if(Fault)
    list(GET JORV_SETTING_RULE_${Setting} 3 Takes)
    set(Fault "${Fault}; ${Setting} takes ${Takes}, in decimal or 0x hexadecimal")
  endif()
  set(${Out} "${Fault}" PARENT_SCOPE)
endfunction()

# Fails the configure at the first entry of Defines that is not NAME=VALUE with a known NAME and a
# value that setting takes. Source says where the list came from, for the message. Each message
# is one line: CMake leaves a message that starts with a space unwrapped.
function(jorv_check_overrides Source Defines)
  list(JOIN JORV_OVERRIDABLE_SETTINGS ", " Known)
  set(KnownText "the settings Driver/Config/BuildSettings.h lets a build override are: ${Known}")
  set(Seen "")
  foreach(Define IN LISTS Defines)
    string(FIND "${Define}" "=" Equals)
    if(Equals EQUAL -1)
      message(FATAL_ERROR " ${Source}: \"${Define}\" is not NAME=VALUE; ${KnownText}")
    endif()
    string(SUBSTRING "${Define}" 0 ${Equals} Setting)
    math(EXPR ValueAt "${Equals} + 1")
    string(SUBSTRING "${Define}" ${ValueAt} -1 Value)
    # A list split at another character than ";" gives one entry holding the next NAME=.
    if("${Value}" MATCHES "([^A-Za-z0-9_]+)[A-Za-z_][A-Za-z0-9_]*=")
      message(FATAL_ERROR " ${Source}: \"${Define}\" separates two overrides with \"${CMAKE_MATCH_1}\"; "
                          "separate them with \";\" (NAME=VALUE;NAME=VALUE)")
    endif()
    if("${Setting}" STREQUAL "")
      set(Fault "\"${Define}\" gives no name")
    elseif(NOT "${Setting}" IN_LIST JORV_OVERRIDABLE_SETTINGS)
      set(Fault "unknown setting \"${Setting}\"")
    elseif("${Value}" STREQUAL "")
      set(Fault "\"${Define}\" gives no value")
    elseif("${Setting}" IN_LIST Seen)
      set(Fault "\"${Setting}\" is given twice")
    else()
      list(APPEND Seen ${Setting})
      jorv_value_fault(Fault ${Setting} "${Value}")
      if(Fault)
        message(FATAL_ERROR " ${Source}: ${Setting}=${Value}: ${Fault}")
      endif()
      continue()
    endif()
    message(FATAL_ERROR " ${Source}: ${Fault}; ${KnownText}")
  endforeach()
endfunction()

jorv_check_overrides(JORV_DEFINES "${JORV_DEFINES}")
# build/uefi holds the shipped images (make dist, make test, make run): a board build there would
# ship as them. The values are cleared first, so the cache saved with the failure builds no board.
file(REAL_PATH "${CMAKE_BINARY_DIR}" JorvBinaryDir)
file(REAL_PATH "${CMAKE_SOURCE_DIR}/build/uefi" JorvShippedDir)
if(JorvBinaryDir STREQUAL JorvShippedDir AND (JORV_DEFINES OR JORV_PLATFORM_HOOK))
  set_property(CACHE JORV_DEFINES PROPERTY VALUE "")
  set_property(CACHE JORV_PLATFORM_HOOK PROPERTY VALUE "")
  message(FATAL_ERROR " build/uefi is the shipped build and takes no JORV_DEFINES or JORV_PLATFORM_HOOK; "
                      "configure a board build in a directory of its own: cmake --preset uefi -B build/<board> ...")
endif()
unset(JorvBinaryDir)
unset(JorvShippedDir)

if(JORV_PLATFORM_HOOK AND NOT EXISTS ${JORV_PLATFORM_HOOK})
  message(FATAL_ERROR " JORV_PLATFORM_HOOK: \"${JORV_PLATFORM_HOOK}\" does not exist")
endif()
if(JORV_PLATFORM_HOOK AND IS_DIRECTORY ${JORV_PLATFORM_HOOK})
  message(FATAL_ERROR " JORV_PLATFORM_HOOK: \"${JORV_PLATFORM_HOOK}\" is a directory, not a hook source")
endif()

# One line that says what this build changes, printed beside each image's size.
set(Overrides "")
if(JORV_DEFINES)
  list(JOIN JORV_DEFINES " " Overrides)
endif()
if(JORV_PLATFORM_HOOK)
  string(APPEND Overrides " hook=${JORV_PLATFORM_HOOK}")
  string(STRIP "${Overrides}" Overrides)
endif()
if(Overrides STREQUAL "")
  set(JORV_OVERRIDES_SUMMARY "overrides: none")
else()
  set(JORV_OVERRIDES_SUMMARY "overrides: ${Overrides}")
endif()
unset(Overrides)
message(STATUS "JorvNmiButtonDxe ${JORV_OVERRIDES_SUMMARY}")
