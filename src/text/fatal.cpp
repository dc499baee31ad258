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

// Whether path ends in name.
template <std::size_t N>
bool EndsIn(const FilePath& path, const char (&name)[N]) {
  if (path.length < N - 1) return false;
  for (std::size_t i = 0; i < N - 1; ++i) {
    if (path.chars[path.length - (N - 1) + i] != name[i]) return false;
  }
  return true;
}

// The fix where descriptors ran out.
void AppendMoreFiles(ShortText& tail) {
  Append(tail, "; let tarvik open more files (ulimit -n), as FILES= does on DOS");
}

// What a sysop does about the failure that stops the run with code, after why it failed.
void AppendFix(ShortText& tail, host::Status code) {
  const FilePath& path = *failure.path;
  const bool reads = failure.operation == Operation::kOpen || failure.operation == Operation::kRead;
  switch (code) {
    case host::kFileNotFound:
      if (EndsIn(path, "DOOR.SYS")) {
        Append(tail,
               "; run tarvik in the node's directory, once the board has written DOOR.SYS"
               " there");
      } else if (EndsIn(path, "\\Tarvik.Msg")) {
        Append(tail,
               "; put the sysop's text Tarvik.Msg in the BBS directory, or remove"
               " Quelnor.Msg for the built-in notice");
      }
      return;
    case host::kPathNotFound: {
      if (failure.refusal == Refusal::kPathTooLong) {
        Append(tail, "; move the board nearer the drive's root, or give it shorter names");
        return;
      }
      if (failure.refusal != Refusal::kHostCall) return;
      // The directory it was to be in, where the drive's root is there.
      std::uint8_t cut = path.length;
      while (cut > 0 && path.chars[cut - 1] != '\\') --cut;
      if (cut < 2 || path.chars[1] != ':') return;
      host::Path directory{path.chars, static_cast<std::uint8_t>(cut - 1)};
      host::Path root{path.chars, 3};
      if (cut > 3 && (host::Attributes(directory) & host::kDirectory) == 0 &&
          (host::Attributes(root) & host::kDirectory) != 0) {
        Append(tail, "; make the directory ");
        Append(tail, directory.chars, directory.length);
      }
      return;
    }
    case host::kTooManyFiles:
      AppendMoreFiles(tail);
      return;
    case host::kAccessDenied:
      if (!host::IsRefusal(code)) {
        Append(tail, "; the drive failed to read or write it: check the disk (fsck)");
      } else if (reads) {
        Append(tail, "; let tarvik read it, or remove what stands in its place");
      } else {
        Append(tail,
               "; let tarvik write it (its mode, chattr -i or -a, a read-only mount), or remove"
               " what stands in its place");
      }
      return;
    case host::kDiskWriteError:
      Append(tail,
             "; free some room on the drive, or raise the limit of a file's size"
             " (ulimit -f)");
      return;
    case host::kFileNotOpen:
      // A close after an open refused for want of descriptors: the log may be sound.
      if (failure.refusal == Refusal::kHostCall && failure.status == host::kTooManyFiles) {
        AppendMoreFiles(tail);
        return;
      }
      Append(tail, "; the node's log must be a file that tarvik may read and write: mend it");
      return;
  }
}

// Tells the host what failed: the operation and its file, with the host's reason or the core's
// and what to do, or the core's refusal in its own words.
void TellWhatFailed(host::Status code) {
  if (failure.path == nullptr) {
    TellCause(W(failure.words), {}, 0, {});
    return;
  }
  // The verb and the DOS path, as the line's head.
  ShortText head{};
  host::Text verb = Verb(failure.operation);
  Append(head, verb.chars, verb.length);
  Append(head, *failure.path);
  ShortText tail{};
  host::Text reason = Reason(failure.refusal);
  Append(tail, reason.chars, reason.length);
  AppendFix(tail, code);
  TellCause(W(head), host::Path{failure.path->chars, failure.path->length},
            failure.refusal == Refusal::kHostCall ? failure.status : host::Status{}, W(tail));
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
  if constexpr (host::kExplains) TellWhatFailed(code);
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
