# SPDX-License-Identifier: MIT
"""The firmware tests' checker, run from the tree's root: `python3 -B -m Tests.Firmware.Checker.check`
(and `.image_check`, `.scenarios`)."""
