// The one record of a run, filled stage by stage: each stage reads what the stages before it
// put here. Texts that the run uses one after the other share a buffer (a union), so that the
// record costs no more stack than the run needs at once: TARVIK.COM runs in a few KB.
#pragma once

#include "text/short_text.h"

// What the drop file gives for the rest of the run. Its port and node number are needed only
// while it is read, and lie in the run's shared buffer (RunState).
struct DropInfo {
  ShortText userRecord;
};

struct RunState {
  union {
    ShortText currentDir;  // C:\BBS\NODE1 (the root of drive C is C:\), until the drop file opens
    ShortText portName;    // then line 1 of the drop file, until it is told from a local logon
    ShortText nodeText;    // then line 4, until the log's path is made of it
    ShortText lastEntry;   // then the log's last entry, until the notice is chosen
    // then the entry to be added to the log, made in place of the last: its first five characters
    // (the entry's prefix), then the rest
    ShortText entry;
  };
  union {
    // no trailing backslash; may be empty (the root of the current drive); until the notice's
    // files are open
    ShortText bbsDir;
    ShortText noticeLine;  // then each line of the sysop's notice as it is copied
  };
  DropInfo drop;
  ShortText activityPath;
};
