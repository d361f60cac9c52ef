# Thin wrapper over CMake: `make run` builds in Release and starts the
# program, `make test` builds and runs every test through CTest, `make web`
# builds the browser page, `make test-packages` installs its tests' packages,
# `make update-texts` brings every copy of the screens' texts along.
BUILD ?= build
BENCH_BUILD ?= $(BUILD)-bench
WEB_BUILD ?= build-web
PREFIX ?= /usr/local
DESTDIR ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
BENCH_ARGS ?= --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

# cmake --build runs make again underneath; its "Entering directory" lines
# say nothing here.
MAKEFLAGS += --no-print-directory

.PHONY: all configure build run test test-engines test-packages web update-texts bench install uninstall package clean

# Where emscripten is installed, `make test` also builds the page and tests
# it with the rest.
EMCC := $(shell command -v emcc 2>/dev/null)
WEB_PROGRAM := $(if $(EMCC),$(abspath $(WEB_BUILD))/norvelta.js)

all: build

configure:
	cmake -S . -B "$(BUILD)" -DCMAKE_BUILD_TYPE=Release -DNORVELTA_WEB_PROGRAM="$(WEB_PROGRAM)" $(CMAKE_FLAGS)

build: configure
	cmake --build "$(BUILD)" -j $(JOBS)

run: configure
	cmake --build "$(BUILD)" -j $(JOBS) --target norvelta
	"$(BUILD)/norvelta"

# The page, and the packages of its tests, come first. The page in other
# browser engines (label engines) runs on its own: `make test-engines`.
test:
	$(if $(EMCC),@$(MAKE) web test-packages)
	@$(MAKE) build
	ctest --test-dir "$(BUILD)" --output-on-failure --no-tests=error -j $(JOBS) -LE engines

# After a screen's text is changed in the program: builds it, regenerates
# the golden transcripts and brings every copy of the texts along (the plain
# C reference, quoted copies, the README's session); see
# scripts/update-texts.py.
update-texts: configure
	cmake --build "$(BUILD)" -j $(JOBS) --target norvelta
	python3 scripts/update-texts.py --binary "$(BUILD)/norvelta"

# The page in WebKitGTK and Firefox, after `make test`. Their drivers now and
# then never open a session on a loaded machine, so a failed test is run once
# more; one that fails twice fails.
test-engines:
	ctest --test-dir "$(BUILD)" --output-on-failure -L engines --repeat until-pass:2

# The page, build-web/norvelta.html, with Debian's emscripten (whose emcc
# finds its acorn module only through NODE_PATH) and the terminal emulator
# installed from web/package-lock.json.
web: web/node_modules/.package-lock.json
	NODE_PATH="$(NODE_PATH)$(if $(NODE_PATH),:)/usr/share/nodejs" emcmake cmake -S . -B "$(WEB_BUILD)" \
	  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF $(WEB_CMAKE_FLAGS)
	NODE_PATH="$(NODE_PATH)$(if $(NODE_PATH),:)/usr/share/nodejs" cmake --build "$(WEB_BUILD)" -j $(JOBS)

web/node_modules/.package-lock.json: web/package.json web/package-lock.json
	cd web && npm ci --no-audit --no-fund

# The packages of the page's browser tests and bench (playwright-core),
# installed from tests/web/package-lock.json; building the page needs none
# of them.
test-packages: tests/web/node_modules/.package-lock.json

tests/web/node_modules/.package-lock.json: tests/web/package.json tests/web/package-lock.json
	cd tests/web && npm ci --no-audit --no-fund

# Builds first, unless the build directory exists and belongs to someone
# else: `make && sudo make install` then installs what `make` built, and root
# neither reconfigures nor rebuilds (which would leave root's files in it).
define built
	if [ ! -e "$(BUILD)" ] || [ -O "$(BUILD)" ]; then $(MAKE) build; \
	elif [ ! -f "$(BUILD)/cmake_install.cmake" ]; then \
	  echo "$(BUILD) is not built: run make as its owner first" >&2; exit 1; fi
endef

# cmake --install writes install_manifest.txt into the build directory; a
# manifest written by someone other than the directory's owner is removed,
# so that nothing in the build directory belongs to root. (Uninstalling does
# not need it.)
define drop_foreign_manifest
	if [ ! -O "$(BUILD)" ]; then rm -f "$(BUILD)/install_manifest.txt"; fi
endef

# Installs bin/norvelta, share/man/man1/norvelta.1.gz and share/doc/norvelta
# under PREFIX, inside DESTDIR when one is given (for staging). The default
# PREFIX, /usr/local, needs root.
install:
	@$(built)
	DESTDIR="$(DESTDIR)" cmake --install "$(BUILD)" --prefix "$(PREFIX)"
	@$(drop_foreign_manifest)

# Removes what `make install` puts, given the same PREFIX and DESTDIR: the
# list is what the install step puts into an empty staging directory, so it
# follows the install rules exactly. Only the package's own documentation
# directory is removed with the files; bin and man1 are shared.
uninstall:
	@$(built)
	@set -e; stage=$$(mktemp -d); trap 'rm -rf "$$stage"' EXIT; \
	DESTDIR="$$stage/root" cmake --install "$(BUILD)" --prefix "$(PREFIX)" >/dev/null; \
	(cd "$$stage/root" && find . ! -type d | sed 's|^\.||') > "$$stage/files"; \
	(cd "$$stage/root" && find . -depth -type d \( -path '*/doc/norvelta' -o -path '*/doc/norvelta/*' \) | sed 's|^\.||') > "$$stage/dirs"; \
	while read -r f; do \
	  if [ -e "$(DESTDIR)$$f" ] || [ -L "$(DESTDIR)$$f" ]; then \
	    echo "-- Removing: $(DESTDIR)$$f"; rm -f "$(DESTDIR)$$f"; fi; \
	done < "$$stage/files"; \
	while read -r d; do rmdir "$(DESTDIR)$$d" 2>/dev/null || true; done < "$$stage/dirs"
	@$(drop_foreign_manifest)

# Builds the Debian package $(BUILD)/norvelta_<version>_<arch>.deb; needs
# dpkg-shlibdeps (dpkg-dev) and file for its Depends.
package: build
	cd "$(BUILD)" && cpack -G DEB

# The benchmarks, in their own build directory: the schedule per step beside
# its latency floor, and whole piped sessions; see doc/performance.md.
bench:
	cmake -S . -B "$(BENCH_BUILD)" -DCMAKE_BUILD_TYPE=Release -DNORVELTA_BENCH=ON $(CMAKE_FLAGS)
	cmake --build "$(BENCH_BUILD)" -j $(JOBS) --target norvelta_bench
	"$(BENCH_BUILD)/bench/norvelta_bench" $(BENCH_ARGS)

# Removes the build directories that make made, and nothing beside them.
clean:
	rm -rf "$(BUILD)" "$(BENCH_BUILD)" "$(WEB_BUILD)"
