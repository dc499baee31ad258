// What the MS-DOS build of the core is given by its host (see host/host.h).
#pragma once

#include <cstdint>

namespace host {

// A status code (host/host.h) alone: TARVIK.COM tells no reasons.
using Status = std::uint16_t;

// TARVIK.COM explains nothing, so nothing asks why a status 5 came.
constexpr bool IsRefusal(Status) {
  return true;
}

// DOS gives a position as DX:AX, read unsigned (up to 4 GiB - 1 on FAT32).
using Position = std::uint32_t;
// TARVIK.COM shows only the fatal message: the core keeps no account of its failures.
constexpr bool kExplains = false;
// The shared buffers' checks cost bytes that TARVIK.COM lacks; the Linux build runs the same
// stages with them.
constexpr bool kGuardsSharing = false;

// DOS has no links: a file has one name.
constexpr bool kLinks = false;

// An open for writing changes nothing a sysop can see on DOS (no time, no watcher, no lease), and
// it meets what attributes cannot tell, a lock of SHARE's: a check opens files as the run does.
constexpr bool kQuietWriteOpen = true;

// No skip of a long line's rest inside a block in the backward reader: it costs bytes.
constexpr bool kSkipsInBlock = false;

// A dry run counts the handles a run needs against what FILES= leaves (FreeHandles).
constexpr bool kHandlesForeseen = true;

// No search list of its own: PATH it is.
constexpr char kOwnSearchList[] = "";

// A check's call of the fatal stop (text/fatal.h): a near call of three bytes of dos_calls.S's
// RunFailNear, which takes the place from the stack, where the compiler's call of RunFail
// takes six. Each check keeps a call of its own, so the place still names the check.
extern "C" void RunFailNear();
[[noreturn, gnu::always_inline]] inline void CallFatalStop(std::uint16_t code) {
  asm volatile("callw RunFailNear" : : "a"(static_cast<std::uint32_t>(code)) : "memory");
  __builtin_unreachable();
}

}  // namespace host
