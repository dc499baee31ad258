// A host for tests: the Linux host, with every call counted and any call made to fail on demand.
// Link the library tarvik_test_host (tests/CMakeLists.txt) instead of the Linux host's; the core
// then reaches the machine only through it. Nothing is counted or failed until a test asks.
//
//   test_host::Reset();                                    // at the start of each test
//   test_host::FailNth(test_host::Op::kRead, 2, 5);        // the 2nd Read from now gives 5
//   test_host::FailNth(test_host::Op::kAny, n, 101);       // the nth failable call, whichever
//   test_host::FailFrom(test_host::Op::kWrite, n, 101);    // the nth Write and all after it
//   ... run the code under test ...
//   test_host::Calls(test_host::Op::kRead), test_host::BytesRead(), test_host::FaultsFired()
//
// A sweep over every host call of a run: for n = 1, 2, ... arm kAny at n and run, until a run
// ends with FaultsFired() == 0, which means the run made fewer than n failable calls.
#pragma once

#include <cstdint>

#include "host/host.h"

namespace test_host {

// One per function of host/host.h, from its list of calls.
enum class Op : std::uint8_t {
#define TARVIK_TEST_HOST_OP(name) k##name,
  TARVIK_HOST_CALLS(TARVIK_TEST_HOST_OP)
#undef TARVIK_TEST_HOST_OP
      kAny,  // for FailNth and FailFrom: any failable call; for Calls: every call
};

// Back to the plain Linux host: counters at zero, no armed fault, no cap, files writable.
void Reset();

// Calls of op since Reset, failed ones included; Calls(Op::kAny) counts every call.
std::uint32_t Calls(Op op);
// Bytes that Read handed out and that Write was given, since Reset. A failed call adds none.
std::uint64_t BytesRead();
std::uint64_t BytesWritten();
// Handles that Open and Create gave out, less those that Close took back, since Reset.
int OpenFiles();
// The most handles open at one time since Reset.
int MostOpenFiles();

// Arms a one-shot fault: the nth call of op from now (n = 1 for the very next) fails with status
// and does nothing else. The failable calls are those that can fail on a real machine: Open,
// Create, Read, Write, Seek, Size and Close return the status; Allocate returns no block (status
// is then not used); kAny counts all seven of these and Allocate alike. Up to four faults may be
// armed at once; each counts its own calls.
// The failed call's reason, the errno it hands back with its status, is reason, or, where that is
// 0, one a real machine would give for status (2 ENOENT, 3 ENOTDIR, 4 EMFILE, 5 EACCES, 101
// ENOSPC, any other EIO).
void FailNth(Op op, std::uint32_t n, host::Status status, int reason = 0);
// Arms a lasting fault: the nth call of op from now and every one after it fail with status, as
// on a disk that refuses every write from a point on (FailFrom(Op::kWrite, n, 5), an I/O error),
// cuts (Writes of nothing) too; until Reset. It takes one of the four places that FailNth's
// faults take. A full disk, which refuses only growth, is RefuseGrowthFrom.
void FailFrom(Op op, std::uint32_t n, host::Status status, int reason = 0);
// From the nth Write of bytes from now on, files grow by no more than room bytes, all of them
// together, as on a disk that is full: a Write puts down the bytes that land on what its file
// already holds and those room is left for, and gives 101 when that was not all. Cuts go
// through. Until Reset.
void RefuseGrowthFrom(std::uint32_t n, std::uint16_t room);
// No byte at or past limit is written into any file, as under a file-size limit (ulimit -f): a
// Write puts down the bytes before it and gives 101 when that was not all. Until Reset.
void LimitFileSize(host::Position limit);
// The nth failable call from now is never made: the process is killed (SIGKILL) as it begins.
void KillAt(std::uint32_t n);
// The first Write that a fault fails (a cut too) first writes as many of its bytes as room
// allows (all of them when they are fewer), as a disk with room bytes free takes what fits and
// reports the rest short; later failed Writes then find no room. 0, as after Reset: a failed
// Write writes nothing.
void SetRoom(std::uint16_t room);
// Calls that armed faults have failed since Reset, a lasting fault's every one counted.
std::uint32_t FaultsFired();

// Allocate gives no block larger than cap bytes, as a machine with only that much free.
void CapAllocate(std::uint16_t cap);

// Every existing file is read-only, as with the DOS read-only attribute: opening one for reading
// and writing, or creating over it, is refused with status 5 (access denied). Tests run as root,
// where chmod refuses nothing, so this is how a read-only file is had.
void SetFilesReadOnly(bool readOnly);

// The failable calls, one record each, for tests that must tell which file a call was for.
struct Call {
  Op op;
  host::Status status;  // what the call gave; for Allocate, 203 when it gave no block
  host::Handle file;    // the handle given out (Open, Create) or used
  host::Access access;  // Open only
  std::uint8_t pathLength;
  char path[80];          // Open and Create: the first 79 characters of the path
  std::uint16_t count;    // Write: the bytes it was given
  host::Position offset;  // Seek: where to
};
// Records every failable call from now on into calls (the first capacity of them) and their
// number into count; memory of the test's choosing, so that a forked child can hand it back.
// A null calls stops the recording.
void Trace(Call* calls, std::uint32_t capacity, std::uint32_t* count);

// Exit calls hook(code) first; when the hook returns, the process ends as usual. A hook may
// instead jump back into the test, which then calls CloseAll.
void OnExit(void (*hook)(std::uint16_t code));
// Closes every handle that Open and Create gave out and Close has not taken back, and releases
// every block that Allocate gave and Release has not: what the end of the process would do.
void CloseAll();

}  // namespace test_host
