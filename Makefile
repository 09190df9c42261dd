# SPDX-License-Identifier: MIT
# The two commands: `make run` boots the driver image in UEFI firmware under QEMU, `make test`
# runs every test. Both install what is missing first.
.PHONY: run test packages image size dist host-build host-test sanitizer-test fuzz-test static-analysis firmware-test clean

JOBS ?= $(shell nproc)
PYTHON ?= $(shell [ -x /usr/bin/python3 ] && echo /usr/bin/python3 || echo python3)

packages:
	@Tools/ensure-packages.sh

image: packages
	cmake --preset uefi
	cmake --build --preset uefi -j $(JOBS)

# Where the image's bytes go, and every function and constant by size, from the linker map.
size: image
	@$(PYTHON) -B Tools/Image/image_size_report.py build/uefi/JorvNmiButtonDxe.efi build/uefi/JorvNmiButtonDxe.map

# The release bundle: build/dist/JorvNmiButtonDxe-<version>.tar.gz (INTEGRATION.md says what it holds).
dist: image
	@$(PYTHON) -B Tools/Release/make-dist.py --build build/uefi --source . --output build/dist

host-build: packages
	cmake --preset host
	cmake --build --preset host -j $(JOBS)

host-test: host-build
	ctest --preset host -j $(JOBS)

sanitizer-test: packages
	@if [ -x Tools/sanitizer-test.sh ]; then Tools/sanitizer-test.sh; fi

fuzz-test: packages
	@if [ -x Tools/fuzz-test.sh ]; then Tools/fuzz-test.sh; fi

static-analysis: packages
	@if [ -x Tools/static-analysis.sh ]; then Tools/static-analysis.sh; fi

firmware-test: image
	@if [ -x Tests/Firmware/run-firmware-tests.sh ]; then Tests/Firmware/run-firmware-tests.sh; fi

test: image host-test sanitizer-test fuzz-test static-analysis firmware-test

run: image
	@if [ -x Tools/Qemu/run-demo.sh ]; then Tools/Qemu/run-demo.sh; \
	else echo "make run: the QEMU demonstration is not built yet; the image is at build/uefi/JorvNmiButtonDxe.efi"; exit 1; fi

clean:
	rm -rf build
