# SPDX-License-Identifier: MIT
# A board build's overrides, checked before anything is built with them:
#   JORV_DEFINES        NAME=VALUE;... overrides of Config/BuildSettings.h, for every image
#   JORV_PLATFORM_HOOK  a platform hook source built in place of the Super I/O routing hook
# The names a build may override are the macros Config/BuildSettings.h guards with #ifndef, read
# from the header itself. An entry that names no such macro, or that is not NAME=VALUE, fails the
# configure: the compiler would take it without a word and build the shipped image. Included
# before project(), so a bad override fails before any compiler is probed.
set(JORV_DEFINES "" CACHE STRING "Overrides of Config/BuildSettings.h for every image, NAME=VALUE;...")
set(JORV_PLATFORM_HOOK "" CACHE FILEPATH "A platform hook source to build in place of the Super I/O routing hook")

set(JORV_BUILD_SETTINGS_HEADER ${CMAKE_CURRENT_LIST_DIR}/../Config/BuildSettings.h)
cmake_path(NORMAL_PATH JORV_BUILD_SETTINGS_HEADER)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${JORV_BUILD_SETTINGS_HEADER})
file(STRINGS ${JORV_BUILD_SETTINGS_HEADER} Guards REGEX "^[ \t]*#[ \t]*ifndef[ \t]+[A-Za-z_][A-Za-z0-9_]*")
set(JORV_OVERRIDABLE_SETTINGS "")
foreach(Guard IN LISTS Guards)
  string(REGEX REPLACE "^[ \t]*#[ \t]*ifndef[ \t]+([A-Za-z_][A-Za-z0-9_]*).*" "\\1" Setting "${Guard}")
  list(APPEND JORV_OVERRIDABLE_SETTINGS ${Setting})
endforeach()
unset(Guards)

# Fails the configure at the first entry of Defines that is not NAME=VALUE with a known NAME.
# Source says where the list came from, for the message.
function(jorv_check_overrides Source Defines)
  list(JOIN JORV_OVERRIDABLE_SETTINGS ", " Known)
  set(KnownText "the settings Config/BuildSettings.h lets a build override are: ${Known}")
  set(Seen "")
  foreach(Define IN LISTS Defines)
    string(FIND "${Define}" "=" Equals)
    if(Equals EQUAL -1)
      message(FATAL_ERROR "${Source}: \"${Define}\" is not NAME=VALUE; ${KnownText}")
    endif()
    string(SUBSTRING "${Define}" 0 ${Equals} Setting)
    math(EXPR ValueAt "${Equals} + 1")
    string(SUBSTRING "${Define}" ${ValueAt} -1 Value)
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
      continue()
    endif()
    message(FATAL_ERROR "${Source}: ${Fault}; ${KnownText}")
  endforeach()
endfunction()

jorv_check_overrides(JORV_DEFINES "${JORV_DEFINES}")
if(JORV_PLATFORM_HOOK AND NOT EXISTS ${JORV_PLATFORM_HOOK})
  message(FATAL_ERROR "JORV_PLATFORM_HOOK: \"${JORV_PLATFORM_HOOK}\" does not exist")
endif()
if(JORV_PLATFORM_HOOK AND IS_DIRECTORY ${JORV_PLATFORM_HOOK})
  message(FATAL_ERROR "JORV_PLATFORM_HOOK: \"${JORV_PLATFORM_HOOK}\" is a directory, not a hook source")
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
