#include "run/run.h"

#include "dropfile/drop_file.h"
#include "host/host.h"
#include "notice/notice.h"
#include "state/run_state.h"
#include "text/check.h"
#include "text/fatal.h"
#include "text/text_file.h"

namespace {

// A hit is a file: it exists and is neither a directory nor a volume label.
bool IsFile(const ShortText& candidate) {
  host::Path path;
  if (ToHostPath(candidate, path) != 0) return false;
  std::uint8_t attributes = host::Attributes(path);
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

// The name of the search list's variable: on Linux the host's own, where it is set.
host::Words SearchList() {
  std::uint16_t length = 0;
  char unused;
  if (sizeof host::kOwnSearchList > 1 &&
      host::Environment(host::kOwnSearchList, &unused, 0, length)) {
    return W(host::kOwnSearchList);
  }
  return W("PATH");
}

// Tells where the search found node 1's log (entry of the list, 0 for the current directory),
// and what that makes of the BBS directory, at the first \ACT of the hit.
void TellBbsDir(const ShortText& hit, std::uint16_t entry, std::uint8_t at) {
  ShortText text{};
  if (hit.length == 0) {
    JoinInto(text, "none: ACTIVITY.001 is in neither the current directory nor ");
    Append(text, SearchList().chars, SearchList().length);
    CheckLine(W("BBS directory"), W(text), {}, false,
              W(", so every file is looked for in the drive's root"));
    return;
  }
  if (entry == 0) {
    CheckLine(W("BBS directory"), W("none: ACTIVITY.001 is in the node's own directory"), {}, false,
              W(", so every file is looked for in the drive's root: move it"));
    return;
  }
  Append(text, hit.chars, at == 0 ? 0 : at - 1);
  Append(text, "  (ACTIVITY.001 found by ");
  Append(text, SearchList().chars, SearchList().length);
  Append(text, " entry ");
  AppendNumber(text, entry);
  Append(text, ')');
  CheckLine(W("BBS directory"), W(text));
  // The BBS directory ends where ACTIVITY.001's name begins, unless the path holds no \ACT
  // (a drive's own directory, C:) or one before it.
  if (at == 0) {
    CheckLine(W("Note"), W(hit), {}, false, W(" holds no \\ACT: the BBS directory is the root"));
  } else if (at + 12 != hit.length) {
    CheckLine(W("Note"), W(hit), {}, false,
              W(" holds \\ACT before ACTIVITY.001, where the BBS directory is cut: rename it"));
  }
}

// Sets bbsDir from the search for node 1's log. Each candidate is built in bbsDir itself, and
// the hit is then cut before its first \ACT.
void LocateBbsDir(ShortText& bbsDir) {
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
      char last = hit.length > 0 ? hit.chars[hit.length - 1] : 0;
      if (last != ':' && last != '\\') Append(hit, '\\');
      Append(hit, kName);
      if (IsFile(hit)) break;
      hit.length = 0;
      start = stop + 1;
    }
  }
  std::uint8_t at = Find("\\ACT", hit);
  if (Checking()) TellBbsDir(hit, entry, at);
  hit.length = at == 0 ? 0 : static_cast<std::uint8_t>(at - 1);
}

bool CheckLogPresent(const RunState& state) {
  // One file for the log's presence test and then, when the log is missing, for the report.
  TextFile file{};
  Assign(file, state.activityPath);
  if (OpenRead(file) == host::kFileNotFound) {
    if (Checking()) {
      CheckLine(W("Log"), W(state.activityPath), PathOf(state.activityPath), false,
                W(" is missing: a run says so on the screen and in Quelnor.Err"));
    }
    ClearScreen();
    const ShortText missing = Join("Program Can't Locate ", state.activityPath);
    constexpr char kAdvice[] = "Please Check And Try Again";
    ConsoleLine(missing);
    ConsoleLine(kAdvice);
    Assign(file, Use(state, Held::kBbsDir), "\\Quelnor.Err");
    Check(Create(file));
    Check(WriteLine(file, missing));
    Check(WriteLine(file, kAdvice));
    ConsoleLine();
    Check(Close(file));
    return false;
  }
  // A refusal other than "not found" leaves the log closed, so this close is the fatal stop 103.
  Check(Close(file));
  return true;
}

}  // namespace

void RunDropCheck(Mode mode) {
  RunState state{};
  if (mode == Mode::kCheck) {
    StartCheck();
    // The sysop's own notice holds five files open at once.
    std::uint16_t handles = host::FreeHandles();
    if (handles < 5) {
      ShortText text{};
      Append(text, "only ");
      AppendNumber(text, handles);
      Append(text, " can be opened; a notice of your own needs 5: raise FILES=");
      CheckLine(W("Files"), W(text));
    }
  }
  CurrentDirText(Take(state, Held::kCurrentDir));
  if (Checking()) {
    const ShortText& dir = Use(state, Held::kCurrentDir);
    CheckLine(W("Directory"), W(dir), PathOf(dir));
  }
  LocateBbsDir(Take(state, Held::kBbsDir));
  if (ReadDropFile(state) && CheckLogPresent(state)) RunNoticeStage(state);
  if (Checking()) EndCheck(0);
  host::Exit(0);
}
