# SPDX-License-Identifier: MIT
# One shipped driver image and what debugging it needs: `<Name>.efi`, the linker map
# `<Name>.map` of exactly that link, and the symbol file `<Name>.debug`, a second link of the same
# objects with DWARF kept. The symbol file has the same code and data at the same RVAs; the
# shipped image carries no debug information. After the link the image's headers are shortened
# (section addresses and bytes stay as linked, so map and symbol file still describe it), then
# its size is printed and checked against the budget. A variant of the image is one more call
# with other build-time settings.
#
#   jorv_add_image(Name [DEFINES NAME=VALUE...])
#
# JORV_DEFINES adds overrides of Driver/Config/BuildSettings.h to every image, and JORV_PLATFORM_HOOK
# replaces the Super I/O routing hook (both checked in cmake/BuildOverrides.cmake); see the
# README's porting section. The build prints them beside each image's size, and writes them to
# overrides.txt in the build directory for `make size`.
include(${JORV_ROOT}/cmake/ImageBudget.cmake)
file(WRITE ${CMAKE_BINARY_DIR}/overrides.txt "${JORV_OVERRIDES_SUMMARY}\n")

file(STRINGS ${JORV_ROOT}/Driver/Config/Version.txt JORV_VERSION LIMIT_COUNT 1)
if(NOT JORV_VERSION MATCHES "^[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "Driver/Config/Version.txt must hold MAJOR.MINOR, not \"${JORV_VERSION}\"")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${JORV_ROOT}/Driver/Config/Version.txt)

# /timestamp:0 keeps the bytes reproducible without the debug directory /Brepro would add.
string(REPLACE "." ";" JORV_VERSION_PARTS ${JORV_VERSION})
list(GET JORV_VERSION_PARTS 0 JORV_VERSION_MAJOR)
list(GET JORV_VERSION_PARTS 1 JORV_VERSION_MINOR)
# The symbol file names sources relative to the source tree, and the build directory as build/...,
# so that it is the same from any clone; gdb and llvm-symbolizer find the files from the tree's top.
if(JORV_IMAGE_COMPILER STREQUAL "gcc")
  # Subsystem 11: EFI boot-service driver; --dynamicbase keeps the base relocations.
  # The sections as the linker script lays them out (constants merged into code, no import
  # directory), at the smallest file alignment the firmware's loader and UEFIExtract take.
  set(JORV_IMAGE_LINK_OPTIONS
    -nostdlib -Wl,--subsystem,11 -Wl,-e,_ModuleEntryPoint -Wl,--gc-sections -Wl,--dynamicbase
    -Wl,--no-insert-timestamp -Wl,--major-image-version,${JORV_VERSION_MAJOR}
    -Wl,--minor-image-version,${JORV_VERSION_MINOR} -Wl,--file-alignment,${JORV_GCC_FILE_ALIGNMENT}
    -Wl,-T,${JORV_ROOT}/cmake/UefiGccImage.ld -Os -flto -ffunction-sections -fdata-sections)
  # GCC maps its compilation directory with the prefix maps; a later map is tried first.
  set(JORV_PATH_MAP -ffile-prefix-map=${JORV_ROOT}/= -ffile-prefix-map=${CMAKE_BINARY_DIR}=.)
else()
  set(JORV_IMAGE_LINK_OPTIONS
    /subsystem:efi_boot_service_driver /entry:_ModuleEntryPoint /nodefaultlib /timestamp:0
    /opt:ref /opt:icf /machine:x64 /merge:.rdata=.text /filealign:4 /version:${JORV_VERSION})
  set(JORV_PATH_MAP -ffile-prefix-map=${JORV_ROOT}/= -fdebug-compilation-dir=.)
endif()

