// DOS paths to host files for the Linux host. A drive is a host directory (TARVIK_DRIVE_<L>,
// drive C defaulting to /); names are found whatever their letter case; and no path leads out of
// its drive's root, neither by ".." nor through a symbolic link: every path is followed beneath
// the root by the kernel (openat2 with RESOLVE_BENEATH), so that no check and use can be raced.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host.h"

namespace dos_path {

// What to do with the file a path names, once it is found.
enum class Op : std::uint8_t {
  kStat,    // whether it exists and is a directory
  kOpen,    // open it with the open flags given
  kCreate,  // open it for writing, cut to nothing; made with the path's spelling when no name of
            // any letter case is there
};

// The path names no file: no such drive, a byte below 32, ".." above the drive's root, a
// directory on the way missing or a file, a name too long, or a link leading out of the drive.
constexpr int kNoSuchPath = -1;

struct Found {
  int fd;          // kOpen, kCreate: the file, open; else -1
  bool exists;     // kStat
  bool directory;  // kStat
};

// Follows path to its file and carries out op there: 0, kNoSuchPath, or the errno of the call
// that failed (ENOENT: the directory is there, the file is not).
int Apply(host::Path path, Op op, int flags, Found& found);

// The host path a DOS path leads to, through the names as the host spells them; a file not yet
// there keeps the path's spelling. False when the path names no file.
bool HostPathOf(host::Path path, char* into, std::size_t capacity);

// The current drive: the one whose root holds the host's current directory (the deepest root
// when several do), else C. Worked out once, with the directory below that root.
char CurrentDrive();
// The current directory below the current drive's root, as the host spells it, names separated
// by '/'; empty at the root.
const char* CurrentDirectory();

// Drops what is kept for the run (the drives, their open roots and the directories found), as a
// new process would start: for tests that change drives or trees between runs in one process.
void Forget();

// For tests: follow paths name by name here, as on a kernel without openat2.
void WalkWithoutKernel(bool walk);

}  // namespace dos_path
