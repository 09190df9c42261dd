# SPDX-License-Identifier: MIT
# The driver's file GUID, the module's identity on every platform, is written once, in
# Driver/Config/FileGuid.txt. The firmware file is named from it (make-ffs.py --guid), and the public header
# that gives it to a volume's owner is generated from it: <build>/Include/Guid/JorvNmiButtonDxeFile.h.
set(JORV_FILE_GUID_SOURCE ${JORV_ROOT}/Driver/Config/FileGuid.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${JORV_FILE_GUID_SOURCE})
file(STRINGS ${JORV_FILE_GUID_SOURCE} JORV_FILE_GUID LIMIT_COUNT 1)
set(Hex "[0-9A-Fa-f]")
string(REPEAT ${Hex} 4 Hex4)
string(REGEX MATCH "^(${Hex4}${Hex4})-(${Hex4})-(${Hex4})-(${Hex4})-(${Hex4}${Hex4}${Hex4})$" Ok "${JORV_FILE_GUID}")
if(NOT Ok)
  message(FATAL_ERROR "${JORV_FILE_GUID_SOURCE}: not a GUID (8-4-4-4-12 hex digits): \"${JORV_FILE_GUID}\"")
endif()
# The same GUID as a C initializer: the last eight bytes one by one, in the order written.
set(Data1to3 "0x${CMAKE_MATCH_1}, 0x${CMAKE_MATCH_2}, 0x${CMAKE_MATCH_3}")
string(REGEX MATCHALL "${Hex}${Hex}" Data4 "${CMAKE_MATCH_4}${CMAKE_MATCH_5}")
list(TRANSFORM Data4 PREPEND "0x")
list(JOIN Data4 ", " Data4)
set(JORV_FILE_GUID_INITIALIZER "{${Data1to3}, {${Data4}}}")
set(JORV_GENERATED_INCLUDE_DIR ${CMAKE_BINARY_DIR}/Include)
configure_file(${JORV_ROOT}/cmake/JorvNmiButtonDxeFile.h.in ${JORV_GENERATED_INCLUDE_DIR}/Guid/JorvNmiButtonDxeFile.h @ONLY)
# Guid/JorvErrorLevelHob.h includes it, as it gave the file GUID before it was generated.
list(APPEND JORV_INCLUDE_DIRS ${JORV_GENERATED_INCLUDE_DIR})
unset(Hex)
unset(Hex4)
unset(Data4)
unset(Data1to3)
