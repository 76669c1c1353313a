# Velumbra: `make run` starts the program, `make test` runs every test.
# Both install missing Debian packages first.
BUILD      ?= build
TSAN_BUILD ?= build-tsan
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS       ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test tsan asan fuzz bench format clean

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
	$(MAKE) asan

# The threaded parts (effect runner, parallel loops) under ThreadSanitizer.
# Built with clang: GCC 12's ThreadSanitizer runtime crashes on these kernels.
# A report from inside Qt (not built with the sanitizer) can appear under heavy
# load, so a test fails only when it fails twice in a row.
tsan: deps
	CXX=clang++-14 cmake -S . -B $(TSAN_BUILD) -G Ninja -DVELUMBRA_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target velumbra_thread_tests
	cd $(TSAN_BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) -L threads --repeat until-pass:2

# The headless tests and the command line's hostile-input scripts under
# AddressSanitizer and UndefinedBehaviorSanitizer. Built with clang at -O1.
# Tests that wait a fixed time for a long effect run are left to the normal
# build: the sanitizers make those runs several times slower.
ASAN_TIMED_TESTS ?= CancelStopsPromptly
asan: deps
	CXX=clang++-14 cmake -S . -B $(ASAN_BUILD) -G Ninja -DVELUMBRA_ASAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target velumbra_tests velumbra_thread_tests velumbra-cli
	cd $(ASAN_BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) -E "$(ASAN_TIMED_TESTS)"

# Each fuzz target for FUZZ_SECONDS from its committed seeds (fuzz/corpus);
# what it finds goes to $(FUZZ_BUILD)/corpus, crashes to $(FUZZ_BUILD)/crashes.
fuzz: deps
	CXX=clang++-14 cmake -S . -B $(FUZZ_BUILD) -G Ninja -DVELUMBRA_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_parameter_file fuzz_brushes fuzz_picture_reader fuzz_dpi_writers
	@set -e; for t in parameter_file brushes picture_reader dpi_writers; do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$t $(FUZZ_BUILD)/crashes; \
	  echo "fuzz_$$t: $(FUZZ_SECONDS) s"; \
	  ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen $(FUZZ_BUILD)/fuzz_$$t -max_total_time=$(FUZZ_SECONDS) \
	    -max_len=65536 -rss_limit_mb=3072 -timeout=30 -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_BUILD)/crashes/$$t- $(FUZZ_BUILD)/corpus/$$t fuzz/corpus/$$t 2>$(FUZZ_BUILD)/fuzz_$$t.log \
	    || { tail -40 $(FUZZ_BUILD)/fuzz_$$t.log; exit 1; }; \
	  grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' $(FUZZ_BUILD)/fuzz_$$t.log; \
	done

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
	rm -rf $(BUILD) $(TSAN_BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
