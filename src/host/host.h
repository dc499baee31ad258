// The only way out of the core. Every call the core makes to the machine goes through these
// functions; each host (Linux, MS-DOS) defines all of them, and a host for tests may stand in
// front of one. What differs between the hosts' builds comes from the small header that each
// host keeps beside its own code, host_traits.h, on the include path of its build.
//
// Paths reach the host exactly as the core built them, in DOS form (drive letter and colon,
// backslash between names), as counted bytes without a terminator. The core has already refused
// paths longer than 79 characters and paths holding control bytes, so a host may rely on both.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host_traits.h"  // Position, kExplains, kGuardsSharing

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

struct Path {
  const char* chars;
  std::uint8_t length;
};

// Counted bytes of the core's own words.
struct Text {
  const char* chars;
  std::uint16_t length;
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

// The attributes of a path, as a set of these bits; 0 when it does not exist or cannot be asked,
// and kCannotAsk alone where the host had no handle left to ask with (too many open files): no
// answer, which the search takes for "not a file" all the same.
enum : std::uint8_t { kExists = 1, kDirectory = 2, kVolumeLabel = 4, kCannotAsk = 8 };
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

// Standard output, for the fatal message only (as far as the core goes); the host adds its own
// line end.
void StandardOutputLine(const char* text, std::uint16_t length);

// Memory for the backward reader's buffer: nullptr when there is not that much free.
void* Allocate(std::uint16_t size);
void Release(void* block);

// Ends the process; the exit status is the low 8 bits of code.
[[noreturn]] void Exit(std::uint16_t code);

// One line of the run's own account, in the core's words. kind says what the line is about; the
// host puts it where its sysop reads it. The line is head, then, when path has a length, the host
// path that path names, then, when withReason, the host's own words for why its last failed call
// failed, then tail; a host that shows neither host paths nor reasons leaves them out. The fatal
// cause and warnings come only from a host that explains (kExplains); every host gives a check's
// lines.
enum class Account : std::uint8_t {
  kFatalCause,  // what stopped the run, just before the fatal message
  kWarning,     // something the run met that keeps it from doing its work, though it ends with 0
  kDryRun,      // a step of a check (a dry run), on standard output
};
void Explain(Account kind, Text head, Path path, bool withReason, Text tail);

// The check: the road of a run gone with its writes held back. From this call on, the host
// writes, cuts and creates nothing: Create answers as it would and gives a handle of an empty
// file on which nothing lands, and so does an Open of the path it last answered so; Write
// answers 0.
void HoldBackWrites();
// Whether count more bytes can surely be written to the file at path (or made there): false
// where its disk, or the host's limit of a file's size, leaves so little room that only writing
// would tell.
bool Room(Path path, Position count);
// Whether the two paths lead to the same file, as a link to another file does.
bool SameFile(Path a, Path b);
// How many more files the process can open at once.
std::uint16_t FreeHandles();
// Whether text, a search list's entry, names a directory as a path of the host's own, where a
// DOS path belongs (/srv/bbs/c/BBS); never on a host whose paths are DOS paths. Only a host that
// explains is asked.
bool IsHostDirectory(Path text);

// Where a fatal stop happened, given the return address of the failing check, as the two
// numbers the fatal message shows (segment and offset on DOS).
void FaultLocation(const void* returnAddress, std::uint16_t& segment, std::uint16_t& offset);

}  // namespace host
