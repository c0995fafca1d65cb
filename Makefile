# The two commands of the README: `make demo` and `make test`. Plain `make` builds everything.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
# A staging root for `make install`, as for `cmake --install`.
export DESTDIR
# Optimized builds of the program alone, for `make install` and `make package`.
RELEASE ?= build-release
PACKAGE ?= build-package
# Warnings are errors in `make test` alone. The setting is kept in $(BUILD)'s
# cache, so every configure here sets it, and the tests back on, as
# CMAKE_FLAGS may have left them off: a plain `make` after `make test` reports
# warnings again (and so rebuilds what changed flags).
WERROR ?= OFF
# Every configure first installs the Debian packages that are missing
# (tools/install-deps: those of the build, or with `make test` of every
# test); INSTALL_DEPS= skips that.
INSTALL_DEPS ?= tools/install-deps
DEPS = demo

.PHONY: all configure test demo install package clean fuzz-long
.DEFAULT_GOAL := all

configure:
	$(if $(INSTALL_DEPS),$(INSTALL_DEPS) $(DEPS))
	cmake -S . -B $(BUILD) -G Ninja -DTALVORE_WERROR=$(WERROR) -DBUILD_TESTING=ON $(CMAKE_FLAGS)

all: configure
	cmake --build $(BUILD) -j $(JOBS)

# Warnings are errors for the developers' runs; a user's `make` only reports them.
test: WERROR = ON
test: DEPS = test
test: all
	cd $(BUILD) && ctest -j $(JOBS) --output-on-failure --timeout 300

# Only the program and its template; runs in a scratch folder, so the demo's
# database and processed copy stay out of the tree.
demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target talvore
	rm -rf $(BUILD)/demo && mkdir -p $(BUILD)/demo
	cp samples/demo.log $(BUILD)/demo/demo.log
	cd $(BUILD)/demo && ../bin/talvore demo.log

install:
	cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
	      -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)
	cmake --build $(RELEASE) -j $(JOBS)
	cmake --install $(RELEASE) --strip

# $(PACKAGE)/talvore_<version>_<arch>.deb
package:
	cmake -S . -B $(PACKAGE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
	      -DCMAKE_INSTALL_PREFIX=/usr $(CMAKE_FLAGS)
	cmake --build $(PACKAGE) -j $(JOBS)
	cd $(PACKAGE) && cpack -G DEB

# Each fuzz target for 20 minutes on one core, FUZZ_JOBS of them at a time
# (CI's short run is .ci/fuzz alone); docs/fuzzing.md has the figures.
FUZZ_LONG_TIME ?= 1200
FUZZ_JOBS ?= 4
fuzz-long:
	FUZZ_TIME=$(FUZZ_LONG_TIME) FUZZ_JOBS=$(FUZZ_JOBS) .ci/fuzz

clean:
	rm -rf $(BUILD) $(RELEASE) $(PACKAGE)
