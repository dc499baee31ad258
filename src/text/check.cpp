#include "text/check.h"

namespace {

struct Check {
  bool on;
  bool ended;    // the run ends before where the check has come
  bool unknown;  // said that only writing would tell
};
Check check;

// The column where a line's text begins.
constexpr std::uint8_t kTextColumn = 14;

}  // namespace

void StartCheck() {
  check.on = true;
  host::HoldBackWrites();
}

bool Checking() {
  return check.on;
}

void CheckLine(host::Words label, host::Words text, host::Path path, bool withReason,
               host::Words tail) {
  ShortText head{};
  Append(head, label.chars, label.length);
  while (head.length < kTextColumn) Append(head, ' ');
  Append(head, text.chars, text.length);
  host::Explain(host::Account::kCheck, W(head), path, withReason, tail);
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

void EndsHere(host::Words why) {
  if (check.ended) return;
  check.ended = true;
  CheckLine(W("Decision"), why, {}, false, W(": a run ends here"));
  CheckLine(W("If dropped"), W("a call that dropped carrier would go on so:"));
}

void CannotKnow(host::Words why) {
  if (check.unknown) return;
  check.unknown = true;
  CheckLine(W("Cannot know"), why);
}

void EndCheck(host::Status code) {
  if (check.ended) code = 0;
  ShortText text{};
  Append(text, "A run here would end with status ");
  AppendNumber(text, code);
  Append(text, ". Nothing was written.");
  host::Explain(host::Account::kCheck, W(text), {}, false, {});
  host::Exit(code);
}
