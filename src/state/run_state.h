// The one record of a run, filled stage by stage: each stage reads what the stages before it
// put here.
#pragma once

#include "text/short_text.h"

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
