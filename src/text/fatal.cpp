#include "text/fatal.h"

namespace {

// The last failure recorded, for the host's account of a fatal stop.
struct Failure {
  Operation operation;
  Refusal refusal;
  const FilePath* path;  // nullptr for a refusal that no file operation made
  ShortText words;       // that refusal's words
};
Failure failure;

template <std::size_t N>
host::Words W(const char (&literal)[N]) {
  return host::Words{literal, N - 1};
}

host::Words Verb(Operation operation) {
  switch (operation) {
    case Operation::kOpen:
      return W("open ");
    case Operation::kCreate:
      return W("create ");
    case Operation::kAppend:
      return W("append to ");
    case Operation::kRead:
      return W("read ");
    case Operation::kWrite:
      return W("write ");
    case Operation::kClose:
      break;
  }
  return W("close ");
}

host::Words Reason(Refusal refusal) {
  switch (refusal) {
    case Refusal::kPathTooLong:
      return W(": the path is longer than 79 characters");
    case Refusal::kControlByte:
      return W(": the path holds a control character");
    case Refusal::kNotOpen:
      return W(": the file is not open for it");
    case Refusal::kHostCall:
      break;
  }
  return W("");
}

// Tells the host what failed: the operation and its file, with the host's reason or the core's,
// or the core's refusal in its own words.
void TellWhatFailed() {
  host::Path none{nullptr, 0};
  if (failure.path == nullptr) {
    host::Explain(host::Account::kFatalCause,
                  host::Words{failure.words.chars, failure.words.length}, none, false, W(""));
    return;
  }
  // The verb and the DOS path, as one line's head.
  char head[16 + sizeof failure.path->chars];
  CountedText<sizeof head> text{};
  host::Words verb = Verb(failure.operation);
  Append(text, verb.chars, verb.length);
  Append(text, *failure.path);
  host::Path path{failure.path->chars, failure.path->length};
  host::Explain(host::Account::kFatalCause, host::Words{text.chars, text.length}, path,
                failure.refusal == Refusal::kHostCall, Reason(failure.refusal));
}

char HexDigit(std::uint16_t value) {
  value &= 0xF;
  return static_cast<char>(value < 10 ? '0' + value : 'A' + value - 10);
}

// value as four hexadecimal digits at at.
void PutHex(char* at, std::uint16_t value) {
  for (int i = 0; i < 4; ++i) at[i] = HexDigit(static_cast<std::uint16_t>(value >> (12 - 4 * i)));
}

}  // namespace

void RecordFailure(const TextFile& file, Operation operation, Refusal refusal) {
  failure.operation = operation;
  failure.refusal = refusal;
  failure.path = &file.path;
}

bool LastFailureWasOf(const TextFile& file) {
  return failure.path == &file.path;
}

void NoteRefusalWords(const ShortText& words) {
  failure.path = nullptr;
  failure.words = words;
}

[[gnu::noinline]] void RunFail(host::Status code) {
  if constexpr (host::kExplains) TellWhatFailed();
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  host::FaultLocation(__builtin_return_address(0), segment, offset);
  FlushWriting();
  // The message's form, then its numbers in their places; no larger a text, since a fatal stop
  // may come when the stack is at its deepest.
  char message[] = "Runtime error 000 at 0000:0000.";
  message[14] = static_cast<char>('0' + code / 100 % 10);
  message[15] = static_cast<char>('0' + code / 10 % 10);
  message[16] = static_cast<char>('0' + code % 10);
  PutHex(message + 21, segment);
  PutHex(message + 26, offset);
  host::StandardOutputLine(message, sizeof message - 1);
  host::Exit(code);
}
