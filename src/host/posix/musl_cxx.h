// Read first when the program is compiled against musl's C headers. libstdc++'s configuration
// asks glibc's version macro, which only glibc's headers define; musl is none of those versions.
#pragma once

#define __GLIBC_PREREQ(major, minor) 0
