#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages the builds and tests need, when any is missing.
set -euo pipefail

packages=(
  clang lld llvm cmake ninja-build g++ make
  googletest libgtest-dev libgmock-dev libbenchmark-dev libclang-rt-14-dev
  clang-tidy cppcheck
  g++-mingw-w64-x86-64
  qemu-system-x86 ovmf python3 gdb uefitool-cli sigrok-cli reuse
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
# Another install may be running: waited for, a bounded time, rather than failed at once.
# shellcheck source=package-lock.sh
source "$(dirname "$0")/package-lock.sh"
wait_seconds=${JORV_PACKAGE_LOCK_WAIT:-600}
jorv_wait_for_package_locks "$wait_seconds" "${JORV_PACKAGE_LOCKS[@]}"
$sudo apt-get -o DPkg::Lock::Timeout="$wait_seconds" update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout="$wait_seconds" install -y -qq \
  --no-install-recommends "${missing[@]}"
