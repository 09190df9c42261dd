# SPDX-License-Identifier: MIT
# What a firmware file says it is, in its version section: "<version> <build name> <commit>
# <compiler>", and " +overrides" after it when the build changes the shipped settings or hook.
#
# The version is the release's, MAJOR.MINOR from Driver/Config/Version.txt, only for a build of the
# commit that made that release from a tree without changes. That commit is the one
# Driver/Config/Releases.txt records for the version, or, for a version not recorded there yet, the
# commit that last changed Driver/Config/Version.txt: cutting a release is one commit that sets the new
# version. Any other build is a development build of the next minor version, as a semantic-
# versioning pre-release that sorts after the release it follows and before the next:
# MAJOR.(MINOR+1).0-dev.<commits since the release>+g<commit>, "-dev+nogit" without a checkout.
# The commit is the source tree's, as `git rev-parse --short=8 HEAD` gives it, with "-dirty"
# when tracked files differ from it, and "nogit" when the sources are not a git checkout of their
# own. The compiler is "<name>-<version>" as the compiler reports it. It is read on every build,
# so a new commit or a checkout needs no configure, and the text file is rewritten only when it
# changes, so the firmware file is rebuilt only then. Clean checkouts of one commit give the same
# bytes.
#
# Included after cmake/UefiImage.cmake (JORV_DEFINES, JORV_PLATFORM_HOOK):
# jorv_build_identity(<image name> <variant or "">) sets JORV_IDENTITY_FILE to the text
# file and JORV_IDENTITY_TARGET to the target that keeps it current.
# Run as a script (cmake -DROOT=... -DNAME=... -DCOMPILER=... -DSUFFIX=... -DOUTPUT=... -P
# BuildIdentity.cmake): writes the text.

if(CMAKE_SCRIPT_MODE_FILE)
  set(ENV{GIT_OPTIONAL_LOCKS} 0)   # a build must not take the index lock from the user's git
  file(STRINGS ${ROOT}/Driver/Config/Version.txt Release LIMIT_COUNT 1)
  if(NOT Release MATCHES "^([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "${ROOT}/Driver/Config/Version.txt must hold MAJOR.MINOR, not \"${Release}\"")
  endif()
  math(EXPR NextMinor "${CMAKE_MATCH_2} + 1")
  set(Next "${CMAKE_MATCH_1}.${NextMinor}.0-dev")
  set(Recorded "")
  if(EXISTS ${ROOT}/Driver/Config/Releases.txt)
    string(REPLACE "." "\\." Pattern "${Release}")
    file(STRINGS ${ROOT}/Driver/Config/Releases.txt Lines REGEX "^${Pattern} ")
    if(Lines)
      string(REGEX REPLACE "^[^ ]+ +([0-9a-f]+).*" "\\1" Recorded "${Lines}")
    endif()
  endif()
  set(Commit nogit)
  set(Version "${Next}+nogit")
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
      execute_process(COMMAND ${Git} -C ${ROOT} rev-parse HEAD
                      RESULT_VARIABLE Result OUTPUT_VARIABLE Head ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(Result EQUAL 0)
        string(SUBSTRING ${Head} 0 8 Commit)
        set(Clean TRUE)
        execute_process(COMMAND ${Git} -C ${ROOT} diff --quiet HEAD -- RESULT_VARIABLE Changed ERROR_QUIET)
        if(NOT Changed EQUAL 0)
          set(Clean FALSE)
        endif()
        set(ReleaseCommit "${Recorded}")
        if(NOT ReleaseCommit)
          # A shallow clone starts with a commit that seems to add every file: it tells nothing.
          execute_process(COMMAND ${Git} -C ${ROOT} rev-parse --is-shallow-repository
                          OUTPUT_VARIABLE Shallow ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
          if(NOT Shallow STREQUAL "true")
            execute_process(COMMAND ${Git} -C ${ROOT} log -1 --format=%H -- Driver/Config/Version.txt
                            OUTPUT_VARIABLE ReleaseCommit ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
          endif()
        endif()
        if(Clean AND ReleaseCommit AND Head STREQUAL ReleaseCommit)
          set(Version ${Release})
        else()
          set(Since "")
          if(ReleaseCommit)
            execute_process(COMMAND ${Git} -C ${ROOT} rev-list --count ${ReleaseCommit}..HEAD
                            RESULT_VARIABLE Result OUTPUT_VARIABLE Count ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
            if(Result EQUAL 0)
              set(Since ".${Count}")
            endif()
          endif()
          set(Version "${Next}${Since}+g${Commit}")
        endif()
        if(NOT Clean)
          string(APPEND Commit "-dirty")
        endif()
      endif()
    endif()
  endif()
  set(Text "${Version} ${NAME} ${Commit} ${COMPILER}${SUFFIX}\n")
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
# The compiler as it names its own version ("14.0.6", "12-win32"): one word.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpversion OUTPUT_VARIABLE CompilerVersion
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
string(REGEX REPLACE "[^A-Za-z0-9._-]" "_" CompilerVersion "${CompilerVersion}")
set(JORV_IDENTITY_COMPILER ${JORV_IMAGE_COMPILER}-${CompilerVersion})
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
    COMMAND ${CMAKE_COMMAND} -DROOT=${JORV_ROOT} -DNAME=${Name} -DCOMPILER=${JORV_IDENTITY_COMPILER}
            "-DSUFFIX=${JORV_IDENTITY_OVERRIDES}" -DOUTPUT=${Output} -P ${JORV_ROOT}/cmake/BuildIdentity.cmake
    BYPRODUCTS ${Output}
    COMMENT "Build identity of ${Image}"
    VERBATIM)
  set(JORV_IDENTITY_FILE ${Output} PARENT_SCOPE)
  set(JORV_IDENTITY_TARGET ${Image}Identity PARENT_SCOPE)
  set(JORV_IDENTITY_BUILD_NAME ${Name} PARENT_SCOPE)
endfunction()
