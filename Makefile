# Velumbra: `make run` starts the program, `make test` runs every test.
# Both install missing Debian packages first.
BUILD      ?= build
TSAN_BUILD ?= build-tsan
JOBS       ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test tsan bench format clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD)/build.ninja: CMakeLists.txt | deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@bash scripts/run.sh $(BUILD)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)
	$(MAKE) tsan

# The threaded parts (effect runner, parallel loops) under ThreadSanitizer.
# Built with clang: GCC 12's ThreadSanitizer runtime crashes on these kernels.
tsan: deps
	CXX=clang++-14 cmake -S . -B $(TSAN_BUILD) -G Ninja -DVELUMBRA_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target velumbra_thread_tests
	cd $(TSAN_BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) -L threads

bench: build
	$(BUILD)/velumbra_bench

# The house style (.clang-format) applied to the files named, e.g.
# `make format FILES="src/effects/painting/watercolor.cpp"`; without FILES, to
# the C++ files this branch changed since it left main. Never run it over the
# whole tree.
CLANG_FORMAT ?= clang-format-14
FILES ?= $(shell git diff --name-only --diff-filter=AMR $$(git merge-base main HEAD) -- '*.cpp' '*.h' 2>/dev/null)
format: deps
	@if [ -n "$(strip $(FILES))" ]; then $(CLANG_FORMAT) -i $(FILES); else echo "nothing to format"; fi

clean:
	rm -rf $(BUILD) $(TSAN_BUILD)
