// The DOOR.SYS drop file that the BBS writes for each call: port, node number, user record.
#pragma once

#include "run/run_state.h"

// Reads lines 1, 4 and 26 of currentDir\DOOR.SYS into state.drop and derives
// state.activityPath. Returns false for a local logon (port COM0:), which ends the run quietly.
bool ReadDropFile(RunState& state);

// Pads a node number of one or two characters to three with leading zeros.
ShortText PadNodeText(const ShortText& nodeText);
