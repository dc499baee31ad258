#include "text/dry_run.h"

namespace {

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

}  // namespace

void StartDryRun() {
  dryRun.on = true;
  host::HoldBackWrites();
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

void ShowLine(const char* words, const void* text, host::Position number) {
  if (!dryRun.on) return;
  bool hostPath = *words == '~';
  words += hostPath;
  bool reason = *words == '!';
  words += reason;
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
  host::Explain(host::Account::kDryRun, host::Text{line.chars, head}, path, reason,
                host::Text{line.chars + head, static_cast<std::uint16_t>(line.length - head)});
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
