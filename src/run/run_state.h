// The one record of a run, filled stage by stage, and the stages of the run sequence.
#pragma once

#include "run/short_text.h"
#include "run/text_file.h"

struct DropInfo {
  ShortText portName;
  ShortText nodeText;
  ShortText userRecord;
};

struct RunState {
  ShortText currentDir;  // C:\BBS\NODE1; the root of drive C is C:\ .
  ShortText bbsDir;      // no trailing backslash; may be empty (the root of the current drive)
  DropInfo drop;
  ShortText activityPath;
  ShortText lastEntry;
  ShortText entryPrefix;
};

// The program: runs the stages in their fixed order and ends the process.
[[noreturn]] void RunDropCheck();

// The stages. Each returns true when the run goes on and false when it ends quietly (exit
// status 0); a failed file operation ends the run with the fatal stop instead.
ShortText CurrentDirText();
ShortText LocateBbsDir();
bool CheckLogPresent(const RunState& state);
