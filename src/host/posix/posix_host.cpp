#include "host/posix/posix_host.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

namespace posix_host {
namespace {

constexpr Status kFileNotFound = 2;
constexpr Status kPathNotFound = 3;
constexpr Status kTooManyFiles = 4;
constexpr Status kAccessDenied = 5;
constexpr Status kDiskWriteError = 101;

Status FromErrno(int error) {
  switch (error) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskWriteError;
    default:
      return kAccessDenied;
  }
}

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameIgnoringCase(const char* a, const char* b, size_t length) {
  if (strlen(a) != length) return false;
  for (size_t i = 0; i < length; ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

// The drives: the host directory that is each drive's root, read once. The roots' text lies
// apart from the flags, so that only the drives in use touch its pages.
struct Drive {
  bool known;
  bool present;
  std::uint16_t length;  // of the root, without a trailing slash; 0 for the host root
};
Drive drives[26];
char roots[26][PATH_MAX];

Drive& DriveOf(char letter) {
  Drive& drive = drives[letter - 'A'];
  if (drive.known) return drive;
  drive.known = true;
  char name[] = "TARVIK_DRIVE_?";
  name[sizeof name - 2] = letter;
  const char* value = getenv(name);
  if (value == nullptr || value[0] == '\0') {
    if (letter != 'C') return drive;
    value = "/";
  }
  size_t length = strlen(value);
  while (length > 0 && value[length - 1] == '/') --length;
  if (length >= PATH_MAX) return drive;
  drive.present = true;
  drive.length = static_cast<std::uint16_t>(length);
  memcpy(roots[letter - 'A'], value, length);
  roots[letter - 'A'][length] = '\0';
  return drive;
}

const char* RootOf(char letter) {
  return roots[letter - 'A'];
}

// The length of the part of path that names the directory root, or -1 when root does not hold
// path. Both are compared as they are spelled.
long Holds(const char* root, size_t length, const char* path) {
  if (strncmp(path, root, length) != 0) return -1;
  if (path[length] != '\0' && path[length] != '/') return -1;
  return static_cast<long>(length);
}

// The host's current directory, and where it lies on the drives, worked out once.
struct Current {
  bool known;
  char drive;
  const char* rest;  // the directory below the drive's root, without a leading '/'
  char cwd[PATH_MAX];
};
Current current;

const Current& CurrentPlace() {
  if (current.known) return current;
  current.known = true;
  current.drive = 'C';
  current.rest = "";
  if (getcwd(current.cwd, sizeof current.cwd) == nullptr) return current;
  long best = -1;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const Drive& drive = DriveOf(letter);
    if (!drive.present) continue;
    // The directory query gives the path without links, so a root spelled as a part of it is
    // already that path; any other spelling is resolved first.
    long held = Holds(RootOf(letter), drive.length, current.cwd);
    if (held < 0) {
      char real[PATH_MAX];
      if (realpath(drive.length == 0 ? "/" : RootOf(letter), real) == nullptr) continue;
      size_t length = strlen(real);
      while (length > 0 && real[length - 1] == '/') --length;
      held = Holds(real, length, current.cwd);
    }
    if (held < 0 || held < best) continue;
    best = held;
    current.drive = letter;
    current.rest = current.cwd + held + (current.cwd[held] == '/' ? 1 : 0);
  }
  return current;
}

constexpr int kMaxNames = 128;

// The names of a DOS path after "." and ".." are applied, each as a piece of the path text or
// of the host's current directory.
struct Names {
  const char* name[kMaxNames];
  size_t length[kMaxNames];
  int count;
};

bool AddNames(Names& names, const char* text, size_t length, char separator2) {
  size_t start = 0;
  while (start <= length) {
    size_t stop = start;
    while (stop < length && text[stop] != '\\' && text[stop] != separator2) ++stop;
    size_t size = stop - start;
    const char* name = text + start;
    if (size == 0 || (size == 1 && name[0] == '.')) {
      // Empty names and "." change nothing.
    } else if (size == 2 && name[0] == '.' && name[1] == '.') {
      if (names.count == 0) return false;  // above the drive's root
      --names.count;
    } else {
      if (names.count == kMaxNames) return false;
      names.name[names.count] = name;
      names.length[names.count] = size;
      ++names.count;
    }
    start = stop + 1;
  }
  return true;
}

// What to do with the file that a path names, once it is found.
enum class Op : std::uint8_t { kStat, kOpen, kCreate };

// A DOS path followed to a host path, and the outcome of the operation on it.
struct Resolved {
  char path[PATH_MAX];
  size_t length;
  int error;  // errno of the operation; kMissingDirectory for a directory on the way
  int fd;
  bool exists;
  bool directory;
};

constexpr int kMissingDirectory = -1;

bool IsMissing(int error) {
  return error == ENOENT || error == ENOTDIR;
}

bool Push(Resolved& out, const char* name, size_t length) {
  if (out.length + 1 + length >= sizeof out.path) return false;
  out.path[out.length++] = '/';
  memcpy(out.path + out.length, name, length);
  out.length += length;
  out.path[out.length] = '\0';
  return true;
}

const char* HostText(const Resolved& out) {
  return out.length == 0 ? "/" : out.path;
}

// Carries out the operation on out.path; 0 or errno. A create that is not yet sure of the name
// only cuts an existing file: it must not make a second file beside one of another letter case.
int Apply(Resolved& out, Op op, int flags, bool mayCreate) {
  out.fd = -1;
  if (op == Op::kStat) {
    struct stat info;
    if (stat(HostText(out), &info) != 0) return errno;
    out.exists = true;
    out.directory = S_ISDIR(info.st_mode);
    return 0;
  }
  if (op == Op::kCreate) flags = O_WRONLY | O_TRUNC | (mayCreate ? O_CREAT : 0);
  // The program never starts another, so its files need no close-on-exec.
  int fd = open(HostText(out), flags | O_NOCTTY, 0666);
  if (fd < 0) return errno;
  out.fd = fd;
  return 0;
}

// The same name with its ASCII letters in upper case.
bool Upper(const char* name, size_t length, char* into) {
  bool changed = false;
  for (size_t i = 0; i < length; ++i) {
    into[i] = Upper(name[i]);
    changed = changed || into[i] != name[i];
  }
  return changed;
}

// Looks through the directory open as fd for a name equal to name when ASCII letter case is
// ignored: its exact spelling if it is there, else the first such name in byte order.
bool Scan(int fd, const char* name, size_t length, char* found, unsigned char& type) {
  alignas(8) char block[4096];
  bool have = false;
  for (;;) {
    long got = syscall(SYS_getdents64, fd, block, sizeof block);
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      std::uint16_t size;
      memcpy(&size, block + at + 16, sizeof size);
      const char* entry = block + at + 19;
      unsigned char entryType = static_cast<unsigned char>(block[at + 18]);
      at += size;
      if (!SameIgnoringCase(entry, name, length)) continue;
      bool exact = memcmp(entry, name, length) == 0;
      if (have && !exact && strcmp(entry, found) >= 0) continue;
      memcpy(found, entry, length + 1);
      type = entryType;
      have = true;
      if (exact) return true;
    }
  }
  return have;
}

// Whether out.path, just found by a directory scan, is a directory; the entry's type settles it
// unless the file system left it open or the entry is a link.
bool IsDirectory(const Resolved& out, unsigned char type) {
  if (type == DT_DIR) return true;
  if (type != DT_UNKNOWN && type != DT_LNK) return false;
  struct stat info;
  return stat(HostText(out), &info) == 0 && S_ISDIR(info.st_mode);
}

// The spelled names from first on, after out.path: where a path leads below a missing directory.
void PushRest(Resolved& out, const Names& names, int first) {
  for (int i = first; i < names.count; ++i) {
    if (!Push(out, names.name[i], names.length[i])) return;
  }
}

// Tries one spelling of a name below out.path: the operation for the last name, else whether it
// is a directory there. 0 when found (a directory, for names on the way), else errno, ENOTDIR for
// a name on the way that is a file. out.path keeps the name only when it was found.
int TrySpelling(Resolved& out, const char* name, size_t length, bool last, Op op, int flags) {
  size_t base = out.length;
  if (!Push(out, name, length)) return ENAMETOOLONG;
  int error;
  if (last) {
    error = Apply(out, op, flags, false);
  } else {
    struct stat info;
    error = stat(out.path, &info) == 0 ? (S_ISDIR(info.st_mode) ? 0 : ENOTDIR) : errno;
  }
  if (error != 0 && !(last && !IsMissing(error))) {
    out.length = base;
    out.path[base] = '\0';
  }
  return error;
}

// Ends the walk at a name on the way that is not a directory: everything below it is missing.
void MissingBelow(Resolved& out, const Names& names, int i) {
  PushRest(out, names, i);
  out.error = kMissingDirectory;
}

// What one spelling of names[i], tried with the outcome error, settles: the walk goes on to the
// next name, or ends here, or the name is still to be found some other way.
enum class Settled { kNotYet, kNext, kDone };

Settled Settle(Resolved& out, const Names& names, int i, const char* spelling, int error,
               int& dirFd) {
  bool last = i == names.count - 1;
  if (!(error == 0 || (last && !IsMissing(error)) || (!last && error == ENOTDIR))) {
    return Settled::kNotYet;
  }
  if (dirFd >= 0) close(dirFd);
  dirFd = -1;
  if (!last && error == ENOTDIR) {
    // The name as spelled is a file: nothing can be below it.
    Push(out, spelling, names.length[i]);
    MissingBelow(out, names, i + 1);
    return Settled::kDone;
  }
  if (last) {
    out.error = error;
    return Settled::kDone;
  }
  return Settled::kNext;
}

// Follows the names from the directory out.path (open as dirFd, or -1) down to the last one,
// each looked up by its exact spelling first, then in upper case, which comes first in byte order
// of all its spellings, then by a scan of the directory; then carries out the operation.
// exactError is what is already known of the first name's exact spelling (0: nothing), and
// upperTried whether its upper case was tried too.
void Descend(Resolved& out, const Names& names, int first, int dirFd, int exactError,
             bool upperTried, Op op, int flags) {
  char spelled[NAME_MAX + 1];
  for (int i = first; i < names.count; ++i) {
    const char* name = names.name[i];
    size_t length = names.length[i];
    bool last = i == names.count - 1;
    int error = i == first ? exactError : 0;
    bool upperDone = i == first && upperTried;
    if (length > NAME_MAX) {
      if (dirFd >= 0) close(dirFd);
      out.error = ENAMETOOLONG;
      return;
    }
    if (error == 0) error = TrySpelling(out, name, length, last, op, flags);
    Settled settled = Settle(out, names, i, name, error, dirFd);
    if (settled == Settled::kDone) return;
    if (settled == Settled::kNext) continue;
    if (!upperDone && Upper(name, length, spelled)) {
      error = TrySpelling(out, spelled, length, last, op, flags);
      settled = Settle(out, names, i, spelled, error, dirFd);
      if (settled == Settled::kDone) return;
      if (settled == Settled::kNext) continue;
    }
    if (dirFd < 0) dirFd = open(HostText(out), O_RDONLY | O_DIRECTORY | O_NOCTTY);
    unsigned char type = DT_UNKNOWN;
    bool found = dirFd >= 0 && Scan(dirFd, name, length, spelled, type);
    if (dirFd >= 0) close(dirFd);
    dirFd = -1;
    if (!found) {
      Push(out, name, length);
      if (!last) {
        MissingBelow(out, names, i + 1);
      } else {
        // A file that does not exist yet is made with the name as the path spells it.
        out.error = op == Op::kCreate ? Apply(out, op, flags, true) : ENOENT;
      }
      return;
    }
    Push(out, spelled, length);
    if (last) {
      out.error = Apply(out, op, flags, true);
      return;
    }
    if (!IsDirectory(out, type)) {
      MissingBelow(out, names, i + 1);
      return;
    }
  }
  if (dirFd >= 0) close(dirFd);
  out.error = Apply(out, op, flags, false);
}

// Follows a DOS path to its host file and carries out the operation there. Most paths are
// spelled as on the host, and one call settles them; otherwise the deepest directory on the way
// that is spelled so is found, and the rest is looked up name by name.
bool Resolve(Path path, Op op, int flags, Resolved& out) {
  out.length = 0;
  out.path[0] = '\0';
  out.error = 0;
  out.fd = -1;
  out.exists = false;
  out.directory = false;
  const char* text = path.chars;
  size_t length = path.length;
  for (size_t i = 0; i < length; ++i) {
    if (static_cast<unsigned char>(text[i]) < 32) return false;
  }
  const Current& place = CurrentPlace();
  char letter = place.drive;
  if (length >= 2 && text[1] == ':') {
    letter = Upper(text[0]);
    if (letter < 'A' || letter > 'Z') return false;
    text += 2;
    length -= 2;
  }
  const Drive& drive = DriveOf(letter);
  if (!drive.present) return false;
  Names names;
  names.count = 0;
  bool absolute = length > 0 && (text[0] == '\\' || text[0] == '/');
  if (!absolute && letter == place.drive) {
    AddNames(names, place.rest, strlen(place.rest), '/');
  }
  if (!AddNames(names, text, length, '/')) return false;

  size_t rootLength = drive.length;
  memcpy(out.path, RootOf(letter), rootLength + 1);
  out.length = rootLength;
  // The directories on the way: where each ends in out.path, spelled as given.
  size_t ends[kMaxNames + 1];
  ends[0] = rootLength;
  for (int i = 0; i < names.count; ++i) {
    if (!Push(out, names.name[i], names.length[i])) return false;
    ends[i + 1] = out.length;
  }
  out.error = Apply(out, op, flags, false);
  if (!IsMissing(out.error) || names.count == 0) return true;

  // The last name in its parent, in upper case.
  int last = names.count - 1;
  const char* name = names.name[last];
  size_t nameLength = names.length[last];
  char upper[NAME_MAX + 1];
  bool upperTried = false;
  if (nameLength <= NAME_MAX && Upper(name, nameLength, upper)) {
    upperTried = true;
    out.length = ends[last];
    Push(out, upper, nameLength);
    out.error = Apply(out, op, flags, false);
    if (!IsMissing(out.error)) return true;
  }

  // The deepest directory on the way that exists as spelled. The parent is opened, since its
  // names will be read; a directory further up is only looked at, since the name below it may
  // well be found in upper case.
  int depth = last;
  int exactError = out.error;
  int dirFd = -1;
  for (;;) {
    out.length = ends[depth];
    out.path[out.length] = '\0';
    int error = 0;
    if (depth == last) {
      dirFd = open(HostText(out), O_RDONLY | O_DIRECTORY | O_NOCTTY);
      if (dirFd < 0) error = errno;
    } else {
      struct stat info;
      if (stat(HostText(out), &info) != 0) {
        error = errno;
      } else if (!S_ISDIR(info.st_mode)) {
        error = ENOTDIR;
      }
    }
    if (error == 0 || !IsMissing(error)) break;
    exactError = error;
    if (depth == 0) {
      // Not even the drive's root is there.
      PushRest(out, names, 0);
      out.error = kMissingDirectory;
      return true;
    }
    --depth;
  }
  if (depth < last) upperTried = false;
  Descend(out, names, depth, dirFd, exactError, upperTried, op, flags);
  return true;
}

Status FromResolved(const Resolved& where) {
  if (where.error == kMissingDirectory) return kPathNotFound;
  return FromErrno(where.error);
}

// What is known of each open file: its position, so that a seek costs no call and reads and
// writes of a regular file go by pread and pwrite; and whether it is a regular file, whose short
// read means its end. Handles beyond the table are used plainly.
struct OpenFile {
  bool regular;
  std::int64_t offset;
};
constexpr int kKnownFiles = 64;
OpenFile openFiles[kKnownFiles];

OpenFile* Known(Handle file) {
  return file < kKnownFiles ? &openFiles[file] : nullptr;
}

void Opened(int fd, bool regular) {
  OpenFile* known = Known(static_cast<Handle>(fd));
  if (known != nullptr) *known = OpenFile{regular, 0};
}

int consoleFd = -1;
bool consoleOpen = false;

int Console() {
  if (!consoleOpen) {
    consoleOpen = true;
    consoleFd = open("/dev/tty", O_WRONLY | O_NOCTTY);
    if (consoleFd < 0) consoleFd = STDERR_FILENO;
  }
  return consoleFd;
}

void WriteAll(int fd, const char* text, size_t length) {
  while (length > 0) {
    ssize_t put = write(fd, text, length);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    text += put;
    length -= static_cast<size_t>(put);
  }
}

void WriteLine(int fd, const char* text, std::uint16_t length) {
  struct iovec pieces[2];
  pieces[0].iov_base = const_cast<char*>(text);
  pieces[0].iov_len = length;
  pieces[1].iov_base = const_cast<char*>("\n");
  pieces[1].iov_len = 1;
  ssize_t put = writev(fd, pieces, 2);
  if (put == static_cast<ssize_t>(length) + 1) return;
  // A short or interrupted write: finish it piece by piece.
  size_t done = put > 0 ? static_cast<size_t>(put) : 0;
  if (done < length) WriteAll(fd, text + done, length - done);
  if (done <= length) WriteAll(fd, "\n", 1);
}

}  // namespace

