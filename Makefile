# Set-up and everyday commands. Every target installs what is missing and builds incrementally.
BUILD ?= build
BUILD_TYPE ?= Release
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test test-fast test-tsan run bench clean

all: build

deps:
	@scripts/install-deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The whole suite, as CI runs it.
test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Everything but the tests labelled slow.
test-fast: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) -LE slow

# The suite but the slow and fuzz tests, in a ThreadSanitizer build of its own (build-tsan); the
# first race report fails its test (tests/tsan.supp lists what lies in the media libraries).
test-tsan: deps
	$(MAKE) BUILD=build-tsan BUILD_TYPE=RelWithDebInfo CMAKE_FLAGS=-DQUORLANE_SANITIZE=thread build
	TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan.supp" \
	  ctest --test-dir build-tsan --output-on-failure -j $(JOBS) -LE 'slow|fuzz'

# Converts the bundled sample to a DVD program stream.
run: build
	@scripts/run-sample.sh $(BUILD)

bench: build
	@scripts/run-benchmarks.sh $(BUILD)

clean:
	rm -rf $(BUILD)
