# The project's commands. `make test` and `make run` install what is missing first.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
GENERATOR := -G Ninja
# The compiler cache keys on paths relative to the clone and not on the build folder, so a fresh
# clone elsewhere (CI's, or a second work tree) reuses what an earlier one compiled.
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= true

# SANITIZE=address (or 1): AddressSanitizer and UndefinedBehaviorSanitizer; SANITIZE=thread:
# ThreadSanitizer. Each builds in a tree of its own; faults inside system libraries that we cannot
# mend are suppressed by tools/sanitizers/*.supp, which name only those libraries' frames.
# Each builds everything, as `make build` does, so that ctest finds every test program and what
# they start (the program itself, the window tests' programs, the benches of bench_refusals),
# and runs them all. Slow (see the README): not part of `make test` or of CI.
SUPPRESSIONS := $(CURDIR)/tools/sanitizers
ifneq ($(filter $(SANITIZE),1 address),)
BUILD_DIR ?= build-asan
CMAKE_FLAGS += -DORBISCRIBE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
export ASAN_OPTIONS ?= detect_stack_use_after_return=1:strict_init_order=1:check_initialization_order=1
export LSAN_OPTIONS ?= suppressions=$(SUPPRESSIONS)/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS ?= print_stacktrace=1:halt_on_error=1:suppressions=$(SUPPRESSIONS)/ubsan.supp
else ifeq ($(SANITIZE),thread)
BUILD_DIR ?= build-tsan
CMAKE_FLAGS += -DORBISCRIBE_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
# A long history lets it restore both stacks of a report: a report whose earlier access ran on
# OpenCV's thread pool is then recognised as the pool's (and suppressed) rather than ours.
export TSAN_OPTIONS ?= suppressions=$(SUPPRESSIONS)/tsan.supp:second_deadlock_stack=1:history_size=7:die_after_fork=0
# Each test runs in a process of its own (ctest). Run as one program, the platform tests report
# races in the dispatch queues only after the desktop tests have started a private session bus
# through Qt D-Bus, which is not built with ThreadSanitizer; alone, the queue tests are clean.
# OpenCV's thread pool is not built with ThreadSanitizer, which cannot see it hand results back:
# its loops run on the calling thread here (each test program resets OpenCV's thread count, so
# that it reads this; tests that set a count of their own still use the pool).
export OPENCV_FOR_THREADS_NUM ?= 1
else
BUILD_DIR ?= build
endif

.PHONY: deps configure build test run gallery bench fuzz format clean udev

deps:
	@bash tools/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) $(GENERATOR) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) $(BUILD_TARGET)

test: build
	@cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

run: build
	@if [ -x $(BUILD_DIR)/src/app/orbiscribe ]; then $(BUILD_DIR)/src/app/orbiscribe; \
	else echo "The program itself is not yet assembled; 'make test' builds and tests what stands."; fi

gallery: build
	@if [ -x $(BUILD_DIR)/tools/gallery/orbiscribe-gallery ]; then \
	  mkdir -p $(BUILD_DIR)/gallery && QT_QPA_PLATFORM=offscreen $(BUILD_DIR)/tools/gallery/orbiscribe-gallery $(BUILD_DIR)/gallery; \
	else echo "no gallery yet"; fi

# The benchmark programs; the alignment bench runs on a generated series with its truth.
BENCH_DATA := $(BUILD_DIR)/bench-data
bench: build
	@$(BUILD_DIR)/bench/transport/orbiscribe-transport-bench
	@$(BUILD_DIR)/bench/imaging/orbiscribe-decode-bench
	@$(BUILD_DIR)/bench/imaging/orbiscribe-decode-memory-bench
	@$(BUILD_DIR)/bench/library/orbiscribe-thumbnail-bench
	@$(BUILD_DIR)/bench/analysis/orbiscribe-stars-bench
	@$(BUILD_DIR)/bench/focus/orbiscribe-focus-bench
	@set -o pipefail; $(BUILD_DIR)/bench/series/orbiscribe-series-bench | grep -v '^exposure failed: '
	@$(BUILD_DIR)/bench/connect/orbiscribe-connect-bench
	@[ -f $(BENCH_DATA)/medium/truth.json ] || $(BUILD_DIR)/bench/align/orbiscribe-align-bench \
	  generate $(BENCH_DATA)/medium --size 3000x2000 --density medium --frames 10
	@$(BUILD_DIR)/bench/align/orbiscribe-align-bench $(BENCH_DATA)/medium --detector stars \
	  --json $(BENCH_DATA)/medium-stars.json --truth $(BENCH_DATA)/medium/truth.json
	@$(BUILD_DIR)/bench/stack/orbiscribe-stack-bench $(BENCH_DATA)/medium \
	  --out $(BENCH_DATA)/medium-stack.tif --json $(BENCH_DATA)/medium-stack.json
	@[ -f $(BENCH_DATA)/timelapse/frame0299.png ] || $(BUILD_DIR)/bench/timelapse/orbiscribe-timelapse-bench \
	  generate $(BENCH_DATA)/timelapse --frames 300 --size 1920x1080
	@$(BUILD_DIR)/bench/timelapse/orbiscribe-timelapse-bench $(BENCH_DATA)/timelapse \
	  --out $(BENCH_DATA)/timelapse.mp4 --size hd --fps 30 --ffmpeg
	@[ -f $(BENCH_DATA)/timelapse-4k/frame0119.png ] || $(BUILD_DIR)/bench/timelapse/orbiscribe-timelapse-bench \
	  generate $(BENCH_DATA)/timelapse-4k --frames 120 --size 3840x2160
	@$(BUILD_DIR)/bench/timelapse/orbiscribe-timelapse-bench $(BENCH_DATA)/timelapse-4k \
	  --out $(BENCH_DATA)/timelapse-4k.mp4 --size 4k --fps 30 --ffmpeg

# libFuzzer targets, built with clang in a tree of their own. FUZZ_SECONDS bounds each target.
FUZZ_SECONDS ?= 20
# The image layer's targets need g++, so they have a tree of their own.
fuzz: deps
	@CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz $(GENERATOR) -DORBISCRIBE_FUZZ=ON >/dev/null
	@cmake --build build-fuzz -j $(JOBS)
	@cmake -S . -B build-fuzz-imaging $(GENERATOR) -DORBISCRIBE_FUZZ_IMAGING=ON >/dev/null
	@cmake --build build-fuzz-imaging -j $(JOBS)
	@bash tools/run-fuzzers.sh build-fuzz $(FUZZ_SECONDS)
	@bash tools/run-fuzzers.sh build-fuzz-imaging $(FUZZ_SECONDS) -use_value_profile=1

# Lets the logged-in user use USB cameras without root rights (asks for sudo when needed).
UDEV_RULE := 70-orbiscribe-still-image.rules
udev:
	@sudo=; [ "$$(id -u)" = 0 ] || sudo=sudo; \
	$$sudo install -D -m 0644 resources/udev/$(UDEV_RULE) /etc/udev/rules.d/$(UDEV_RULE) && \
	if command -v udevadm >/dev/null; then \
	  $$sudo udevadm control --reload-rules && $$sudo udevadm trigger --subsystem-match=usb --action=change; \
	else echo "udevadm not found: the rule applies after the next restart"; fi

format:
	@git ls-files '*.h' '*.cpp' | xargs -r clang-format -i

clean:
	rm -rf build build-asan build-tsan build-fuzz build-fuzz-imaging
