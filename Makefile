# A thin front for CMake. `make` builds build/tarvik (Linux) and build/TARVIK.COM (MS-DOS).
BUILD := build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local

.PHONY: all linux dos demo test deps format clean install dist bench fuzz

all: linux dos

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

linux: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# TARVIK.COM: the same sources through the DOS toolchain in a build tree of their own.
$(BUILD)/dos/CMakeCache.txt:
	cmake -S . -B $(BUILD)/dos -DCMAKE_TOOLCHAIN_FILE=cmake/dos-com.cmake

dos: $(BUILD)/dos/CMakeCache.txt
	cmake --build $(BUILD)/dos -j $(JOBS)
	cp $(BUILD)/dos/TARVIK.COM $(BUILD)/TARVIK.COM

demo: all
	examples/demo.sh $(BUILD)/tarvik

# tarvik and its manual page into $(DESTDIR)$(PREFIX)/bin and .../share/man/man1.
install: linux
	DESTDIR="$(DESTDIR)" tools/install.sh $(BUILD)/tarvik $(PREFIX)

# The MS-DOS distribution folder $(BUILD)/dist/TARVIK.
dist: dos
	tools/dist.sh $(BUILD)/TARVIK.COM $(BUILD)/dist

# Figures of both builds on a typical run, written into docs/benchmarks.md.
bench: all
	tools/bench.sh $(BUILD)

deps:
	tools/install-deps.sh

test: deps
	tools/run-tests.sh

# The libFuzzer targets, each for FUZZ_SECONDS seconds (make fuzz FUZZ_SECONDS=3600).
FUZZ_SECONDS ?= 20
fuzz: deps
	FUZZ_SECONDS=$(FUZZ_SECONDS) tools/fuzz.sh

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)
