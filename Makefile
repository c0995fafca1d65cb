# The two commands of the README: `make demo` and `make test`. Plain `make` builds.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local

.PHONY: all test demo install clean

all:
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

test: all
	cd $(BUILD) && ctest -j $(JOBS) --output-on-failure --timeout 300

# Runs in a scratch folder, so the demo's database and processed copy stay out of the tree.
demo: all
	rm -rf $(BUILD)/demo && mkdir -p $(BUILD)/demo
	cp samples/demo.log $(BUILD)/demo/demo.log
	cd $(BUILD)/demo && ../bin/talvore demo.log

install: all
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD)
