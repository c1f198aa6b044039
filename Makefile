# The two commands of the README, plus a few conveniences.
#   make run    - the default simulated boot, human-readable report
#   make test   - every test (sanitized host build + freestanding firmware image check)
#   make bench  - host-time benchmark: a default boot against a flat replay of its trace, and raw access rate
SHELL := /bin/bash
MAKEFLAGS += --no-print-directory
BUILD_DIR := build

.PHONY: all deps build run test bench firmware fuzz clean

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
	@$(BUILD_DIR)/bench/bench/bringup-bench

# Needs clang (Debian's clang package); not part of make test.
fuzz: deps
	@command -v clang++ >/dev/null || { echo "make fuzz needs clang++: apt-get install -y clang" >&2; exit 1; }
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j$$(nproc)
	@mkdir -p $(BUILD_DIR)/fuzz/corpus
	@echo "run: $(BUILD_DIR)/fuzz/fuzz/board-fuzz -max_total_time=60 $(BUILD_DIR)/fuzz/corpus boards/"

clean:
	rm -rf $(BUILD_DIR)
