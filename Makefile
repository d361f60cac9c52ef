# Thin wrapper over CMake: `make run` builds in Release and starts the
# program, `make test` builds and runs every test through CTest.
BUILD ?= build
PREFIX ?= /usr/local
DESTDIR ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

# cmake --build runs make again underneath; its "Entering directory" lines
# say nothing here.
MAKEFLAGS += --no-print-directory

.PHONY: all configure build run test bench install package clean

all: build

configure:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: configure
	cmake --build $(BUILD) -j $(JOBS) --target norvelta
	"$(BUILD)/norvelta"

test: build
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS)

# Installs bin/norvelta, share/man/man1/norvelta.1.gz and share/doc/norvelta
# under PREFIX, inside DESTDIR when one is given (for staging). The default
# PREFIX, /usr/local, needs root.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# Builds the Debian package $(BUILD)/norvelta_<version>_<arch>.deb; needs
# dpkg-shlibdeps (dpkg-dev) for its Depends.
package: build
	cd "$(BUILD)" && cpack -G DEB

# The benchmarks: the schedule per step beside its latency floor, and whole
# piped sessions; see doc/performance.md.
bench:
	cmake -S . -B $(BUILD)-bench -DCMAKE_BUILD_TYPE=Release -DNORVELTA_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD)-bench -j $(JOBS) --target norvelta_bench
	./$(BUILD)-bench/bench/norvelta_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

clean:
	rm -rf $(BUILD) $(BUILD)-*
