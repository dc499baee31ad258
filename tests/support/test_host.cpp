// Binds the core's host interface to the Linux host through the counters and faults of
// support/test_host.h.
#include "support/test_host.h"

#include "host/posix/posix_host.h"

namespace test_host {
namespace {

constexpr int kOps = static_cast<int>(Op::kAny);
constexpr int kMaxFaults = 4;
constexpr host::Status kAccessDenied = 5;

struct Fault {
  bool armed;
  Op op;
  std::uint32_t remaining;  // calls of op still to pass before this one fails
  host::Status status;
};

struct State {
  std::uint32_t calls[kOps];
  std::uint64_t bytesRead;
  std::uint64_t bytesWritten;
  int openFiles;
  Fault faults[kMaxFaults];
  std::uint32_t fired;
  bool capped;
  std::uint16_t cap;
  bool readOnly;
};
State state;

void Count(Op op) {
  ++state.calls[static_cast<int>(op)];
}

// Counts a failable call; true, with the status to give, when an armed fault fires on it.
bool Fails(Op op, host::Status& status) {
  Count(op);
  bool fails = false;
  for (Fault& fault : state.faults) {
    if (!fault.armed || (fault.op != op && fault.op != Op::kAny)) continue;
    if (--fault.remaining > 0) continue;
    fault.armed = false;
    ++state.fired;
    if (!fails) status = fault.status;
    fails = true;
  }
  return fails;
}

bool Exists(host::Path path) {
  return (posix_host::Attributes(path) & host::kExists) != 0;
}

}  // namespace

void Reset() {
  state = State{};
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

void FailNth(Op op, std::uint32_t n, host::Status status) {
  if (n == 0) return;
  for (Fault& fault : state.faults) {
    if (fault.armed) continue;
    fault = Fault{true, op, n, status};
    return;
  }
}

std::uint32_t FaultsFired() {
  return state.fired;
}

void CapLargestFreeBlock(std::uint16_t cap) {
  state.capped = true;
  state.cap = cap;
}

void SetFilesReadOnly(bool readOnly) {
  state.readOnly = readOnly;
}

}  // namespace test_host

namespace host {

using test_host::Op;
using test_host::state;

Status Open(Path path, Access access, Handle& file) {
  Status status = 0;
  if (test_host::Fails(Op::kOpen, status)) return status;
  if (state.readOnly && access == Access::kReadWrite && test_host::Exists(path)) {
    return test_host::kAccessDenied;
  }
  status = posix_host::Open(path, access, file);
  if (status == 0) ++state.openFiles;
  return status;
}

Status Create(Path path, Handle& file) {
  Status status = 0;
  if (test_host::Fails(Op::kCreate, status)) return status;
  if (state.readOnly && test_host::Exists(path)) return test_host::kAccessDenied;
  status = posix_host::Create(path, file);
  if (status == 0) ++state.openFiles;
  return status;
}

Status Read(Handle file, void* into, std::uint16_t count, std::uint16_t& got) {
  Status status = 0;
  got = 0;
  if (test_host::Fails(Op::kRead, status)) return status;
  status = posix_host::Read(file, into, count, got);
  if (status == 0) state.bytesRead += got;
  return status;
}

Status Write(Handle file, const void* from, std::uint16_t count) {
  Status status = 0;
  if (test_host::Fails(Op::kWrite, status)) return status;
  status = posix_host::Write(file, from, count);
  if (status == 0) state.bytesWritten += count;
  return status;
}

Status Seek(Handle file, std::int32_t offset) {
  Status status = 0;
  if (test_host::Fails(Op::kSeek, status)) return status;
  return posix_host::Seek(file, offset);
}

Status Size(Handle file, std::int32_t& size) {
  Status status = 0;
  if (test_host::Fails(Op::kSize, status)) return status;
  return posix_host::Size(file, size);
}

Status Close(Handle file) {
  Status status = 0;
  if (test_host::Fails(Op::kClose, status)) return status;
  status = posix_host::Close(file);
  if (status == 0) --state.openFiles;
  return status;
}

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

std::uint16_t LargestFreeBlock() {
  test_host::Count(Op::kLargestFreeBlock);
  std::uint16_t largest = posix_host::LargestFreeBlock();
  return state.capped && state.cap < largest ? state.cap : largest;
}

void* Allocate(std::uint16_t size) {
  Status unused = 0;
  if (test_host::Fails(Op::kAllocate, unused)) return nullptr;
  return posix_host::Allocate(size);
}

void Release(void* block) {
  test_host::Count(Op::kRelease);
  posix_host::Release(block);
}

void Exit(std::uint16_t code) {
  test_host::Count(Op::kExit);
  posix_host::Exit(code);
}

void FaultLocation(const void* returnAddress, std::uint16_t& segment, std::uint16_t& offset) {
  test_host::Count(Op::kFaultLocation);
  posix_host::FaultLocation(returnAddress, segment, offset);
}

}  // namespace host
