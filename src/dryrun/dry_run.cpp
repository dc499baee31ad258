#include "dryrun/dry_run.h"

#include "io/io.h"
#include "text/fatal.h"

namespace {

// A file the dry run holds back: made, or opened again once made. It reads as empty and takes
// every write without keeping it. No host gives out this number for a file of its own.
constexpr host::Handle kHeldBack = 0xFFFF;

// Everything a dry run knows, in one record.
struct DryRunState {
  bool on;
  bool ended;    // the run ends before where the check has come
  bool unknown;  // said that only writing would tell
  // Files the process could open at once when the dry run began, and those the run would hold
  // open now, the held-back ones among them: counted, since a held-back file takes no handle.
  std::uint16_t freeHandles;
  std::uint16_t openHandles;
  // The file the run last opened to write, or made, named once as one a run writes; and whether
  // its making was held back, so that opening it again finds it empty.
  FilePath written;
  bool made;
  // Bytes the run would have written so far, all its files together.
  host::Position heldBytes;
};
DryRunState dryRun;

// The column where a line's text begins.
constexpr std::uint8_t kTextColumn = 14;

// Appends c where the text has room.
void Put(ShortText& text, char c) {
  if (text.length < kShortTextMax) text.chars[text.length++] = c;
}

// Appends the words up to the next '|' or their end; returns where the words after it begin,
// or nullptr at their end.
const char* AppendPiece(ShortText& text, const char* words) {
  while (*words != '\0' && *words != '|') Put(text, *words++);
  return *words == '|' ? words + 1 : nullptr;
}

void AppendNumber(ShortText& text, host::Position value) {
  char digits[20];
  std::uint8_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) Put(text, digits[--count]);
}

bool IsWritten(host::Path path) {
  if (path.length != dryRun.written.length) return false;
  for (std::uint8_t i = 0; i < path.length; ++i) {
    if (path.chars[i] != dryRun.written.chars[i]) return false;
  }
  return true;
}

// The run opens the file at path to write it, or makes it: named once, when it is another file
// than the last so named.
void NameWritten(host::Path path) {
  if (IsWritten(path)) return;
  dryRun.written.length = 0;
  Append(dryRun.written, path.chars, path.length);
  dryRun.made = false;
  Show("~Writes|", dryRun.written);
}

// The held-back calls: a file the run reads is read, and one it would write is asked about with
// questions that change nothing (host::MayWrite, host::Room) and written nowhere.

host::Status HeldOpen(host::Path path, host::Access access, host::Handle& file) {
  if (dryRun.openHandles >= dryRun.freeHandles) return host::kTooManyFiles;
  if (dryRun.made && IsWritten(path)) {
    file = kHeldBack;
  } else {
    host::Status status = host::Open(path, host::Access::kRead, file);
    if (status == 0 && access != host::Access::kRead) {
      status = host::MayWrite(path);
      if (status != 0) host::Close(file);
    }
    if (status != 0) return status;
  }
  ++dryRun.openHandles;
  if (access == host::Access::kWrite) NameWritten(path);
  return 0;
}

host::Status HeldCreate(host::Path path, host::Handle& file) {
  if (dryRun.openHandles >= dryRun.freeHandles) return host::kTooManyFiles;
  host::Status status = host::MayWrite(path);
  if (status != 0) return status;
  file = kHeldBack;
  ++dryRun.openHandles;
  NameWritten(path);
  dryRun.made = true;
  return 0;
}

host::Status HeldRead(host::Handle file, void* into, std::uint16_t count, std::uint16_t& got) {
  got = 0;
  if (file == kHeldBack) return 0;
  return host::Read(file, into, count, got);
}

// Nothing is written or cut; what a run would write is counted, and where the disk or the
// limit of a file's size might not take it all, only writing would tell.
host::Status HeldWrite(host::Handle, const void*, std::uint16_t count) {
  if (count == 0) return 0;  // a cut
  dryRun.heldBytes += count;
  if (!host::Room(host::Path{dryRun.written.chars, dryRun.written.length}, dryRun.heldBytes)) {
    ShowUnknowable(
        Wording("Cannot know|whether the disk has room for what a run writes (if not: 101)",
                "Cannot know|if the disk has room"));
  }
  return 0;
}

