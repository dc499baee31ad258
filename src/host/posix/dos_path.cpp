#include "host/posix/dos_path.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

#include "text/short_text.h"

namespace dos_path {
namespace {

constexpr int kMaxLinks = 40;     // as many as the kernel follows
constexpr int kMaxDepth = 128;    // directories open at once below the root
constexpr long kProcFs = 0x9fa0;  // the file system whose links lead to open files
constexpr int kFile = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;

// The length of path without its trailing slashes.
size_t Trimmed(const char* path) {
  size_t length = strlen(path);
  while (length > 0 && path[length - 1] == '/') --length;
  return length;
}

// The host directory that is the root of drive letter, as its variable spells it, and its trimmed
// length (0 for the host root); nullptr when there is no such drive: its variable is unset or
// empty, for C as for every other letter.
const char* RootText(char letter, size_t& length) {
  char name[] = "TARVIK_DRIVE_?";
  name[sizeof name - 2] = letter;
  const char* value = getenv(name);
  if (value == nullptr || value[0] == '\0') return nullptr;
  length = Trimmed(value);
  return value;
}

bool Holds(const char* root, size_t length, const char* path) {
  return strncmp(path, root, length) == 0 && (path[length] == '\0' || path[length] == '/');
}

// Where path lies below the root of drive letter: the rest of path after the root, or nullptr
// when it lies outside. The root is taken as its variable spells it, else as the kernel does.
const char* BelowRoot(char letter, const char* path) {
  size_t length = 0;
  const char* root = RootText(letter, length);
  if (root == nullptr) return nullptr;
  if (Holds(root, length, path)) return path + length;
  char real[PATH_MAX];
  if (realpath(root, real) == nullptr) return nullptr;
  length = Trimmed(real);
  return Holds(real, length, path) ? path + length : nullptr;
}

// The host's current directory, asked of the host once: a run never changes it. 0 until asked,
// then 1, or the errno of the refusal (ENOENT: it was removed).
int cwdAsked;
char cwd[PATH_MAX];

const char* Cwd() {
  if (cwdAsked == 0) cwdAsked = getcwd(cwd, sizeof cwd) != nullptr ? 1 : errno;
  return cwdAsked == 1 ? cwd : nullptr;
}

// The drive whose root holds the host's current directory, the deepest when several do.
struct Place {
  char letter = 'C';
  const char* rest = "";  // the directory below the drive's root, without a leading '/'
};

void Locate(Place& place) {
  const char* here = Cwd();
  if (here == nullptr) return;
  const char* deepest = nullptr;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const char* rest = BelowRoot(letter, here);
    if (rest == nullptr || (deepest != nullptr && rest < deepest)) continue;
    deepest = rest;
    place.letter = letter;
    place.rest = rest + (*rest == '/' ? 1 : 0);
  }
}

// Names are kept as "/NAME/NAME", "" for none.
void DropName(char* names) {
  char* slash = strrchr(names, '/');
  if (slash != nullptr) *slash = '\0';
}

bool AddName(char* names, const char* name, size_t size) {
  size_t length = strlen(names);
  if (length + 1 + size >= PATH_MAX) return false;
  names[length] = '/';
  memcpy(names + length + 1, name, size);
  names[length + 1 + size] = '\0';
  return true;
}

// Adds the names of text, separated by '\' or '/', to names as text spells them, "." and ".."
// applied.
int AddNames(char* names, const char* text, size_t size) {
  for (size_t start = 0, end = 0; start <= size; start = end + 1) {
    end = start;
    while (end < size && text[end] != '\\' && text[end] != '/') ++end;
    const char* name = text + start;
    size_t count = end - start;
    if (count == 0 || (count == 1 && name[0] == '.')) continue;
    if (count == 2 && name[0] == '.' && name[1] == '.') {
      if (names[0] == '\0') return kAboveRoot;
      DropName(names);
    } else if (!AddName(names, name, count)) {
      return ENAMETOOLONG;
    }
  }
  return 0;
}

// Adds the names of a host path to names, but for empty ones and "."; ".." is the kernel's to
// apply, after the links before it. False when they do not fit.
bool AddHostNames(char* names, const char* path) {
  for (const char* name = path; *name != '\0';) {
    size_t count = strcspn(name, "/");
    bool empty = count == 0 || (count == 1 && name[0] == '.');
    if (!empty && !AddName(names, name, count)) return false;
    name += count + (name[count] == '/' ? 1 : 0);
  }
  return true;
}

// The drive of a DOS path, and its names below the drive's root into names.
int Parse(host::Path path, char& letter, char* names) {
  const char* text = path.chars;
  size_t length = path.length;
  for (size_t i = 0; i < length; ++i) {
    if (static_cast<unsigned char>(text[i]) < 32) return kControlByte;
  }
  bool lettered = length >= 2 && text[1] == ':';
  if (lettered) {
    letter = Upper(text[0]);
    text += 2;
    length -= 2;
  }
  bool absolute = length > 0 && (text[0] == '\\' || text[0] == '/');
  names[0] = '\0';
  if (!lettered || !absolute) {
    Place place;
    Locate(place);
    if (!lettered) letter = place.letter;
    // A relative path on the current drive starts at its current directory; on another drive,
    // at the root.
    if (!absolute && letter == place.letter) AddNames(names, place.rest, strlen(place.rest));
  }
  size_t unused = 0;
  if (letter < 'A' || letter > 'Z' || RootText(letter, unused) == nullptr) return kNoDrive;
  return AddNames(names, text, length);
}

// A directory opened to be scanned, or, when its names may not be read, only to be passed through.
int OpenDirectory(int at, const char* name, int nofollow) {
  int fd = openat(at, name, O_RDONLY | O_DIRECTORY | O_NOCTTY | nofollow);
  if (fd < 0 && errno == EACCES) fd = openat(at, name, O_PATH | O_DIRECTORY | nofollow);
  return fd;
}

// Each drive's root, open for the run: handle + 1, 0 until first asked.
int roots[26];

// Looks through dir's names for the first in byte order that is equal to name when ASCII letter
// case is ignored, into found. False when there is none.
bool Scan(int dir, const char* name, char* found, bool rewind) {
  if (rewind && lseek(dir, 0, SEEK_SET) != 0) return false;
  size_t length = strlen(name);
  bool have = false;
  alignas(dirent64) char block[4096];
  ssize_t got;
  while ((got = getdents64(dir, reinterpret_cast<dirent64*>(block), sizeof block)) > 0) {
    for (ssize_t at = 0; at < got;) {
      const dirent64* entry = reinterpret_cast<const dirent64*>(block + at);
      at += entry->d_reclen;
      if (strlen(entry->d_name) != length || (have && strcmp(entry->d_name, found) >= 0)) continue;
      size_t i = 0;
      while (i < length && Upper(entry->d_name[i]) == Upper(name[i])) ++i;
      if (i < length) continue;
      memcpy(found, entry->d_name, length + 1);
      have = true;
    }
  }
  return have;
}

// name in capitals into into, a directory name's room; false when it is so spelled already, or
// too long for a directory to hold.
bool Capitals(const char* name, char (&into)[NAME_MAX + 1]) {
  size_t length = strlen(name);
  if (length > NAME_MAX) return false;
  for (size_t i = 0; i <= length; ++i) into[i] = Upper(name[i]);
  return memcmp(into, name, length) != 0;
}

enum class Want { kStat, kOpen, kCreate, kCreateNew, kAsk };

// A walk from a drive's root: the directories passed, and the names still to pass.
struct Walk {
  Want want;
  int flags;                    // kOpen: the open's
  char letter = 0;              // the drive, once the path is parsed
  int fd = -1;                  // kOpen, kCreate: the file once open
  struct stat info;             // kStat: what the path names
  int depth = 0;                // directories open below the root
  int links = 0;                // links followed
  int dirs[kMaxDepth + 1];      // dirs[0] is the root, kept for the run
  bool scanned[kMaxDepth + 1];  // its names were read
  char host[PATH_MAX];          // below the root, the names passed as the host spells them
  size_t at = 0;                // where in rest the next name begins
  char rest[PATH_MAX];          // the names still to pass, separated by '/'
  char link[PATH_MAX];          // below the root, where the last link followed lies
};

void Up(Walk& walk) {
  close(walk.dirs[walk.depth--]);
  DropName(walk.host);
}

// Whether name in dir may only be appended to (chattr +a), which refuses every open for writing
// without O_APPEND, as the run's are, and which the access test does not see. statx tells it
// without opening the file; its record is the kernel's (linux/stat.h), of which only the
// attributes and their mask are read. A kernel without statx tells nothing: false.
bool AppendOnly(int dir, const char* name) {
  struct {
    std::uint32_t mask;
    std::uint32_t blockSize;
    std::uint64_t attributes;
    std::uint32_t links, uid, gid;
    std::uint16_t mode, spare;
    std::uint64_t inode, size, blocks;
    std::uint64_t attributesMask;
    unsigned char rest[256 - 64];
  } info;
  constexpr std::uint64_t kAppendOnly = 0x20;  // STATX_ATTR_APPEND
  if (syscall(SYS_statx, dir, name, AT_SYMLINK_NOFOLLOW, 0, &info) != 0) return false;
  return (info.attributesMask & info.attributes & kAppendOnly) != 0;
}

// Does what the walk wants with name in dir, or, for a name before the last, opens it as the next
// directory. 0, or the errno of the call; ELOOP for a link.
int Try(Walk& walk, int dir, const char* name, bool last) {
  if (!last) {
    walk.fd = OpenDirectory(dir, name, O_NOFOLLOW);
  } else if (walk.want == Want::kCreateNew) {
    // Whatever stands at the name, a link too, is there: nothing is opened or followed.
    if (fstatat(dir, name, &walk.info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    return EEXIST;
  } else if (walk.want == Want::kStat || walk.want == Want::kAsk) {
    if (fstatat(dir, name, &walk.info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (S_ISLNK(walk.info.st_mode)) return ELOOP;
    if (walk.want == Want::kAsk && faccessat(dir, name, W_OK, AT_EACCESS) != 0) return errno;
    if (walk.want == Want::kAsk && AppendOnly(dir, name)) return EPERM;
    return 0;
  } else {
    walk.fd =
        openat(dir, name, (walk.want == Want::kOpen ? walk.flags : O_WRONLY | O_TRUNC) | kFile);
  }
  return walk.fd < 0 ? errno : 0;
}

// name in dir is a link: its text takes its place in the names still to pass, while it stays
// beneath the drive's root. 0, EINVAL when name is no link, or why it cannot be followed.
int Follow(Walk& walk, int dir, const char* name) {
  char text[PATH_MAX];
  ssize_t got = readlinkat(dir, name, text, sizeof text - 1);
  if (got < 0) return errno;
  if (++walk.links > kMaxLinks) return ELOOP;
  text[got] = '\0';
  strcpy(walk.link, walk.host);
  AddName(walk.link, name, strlen(name));
  // /proc's links lead to open files and to roots without passing through a path.
  struct statfs system;
  if (fstatfs(dir, &system) != 0 || system.f_type == kProcFs) return kOutside;
  const char* target = text;
  if (text[0] == '/') {
    target = BelowRoot(walk.letter, text);
    if (target == nullptr) return kOutside;
    while (walk.depth > 0) Up(walk);
  }
  size_t size = strlen(target);
  size_t left = strlen(walk.rest + walk.at);
  if (size + 1 + left >= sizeof walk.rest) return ENAMETOOLONG;
  memmove(walk.rest + size + 1, walk.rest + walk.at, left + 1);
  memcpy(walk.rest, target, size);
  walk.rest[size] = '/';
  walk.at = 0;
  return 0;
}

// Whether dir may take a new name, as a creation in it would need: the access test by the
// effective ids, and an inode left on its file system where it counts them. info, of no file,
// says that the name is not there.
int MayAddName(int dir, struct stat& info) {
  info = {};
  if (faccessat(dir, ".", W_OK | X_OK, AT_EACCESS) != 0) return errno;
  struct statvfs disk;
  if (fstatvfs(dir, &disk) == 0 && disk.f_files != 0 && disk.f_favail == 0) return ENOSPC;
  return 0;
}

// Passes the names still to pass, each found in the directory before it: by its exact spelling,
// else by the first name in byte order that differs from it only in letter case.
int Pass(Walk& walk) {
  for (;;) {
    while (walk.rest[walk.at] == '/') ++walk.at;
    char* name = walk.rest + walk.at;
    walk.at += strcspn(name, "/");
    if (walk.rest[walk.at] == '/') walk.rest[walk.at++] = '\0';
    while (walk.rest[walk.at] == '/') ++walk.at;
    bool last = walk.rest[walk.at] == '\0';
    int dir = walk.dirs[walk.depth];
    if (*name == '\0') return Try(walk, dir, ".", true);  // the path ends at a directory
    if (strcmp(name, ".") == 0) continue;
    if (strcmp(name, "..") == 0) {
      if (walk.depth == 0) return kOutside;  // a link's text, above the root
      Up(walk);
      continue;
    }
    char found[NAME_MAX + 1];  // as long as a directory's names can be
    const char* spelled = name;
    int error = Try(walk, dir, name, last);
    if (error == ENOENT && Capitals(name, found)) {
      // A tree made on DOS spells its names so, and of the spellings of a name the capitals
      // come first in byte order: they are what a scan would find.
      spelled = found;
      error = Try(walk, dir, found, last);
      if (error == ENOENT) spelled = name;
    }
    if (error == ENOENT) {
      // A directory just opened stands at its first name; the root, kept, and one come back to
      // may not.
      bool rewind = walk.depth == 0 || walk.scanned[walk.depth];
      walk.scanned[walk.depth] = true;
      if (Scan(dir, name, found, rewind)) {
        spelled = found;
        error = Try(walk, dir, found, last);
      }
    }
    if (error == ELOOP || error == ENOTDIR) {
      int followed = Follow(walk, dir, spelled);
      if (followed == 0) continue;
      if (followed != EINVAL) error = followed;  // else it is no link: the error stands
    }
    if (!AddName(walk.host, spelled, strlen(spelled))) return ENAMETOOLONG;
    if (error == ENOENT && last && walk.want == Want::kCreate) {
      walk.fd = openat(dir, name, O_WRONLY | O_CREAT | O_TRUNC | kFile, 0666);
      error = walk.fd < 0 ? errno : 0;
    }
    if (error == ENOENT && last && walk.want == Want::kCreateNew) {
      walk.fd = openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | kFile, 0666);
      error = walk.fd < 0 ? errno : 0;
    }
    if (error == ENOENT && last && walk.want == Want::kAsk) error = MayAddName(dir, walk.info);
    if (error != 0 || last) return error == ENOENT && !last ? kMissingDirectory : error;
    if (walk.depth == kMaxDepth) return ENAMETOOLONG;
    walk.dirs[++walk.depth] = walk.fd;
    walk.scanned[walk.depth] = false;
    walk.fd = -1;
  }
}

// Walks path from its drive's root and does what want asks with its last name. Every directory
// opened on the way is closed again, and the file too when the walk fails.
int Run(host::Path path, Want want, int flags, Walk& walk) {
  walk.want = want;
  walk.flags = flags;
  walk.host[0] = '\0';
  walk.link[0] = '\0';
  char letter = 0;
  int error = Parse(path, letter, walk.rest);
  if (error != 0) return error;
  walk.letter = letter;
  int& root = roots[letter - 'A'];
  size_t unused = 0;
  if (root == 0) root = OpenDirectory(AT_FDCWD, RootText(letter, unused), 0) + 1;
  if (root == 0) return errno == ENOENT ? kMissingDirectory : errno;
  walk.dirs[0] = root - 1;
  error = Pass(walk);
  while (walk.depth > 0) close(walk.dirs[walk.depth--]);
  if (error != 0 && walk.fd >= 0) {
    close(walk.fd);
    walk.fd = -1;
  }
  return error;
}

}  // namespace

int Stat(host::Path path, struct stat& info) {
  Walk walk;
  int error = Run(path, Want::kStat, 0, walk);
  if (error == 0) info = walk.info;
  return error;
}

int Open(host::Path path, int flags, int& fd) {
  Walk walk;
  int error = Run(path, Want::kOpen, flags, walk);
  fd = walk.fd;
  return error;
}

int Create(host::Path path, int& fd) {
  Walk walk;
  int error = Run(path, Want::kCreate, 0, walk);
  fd = walk.fd;
  return error;
}

int CreateNew(host::Path path, int& fd) {
  Walk walk;
  int error = Run(path, Want::kCreateNew, 0, walk);
  fd = walk.fd;
  return error;
}

int Ask(host::Path path, struct stat& info) {
  Walk walk;
  int error = Run(path, Want::kAsk, 0, walk);
  if (error == 0) info = walk.info;
  return error;
}

int HostPathOf(host::Path path, char* into, std::size_t capacity) {
  Walk walk;
  int error = Run(path, Want::kStat, 0, walk);
  if (capacity == 0) return error;
  into[0] = '\0';
  size_t length = 0;
  const char* root = walk.letter == 0 ? nullptr : RootText(walk.letter, length);
  if (root == nullptr) return error;  // the path lies on no drive
  // Led out of the drive: where the last link followed lies. Else the names passed, as the host
  // spells them, and those not reached, as the path spells them.
  const char* host = error == kOutside ? walk.link : walk.host;
  const char* rest = error == kOutside ? "" : walk.rest + walk.at;
  while (*rest == '/') ++rest;  // a walk stopped at its root has not passed the first '/'
  size_t hostLength = strlen(host), restLength = strlen(rest);
  if (length + hostLength + 1 + restLength + 2 > capacity) return error;
  memcpy(into, root, length);
  memcpy(into + length, host, hostLength);
  size_t end = length + hostLength;
  if (restLength > 0) {
    into[end++] = '/';
    memcpy(into + end, rest, restLength);
    end += restLength;
  }
  if (end == 0) into[end++] = '/';  // the host's root
  into[end] = '\0';
  // A relative root that could not be made absolute at start, for want of the current
  // directory's own path: the path is said as it stands, and why.
  if (into[0] != '/' && cwdAsked > 1) {
    const char* why = cwdAsked == ENOENT ? ", relative to the current directory, which was removed"
                                         : ", relative to the current directory, whose path the "
                                           "system does not give";
    if (end + strlen(why) < capacity) strcpy(into + end, why);
  }
  return error;
}

char CurrentDrive() {
  Place place;
  Locate(place);
  return place.letter;
}

char CurrentDirectory(char* into, std::size_t capacity, std::size_t& length) {
  Place place;
  Locate(place);
  length = strlen(place.rest);
  if (length > capacity) length = capacity;
  memcpy(into, place.rest, length);
  return place.letter;
}

void AnchorDrives() {
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    char name[] = "TARVIK_DRIVE_?";
    name[sizeof name - 2] = letter;
    const char* value = getenv(name);
    if (value == nullptr || value[0] == '\0') continue;
    char root[PATH_MAX] = "";
    const char* rest = value;
    if (value[0] != '/') {
      const char* here = Cwd();
      if (here == nullptr || !AddHostNames(root, here)) continue;
      // Its leading ".." go up from the current directory, whose names hold no link.
      while (*rest != '\0') {
        size_t count = strcspn(rest, "/");
        bool up = count == 2 && rest[0] == '.' && rest[1] == '.';
        if (!up && count != 0 && !(count == 1 && rest[0] == '.')) break;
        if (up) DropName(root);
        rest += count + (rest[count] == '/' ? 1 : 0);
      }
    }
    if (!AddHostNames(root, rest)) continue;  // too long: left as it is
    if (root[0] == '\0') strcpy(root, "/");
    if (strcmp(root, value) != 0) setenv(name, root, 1);
  }
}

void Forget() {
  for (int& root : roots) {
    if (root > 0) close(root - 1);
    root = 0;
  }
  cwdAsked = 0;
}

}  // namespace dos_path
