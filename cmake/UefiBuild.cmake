# The firmware image: freestanding objects linked by lld-link into an EFI boot-service driver.
include(${JORV_ROOT}/cmake/UefiImage.cmake)

# Flash is shared by every driver of the platform: optimise for size across the whole image (the
# linker sees all code at once and drops every function and constant nothing reaches). Listed here
# rather than in the cached build-type flags so that an existing build tree gets them too.
add_compile_options(-Oz -flto -ffunction-sections -fdata-sections)

add_library(JorvPlatform STATIC ${JORV_PLATFORM_SOURCES} ${JORV_FIRMWARE_SEAM_SOURCES})
target_include_directories(JorvPlatform PUBLIC ${JORV_INCLUDE_DIRS})
target_compile_options(JorvPlatform PUBLIC ${JORV_WARNINGS})

if(JORV_DRIVER_SOURCES)
  add_library(JorvDriverLibraries STATIC ${JORV_LIBRARY_SOURCES} ${JORV_PLATFORM_HOOK_SOURCES})
  target_link_libraries(JorvDriverLibraries PUBLIC JorvPlatform)

  add_executable(JorvNmiButtonDxe ${JORV_DRIVER_SOURCES})
  target_link_libraries(JorvNmiButtonDxe PRIVATE JorvDriverLibraries JorvPlatform)
  jorv_uefi_image(JorvNmiButtonDxe)
endif()

# EFI applications that load the image under real firmware (tests and the demonstration).
if(EXISTS ${JORV_ROOT}/Tests/Firmware/CMakeLists.txt)
  add_subdirectory(Tests/Firmware)
endif()
