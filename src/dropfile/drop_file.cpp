#include "dropfile/drop_file.h"

#include "text/text_file.h"

namespace {

// The node number becomes part of the log's name in the BBS directory; a separator or a drive
// colon in it would point the log somewhere else.
bool NamesAnotherPlace(const ShortText& field) {
  for (std::uint16_t i = 0; i < field.length; ++i) {
    char c = field.chars[i];
    if (c == '\\' || c == '/' || c == ':') return true;
  }
  return false;
}

// The user record number names the caller's notice, which the board shows to the caller of
// that record: anything but decimal digits names a notice no caller is ever shown.
bool IsRecordNumber(const ShortText& field) {
  if (field.length == 0) return false;
  for (std::uint16_t i = 0; i < field.length; ++i) {
    if (field.chars[i] < '0' || field.chars[i] > '9') return false;
  }
  return true;
}

ShortText PadNodeText(const ShortText& nodeText) {
  if (nodeText.length == 1) return Join("00", nodeText);
  if (nodeText.length == 2) return Join("0", nodeText);
  return nodeText;
}

}  // namespace

bool ReadDropFile(RunState& state) {
  TextFile door{};
  // At a drive's root the current directory ends in its own backslash (C:\), and MS-DOS refuses
  // the path with a second one behind it.
  ShortText path = state.currentDir;
  if (path.length == 0 || path.chars[path.length - 1] != '\\') Append(path, '\\');
  Append(path, "DOOR.SYS");
  Assign(door, path);
  Check(OpenRead(door));
  Check(ReadLine(door, state.drop.portName));
  if (Equal(state.drop.portName, "COM0:")) {
    Check(Close(door));
    return false;
  }
  // Opened again rather than read on: the open starts the file anew at line 1, and a local
  // logon above has read no more than the port.
  Check(OpenRead(door));
  for (int line = 1; line <= 3; ++line) Check(SkipLine(door));
  Check(ReadLine(door, state.drop.nodeText));
  state.drop.nodeText = PadNodeText(state.drop.nodeText);
  for (int line = 5; line <= 25; ++line) Check(SkipLine(door));
  Check(ReadLine(door, state.drop.userRecord));
  Check(Close(door));
  // Refused as a name that leads nowhere, before any other file is touched.
  if (NamesAnotherPlace(state.drop.nodeText)) {
    NoteRefusal(host::Refusal::kNodeNumber);
    RunFail(kPathNotFound);
  }
  if (!IsRecordNumber(state.drop.userRecord)) {
    NoteRefusal(host::Refusal::kRecordNumber);
    RunFail(kPathNotFound);
  }
  state.activityPath = Join(state.bbsDir, "\\ACTIVITY.", state.drop.nodeText);
  return true;
}
