#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the host tests, module copies included, under AddressSanitizer and UndefinedBehaviorSanitizer
# (preset host-asan) and runs them with leak checking on. Any finding stops its test and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${JOBS:-$(nproc)}
cmake --preset host-asan
cmake --build --preset host-asan -j "$jobs"
ctest --preset host-asan -j "$jobs"