bool HostPathOf(Path path, char* into, std::size_t capacity) {
  Resolved where;
  if (!Resolve(path, Op::kStat, 0, where)) return false;
  const char* text = HostText(where);
  size_t length = strlen(text);
  if (length + 1 > capacity) return false;
  memcpy(into, text, length + 1);
  return true;
}

Status Open(Path path, Access access, Handle& file) {
  Resolved where;
  if (!Resolve(path, Op::kOpen, access == Access::kRead ? O_RDONLY : O_RDWR, where)) {
    return kPathNotFound;
  }
  if (where.error != 0) return FromResolved(where);
  int fd = where.fd;
  if (access == Access::kRead) {
    // A directory opens for reading on the host, never on DOS.
    struct stat info;
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
      close(fd);
      return kAccessDenied;
    }
    Opened(fd, S_ISREG(info.st_mode));
  } else {
    Opened(fd, false);
  }
  file = static_cast<Handle>(fd);
  return 0;
}

Status Create(Path path, Handle& file) {
  Resolved where;
  if (!Resolve(path, Op::kCreate, 0, where)) return kPathNotFound;
  if (where.error != 0) return FromResolved(where);
  Opened(where.fd, false);
  file = static_cast<Handle>(where.fd);
  return 0;
}

Status Read(Handle file, void* into, std::uint16_t count, std::uint16_t& got) {
  got = 0;
  if (count == 0) return 0;
  char* at = static_cast<char*>(into);
  OpenFile* known = Known(file);
  if (known != nullptr && known->regular) {
    // A regular file reads short only at its end.
    ssize_t n;
    do {
      n = pread(file, at, count, known->offset);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return FromErrno(errno);
    known->offset += n;
    got = static_cast<std::uint16_t>(n);
    return 0;
  }
  while (got < count) {
    ssize_t n = read(file, at + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FromErrno(errno);
    if (n == 0) break;
    got = static_cast<std::uint16_t>(got + n);
  }
  if (known != nullptr) known->offset += got;
  return 0;
}

Status Write(Handle file, const void* from, std::uint16_t count) {
  OpenFile* known = Known(file);
  bool positioned = known != nullptr && known->regular;
  if (count == 0) {
    off_t at = positioned ? known->offset : lseek(file, 0, SEEK_CUR);
    if (at < 0 || ftruncate(file, at) != 0) return FromErrno(errno);
    return 0;
  }
  const char* at = static_cast<const char*>(from);
  std::uint16_t done = 0;
  while (done < count) {
    ssize_t n = positioned ? pwrite(file, at + done, count - done, known->offset + done)
                           : write(file, at + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FromErrno(errno);
    if (n == 0) return kDiskWriteError;
    done = static_cast<std::uint16_t>(done + n);
  }
  if (known != nullptr) known->offset += done;
  return 0;
}

Status Seek(Handle file, std::int32_t offset) {
  OpenFile* known = Known(file);
  if (known != nullptr && known->regular) {
    // The position is kept here; the next read or write goes there.
    if (offset < 0) return FromErrno(EINVAL);
    known->offset = offset;
    return 0;
  }
  if (lseek(file, offset, SEEK_SET) < 0) return FromErrno(errno);
  if (known != nullptr) known->offset = offset;
  return 0;
}

Status Size(Handle file, std::int32_t& size) {
  struct stat info;
  if (fstat(file, &info) != 0) return FromErrno(errno);
  OpenFile* known = Known(file);
  if (known != nullptr && S_ISREG(info.st_mode)) known->regular = true;
  size = info.st_size > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(info.st_size);
  return 0;
}

Status Close(Handle file) {
  OpenFile* known = Known(file);
  if (known != nullptr) *known = OpenFile{};
  if (close(file) != 0 && errno != EINTR) return FromErrno(errno);
  return 0;
}

std::uint8_t Attributes(Path path) {
  Resolved where;
  if (!Resolve(path, Op::kStat, 0, where) || where.error != 0 || !where.exists) return 0;
  return static_cast<std::uint8_t>(host::kExists | (where.directory ? host::kDirectory : 0));
}

char CurrentDrive() {
  return CurrentPlace().drive;
}

bool CurrentDirectory(char drive, char* into, std::uint16_t capacity, std::uint16_t& length) {
  const Current& place = CurrentPlace();
  length = 0;
  if (drive != place.drive) return true;  // other drives stand at their roots
  for (const char* c = place.rest; *c != '\0' && length < capacity; ++c) {
    into[length++] = *c == '/' ? '\\' : *c;
  }
  return true;
}

bool Environment(const char* name, char* into, std::uint16_t capacity, std::uint16_t& length) {
  const char* value = nullptr;
  // The search list has its own variable, so that a sysop need not replace the shell's PATH.
  if (strcmp(name, "PATH") == 0) value = getenv("TARVIK_PATH");
  if (value == nullptr) value = getenv(name);
  length = 0;
  if (value == nullptr) return false;
  while (value[length] != '\0' && length < capacity) {
    into[length] = value[length];
    ++length;
  }
  return true;
}

void ClearScreen() {
  int fd = Console();
  if (isatty(fd)) WriteAll(fd, "\033[2J\033[H", 7);
}

void ConsoleLine(const char* text, std::uint16_t length) {
  WriteLine(Console(), text, length);
}

void StandardOutputLine(const char* text, std::uint16_t length) {
  WriteLine(STDOUT_FILENO, text, length);
}

std::uint16_t LargestFreeBlock() {
  return 0xFFFF;
}

#if defined(__SANITIZE_ADDRESS__)
void* Allocate(std::uint16_t size) {
  return malloc(size);
}

void Release(void* block) {
  free(block);
}
#else
// The run asks for one small buffer; it comes from here, without starting up malloc, and only a
// larger request goes to malloc.
namespace {
alignas(16) char pool[1024];
size_t poolUsed;
size_t poolLast;
}  // namespace

void* Allocate(std::uint16_t size) {
  size_t rounded = (size + 15u) & ~size_t{15};
  if (rounded <= sizeof pool - poolUsed) {
    poolLast = poolUsed;
    poolUsed += rounded;
    return pool + poolLast;
  }
  return malloc(size);
}

void Release(void* block) {
  char* at = static_cast<char*>(block);
  if (at >= pool && at < pool + sizeof pool) {
    if (at == pool + poolLast) poolUsed = poolLast;
    return;
  }
  free(block);
}
#endif

void Exit(std::uint16_t code) {
  _exit(code & 0xFF);
}

void FaultLocation(const void* returnAddress, std::uint16_t& segment, std::uint16_t& offset) {
  auto address = reinterpret_cast<uintptr_t>(returnAddress);
  segment = static_cast<std::uint16_t>(address >> 16);
  offset = static_cast<std::uint16_t>(address);
}

}  // namespace posix_host
