// The one record of a run, filled stage by stage: each stage reads what the stages before it
// put here.
#pragma once

#include "text/short_text.h"

// Texts that the run uses one after the other share a buffer (a union), so that the record
// costs no more stack than the run needs at once: TARVIK.COM runs in a few KB.
struct DropInfo {
  union {
    ShortText portName;  // line 1, until it has been told from a local logon
    ShortText nodeText;  // then line 4, until the log's path is made of it
  };
  ShortText userRecord;
};

struct RunState {
  union {
    // C:\BBS\NODE1 (the root of drive C is C:\), until the drop file is found
    ShortText currentDir;
    // then the log's last entry, until the notice is chosen
    ShortText lastEntry;
    // then the log's new entry, made in place of the last: its first five characters (the
    // entry's prefix), then the rest
    ShortText entry;
  };
  ShortText bbsDir;  // no trailing backslash; may be empty (the root of the current drive)
  DropInfo drop;
  ShortText activityPath;
};
