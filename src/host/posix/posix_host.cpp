// The Linux host: DOS drives are host directories (TARVIK_DRIVE_<L>; no variable, no drive, C:
// too), names are found whatever their letter case, no path reaches above its drive's root, and
// only regular files are opened.
//
// The test host (tests/support/test_host.cpp) stands in front of this one: the tests' build
// compiles this file a second time with TARVIK_POSIX_HOST=posix_host, so that these are the
// calls it makes beneath its own.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <termios.h>
#include <unistd.h>

#include "host/host.h"
#include "host/posix/dos_path.h"
#include "text/short_text.h"

#ifndef TARVIK_POSIX_HOST
#define TARVIK_POSIX_HOST host
#endif

namespace TARVIK_POSIX_HOST {
namespace {

using namespace host;  // the types and status codes, in the tests' build too

// A FIFO, socket or device in place of a file: refused, never waited on.
constexpr int kNotAFile = -100;

Status FromError(int error) {
  switch (error) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case dos_path::kNoDrive:
    case dos_path::kAboveRoot:
    case dos_path::kOutside:
    case dos_path::kMissingDirectory:
    case dos_path::kControlByte:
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

// A failed call's status, with its reason: an errno, one of dos_path's reasons, or kNotAFile.
Status Failed(int error) {
  return Status{FromError(error), error};
}

const char* Reason(int error) {
  switch (error) {
    case dos_path::kNoDrive:
      return "no such drive";
    case dos_path::kAboveRoot:
      return "\"..\" above the root of the drive";
    case dos_path::kOutside:
      return "a symbolic link leads out of the drive";
    case dos_path::kMissingDirectory:
      return strerror(ENOENT);
    case dos_path::kControlByte:
      return "the path holds a control character";
    case kNotAFile:
      return "not a regular file";
    default:
      return strerror(error);
  }
}

// What the host keeps of each file it has open, from its open to its close and no longer: where
// the next read or write goes (pread and pwrite take it, so no call moves a file position), the
// size the open's fstat found, which answers Size until the handle writes, and whether the
// read-ahead window below holds bytes of this file.
struct OpenFile {
  int handle;  // the descriptor + 1, 0 for a free slot
  Position at;
  Position size;
  bool sized;
  // The bytes of the last read that missed the window, and their count: a read that ends where
  // they began goes backward.
  Position lastRead;
  std::uint32_t lastCount;
};
// More than a run ever holds open at once (four, with the sysop's own notice).
constexpr int kMaxOpen = 16;
OpenFile files[kMaxOpen];

constexpr int kFree = -1;

// The slot of an open file, or with kFree a free one; nullptr when there is none.
OpenFile* Find(int fd) {
  for (OpenFile& open : files) {
    if (open.handle == fd + 1) return &open;
  }
  return nullptr;
}

// The read-ahead of a file read backward, as the log's last line is: the first read takes
// exactly what the core asks; each later one that misses, and ends where the one before began,
// takes a window twice as wide, ending where the core's read ends, up to 64 KiB. So a last line
// of many blocks costs a few reads, not one per block. It belongs to one open file at a time and
// goes with its close or its first write.
constexpr std::uint32_t kMaxWindow = 64 * 1024;
char window[kMaxWindow];
int windowFd = -1;
Position windowStart;
std::uint32_t windowLength;

// A file's slot and window go with its close.
void Drop(int fd) {
  OpenFile* open = Find(fd);
  if (open != nullptr) open->handle = 0;
  if (windowFd == fd) windowFd = -1;
}

// A file just opened: kept when it is a regular file, else closed and refused (a directory as
// much as a FIFO or a device: DOS opens neither).
Status Opened(int error, int fd, Handle& file) {
  if (error == ENXIO) error = kNotAFile;  // a FIFO without a reader, a socket
  if (error != 0) return Failed(error);
  struct stat info;
  OpenFile* slot = Find(kFree);
  if (fstat(fd, &info) != 0) {
    error = errno;
  } else if (!S_ISREG(info.st_mode)) {
    error = S_ISDIR(info.st_mode) ? EISDIR : kNotAFile;
  } else if (slot == nullptr || fd > 0xFFFF) {
    error = EMFILE;
  }
  if (error != 0) {
    close(fd);
    return Failed(error);
  }
  *slot = OpenFile{fd + 1, 0, static_cast<Position>(info.st_size), true, 0, 0};
  file = static_cast<Handle>(fd);
  return 0;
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

// Whether a line may go to fd: not to a terminal that refuses a background job's lines (stty
// tostop) while this run is in the background there. SIGTTOU is ignored, so the terminal would
// not stop the run; its owner asked for no such lines, so none is written.
bool TerminalTakesLines(int fd) {
  struct termios modes;
  if (tcgetattr(fd, &modes) != 0 || (modes.c_lflag & TOSTOP) == 0) return true;
  pid_t foreground = tcgetpgrp(fd);
  return foreground < 0 || foreground == getpgrp();
}

// Writes text to fd, where it may go at all.
void WriteAll(int fd, const char* text, size_t length) {
  if (length > 0 && !TerminalTakesLines(fd)) return;
  while (length > 0) {
    ssize_t put = write(fd, text, length);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    text += put;
    length -= static_cast<size_t>(put);
  }
}

// A line of text and a line feed, in one piece where the line fits.
void WriteLine(int fd, const char* text, size_t length) {
  char line[512];
  if (length >= sizeof line) {
    WriteAll(fd, text, length);
    WriteAll(fd, "\n", 1);
    return;
  }
  if (length > 0) memcpy(line, text, length);
  line[length] = '\n';
  WriteAll(fd, line, length + 1);
}

// Appends text to a line being built, as far as it has room; control bytes become '?'.
void Add(char* line, size_t& length, size_t capacity, const char* text, size_t size) {
  for (size_t i = 0; i < size && length < capacity; ++i) {
    line[length++] = static_cast<unsigned char>(text[i]) < 32 ? '?' : text[i];
  }
}

void Add(char* line, size_t& length, size_t capacity, const char* text) {
  Add(line, length, capacity, text, strlen(text));
}

}  // namespace

Status Open(Path path, Access access, Handle& file) {
  int fd = -1;
  int error = dos_path::Open(path, access == Access::kRead ? O_RDONLY : O_RDWR, fd);
  return Opened(error, fd, file);
}

Status Create(Path path, Handle& file) {
  int fd = -1;
  int error = dos_path::Create(path, fd);
  return Opened(error, fd, file);
}

// Every handle is a regular file's, which reads short only at its end.
Status Read(Handle file, void* into, std::uint16_t count, std::uint16_t& got) {
  got = 0;
  OpenFile* open = Find(file);
  if (open == nullptr) return Failed(EBADF);
  if (count == 0) return 0;
  Position end = open->at + count;
  if (windowFd == file && open->at >= windowStart && end <= windowStart + windowLength) {
    memcpy(into, window + (open->at - windowStart), count);
    got = count;
    open->at = end;
    return 0;
  }
  // A read that ends where the last miss began goes backward: read a wider window before it.
  bool backward = open->lastCount != 0 && end == open->lastRead;
  std::uint32_t width = count;
  if (backward) {
    width = open->lastCount * 2;
    if (width > kMaxWindow) width = kMaxWindow;
    if (width < count) width = count;
  }
  Position start = end > width ? end - width : 0;
  char* to = backward ? window : static_cast<char*>(into);
  ssize_t n;
  do {
    n = pread(file, to, end - start, static_cast<off_t>(start));
  } while (n < 0 && errno == EINTR);
  if (n < 0) return Failed(errno);
  open->lastRead = start;
  open->lastCount = static_cast<std::uint32_t>(end - start);
  if (backward) {
    windowFd = file;
    windowStart = start;
    windowLength = static_cast<std::uint32_t>(n);
    Position have = start + static_cast<Position>(n);
    Position stop = have < end ? have : end;
    got = stop > open->at ? static_cast<std::uint16_t>(stop - open->at) : 0;
    if (got > 0) memcpy(into, window + (open->at - start), got);
  } else {
    got = static_cast<std::uint16_t>(n);
  }
  open->at += got;
  return 0;
}

Status Write(Handle file, const void* from, std::uint16_t count) {
  OpenFile* open = Find(file);
  if (open == nullptr) return Failed(EBADF);
  // What the file held may change: the window and the open's size no longer tell it.
  if (windowFd == file) windowFd = -1;
  open->sized = false;
  open->lastCount = 0;
  if (count == 0) {
    if (ftruncate(file, static_cast<off_t>(open->at)) != 0) return Failed(errno);
    return 0;
  }
  const char* at = static_cast<const char*>(from);
  std::uint16_t done = 0;
  while (done < count) {
    ssize_t n = pwrite(file, at + done, count - done, static_cast<off_t>(open->at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failed(errno);
    if (n == 0) return Failed(ENOSPC);
    done = static_cast<std::uint16_t>(done + n);
    open->at += static_cast<Position>(n);
  }
  return 0;
}

// A position is kept, not set in the kernel: the next read or write takes it.
Status Seek(Handle file, Position offset) {
  OpenFile* open = Find(file);
  if (open == nullptr) return Failed(EBADF);
  if (offset > static_cast<Position>(INT64_MAX)) return Failed(EINVAL);
  open->at = offset;
  return 0;
}

Status Size(Handle file, Position& size) {
  OpenFile* open = Find(file);
  if (open == nullptr) return Failed(EBADF);
  if (!open->sized) {
    struct stat info;
    if (fstat(file, &info) != 0) return Failed(errno);
    open->size = static_cast<Position>(info.st_size);
  }
  size = open->size;
  return 0;
}

Status Close(Handle file) {
  Drop(file);
  if (close(file) != 0 && errno != EINTR) return Failed(errno);
  return 0;
}

std::uint8_t Attributes(Path path) {
  struct stat info;
  int error = dos_path::Stat(path, info);
  if (error == EMFILE || error == ENFILE) return kCannotAsk;
  if (error != 0) return 0;
  return static_cast<std::uint8_t>(kExists | (S_ISDIR(info.st_mode) ? kDirectory : 0));
}

char CurrentDrive() {
  return dos_path::CurrentDrive();
}

bool CurrentDirectory(char drive, char* into, std::uint16_t capacity, std::uint16_t& length) {
  std::size_t size = 0;
  char current = dos_path::CurrentDirectory(into, capacity, size);
  length = drive == current ? static_cast<std::uint16_t>(size) : 0;  // others stand at their roots
  for (std::uint16_t i = 0; i < length; ++i) {
    if (into[i] == '/') into[i] = '\\';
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

// One line on standard error: "tarvik: " (and "warning: " for a warning), then the core's
// words, with the host path and the system's reason where the core asks for them; a check's
// line goes to standard output as it is.
void Explain(Account kind, Text head, Path path, Status why, Text tail) {
  int error = why.reason;
  char line[512];
  size_t length = 0;
  constexpr size_t kRoom = sizeof line;
  if (kind != Account::kDryRun) {
    Add(line, length, kRoom, kind == Account::kWarning ? "tarvik: warning: " : "tarvik: ");
  }
  Add(line, length, kRoom, head.chars, head.length);
  if (path.length > 0) {
    char where[4096];
    dos_path::HostPathOf(path, where, sizeof where);
    if (where[0] != '\0') {
      Add(line, length, kRoom, kind == Account::kDryRun ? "  (" : " (");
      Add(line, length, kRoom, where);
      Add(line, length, kRoom, ")");
    }
  }
  if (why != 0 && error != 0) {
    Add(line, length, kRoom, ": ");
    Add(line, length, kRoom, Reason(error));
    if (error == dos_path::kNoDrive) {
      char letter = path.length >= 2 && path.chars[1] == ':' ? path.chars[0] : CurrentDrive();
      char name[] = "TARVIK_DRIVE_?";
      name[sizeof name - 2] = Upper(letter);
      Add(line, length, kRoom, ": ");
      Add(line, length, kRoom, name);
      Add(line, length, kRoom, getenv(name) == nullptr ? " is not set" : " is empty");
    }
  }
  Add(line, length, kRoom, tail.chars, tail.length);
  WriteLine(kind == Account::kDryRun ? STDOUT_FILENO : STDERR_FILENO, line, length);
}

// Asked without opening anything for writing, so that no lease is broken and no watcher told of a
// write: the access test by the effective ids (modes, ACLs, an immutable file, a read-only
// mount), of the file, or, where it is not there, of its directory, which must also have an
// inode left for it.
Status MayWrite(Path path) {
  struct stat info;
  int error = dos_path::Ask(path, info);
  if (error == 0 && S_ISDIR(info.st_mode)) error = EISDIR;
  if (error == 0 && info.st_mode != 0 && !S_ISREG(info.st_mode)) error = kNotAFile;
  if (error != 0) return Failed(error);
  return 0;
}

// Room enough, by the free space of the file's file system (or its directory's, for a file not
// there yet) less a block, and by the process's limit of a file's size.
bool Room(Path path, Position count) {
  int fd = -1;
  Position size = 0;
  if (dos_path::Open(path, O_RDONLY, fd) == 0) {
    struct stat info;
    if (fstat(fd, &info) == 0) size = static_cast<Position>(info.st_size);
  } else {
    std::uint8_t cut = path.length;
    while (cut > 0 && path.chars[cut - 1] != '\\' && path.chars[cut - 1] != '/') --cut;
    if (dos_path::Open(Path{path.chars, cut}, O_RDONLY | O_DIRECTORY, fd) != 0) return false;
  }
  struct statvfs disk;
  bool room = fstatvfs(fd, &disk) == 0 &&
              count + disk.f_frsize <= static_cast<Position>(disk.f_bavail) * disk.f_frsize;
  close(fd);
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      size + count > limit.rlim_cur) {
    room = false;
  }
  return room;
}

bool SameFile(Path a, Path b) {
  struct stat one, other;
  return dos_path::Stat(a, one) == 0 && dos_path::Stat(b, other) == 0 &&
         one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

bool IsHostDirectory(Path text) {
  char name[256];
  for (std::uint8_t i = 0; i < text.length; ++i) name[i] = text.chars[i];
  name[text.length] = '\0';
  struct stat info;
  return name[0] == '/' && stat(name, &info) == 0 && S_ISDIR(info.st_mode);
}

std::uint16_t FreeHandles() {
  return 0xFFFF;  // as many as a run ever needs
}

// By the process's own limit of descriptors, which the file's descriptor would count against.
void TakeHandle(bool take) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  if (take && limit.rlim_cur == 0) return;
  limit.rlim_cur = take ? limit.rlim_cur - 1 : limit.rlim_cur + 1;
  setrlimit(RLIMIT_NOFILE, &limit);
}

namespace {

// The run's one reader takes the block kept for it, so a run calls no allocator; a second
// reader open at once, or one asking more (the tests' readers), is given memory by malloc.
alignas(16) char readerBlock[128];
bool readerBlockTaken;

}  // namespace

void* Allocate(std::uint16_t size) {
  if (size <= sizeof readerBlock && !readerBlockTaken) {
    readerBlockTaken = true;
    return readerBlock;
  }
  return malloc(size);
}

void Release(void* block) {
  if (block == readerBlock) {
    readerBlockTaken = false;
  } else {
    free(block);
  }
}

void Exit(std::uint16_t code) {
  _exit(code & 0xFF);
}

// The linker's mark of the program's first byte. A program built as PIE loads at a new address
// every run; the distance from its start is the same in every run, and in the file.
extern "C" const char __executable_start[];

void FaultLocation(const void* returnAddress, std::uint16_t& segment, std::uint16_t& offset) {
  auto address =
      reinterpret_cast<uintptr_t>(returnAddress) - reinterpret_cast<uintptr_t>(__executable_start);
  segment = static_cast<std::uint16_t>(address >> 16);
  offset = static_cast<std::uint16_t>(address);
}

}  // namespace TARVIK_POSIX_HOST

// Outside the host's own names: the test host stands in front of the calls, not of this.
bool host::IsRefusal(Status status) {
  switch (status.reason) {
    case 0:  // the core's own refusal, or one the test host makes without a reason
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case TARVIK_POSIX_HOST::kNotAFile:
      return true;
    default:
      return false;
  }
}
