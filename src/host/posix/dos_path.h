// DOS paths to host files for the Linux host. A drive is the host directory its variable names
// (TARVIK_DRIVE_<L>; unset or empty, no drive, C as any other); names are found whatever their
// letter case; and no path leads out of its drive's root, neither by ".." nor through a symbolic
// link.
//
// Every path is walked name by name from the drive root's handle: each name is opened from the
// handle of the directory before it, never following a link (O_NOFOLLOW); a link's text is read
// and walked in its place while it stays beneath the root. A name not there as spelled is tried
// in capitals, then looked for among the directory's names. So no check and use can be raced, and
// nothing is reopened by a path. Nothing is kept from one call to the next but the roots' handles
// and the host's current directory, asked once.
#pragma once

#include <sys/stat.h>

#include <cstddef>

#include "host/host.h"

namespace dos_path {

// Why a path names no file, beside the errno of a call that failed. Each is status 3.
constexpr int kNoDrive = -1;           // no such drive: its variable is unset or empty
constexpr int kAboveRoot = -2;         // ".." above the drive's root
constexpr int kOutside = -3;           // a link leads out of the drive, or is one of /proc's
constexpr int kMissingDirectory = -4;  // a directory on the way is not there
constexpr int kControlByte = -5;       // a byte below 32, which no DOS name holds

// Each returns 0 or why it failed: kNoDrive .. kControlByte, or the errno of the call that
// failed (ENOENT: the directory is there, the file is not).

// What the path names, a link followed.
int Stat(host::Path path, struct stat& info);
// Opens an existing file with flags (O_RDONLY or O_RDWR), non-blocking, so that a FIFO or a
// device answers at once; the caller looks at what it got.
int Open(host::Path path, int flags, int& fd);
// Opens for writing, cut to nothing, non-blocking. A name missing in every letter case is made
// with the path's spelling.
int Create(host::Path path, int& fd);
// As Create, for a name that is not there yet: EEXIST, with nothing opened, where it is.
int CreateNew(host::Path path, int& fd);

// Whether the file the path names could be opened for writing, or, where it is not there, made
// in its directory (info then of no file: st_mode 0), asked without opening anything for writing.
int Ask(host::Path path, struct stat& info);

// The host path that a DOS path leads to, its links followed, with the names as the host spells
// them as far as they are there and as the path spells them after that. Returns what Stat would;
// into is empty only when the path lies on no drive.
int HostPathOf(host::Path path, char* into, std::size_t capacity);

// The current drive: the one whose root holds the host's current directory (the deepest root
// when several do), else C. The host's current directory is asked once, at the first call that
// needs it, and kept: a run never changes it.
char CurrentDrive();
// The current drive, as CurrentDrive gives it, and its current directory below its root into
// into, as the host spells it, names separated by '/': length bytes, at most capacity; none at
// the root or when the host refuses the query.
char CurrentDirectory(char* into, std::size_t capacity, std::size_t& length);

// Makes each drive variable an absolute path once, at start: a relative one is taken from the
// current directory, its leading ".." going up from it, and empty and "." names are left out, so
// that a drive stays where it was and every host path said of it is whole. A ".." after a name of
// the variable's own is left for the kernel, as is a variable that would not fit.
void AnchorDrives();

// Closes the roots' handles and lets go of the current directory, as a new process would start:
// for tests that change the drives or the directory between runs in one process.
void Forget();

}  // namespace dos_path
