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

// The name with its ASCII letters in upper case: of all its spellings the first in byte order.
// False when that is the name itself.
bool UpperCase(const char* name, size_t length, char* into) {
  bool changed = false;
  for (size_t i = 0; i < length; ++i) {
    into[i] = Upper(name[i]);
    changed = changed || into[i] != name[i];
  }
  into[length] = '\0';
  return changed;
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

const char* RootText(char letter) {
  return DriveOf(letter).length == 0 ? "/" : roots[letter - 'A'];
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
    long held = Holds(roots[letter - 'A'], drive.length, current.cwd);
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

constexpr int kMaxNames = 128;

// A DOS path as the names it passes after "." and ".." are applied, joined by '/' as the path
// spells them, on its drive.
struct Way {
  char letter;
  int count;
  size_t ends[kMaxNames + 1];  // ends[i]: where the first i names end in spelled
  char spelled[PATH_MAX];
};

size_t NameAt(const Way& way, int i) {
  return i == 0 ? 0 : way.ends[i] + 1;
}

size_t NameLength(const Way& way, int i) {
  return way.ends[i + 1] - NameAt(way, i);
}

bool AddNames(Way& way, const char* text, size_t length) {
  size_t start = 0;
  while (start <= length) {
    size_t stop = start;
    while (stop < length && text[stop] != '\\' && text[stop] != '/') ++stop;
    size_t size = stop - start;
    const char* name = text + start;
    if (size == 0 || (size == 1 && name[0] == '.')) {
      // Empty names and "." change nothing.
    } else if (size == 2 && name[0] == '.' && name[1] == '.') {
      if (way.count == 0) return false;  // above the drive's root
      --way.count;
    } else {
      if (way.count == kMaxNames || size > NAME_MAX) return false;
      size_t at = NameAt(way, way.count);
      if (at + size >= sizeof way.spelled) return false;
      if (way.count > 0) way.spelled[at - 1] = '/';
      memcpy(way.spelled + at, name, size);
      ++way.count;
      way.ends[way.count] = at + size;
    }
    start = stop + 1;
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
  char letter = place.drive;
  if (length >= 2 && text[1] == ':') {
    letter = Upper(text[0]);
    if (letter < 'A' || letter > 'Z') return false;
    text += 2;
    length -= 2;
  }
  if (!DriveOf(letter).present) return false;
  way.letter = letter;
  way.count = 0;
  way.ends[0] = 0;
  bool absolute = length > 0 && (text[0] == '\\' || text[0] == '/');
  if (!absolute && letter == place.drive && !AddNames(way, place.rest, strlen(place.rest))) {
    return false;
  }
  if (!AddNames(way, text, length)) return false;
  way.spelled[way.ends[way.count]] = '\0';
  return true;
}

// A directory on the way of some path, kept open for the run, so that its entries can be asked
// about and its names read without following the path to it again. The names of a directory
// found by a scan are as long as the path's, so key and host are of one length.
constexpr size_t kSpellingMax = 512;
struct Directory {
  bool kept;
  bool readable;  // open for reading, so that its names can be read
  bool listed;    // its names were read: its position is no longer at the start
  char letter;
  int fd;
  std::uint32_t used;
  std::uint16_t length;
  char key[kSpellingMax];   // the names that lead to it, as paths spell them
  char host[kSpellingMax];  // the same, as the host spells them: its path below the root
};

// Each drive's root, opened at the drive's first path, and the last directories found below.
Directory rootDirs[26];
constexpr int kKept = 4;
Directory kept[kKept];
std::uint32_t useClock;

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

// The drive's root, open for the run; every path on the drive is followed from it. nullptr,
// with errno set, when it cannot be opened.
Directory* RootOf(char letter) {
  Directory& root = rootDirs[letter - 'A'];
  if (root.kept) return &root;
  const char* path = RootText(letter);
  long fd = -1;
  if (!walkHere && kernelBeneath) {
    fd = OpenHow(AT_FDCWD, path, O_RDONLY | O_DIRECTORY, 0);
    // A kernel without openat2, or a filter that refuses it: paths are walked here instead.
    if (fd < 0 && (errno == ENOSYS || errno == EPERM)) kernelBeneath = false;
  }
  if (walkHere || !kernelBeneath) fd = open(path, O_RDONLY | O_DIRECTORY | O_NOCTTY);
  root.readable = fd >= 0;
  if (fd < 0 && errno == EACCES) fd = open(path, O_PATH | O_DIRECTORY);
  if (fd < 0) return nullptr;
  root.kept = true;
  root.listed = false;
  root.letter = letter;
  root.fd = static_cast<int>(fd);
  root.length = 0;
  return &root;
}

// Where an absolute link's target lies below the drive's root: the rest of its text, or nullptr
// when it lies outside. The root is taken as its variable spells it and as the kernel does.
const char* BelowRoot(char letter, const char* target, char* real) {
  const Drive& drive = DriveOf(letter);
  if (drive.length == 0) return target;
  long held = Holds(roots[letter - 'A'], drive.length, target);
  if (held < 0 && realpath(roots[letter - 'A'], real) != nullptr) {
    size_t length = strlen(real);
    if (length == 1) return target;  // the host root after all
    held = Holds(real, length, target);
  }
  return held < 0 ? nullptr : target + held;
}

constexpr int kMaxLinks = 40;  // as many as the kernel follows

// Follows path from the drive's root one name at a time, never letting the kernel follow a link:
// a link's text is read and followed here, as long as it stays inside the root; ".." goes back
// the way the walk came. For kernels without openat2, and for the absolute links that openat2
// refuses even when they lead inside the root. -1 and errno on failure, EXDEV for a way out.
int Walk(char letter, int root, const char* path, int flags) {
  char text[2][PATH_MAX];
  char link[PATH_MAX];
  char real[PATH_MAX];
  int dirs[kMaxNames + 1];
  int depth = 0;
  dirs[0] = root;
  size_t size = strlen(path);
  if (size >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return -1;
  }
  memcpy(text[0], path, size + 1);
  int side = 0;
  const char* at = text[0];
  int links = 0;
  int result = -1;
  int error = 0;
  for (;;) {
    while (*at == '/') ++at;
    if (*at == '\0') {
      // The path ends at a directory.
      result = openat(dirs[depth], ".", flags | O_NOCTTY, 0666);
      if (result < 0) error = errno;
      break;
    }
    const char* end = at;
    while (*end != '\0' && *end != '/') ++end;
    char name[NAME_MAX + 1];
    size_t length = static_cast<size_t>(end - at);
    if (length > NAME_MAX) {
      error = ENAMETOOLONG;
      break;
    }
    memcpy(name, at, length);
    name[length] = '\0';
    at = end;
    while (*at == '/') ++at;
    bool last = *at == '\0';
    if (strcmp(name, ".") == 0) continue;
    if (strcmp(name, "..") == 0) {
      if (depth == 0) {
        error = EXDEV;
        break;
      }
      close(dirs[depth--]);
      continue;
    }
    int fd = last ? openat(dirs[depth], name, flags | O_NOCTTY | O_NOFOLLOW, 0666)
                  : openat(dirs[depth], name, O_PATH | O_DIRECTORY | O_NOFOLLOW);
    struct stat info;
    if (fd >= 0 && last && (flags & O_PATH) != 0 && fstat(fd, &info) == 0 &&
        S_ISLNK(info.st_mode)) {
      close(fd);  // O_PATH opens a link itself
      fd = -1;
      errno = ELOOP;
    }
    if (fd >= 0 && last) {
      result = fd;
      break;
    }
    if (fd >= 0) {
      if (depth == kMaxNames) {
        close(fd);
        error = ENAMETOOLONG;
        break;
      }
      dirs[++depth] = fd;
      continue;
    }
    error = errno;
    if (error != ELOOP && error != ENOTDIR) break;
    // A link, or a file where a directory should be.
    ssize_t got = readlinkat(dirs[depth], name, link, sizeof link - 1);
    if (got < 0) break;
    if (++links > kMaxLinks) {
      error = ELOOP;
      break;
    }
    link[got] = '\0';
    const char* target = link;
    if (link[0] == '/') {
      target = BelowRoot(letter, link, real);
      if (target == nullptr) {
        error = EXDEV;
        break;
      }
      while (depth > 0) close(dirs[depth--]);
    }
    // The link's text takes its place in the path.
    size_t targetLength = strlen(target);
    size_t restLength = strlen(at);
    char* into = text[1 - side];
    if (targetLength + 1 + restLength >= PATH_MAX) {
      error = ENAMETOOLONG;
      break;
    }
    memcpy(into, target, targetLength);
    into[targetLength] = '/';
    memcpy(into + targetLength + 1, at, restLength + 1);
    side = 1 - side;
    at = into;
    error = 0;
  }
  while (depth > 0) close(dirs[depth--]);
  if (result < 0) errno = error;
  return result;
}

// Opens path, below the drive's root, without leaving the root: a link is followed only while it
// stays beneath. -1 and errno on failure; EXDEV when the path leads out of the drive.
int OpenBeneath(char letter, const char* path, int flags) {
  int root = rootDirs[letter - 'A'].fd;
  if (!walkHere && kernelBeneath) {
    long fd = OpenHow(root, path, flags, RESOLVE_BENEATH);
    if (fd >= 0) return static_cast<int>(fd);
    // The kernel refuses every absolute link, even one into the root, and gives up when a
    // rename races its "..": the walk settles both.
    if (errno != EXDEV && errno != EAGAIN) return -1;
  }
  return Walk(letter, root, path, flags);
}

// Opens a directory below the root for reading its names, or, where it may only be passed
// through, for asking about its entries. 0, kNoSuchPath or errno.
int OpenDirectory(char letter, const char* path, int& fd, bool& readable) {
  fd = OpenBeneath(letter, path, O_RDONLY | O_DIRECTORY);
  readable = fd >= 0;
  if (fd < 0 && errno == EACCES) fd = OpenBeneath(letter, path, O_PATH | O_DIRECTORY);
  return fd < 0 ? Outcome(errno) : 0;
}

// The directory reached by the first count names of way, when one was kept; the root for none.
Directory* Cached(const Way& way, int count) {
  if (count == 0) return &rootDirs[way.letter - 'A'];
  size_t length = way.ends[count];
  for (Directory& dir : kept) {
    if (dir.kept && dir.letter == way.letter && dir.length == length &&
        memcmp(dir.key, way.spelled, length) == 0) {
      dir.used = ++useClock;
      return &dir;
    }
  }
  return nullptr;
}

void Drop(Directory& dir) {
  if (dir.kept) close(dir.fd);
  dir.kept = false;
}

// Keeps the directory open as fd, reached by the first count names of way, at host below the
// root; it takes the place of the one used longest ago.
Directory* Keep(const Way& way, int count, const char* host, int fd, bool readable) {
  Directory* slot = &kept[0];
  for (Directory& dir : kept) {
    if (!dir.kept) {
      slot = &dir;
      break;
    }
    if (dir.used < slot->used) slot = &dir;
  }
  Drop(*slot);
  size_t length = way.ends[count];
  slot->kept = true;
  slot->readable = readable;
  slot->listed = false;
  slot->letter = way.letter;
  slot->fd = fd;
  slot->used = ++useClock;
  slot->length = static_cast<std::uint16_t>(length);
  memcpy(slot->key, way.spelled, length);
  memcpy(slot->host, host, length);
  slot->host[length] = '\0';
  return slot;
}

// Looks through dir's names for one equal to name when ASCII letter case is ignored: its exact
// spelling if it is there, else the first such name in byte order.
bool Scan(Directory& dir, const char* name, size_t length, char* found, unsigned char& type) {
  if (!dir.readable) return false;
  if (dir.listed && lseek(dir.fd, 0, SEEK_SET) != 0) return false;
  dir.listed = true;
  alignas(8) char block[4096];
  bool have = false;
  for (;;) {
    long got = syscall(SYS_getdents64, dir.fd, block, sizeof block);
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

// A file on its way: its path below the root, as the host spells it.
struct Place {
  char path[PATH_MAX];
  size_t name;  // where its last name begins
};

void Compose(Place& place, const Directory& dir, const char* spelling, size_t length) {
  size_t at = dir.length;
  memcpy(place.path, dir.host, at);
  if (at > 0) place.path[at++] = '/';
  memcpy(place.path + at, spelling, length);
  place.path[at + length] = '\0';
  place.name = at;
}

// Tries the spellings of a name in dir in turn until one settles the matter: the name as spelled
// (unless that was tried already), the same in upper case when that differs, then what a scan of
// the directory finds. Try(spelling, chosen, type) returns ENOENT to go on; chosen says that the
// rules choose this spelling whatever else is there. ENOENT with absent set when the directory
// holds no name of any case.
template <typename Try>
int EachSpelling(Directory& dir, const char* name, size_t length, bool spelledTried, bool& absent,
                 Try tryIt) {
  absent = false;
  char spelling[NAME_MAX + 1];
  int error = spelledTried ? ENOENT : tryIt(name, false, DT_UNKNOWN);
  if (error == ENOENT && UpperCase(name, length, spelling)) {
    error = tryIt(spelling, false, DT_UNKNOWN);
  }
  if (error != ENOENT) return error;
  unsigned char type = DT_UNKNOWN;
  if (!Scan(dir, name, length, spelling, type)) {
    absent = true;
    return ENOENT;
  }
  return tryIt(spelling, true, type);
}

// The directory that the first count names of way lead to: kept from an earlier path, else
// reached by the names as spelled, else found name by name. 0, kNoSuchPath or errno.
int FindDirectory(const Way& way, int count, Directory*& dir) {
  if (way.ends[count] >= kSpellingMax) return kNoSuchPath;
  int known = count;
  while ((dir = Cached(way, known)) == nullptr) --known;
  if (known == count) return 0;
  Place place;
  int fd = -1;
  bool readable = false;
  if (count - known >= 2) {
    // Several names below it, most likely spelled as the host spells them: one call settles all.
    Compose(place, *dir, way.spelled + NameAt(way, known), way.ends[count] - NameAt(way, known));
    int error = OpenDirectory(way.letter, place.path, fd, readable);
    if (error == 0) {
      dir = Keep(way, count, place.path, fd, readable);
      return 0;
    }
    if (!IsMissing(error)) return error;
  }
  for (int i = known; i < count; ++i) {
    Directory* parent = dir;
    size_t length = NameLength(way, i);
    bool absent = false;
    int error = EachSpelling(*parent, way.spelled + NameAt(way, i), length, false, absent,
                             [&](const char* spelling, bool, unsigned char) {
                               Compose(place, *parent, spelling, length);
                               int opened = OpenDirectory(way.letter, place.path, fd, readable);
                               if (opened == 0) dir = Keep(way, i + 1, place.path, fd, readable);
                               // A file of the name hides a directory of another letter case.
                               return opened == ENOTDIR ? kNoSuchPath : opened;
                             });
    if (error == ENOENT) return kNoSuchPath;
    if (error != 0) return error;
  }
  return 0;
}

// Carries out op on the file at place, in dir. chosen: no other spelling can be the file, so a
// file may be created; until then a create only cuts an existing file, so as not to make a
// second file beside one of another letter case. type: what a scan said the entry is.
int TryFile(char letter, const Directory& dir, const Place& place, Op op, int flags, bool chosen,
            unsigned char type, Found& found) {
  if (op == Op::kStat) {
    if (type != DT_UNKNOWN && type != DT_LNK) {
      found.exists = true;
      found.directory = type == DT_DIR;
      return 0;
    }
    struct stat info;
    if (fstatat(dir.fd, place.path + place.name, &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (S_ISLNK(info.st_mode)) {
      // What the link leads to, if that is inside the drive.
      int fd = OpenBeneath(letter, place.path, O_PATH);
      if (fd < 0) return Outcome(errno);
      int error = fstat(fd, &info) == 0 ? 0 : errno;
      close(fd);
      if (error != 0) return error;
    }
    found.exists = true;
    found.directory = S_ISDIR(info.st_mode);
    return 0;
  }
  if (op == Op::kCreate) flags = O_WRONLY | O_TRUNC | (chosen ? O_CREAT : 0);
  int fd = OpenBeneath(letter, place.path, flags);
  if (fd < 0) return Outcome(errno);
  found.fd = fd;
  return 0;
}

// Follows a DOS path to its file, name by name where it is not spelled as on the host, and
// carries out op there once.
int Resolve(host::Path path, Op op, int flags, Found& found, Way& way, Place& place) {
  found.fd = -1;
  found.exists = false;
  found.directory = false;
  place.path[0] = '\0';
  place.name = 0;
  if (!Parse(path, way)) return kNoSuchPath;
  Directory* root = RootOf(way.letter);
  if (root == nullptr) return IsMissing(errno) ? kNoSuchPath : errno;
  if (way.count == 0) {
    if (op == Op::kStat) {
      found.exists = true;
      found.directory = true;
      return 0;
    }
    memcpy(place.path, ".", 2);
    return TryFile(way.letter, *root, place, op, flags, true, DT_UNKNOWN, found);
  }
  int last = way.count - 1;
  const char* name = way.spelled + NameAt(way, last);
  size_t length = NameLength(way, last);
  for (int round = 0;; ++round) {
    Directory* dir = Cached(way, last);
    bool keptBefore = dir != nullptr && last > 0;
    bool spelledTried = false;
    if (dir == nullptr && op != Op::kStat) {
      // Nothing is known of the directory yet, and most paths are spelled as on the host: one
      // call settles them.
      memcpy(place.path, way.spelled, way.ends[way.count] + 1);
      place.name = NameAt(way, last);
      int error = TryFile(way.letter, *root, place, op, flags, false, DT_UNKNOWN, found);
      if (!IsMissing(error)) return error;
      spelledTried = true;
    }
    int error = FindDirectory(way, last, dir);
    if (error != 0) return error;
    // The path just tried may be the name as spelled in the directory found.
    spelledTried = spelledTried && memcmp(dir->host, way.spelled, way.ends[last]) == 0;
    bool absent = false;
    error = EachSpelling(*dir, name, length, spelledTried, absent,
                         [&](const char* spelling, bool chosen, unsigned char type) {
                           Compose(place, *dir, spelling, length);
                           return TryFile(way.letter, *dir, place, op, flags, chosen, type, found);
                         });
    if (absent) {
      // No name of any letter case: a new file is made with the name as the path spells it.
      Compose(place, *dir, name, length);
      if (op == Op::kCreate) {
        error = TryFile(way.letter, *dir, place, op, flags, true, DT_UNKNOWN, found);
      }
    }
    // A directory kept from an earlier path that no longer leads where it did is forgotten, and
    // the path followed afresh.
    if (keptBefore && round == 0 && (error == ENOTDIR || (op == Op::kCreate && error == ENOENT))) {
      Drop(*dir);
      continue;
    }
    return error;
  }
}

}  // namespace

int Apply(host::Path path, Op op, int flags, Found& found) {
  Way way;
  Place place;
  return Resolve(path, op, flags, found, way, place);
}

bool HostPathOf(host::Path path, char* into, std::size_t capacity) {
  Way way;
  Place place;
  Found found;
  int error = Resolve(path, Op::kStat, 0, found, way, place);
  if (error != 0 && error != ENOENT) return false;
  const char* root = DriveOf(way.letter).length == 0 ? "" : roots[way.letter - 'A'];
  size_t rootLength = strlen(root);
  size_t length = strlen(place.path);
  if (rootLength + 1 + length + 1 > capacity) return false;
  memcpy(into, root, rootLength);
  into[rootLength] = '/';
  memcpy(into + rootLength + 1, place.path, length + 1);
  if (length == 0 && rootLength > 0) into[rootLength] = '\0';  // the root itself
  return true;
}

char CurrentDrive() {
  return CurrentPlace().drive;
}

const char* CurrentDirectory() {
  return CurrentPlace().rest;
}

void Forget() {
  for (Directory& dir : kept) Drop(dir);
  for (Directory& dir : rootDirs) Drop(dir);
  memset(drives, 0, sizeof drives);
  current.known = false;
  kernelBeneath = true;
}

void WalkWithoutKernel(bool walk) {
  walkHere = walk;
}

}  // namespace dos_path
