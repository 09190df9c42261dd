file(SIZE "${IMAGE}" ImageSize)
math(EXPR ImageKiB "(${ImageSize} + 1023) / 1024")
get_filename_component(ImageName "${IMAGE}" NAME)
message(STATUS "${ImageName} ${VERSION}: ${ImageSize} bytes (${ImageKiB} KiB)")
