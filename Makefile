# Two commands for users: `make demo` and `make test`. Both install what is missing first.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
# Seconds each fuzz target runs: FUZZ_SECONDS for `make fuzz`, FUZZ_TEST_SECONDS within `make test`.
FUZZ_SECONDS ?= 300
FUZZ_TEST_SECONDS ?= 10
PACKAGES = cmake g++ make libncurses-dev libpng-dev libgtest-dev libbenchmark-dev tmux pkg-config libcairo2-dev fonts-dejavu-core nlohmann-json3-dev clang libclang-rt-14-dev libgsl-dev xterm xvfb x11-apps imagemagick libtomlplusplus-dev libcerf-dev libfftw3-dev libpugixml-dev libfreetype-dev pybind11-dev python3-pybind11 python3-dev python3-numpy python3-scipy python3-pytest python3-venv python3-pip python3-mesonpy meson ninja-build python3-matplotlib python3-pandas python3-distributed libpcre2-dev python3-jsonschema

.PHONY: all deps build demo demo-fresh test unit-test asan-test bench bench-python python clean fuzz fuzz-build

all: build

deps:
	@tools/install-deps.sh $(PACKAGES)

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# The demo runs in a copy of the examples, so a save never changes the committed files; the copy
# stays between runs (its COMMON.DAT restores the last session), and demo-fresh starts it anew.
# It needs the program only, not the tests.
# The Python module, importable with PYTHONPATH=$(BUILD)/python.
python: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target python

demo: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target qfv
	test -d $(BUILD)/demo || cp -r examples/demo $(BUILD)/demo
	cd $(BUILD)/demo && ../qfv

demo-fresh:
	rm -rf $(BUILD)/demo
	$(MAKE) --no-print-directory demo

test: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQFV_WERROR=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DQFV_SANITIZE=ON >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target qfv_tests
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS) -E '^terminal\.'
	$(MAKE) --no-print-directory fuzz-build
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_TEST_SECONDS) $(JOBS)

# The fuzz targets (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer): their kept
# regression inputs, then FUZZ_SECONDS of fuzzing each from the seed corpora in fuzz/corpus/.
fuzz-build: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQFV_FUZZ=ON >/dev/null
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets

fuzz: fuzz-build
	fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(JOBS)

bench: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQFV_BENCH=ON >/dev/null
	cmake --build build-bench -j $(JOBS) --target qfv_bench
	build-bench/qfv_bench
	$(MAKE) --no-print-directory bench-python

# qfv.fit against scipy's least_squares on the same model, channels and weights (the demo sextet,
# a powder Hamiltonian and a thick-absorber sextet); a series on a Dask LocalCluster.
bench-python: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DQFV_BENCH=ON >/dev/null
	cmake --build build-bench -j $(JOBS) --target python
	PYTHONPATH=build-bench/python /usr/bin/python3 python/bench.py
	PYTHONPATH=build-bench/python /usr/bin/python3 python/bench_absorbers.py

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) build-bench $(FUZZ_BUILD)
