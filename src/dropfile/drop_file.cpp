#include "dropfile/drop_file.h"

#include "dryrun/dry_run.h"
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
// that record: anything but decimal digits names a notice no caller is ever shown. (A node number
// of digits only is told apart by it too.)
bool IsRecordNumber(const ShortText& field) {
  if (field.length == 0) return false;
  for (std::uint16_t i = 0; i < field.length; ++i) {
    if (field.chars[i] < '0' || field.chars[i] > '9') return false;
  }
  return true;
}

// A first line that holds an LF and no other control byte: the lines of a text that end in LF
// alone, run together.
bool EndsLinesInLf(const ShortText& line) {
  bool lf = false;
  for (std::uint16_t i = 0; i < line.length; ++i) {
    char c = line.chars[i];
    if (c == kLF) {
      lf = true;
    } else if (static_cast<unsigned char>(c) < 32) {
      return false;
    }
  }
  return lf;
}

// The lines a drop file holds, where it holds all that are read.
constexpr std::uint8_t kAllLines = 26;

// For a host that explains: counts the drop file's lines, before line is read: held becomes the
// number of lines before it where the file ends there.
void CountLine(TextFile& door, std::uint8_t line, std::uint8_t& held) {
  if constexpr (host::kExplains) {
    bool atEnd = false;
    if (held == kAllLines) Check(AtEnd(door, atEnd));
    if (atEnd) held = static_cast<std::uint8_t>(line - 1);
  }
}

// For a host that explains: the refusal of a field in words, why, and what the board must do
// (fix): that its lines end in LF alone, or where the file ends (held, its lines), or what the
// field's line holds.
template <std::size_t N, std::size_t M>
void NoteRefusedField(const char (&refusal)[N], const char (&fix)[M], const ShortText& field,
                      bool lfLineEnds, std::uint8_t held) {
  ShortText words{};
  Append(words, refusal);
  if (lfLineEnds) {
    Append(words,
           ": the file's lines end in LF alone, where a DOS drop file ends each in CR LF;"
           " the board must write DOOR.SYS with CR LF line ends");
  } else if (held == 0) {
    Append(words, ": the file is empty; the board must write DOOR.SYS whole");
  } else if (held < kAllLines) {
    Append(words, ": the file ends after its line ");
    if (held >= 10) Append(words, static_cast<char>('0' + held / 10));
    Append(words, static_cast<char>('0' + held % 10));
    Append(words,
           ", counting lines by CR as DOS does; the board must write all 26, each ended"
           " by CR LF");
  } else {
    Append(words, ": it holds \"");
    for (std::uint16_t i = 0; i < field.length; ++i) {
      char c = field.chars[i];
      Append(words, static_cast<unsigned char>(c) < 32 ? '?' : c);
    }
    Append(words, '"');
    Append(words, fix);
  }
  NoteRefusal(words);
}

// Where a file may be a link to another, the notice is later compared with the drop file.
template <typename State>
void KeepDropFilePath(State& state, const FilePath& path) {
  if constexpr (host::kLinks) state.dropFilePath = path;
}

