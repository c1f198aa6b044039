# The two commands of the README, plus a few conveniences.
#   make run    - the default simulated boot, human-readable report
#   make test   - every test (sanitized host build + freestanding firmware image check)
#   make bench  - host-time benchmark: a default boot against a flat replay of its trace, raw access rate,
#                 board loading, and the firmware images' size and stack
#   make firmware - the freestanding images, checked, with their size and stack figures
#   make anchor - rewrite tests/golden/ (the writes of every example board) after a meant change
#   make fuzz   - every fuzz harness for FUZZ_SECONDS (default 60) with clang; findings become regression inputs
SHELL := /bin/bash
MAKEFLAGS += --no-print-directory
BUILD_DIR := build

.PHONY: all deps build run test bench firmware anchor fuzz clean

all: build

deps:
	@tools/ensure-deps.sh

build: deps
	@cmake --preset host >/dev/null
	@cmake --build --preset host -j$$(nproc) > $(BUILD_DIR)/host-build.log 2>&1 || { cat $(BUILD_DIR)/host-build.log; exit 1; }

run: build
	@$(BUILD_DIR)/host/sim/bringup-sim run

firmware: deps
	@cmake --preset firmware >/dev/null
	@cmake --build --preset firmware -j$$(nproc)

test: deps
	@cmake --preset test >/dev/null
	@cmake --build --preset test -j$$(nproc)
	@cmake --preset firmware >/dev/null
	@cmake --build --preset firmware -j$$(nproc)
	@ctest --preset test

bench: deps
	@cmake --preset bench >/dev/null
	@cmake --build --preset bench -j$$(nproc)
	@cmake --preset firmware >/dev/null
	@cmake --build --preset firmware -j$$(nproc) > $(BUILD_DIR)/firmware-build.log 2>&1 || { cat $(BUILD_DIR)/firmware-build.log; exit 1; }
	@$(BUILD_DIR)/bench/bench/bringup-bench
	@echo "firmware images (code and constants, worst-case stack):"
	@python3 tools/check-firmware-image.py --args-from $(BUILD_DIR)/firmware/images/check-args.txt | sed 's/^/  /'

anchor: build
	@python3 tools/firmware-anchor.py --sim $(BUILD_DIR)/host/sim/bringup-sim --refresh

# Every harness for FUZZ_SECONDS (default 60), side by side; clang and its fuzzer runtime are
# installed for this target only. Findings land in fuzz/regressions/, which make test replays.
FUZZ_SECONDS ?= 60
fuzz:
	@tools/ensure-deps.sh fuzz
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j$$(nproc) > $(BUILD_DIR)/fuzz-build.log 2>&1 || { cat $(BUILD_DIR)/fuzz-build.log; exit 1; }
	@FUZZ_SECONDS=$(FUZZ_SECONDS) tools/fuzz.sh

clean:
	rm -rf $(BUILD_DIR)
