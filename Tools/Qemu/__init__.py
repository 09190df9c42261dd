# SPDX-License-Identifier: MIT
"""The QEMU runners' readers: the port trace (`qemu_trace`), the driver's ports by name
(`driver_ports`) and the dispatched boot's display (`show_dispatched`). Run from the tree's root."""
