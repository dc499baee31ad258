#include "text/fatal.h"

namespace {

template <std::size_t N>
host::Text W(const char (&literal)[N]) {
  return host::Text{literal, N - 1};
}

host::Text W(const ShortText& text) {
  return host::Text{text.chars, text.length};
}

// The last failure recorded, for the host's account of a fatal stop.
struct Failure {
  Operation operation;
  Refusal refusal;
  host::Status status;   // as the failing call gave it, with its reason
  const FilePath* path;  // nullptr for a refusal that no file operation made
  ShortText words;       // that refusal's words
};
Failure failure;

host::Text Verb(Operation operation) {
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

host::Text Reason(Refusal refusal) {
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

// One line of what failed: before the fatal message, or in a dry run as the line of its stop.
void TellCause(host::Text head, host::Path path, host::Status why, host::Text tail) {
  if (dryRunStop != nullptr) {
    dryRunStop->show(head, path, why, tail);
  } else {
    host::Explain(host::Account::kFatalCause, head, path, why, tail);
  }
}

// Tells the host what failed: the operation and its file, with the host's reason or the core's,
// or the core's refusal in its own words.
void TellWhatFailed() {
  if (failure.path == nullptr) {
    TellCause(W(failure.words), {}, 0, {});
    return;
  }
  // The verb and the DOS path, as the line's head.
  ShortText head{};
  host::Text verb = Verb(failure.operation);
  Append(head, verb.chars, verb.length);
  Append(head, *failure.path);
  TellCause(W(head), host::Path{failure.path->chars, failure.path->length},
            failure.refusal == Refusal::kHostCall ? failure.status : host::Status{},
            Reason(failure.refusal));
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

[[gnu::weak]] void FlushWriting() {}

const DryRunStop* dryRunStop;

void RecordFailure(const FilePath& path, Operation operation, Refusal refusal,
                   host::Status status) {
  failure.operation = operation;
  failure.refusal = refusal;
  failure.status = status;
  failure.path = &path;
}

bool LastFailureWasOf(const FilePath& path) {
  return failure.path == &path;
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
  // may come when the stack is at its deepest. A counted text, so that a check can show it.
  CountedText<32> message{31, "Runtime error 000 at 0000:0000."};
  char* chars = message.chars;
  chars[14] = static_cast<char>('0' + code / 100 % 10);
  chars[15] = static_cast<char>('0' + code / 10 % 10);
  chars[16] = static_cast<char>('0' + code % 10);
  PutHex(chars + 21, segment);
  PutHex(chars + 26, offset);
  // A dry run shows no fatal line: where it stops, and the status the run would end with.
  if (dryRunStop != nullptr) dryRunStop->end(code, message);
  host::StandardOutputLine(chars, message.length);
  host::Exit(code);
}