host::Status HeldSeek(host::Handle file, host::Position offset) {
  if (file == kHeldBack) return 0;
  return host::Seek(file, offset);
}

host::Status HeldSize(host::Handle file, host::Position& size) {
  size = 0;
  if (file == kHeldBack) return 0;
  return host::Size(file, size);
}

host::Status HeldClose(host::Handle file) {
  --dryRun.openHandles;
  if (file == kHeldBack) return 0;
  return host::Close(file);
}

constexpr io::Calls kHeldBackCalls{HeldOpen, HeldCreate, HeldRead, HeldWrite,
                                   HeldSeek, HeldSize,   HeldClose};

// Where a run would stop: the line of what failed (from a host that explains), then the last line.
[[maybe_unused]] void ShowStop(host::Text head, host::Path path, host::Status why,
                               host::Text tail) {
  ShortText line;
  BeginLine(line, "Stop");
  Append(line, head.chars, head.length);
  host::Explain(host::Account::kDryRun, host::Text{line.chars, line.length}, path, why, tail);
}

void EndAtStop(host::Status code, const CountedText<32>& message) {
  // Without the host's words, the place a run's fatal line would show says where.
  if constexpr (!host::kExplains) Show("Stop|", message);
  EndDryRun(code);
}

template <bool kExplains>
constexpr DryRunStop StopHooks() {
  if constexpr (kExplains) {
    return DryRunStop{ShowStop, EndAtStop};
  } else {
    return DryRunStop{nullptr, EndAtStop};
  }
}
constexpr DryRunStop kDryRunStop = StopHooks<host::kExplains>();

}  // namespace

std::uint16_t StartDryRun() {
  dryRun.on = true;
  dryRun.freeHandles = host::FreeHandles();
  io::dryRun = &kHeldBackCalls;
  dryRunStop = &kDryRunStop;
  return dryRun.freeHandles;
}

bool DryRun() {
  return dryRun.on;
}

const char* BeginLine(ShortText& head, const char* words) {
  head.length = 0;
  words = AppendPiece(head, words);
  while (head.length < kTextColumn) Put(head, ' ');
  return words;
}

namespace {

// The line ShowLine and ShowLineWhy show; why, the status of a failed host call, has the host add
// that call's reason after the host path.
void Line(const char* words, const void* text, host::Position number, host::Status why) {
  if (!dryRun.on) return;
  bool hostPath = *words == '~';
  words += hostPath;
  // The head (label and text) and the tail, one after the other in one text.
  ShortText line;
  words = BeginLine(line, words);
  host::Path path{nullptr, 0};
  if (text != nullptr) {
    // A counted text: its length, then its characters.
    const unsigned char* counted = static_cast<const unsigned char*>(text);
    path = host::Path{reinterpret_cast<const char*>(counted + 1), counted[0]};
    Append(line, path.chars, path.length);
  }
  if (!hostPath) path.length = 0;
  std::uint8_t head = line.length;
  if (words != nullptr) words = AppendPiece(line, words);
  if (words != nullptr) {
    AppendNumber(line, number);
    AppendPiece(line, words);
  }
  host::Explain(host::Account::kDryRun, host::Text{line.chars, head}, path, why,
                host::Text{line.chars + head, static_cast<std::uint16_t>(line.length - head)});
}

}  // namespace

void ShowLine(const char* words, const void* text, host::Position number) {
  Line(words, text, number, 0);
}

void ShowLineWhy(const char* words, const void* text, host::Status why) {
  Line(words, text, 0, why);
}

void ShowEarlyEnd(const char* words) {
  if (dryRun.ended) return;
  dryRun.ended = true;
  Show(words);
}

void ShowUnknowable(const char* words) {
  if (dryRun.unknown) return;
  dryRun.unknown = true;
  Show(words);
}

void EndDryRun(host::Status code) {
  if (dryRun.ended) code = 0;
  // The label is the line's first words.
  ShowLine(Wording("A run here would end with status ||. Nothing was written.",
                   "Run: ERRORLEVEL ||. Nothing written."),
           nullptr, code);
  host::Exit(code);
}
