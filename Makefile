# A thin front for CMake. `make` builds build/tarvik (Linux) and build/TARVIK.COM (MS-DOS).
# make, demo, install, dist, deb and test first install with apt-get what they need and the
# machine lacks (tools/install-deps.sh GROUP); NODEPS=1 leaves the packages alone (for packaging,
# and for tests).
BUILD := build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
# Each command names its log here; tools/install-deps.sh and tools/step.sh print one line a step.
LOGS := $(BUILD)/logs
DEPS = $(if $(NODEPS),: skipped,DEPS_LOG=$(LOGS)/install-$@.log tools/install-deps.sh)

.PHONY: all linux tarvik dos com demo test deps format clean install uninstall dist deb bench \
        fuzz

# Each step in turn, so that `make -j` cannot build before the packages are in.
all:
	@$(DEPS) build
	$(MAKE) linux dos

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

linux: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# build/tarvik alone. A new tree is made without the tests, so that it needs no GoogleTest; a
# tree that has them keeps them, unbuilt here (tools/run-tests.sh turns them on in either case).
tarvik:
	[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -DTARVIK_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS) --target tarvik

# TARVIK.COM: the same sources through the DOS toolchain in a build tree of their own. `dos`
# builds the tests' DOS tools beside it, `com` the programs of the DOS package alone (TARVIK.COM
# and NODE.BAT's NODELOG.COM).
$(BUILD)/dos/CMakeCache.txt:
	cmake -S . -B $(BUILD)/dos -DCMAKE_TOOLCHAIN_FILE=cmake/dos-com.cmake

dos: $(BUILD)/dos/CMakeCache.txt
	cmake --build $(BUILD)/dos -j $(JOBS)
	cp $(BUILD)/dos/TARVIK.COM $(BUILD)/TARVIK.COM

com: $(BUILD)/dos/CMakeCache.txt
	cmake --build $(BUILD)/dos -j $(JOBS) --target tarvik_com tarvik_nodelog
	cp $(BUILD)/dos/TARVIK.COM $(BUILD)/TARVIK.COM

# The sample board is copied to $(BUILD)/demo/BBS and stays there, for a look at what the run
# wrote.
demo:
	@$(DEPS) demo
	@tools/step.sh "building $(BUILD)/tarvik (log $(LOGS)/demo-build.log)" $(LOGS)/demo-build.log \
	  $(MAKE) --no-print-directory tarvik
	@examples/demo.sh $(BUILD)/tarvik $(BUILD)/demo

# tarvik, stripped, its manual page, the README and the licence into $(DESTDIR)$(PREFIX)/bin,
# .../share/man/man1 and .../share/doc/tarvik; uninstall removes them. build/tarvik itself keeps
# its symbols, which map a fatal stop's location back to the source.
install:
	@$(DEPS) install
	$(MAKE) tarvik
	DESTDIR="$(DESTDIR)" tools/install.sh $(BUILD)/tarvik $(PREFIX)

uninstall:
	DESTDIR="$(DESTDIR)" tools/install.sh --uninstall $(PREFIX)

# The Debian package $(BUILD)/tarvik_<version>_<arch>.deb and its debug symbols
# tarvik-dbgsym_<version>_<arch>.deb, with their .buildinfo and .changes: dpkg-buildpackage
# (binary only, unsigned) builds them from debian/ in a copy of the tree, $(BUILD)/deb, made
# anew each time from the checkout less its version control, the build trees (those .gitignore
# names and $(BUILD)) and Python's caches. The checkout itself is never written.
deb:
	@$(DEPS) deb
	rm -rf $(BUILD)/deb $(BUILD)/tarvik*_*.deb $(BUILD)/tarvik_*.buildinfo $(BUILD)/tarvik_*.changes
	mkdir -p $(BUILD)/deb
	tar -c --exclude=./.git --exclude=./build --exclude='./build-*' --exclude=./dist \
	  --exclude=__pycache__ --exclude="./$$(realpath -m --relative-to=. $(BUILD))" . \
	  | tar -x -C $(BUILD)/deb
	cd $(BUILD)/deb && dpkg-buildpackage -b -us -uc -J$(JOBS)

# The MS-DOS package $(BUILD)/dist/TARVIK11.ZIP, its files also in $(BUILD)/dist/TARVIK.
dist:
	@$(DEPS) dist
	$(MAKE) com
	tools/dist.sh $(BUILD)/TARVIK.COM $(BUILD)/dos/TARVIK.COM.elf $(BUILD)/dist

# Figures of both builds on a typical run, written into docs/benchmarks.md.
bench: all
	tools/bench.sh $(BUILD)

deps:
	@$(DEPS) test

test:
	@$(DEPS) test
	@BUILD=$(BUILD) JOBS=$(JOBS) tools/run-tests.sh

# The libFuzzer targets, each for FUZZ_SECONDS seconds (make fuzz FUZZ_SECONDS=3600).
FUZZ_SECONDS ?= 20
fuzz:
	@$(DEPS) fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_BUILD=$(BUILD)/fuzz tools/fuzz.sh

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)
