#include "host/posix/posix_host.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "host/posix/dos_path.h"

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

// The status of a path that dos_path could not follow or carry out.
Status FromResolved(int error) {
  return error == dos_path::kNoSuchPath ? kPathNotFound : FromErrno(error);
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
  return dos_path::HostPathOf(path, into, capacity);
}

Status Open(Path path, Access access, Handle& file) {
  dos_path::Found found;
  int error = dos_path::Apply(path, dos_path::Op::kOpen,
                              access == Access::kRead ? O_RDONLY : O_RDWR, found);
  if (error != 0) return FromResolved(error);
  int fd = found.fd;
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
  dos_path::Found found;
  int error = dos_path::Apply(path, dos_path::Op::kCreate, 0, found);
  if (error != 0) return FromResolved(error);
  Opened(found.fd, false);
  file = static_cast<Handle>(found.fd);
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

Status Seek(Handle file, Position offset) {
  if (offset > static_cast<Position>(INT64_MAX)) return FromErrno(EINVAL);
  OpenFile* known = Known(file);
  if (known != nullptr && known->regular) {
    // The position is kept here; the next read or write goes there.
    known->offset = static_cast<off_t>(offset);
    return 0;
  }
  if (lseek(file, static_cast<off_t>(offset), SEEK_SET) < 0) return FromErrno(errno);
  if (known != nullptr) known->offset = static_cast<off_t>(offset);
  return 0;
}

Status Size(Handle file, Position& size) {
  struct stat info;
  if (fstat(file, &info) != 0) return FromErrno(errno);
  OpenFile* known = Known(file);
  // A read-write file goes over to pread and pwrite at the position kept here: a seek then costs
  // no system call, and the backward reader seeks before every block.
  if (known != nullptr && S_ISREG(info.st_mode)) known->regular = true;
  size = static_cast<Position>(info.st_size);
  return 0;
}

Status Close(Handle file) {
  OpenFile* known = Known(file);
  if (known != nullptr) *known = OpenFile{};
  if (close(file) != 0 && errno != EINTR) return FromErrno(errno);
  return 0;
}

std::uint8_t Attributes(Path path) {
  dos_path::Found found;
  if (dos_path::Apply(path, dos_path::Op::kStat, 0, found) != 0 || !found.exists) return 0;
  return static_cast<std::uint8_t>(host::kExists | (found.directory ? host::kDirectory : 0));
}

char CurrentDrive() {
  return dos_path::CurrentDrive();
}

bool CurrentDirectory(char drive, char* into, std::uint16_t capacity, std::uint16_t& length) {
  length = 0;
  if (drive != dos_path::CurrentDrive()) return true;  // other drives stand at their roots
  for (const char* c = dos_path::CurrentDirectory(); *c != '\0' && length < capacity; ++c) {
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

// The linker's mark of the program's first byte. A program built as PIE loads at a new address
// every run; the distance from its start is the same in every run, and in the file.
extern "C" const char __executable_start[];

void FaultLocation(const void* returnAddress, std::uint16_t& segment, std::uint16_t& offset) {
  auto address =
      reinterpret_cast<uintptr_t>(returnAddress) - reinterpret_cast<uintptr_t>(__executable_start);
  segment = static_cast<std::uint16_t>(address >> 16);
  offset = static_cast<std::uint16_t>(address);
}

}  // namespace posix_host
