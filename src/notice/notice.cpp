#include "notice/notice.h"

#include "backreader/back_reader.h"
#include "dryrun/dry_run.h"
#include "text/fatal.h"
#include "text/text_file.h"

namespace {

constexpr char kVersion[] = "Tarvik V1.0";

// The log is read in blocks of this size; a typical entry and its line end fit in one.
constexpr std::uint16_t kLogBlockSize = 128;

// Open until the run ends unless a notice sequence closes them, so they outlive the stage.
BackReader logReader;
TextFile selectorFile;

// A warning about the file at path (its DOS path and its host path), with the reason of why, the
// status of the host call that failed, where it is one: a line of a check (dryRunWords,
// "~Warning|..."), or, from a host that explains, a line of a run's own (runWords).
template <std::uint16_t Room, std::size_t N>
void Warn(const CountedText<Room>& path, host::Status why, const char* dryRunWords,
          const char (&runWords)[N]) {
  if (DryRun()) {
    ShowWhy(dryRunWords, path, why);
  } else if constexpr (host::kExplains) {
    host::Explain(host::Account::kWarning, host::Text{path.chars, path.length},
                  host::Path{path.chars, path.length}, why, host::Text{runWords, N - 1});
  }
}

// Sets lastEntry from the log, read backward through reader, which is left open.
// A reader that cannot read the log yields an empty entry, which records no dropped carrier.
void ReadLastEntry(RunState& state, BackReader& reader) {
  BackAssign(reader, state.activityPath);
  BackOpen(reader, kLogBlockSize);
  // The log was opened a moment ago, so it is there: that it cannot be opened for reading and
  // writing means that no caller of this node is ever given a notice, and nothing else says so.
  if (BackResult != 0 && !reader.open) {
    Warn(state.activityPath, BackResult,
         Wording("~Warning|: no notice can be given until tarvik may write the log (its mode,"
                 " chattr -i or -a, a read-only mount)",
                 "Warning| is read-only: no notice"),
         ": no notice can be given until tarvik may write the log (its mode, chattr -i or -a,"
         " a read-only mount)");
    // Every call of this node meets the same unread log, so the check has no road to go on.
    if (DryRun()) {
      // TARVIK.COM's warning has said it all.
      if constexpr (host::kExplains) {
        Show("Last entry|unread");
        ShowEarlyEnd("Ends|the log is unread: a run ends here, and so would a dropped call's");
      }
      EndDryRun(0);
    }
  } else {
    Show("~Log|, | bytes", state.activityPath, reader.position);
  }
  // The first call gives what follows the log's final line end; the second, its last line.
  ShortText& lastEntry = Take(state, Held::kLastEntry);
  BackReadLine(reader, lastEntry);
  if (lastEntry.length > 0) {
    Show(Wording("Note|the log's last line has no line end: the line before it decides",
                 "Note|log's last line has no CR LF"));
  }
  BackReadLine(reader, lastEntry);
  Show("Last entry|", lastEntry);
}

// Whether the notice is, by a link, the file read (what it is), and if so notes the refusal.
template <std::uint16_t Room, std::size_t N>
bool IsRead(const FilePath& notice, const CountedText<Room>& read, const char (&what)[N]) {
  if (!host::SameFile(host::Path{notice.chars, notice.length},
                      host::Path{read.chars, read.length})) {
    return false;
  }
  ShortText words{};
  Append(words, "create ");
  Append(words, notice);
  Append(words, ": it is ");
  Append(words, read);
  Append(words, what);
  Append(words, ", by a link, which the run reads: nothing is written");
  NoteRefusal(words);
  return true;
}

// Whether the notice is, by a link, the same file as one the run reads on its road: the log, the
// drop file, and on the custom road the sysop's text (sysopText). Creating it would cut that file
// before the run reads it, or the board's own. Never on a host without links.
template <typename State>
bool NoticeIsRead(const FilePath& notice, const State& state, const TextFile* sysopText) {
  if constexpr (host::kLinks) {
    return IsRead(notice, state.activityPath, ", the node's log") ||
           IsRead(notice, state.dropFilePath, ", the drop file") ||
           (sysopText != nullptr && IsRead(notice, sysopText->path, ", the sysop's notice text"));
  }
  return false;
}

// bbsDir\Disp\User<userRecord>.BBS, emptied and open for writing. The directory must exist.
void OpenSpecialFile(TextFile& special, const RunState& state, const TextFile* sysopText) {
  Assign(special, Use(state, Held::kBbsDir), "\\Disp\\User", state.drop.userRecord, ".BBS");
  // Where files can be links, a notice not there yet is made at once: a file just made is no other.
  // Only a name that is there is asked about, and refused before anything is written.
  host::Status status = host::kFileExists;
  if constexpr (host::kLinks) status = CreateNew(special);
  if (status == host::kFileExists) {
    if (NoticeIsRead(special.path, state, sysopText)) RunFail(host::kAccessDenied);
    // Create cuts an earlier notice to nothing; the append open then finds no Ctrl-Z to cut in
    // the empty file, so the pair leaves a fresh notice open for writing.
    status = Create(special);
  }
  // DOS: creating the notice DISP\USER<n>.BBS in the BBS directory: is DISP there, and is
  // USER<n>.BBS not read-only? Is its path within 79 characters?
  Check(status);
  // DOS: opening the notice DISP\USER<n>.BBS just made, to write it: does another program hold it?
  // Is FILES= in CONFIG.SYS 20 or more?
  Check(OpenAppend(special));
}

// The built-in text, its lines each ended by CR LF, written as one piece: a write fails only
// where the buffer goes to the disk, so one check serves them all.
void WriteBuiltInNotice(TextFile& special) {
  // DOS: writing the built-in notice DISP\USER<n>.BBS: is the disk full?
  Check(Write(special,
              "@CLS@ @NOSTOP@ @BELL@\r\n"
              "\r\n"
              "\r\n"
              "\r\n"
              "@0E@Hi @FIRST@, in reviewing the log file it was noted that you dropped\r\n"
              "carrier on your last call. I know that sometimes this is unavoidable\r\n"
              "but I would appreciate your cooperation in logging off the BBS properly\r\n"
              "whenever possible.\r\n"
              "\r\n"
              "Thank you!\r\n"
              "@SYSOP@\r\n"));
}

// An empty line, the line that names the program, an empty line and @PAUSE@, after either text.
void WriteNoticeFooter(TextFile& special) {
  host::Status status = Write(special, "\r\n@06@Created by ");
  if (status == 0) status = Write(special, kVersion);
  if (status == 0) status = Write(special, " from Wenlow Software\r\n\r\n@PAUSE@\r\n");
  // DOS: writing the notice's closing lines ("Created by ..."): is the disk full?
  Check(status);
}

// Copies source line by line up to its end or its first Ctrl-Z, every line ended by CR LF, each
// through line.
void WriteCustomNotice(TextFile& special, TextFile& source, ShortText& line) {
  bool warned = false;
  for (;;) {
    bool atEnd = false;
    // DOS: reading TARVIK.MSG in the BBS directory: does another program hold it locked?
    Check(AtEnd(source, atEnd));
    if (atEnd) return;
    // DOS: reading a line of TARVIK.MSG in the BBS directory: does another program hold it locked?
    Check(ReadLine(source, line));
    // Only CR ends a line: a text written with a Linux editor runs together.
    if (host::kExplains || DryRun()) {
      if (!warned && Find("\n", line) != 0) {
        warned = true;
        Warn(source.path, 0,
             Wording("~Warning|: a line ends in LF alone, so its lines run together",
                     "Warning|: lines end in LF"),
             ": a line ends in LF alone, so its lines run together and are cut at 255 "
             "characters; mend it with sed -i 's/\\r*$/\\r/'");
      }
    }
    // DOS: copying a line of TARVIK.MSG into the notice DISP\USER<n>.BBS: is the disk full?
    Check(WriteLine(special, line));
  }
}

// Appends the entry's prefix (the first five characters of the last entry) + ` Special Message
// "User<userRecord>.BBS" created by Tarvik V1.0` to the log as one line. Its first pieces are
// joined in the entry, which the last entry's buffer is handed over to, cut to its prefix.
// The reader is closed first, on either road: it holds the log open for reading and writing,
// and a second handle on the log could write a stale view of it back at its close.
void AppendLogEntry(RunState& state, BackReader& reader) {
  BackClose(reader);
  TextFile log{};
  Assign(log, state.activityPath);
  // The BBS directory and the sysop's lines have done their work: their buffer keeps what the
  // opening cuts, in case the entry cannot be written.
  log.cutTail = &Take(state, Held::kCutTail);
  // DOS: opening the node's log to add its entry, the notice written: is FILES= in CONFIG.SYS 20 or
  // more?
  Check(OpenAppend(log));
  ShortText& entry = HandOver(state, Held::kLastEntry, Held::kEntry);
  if (entry.length > 5) entry.length = 5;
  Append(entry, " Special Message \"User");
  Append(entry, state.drop.userRecord);
  Append(entry, ".BBS\" created by ");
  Show(Wording("Log entry|"
               "Tarvik V1.0",
               "Entry|"
               "Tarvik V1.0"),
       entry);
  // The notice's path holds the record number within 79 characters, so the entry is at most 122
  // bytes: it fits the log's buffer and goes onto the disk in one write, at the close.
  host::Status status = Write(log, entry);
  if (status == 0) status = Write(log, kVersion);
  if (status == 0) status = WriteLine(log);
  if (status == 0) status = Close(log);
  // DOS: writing out the log's entry at its close, the notice written: is the disk full?
  Check(status);
}

// The built-in notice, closed, then the log entry.
void RunBuiltInNotice(RunState& state, BackReader& reader) {
  TextFile special{};
  OpenSpecialFile(special, state, nullptr);
  WriteBuiltInNotice(special);
  WriteNoticeFooter(special);
  // DOS: writing out the built-in notice at its close: is the disk full?
  Check(Close(special));
  AppendLogEntry(state, reader);
}

// The sysop's bbsDir\Tarvik.Msg as the notice; the log entry is appended while it and the
// special message file are still open, the reader closed.
void RunCustomNotice(RunState& state, BackReader& reader) {
  TextFile source{};
  Assign(source, Use(state, Held::kBbsDir), "\\Tarvik.Msg");
  // Before the special message file is touched, so a missing text leaves no half notice.
  // DOS: opening TARVIK.MSG in the BBS directory, as QUELNOR.MSG asks: is it there, and readable?
  // Or remove QUELNOR.MSG.
  Check(OpenRead(source));
  TextFile special{};
  OpenSpecialFile(special, state, &source);
  // The BBS directory has done its work: its buffer takes the lines.
  WriteCustomNotice(special, source, Take(state, Held::kNoticeLine));
  WriteNoticeFooter(special);
  // The notice stays open while the log entry is made; it must be on the disk first, or a full
  // disk would show only at its close, after the log already says that it was made.
  // DOS: writing out the notice before the log's entry: is the disk full?
  Check(Flush(special));
  AppendLogEntry(state, reader);
  // DOS: closing TARVIK.MSG, the notice and the entry written: run CHKDSK on the drive.
  Check(Close(source));
  // DOS: closing the notice, the notice and the entry written: is the disk full?
  Check(Close(special));
}

// Does nothing unless lastEntry holds "DROPPING". Otherwise opens selector (bbsDir\Quelnor.Msg)
// and leaves it open: when it is not found the built-in notice is written, else the sysop's own.
void ChooseNotice(RunState& state, BackReader& reader, TextFile& selector) {
  if (Find("DROPPING", Use(state, Held::kLastEntry)) == 0) {
    // A check goes on as the run would for a dropped carrier.
    if (!DryRun()) return;
    ShowEarlyEnd(
        Wording("Ends|no DROPPING in the last entry: a run ends here. What a call that dropped"
                " carrier would meet:",
                "Ends|no DROPPING; if dropped:"));
  } else if constexpr (host::kExplains) {
    // TARVIK.COM's check says so by going on to the notice.
    Show("Decision|the caller dropped carrier: a notice");
  }
  Assign(selector, Use(state, Held::kBbsDir), "\\Quelnor.Msg");
  // Only its absence counts: a selector that exists but cannot be opened still asks for the
  // sysop's text. It is never read and stays open for the rest of the run.
  if (OpenRead(selector) == host::kFileNotFound) {
    Show(Wording("Notice|the built-in text (no Quelnor.Msg)", "Notice|built-in"));
    RunBuiltInNotice(state, reader);
  } else {
    Show(
        Wording("Notice|the sysop's text, Tarvik.Msg (Quelnor.Msg is there)", "Notice|TARVIK.MSG"));
    RunCustomNotice(state, reader);
  }
}

}  // namespace

void RunNoticeStage(RunState& state) {
  ReadLastEntry(state, logReader);
  ChooseNotice(state, logReader, selectorFile);
}
