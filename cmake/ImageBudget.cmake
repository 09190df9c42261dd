# SPDX-License-Identifier: MIT
# The most bytes a firmware image may take in the platform's flash. Every image target checks
# itself against its budget after the link, and the image tests read them from here: the images
# with prints and assertions, and the release image without them, from each compiler.
if(JORV_IMAGE_COMPILER STREQUAL "gcc")
  set(JORV_IMAGE_BUDGET_BYTES 7168)
  set(JORV_RELEASE_BUDGET_BYTES 3584)
else()
  set(JORV_IMAGE_BUDGET_BYTES 5120)
  set(JORV_RELEASE_BUDGET_BYTES 2560)
endif()
