// The carrier-drop notice: the last entry of the activity log decides, the special message file
// tells the caller, and one more log entry records it.
#pragma once

#include "backreader/back_reader.h"
#include "run/run_state.h"
#include "run/text_file.h"

// Reads the log's last entry and, when it records a dropped carrier, writes the notice and the
// log entry.
void RunNoticeStage(RunState& state);

// Sets lastEntry and entryPrefix from the log, read backward through reader, which is left open.
// A reader that cannot read the log yields an empty entry, which records no dropped carrier.
void ReadLastEntry(RunState& state, BackReader& reader);

// Does nothing unless lastEntry holds "DROPPING". Otherwise opens selector (bbsDir\Quelnor.Msg)
// and leaves it open: when it is not found the built-in notice is written, else the sysop's own.
void ChooseNotice(const RunState& state, BackReader& reader, TextFile& selector);

// bbsDir\Disp\User<userRecord>.BBS, emptied and open for writing. The directory must exist.
void OpenSpecialFile(TextFile& special, const RunState& state);
void WriteBuiltInNotice(TextFile& special);
void WriteNoticeFooter(TextFile& special);
// Copies source line by line up to its end or its first Ctrl-Z, every line ended by CR LF.
void WriteCustomNotice(TextFile& special, TextFile& source);

// The built-in notice, then the reader closed, then the log entry.
void RunBuiltInNotice(const RunState& state, BackReader& reader);
// The sysop's bbsDir\Tarvik.Msg as the notice; the log entry is appended while it and the
// special message file are still open.
void RunCustomNotice(const RunState& state);

// Appends entryPrefix + ` Special Message "User<userRecord>.BBS" created by Tarvik V1.0` to the
// log as one line.
void AppendLogEntry(const RunState& state);
