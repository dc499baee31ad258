// What the Linux build of the core is given by its host (see host/host.h).
#pragma once

#include <cstdint>

namespace host {

// A status code (host/host.h), and with it, where a host call failed, that call's own reason: an
// errno, or one of the host's own (negative). It stands where a code does: compared, copied and
// given as one, so that the reason goes wherever its status goes and no later call can change it.
struct Status {
  std::uint16_t code;
  int reason;
  constexpr Status(std::uint16_t status = 0, int why = 0) : code(status), reason(why) {}
  constexpr operator std::uint16_t() const { return code; }
};

// Whether a status 5 is a refusal (the file's mode, an attribute, a read-only mount, something
// standing in the file's place) rather than a fault of the disk or the system, which no change of
// the board's files mends: the explanation's fix follows the call's own reason.
bool IsRefusal(Status status);

}  // namespace host

// The fatal stop (text/fatal.h).
[[noreturn]] void RunFail(host::Status code);

namespace host {

// Positions and sizes as wide as Linux files go.
using Position = std::uint64_t;
// The host explains a fatal stop, on standard error, so the core keeps an account of its failures.
constexpr bool kExplains = true;
// The run's shared buffers are checked on every use (state/run_state.h): a stage that reads a
// text another stage has since written over stops the program at once.
constexpr bool kGuardsSharing = true;

// Files may be links to each other, so one file can be had under two names.
constexpr bool kLinks = true;

// An open for writing breaks a lease and tells a watcher of a write: a check opens nothing so and
// asks host::MayWrite instead.
constexpr bool kQuietWriteOpen = false;

// The backward reader passes over the rest of a long line a block at a time, once it holds all
// it keeps of it: a last line of megabytes then costs little more than its reads. TARVIK.COM
// lacks the bytes.
constexpr bool kSkipsInBlock = true;

// Whether a dry run can foretell that a run finds no handle left, by counting them
// (FreeHandles). Here it cannot: the walk of a path holds a descriptor for each directory on its
// way, so what a run needs depends on the board's depth, and a call refused for want of
// descriptors is told as it happens (a warning) and in a dry run as what it cannot know.
constexpr bool kHandlesForeseen = false;

// The search list's own variable, used instead of PATH where it is set.
constexpr char kOwnSearchList[] = "TARVIK_PATH";

// A check's call of the fatal stop: the compiler's own call of RunFail.
[[noreturn, gnu::always_inline]] inline void CallFatalStop(Status code) {
  ::RunFail(code);
}

}  // namespace host
