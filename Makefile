# make run    install dependencies, build the server (Release), start it on port 8090
# make test   install dependencies, build with AddressSanitizer + UBSan, run every test
# make bench  install dependencies, build Release, run the micro and load benchmarks
# make tsan   install dependencies, build with ThreadSanitizer, run the tests
#             (TSAN_TARGETS and TSAN_TESTS narrow the targets and the ctest selection)
#
# Extra server options: make run ARGS="-db ./data -debug"

JOBS ?= $(shell nproc)
ARGS ?=
TSAN_TARGETS ?=
TSAN_TESTS ?=

.PHONY: all deps build run test tsan bench clean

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

clean:
	rm -rf build build-test build-tsan
