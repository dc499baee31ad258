#include "dropfile/drop_file.h"

#include "text/text_file.h"

namespace {

// The node and user numbers become parts of file names in the BBS directory; a separator or a
// drive colon in them would point those files somewhere else.
bool NamesAnotherPlace(const ShortText& field) {
  for (std::uint16_t i = 0; i < field.length; ++i) {
    char c = field.chars[i];
    if (c == '\\' || c == '/' || c == ':') return true;
  }
  return false;
}

ShortText PadNodeText(const ShortText& nodeText) {
  if (nodeText.length == 1) return Join("00", nodeText);
  if (nodeText.length == 2) return Join("0", nodeText);
  return nodeText;
}

}  // namespace

bool ReadDropFile(RunState& state) {
  TextFile door{};
  Assign(door, Join(state.currentDir, "\\DOOR.SYS"));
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
  if (NamesAnotherPlace(state.drop.nodeText) || NamesAnotherPlace(state.drop.userRecord)) {
    RunFail(kPathNotFound);
  }
  state.activityPath = Join(state.bbsDir, "\\ACTIVITY.", state.drop.nodeText);
  return true;
}
