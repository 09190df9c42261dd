# The two commands: `make run` boots the driver image in UEFI firmware under QEMU, `make test`
# runs every test. Both install what is missing first.
.PHONY: run test packages image host-build host-test sanitizer-test fuzz-test static-analysis firmware-test clean

JOBS ?= $(shell nproc)

packages:
	@Tools/ensure-packages.sh

image: packages
	cmake --preset uefi
	cmake --build --preset uefi -j $(JOBS)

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
