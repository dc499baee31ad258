// The one record of a run, filled stage by stage: each stage reads what the stages before it
// put here. Texts that the run uses one after the other share a buffer, so that the record costs
// no more stack than the run needs at once: TARVIK.COM runs in a few KB. Each text of a shared
// buffer is reached by its name (Take to write it, Use to read it); where the build checks
// (host::kGuardsSharing), reading a text that a later one has since written over stops the
// program at once.
#pragma once

#include <type_traits>

#include "host/host.h"
#include "text/short_text.h"

// The texts that share a buffer, in the order the stages write them.
enum class Held : std::uint8_t {
  kNothing,
  // The first buffer.
  kCurrentDir,  // C:\BBS\NODE1 (the root of drive C is C:\), until the drop file opens
  kPortName,    // then line 1 of the drop file, until it is told from a local logon
  kNodeText,    // then line 4, until the log's path is made of it
  kLastEntry,   // then the log's last entry, until the notice is chosen
  // then the entry to be added to the log, begun as the last entry (HandOver), whose first five
  // characters are the entry's prefix
  kEntry,
  // The second buffer.
  kBbsDir,      // no trailing backslash; may be empty (the drive's root); until the notice opens
  kNoticeLine,  // then each line of the sysop's notice as it is copied
  kCutTail,     // then what the log's opening for its entry cut at a Ctrl-Z, to give it back
};

struct NoName {};

// A buffer of the record and, where the build checks, the name it was last written under.
struct SharedText {
  ShortText text;
  [[no_unique_address]] std::conditional_t<host::kGuardsSharing, Held, NoName> held;
};

// What the drop file gives for the rest of the run. Its port and node number are needed only
// while it is read, and lie in the record's first shared buffer.
struct DropInfo {
  ShortText userRecord;
};

struct RunState {
  SharedText first;   // kCurrentDir to kEntry
  SharedText second;  // kBbsDir to kCutTail
  DropInfo drop;
  ShortText activityPath;
  // The drop file's path as the run read it, where a file may be a link to another (host::kLinks):
  // the notice is never written over it.
  [[no_unique_address]] std::conditional_t<host::kLinks, FilePath, NoName> dropFilePath;
};

template <typename State>
auto& BufferOf(State& state, Held name) {
  return name >= Held::kBbsDir ? state.second : state.first;
}

// The text called name, to be written: from now on the buffer holds that text.
template <typename State>
ShortText& Take(State& state, Held name) {
  auto& buffer = BufferOf(state, name);
  if constexpr (host::kGuardsSharing) buffer.held = name;
  return buffer.text;
}

// The text called name, to be read or changed in place; the buffer must still hold it.
template <typename State>
auto& Use(State& state, Held name) {
  auto& buffer = BufferOf(state, name);
  if constexpr (host::kGuardsSharing) {
    if (buffer.held != name) __builtin_trap();
  }
  return buffer.text;
}

// The buffer handed from the text called from, which it must still hold, to the text called to,
// which begins as from's text stands.
inline ShortText& HandOver(RunState& state, Held from, Held to) {
  Use(state, from);
  return Take(state, to);
}
