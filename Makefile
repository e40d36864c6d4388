# make demo: build, and play with the program on a virtual serial device.
# make test: build with the sanitizers and run every test.
# make install: put tavrino on the PATH and in the menus (PREFIX=/usr/local); make uninstall.
# make package: a .deb; make package-check: install it in a fresh Debian 12 and hear it play.
# make bench, make fuzz: benchmarks and fuzzers, run by hand.

MAKEFLAGS += --no-print-directory
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
RELEASE := build/release
TESTING := build/test

.PHONY: all deps demo test install uninstall package package-check bench fuzz clean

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

uninstall:
	@cmake -D MANIFEST=$(RELEASE)/install_manifest.txt -P scripts/uninstall.cmake

PACKAGE := build/package

# Built with Debian's own compiler and linker flags, hardening included, as its packages are.
package: deps
	@export DEB_BUILD_MAINT_OPTIONS=hardening=+all; \
	cmake -S . -B $(PACKAGE) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DTAVRINO_TESTS=OFF \
	  -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)" >/dev/null
	@cmake --build $(PACKAGE) -j $(JOBS)
	@cd $(PACKAGE) && cpack -G DEB >/dev/null
	@ls $(PACKAGE)/tavrino_*.deb

package-check: package
	@scripts/install-deps package
	@scripts/package-check $(PACKAGE)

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
