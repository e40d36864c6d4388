# make demo: build, and play with the program on a virtual serial device.
# make test: build with the sanitizers and run every test.
# make install: put tavrino on the PATH and in the menus (PREFIX=/usr/local); make uninstall.
# make package: a .deb; make package-check: install it in a fresh Debian 12 and hear it play.
# ARCH=arm64 or ARCH=armhf (package, package-check, test): cross-built in a Debian 12 root of the
#   build's own, checked and tested under qemu-user.
# ARCH=win64 (package, package-check, test): cross-built with mingw-w64 against libraries built
#   from Debian's sources (scripts/win64-deps), checked and tested under Wine.
# make bench, make fuzz: benchmarks and fuzzers, run by hand (make bench ARCH=win64: under Wine).

MAKEFLAGS += --no-print-directory
PREFIX ?= /usr/local
JOBS ?= $(shell nproc)
RELEASE := build/release
HOST_ARCH := $(shell dpkg --print-architecture)
ARCH ?= $(HOST_ARCH)
SANITIZE := ON
WINE_END := true
ifeq ($(ARCH),$(HOST_ARCH))
TESTING := build/test
PACKAGE := build/package
TEST_JOBS := $(JOBS)
else ifeq ($(ARCH),win64)
TESTING := build/test-win64
PACKAGE := build/package-win64
TOOLCHAIN := -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/win64.cmake
# mingw-w64 has no sanitizers.
SANITIZE := OFF
TEST_JOBS := $(JOBS)
# What the build runs goes to Wine (scripts/wine-run) in the build folder's own Wine prefix; its
# server, and the services it keeps, are ended once the tests are.
WINE_END := WINEPREFIX=$(CURDIR)/$(TESTING)/wine wineserver -k 2>/dev/null || true
deps: win64-deps
else
TESTING := build/test-$(ARCH)
PACKAGE := build/package-$(ARCH)
# Each step in the cross root, for ARCH; what the tests start of ARCH runs under qemu-user.
CROSS := scripts/cross-root $(ARCH)
TOOLCHAIN := -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/$(ARCH).cmake
# LeakSanitizer cannot run under qemu-user (the build runs the tests too, to list their cases);
# the rest of the sanitizers' settings as TestMain has them.
EMULATED := env ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
ifeq ($(ARCH),armhf)
# Under qemu-arm, AddressSanitizer covers 3 GB of the 4 GB qemu maps in: see the file.
EMULATED += PULSE_CLIENTCONFIG=$(CURDIR)/tests/support/qemu-arm-pulse-client.conf
endif
# Emulated, a test's programs run many times slower: side by side, their sound threads miss real
# time and sounds break up. One test at a time, as a Pi runs one program.
TEST_JOBS := 1
deps: cross-deps
endif

.PHONY: all deps cross-deps win64-deps demo test install uninstall package package-check bench fuzz clean

all: $(RELEASE)/app/tavrino

deps:
	@scripts/install-deps

cross-deps:
	@scripts/install-deps cross

# The libraries, cross-built once and kept in build/win64 (a clone may link build/win64 to another's).
win64-deps:
	@scripts/install-deps win64
	@scripts/win64-deps $(JOBS)

$(RELEASE)/Makefile: CMakeLists.txt | deps
	@cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(PREFIX) -DTAVRINO_TESTS=OFF >/dev/null

$(RELEASE)/app/tavrino: deps $(RELEASE)/Makefile FORCE
	@cmake --build $(RELEASE) -j $(JOBS)

demo: $(RELEASE)/app/tavrino
	@scripts/demo $(RELEASE)

test: deps
	@$(CROSS) cmake -S . -B $(TESTING) -DCMAKE_BUILD_TYPE=Debug -DTAVRINO_SANITIZE=$(SANITIZE) $(TOOLCHAIN) >/dev/null
	@$(CROSS) $(EMULATED) cmake --build $(TESTING) -j $(JOBS) || { $(WINE_END); exit 1; }
	@$(CROSS) $(EMULATED) ctest --test-dir $(TESTING) -j $(TEST_JOBS) --output-on-failure; status=$$?; $(WINE_END); exit $$status

install: $(RELEASE)/app/tavrino
	@cmake --install $(RELEASE) --prefix $(PREFIX)

uninstall:
	@cmake -D MANIFEST=$(RELEASE)/install_manifest.txt -P scripts/uninstall.cmake

ifeq ($(ARCH),win64)
package: deps
	@scripts/build-package-win64 $(PACKAGE) $(JOBS)

package-check: package
	@scripts/package-check-win64 $(PACKAGE)
else
package: deps
	@$(CROSS) scripts/build-package $(PACKAGE) $(JOBS) $(ARCH)

package-check: package
	@scripts/install-deps package
	@scripts/package-check $(PACKAGE) $(ARCH)
endif

ifeq ($(ARCH),win64)
BENCH := build/bench-win64

# Under Wine, on Linux: the Windows build's code to sound against the winmm program and the WASAPI
# floor (bench/wine_bench.py). A bench of its own, not a section of the Linux one: it needs the
# cross-built libraries and a build for Windows, and measures in a Wine session, not on the
# Linux paths. TAVRINO=path/to/tavrino.exe measures another one (an installed one) in place of
# the build's.
bench: deps
	@scripts/install-deps bench-win64
	@cmake -S . -B $(BENCH) -DCMAKE_BUILD_TYPE=Release -DTAVRINO_TESTS=OFF -DTAVRINO_BENCH=ON $(TOOLCHAIN) >/dev/null
	@cmake --build $(BENCH) -j $(JOBS) --target winmm_player wasapi_floor_player make-tones $(if $(TAVRINO),,tavrino)
	@/usr/bin/python3 bench/wine_bench.py $(BENCH) $(TAVRINO)
else
BENCH := build/bench

bench:
	@scripts/install-deps bench
	@cmake -S . -B $(BENCH) -DCMAKE_BUILD_TYPE=Release -DTAVRINO_TESTS=OFF -DTAVRINO_BENCH=ON >/dev/null
	@cmake --build $(BENCH) -j $(JOBS)
	@/usr/bin/python3 bench/bench.py $(BENCH)
endif

fuzz:
	@scripts/install-deps fuzz
	@scripts/fuzz

clean:
	rm -rf build

FORCE:
