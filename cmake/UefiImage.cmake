# The rules every shipped firmware image gets: one call per image target.
#   jorv_uefi_image(<target>)
# links it as an EFI boot-service driver with a linker map beside it (<target>.map), shortens its
# headers after the link (section addresses and section bytes stay as linked, so the map still
# maps the shipped file), then prints its size and fails the build past the budget.
include(${JORV_ROOT}/cmake/ImageBudget.cmake)
find_program(JORV_PYTHON python3 HINTS /usr/bin REQUIRED)

function(jorv_uefi_image Target)
  set_target_properties(${Target} PROPERTIES SUFFIX ".efi" RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  # /timestamp:0 keeps the bytes reproducible without the debug directory /Brepro would add.
  target_link_options(${Target} PRIVATE
    /subsystem:efi_boot_service_driver /entry:_ModuleEntryPoint /nodefaultlib /timestamp:0
    /opt:ref /opt:icf /debug:none /machine:x64 /merge:.rdata=.text /filealign:0x10
    /map:$<TARGET_FILE_DIR:${Target}>/$<TARGET_FILE_BASE_NAME:${Target}>.map)
  add_custom_command(TARGET ${Target} POST_BUILD
    COMMAND ${JORV_PYTHON} -B ${JORV_ROOT}/Tools/Image/shrink_pe_headers.py $<TARGET_FILE:${Target}>
    COMMAND ${JORV_PYTHON} -B ${JORV_ROOT}/Tools/Image/check_image_budget.py $<TARGET_FILE:${Target}>
            ${JORV_IMAGE_BUDGET_BYTES}
    VERBATIM)
endfunction()
