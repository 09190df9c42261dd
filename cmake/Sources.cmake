# SPDX-License-Identifier: MIT
# The sources shared by both builds, grouped as the tree is.
set(JORV_ROOT ${CMAKE_CURRENT_SOURCE_DIR})

set(JORV_INCLUDE_DIRS
  ${JORV_ROOT}/Driver/Config
  ${JORV_ROOT}/Driver/Include
  ${JORV_ROOT}/Driver/Base/Include)

set(JORV_BASE_SOURCES
  Driver/Base/Library/BaseMemoryLib/BaseMemoryLib.cpp
  Driver/Base/Library/BaseLib/String.cpp
  Driver/Base/Library/PrintLib/PrintLib.cpp
  Driver/Base/Library/PrintLib/StatusNames.cpp
  Driver/Base/Library/IoLib/IoLib.cpp
  Driver/Base/Library/CmosLib/CmosLib.cpp
  Driver/Base/Library/MemoryAllocationLib/MemoryAllocationLib.cpp
  Driver/Base/Library/UefiBootServicesTableLib/UefiBootServicesTableLib.cpp
  Driver/Base/Library/UefiRuntimeServicesTableLib/UefiRuntimeServicesTableLib.cpp
  Driver/Base/Library/UefiDriverEntryPoint/DriverEntryPoint.cpp)

set(JORV_FIRMWARE_SEAM_SOURCES
  Driver/Base/Seams/Firmware/PortIoSeam.cpp
  Driver/Base/Seams/Firmware/CompilerSupport.cpp)

# The driver's libraries, apart from the platform hook, which a test build may replace.
set(JORV_LIBRARY_SOURCES
  Driver/Library/DebugPrintErrorLevelLib/DebugPrintErrorLevelLib.cpp
  Driver/Library/DualSerialPortLib16550/DualSerialPortLib16550.cpp
  Driver/Library/BaseDebugLibSerialPort/DebugLib.cpp
  Driver/Library/JorvRegisterPostMessageDxeLib/JorvRegisterPostMessageDxeLib.cpp)
set(JORV_PLATFORM_HOOK_SOURCES Driver/Library/SuperIoPlatformHookLib/SuperIoPlatformHookLib.cpp)

set(JORV_DRIVER_SOURCES
  Driver/Features/JorvNmiButtonDxe/JorvNmiButtonDxe.cpp
  Driver/Features/JorvNmiButtonDxe/ModuleLists.cpp)

set(JORV_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Werror)

foreach(List JORV_BASE_SOURCES JORV_FIRMWARE_SEAM_SOURCES JORV_LIBRARY_SOURCES JORV_PLATFORM_HOOK_SOURCES
        JORV_DRIVER_SOURCES)
  list(TRANSFORM ${List} PREPEND "${JORV_ROOT}/")
endforeach()
