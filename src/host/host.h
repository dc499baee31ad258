// The only way out of the core. Every call the core makes to the machine goes through these
// functions; each host (Linux, MS-DOS) implements all of them and nothing else.
//
// Paths reach the host exactly as the core built them, in DOS form (drive letter and colon,
// backslash between names), as counted bytes without a terminator. The core has already refused
// paths longer than 79 characters and paths holding control bytes, so a host may rely on both.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host {

// 0 for success, else one of these codes: those of DOS, and those that the text-file layer and
// the backward reader add.
using Status = std::uint16_t;
enum : Status {
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyFiles = 4,
  kAccessDenied = 5,
  kDiskWriteError = 101,  // fewer bytes written than asked, as on a full disk
  kFileNotAssigned = 102,
  kFileNotOpen = 103,
  kFileNotOpenForInput = 104,
  kFileNotOpenForOutput = 105,
  kNotEnoughMemory = 203,
};

// A DOS file handle.
using Handle = std::uint16_t;

// A position in a file, or its size, as wide as the host's files are: DOS gives a position as
// DX:AX, read unsigned (up to 4 GiB - 1 on FAT32); Linux files go far past that.
#if defined(TARVIK_DOS)
using Position = std::uint32_t;
#else
using Position = std::uint64_t;
#endif

struct Path {
  const char* chars;
  std::uint8_t length;
};

enum class Access : std::uint8_t { kRead, kReadWrite };

// Files as raw bytes. Offsets are from the start of the file.
Status Open(Path path, Access access, Handle& file);
Status Create(Path path, Handle& file);  // create, or cut to zero length; open for writing
Status Read(Handle file, void* into, std::uint16_t count, std::uint16_t& got);
// Writes count bytes at the current position; fewer than asked is status 101. A count of 0 cuts
// the file off at the current position, as DOS does.
Status Write(Handle file, const void* from, std::uint16_t count);
Status Seek(Handle file, Position offset);
Status Size(Handle file, Position& size);
Status Close(Handle file);

// The attributes of a path, as a set of these bits; 0 when it does not exist or cannot be asked.
enum : std::uint8_t { kExists = 1, kDirectory = 2, kVolumeLabel = 4 };
std::uint8_t Attributes(Path path);

// The current drive, as an upper-case letter.
char CurrentDrive();
// That drive's current directory without its leading backslash (empty at the root). Returns
// false when the system refuses the query. Writes at most capacity bytes.
bool CurrentDirectory(char drive, char* into, std::uint16_t capacity, std::uint16_t& length);

// The value of one environment variable, by exact name. Returns false when it is not set.
// Writes at most capacity bytes.
bool Environment(const char* name, char* into, std::uint16_t capacity, std::uint16_t& length);

// The console screen: never standard output.
void ClearScreen();
void ConsoleLine(const char* text, std::uint16_t length);

// Standard output, for the fatal message only; the host adds its own line end.
void StandardOutputLine(const char* text, std::uint16_t length);

// Memory for the backward reader's buffer.
std::uint16_t LargestFreeBlock();
void* Allocate(std::uint16_t size);
void Release(void* block);

// Ends the process; the exit status is the low 8 bits of code.
[[noreturn]] void Exit(std::uint16_t code);

// What the run was doing when a fatal stop came, handed over just before the fatal message, so
// that a host may say so in its own words: Linux does, on standard error; MS-DOS says nothing.
// The operation on the path failed: its host call did (kHostCall, the reason is the host's),
// or the core refused the path itself. kDropFile: the core refused a field of the drop file.
enum class Operation : std::uint8_t { kOpen, kCreate, kAppend, kRead, kWrite, kClose, kDropFile };
enum class Refusal : std::uint8_t {
  kHostCall,
  kPathTooLong,   // more than 79 characters
  kControlByte,   // a byte below 32
  kNotOpen,       // the file is not open for it (or was never given a path)
  kNodeNumber,    // line 4 of the drop file holds a separator or a colon
  kRecordNumber,  // line 26 of the drop file is not decimal digits
};
void FatalCause(Operation operation, Path path, Refusal refusal);
// Whether the host says anything with it. For a host that would not, the core keeps no account
// of its failures and never calls FatalCause, which that host then need not define.
#if defined(TARVIK_DOS)
constexpr bool kSaysWhatFailed = false;
#else
constexpr bool kSaysWhatFailed = true;
#endif

// Where a fatal stop happened, given the return address of the failing check, as the two
// numbers the fatal message shows (segment and offset on DOS).
void FaultLocation(const void* returnAddress, std::uint16_t& segment, std::uint16_t& offset);

}  // namespace host
