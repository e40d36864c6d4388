# make demo: build, and play with the program on a virtual serial device.
# make test: build with the sanitizers and run every test.
# make install: put tavrino on the PATH (PREFIX=/usr/local).
# make bench, make fuzz: benchmarks and fuzzers, run by hand.

MAKEFLAGS += --no-print-directory
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
RELEASE := build/release
TESTING := build/test

.PHONY: all deps demo test install bench fuzz clean

all: $(RELEASE)/app/tavrino

deps:
	@scripts/install-deps

$(RELEASE)/Makefile: CMakeLists.txt | deps
	@cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(PREFIX) -DTAVRINO_TESTS=OFF >/dev/null

$(RELEASE)/app/tavrino: deps $(RELEASE)/Makefile FORCE
	@cmake --build $(RELEASE) -j $(JOBS)

demo: $(RELEASE)/app/tavrino
	@scripts/demo $(RELEASE)

test: deps
	@cmake -S . -B $(TESTING) -DCMAKE_BUILD_TYPE=Debug -DTAVRINO_SANITIZE=ON >/dev/null
	@cmake --build $(TESTING) -j $(JOBS)
	@ctest --test-dir $(TESTING) -j $(JOBS) --output-on-failure

install: $(RELEASE)/app/tavrino
	@cmake --install $(RELEASE) --prefix $(PREFIX)

BENCH := build/bench

bench:
	@scripts/install-deps bench
	@cmake -S . -B $(BENCH) -DCMAKE_BUILD_TYPE=Release -DTAVRINO_TESTS=OFF -DTAVRINO_BENCH=ON >/dev/null
	@cmake --build $(BENCH) -j $(JOBS)
	@/usr/bin/python3 bench/bench.py $(BENCH)

fuzz:
	@scripts/install-deps fuzz
	@scripts/fuzz

clean:
	rm -rf build

FORCE:
