#include "host/posix/dos_path.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#else
// The argument of openat2, as the kernel's <linux/openat2.h> has it (not among musl's headers).
struct open_how {
  std::uint64_t flags;
  std::uint64_t mode;
  std::uint64_t resolve;
};
#define RESOLVE_NO_MAGICLINKS 0x02
#define RESOLVE_BENEATH 0x08
#endif
#ifndef SYS_openat2
#define SYS_openat2 437  // x86_64, and every architecture of the common numbering
#endif

namespace dos_path {
namespace {

char Upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameIgnoringCase(const char* entry, const char* name, size_t length) {
  if (strlen(entry) != length) return false;
  for (size_t i = 0; i < length; ++i) {
    if (Upper(entry[i]) != Upper(name[i])) return false;
  }
  return true;
}

bool IsMissing(int error) {
  return error == ENOENT || error == ENOTDIR;
}

// What a failed call means for the path: a link that leads out of the drive names no file.
int Outcome(int error) {
  return error == EXDEV ? kNoSuchPath : error;
}

// The drives: the host directory that is each drive's root, read once. The roots' text lies
// apart from the flags, so that only the drives in use touch its pages.
struct Drive {
  bool known;
  bool present;
  std::uint16_t length;  // of the root, without a trailing slash; 0 for the host root
};
Drive drives[26];
char rootText[26][PATH_MAX];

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
  memcpy(rootText[letter - 'A'], value, length);
  rootText[letter - 'A'][length] = '\0';
  return drive;
}

const char* RootText(char letter) {
  return DriveOf(letter).length == 0 ? "/" : rootText[letter - 'A'];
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
    long held = Holds(rootText[letter - 'A'], drive.length, current.cwd);
    if (held < 0) {
      char real[PATH_MAX];
      if (realpath(RootText(letter), real) == nullptr) continue;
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

// A DOS path as the names it passes after "." and ".." are applied, joined by '/' as the path
// spells them, on its drive. The drive's root itself is ".".
struct Way {
  char letter;
  size_t length;
  char spelled[PATH_MAX];
};

bool AddNames(Way& way, const char* text, size_t length) {
  size_t start = 0;
  while (start <= length) {
    size_t size = 0;
    while (start + size < length && text[start + size] != '\\' && text[start + size] != '/') ++size;
    const char* name = text + start;
    start += size + 1;
    if (size == 0 || (size == 1 && name[0] == '.')) continue;  // nothing changes
    if (size == 2 && name[0] == '.' && name[1] == '.') {
      if (way.length == 0) return false;  // above the drive's root
      while (way.length > 0 && way.spelled[way.length - 1] != '/') --way.length;
      if (way.length > 0) --way.length;
      continue;
    }
    if (size > NAME_MAX || way.length + 1 + size >= sizeof way.spelled) return false;
    if (way.length > 0) way.spelled[way.length++] = '/';
    memcpy(way.spelled + way.length, name, size);
    way.length += size;
  }
  return true;
}

// The drive and names of a DOS path; false when it names no file.
bool Parse(host::Path path, Way& way) {
  const char* text = path.chars;
  size_t length = path.length;
  for (size_t i = 0; i < length; ++i) {
    if (static_cast<unsigned char>(text[i]) < 32) return false;
  }
  const Current& place = CurrentPlace();
  way.letter = place.drive;
  if (length >= 2 && text[1] == ':') {
    way.letter = Upper(text[0]);
    if (way.letter < 'A' || way.letter > 'Z') return false;
    text += 2;
    length -= 2;
  }
  if (!DriveOf(way.letter).present) return false;
  way.length = 0;
  bool absolute = length > 0 && (text[0] == '\\' || text[0] == '/');
  if (!absolute && way.letter == place.drive && !AddNames(way, place.rest, strlen(place.rest))) {
    return false;
  }
  if (!AddNames(way, text, length)) return false;
  if (way.length == 0) way.spelled[way.length++] = '.';
  way.spelled[way.length] = '\0';
  return true;
}

// A directory kept open for the run: a drive's root, from which every path on the drive is
// followed, or one found on the way of an earlier path, by the names that lead to it. A scan
// finds names as long as the path's, so both spellings of those names are of one length.
constexpr size_t kKeyMax = 512;
struct Directory {
  bool open;
  bool scanned;  // its names were read: its position is no longer at the start
  char letter;
  int fd;
  char key[kKeyMax];   // the names as paths spell them; empty for a root
  char host[kKeyMax];  // as the host does: the directory's path below the root
};
Directory roots[26];
constexpr int kKept = 4;  // the road passes three
Directory kept[kKept];
int nextKept;  // the one to give way to the next: the one kept longest ago

bool kernelBeneath = true;  // until the kernel says it has no openat2
bool walkHere = false;

long OpenHow(int at, const char* path, int flags, std::uint64_t resolve) {
  struct open_how how;
  memset(&how, 0, sizeof how);
  // The program never starts another, so its files need no close-on-exec.
  how.flags = static_cast<std::uint64_t>((flags & O_PATH) != 0 ? flags : flags | O_NOCTTY);
  how.mode = (flags & O_CREAT) != 0 ? 0666 : 0;
  how.resolve = resolve;
  return syscall(SYS_openat2, at, path, &how, sizeof how);
}

// The drive's root, open for the run. nullptr, with errno set, when it cannot be opened.
Directory* RootOf(char letter) {
  Directory& root = roots[letter - 'A'];
  if (root.open) return &root;
  const char* path = RootText(letter);
  long fd = -1;
  if (!walkHere && kernelBeneath) {
    fd = OpenHow(AT_FDCWD, path, O_RDONLY | O_DIRECTORY, 0);
    // A kernel without openat2, or a filter that refuses it: paths are walked here instead.
    if (fd < 0 && (errno == ENOSYS || errno == EPERM)) kernelBeneath = false;
  }
  if (walkHere || !kernelBeneath) fd = open(path, O_RDONLY | O_DIRECTORY | O_NOCTTY);
  // A root that may only be passed through: its names cannot be scanned.
  if (fd < 0 && errno == EACCES) fd = open(path, O_PATH | O_DIRECTORY);
  if (fd < 0) return nullptr;
  root.open = true;
  root.scanned = false;
  root.fd = static_cast<int>(fd);
  return &root;
}

// Where an absolute link's target lies below the drive's root: the rest of its text, or nullptr
// when it lies outside. The root is taken as its variable spells it and as the kernel does.
const char* BelowRoot(char letter, const char* target) {
  const Drive& drive = DriveOf(letter);
  if (drive.length == 0) return target;
  long held = Holds(rootText[letter - 'A'], drive.length, target);
  char real[PATH_MAX];
  if (held < 0 && realpath(rootText[letter - 'A'], real) != nullptr) {
    if (strcmp(real, "/") == 0) return target;  // the host root after all
    held = Holds(real, strlen(real), target);
  }
  return held < 0 ? nullptr : target + held;
}

bool IsLink(int fd) {
  struct stat info;
  return fstat(fd, &info) == 0 && S_ISLNK(info.st_mode);
}

constexpr int kMaxDepth = 128;
constexpr int kMaxLinks = 40;  // as many as the kernel follows

// Opens path below the drive's root one name at a time, never letting the kernel follow a link
// (O_NOFOLLOW): a link's text is read here and takes its place in the path while it stays
// beneath the root, and ".." goes back the way the walk came. For kernels without openat2 (or a
// filter that refuses it), and for absolute links, which openat2 refuses even when they lead
// inside the root. -1 and errno on failure; EXDEV for a way out of the drive.
int Walk(char letter, const char* path, int flags) {
  char text[PATH_MAX];  // what is left to follow from dirs[depth]
  if (strlen(path) >= sizeof text) {
    errno = ENAMETOOLONG;
    return -1;
  }
  strcpy(text, path);
  int dirs[kMaxDepth + 1];  // the directories passed, the root first
  int depth = 0;
  dirs[0] = roots[letter - 'A'].fd;
  int links = 0;
  int fd = -1;
  for (size_t at = 0;;) {
    while (text[at] == '/') ++at;
    char* name = text + at;
    at += strcspn(name, "/");
    if (text[at] == '/') text[at++] = '\0';
    while (text[at] == '/') ++at;
    bool last = text[at] == '\0';
    if (*name == '\0') {  // the path ends at a directory
      fd = openat(dirs[depth], ".", flags | O_NOCTTY, 0666);
      break;
    }
    if (strcmp(name, ".") == 0) continue;
    if (strcmp(name, "..") == 0) {
      if (depth == 0) {
        errno = EXDEV;
        break;
      }
      close(dirs[depth--]);
      continue;
    }
    int how = (last ? flags : O_PATH | O_DIRECTORY) | O_NOFOLLOW | O_NOCTTY;
    fd = openat(dirs[depth], name, how, 0666);
    if (fd >= 0 && last && (flags & O_PATH) != 0 && IsLink(fd)) {
      close(fd);  // O_PATH opens a link itself
      fd = -1;
      errno = ELOOP;
    }
    if (fd >= 0 && last) break;
    if (fd >= 0 && depth < kMaxDepth) {
      dirs[++depth] = fd;
      fd = -1;
      continue;
    }
    if (fd >= 0) {
      close(fd);
      fd = -1;
      errno = ENAMETOOLONG;
      break;
    }
    // ELOOP: a link; ENOTDIR: a link, or a file where a directory should be.
    if (errno != ELOOP && errno != ENOTDIR) break;
    int error = errno;
    char link[PATH_MAX];
    ssize_t got = readlinkat(dirs[depth], name, link, sizeof link - 1);
    errno = ++links > kMaxLinks ? ELOOP : error;
    if (got < 0 || links > kMaxLinks) break;
    link[got] = '\0';
    const char* target = link;
    if (link[0] == '/') {
      target = BelowRoot(letter, link);
      if (target == nullptr) {
        errno = EXDEV;
        break;
      }
      while (depth > 0) close(dirs[depth--]);
    }
    // The link's text takes its place in the path.
    size_t size = strlen(target);
    size_t rest = strlen(text + at);
    if (size + 1 + rest >= sizeof text) {
      errno = ENAMETOOLONG;
      break;
    }
    memmove(text + size + 1, text + at, rest + 1);
    memcpy(text, target, size);
    text[size] = '/';
    at = 0;
  }
  int error = errno;
  while (depth > 0) close(dirs[depth--]);
  errno = error;
  return fd;
}

// Opens path, below the drive's root, without leaving the root: a link is followed only while it
// stays beneath. -1 and errno on failure; EXDEV when the path leads out of the drive.
int OpenBeneath(char letter, const char* path, int flags) {
  if (!walkHere && kernelBeneath) {
    long fd = OpenHow(roots[letter - 'A'].fd, path, flags, RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS);
    if (fd >= 0) return static_cast<int>(fd);
    // The kernel refuses every absolute link, even one into the root, and gives up when a
    // rename races its "..": the walk settles both.
    if (errno != EXDEV && errno != EAGAIN) return -1;
  }
  return Walk(letter, path, flags);
}

// Opens a directory below the root for reading its names, or, where it may only be passed
// through, for asking about its entries. -1 and errno on failure.
int OpenDirectory(char letter, const char* path) {
  int fd = OpenBeneath(letter, path, O_RDONLY | O_DIRECTORY);
  if (fd < 0 && errno == EACCES) fd = OpenBeneath(letter, path, O_PATH | O_DIRECTORY);
  return fd;
}

// Looks through dir's names for one equal to name when ASCII letter case is ignored: its exact
// spelling if it is there, else the first such name in byte order. It goes into found, its
// type (a DT_ value) into type.
bool Scan(Directory& dir, const char* name, size_t length, char* found, unsigned char& type) {
  if (dir.scanned && lseek(dir.fd, 0, SEEK_SET) != 0) return false;
  dir.scanned = true;
  alignas(8) char block[4096];
  bool have = false;
  for (;;) {
    long got = syscall(SYS_getdents64, dir.fd, block, sizeof block);
    if (got <= 0) return have;
    for (long at = 0; at < got;) {
      std::uint16_t size;
      memcpy(&size, block + at + 16, sizeof size);
      const char* entry = block + at + 19;
      unsigned char entryType = static_cast<unsigned char>(block[at + 18]);
      at += size;
      if (!SameIgnoringCase(entry, name, length)) continue;
      bool exact = memcmp(entry, name, length) == 0;
      if (have && !exact && memcmp(entry, found, length) >= 0) continue;
      memcpy(found, entry, length);
      type = entryType;
      have = true;
      if (exact) return true;
    }
  }
}

// The directory kept for the first length bytes of way, or nullptr.
Directory* KeptFor(const Way& way, size_t length) {
  for (Directory& dir : kept) {
    if (dir.open && dir.letter == way.letter && strlen(dir.key) == length &&
        memcmp(dir.key, way.spelled, length) == 0) {
      return &dir;
    }
  }
  return nullptr;
}

// Keeps fd, the directory of the first length bytes of way at host, in place of the one kept
// longest ago.
Directory& Keep(const Way& way, size_t length, const char* host, int fd) {
  Directory& dir = kept[nextKept];
  nextKept = (nextKept + 1) % kKept;
  if (dir.open) close(dir.fd);
  dir.open = true;
  dir.scanned = false;
  dir.letter = way.letter;
  dir.fd = fd;
  memcpy(dir.key, way.spelled, length);
  dir.key[length] = '\0';
  memcpy(dir.host, host, length);
  dir.host[length] = '\0';
  return dir;
}

void Close(Directory* dirs, int count) {
  for (int i = 0; i < count; ++i) {
    if (dirs[i].open) close(dirs[i].fd);
    dirs[i].open = false;
  }
}

// A path followed to its last name, through the names as the host spells them.
struct Place {
  bool keptBefore;      // found through a directory kept from an earlier path
  bool found;           // the last name is there (else it keeps the path's spelling)
  unsigned char type;   // what it is, a DT_ value
  char host[PATH_MAX];  // the path below the root, as the host spells it
};

// Follows way's names from the root: each directory on the way is opened by its name as the path
// spells it, else by the name a scan of its parent finds, and kept for the run; the last name is
// looked for the same way in its directory, but not opened. 0, kNoSuchPath or errno.
int Resolve(const Way& way, Place& place) {
  const char* slash = strrchr(way.spelled, '/');
  size_t parent = slash == nullptr ? 0 : static_cast<size_t>(slash - way.spelled);
  place.keptBefore = false;
  if (parent >= kKeyMax) return kNoSuchPath;
  memcpy(place.host, way.spelled, way.length + 1);
  Directory* dir = &roots[way.letter - 'A'];
  for (size_t done = 0; done < parent;) {
    size_t name = done == 0 ? 0 : done + 1;
    done = name + strcspn(way.spelled + name, "/");
    if (Directory* known = KeptFor(way, done)) {
      memcpy(place.host, known->host, done);
      dir = known;
      place.keptBefore = true;
      continue;
    }
    place.host[done] = '\0';
    int fd = OpenDirectory(way.letter, place.host);
    int error = fd < 0 ? errno : 0;
    if (error == ENOENT &&
        Scan(*dir, way.spelled + name, done - name, place.host + name, place.type)) {
      fd = OpenDirectory(way.letter, place.host);
      error = fd < 0 ? errno : 0;
    }
    // Missing, a file (which hides a directory of another letter case), or out of the drive.
    if (fd < 0) return IsMissing(error) || error == EXDEV ? kNoSuchPath : error;
    dir = &Keep(way, done, place.host, fd);
    place.host[done] = '/';
  }
  const char* last = way.spelled + (parent == 0 ? 0 : parent + 1);
  struct stat info;
  place.found = true;
  if (fstatat(dir->fd, last, &info, AT_SYMLINK_NOFOLLOW) == 0) {
    place.type = S_ISLNK(info.st_mode) ? DT_LNK : S_ISDIR(info.st_mode) ? DT_DIR : DT_REG;
  } else {
    place.found = Scan(*dir, last, strlen(last), place.host + (last - way.spelled), place.type);
  }
  return 0;
}

// Carries out op, once, on the file that place resolves to. 0, kNoSuchPath or errno.
int Carry(char letter, const Place& place, Op op, int flags, Found& found) {
  if (op == Op::kStat && place.type != DT_LNK && place.type != DT_UNKNOWN) {
    found.exists = true;
    found.directory = place.type == DT_DIR;
    return 0;
  }
  if (op == Op::kStat) flags = O_PATH;  // what a link leads to, if that is inside the drive
  if (op == Op::kCreate) flags = O_WRONLY | O_CREAT | O_TRUNC;
  int fd = OpenBeneath(letter, place.host, flags);
  if (fd < 0) return Outcome(errno);
  if (op != Op::kStat) {
    found.fd = fd;
    return 0;
  }
  struct stat info;
  int error = fstat(fd, &info) == 0 ? 0 : errno;
  close(fd);
  found.exists = error == 0;
  found.directory = error == 0 && S_ISDIR(info.st_mode);
  return error;
}

// Follows a DOS path to its file and carries out op there. A path spelled as the host spells it
// is settled by one call; any other is resolved name by name first.
int Follow(host::Path path, Op op, int flags, Found& found, Way& way, Place& place) {
  found = Found{-1, false, false};
  if (!Parse(path, way)) return kNoSuchPath;
  if (RootOf(way.letter) == nullptr) return IsMissing(errno) ? kNoSuchPath : errno;
  if (op != Op::kStat) {
    // As spelled. A create only cuts a file here: the name may be there in another letter case.
    found.fd = OpenBeneath(way.letter, way.spelled, op == Op::kCreate ? O_WRONLY | O_TRUNC : flags);
    if (found.fd >= 0) return 0;
    if (!IsMissing(errno)) return Outcome(errno);
  }
  for (int round = 0;; ++round) {
    int error = Resolve(way, place);
    if (error == 0 && !place.found && op != Op::kCreate) return ENOENT;  // in no letter case
    if (error == 0) error = Carry(way.letter, place, op, flags, found);
    // An open below a directory kept from an earlier path failed: the directory may no longer
    // be where it was. What was kept is forgotten and the path followed afresh, once.
    bool missing = IsMissing(error) || error == kNoSuchPath;
    if (round > 0 || !place.keptBefore || !missing) return error;
    Close(kept, kKept);
  }
}

}  // namespace

int Apply(host::Path path, Op op, int flags, Found& found) {
  Way way;
  Place place;
  return Follow(path, op, flags, found, way, place);
}

bool HostPathOf(host::Path path, char* into, std::size_t capacity) {
  Way way;
  Place place;
  Found found;
  int error = Follow(path, Op::kStat, 0, found, way, place);
  if (error != 0 && error != ENOENT) return false;
  size_t rootLength = DriveOf(way.letter).length;                     // 0 for the host root
  const char* rest = strcmp(place.host, ".") == 0 ? "" : place.host;  // "." is the root itself
  size_t length = strlen(rest);
  if (rootLength + 1 + length + 1 > capacity) return false;
  memcpy(into, rootText[way.letter - 'A'], rootLength);
  into[rootLength] = '/';
  memcpy(into + rootLength + 1, rest, length + 1);
  if (length == 0 && rootLength > 0) into[rootLength] = '\0';
  return true;
}

char CurrentDrive() {
  return CurrentPlace().drive;
}

const char* CurrentDirectory() {
  return CurrentPlace().rest;
}

void Forget() {
  Close(kept, kKept);
  Close(roots, 26);
  memset(drives, 0, sizeof drives);
  current.known = false;
  kernelBeneath = true;
}

void WalkWithoutKernel(bool walk) {
  walkHere = walk;
}

}  // namespace dos_path
