# A thin front for CMake. `make` builds build/tarvik (Linux) and build/TARVIK.COM (MS-DOS).
BUILD := build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all linux dos demo test deps format clean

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

deps:
	tools/install-deps.sh

test: deps
	tools/run-tests.sh

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)
