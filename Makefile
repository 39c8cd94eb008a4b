# make run    install dependencies, build the server (Release), start it on port 8090
# make test   install dependencies, build with AddressSanitizer + UBSan, run every test
# make bench  install dependencies, build Release, run the micro and load benchmarks
# make tsan   install dependencies, build with ThreadSanitizer, run the tests
#             (TSAN_TARGETS and TSAN_TESTS narrow the targets and the ctest selection)
# make bench-scale  Release build: read latencies as the store grows, stored bytes beside RSS
#                   (STAGES=100,1000,10000,100000 by default; CALLS=15)
#
# Extra server options: make run ARGS="-db ./data -debug"

JOBS ?= $(shell nproc)
ARGS ?=
TSAN_TARGETS ?=
TSAN_TESTS ?=

.PHONY: all deps build run test tsan bench bench-scale clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	@cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLFIN_TESTS=OFF -DQUILLFIN_BENCH=ON >/dev/null
	@ninja -C build -j $(JOBS) quillfin

run: build
	./build/quillfin $(ARGS)

test: deps
	@cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLFIN_SANITIZE=ON >/dev/null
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

bench-scale: build
	@cd tests/interop && (test -d node_modules/@hiveio/dhive || npm ci --ignore-scripts --no-audit --no-fund >/dev/null)
	node bench/scale_bench.mjs --server build/quillfin --stages $(STAGES) --calls $(CALLS)

clean:
	rm -rf build build-test build-tsan
