file(SIZE "${IMAGE}" ImageSize)
math(EXPR ImageKiB "(${ImageSize} + 1023) / 1024")
message(STATUS "JorvNmiButtonDxe.efi: ${ImageSize} bytes (${ImageKiB} KiB)")
