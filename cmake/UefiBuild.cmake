# The firmware image: freestanding objects linked by lld-link into an EFI boot-service driver.
add_library(JorvPlatform STATIC ${JORV_PLATFORM_SOURCES} ${JORV_FIRMWARE_SEAM_SOURCES})
target_include_directories(JorvPlatform PUBLIC ${JORV_INCLUDE_DIRS})
target_compile_options(JorvPlatform PUBLIC ${JORV_WARNINGS})

if(JORV_DRIVER_SOURCES)
  add_library(JorvDriverLibraries STATIC ${JORV_LIBRARY_SOURCES} ${JORV_PLATFORM_HOOK_SOURCES})
  target_link_libraries(JorvDriverLibraries PUBLIC JorvPlatform)

  add_executable(JorvNmiButtonDxe ${JORV_DRIVER_SOURCES})
  target_link_libraries(JorvNmiButtonDxe PRIVATE JorvDriverLibraries JorvPlatform)
  set_target_properties(JorvNmiButtonDxe PROPERTIES
    SUFFIX ".efi"
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  target_link_options(JorvNmiButtonDxe PRIVATE
    /subsystem:efi_boot_service_driver /entry:_ModuleEntryPoint /nodefaultlib /Brepro
    /opt:ref /opt:icf /debug:none /machine:x64 /merge:.rdata=.text /filealign:0x20)
  add_custom_command(TARGET JorvNmiButtonDxe POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DIMAGE=$<TARGET_FILE:JorvNmiButtonDxe> -P ${JORV_ROOT}/cmake/PrintImageSize.cmake
    VERBATIM)
  include(${JORV_ROOT}/cmake/FirmwareFile.cmake)
  jorv_add_firmware_file(JorvNmiButtonDxe)
endif()

# EFI applications that load the image under real firmware (tests and the demonstration).
if(EXISTS ${JORV_ROOT}/Tests/Firmware/CMakeLists.txt)
  add_subdirectory(Tests/Firmware)
endif()
