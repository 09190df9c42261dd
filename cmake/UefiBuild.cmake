# SPDX-License-Identifier: MIT
# The firmware image: freestanding objects linked by lld-link into an EFI boot-service driver.
# CMake sets no header-dependency flags for a Generic system: without them a changed header
# would leave stale objects in the image.
set(CMAKE_DEPFILE_FLAGS_CXX "-MD -MT <DEP_TARGET> -MF <DEP_FILE>")

# Flash is shared by every driver of the platform: optimise for size across the whole image (the
# linker sees all code at once and drops every function and constant nothing reaches). Listed here
# rather than in the cached build-type flags so that an existing build tree gets them too.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # The GCC build (uefi-gcc) is tested, not shipped, under a budget of its own. A UEFI image has
  # no use for Windows unwind tables.
  set(JORV_IMAGE_COMPILER gcc)
  add_compile_options(-Os -flto -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables)
  set(JORV_GCC_FILE_ALIGNMENT 4)
  set_source_files_properties(${JORV_ROOT}/Driver/Base/Seams/Firmware/CompilerSupport.cpp PROPERTIES COMPILE_OPTIONS -fno-lto)
else()
  set(JORV_IMAGE_COMPILER clang)
  add_compile_options(-Oz -flto -ffunction-sections -fdata-sections)
  # The link-time optimiser keeps every C-library routine it is given, in case its code generation
  # calls one; as a native object, only the ones some code calls are linked.
  set_source_files_properties(${JORV_ROOT}/Driver/Base/Seams/Firmware/CompilerSupport.cpp PROPERTIES COMPILE_OPTIONS -fno-lto)
endif()

add_library(JorvBase STATIC ${JORV_BASE_SOURCES} ${JORV_FIRMWARE_SEAM_SOURCES})
target_include_directories(JorvBase PUBLIC ${JORV_INCLUDE_DIRS})
target_compile_options(JorvBase PUBLIC ${JORV_WARNINGS})

if(JORV_DRIVER_SOURCES)
  include(${JORV_ROOT}/cmake/UefiImage.cmake)
  jorv_add_image(JorvNmiButtonDxe)
  # The release build: prints and assertions compiled out, whatever the build's mask.
  set(JORV_RELEASE_DEFINES JORV_DEBUG_PROPERTY_MASK=0x00)
  jorv_add_image(JorvNmiButtonDxe-Release DEFINES ${JORV_RELEASE_DEFINES} BUDGET ${JORV_RELEASE_BUDGET_BYTES})
  # A failed assertion is reported as in the default image, then returns: the build's mask without
  # its breakpoint and loop bits. A mask without assertions has nothing to report.
  jorv_build_mask(JORV_BUILD_MASK)
  math(EXPR Mask "${JORV_BUILD_MASK} & ~0x30")
  jorv_hex_byte(Mask ${Mask})
  set(JORV_ASSERT_CONTINUE_DEFINES JORV_DEBUG_PROPERTY_MASK=${Mask})
  set(JORV_ASSERT_CONTINUE_IMAGE OFF)
  math(EXPR Asserts "${JORV_BUILD_MASK} & 0x01")
  if(Asserts)
    set(JORV_ASSERT_CONTINUE_IMAGE ON)
    jorv_add_image(JorvNmiButtonDxe-AssertContinue DEFINES ${JORV_ASSERT_CONTINUE_DEFINES})
  else()
    message(STATUS "No JorvNmiButtonDxe-AssertContinue image: the build's debug property mask ${JORV_BUILD_MASK} "
                   "has no assertions (bit 0x01)")
  endif()
  include(${JORV_ROOT}/cmake/FirmwareFile.cmake)
  jorv_add_firmware_file(JorvNmiButtonDxe)
  jorv_add_firmware_file(JorvNmiButtonDxe-Release VARIANT Release)
  if(JORV_ASSERT_CONTINUE_IMAGE)
    jorv_add_firmware_file(JorvNmiButtonDxe-AssertContinue VARIANT AssertContinue)
  endif()
endif()

# EFI applications under OVMF: the ones `make run` boots ship with every uefi build; the firmware
# tests' scenario applications only with JORV_FIRMWARE_TESTS (the uefi-firmware-tests preset).
# The GCC build makes the images and firmware files only; the applications come from clang's.
option(JORV_FIRMWARE_TESTS "Build the firmware tests' scenario applications (Tests/Firmware)" OFF)
if(JORV_IMAGE_COMPILER STREQUAL "clang")
  add_subdirectory(Tools/Qemu)
endif()
if(JORV_FIRMWARE_TESTS)
  add_subdirectory(Tests/Firmware)
endif()
