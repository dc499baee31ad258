#include "text/check.h"

namespace {

struct CheckState {
  bool on;
  bool ended;    // the run ends before where the check has come
  bool unknown;  // said that only writing would tell
};
CheckState check;

// The column where a line's text begins.
constexpr std::uint8_t kTextColumn = 14;

// Appends the words up to the next '|' or their end; returns where the words after it begin,
// or nullptr at their end.
const char* AppendPiece(ShortText& text, const char* words) {
  while (*words != '\0' && *words != '|') Append(text, *words++);
  return *words == '|' ? words + 1 : nullptr;
}

void AppendNumber(ShortText& text, host::Position value) {
  char digits[20];
  std::uint8_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) Append(text, digits[--count]);
}

}  // namespace

void StartCheck() {
  check.on = true;
  host::HoldBackWrites();
}

bool Checking() {
  return check.on;
}

void TellLine(const char* words, const char* chars, std::uint8_t length, host::Position number,
              std::uint8_t how) {
  if (!check.on) return;
  ShortText head{};
  const char* rest = AppendPiece(head, words);
  while (head.length < kTextColumn) Append(head, ' ');
  Append(head, chars, length);
  ShortText tail{};
  if (rest != nullptr) rest = AppendPiece(tail, rest);
  if (rest != nullptr) {
    AppendNumber(tail, number);
    AppendPiece(tail, rest);
  }
  host::Path path{nullptr, 0};
  if (how & kWithHostPath) path = host::Path{chars, length};
  host::Explain(host::Account::kCheck, host::Words{head.chars, head.length}, path,
                (how & kWithReason) != 0, host::Words{tail.chars, tail.length});
}

void EndsHere(const char* words) {
  if (check.ended) return;
  check.ended = true;
  Tell(words);
  Tell(Words("If dropped|a call that dropped carrier would go on so:", "If dropped|"));
}

void CannotKnow(const char* words) {
  if (check.unknown) return;
  check.unknown = true;
  Tell(words);
}

void EndCheck(host::Status code) {
  if (check.ended) code = 0;
  // No label: the words make the line.
  ShortText none{};
  TellLine(Words("A run here would end with status ||. Nothing was written.",
                 "Run: ERRORLEVEL ||. Nothing written."),
           none.chars, 0, code, kAsIs);
  host::Exit(code);
}
