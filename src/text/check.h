// The check (tarvik --check, TARVIK /CHECK): the road of a run gone with its writes held back by
// the host, each step told on standard output, and ended with the status the run would end
// with. Its words are the same on every host; a host adds host paths where it has them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host.h"
#include "text/short_text.h"

// Makes this run a check: the host holds back every write from now on.
void StartCheck();
bool Checking();

template <std::size_t N>
constexpr host::Words W(const char (&literal)[N]) {
  return host::Words{literal, N - 1};
}
template <std::uint16_t Room>
host::Words W(const CountedText<Room>& text) {
  return host::Words{text.chars, text.length};
}
template <std::uint16_t Room>
host::Path PathOf(const CountedText<Room>& text) {
  return host::Path{text.chars, text.length};
}

// A line of the check: label in a column of its own, then text; where path has a length, the
// host path it leads to; where withReason, the host's reason for its last failed call; then tail.
void CheckLine(host::Words label, host::Words text, host::Path path = {}, bool withReason = false,
               host::Words tail = {});

// Appends value in decimal digits.
void AppendNumber(ShortText& text, host::Position value);

// The run ends here with status 0, for why (a local logon, no dropped carrier): the check says so
// and goes on as the run would for a call that dropped carrier. Nothing after it changes the
// status the check foretells.
void EndsHere(host::Words why);
// Only writing would tell how the run ends, for why; said once.
void CannotKnow(host::Words why);
// The check's last line, the status a run would end with, which the process then ends with:
// code, unless the run ended before.
[[noreturn]] void EndCheck(host::Status code);
