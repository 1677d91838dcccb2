# The commands a newcomer needs: `make demo` and `make test`.
MAKEFLAGS += --no-print-directory
BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
FUZZ_SECONDS ?= 60

.PHONY: all deps build test test-sanitize test-tsan fuzz bench demo screenshot package format clean

all: build

deps:
	@sh scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD_DIR) -j$(JOBS)

test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j$(JOBS)

# The whole suite under AddressSanitizer and UBSan, the window's tests
# included (offscreen); the options come with the tests (cmake/LinkhaulTesting.cmake).
test-sanitize: deps
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DLINKHAUL_SANITIZE=address >/dev/null
	@cmake --build build-asan -j$(JOBS)
	cd build-asan && ctest --output-on-failure -j$(JOBS)

# The threaded parts, the transfer core's, the workflow's and the window's
# tests, under ThreadSanitizer (tests/sanitizers/tsan.supp says what of Qt
# it ignores). Only their targets are built. (workflow_hostile_tests stays
# out: its 0.3 s time-outs do not hold at TSan's pace.)
TSAN_TESTS = transfer_unit_tests transfer_policy_tests transfer_sim_tests \
	transfer_segment_tests transfer_segment_sim_tests \
	workflow_unit_tests workflow_sim_tests workflow_long_work_tests workflow_save_tests \
	workflow_download_tests \
	app_window_tests app_port_tests app_workflow_tests app_keyboard_tests app_settings_tests \
	app_download_tests app_download_list_tests
empty :=
space := $(empty) $(empty)
test-tsan: deps
	@cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DLINKHAUL_SANITIZE=thread >/dev/null
	@cmake --build build-tsan -j$(JOBS) --target $(TSAN_TESTS)
	cd build-tsan && ctest --output-on-failure -j$(JOBS) -R '^($(subst $(space),|,$(TSAN_TESTS)))$$'

# Each fuzz target for FUZZ_SECONDS (libFuzzer, under ASan and UBSan): the
# readers of what the network and the user hand in.
fuzz: deps
	@cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
		-DLINKHAUL_FUZZ=ON -DLINKHAUL_TESTS=OFF >/dev/null
	@cmake --build build-fuzz -j$(JOBS) --target fuzzers
	@sh scripts/fuzz.sh build-fuzz $(FUZZ_SECONDS)

bench: deps
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DLINKHAUL_BENCH=ON -DLINKHAUL_TESTS=OFF >/dev/null
	@cmake --build build-bench -j$(JOBS)
	@for b in $$(find build-bench/bench -maxdepth 2 -type f -name 'bench-*' -perm -u+x | sort); do \
		echo "== $$(basename $$b)"; $$b || exit 1; \
	done

# The window on the demo catalogue; without a display, the terminal road.
demo: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD_DIR) -j$(JOBS) --target linkhaul linkhaul-cli linkhaul-sim
	@sh scripts/demo.sh $(BUILD_DIR)

# docs/screenshot.png: the window under Xvfb after opening the demo share;
# docs/screenshot-small.png: on a screen of 1024 x 600, where it opens
# smaller, with a folder of the share open; docs/screenshot-downloads.png:
# window 下载 midway through a download of the demo share.
screenshot: deps
	@cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD_DIR) -j$(JOBS) --target linkhaul-screenshot
	@mkdir -p docs
	@xvfb-run -a -s "-screen 0 1280x1024x24" $(BUILD_DIR)/tools/screenshot/linkhaul-screenshot docs/screenshot.png
	@xvfb-run -a -s "-screen 0 1024x600x24" $(BUILD_DIR)/tools/screenshot/linkhaul-screenshot docs/screenshot-small.png "照片 2024"
	@xvfb-run -a -s "-screen 0 1280x1024x24" $(BUILD_DIR)/tools/screenshot/linkhaul-screenshot --downloads docs/screenshot-downloads.png

# The Debian package, build/linkhaul_VERSION_ARCH.deb (its checks run in make test).
package: build
	@cmake --build $(BUILD_DIR) --target package

format:
	@find src tests sim bench fuzz -name '*.h' -o -name '*.cpp' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR) build-asan build-tsan build-bench build-fuzz
