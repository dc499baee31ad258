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

#include "host_traits.h"  // Status, Position, kExplains, kGuardsSharing, kLinks

namespace host {

// A Status (host_traits.h) is 0 for success, else one of these codes: those of DOS, and those
// that the text-file layer and the backward reader add. Where the host explains, a status that a
// failing host call gave also holds that call's own reason, handed on with it.
enum : std::uint16_t {
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyFiles = 4,
  kAccessDenied = 5,
  kFileExists = 80,       // the name is there, where only a new file was asked for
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

// How a file is opened: to be read; to be read, refused where it cannot be written too (as the
// backward reader opens the log); or to be written (the host treats it as kReadWrite).
enum class Access : std::uint8_t { kRead, kReadWrite, kWrite };

// Files as raw bytes. Offsets are from the start of the file.
Status Open(Path path, Access access, Handle& file);
Status Create(Path path, Handle& file);  // create, or cut to zero length; open for writing
// Creates a file that is not there yet and opens it for writing; kFileExists, touching nothing,
// where the name is there (a file, or a link, leading anywhere). Asked only where host::kLinks.
Status CreateNew(Path path, Handle& file);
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
// path that path names, then, when why is the status of a failed host call, the host's own words
// for that call's reason, then tail; a host that shows neither host paths nor reasons leaves them
// out. The fatal
// cause and warnings come only from a host that explains (kExplains); every host gives a check's
// lines.
enum class Account : std::uint8_t {
  kFatalCause,  // what stopped the run, just before the fatal message
  kWarning,     // something the run met that keeps it from doing its work, though it ends with 0
  kDryRun,      // a step of a check (a dry run), on standard output
};
void Explain(Account kind, Text head, Path path, Status why, Text tail);

// Questions for the check, which goes the run's road with its writes held back (io/io.h): each
// changes nothing and opens nothing for writing where the host can help it.
//
// Whether the file at path could be opened for writing, or, where it is not there, made in its
// directory: 0, or the status that the open or the creation would give.
Status MayWrite(Path path);
// Whether count more bytes can surely be written to the file at path (or made there): false
// where its disk, or the host's limit of a file's size, leaves so little room that only writing
// would tell.
bool Room(Path path, Position count);
// Whether the two paths lead to the same file, as a link to another file does.
bool SameFile(Path a, Path b);
// How many more files the process can open at once.
std::uint16_t FreeHandles();
// A check holds back a file that a run would hold open (take), or no longer (not take): one
// handle fewer, or one more again, for every open of the process, as the run's file would take
// one; nothing is opened for it. Only a host that cannot foresee its handles by counting them
// (host::kHandlesForeseen false) is asked.
void TakeHandle(bool take);
// Whether text, a search list's entry, names a directory as a path of the host's own, where a
// DOS path belongs (/srv/bbs/c/BBS); never on a host whose paths are DOS paths. Only a host that
// explains is asked.
bool IsHostDirectory(Path text);

// Where a fatal stop happened, given the return address of the failing check, as the two
// numbers the fatal message shows (segment and offset on DOS).
void FaultLocation(const void* returnAddress, std::uint16_t& segment, std::uint16_t& offset);

// Every call above, once, for a host that stands in front of another (the tests' host): X(name)
// for each. A new call goes here too.
// clang-format off
#define TARVIK_HOST_CALLS(X)                                                                     \
  X(Open) X(Create) X(CreateNew) X(Read) X(Write) X(Seek) X(Size) X(Close)                                    \
  X(Attributes) X(CurrentDrive) X(CurrentDirectory) X(Environment)                               \
  X(ClearScreen) X(ConsoleLine) X(StandardOutputLine) X(Allocate) X(Release) X(Exit)             \
  X(Explain) X(MayWrite) X(Room) X(SameFile) X(FreeHandles) X(TakeHandle) X(IsHostDirectory) X(FaultLocation)
// clang-format on

}  // namespace host
