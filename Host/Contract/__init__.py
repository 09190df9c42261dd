# SPDX-License-Identifier: MIT
"""The port contract, written once: `Host.Contract.port_contract` reads PortContract.txt for the Python
tools, which import it from the tree's root (`python3 -m ...` there)."""
