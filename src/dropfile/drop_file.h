// The DOOR.SYS drop file that the BBS writes for each call: port, node number, user record.
#pragma once

#include "state/run_state.h"

// Reads lines 1, 4 and 26 of currentDir\DOOR.SYS into state.drop and derives
// state.activityPath. Returns false for a local logon (port COM0:), which ends the run quietly.
bool ReadDropFile(RunState& state);
