// Binds the core's host interface to the Linux host through the counters and faults of
// support/test_host.h.
#include "support/test_host.h"

#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <map>

// The Linux host beneath, compiled for the tests as posix_host (TARVIK_POSIX_HOST): its calls are
// those of host/host.h.
namespace posix_host {
// Each name in the host's call list becomes a declaration here with exactly the type of its host::
// namesake, so the two sets of signatures cannot drift apart.
#define TARVIK_TEST_HOST_BENEATH(name) decltype(host::name) name;
TARVIK_HOST_CALLS(TARVIK_TEST_HOST_BENEATH)
#undef TARVIK_TEST_HOST_BENEATH
}  // namespace posix_host

namespace test_host {
namespace {

using host::Status;

// kAny stands last in Op, so its value equals the number of real calls. It is therefore one past
// the end of the calls array and must not reach Count.
constexpr int kOps = static_cast<int>(Op::kAny);
constexpr int kMaxFaults = 4;

struct Fault {
  bool armed;
  bool lasting;  // stays armed once it fires
  Op op;
  std::uint32_t remaining;  // calls of op still to pass before this one fails
  Status status;            // with its reason
};

// The errno a real machine gives with status.
int TypicalReason(std::uint16_t status) {
  switch (status) {
    case host::kFileNotFound:
      return ENOENT;
    case host::kPathNotFound:
      return ENOTDIR;
    case host::kTooManyFiles:
      return EMFILE;
    case host::kAccessDenied:
      return EACCES;
    case host::kDiskWriteError:
      return ENOSPC;
    default:
      return EIO;
  }
}

// Reset assigns State{}, so zero in every field must mean the plain host. A cap or limit of 0 is a
// real setting, which is why capped and limited are flags of their own.
struct State {
  std::uint32_t calls[kOps];
  std::uint64_t bytesRead;
  std::uint64_t bytesWritten;
  // Signed because Reset sets it to 0 while files may still be open: closing one of those
  // afterwards takes it to -1.
  int openFiles;
  int mostOpenFiles;
  Fault faults[kMaxFaults];
  std::uint32_t fired;
  bool capped;
  std::uint16_t cap;
  bool readOnly;
  std::uint16_t room;
  std::uint32_t growthFrom;  // Writes of bytes still to pass, counting this one, before growth is
                             // refused; 0 for never
  std::uint16_t growthRoom;
  bool limited;
  host::Position limit;
  std::uint32_t killAt;  // failable calls still to pass, counting this one; 0 for never
  // Where each open file's next read or write goes, as the host beneath keeps it: a refusal of
  // growth needs to know.
  std::map<host::Handle, host::Position> at;
  Call* trace;
  std::uint32_t traceCapacity;
  std::uint32_t* traced;
  void (*exitHook)(std::uint16_t);
};
State state;

// What the process holds, for CloseAll.
constexpr int kMaxHeld = 64;
// These two tables stand outside State, so Reset does not forget what is still held and a later
// CloseAll can give it back.
int heldFiles[kMaxHeld];  // handle + 1, 0 for a free slot
void* heldBlocks[kMaxHeld];

// A newly opened file starts at position 0, also when its handle number was used before. With all
// 64 slots taken the handle is not noted, and CloseAll will then not close it.
void Hold(host::Handle file) {
  state.at[file] = 0;
  for (int& slot : heldFiles) {
    if (slot == 0) {
      // Handle 0 is stored as 1, which keeps it apart from a free slot.
      slot = file + 1;
      return;
    }
  }
}

void Let(host::Handle file) {
  for (int& slot : heldFiles) {
    if (slot == file + 1) slot = 0;
  }
}

// The record of the call just made, or nullptr when none is kept.
Call* Record(Op op, Status status, host::Handle file, host::Path* path = nullptr,
             host::Access access = host::Access::kRead) {
  if (state.trace == nullptr) return nullptr;
  // The count goes up even when the array is full, so it can exceed the capacity. Whoever reads
  // the records must take the smaller of the two, as the fault sweep does with its 512.
  std::uint32_t at = (*state.traced)++;
  if (at >= state.traceCapacity) return nullptr;
  Call& call = state.trace[at];
  call = Call{};
  call.op = op;
  call.status = status;
  call.file = file;
  call.access = access;
  if (path != nullptr) {
    // The record was just zeroed and holds 80 characters, so cutting the path at 79 leaves a
    // closing zero byte.
    call.pathLength = path->length < 79 ? path->length : 79;
    for (int i = 0; i < call.pathLength; ++i) call.path[i] = path->chars[i];
  }
  return &call;
}

void Count(Op op) {
  ++state.calls[static_cast<int>(op)];
}

// Counts a failable call; true, with the status to give, when an armed fault fires on it.
bool Fails(Op op, Status& status) {
  Count(op);
  // The kill comes after the count but before any fault is looked at or the host beneath is
  // called, so the call leaves no trace record and nothing of it reaches the disk.
  if (state.killAt > 0 && --state.killAt == 0) kill(getpid(), SIGKILL);
  bool fails = false;
  for (Fault& fault : state.faults) {
    if (!fault.armed || (fault.op != op && fault.op != Op::kAny)) continue;
    // With n = 2 the first matching call takes remaining from 2 to 1 and passes; the second takes
    // it to 0 and fires. All armed faults count the same call, so the loop does not stop at the
    // first that fires.
    if (--fault.remaining > 0) continue;
    if (fault.lasting) {
      // Back to 1, so that the next matching call brings it to 0 and fires again.
      fault.remaining = 1;
    } else {
      fault.armed = false;
    }
    // Two faults that fire on one call add 2 here, while the call gets the status of the one in
    // the earlier slot.
    ++state.fired;
    if (!fails) status = fault.status;
    fails = true;
  }
  return fails;
}

// Asks the host beneath directly, so the question does not show up in the test's own count of
// Attributes calls.
bool Exists(host::Path path) {
  return (posix_host::Attributes(path) & host::kExists) != 0;
}

}  // namespace

// Also drops the trace and the exit hook, so Trace and OnExit must be called after it, not before.
void Reset() {
  state = State{};
}

// When calls is given, count must be too: Record writes through it without a check.
void Trace(Call* calls, std::uint32_t capacity, std::uint32_t* count) {
  state.trace = calls;
  state.traceCapacity = capacity;
  state.traced = count;
  if (count != nullptr) *count = 0;
}

void OnExit(void (*hook)(std::uint16_t code)) {
  state.exitHook = hook;
}

// Goes straight to the host beneath, so armed faults cannot stop the clean-up and it is neither
// counted nor traced.
void CloseAll() {
  for (int& slot : heldFiles) {
    if (slot != 0) posix_host::Close(static_cast<host::Handle>(slot - 1));
    slot = 0;
  }
  for (void*& block : heldBlocks) {
    if (block != nullptr) posix_host::Release(block);
    block = nullptr;
  }
  state.openFiles = 0;
  state.mostOpenFiles = 0;
}

std::uint32_t Calls(Op op) {
  if (op != Op::kAny) return state.calls[static_cast<int>(op)];
  std::uint32_t all = 0;
  for (std::uint32_t calls : state.calls) all += calls;
  return all;
}

std::uint64_t BytesRead() {
  return state.bytesRead;
}

std::uint64_t BytesWritten() {
  return state.bytesWritten;
}

int OpenFiles() {
  return state.openFiles;
}

int MostOpenFiles() {
  return state.mostOpenFiles;
}

namespace {

void Arm(bool lasting, Op op, std::uint32_t n, std::uint16_t status, int reason) {
  // An n of 0 arms nothing and takes no slot; the sweep's run without a fault relies on this. When
  // all four slots are taken, the loop below ends and the new fault is dropped silently.
  if (n == 0) return;
  for (Fault& fault : state.faults) {
    if (fault.armed) continue;
    fault =
        Fault{true, lasting, op, n, Status{status, reason != 0 ? reason : TypicalReason(status)}};
    return;
  }
}

}  // namespace

void FailNth(Op op, std::uint32_t n, Status status, int reason) {
  Arm(false, op, n, status, reason);
}

void FailFrom(Op op, std::uint32_t n, Status status, int reason) {
  Arm(true, op, n, status, reason);
}

std::uint32_t FaultsFired() {
  return state.fired;
}

void CapAllocate(std::uint16_t cap) {
  state.capped = true;
  state.cap = cap;
}

void SetFilesReadOnly(bool readOnly) {
  state.readOnly = readOnly;
}

void SetRoom(std::uint16_t room) {
  state.room = room;
}

void RefuseGrowthFrom(std::uint32_t n, std::uint16_t room) {
  state.growthFrom = n;
  state.growthRoom = room;
}

void LimitFileSize(host::Position limit) {
  state.limited = true;
  state.limit = limit;
}

void KillAt(std::uint32_t n) {
  state.killAt = n;
}

namespace {

// How many of count bytes, written at the file's position, a disk that refuses growth or a
// file-size limit takes.
std::uint16_t Taken(host::Handle file, std::uint16_t count) {
  bool refusing = state.growthFrom > 0 && --state.growthFrom == 0;
  // Once the count runs out it is held at 1, so each later write of bytes refuses growth as well.
  // With n = 3 two writes pass, and the third and all after it are refused room.
  if (refusing) state.growthFrom = 1;
  if (!refusing && !state.limited) return count;
  std::uint64_t at = state.at[file];
  struct stat info;
  if (fstat(file, &info) != 0) return 0;
  std::uint64_t taken = count;
  if (refusing) {
    std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
    // Bytes that land on existing ones need no room. With size 300, position 290, count 50 and
    // growthRoom 10, held is 10, 40 bytes would be growth, 10 of them are granted, and taken is
    // 20. growthRoom is then 0 for every file.
    std::uint64_t held = size > at ? size - at : 0;
    if (taken > held) {
      std::uint64_t grown = std::min<std::uint64_t>(taken - held, state.growthRoom);
      state.growthRoom = static_cast<std::uint16_t>(state.growthRoom - grown);
      taken = held + grown;
    }
  }
  if (state.limited) {
    // With a limit of 300 and a position of 290, 10 bytes fit; at or past the limit none do.
    std::uint64_t below = state.limit > at ? state.limit - at : 0;
    taken = std::min(taken, below);
  }
  return static_cast<std::uint16_t>(taken);
}

}  // namespace

}  // namespace test_host

