# make run    install dependencies, build the server (Release), start it on port 8090
# make test   install dependencies, build with AddressSanitizer + UBSan (benchmarks too,
#             so they keep compiling), run every test
# make bench  install dependencies, build Release, run the micro and load benchmarks
#             and the growing-store table (BENCH_SCALE=0 skips it)
# make tsan   install dependencies, build with ThreadSanitizer, run the tests
#             (TSAN_TARGETS and TSAN_TESTS narrow the targets and the ctest selection)
# make bench-scale  Release build: read latencies as the store grows, stored bytes beside RSS
#                   (STAGES=100,1000,10000,100000 by default; CALLS=15); with SOAK_MINUTES=10
#                   it then runs steady reads for 10 minutes, sampling the resident set
# make fuzz   install dependencies, build the libFuzzer targets with clang, run each
#             for FUZZ_SECONDS (default 60) from its seed corpus in tests/fuzz/corpus
# make format lay out the C++ sources (src, tests, bench, fuzz targets) as
#             .clang-format says; make test checks that they are
#
# Extra server options: make run ARGS="-db ./data -debug"

JOBS ?= $(shell nproc)
ARGS ?=
TSAN_TARGETS ?=
TSAN_TESTS ?=
FUZZ_SECONDS ?= 60
FUZZ_CXX ?= clang++-16

.PHONY: all deps build run test tsan bench bench-scale fuzz format clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	@cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLFIN_TESTS=OFF -DQUILLFIN_BENCH=ON >/dev/null
	@ninja -C build -j $(JOBS) quillfin

run: build
	./build/quillfin $(ARGS)

test: deps
	@cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLFIN_SANITIZE=ON -DQUILLFIN_BENCH=ON >/dev/null
	@ninja -C build-test -j $(JOBS)
	ctest --test-dir build-test --output-on-failure -j $(JOBS)

tsan: deps
	@cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLFIN_TSAN=ON >/dev/null
	@ninja -C build-tsan -j $(JOBS) $(TSAN_TARGETS)
	ctest --test-dir build-tsan --output-on-failure -j $(JOBS) $(TSAN_TESTS)

bench: build
	@ninja -C build -j $(JOBS)
	scripts/bench.sh build

STAGES ?= 100,1000,10000,100000
CALLS ?= 15
SOAK_MINUTES ?= 0

bench-scale: build
	@cd tests/interop && (test -d node_modules/@hiveio/dhive || npm ci --ignore-scripts --no-audit --no-fund >/dev/null)
	node bench/scale_bench.mjs --server build/quillfin --stages $(STAGES) --calls $(CALLS) \
		--soak $(SOAK_MINUTES)

fuzz: deps
	@cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DQUILLFIN_FUZZ=ON -DQUILLFIN_TESTS=OFF >/dev/null
	@ninja -C build-fuzz -j $(JOBS) fuzz_targets
	scripts/fuzz.sh build-fuzz $(FUZZ_SECONDS)

format: deps
	scripts/format.sh

clean:
	rm -rf build build-test build-tsan build-fuzz
