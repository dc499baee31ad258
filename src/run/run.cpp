#include "run/run.h"

#include "dropfile/drop_file.h"
#include "host/host.h"
#include "notice/notice.h"
#include "state/run_state.h"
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

// Sets bbsDir from the search for node 1's log. Each candidate is built in bbsDir itself, and
// the hit is then cut before its first \ACT.
void LocateBbsDir(ShortText& bbsDir) {
  // Node 1's log marks the BBS directory whatever the node of this run.
  constexpr char kName[] = "ACTIVITY.001";
  ShortText& hit = bbsDir;
  JoinInto(hit, kName);
  if (!IsFile(hit)) {
    hit.length = 0;
    char value[kShortTextMax];
    std::uint16_t length = 0;
    if (!host::Environment("PATH", value, sizeof value, length)) length = 0;
    if (length > kShortTextMax) length = kShortTextMax;
    std::uint16_t start = 0;
    while (start < length) {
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
  hit.length = at == 0 ? 0 : static_cast<std::uint8_t>(at - 1);
}

bool CheckLogPresent(const RunState& state) {
  // One file for the log's presence test and then, when the log is missing, for the report.
  TextFile file{};
  Assign(file, state.activityPath);
  if (OpenRead(file) == host::kFileNotFound) {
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

void RunDropCheck() {
  RunState state{};
  CurrentDirText(Take(state, Held::kCurrentDir));
  LocateBbsDir(Take(state, Held::kBbsDir));
  if (ReadDropFile(state) && CheckLogPresent(state)) RunNoticeStage(state);
  host::Exit(0);
}
