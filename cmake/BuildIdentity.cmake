# SPDX-License-Identifier: MIT
# What a firmware file says it is, in its version section: "<version> <build name> <commit>", and
# " +overrides" after it when the build changes the shipped settings or hook. The commit is the
# source tree's, as `git rev-parse --short=8 HEAD` gives it, with "-dirty" when tracked files differ
# from it, and "nogit" when the sources are not a git checkout of their own. It is read on every
# build, so a new commit or a checkout needs no configure, and the text file is rewritten only when
# it changes, so the firmware file is rebuilt only then. Clean checkouts of one commit give the same
# bytes.
#
# Included after cmake/UefiImage.cmake (JORV_VERSION, JORV_DEFINES, JORV_PLATFORM_HOOK):
# jorv_build_identity(<image name> <variant or "">) sets JORV_IDENTITY_FILE to the text
# file and JORV_IDENTITY_TARGET to the target that keeps it current.
# Run as a script (cmake -DROOT=... -DPREFIX=... -DSUFFIX=... -DOUTPUT=... -P BuildIdentity.cmake):
# writes the text.

if(CMAKE_SCRIPT_MODE_FILE)
  set(ENV{GIT_OPTIONAL_LOCKS} 0)   # a build must not take the index lock from the user's git
  set(Commit nogit)
  find_program(Git git)
  if(Git)
    execute_process(COMMAND ${Git} -C ${ROOT} rev-parse --show-toplevel
                    RESULT_VARIABLE Result OUTPUT_VARIABLE Top ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    # Sources unpacked inside some other repository are not that repository's commit.
    if(Result EQUAL 0)
      file(REAL_PATH ${Top} Top)
      file(REAL_PATH ${ROOT} Root)
    endif()
    if(Result EQUAL 0 AND Top STREQUAL Root)
      execute_process(COMMAND ${Git} -C ${ROOT} rev-parse --short=8 HEAD
                      RESULT_VARIABLE Result OUTPUT_VARIABLE Head ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(Result EQUAL 0)
        set(Commit ${Head})
        execute_process(COMMAND ${Git} -C ${ROOT} diff --quiet HEAD -- RESULT_VARIABLE Changed ERROR_QUIET)
        if(NOT Changed EQUAL 0)
          string(APPEND Commit "-dirty")
        endif()
      endif()
    endif()
  endif()
  set(Text "${PREFIX} ${Commit}${SUFFIX}\n")
  set(Old "")
  if(EXISTS ${OUTPUT})
    file(READ ${OUTPUT} Old)
  endif()
  if(NOT Old STREQUAL Text)
    file(WRITE ${OUTPUT} "${Text}")
  endif()
  return()
endif()

set(JORV_BUILD_NAME "default" CACHE STRING
    "The build's name in its firmware files; a build with overrides left at \"default\" takes its build directory's name")

# The build's name: given, or the build directory's for a build with overrides that names none.
set(JORV_IDENTITY_OVERRIDES "")
if(JORV_DEFINES OR JORV_PLATFORM_HOOK)
  set(JORV_IDENTITY_OVERRIDES " +overrides")
endif()
set(JORV_IDENTITY_NAME "${JORV_BUILD_NAME}")
if(JORV_IDENTITY_NAME STREQUAL "")
  set(JORV_IDENTITY_NAME default)
endif()
if(JORV_IDENTITY_OVERRIDES AND JORV_IDENTITY_NAME STREQUAL "default")
  get_filename_component(JORV_IDENTITY_NAME ${CMAKE_BINARY_DIR} NAME)
endif()
# A space would split the text's fields, and the section holds UCS-2: plain ASCII words only.
if(NOT "${JORV_IDENTITY_NAME}" MATCHES "^[A-Za-z0-9._-]+$")
  message(FATAL_ERROR "The build's name \"${JORV_IDENTITY_NAME}\" may hold only letters, digits, '.', '_' "
                      "and '-': set JORV_BUILD_NAME")
endif()
# The descriptions of this configure's builds only: an image built here before is not in a bundle.
file(GLOB Stale ${CMAKE_BINARY_DIR}/Identity/*.json)
if(Stale)
  file(REMOVE ${Stale})
endif()

function(jorv_build_identity Image Variant)
  set(Name ${JORV_IDENTITY_NAME})
  if(Variant AND Name STREQUAL "default")
    set(Name ${Variant})
  elseif(Variant)
    set(Name ${Name}-${Variant})
  endif()
  set(Output ${CMAKE_BINARY_DIR}/Identity/${Image}.txt)
  add_custom_target(${Image}Identity
    COMMAND ${CMAKE_COMMAND} -DROOT=${JORV_ROOT} "-DPREFIX=${JORV_VERSION} ${Name}"
            "-DSUFFIX=${JORV_IDENTITY_OVERRIDES}" -DOUTPUT=${Output} -P ${JORV_ROOT}/cmake/BuildIdentity.cmake
    BYPRODUCTS ${Output}
    COMMENT "Build identity of ${Image}"
    VERBATIM)
  set(JORV_IDENTITY_FILE ${Output} PARENT_SCOPE)
  set(JORV_IDENTITY_TARGET ${Image}Identity PARENT_SCOPE)
  set(JORV_IDENTITY_BUILD_NAME ${Name} PARENT_SCOPE)
endfunction()
