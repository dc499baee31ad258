#include "dryrun/dry_run.h"

#include "io/io.h"
#include "text/fatal.h"

namespace {

// What the dry run knows of how the run ends; what holding back keeps is io's.
struct DryRunState {
  bool on;
  bool ended;    // the run ends before where the check has come
  bool unknown;  // said that only writing would tell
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

// What holding back meets, in the dry run's words.
host::Status Writes(host::Path path) {
  // The text file's own path, a counted text: its length byte just before its characters.
  ShowLine("~Writes|", path.chars - 1, 0);
  return 0;
}

void NoRoom() {
  ShowUnknowable(
      Wording("Cannot know|whether the disk has room for what a run writes (if not: 101)",
              "Cannot know|if the disk has room"));
}

[[maybe_unused]] void NoHandle() {
  ShowUnknowable(
      "Cannot know|how a run here ends: a file could not be opened, as no file descriptor was"
      " left (raise ulimit -n)");
}

// Where the host foresees handles by counting (TARVIK.COM), none is ever refused unforeseen.
template <bool kHandlesForeseen>
constexpr io::DryRunHooks Hooks() {
  if constexpr (kHandlesForeseen) {
    return io::DryRunHooks{Writes, NoRoom, nullptr};
  } else {
    return io::DryRunHooks{Writes, NoRoom, NoHandle};
  }
}
constexpr io::DryRunHooks kHooks = Hooks<host::kHandlesForeseen>();

// Where a run would stop: the line of what failed (from a host that explains), then the last line.
[[maybe_unused]] void ShowStop(host::Text head, host::Path path, host::Status why,
                               host::Text tail) {
  ShortText line;
  BeginLine(line, dryRun.ended ? "Would stop" : "Stop");
  Append(line, head.chars, head.length);
  host::Explain(host::Account::kDryRun, host::Text{line.chars, line.length}, path, why, tail);
}

void EndAtStop(host::Status code, const CountedText<32>& message) {
  // Without the host's words, the place a run's fatal line would show says where.
  if constexpr (!host::kExplains) Show(dryRun.ended ? "Would stop|" : "Stop|", message);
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
  dryRunStop = &kDryRunStop;
  return io::HoldBackWrites(kHooks);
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

// The text of the line being shown: one at a time, and not on the stack, since a line may be told
// inside an open, where the run's road goes deepest and TARVIK.COM's stack has the least to spare.
ShortText lineText;

// The line ShowLine and ShowLineWhy show; why, the status of a failed host call, has the host add
// that call's reason after the host path.
void Line(const char* words, const void* text, host::Position number, host::Status why) {
  if (!dryRun.on) return;
  bool hostPath = *words == '~';
  words += hostPath;
  // The head (label and text) and the tail, one after the other in one text.
  ShortText& line = lineText;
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

bool DryRunEnded() {
  return dryRun.ended;
}

void ShowUnknowable(const char* words) {
  if (dryRun.unknown) return;
  dryRun.unknown = true;
  Show(words);
}

void EndDryRun(host::Status code) {
  // The label is the line's first words. After an early end, what a dropped call meets first,
  // and the run's own status last.
  if constexpr (host::kExplains) {
    if (dryRun.ended) {
      ShowLine(
          "A dropped call would end with status ||; a run here would end with status 0."
          " Nothing was written.",
          nullptr, code);
      host::Exit(0);
    }
  }
  if (dryRun.ended) code = 0;
  ShowLine(Wording("A run here would end with status ||. Nothing was written.",
                   "Run: ERRORLEVEL ||. Nothing written."),
           nullptr, code);
  host::Exit(code);
}
