# SPDX-License-Identifier: MIT
# The firmware file a platform puts into its DXE volume: jorv_add_firmware_file(<image target>)
# writes <image name>.ffs beside the final image (after every post-build step of the target).
# The file's GUID is the module's identity on every platform: it never changes.
file(STRINGS ${JORV_ROOT}/Config/FileGuid.txt JORV_FILE_GUID LIMIT_COUNT 1)
# The same GUID as a C initializer, for code that looks for the file.
string(SUBSTRING ${JORV_FILE_GUID} 0 8 Data1)
string(SUBSTRING ${JORV_FILE_GUID} 9 4 Data2)
string(SUBSTRING ${JORV_FILE_GUID} 14 4 Data3)
string(REPLACE "-" "" Hex ${JORV_FILE_GUID})
set(Data4 "")
foreach(Offset RANGE 16 30 2)
  string(SUBSTRING ${Hex} ${Offset} 2 Byte)
  list(APPEND Data4 "0x${Byte}")
endforeach()
list(JOIN Data4 ", " Data4)
set(JORV_FILE_GUID_INITIALIZER "{0x${Data1}, 0x${Data2}, 0x${Data3}, {${Data4}}}")
set(JORV_FILE_NAME "JorvNmiButtonDxe")
# Needs nothing that DXE drivers publish: see the README, "Putting the driver into firmware".
set(JORV_FILE_DEPEX TRUE)

function(jorv_add_firmware_file ImageTarget)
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
  add_custom_command(OUTPUT ${Output}
    COMMAND ${Python3_EXECUTABLE} -B ${Tools}/make-ffs.py --image ${Image} --guid ${JORV_FILE_GUID}
            --name ${JORV_FILE_NAME} --version-file ${JORV_ROOT}/Config/Version.txt
            --depex ${JORV_FILE_DEPEX} --output ${Output}
    DEPENDS ${ImageTarget} ${Image} ${JORV_ROOT}/Config/Version.txt ${JORV_ROOT}/Config/FileGuid.txt
            ${Tools}/make-ffs.py ${Formats}
    COMMENT "Firmware file ${Name}.ffs"
    VERBATIM)
  add_custom_target(${ImageTarget}Ffs ALL DEPENDS ${Output})
endfunction()
