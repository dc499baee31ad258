// The fatal stop, the check that leads to it, and the record of what failed, which a host that
// explains (host::kExplains) is given in words just before the fatal message. For a host that
// does not, no record is kept and no words are compiled in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host.h"
#include "text/text_file.h"

// What was being done to a file when it failed.
enum class Operation : std::uint8_t { kOpen, kCreate, kAppend, kRead, kWrite, kClose };
// Why: its host call failed (the reason is then the host's), or the core refused it itself.
enum class Refusal : std::uint8_t {
  kHostCall,
  kPathTooLong,  // more than 79 characters
  kControlByte,  // a byte below 32
  kNotOpen,      // the file is not open for it (or was never given a path)
};

void RecordFailure(const TextFile& file, Operation operation, Refusal refusal);
bool LastFailureWasOf(const TextFile& file);

// Records, when status is not 0, that operation on file failed; returns status. The record
// keeps the last failure until the next one.
inline host::Status NoteFailure(host::Status status, const TextFile& file, Operation operation,
                                Refusal refusal = Refusal::kHostCall) {
  if constexpr (host::kExplains) {
    if (status != 0) RecordFailure(file, operation, refusal);
  }
  return status;
}
// Whether the last failure recorded was of file (a close of a file whose open failed is that
// open's doing); never, where no record is kept.
inline bool LastFailureWas(const TextFile& file) {
  if constexpr (host::kExplains) return LastFailureWasOf(file);
  return false;
}

// Records a refusal of the core's own that no file operation made: words say what was refused
// and why (they are copied).
void NoteRefusalWords(const ShortText& words);
inline void NoteRefusal(const ShortText& words) {
  if constexpr (host::kExplains) NoteRefusalWords(words);
}

// The fatal stop: "Runtime error NNN at SSSS:OOOO." on standard output, then the exit status.
// Every text file still open for writing has its buffer written out first. A host that explains
// is told first what failed: the last failure recorded.
[[noreturn]] void RunFail(host::Status code);

// The check that follows every text-file operation whose status the caller does not test. Its
// call of RunFail is the host's (host_traits.h): TARVIK.COM's is shorter than the compiler's.
[[gnu::always_inline]] inline void Check(host::Status status) {
  if (status != 0) host::CallFatalStop(status);
}
