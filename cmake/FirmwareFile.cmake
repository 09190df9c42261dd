# SPDX-License-Identifier: MIT
# The firmware file a platform puts into its DXE volume: jorv_add_firmware_file(<image target>
# [VARIANT name]) writes <image name>.ffs beside the final image (after every post-build step of
# the target), its version section saying which build it is (cmake/BuildIdentity.cmake), and
# Identity/<image name>.json, what the release bundle records of the build.
# The file's GUID is the module's identity on every platform: it never changes (cmake/FileGuid.cmake).
set(JORV_FILE_NAME "JorvNmiButtonDxe")
# Needs nothing that DXE drivers publish: see the README, "Putting the driver into firmware".
set(JORV_FILE_DEPEX TRUE)
include(${JORV_ROOT}/cmake/BuildIdentity.cmake)

function(jorv_add_firmware_file ImageTarget)
  cmake_parse_arguments(File "" "VARIANT" "" ${ARGN})
  set(Image $<TARGET_FILE:${ImageTarget}>)
  get_target_property(Directory ${ImageTarget} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT Directory)
    set(Directory ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  get_target_property(Name ${ImageTarget} OUTPUT_NAME)
  if(NOT Name)
    set(Name ${ImageTarget})
  endif()
  set(Output ${Directory}/${Name}.ffs)
  set(Tools ${JORV_ROOT}/Tools/Firmware)
  file(GLOB Formats CONFIGURE_DEPENDS ${Tools}/jorvfw/*.py)
  jorv_build_identity(${Name} "${File_VARIANT}")
  add_custom_command(OUTPUT ${Output}
    COMMAND ${Python3_EXECUTABLE} -B ${Tools}/make-ffs.py --image ${Image} --guid ${JORV_FILE_GUID}
            --name ${JORV_FILE_NAME} --version-file ${JORV_IDENTITY_FILE}
            --depex ${JORV_FILE_DEPEX} --output ${Output}
    DEPENDS ${ImageTarget} ${Image} ${JORV_IDENTITY_TARGET} ${JORV_IDENTITY_FILE} ${JORV_ROOT}/Driver/Config/FileGuid.txt
            ${Tools}/make-ffs.py ${Formats}
    COMMENT "Firmware file ${Name}.ffs"
    VERBATIM)
  add_custom_target(${ImageTarget}Ffs ALL DEPENDS ${Output})
  jorv_describe_build(${ImageTarget} ${Name} ${JORV_IDENTITY_BUILD_NAME})
endfunction()

# The build's settings as its image's objects are compiled with them, and its files.
function(jorv_describe_build ImageTarget Name BuildName)
  if(NOT TARGET ${ImageTarget}.Driver)
    message(FATAL_ERROR "jorv_add_firmware_file: no target ${ImageTarget}.Driver to read the build's settings from")
  endif()
  get_target_property(Defines ${ImageTarget}.Driver COMPILE_DEFINITIONS)
  if(NOT Defines)
    set(Defines "")
  endif()
  set(Hook "${JORV_PLATFORM_HOOK}")
  if(NOT Hook)
    set(Hook "${JORV_PLATFORM_HOOK_SOURCES}")
  endif()
  # A path inside the sources is the same in every clone.
  cmake_path(IS_PREFIX JORV_ROOT "${Hook}" NORMALIZE Inside)
  if(Inside)
    cmake_path(RELATIVE_PATH Hook BASE_DIRECTORY ${JORV_ROOT})
  endif()
  set(Json "{}")
  foreach(Field IN ITEMS "name;${BuildName}" "image;${Name}" "hook;${Hook}")
    list(GET Field 0 Key)
    list(GET Field 1 Value)
    jorv_json_string(Value "${Value}")
    string(JSON Json SET "${Json}" ${Key} "${Value}")
  endforeach()
  string(JSON Json SET "${Json}" defines "[]")
  set(Index 0)
  foreach(Define IN LISTS Defines)
    jorv_json_string(Define "${Define}")
    string(JSON Json SET "${Json}" defines ${Index} "${Define}")
    math(EXPR Index "${Index} + 1")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/Identity/${Name}.json "${Json}\n")
endfunction()

function(jorv_json_string Out Text)
  string(REPLACE "\\" "\\\\" Text "${Text}")
  string(REPLACE "\"" "\\\"" Text "${Text}")
  set(${Out} "\"${Text}\"" PARENT_SCOPE)
endfunction()
