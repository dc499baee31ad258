// The fatal stop, the check that leads to it, and the record of what failed, which a host that
// explains (host::kExplains) is given in words just before the fatal message. For a host that
// does not, no record is kept and no words are compiled in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host.h"
#include "text/short_text.h"

// What was being done to a file when it failed.
enum class Operation : std::uint8_t { kOpen, kCreate, kAppend, kRead, kWrite, kClose };
// Why: its host call failed (the reason is then the host's), or the core refused it itself.
enum class Refusal : std::uint8_t {
  kHostCall,
  kPathTooLong,  // more than 79 characters
  kControlByte,  // a byte below 32
  kNotOpen,      // the file is not open for it (or was never given a path)
};

void RecordFailure(const FilePath& path, Operation operation, Refusal refusal, host::Status status);
bool LastFailureWasOf(const FilePath& path);

// Records, when status is not 0, that operation on the file at path failed, with status, which
// holds the host's reason where a host call failed; returns status. The record keeps the last
// failure until the next one.
inline host::Status NoteFailure(host::Status status, const FilePath& path, Operation operation,
                                Refusal refusal = Refusal::kHostCall) {
  if constexpr (host::kExplains) {
    if (status != 0) RecordFailure(path, operation, refusal, status);
  }
  return status;
}
// Whether the last failure recorded was of the file at path (a close of a file whose open failed
// is that open's doing); never, where no record is kept.
inline bool LastFailureWas(const FilePath& path) {
  if constexpr (host::kExplains) return LastFailureWasOf(path);
  return false;
}

// Records a refusal of the core's own that no file operation made: words say what was refused
// and why (they are copied).
void NoteRefusalWords(const ShortText& words);
inline void NoteRefusal(const ShortText& words) {
  if constexpr (host::kExplains) NoteRefusalWords(words);
}

// The fatal stop: "Runtime error NNN at SSSS:OOOO." on standard output, then the exit status.
// Every text file still open for writing has its buffer written out first (FlushWriting). A host
// that explains is told first what failed: the last failure recorded.
[[noreturn]] void RunFail(host::Status code);

// Writes out what every text file open for writing holds, as the stop does before the process
// ends: the text-file layer's (text/text_file.h), above this one, reached as a C library's exit
// reaches its buffered files: a weak stand-in here, which does nothing, where that layer is not
// linked in.
void FlushWriting();

// A dry run's stop, set by the dry run as it starts: a hook, so that the stop reaches that layer,
// above this one, without including it.
struct DryRunStop {
  // What failed, as the dry run's line of the stop.
  void (*show)(host::Text head, host::Path path, host::Status why, host::Text tail);
  // Ends the dry run with the status the run would end with; message is the fatal line.
  void (*end)(host::Status code, const CountedText<32>& message);
};
extern const DryRunStop* dryRunStop;

// The check that follows every text-file operation whose status the caller does not test. Its
// call of RunFail is the host's (host_traits.h): TARVIK.COM's is shorter than the compiler's.
[[gnu::always_inline]] inline void Check(host::Status status) {
  if (status != 0) host::CallFatalStop(status);
}
