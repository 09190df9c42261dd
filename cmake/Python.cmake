# SPDX-License-Identifier: MIT
# The one Python every build step and test runs: Python3_EXECUTABLE. The distribution's
# interpreter (the one Tools/ensure-packages.sh installs, and the Makefile's PYTHON) comes before
# any other on PATH; -DPython3_EXECUTABLE=... chooses another.
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
