// What the Linux build of the core is given by its host (see host/host.h).
#pragma once

#include <cstdint>

// The fatal stop (text/fatal.h).
[[noreturn]] void RunFail(std::uint16_t code);

namespace host {

// Positions and sizes as wide as Linux files go.
using Position = std::uint64_t;
// The host explains a fatal stop, on standard error, so the core keeps an account of its failures.
constexpr bool kExplains = true;
// The run's shared buffers are checked on every use (state/run_state.h): a stage that reads a
// text another stage has since written over stops the program at once.
constexpr bool kGuardsSharing = true;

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
[[noreturn, gnu::always_inline]] inline void CallFatalStop(std::uint16_t code) {
  ::RunFail(code);
}

}  // namespace host
