#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# clang-tidy (the check set in .clang-tidy) and cppcheck over the driver (Driver/Features/, Driver/Library/) and
# the platform layer (Driver/Base/), as the image builds them. Any finding fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

root=$(pwd)
build=build/analysis
jobs=$(nproc)
started=$(date +%s)

# The image's own compile commands, from a configure of its own (preset analysis, into
# build/analysis), so no other build is touched.
mkdir -p "$build"
cmake --preset analysis >"$build/configure.log" 2>&1 || {
  cat "$build/configure.log"
  exit 1
}

# The driver's and the platform layer's sources among them (CMake writes one "file" per entry),
# each once.
mapfile -t sources < <(grep -o '"file": *"[^"]*"' "$build/compile_commands.json" | sed 's/^"file": *"//; s/"$//' |
  grep -E "^$root/Driver/" | sort -u)  # each image build compiles them again
if [ ${#sources[@]} -eq 0 ]; then
  echo "static-analysis: no driver or platform sources in $build/compile_commands.json" >&2
  exit 1
fi

status=0

echo "clang-tidy: ${#sources[@]} sources"
tidy_log=$build/clang-tidy.log
if ! printf '%s\n' "${sources[@]}" |
  xargs -P "$jobs" -n 1 clang-tidy -p "$build" --quiet >"$tidy_log" 2>"$tidy_log.stderr"; then
  status=1
fi
# Warnings are errors in .clang-tidy; show whatever was found.
if grep -qE '(warning|error):' "$tidy_log"; then
  cat "$tidy_log"
  status=1
fi
if [ $status -ne 0 ]; then
  grep -vE '^[0-9]+ (warnings?|errors?)( and [0-9]+ errors?)? generated\.$|^Suppressed |^Use -header-filter|^Error while processing' \
    "$tidy_log.stderr" >&2 || true
  echo "clang-tidy: findings" >&2
fi

echo "cppcheck: Driver"
if ! cppcheck --enable=warning,performance,portability,style --error-exitcode=1 --inline-suppr \
  --suppressions-list=Tools/cppcheck-suppressions.txt --std=c++20 --language=c++ --quiet -j "$jobs" \
  -I Driver/Config -I Driver/Include -I Driver/Base/Include Driver; then
  echo "cppcheck: findings" >&2
  status=1
fi

echo "static-analysis: $([ $status -eq 0 ] && echo clean || echo FAILED) in $(($(date +%s) - started)) s"
exit $status
