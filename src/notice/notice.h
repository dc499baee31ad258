// The carrier-drop notice: the last entry of the activity log decides, the special message file
// tells the caller, and one more log entry records it.
#pragma once

#include "state/run_state.h"

// Reads the log's last entry and, when it records a dropped carrier, writes the notice and the
// log entry.
void RunNoticeStage(RunState& state);
