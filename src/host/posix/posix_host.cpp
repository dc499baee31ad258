#include "host/posix/posix_host.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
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

// The drives: the host directory that is each drive's root, read once.
struct Drive {
  bool known;
  bool present;
  char root[PATH_MAX];  // no trailing slash; "" for the host root
};
Drive drives[26];

void Strip(char* path) {
  size_t length = strlen(path);
  while (length > 0 && path[length - 1] == '/') path[--length] = '\0';
}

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
  drive.present = true;
  if (realpath(value, drive.root) == nullptr) {
    size_t length = strlen(value);
    if (length >= sizeof drive.root) length = sizeof drive.root - 1;
    memcpy(drive.root, value, length);
    drive.root[length] = '\0';
  }
  Strip(drive.root);
  return drive;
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
  size_t best = 0;
  bool found = false;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const Drive& drive = DriveOf(letter);
    if (!drive.present) continue;
    size_t length = strlen(drive.root);
    if (strncmp(current.cwd, drive.root, length) != 0) continue;
    if (current.cwd[length] != '\0' && current.cwd[length] != '/') continue;
    if (found && length < best) continue;
    found = true;
    best = length;
    current.drive = letter;
    current.rest = current.cwd + length + (current.cwd[length] == '/' ? 1 : 0);
  }
  return current;
}

// A DOS path resolved to a host path.
struct Resolved {
  char path[PATH_MAX];
  size_t length;
  bool missingDirectory;  // a directory on the way does not exist
  bool exists;
  bool directory;
};

bool Push(Resolved& out, const char* name, size_t length) {
  if (out.length + 1 + length >= sizeof out.path) return false;
  out.path[out.length++] = '/';
  memcpy(out.path + out.length, name, length);
  out.length += length;
  out.path[out.length] = '\0';
  return true;
}

// Appends one name, spelled as it is on the host when a name equal but for letter case exists.
bool Lookup(Resolved& out, const char* name, size_t length) {
  size_t base = out.length;
  if (!Push(out, name, length)) return false;
  struct stat info;
  if (stat(out.path, &info) == 0) {
    out.exists = true;
    out.directory = S_ISDIR(info.st_mode);
    return true;
  }
  out.path[base] = '\0';
  DIR* dir = opendir(base == 0 ? "/" : out.path);
  char best[NAME_MAX + 1];
  bool found = false;
  if (dir != nullptr) {
    while (struct dirent* entry = readdir(dir)) {
      if (!SameIgnoringCase(entry->d_name, name, length)) continue;
      if (found && strcmp(entry->d_name, best) >= 0) continue;
      found = true;
      strcpy(best, entry->d_name);
    }
    closedir(dir);
  }
  out.length = base;
  out.path[base] = '\0';
  if (!found) {
    Push(out, name, length);
    out.exists = false;
    out.directory = false;
    return true;
  }
  Push(out, best, strlen(best));
  out.exists = stat(out.path, &info) == 0;
  out.directory = out.exists && S_ISDIR(info.st_mode);
  return true;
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

bool Resolve(Path path, Resolved& out) {
  out.length = 0;
  out.path[0] = '\0';
  out.missingDirectory = false;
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

  size_t rootLength = strlen(drive.root);
  memcpy(out.path, drive.root, rootLength + 1);
  out.length = rootLength;
  // Most paths are spelled as on the host: one look settles them.
  for (int i = 0; i < names.count; ++i) {
    if (!Push(out, names.name[i], names.length[i])) return false;
  }
  struct stat info;
  if (stat(out.path, &info) == 0) {
    out.exists = true;
    out.directory = S_ISDIR(info.st_mode);
    return true;
  }
  out.length = rootLength;
  out.path[rootLength] = '\0';
  out.exists = stat(rootLength == 0 ? "/" : out.path, &info) == 0;
  out.directory = out.exists && S_ISDIR(info.st_mode);
  for (int i = 0; i < names.count; ++i) {
    if (!out.exists || !out.directory) out.missingDirectory = true;
    if (!Lookup(out, names.name[i], names.length[i])) return false;
  }
  return true;
}

Status OpenResolved(const Resolved& where, int flags, Handle& file) {
  if (where.missingDirectory) return kPathNotFound;
  if (where.directory) return kAccessDenied;
  int fd = open(where.path[0] == '\0' ? "/" : where.path, flags | O_CLOEXEC, 0666);
  if (fd < 0) return FromErrno(errno);
  file = static_cast<Handle>(fd);
  return 0;
}

int consoleFd = -1;
bool consoleOpen = false;

int Console() {
  if (!consoleOpen) {
    consoleOpen = true;
    consoleFd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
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
  if (!Resolve(path, where) || where.length + 1 > capacity) return false;
  memcpy(into, where.length == 0 ? "/" : where.path, where.length == 0 ? 2 : where.length + 1);
  return true;
}

Status Open(Path path, Access access, Handle& file) {
  Resolved where;
  if (!Resolve(path, where)) return kPathNotFound;
  return OpenResolved(where, access == Access::kRead ? O_RDONLY : O_RDWR, file);
}

Status Create(Path path, Handle& file) {
  Resolved where;
  if (!Resolve(path, where)) return kPathNotFound;
  return OpenResolved(where, O_WRONLY | O_CREAT | O_TRUNC, file);
}

Status Read(Handle file, void* into, std::uint16_t count, std::uint16_t& got) {
  got = 0;
  char* at = static_cast<char*>(into);
  while (got < count) {
    ssize_t n = read(file, at + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FromErrno(errno);
    if (n == 0) break;
    got = static_cast<std::uint16_t>(got + n);
  }
  return 0;
}

Status Write(Handle file, const void* from, std::uint16_t count) {
  if (count == 0) {
    off_t at = lseek(file, 0, SEEK_CUR);
    if (at < 0 || ftruncate(file, at) != 0) return FromErrno(errno);
    return 0;
  }
  const char* at = static_cast<const char*>(from);
  std::uint16_t done = 0;
  while (done < count) {
    ssize_t n = write(file, at + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FromErrno(errno);
    if (n == 0) return kDiskWriteError;
    done = static_cast<std::uint16_t>(done + n);
  }
  return 0;
}

Status Seek(Handle file, std::int32_t offset) {
  if (lseek(file, offset, SEEK_SET) < 0) return FromErrno(errno);
  return 0;
}

Status Size(Handle file, std::int32_t& size) {
  struct stat info;
  if (fstat(file, &info) != 0) return FromErrno(errno);
  size = info.st_size > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(info.st_size);
  return 0;
}

Status Close(Handle file) {
  if (close(file) != 0 && errno != EINTR) return FromErrno(errno);
  return 0;
}

std::uint8_t Attributes(Path path) {
  Resolved where;
  if (!Resolve(path, where) || !where.exists) return 0;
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

void* Allocate(std::uint16_t size) {
  return malloc(size);
}

void Release(void* block) {
  free(block);
}

void Exit(std::uint16_t code) {
  _exit(code & 0xFF);
}

void FaultLocation(const void* returnAddress, std::uint16_t& segment, std::uint16_t& offset) {
  auto address = reinterpret_cast<uintptr_t>(returnAddress);
  segment = static_cast<std::uint16_t>(address >> 16);
  offset = static_cast<std::uint16_t>(address);
}

}  // namespace posix_host
