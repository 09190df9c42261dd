# SPDX-License-Identifier: MIT
# The two commands: `make run` boots the driver image in UEFI firmware under QEMU, `make test`
# runs every test. Both install what is missing first.
.PHONY: run test packages image size sizes dist bench shipped-build host-build host-test tool-test sanitizer-test fuzz-test \
        static-analysis firmware-test licence-check surface clean

JOBS ?= $(shell nproc)
PYTHON ?= $(shell [ -x /usr/bin/python3 ] && echo /usr/bin/python3 || echo python3)
# What `make image` and `make size` build: the shipped images in build/uefi, or a board build with
# overrides in a directory of its own (BUILD=build/myboard DEFINES='NAME=VALUE;...' HOOK=hook.cpp).
# Every configure is given all three, so nothing from an earlier one stays behind; they are read
# from the command line only, never from the environment.
BUILD = build/uefi
DEFINES =
HOOK =

packages:
	@Tools/ensure-packages.sh

image: packages
	@if [ "$(abspath $(BUILD))" = "$(abspath build/uefi)" ] && [ -n "$(DEFINES)$(HOOK)" ]; then \
	  echo "make: DEFINES and HOOK make a board build; give it a directory of its own (BUILD=build/myboard)" >&2; \
	  exit 1; fi
	cmake --preset uefi -B "$(BUILD)" -DJORV_DEFINES="$(DEFINES)" -DJORV_PLATFORM_HOOK="$(HOOK)"
	cmake --build "$(BUILD)" -j $(JOBS)
	@if [ "$(abspath $(BUILD))" = "$(abspath build/uefi)" ]; then \
	  cmake --preset uefi-gcc && cmake --build --preset uefi-gcc -j $(JOBS) && $(MAKE) --no-print-directory sizes; fi

# The shipped clang images' sizes and flash costs beside the GCC build's, which is tested but not
# shipped; each build has checked its images against their budgets (cmake/ImageBudget.cmake).
sizes:
	@$(PYTHON) -B Tools/Firmware/image-sizes.py build/uefi build/uefi-gcc

# Where the image's bytes go, and every function and constant by size, from the linker map.
size: image
	@echo "$(BUILD)/JorvNmiButtonDxe.efi: $$(cat "$(BUILD)/overrides.txt")"
	@if [ "$(abspath $(BUILD))" = "$(abspath build/uefi)" ]; then $(MAKE) --no-print-directory sizes; fi
	@$(PYTHON) -B Tools/Firmware/image-size-report.py "$(BUILD)/JorvNmiButtonDxe.efi" "$(BUILD)/JorvNmiButtonDxe.map"

# The tests and the demonstration use the shipped images.
shipped-build:
	@if [ "$(abspath $(BUILD))" != "$(abspath build/uefi)" ] || [ -n "$(DEFINES)$(HOOK)" ]; then \
	  echo "make $(MAKECMDGOALS) uses the shipped images in build/uefi; BUILD, DEFINES and HOOK are for make image and make size" >&2; \
	  exit 1; fi

# Figures to read, not tests (not part of make test): two costs of the diagnostic path as ratios,
# how the board simulator's report grows with the run, and add-driver on 250,000 files.
bench: host-build
	build/host/Tests/Benchmarks/jorv_benchmarks
	Host/BoardSim/report-scaling.sh build/host/jorv-boardsim
	cd Tools/Firmware && $(PYTHON) -B -m Tests.bench_add_driver 250000

# The release bundle: build/dist/JorvNmiButtonDxe-<version>.tar.gz (INTEGRATION.md says what it holds).
# A tree with changes or a board build is refused unless ALLOW names it (ALLOW="dirty overrides").
ALLOW =
dist: image
	@$(PYTHON) -B Tools/Firmware/make-dist.py --build "$(BUILD)" --source . --output build/dist $(ALLOW:%=--allow %)

host-build: packages
	cmake --preset host
	cmake --build --preset host -j $(JOBS)

# Every host test on the plain build, the quick loop while working; `make test` runs each of them
# once instead: the tool tests in tool-test, all others under the sanitizers.
host-test: host-build
	ctest --preset host -j $(JOBS)

# The tests labelled `tools` (the Python and CMake tools' suites, the manuals' examples, the
# bundle, the board simulator run as a user runs it, compilers on the public headers): of the
# plain host build they need only the board simulator and its module copies.
tool-test: packages
	cmake --preset host
	cmake --build --preset host -j $(JOBS) --target jorv-boardsim
	ctest --preset tools -j $(JOBS)

sanitizer-test: packages
	@if [ -x Tools/sanitizer-test.sh ]; then Tools/sanitizer-test.sh; fi

fuzz-test: packages
	@if [ -x Tools/fuzz-test.sh ]; then Tools/fuzz-test.sh; fi

static-analysis: packages
	@if [ -x Tools/static-analysis.sh ]; then Tools/static-analysis.sh; fi

# Records the public surface anew (Driver/Config/PublicSurface.txt): additions only, within a major version.
# The board simulator's part is read from build/host/jorv-boardsim.
surface: image
	cmake --preset host
	cmake --build --preset host -j $(JOBS) --target jorv-boardsim
	@$(PYTHON) -B -m Tests.Surface.public_surface --record

# Every file's copyright and licence, by the REUSE convention, and every file's own licence line
# (Tools/reuse-headers.py adds those it lacks).
licence-check: packages
	@$(PYTHON) -B Tools/reuse-headers.py --check
	@out=$$(reuse lint 2>&1) && echo "reuse lint: $$(echo "$$out" | tail -n 1)" || { echo "$$out"; exit 1; }

firmware-test: shipped-build image
	@JOBS=$(JOBS) Tests/Firmware/run-firmware-tests.sh

# `make test` runs its stages as a graph: each stage's output goes to build/test-stages/<stage>.log,
# the stages that share no build directory run side by side, and the three that read build/uefi
# start once the image stage has built it. It ends with a table of the stages and the verdict.
TEST_STAGES = licence-check image tool-test sanitizer-test fuzz-test static-analysis firmware-test
.PHONY: $(TEST_STAGES:%=test-stage-%)
test: shipped-build packages
	@rm -rf build/test-stages && mkdir -p build/test-stages && date +%s.%N >build/test-stages/started
	@$(MAKE) --no-print-directory -k -j $(words $(TEST_STAGES)) $(TEST_STAGES:%=test-stage-%) || true
	@Tools/test-summary.sh $(TEST_STAGES)

test-stage-tool-test test-stage-sanitizer-test test-stage-firmware-test: test-stage-image
test-stage-licence-check test-stage-image test-stage-fuzz-test:
	@Tools/test-stage.sh $(@:test-stage-%=%) $(MAKE) --no-print-directory JOBS=$(JOBS) $(@:test-stage-%=%)
# Each fuzzer runs for its time, not for a number of inputs: the stages that only build and test
# yield the processor to the fuzzers while they run.
test-stage-tool-test test-stage-sanitizer-test test-stage-static-analysis:
	@nice -n 10 Tools/test-stage.sh $(@:test-stage-%=%) $(MAKE) --no-print-directory JOBS=$(JOBS) $(@:test-stage-%=%)
# The image stage has built what the firmware tests boot.
test-stage-firmware-test:
	@JOBS=$(JOBS) Tools/test-stage.sh firmware-test Tests/Firmware/run-firmware-tests.sh

# The script builds the image itself, quietly: the build's log is shown only when it fails.
run: shipped-build packages
	@JOBS=$(JOBS) Tools/Qemu/run-demo.sh

clean:
	rm -rf build
