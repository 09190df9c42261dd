# SPDX-License-Identifier: MIT
# The most bytes a shipped firmware image may take in the platform's flash. Every image target
# checks itself against it after the link, and the image tests read it from here.
set(JORV_IMAGE_BUDGET_BYTES 5120)
