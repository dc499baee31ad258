// The check (tarvik --check, TARVIK /CHECK), in the code a dry run: the road of a run gone with its
// writes held back by the host, each step told on standard output, and ended with the status the
// run would end with. A line's words are written once for both hosts, with shorter ones for
// TARVIK.COM where it lacks the room; a host adds host paths where it has them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host.h"
#include "text/short_text.h"

// Makes this run a dry run: from now on every file and console call of the core goes to the dry
// run's own (io/io.h), which read what a run reads and hold every write back. Returns how many
// files the process can open at once, which the dry run counts against as the run goes.
std::uint16_t StartDryRun();
bool DryRun();

// A line's words on a host that explains (Linux), or the shorter ones of TARVIK.COM.
template <std::size_t N, std::size_t M>
constexpr const char* Wording(const char (&longer)[N], const char (&shorter)[M]) {
  if constexpr (host::kExplains) {
    return longer;
  } else {
    return shorter;
  }
}

// A line of a check, where this run is one. words: the label, then '|' and the words after the
// text (and its host path), then, for a line with a number, '|' and the words after the number:
// "Log|, | bytes". A leading '~' has the host add the host path that the text leads to. text is a
// counted text (a ShortText or a file's path), or none.
void ShowLine(const char* words, const void* text, host::Position number);
inline void Show(const char* words) {
  ShowLine(words, nullptr, 0);
}
template <std::uint16_t Room>
void Show(const char* words, const CountedText<Room>& text, host::Position number = 0) {
  ShowLine(words, &text, number);
}
// As ShowLine, for a line without a number, with why's reason, where the host tells reasons.
void ShowLineWhy(const char* words, const void* text, host::Status why);
template <std::uint16_t Room>
void ShowWhy(const char* words, const CountedText<Room>& text, host::Status why) {
  if constexpr (host::kExplains) {
    ShowLineWhy(words, &text, why);
  } else {
    ShowLine(words, &text, 0);
  }
}
// Begins a line as ShowLine does, with the label of words, for text of the caller's own; returns
// what follows the label's '|', or nullptr.
const char* BeginLine(ShortText& head, const char* words);

// The run ends here with status 0 (a local logon, no dropped carrier), for the reason in words
// ("Ends|..."): the check says so and goes on as the run would for a call that dropped carrier.
// Nothing after it changes the status the check foretells.
void ShowEarlyEnd(const char* words);
// Whether the check has said that the run ends before where it has come: its later lines are what
// a dropped call would meet.
bool DryRunEnded();
// Only writing would tell how the run ends, for the reason in words ("Cannot know|..."); said
// once.
void ShowUnknowable(const char* words);
// The check's last line, the status a run would end with, which the process then ends with:
// code, unless the run ended before.
[[noreturn]] void EndDryRun(host::Status code);
