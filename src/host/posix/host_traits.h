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

// The search list's own variable, used instead of PATH where it is set.
constexpr char kOwnSearchList[] = "TARVIK_PATH";

// A check's call of the fatal stop: the compiler's own call of RunFail.
[[noreturn, gnu::always_inline]] inline void CallFatalStop(std::uint16_t code) {
  ::RunFail(code);
}

}  // namespace host
