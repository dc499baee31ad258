# Builds the MS-DOS program TARVIK.COM with the machine's own g++ and ld: real-mode code of a
# 386 (-m16), no C or C++ run-time, linked into one flat segment by src/host/dos/com.ld.
#   cmake -S . -B build/dos -DCMAKE_TOOLCHAIN_FILE=cmake/dos-com.cmake
#
# The sources are optimised as one program at link time (-flto), which takes about a sixth off
# the size; g++ drives the link so that ld (-m elf_i386, from -m16) gets the LTO plugin. The
# options are plain variables, not cached flags, so that a build tree configured before they
# changed picks them up at its next configure.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_COMPILER gcc)
set(TARVIK_DOS ON)

# The test programs of CMake's compiler check cannot be linked without our start-up code.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# Size first, whatever the build type: the options below set the optimisation (-Oz).
set(CMAKE_BUILD_TYPE MinSizeRel CACHE STRING "")
set(CMAKE_CXX_FLAGS_MINSIZEREL "" CACHE STRING "" FORCE)

# Code generation, for compiling and for the link-time compilation alike. -g changes no code:
# it lets the ELF file beside the .COM file map a place in the program back to its source.
set(TARVIK_DOS_CODE_OPTIONS
  -DTARVIK_DOS -g -m16 -march=i386 -Oz -ffreestanding -fno-exceptions -fno-rtti -fno-pic -fno-pie
  -fno-asynchronous-unwind-tables -fno-unwind-tables -fno-threadsafe-statics
  -fno-stack-protector -fcf-protection=none -nostdlib
  # Arguments in registers and no stack realignment: smaller calls. All code is ours. No frame
  # pointer, which -Oz keeps here: a tenth of TARVIK.COM's bytes went to it.
  -mregparm=3 -mpreferred-stack-boundary=2 -fomit-frame-pointer
  -ffunction-sections -fdata-sections -flto
  # Data at the alignment its type asks, no more: gcc would align larger arrays to 32 bytes.
  -malign-data=abi
  # Passes that make this program larger at -Oz (measured together: about 390 bytes of the file,
  # 500 of the program's memory block): inlining a function into its one caller, and some
  # rewriting of branches and redundant work.
  -fno-inline-functions-called-once -fno-expensive-optimizations -fno-tree-dominator-opts
  -fno-if-conversion
  # Every failing check keeps a call of the fatal stop of its own, so that the place in the
  # fatal message names the operation that failed: no merging of like code.
  -fno-crossjumping -fno-tree-tail-merge -fno-ipa-icf)
set(TARVIK_DOS_LINK_OPTIONS -static -no-pie -Wl,--gc-sections,--build-id=none,--no-warn-rwx-segments)