// A port that a sysop may have meant as a local logon, which is COM0: exactly: COM0 in another
// letter case, without its colon or with blanks after it.
bool LooksLikeLocalLogon(const ShortText& port) {
  std::uint16_t length = port.length;
  while (length > 0 && port.chars[length - 1] == ' ') --length;
  if (length > 0 && port.chars[length - 1] == ':') --length;
  constexpr char kLocal[] = "COM0";
  if (length != 4) return false;
  for (std::uint16_t i = 0; i < length; ++i) {
    if (Upper(port.chars[i]) != kLocal[i]) return false;
  }
  return !Equal(port, "COM0:");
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
  ShortText& port = Use(state, Held::kPortName);
  // At most the field's first characters: a drop file of LF line ends is all one line to a DOS
  // reader. The Linux check shows its control bytes as '?'; TARVIK.COM, short of room, cuts it.
  if constexpr (host::kExplains) {
    if (DryRun()) {
      constexpr std::uint8_t kPortShown = 20;
      ShortText shown{};
      for (std::uint8_t i = 0; i < port.length && i < kPortShown; ++i) {
        Append(shown, static_cast<unsigned char>(port.chars[i]) < 32 ? '?' : port.chars[i]);
      }
      Show(port.length > kPortShown ? "Port|..." : "Port|", shown);
      if (LooksLikeLocalLogon(port)) {
        Show("Note|a local logon is COM0: exactly, so a run takes this port for a call");
      }
    }
  } else {
    constexpr std::uint8_t kPortShown = 8;
    const std::uint8_t length = port.length;
    if (length > kPortShown) port.length = kPortShown;
    Show(length > kPortShown ? "Port|..." : "Port|", port);
    port.length = length;
  }
  // A drop file written with a Linux board's LF line ends is one line to a DOS reader: its
  // first line holds them all.
  const bool lfLineEnds = (host::kExplains || DryRun()) && EndsLinesInLf(port);
  if (lfLineEnds) {
    Show(Wording("Note|DOOR.SYS's lines end in LF alone: the board must end each in CR LF",
                 "Note|DOOR.SYS lines end in LF"));
  }
  if (Equal(port, "COM0:")) {
    // DOS: closing DOOR.SYS after a local logon (COM0:): run CHKDSK on the drive.
    Check(Close(door));
    // A check goes on as the run would for a remote call.
    if (!DryRun()) return false;
    ShowEarlyEnd(
        Wording("Ends|a local logon: a run ends here. What a call that dropped carrier would"
                " meet:",
                "Ends|local logon; if dropped:"));
  }
  // Opened again rather than read on: the open starts the file anew at line 1, and a local
  // logon above has read no more than the port.
  // DOS: opening DOOR.SYS again for lines 4 and 26: does another program remove or lock DOOR.SYS
  // meanwhile?
  Check(OpenRead(door));
  std::uint8_t held = kAllLines;
  for (std::uint8_t line = 1; line <= 3; ++line) {
    CountLine(door, line, held);
    // DOS: reading lines 1 to 3 of DOOR.SYS: does another program hold DOOR.SYS locked?
    Check(SkipLine(door));
  }
  CountLine(door, 4, held);
  // DOS: reading line 4 of DOOR.SYS (the node): does another program hold DOOR.SYS locked?
  Check(ReadLine(door, Take(state, Held::kNodeText)));
  // A refused node number is told as the line stands, before it is padded.
  if constexpr (host::kExplains) {
    if (NamesAnotherPlace(Use(state, Held::kNodeText))) {
      NoteRefusedField("DOOR.SYS line 4 is not a node number",
                       "; the board must write there this node's number",
                       Use(state, Held::kNodeText), lfLineEnds, kAllLines);
    }
  }
  PadNodeText(Use(state, Held::kNodeText));
  // TARVIK.COM, short of room, leaves out what its log's name and its notice's show anyway.
  if constexpr (host::kExplains) Show("Node|", Use(state, Held::kNodeText));
  // DOS keeps three characters of an extension and eight of a name.
  if (Use(state, Held::kNodeText).length > 3 && IsRecordNumber(Use(state, Held::kNodeText))) {
    Show(Wording("Note|on DOS a node above 999 names the log of its first three digits",
                 "Note|DOS cuts a node over 999"));
  }
  for (std::uint8_t line = 5; line <= 25; ++line) {
    CountLine(door, line, held);
    // DOS: reading lines 5 to 25 of DOOR.SYS: does another program hold DOOR.SYS locked?
    Check(SkipLine(door));
  }
  CountLine(door, 26, held);
  // DOS: reading line 26 of DOOR.SYS (the user record): does another program hold DOOR.SYS locked?
  Check(ReadLine(door, state.drop.userRecord));
  if constexpr (host::kExplains) Show("User record|", state.drop.userRecord);
  if (state.drop.userRecord.length > 4 && IsRecordNumber(state.drop.userRecord)) {
    Show(Wording("Note|on DOS a record above 9999 names the notice of its first four digits",
                 "Note|DOS cuts a user over 9999"));
  }
  // DOS: closing DOOR.SYS after reading it: run CHKDSK on the drive.
  Check(Close(door));
  KeepDropFilePath(state, door.path);
  // Refused as a name that leads nowhere, before any other file is touched.
  if (NamesAnotherPlace(Use(state, Held::kNodeText))) {
    // DOS: checking line 4 of DOOR.SYS, the node number: it holds \ / or : and names no log. Does
    // the board write its node number there?
    RunFail(host::kPathNotFound);
  }
  if (!IsRecordNumber(state.drop.userRecord)) {
    if constexpr (host::kExplains) {
      NoteRefusedField("DOOR.SYS line 26 is not a record number",
                       "; the board must write there the caller's record number, in digits alone",
                       state.drop.userRecord, lfLineEnds, held);
    }
    // Each mistake stops at a place of its own, which TARVIK.DOC's table names.
    if (state.drop.userRecord.length == 0) {
      // DOS: checking line 26 of DOOR.SYS, the user record number: it is empty or missing. Does
      // the board write DOOR.SYS whole, each line ended by CR LF?
      Check(host::kPathNotFound);
    }
    // DOS: checking line 26 of DOOR.SYS, the user record number: it holds a blank, a letter or a
    // sign, not digits alone. Does the board write the caller's record number there?
    Check(host::kPathNotFound);
  }
  JoinInto(state.activityPath, Use(state, Held::kBbsDir), "\\ACTIVITY.",
           Use(state, Held::kNodeText));
  return true;
}
