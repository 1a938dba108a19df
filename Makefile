# The two commands a newcomer needs: `make run` and `make test`.
# Each installs what is missing, configures and builds before it does its job.

BUILD_DIR := build
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test bench clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@test -f $(BUILD_DIR)/build.ninja || cmake --preset default $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR)

run: build
	$(BUILD_DIR)/bin/quorvel2ris-gui

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure --no-tests=error -j 2

bench: build
	$(BUILD_DIR)/bin/quorvel2ris-bench

clean:
	rm -rf $(BUILD_DIR)