namespace host {

using test_host::Op;
using test_host::state;

Status Open(Path path, Access access, Handle& file) {
  Status status = 0;
  if (!test_host::Fails(Op::kOpen, status)) {
    // Only a file that exists can be read-only, so opening a missing one still gets the host's own
    // answer. An armed fault comes before this check.
    if (state.readOnly && access != Access::kRead && test_host::Exists(path)) {
      status = Status{host::kAccessDenied, EACCES};
    } else {
      status = posix_host::Open(path, access, file);
    }
  }
  if (status == 0) {
    if (++state.openFiles > state.mostOpenFiles) state.mostOpenFiles = state.openFiles;
    test_host::Hold(file);
  }
  test_host::Record(Op::kOpen, status, status == 0 ? file : 0, &path, access);
  return status;
}

Status Create(Path path, Handle& file) {
  // Fault first, then the read-only check, then the host beneath. The file is given a handle,
  // counted and held only when the status is 0.
  Status status = 0;
  if (!test_host::Fails(Op::kCreate, status)) {
    if (state.readOnly && test_host::Exists(path)) {
      status = Status{host::kAccessDenied, EACCES};
    } else {
      status = posix_host::Create(path, file);
    }
  }
  if (status == 0) {
    if (++state.openFiles > state.mostOpenFiles) state.mostOpenFiles = state.openFiles;
    test_host::Hold(file);
  }
  test_host::Record(Op::kCreate, status, status == 0 ? file : 0, &path);
  return status;
}

Status CreateNew(Path path, Handle& file) {
  Status status = 0;
  if (!test_host::Fails(Op::kCreateNew, status)) status = posix_host::CreateNew(path, file);
  if (status == 0) {
    if (++state.openFiles > state.mostOpenFiles) state.mostOpenFiles = state.openFiles;
    test_host::Hold(file);
  }
  test_host::Record(Op::kCreateNew, status, status == 0 ? file : 0, &path);
  return status;
}

Status Read(Handle file, void* into, std::uint16_t count, std::uint16_t& got) {
  Status status = 0;
  // Cleared first, so a call that a fault stops reports no bytes and leaves the position where it
  // was.
  got = 0;
  if (!test_host::Fails(Op::kRead, status)) status = posix_host::Read(file, into, count, got);
  if (status == 0) state.bytesRead += got;
  state.at[file] += got;
  test_host::Record(Op::kRead, status, file);
  return status;
}

Status Write(Handle file, const void* from, std::uint16_t count) {
  Status status = 0;
  if (!test_host::Fails(Op::kWrite, status)) {
    // A write of nothing is a cut: it skips Taken, so it neither uses up the countdown of
    // RefuseGrowthFrom nor is held back by a limit.
    std::uint16_t taken = count > 0 ? test_host::Taken(file, count) : 0;
    if (taken < count) {
      // What the disk takes goes onto it before the failure.
      if (taken > 0 && posix_host::Write(file, from, taken) == 0) state.at[file] += taken;
      status = Status{host::kDiskWriteError, ENOSPC};
    } else {
      status = posix_host::Write(file, from, count);
      if (status == 0) state.at[file] += count;
    }
  } else {
    // What fits goes onto the disk before the failure; the failures after it find no room.
    std::uint16_t part = count < state.room ? count : state.room;
    // The position moves by what went down even though the call fails, or later growth would be
    // reckoned from the wrong place.
    if (part > 0 && posix_host::Write(file, from, part) == 0) state.at[file] += part;
    // Spent by the first write that a fault fails, whatever its size: a cut that fails first
    // leaves nothing for the next.
    state.room = 0;
  }
  // Bytes put down by a write that failed in part are not counted here.
  if (status == 0) state.bytesWritten += count;
  if (test_host::Call* call = test_host::Record(Op::kWrite, status, file)) call->count = count;
  return status;
}

Status Seek(Handle file, Position offset) {
  Status status = 0;
  if (!test_host::Fails(Op::kSeek, status)) status = posix_host::Seek(file, offset);
  if (status == 0) state.at[file] = offset;
  if (test_host::Call* call = test_host::Record(Op::kSeek, status, file)) call->offset = offset;
  return status;
}

Status Size(Handle file, Position& size) {
  Status status = 0;
  if (!test_host::Fails(Op::kSize, status)) status = posix_host::Size(file, size);
  test_host::Record(Op::kSize, status, file);
  return status;
}

Status Close(Handle file) {
  Status status = 0;
  if (!test_host::Fails(Op::kClose, status)) status = posix_host::Close(file);
  // A close that fails leaves the handle counted as open and held, so CloseAll can still close it.
  if (status == 0) {
    --state.openFiles;
    test_host::Let(file);
  }
  test_host::Record(Op::kClose, status, file);
  return status;
}

// From here on, calls that only use Count cannot be failed, are not traced and do not advance
// KillAt. Allocate is the exception.
std::uint8_t Attributes(Path path) {
  test_host::Count(Op::kAttributes);
  return posix_host::Attributes(path);
}

char CurrentDrive() {
  test_host::Count(Op::kCurrentDrive);
  return posix_host::CurrentDrive();
}

bool CurrentDirectory(char drive, char* into, std::uint16_t capacity, std::uint16_t& length) {
  test_host::Count(Op::kCurrentDirectory);
  return posix_host::CurrentDirectory(drive, into, capacity, length);
}

bool Environment(const char* name, char* into, std::uint16_t capacity, std::uint16_t& length) {
  test_host::Count(Op::kEnvironment);
  return posix_host::Environment(name, into, capacity, length);
}

void ClearScreen() {
  test_host::Count(Op::kClearScreen);
  posix_host::ClearScreen();
}

void ConsoleLine(const char* text, std::uint16_t length) {
  test_host::Count(Op::kConsoleLine);
  posix_host::ConsoleLine(text, length);
}

void StandardOutputLine(const char* text, std::uint16_t length) {
  test_host::Count(Op::kStandardOutputLine);
  posix_host::StandardOutputLine(text, length);
}

void Explain(Account kind, Text head, Path path, Status why, Text tail) {
  test_host::Count(Op::kExplain);
  posix_host::Explain(kind, head, path, why, tail);
}

// Asks as the host beneath does; a file made read-only here is so to this question too.
Status MayWrite(Path path) {
  test_host::Count(Op::kMayWrite);
  if (state.readOnly && test_host::Exists(path)) return Status{host::kAccessDenied, EACCES};
  return posix_host::MayWrite(path);
}

// The answer is the real disk's: SetRoom, RefuseGrowthFrom and LimitFileSize do not change it.
bool Room(Path path, Position count) {
  test_host::Count(Op::kRoom);
  return posix_host::Room(path, count);
}

bool SameFile(Path a, Path b) {
  test_host::Count(Op::kSameFile);
  return posix_host::SameFile(a, b);
}

std::uint16_t FreeHandles() {
  test_host::Count(Op::kFreeHandles);
  return posix_host::FreeHandles();
}

// A handle taken this way does not enter OpenFiles or the table of held files.
void TakeHandle(bool take) {
  test_host::Count(Op::kTakeHandle);
  posix_host::TakeHandle(take);
}

bool IsHostDirectory(Path text) {
  test_host::Count(Op::kIsHostDirectory);
  return posix_host::IsHostDirectory(text);
}

void* Allocate(std::uint16_t size) {
  Status unused = 0;
  // Fails stands first so that the call is counted even when the cap refuses it. A cap of 127
  // refuses a block of 128 and lets one of 127 through.
  bool refused = test_host::Fails(Op::kAllocate, unused) || (state.capped && size > state.cap);
  void* block = refused ? nullptr : posix_host::Allocate(size);
  if (block != nullptr) {
    for (void*& slot : test_host::heldBlocks) {
      if (slot == nullptr) {
        slot = block;
        break;
      }
    }
  }
  test_host::Record(Op::kAllocate, block == nullptr ? 203 : 0, 0);
  return block;
}

void Release(void* block) {
  test_host::Count(Op::kRelease);
  for (void*& slot : test_host::heldBlocks) {
    if (slot == block && block != nullptr) slot = nullptr;
  }
  posix_host::Release(block);
}

void Exit(std::uint16_t code) {
  // Counted before the hook runs, so a hook that reads Calls sees this Exit too. The hook may jump
  // away, and then nothing below it happens.
  test_host::Count(Op::kExit);
  if (state.exitHook != nullptr) state.exitHook(code);
  posix_host::Exit(code);
  __builtin_unreachable();
}

void FaultLocation(const void* returnAddress, std::uint16_t& segment, std::uint16_t& offset) {
  test_host::Count(Op::kFaultLocation);
  posix_host::FaultLocation(returnAddress, segment, offset);
}

}  // namespace host
