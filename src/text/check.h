// The check (tarvik --check, TARVIK /CHECK): the road of a run gone with its writes held back by
// the host, each step told on standard output, and ended with the status the run would end
// with. A line's words are written once for both hosts, with shorter ones for TARVIK.COM where
// it lacks the room; a host adds host paths where it has them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host.h"
#include "text/short_text.h"

// Makes this run a check: the host holds back every write from now on.
void StartCheck();
bool Checking();

// A line's words on a host that explains (Linux), or the shorter ones of TARVIK.COM.
template <std::size_t N, std::size_t M>
constexpr const char* Words(const char (&longer)[N], const char (&shorter)[M]) {
  if constexpr (host::kExplains) {
    return longer;
  } else {
    return shorter;
  }
}

// How a line shows its text.
enum : std::uint8_t {
  kAsIs = 0,
  kWithHostPath = 1,  // the text is a path: the host path it leads to follows
  kWithReason = 2,    // and then the host's reason for its last failed call
};

// A line of a check, where this run is one. words: its label, then '|' and the words after its
// text (and host path), then, for a line with a number, '|' and the words after the number
// ("Log|, | bytes"). The text is chars (length of them); the number is shown where words hold a
// second '|'.
void TellLine(const char* words, const char* chars, std::uint8_t length, host::Position number,
              std::uint8_t how);
inline void Tell(const char* words) {
  TellLine(words, nullptr, 0, 0, kAsIs);
}
template <std::uint16_t Room>
void Tell(const char* words, const CountedText<Room>& text, host::Position number = 0,
          std::uint8_t how = kAsIs) {
  TellLine(words, text.chars, text.length, number, how);
}
template <std::uint16_t Room>
void TellPath(const char* words, const CountedText<Room>& text, host::Position number = 0) {
  TellLine(words, text.chars, text.length, number, kWithHostPath);
}

// The run ends here with status 0 (a local logon, no dropped carrier), for the reason in words
// ("Decision|..."): the check says so and goes on as the run would for a call that dropped
// carrier. Nothing after it changes the status the check foretells.
void EndsHere(const char* words);
// Only writing would tell how the run ends, for the reason in words ("Cannot know|..."); said
// once.
void CannotKnow(const char* words);
// The check's last line, the status a run would end with, which the process then ends with:
// code, unless the run ended before.
[[noreturn]] void EndCheck(host::Status code);
