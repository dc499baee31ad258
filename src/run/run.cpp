#include "run/run.h"

#include "dropfile/drop_file.h"
#include "dryrun/dry_run.h"
#include "host/host.h"
#include "notice/notice.h"
#include "state/run_state.h"
#include "text/fatal.h"
#include "text/text_file.h"

namespace {

// Whether the search could not look for a candidate, for want of descriptors: it does not know
// then that ACTIVITY.001 is nowhere, and its warning of that is not given.
bool searchRefused;

// A hit is a file: it exists and is neither a directory nor a volume label.
bool IsFile(const ShortText& candidate) {
  host::Path path;
  if (ToHostPath(candidate, path) != 0) return false;
  std::uint8_t attributes = host::Attributes(path);
  if (!host::kHandlesForeseen && (attributes & host::kCannotAsk)) {
    searchRefused = true;
    NoHandleLeft(
        path.chars, path.length,
        ": the search could not look for it, as no file descriptor was left (ulimit -n), and"
        " takes it for no file");
  }
  return (attributes & host::kExists) != 0 &&
         (attributes & (host::kDirectory | host::kVolumeLabel)) == 0;
}

// Sets currentDir: the current drive and its directory.
void CurrentDirText(ShortText& text) {
  char drive = host::CurrentDrive();
  drive = Upper(drive);
  JoinInto(text, drive, ":\\");
  std::uint16_t length = 0;
  if (host::CurrentDirectory(drive, text.chars + text.length, kShortTextMax - text.length,
                             length)) {
    text.length = static_cast<std::uint8_t>(text.length + length);
  }
}

// Whether the search list is the host's own variable (TARVIK_PATH on Linux) rather than PATH.
bool OwnSearchList() {
  if constexpr (sizeof host::kOwnSearchList > 1) {
    std::uint16_t length = 0;
    char unused;
    return host::Environment(host::kOwnSearchList, &unused, 0, length);
  }
  return false;
}

// The words of a search that found no ACTIVITY.001, and the fix. On Linux the list is
// TARVIK_PATH's, or PATH's (the shell's own, of host paths) where TARVIK_PATH is not set.
template <std::size_t N, std::size_t M>
const char* NoHitWords(const char (&own)[N], const char (&path)[M]) {
  return OwnSearchList() ? own : path;
}

// Tells where the search found node 1's log (entry of the list, 0 for the current directory),
// and what that makes of the BBS directory, at the first \ACT of the hit.
void TellBbsDir(ShortText& hit, std::uint16_t entry, std::uint8_t at) {
  if (hit.length == 0) {
    if constexpr (!host::kHandlesForeseen) {
      // Where it could not look, the list may well be right: TARVIK_PATH is not the fix.
      if (searchRefused) {
        Show(
            "BBS directory|none: the search could not look for ACTIVITY.001, as no file"
            " descriptor was left (ulimit -n), so every file is looked for in the drive's root:"
            " let tarvik open more files (ulimit -n), as FILES= does on DOS");
        return;
      }
    }
    if constexpr (host::kExplains) {
      Show(NoHitWords(
          "BBS directory|none: ACTIVITY.001 is in neither the current directory nor an entry of"
          " TARVIK_PATH, so every file is looked for in the drive's root: set TARVIK_PATH to the"
          " BBS directory's DOS path (TARVIK_PATH='C:\\BBS')",
          "BBS directory|none: ACTIVITY.001 is in neither the current directory nor PATH, and"
          " TARVIK_PATH is not set, so every file is looked for in the drive's root: set"
          " TARVIK_PATH to the BBS directory's DOS path (TARVIK_PATH='C:\\BBS')"));
    } else {
      Show("BBS dir|none: no ACTIVITY.001 here or on PATH: add the BBS dir to PATH");
    }
    return;
  }
  if (entry == 0) {
    // The search cannot tell the BBS directory from a node's directory with a stray copy.
    Show(
        Wording("BBS directory|none: ACTIVITY.001 is in the current directory, so every file is"
                " looked for in the drive's root. In the BBS directory, run the check in a node's"
                " (CD NODE3); in a node's directory, remove this copy, which hides the BBS"
                " directory's",
                "BBS dir|none: ACTIVITY.001 here: CD NODE3; in a node, DEL it"));
    return;
  }
  std::uint8_t full = hit.length;
  hit.length = static_cast<std::uint8_t>(at == 0 ? 0 : at - 1);
  Show(OwnSearchList()
           ? "BBS directory|  (ACTIVITY.001 found by TARVIK_PATH entry |)"
           : Wording("BBS directory|  (ACTIVITY.001 found by PATH entry |)", "BBS dir|  (PATH |)"),
       hit, entry);
  hit.length = full;
  // The BBS directory ends where ACTIVITY.001's name begins, unless the path held \ACT before.
  if (at != 0 && at + 12 != hit.length) {
    Show(Wording("Note| holds \\ACT before ACTIVITY.001, where the BBS directory is cut: rename it",
                 "Note| has \\ACT before ACTIVITY.001"),
         hit);
  }
}

// Tells an entry of the search list as it was read, with what looks amiss in it: on Linux, a
// host path where a DOS path belongs, a drive without a backslash (one the shell took), or the
// current directory, which was searched already. TARVIK.COM, short of room, leaves them out.
void TellEntry(const ShortText& text, const ShortText& currentDir) {
  if constexpr (host::kExplains) {
    Show("Searched|", text);
    // A directory on a drive is what the entry should name, whatever the host has there.
    host::Path onDrive;
    const bool isDirectory =
        ToHostPath(text, onDrive) == 0 && (host::Attributes(onDrive) & host::kDirectory) != 0;
    if (!isDirectory && host::IsHostDirectory(host::Path{text.chars, text.length})) {
      Show(
          "Note| is a host path: it names no directory on a drive, but a host directory; give"
          " its DOS path instead (C:\\BBS, where TARVIK_DRIVE_C names the folder that holds BBS)",
          text);
    } else if (text.length > 2 && text.chars[1] == ':' && Find("\\", text) == 0) {
      Show(
          "Note| has a drive and no backslash: did the shell take one? Quote the value"
          " (TARVIK_PATH='C:\\BBS')",
          text);
    } else if (Equal(text, currentDir)) {
      Show(
          "Note| is the current directory, searched already: the list wants the BBS directory,"
          " where ACTIVITY.001 lies",
          text);
    }
  }
}

// On Linux, a run whose search found no ACTIVITY.001, or found it in the current directory
// (here) where that is no drive's root, says so, with the fix: every file is then looked for in
// the drive's root.
void WarnNoBbsDir(bool here) {
  if constexpr (host::kExplains) {
    constexpr char kHead[] = "ACTIVITY.001";
    const char* tail =
        here
            ? " is in the current directory, so every file is looked for in the"
              " drive's root; if this is a node's directory, remove its copy of"
              " ACTIVITY.001, which hides the BBS directory's, and if it is the"
              " BBS directory, run tarvik in a node's directory"
            : NoHitWords(
                  " is in neither the current directory nor an entry of TARVIK_PATH, so every file "
                  "is"
                  " looked for in the drive's root; set TARVIK_PATH to the BBS directory's DOS path"
                  " (TARVIK_PATH='C:\\BBS'), or see tarvik --check",
                  " is in neither the current directory nor PATH, and TARVIK_PATH is not set, so "
                  "every"
                  " file is looked for in the drive's root; set TARVIK_PATH to the BBS directory's "
                  "DOS"
                  " path (TARVIK_PATH='C:\\BBS'), or see tarvik --check");
    std::uint16_t length = 0;
    while (tail[length] != '\0') ++length;
    host::Explain(host::Account::kWarning, host::Text{kHead, sizeof kHead - 1},
                  host::Path{nullptr, 0}, false, host::Text{tail, length});
  }
}

// Sets bbsDir from the search for node 1's log. Each candidate is built in bbsDir itself, and
// the hit is then cut before its first \ACT.
void LocateBbsDir(ShortText& bbsDir, const ShortText& currentDir) {
  // Node 1's log marks the BBS directory whatever the node of this run.
  constexpr char kName[] = "ACTIVITY.001";
  ShortText& hit = bbsDir;
  JoinInto(hit, kName);
  std::uint16_t entry = 0;
  if (!IsFile(hit)) {
    hit.length = 0;
    char value[kShortTextMax];
    std::uint16_t length = 0;
    if (!host::Environment("PATH", value, sizeof value, length)) length = 0;
    if (length > kShortTextMax) length = kShortTextMax;
    std::uint16_t start = 0;
    while (start < length) {
      ++entry;
      std::uint16_t stop = start;
      while (stop < length && value[stop] != ';') ++stop;
      hit.length = 0;
      Append(hit, value + start, stop - start);
      if (DryRun()) TellEntry(hit, currentDir);
      char last = hit.length > 0 ? hit.chars[hit.length - 1] : 0;
      if (last != ':' && last != '\\') Append(hit, '\\');
      Append(hit, kName);
      if (IsFile(hit)) break;
      hit.length = 0;
      start = stop + 1;
    }
  }
  std::uint8_t at = Find("\\ACT", hit);
  if (DryRun()) {
    TellBbsDir(hit, entry, at);
  } else if (hit.length == 0 && !searchRefused) {
    WarnNoBbsDir(false);
  } else if (entry == 0 && hit.length != 0 && currentDir.length > 3) {
    WarnNoBbsDir(true);
  }
  hit.length = at == 0 ? 0 : static_cast<std::uint8_t>(at - 1);
}

bool CheckLogPresent(const RunState& state) {
  // One file for the log's presence test and then, when the log is missing, for the report.
  TextFile file{};
  Assign(file, state.activityPath);
  if (OpenRead(file) == host::kFileNotFound) {
    Show(Wording("~Log| is missing: a run says so on the screen and in Quelnor.Err",
                 "Log| is missing"),
         state.activityPath);
    ClearScreen();
    const ShortText missing = Join("Program Can't Locate ", state.activityPath);
    constexpr char kAdvice[] = "Please Check And Try Again";
    ConsoleLine(missing);
    ConsoleLine(kAdvice);
    Assign(file, Use(state, Held::kBbsDir), "\\Quelnor.Err");
    // DOS: creating QUELNOR.ERR in the BBS directory, as the node's log is missing: is QUELNOR.ERR
    // read-only, or a directory? Then see QUELNOR.ERR above.
    Check(Create(file));
    // DOS: writing line 1 of QUELNOR.ERR, as the node's log is missing: is the disk full?
    Check(WriteLine(file, missing));
    // DOS: writing line 2 of QUELNOR.ERR, as the node's log is missing: is the disk full?
    Check(WriteLine(file, kAdvice));
    ConsoleLine();
    // DOS: writing out QUELNOR.ERR at its close, as the node's log is missing: is the disk full?
    Check(Close(file));
    return false;
  }
  // A refusal other than "not found" leaves the log closed, so this close is the fatal stop 103.
  // DOS: opening the node's log ACTIVITY.<node> in the BBS directory: is it locked by another
  // program, a directory, or its path over 79 characters?
  Check(Close(file));
  return true;
}

}  // namespace

void RunDropCheck(Mode mode) {
  RunState state{};
  if (mode == Mode::kDryRun) {
    // The sysop's own notice holds four files open at once.
    std::uint16_t handles = StartDryRun();
    if (handles < 4) {
      ShowLine(
          Wording("Files||: no more can be opened, and a notice of your own needs 4: raise FILES=",
                  "Files||: raise FILES= to 20"),
          nullptr, handles);
    }
  }
  CurrentDirText(Take(state, Held::kCurrentDir));
  Show("~Directory|", Use(state, Held::kCurrentDir));
  LocateBbsDir(Take(state, Held::kBbsDir), Use(state, Held::kCurrentDir));
  if (ReadDropFile(state) && CheckLogPresent(state)) RunNoticeStage(state);
  if (DryRun()) EndDryRun(0);
  host::Exit(0);
}
