# SPDX-License-Identifier: MIT
"""The formats the image and firmware tools read and write: PE32+ images, linker maps, PI
firmware volumes and files, and whole-or-nothing output files."""
