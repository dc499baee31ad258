# Builds the MS-DOS program TARVIK.COM with the machine's own g++ and ld: real-mode code of a
# 386 (-m16), no C or C++ run-time, linked into one flat segment by src/host/dos/com.ld. The
# sources are optimised as one program at link time (-flto), which takes a fifth off the size;
# g++ drives the link so that ld (-m elf_i386, from -m16) gets the LTO plugin.
#   cmake -S . -B build/dos -DCMAKE_TOOLCHAIN_FILE=cmake/dos-com.cmake
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_CXX_COMPILER g++)
set(TARVIK_DOS ON)

# The test programs of CMake's compiler check cannot be linked without our start-up code.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_CXX_FLAGS_INIT
  "-m16 -march=i386 -ffreestanding -fno-exceptions -fno-rtti -fno-pic -fno-pie \
-fno-asynchronous-unwind-tables -fno-unwind-tables -fno-threadsafe-statics -fno-stack-protector \
-fcf-protection=none -nostdlib -mregparm=3 -mpreferred-stack-boundary=2 \
-ffunction-sections -fdata-sections -flto")
# Size first, whatever the build type.
set(CMAKE_BUILD_TYPE MinSizeRel CACHE STRING "")
set(CMAKE_CXX_FLAGS_MINSIZEREL_INIT "-Os")

set(CMAKE_CXX_LINK_EXECUTABLE
  "<CMAKE_CXX_COMPILER> <FLAGS> -static -no-pie -Wl,--gc-sections,--build-id=none <LINK_FLAGS> \
<OBJECTS> -o <TARGET> <LINK_LIBRARIES>")