# The debug property mask the build's images start from: JORV_DEFINES's, else the header's.
function(jorv_build_mask Out)
  file(STRINGS ${JORV_BUILD_SETTINGS_HEADER} Line REGEX "^#define JORV_DEBUG_PROPERTY_MASK ")
  string(REGEX REPLACE "^#define JORV_DEBUG_PROPERTY_MASK +([0-9A-Fa-fxX]+).*" "\\1" Mask "${Line}")
  foreach(Define IN LISTS JORV_DEFINES)
    if(Define MATCHES "^JORV_DEBUG_PROPERTY_MASK=(.*)$")
      string(REGEX REPLACE "[uU]$" "" Mask "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  math(EXPR Mask "${Mask}")
  set(${Out} ${Mask} PARENT_SCOPE)
endfunction()

# Value as C writes a byte: 0x and two upper-case hexadecimal digits.
function(jorv_hex_byte Out Value)
  math(EXPR Hex "${Value}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${Hex}" 2 -1 Digits)
  string(TOUPPER "${Digits}" Digits)
  string(LENGTH "${Digits}" Length)
  if(Length LESS 2)
    set(Digits "0${Digits}")
  endif()
  set(${Out} "0x${Digits}" PARENT_SCOPE)
endfunction()

function(jorv_add_image Name)
  cmake_parse_arguments(Image "" "BUDGET" "DEFINES" ${ARGN})
  if(NOT Image_BUDGET)
    set(Image_BUDGET ${JORV_IMAGE_BUDGET_BYTES})
  endif()
  jorv_check_overrides("jorv_add_image(${Name})" "${Image_DEFINES}")
  # The image's own settings win over the same names in JORV_DEFINES.
  set(Defines ${JORV_DEFINES})
  foreach(Define IN LISTS Image_DEFINES)
    string(REGEX REPLACE "=.*" "" Setting "${Define}")
    list(FILTER Defines EXCLUDE REGEX "^${Setting}(=|$)")
  endforeach()
  list(APPEND Defines ${Image_DEFINES})
  set(Hook ${JORV_PLATFORM_HOOK_SOURCES})
  if(JORV_PLATFORM_HOOK)
    set(Hook ${JORV_PLATFORM_HOOK})
  endif()

  # Built once per image, so that both links read the same objects in the same order.
  set(Seams ${JORV_FIRMWARE_SEAM_SOURCES})
  set(Parts Base Libraries Driver)
  set(Native "")
  if(JORV_IMAGE_COMPILER STREQUAL "gcc")
    # GNU ld's link-time optimiser fails on an archive that holds a native object among its own:
    # the C-library routines are linked as an object, and dropped by section collection unless called.
    list(FILTER Seams EXCLUDE REGEX "/CompilerSupport\\.cpp$")
    add_library(${Name}.Native OBJECT ${JORV_ROOT}/Driver/Base/Seams/Firmware/CompilerSupport.cpp)
    list(APPEND Parts Native)
    set(Native $<TARGET_OBJECTS:${Name}.Native>)
  endif()
  add_library(${Name}.Base STATIC ${JORV_BASE_SOURCES} ${Seams})
  add_library(${Name}.Libraries STATIC ${JORV_LIBRARY_SOURCES} ${Hook})
  add_library(${Name}.Driver OBJECT ${JORV_DRIVER_SOURCES})
  foreach(Part IN LISTS Parts)
    target_include_directories(${Name}.${Part} PRIVATE ${JORV_INCLUDE_DIRS})
    target_compile_definitions(${Name}.${Part} PRIVATE ${Defines})
    target_compile_options(${Name}.${Part} PRIVATE ${JORV_WARNINGS} -gdwarf-4 ${JORV_PATH_MAP})
  endforeach()

  foreach(Link IN ITEMS Image Symbols)
    if(Link STREQUAL "Image")
      set(Target ${Name})
      set(Suffix ".efi")
      if(JORV_IMAGE_COMPILER STREQUAL "gcc")
        set(Debug -s -Wl,-Map,${CMAKE_BINARY_DIR}/${Name}.map)
      else()
        set(Debug /debug:none /map:${CMAKE_BINARY_DIR}/${Name}.map)
      endif()
    else()
      set(Target ${Name}.Symbols)
      set(Suffix ".debug")
      set(Debug /debug:dwarf)
      if(JORV_IMAGE_COMPILER STREQUAL "gcc")
        set(Debug "")   # GNU ld keeps the DWARF unless told to strip it
      endif()
    endif()
    add_executable(${Target} $<TARGET_OBJECTS:${Name}.Driver> ${Native})
    # GNU ld reads each archive once: the libraries and the platform layer call each other.
    target_link_libraries(${Target} PRIVATE ${Name}.Libraries ${Name}.Base ${Name}.Libraries)
    set_target_properties(${Target} PROPERTIES OUTPUT_NAME ${Name} SUFFIX ${Suffix} LINKER_LANGUAGE CXX
                          RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
    target_link_options(${Target} PRIVATE ${JORV_IMAGE_LINK_OPTIONS} ${Debug})
  endforeach()
  set_property(TARGET ${Name} APPEND PROPERTY ADDITIONAL_CLEAN_FILES ${CMAKE_BINARY_DIR}/${Name}.map)
  # `make image` leaves both: the symbol file is built with the image.
  add_dependencies(${Name} ${Name}.Symbols)
  # GNU ld writes a checksum, which shortened headers would leave wrong: its image stays as linked.
  set(Shrink "")
  if(NOT JORV_IMAGE_COMPILER STREQUAL "gcc")
    set(Shrink COMMAND ${Python3_EXECUTABLE} -B ${JORV_ROOT}/Tools/Firmware/shrink-pe-headers.py $<TARGET_FILE:${Name}>)
  endif()
  add_custom_command(TARGET ${Name} POST_BUILD
    ${Shrink}
    COMMAND ${Python3_EXECUTABLE} -B ${JORV_ROOT}/Tools/Firmware/check-image-budget.py $<TARGET_FILE:${Name}>
            ${Image_BUDGET} "${JORV_VERSION} (${JORV_IMAGE_COMPILER})"
    COMMAND ${CMAKE_COMMAND} -E echo "${Name}.efi ${JORV_VERSION}: ${JORV_OVERRIDES_SUMMARY}"
    VERBATIM)
endfunction()
