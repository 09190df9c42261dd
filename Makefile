# SPDX-License-Identifier: MIT
# The two commands: `make run` boots the driver image in UEFI firmware under QEMU, `make test`
# runs every test. Both install what is missing first.
.PHONY: run test packages image size host-build host-test sanitizer-test fuzz-test static-analysis firmware-test clean

JOBS ?= $(shell nproc)
PYTHON ?= $(shell [ -x /usr/bin/python3 ] && echo /usr/bin/python3 || echo python3)

packages:
	@Tools/ensure-packages.sh

image: packages
	cmake --preset uefi
	cmake --build --preset uefi -j $(JOBS)

# Where the image's bytes go, and every function and constant by size, from the linker map.
size: image
	@$(PYTHON) -B Tools/Firmware/image-size-report.py build/uefi/JorvNmiButtonDxe.efi build/uefi/JorvNmiButtonDxe.map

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

# The script builds the image itself, quietly: the build's log is shown only when it fails.
run: packages
	@JOBS=$(JOBS) Tools/Qemu/run-demo.sh

clean:
	rm -rf build
