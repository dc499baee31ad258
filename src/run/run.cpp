#include "run/run.h"

#include "dropfile/drop_file.h"
#include "host/host.h"
#include "notice/notice.h"
#include "state/run_state.h"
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

ShortText CurrentDirText() {
  char drive = host::CurrentDrive();
  if (drive >= 'a' && drive <= 'z') drive = static_cast<char>(drive - 'a' + 'A');
  ShortText text = Join(drive, ":\\");
  char directory[kShortTextMax];
  std::uint16_t length = 0;
  if (host::CurrentDirectory(drive, directory, sizeof directory, length)) {
    Append(text, directory, length);
  }
  return text;
}

ShortText LocateBbsDir() {
  // Node 1's log marks the BBS directory whatever the node of this run.
  const ShortText name = MakeText("ACTIVITY.001");
  ShortText hit{};
  if (IsFile(name)) {
    hit = name;
  } else {
    char value[kShortTextMax];
    std::uint16_t length = 0;
    if (!host::Environment("PATH", value, sizeof value, length)) length = 0;
    if (length > kShortTextMax) length = kShortTextMax;
    std::uint16_t start = 0;
    while (start < length) {
      std::uint16_t stop = start;
      while (stop < length && value[stop] != ';') ++stop;
      ShortText candidate = MakeText(value + start, stop - start);
      char last = candidate.length > 0 ? candidate.chars[candidate.length - 1] : 0;
      if (last != ':' && last != '\\') Append(candidate, '\\');
      Append(candidate, name);
      if (IsFile(candidate)) {
        hit = candidate;
        break;
      }
      start = stop + 1;
    }
  }
  std::uint8_t at = Find("\\ACT", hit);
  if (at == 0) return ShortText{};
  return Copy(hit, 1, at - 1);
}

bool CheckLogPresent(const RunState& state) {
  TextFile log{};
  Assign(log, state.activityPath);
  Status status = OpenRead(log);
  if (status == kFileNotFound) {
    ClearScreen();
    const ShortText missing = Join("Program Can't Locate ", state.activityPath);
    const ShortText advice = MakeText("Please Check And Try Again");
    ConsoleLine(missing);
    ConsoleLine(advice);
    TextFile report{};
    Assign(report, Join(state.bbsDir, "\\Quelnor.Err"));
    Check(Create(report));
    Check(WriteLine(report, missing));
    Check(WriteLine(report, advice));
    ConsoleLine();
    Check(Close(report));
    return false;
  }
  // A refusal other than "not found" leaves the log closed, so this close is the fatal stop 103.
  Check(Close(log));
  return true;
}

}  // namespace

void RunDropCheck() {
  RunState state{};
  state.currentDir = CurrentDirText();
  state.bbsDir = LocateBbsDir();
  if (ReadDropFile(state) && CheckLogPresent(state)) RunNoticeStage(state);
  host::Exit(0);
}
