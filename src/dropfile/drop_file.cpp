#include "dropfile/drop_file.h"

#include "text/fatal.h"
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

// One or two characters get zeros in front, to three; others stay as they are.
void PadNodeText(ShortText& nodeText) {
  std::uint8_t zeros = nodeText.length == 1 ? 2 : nodeText.length == 2 ? 1 : 0;
  for (int i = nodeText.length - 1; i >= 0; --i) nodeText.chars[i + zeros] = nodeText.chars[i];
  for (int i = 0; i < zeros; ++i) nodeText.chars[i] = '0';
  nodeText.length = static_cast<std::uint8_t>(nodeText.length + zeros);
}

}  // namespace

bool ReadDropFile(RunState& state) {
  TextFile door{};
  // At a drive's root the current directory ends in its own backslash (C:\), and MS-DOS refuses
  // the path with a second one behind it.
  const ShortText& dir = Use(state, Held::kCurrentDir);
  if (dir.length > 0 && dir.chars[dir.length - 1] == '\\') {
    Assign(door, dir, "DOOR.SYS");
  } else {
    Assign(door, dir, "\\DOOR.SYS");
  }
  // DOS: opening DOOR.SYS in the current directory: is TARVIK run in the node's directory, after
  // the board wrote DOOR.SYS there, and is DOOR.SYS a file?
  Check(OpenRead(door));
  // DOS: reading line 1 of DOOR.SYS (the port): does another program hold DOOR.SYS locked?
  Check(ReadLine(door, Take(state, Held::kPortName)));
  if (Equal(Use(state, Held::kPortName), "COM0:")) {
    // DOS: closing DOOR.SYS after a local logon (COM0:): run CHKDSK on the drive.
    Check(Close(door));
    return false;
  }
  // Opened again rather than read on: the open starts the file anew at line 1, and a local
  // logon above has read no more than the port.
  // DOS: opening DOOR.SYS again for lines 4 and 26: does another program delete or lock DOOR.SYS
  // meanwhile?
  Check(OpenRead(door));
  // DOS: reading lines 1 to 3 of DOOR.SYS: does another program hold DOOR.SYS locked?
  for (int line = 1; line <= 3; ++line) Check(SkipLine(door));
  // DOS: reading line 4 of DOOR.SYS (the node): does another program hold DOOR.SYS locked?
  Check(ReadLine(door, Take(state, Held::kNodeText)));
  PadNodeText(Use(state, Held::kNodeText));
  // DOS: reading lines 5 to 25 of DOOR.SYS: does another program hold DOOR.SYS locked?
  for (int line = 5; line <= 25; ++line) Check(SkipLine(door));
  // DOS: reading line 26 of DOOR.SYS (the user record): does another program hold DOOR.SYS locked?
  Check(ReadLine(door, state.drop.userRecord));
  // DOS: closing DOOR.SYS after reading it: run CHKDSK on the drive.
  Check(Close(door));
  // Refused as a name that leads nowhere, before any other file is touched.
  const ShortText& nodeText = Use(state, Held::kNodeText);
  if (NamesAnotherPlace(nodeText)) {
    NoteRefusal("DOOR.SYS line 4 is not a node number");
    // DOS: checking line 4 of DOOR.SYS, the node number: it holds \ / or : and names no log. Does
    // the board write its node number there?
    RunFail(host::kPathNotFound);
  }
  if (!IsRecordNumber(state.drop.userRecord)) {
    NoteRefusal("DOOR.SYS line 26 is not a record number");
    // DOS: checking line 26 of DOOR.SYS, the user record number: is it there and all digits? Does
    // the board write DOOR.SYS whole, each line ended by CR LF?
    RunFail(host::kPathNotFound);
  }
  JoinInto(state.activityPath, Use(state, Held::kBbsDir), "\\ACTIVITY.", nodeText);
  return true;
}
