# SPDX-License-Identifier: MIT
# The sources shared by both builds, grouped as the tree is.
set(JORV_ROOT ${CMAKE_CURRENT_SOURCE_DIR})

set(JORV_INCLUDE_DIRS
  ${JORV_ROOT}/Config
  ${JORV_ROOT}/Include
  ${JORV_ROOT}/Platform/Include)

set(JORV_PLATFORM_SOURCES
  Platform/Library/BaseMemoryLib/BaseMemoryLib.cpp
  Platform/Library/BaseLib/String.cpp
  Platform/Library/PrintLib/PrintLib.cpp
  Platform/Library/PrintLib/StatusNames.cpp
  Platform/Library/IoLib/IoLib.cpp
  Platform/Library/CmosLib/CmosLib.cpp
  Platform/Library/MemoryAllocationLib/MemoryAllocationLib.cpp
  Platform/Library/UefiBootServicesTableLib/UefiBootServicesTableLib.cpp
  Platform/Library/UefiRuntimeServicesTableLib/UefiRuntimeServicesTableLib.cpp
  Platform/Library/UefiDriverEntryPoint/DriverEntryPoint.cpp)

set(JORV_FIRMWARE_SEAM_SOURCES
  Platform/Seams/Firmware/PortIoSeam.cpp
  Platform/Seams/Firmware/CompilerSupport.cpp)

# The driver's libraries, apart from the platform hook, which a test build may replace.
set(JORV_LIBRARY_SOURCES
  Library/DebugPrintErrorLevelLib/DebugPrintErrorLevelLib.cpp
  Library/DualSerialPortLib16550/DualSerialPortLib16550.cpp
  Library/BaseDebugLibSerialPort/DebugLib.cpp
  Library/JorvRegisterPostMessageDxeLib/JorvRegisterPostMessageDxeLib.cpp)
set(JORV_PLATFORM_HOOK_SOURCES Library/SuperIoPlatformHookLib/SuperIoPlatformHookLib.cpp)

set(JORV_DRIVER_SOURCES
  Features/JorvNmiButtonDxe/JorvNmiButtonDxe.cpp
  Features/JorvNmiButtonDxe/ModuleLists.cpp)

set(JORV_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Werror)

foreach(List JORV_PLATFORM_SOURCES JORV_FIRMWARE_SEAM_SOURCES JORV_LIBRARY_SOURCES JORV_PLATFORM_HOOK_SOURCES
        JORV_DRIVER_SOURCES)
  list(TRANSFORM ${List} PREPEND "${JORV_ROOT}/")
endforeach()
