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

dos:
	@true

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
