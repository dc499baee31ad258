#include "text/text_file.h"

namespace {

// Files open for writing, so that a fatal stop can write out what they still hold.
constexpr int kMaxWriting = 8;
TextFile* writing[kMaxWriting];

void Track(TextFile* file) {
  for (TextFile*& slot : writing) {
    if (slot == nullptr) {
      slot = file;
      return;
    }
  }
}

void Untrack(TextFile* file) {
  for (TextFile*& slot : writing) {
    if (slot == file) slot = nullptr;
  }
}

// The last operation of this layer that failed, for the host's account of a fatal stop.
struct Failure {
  host::Operation operation;
  host::Refusal refusal;
  const FilePath* path;  // nullptr for a field of the drop file
};
Failure failure;

Status Failed(Status status, const TextFile& file, host::Operation operation,
              host::Refusal refusal = host::Refusal::kHostCall) {
  if (host::kSaysWhatFailed && status != 0) failure = Failure{operation, refusal, &file.path};
  return status;
}

}  // namespace

Status Flush(TextFile& file) {
  if (file.state != FileState::kWriting || file.next == 0) return 0;
  std::uint16_t count = file.next;
  file.next = 0;
  Status status =
      Failed(host::Write(file.handle, file.buffer, count), file, host::Operation::kWrite);
  // Whatever part of it the disk took goes again: a log keeps the bytes it had and never a torn
  // entry, and a notice the disk cannot hold is left empty.
  if (status != 0 && file.appending && host::Seek(file.handle, file.appendStart) == 0) {
    host::Write(file.handle, nullptr, 0);
  }
  return status;
}

namespace {

// Closes the file if it is open, as every open does first.
Status CloseIfOpen(TextFile& file) {
  if (file.state == FileState::kClosed) return 0;
  return Close(file);
}

Status Fill(TextFile& file) {
  file.next = 0;
  file.end = 0;
  std::uint16_t got = 0;
  Status status = host::Read(file.handle, file.buffer, kTextBufferSize, got);
  if (status != 0) return Failed(status, file, host::Operation::kRead);
  file.end = got;
  return 0;
}

// The next byte without taking it; false at the end of the file.
Status Peek(TextFile& file, bool& have, char& c) {
  if (file.next == file.end) {
    Status status = Fill(file);
    if (status != 0) return status;
  }
  have = file.next < file.end;
  if (have) c = file.buffer[file.next];
  return 0;
}

Status OpenFor(TextFile& file, host::Operation operation, host::Access access) {
  if (!file.assigned) return Failed(kFileNotAssigned, file, operation, host::Refusal::kNotOpen);
  Status status = CloseIfOpen(file);
  if (status != 0) return status;
  host::Path path;
  status = ToHostPath(file.path, path);
  if (status != 0) {
    return Failed(status, file, operation,
                  file.path.length > kMaxPathLength ? host::Refusal::kPathTooLong
                                                    : host::Refusal::kControlByte);
  }
  status = operation == host::Operation::kCreate ? host::Create(path, file.handle)
                                                 : host::Open(path, access, file.handle);
  if (status != 0) return Failed(status, file, operation);
  file.next = 0;
  file.end = 0;
  file.appending = false;
  return 0;
}

// Takes the line at the reading point, keeping at most 255 characters when into is given.
Status TakeLine(TextFile& file, ShortText* into) {
  if (into != nullptr) into->length = 0;
  if (file.state != FileState::kReading) {
    return Failed(kFileNotOpenForInput, file, host::Operation::kRead, host::Refusal::kNotOpen);
  }
  bool have = false;
  char c = 0;
  for (;;) {
    Status status = Peek(file, have, c);
    if (status != 0) return status;
    if (!have || c == kCtrlZ) return 0;
    ++file.next;
    if (c == kCR) break;
    if (into != nullptr) Append(*into, c);
  }
  Status status = Peek(file, have, c);
  if (status != 0) return status;
  if (have && c == kLF) ++file.next;
  return 0;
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

void Append(FilePath& path, const char* chars, std::uint16_t count) {
  std::uint16_t room = sizeof path.chars - path.length;
  if (count > room) count = room;
  for (std::uint16_t i = 0; i < count; ++i) path.chars[path.length + i] = chars[i];
  path.length = static_cast<std::uint8_t>(path.length + count);
}

Status ToHostPath(const char* chars, std::uint16_t length, host::Path& out) {
  if (length > kMaxPathLength) return kPathNotFound;
  for (std::uint16_t i = 0; i < length; ++i) {
    if (static_cast<unsigned char>(chars[i]) < 32) return kPathNotFound;
  }
  out.chars = chars;
  out.length = static_cast<std::uint8_t>(length);
  return 0;
}

Status Assign(TextFile& file, const ShortText& path) {
  file.path.length = 0;
  Append(file.path, path);
  return AssignPath(file);
}

Status AssignPath(TextFile& file) {
  file.assigned = true;
  file.state = FileState::kClosed;
  file.next = 0;
  file.end = 0;
  return 0;
}

Status OpenRead(TextFile& file) {
  Status status = OpenFor(file, host::Operation::kOpen, host::Access::kRead);
  if (status != 0) return status;
  file.state = FileState::kReading;
  return 0;
}

Status Create(TextFile& file) {
  Status status = OpenFor(file, host::Operation::kCreate, host::Access::kReadWrite);
  if (status != 0) return status;
  file.state = FileState::kWriting;
  Track(&file);
  return 0;
}

Status OpenAppend(TextFile& file) {
  Status status = OpenFor(file, host::Operation::kAppend, host::Access::kReadWrite);
  if (status != 0) return status;
  host::Position size = 0;
  status = host::Size(file.handle, size);
  std::uint16_t tail = size < kTextBufferSize ? static_cast<std::uint16_t>(size) : kTextBufferSize;
  host::Position end = size;
  if (status == 0) status = host::Seek(file.handle, size - tail);
  std::uint16_t got = 0;
  if (status == 0) status = host::Read(file.handle, file.buffer, tail, got);
  if (status == 0) {
    for (std::uint16_t i = 0; i < got; ++i) {
      if (file.buffer[i] == kCtrlZ) {
        end = size - tail + i;
        break;
      }
    }
    status = host::Seek(file.handle, end);
  }
  if (status == 0 && end != size) status = host::Write(file.handle, nullptr, 0);
  if (status != 0) {
    host::Close(file.handle);
    return Failed(status, file, host::Operation::kAppend);
  }
  file.next = 0;
  file.end = 0;
  file.appending = true;
  file.appendStart = end;
  file.state = FileState::kWriting;
  Track(&file);
  return 0;
}

Status AtEnd(TextFile& file, bool& atEnd) {
  atEnd = true;
  if (file.state != FileState::kReading) {
    return Failed(kFileNotOpenForInput, file, host::Operation::kRead, host::Refusal::kNotOpen);
  }
  bool have = false;
  char c = 0;
  Status status = Peek(file, have, c);
  if (status != 0) return status;
  atEnd = !have || c == kCtrlZ;
  return 0;
}

Status ReadLine(TextFile& file, ShortText& line) {
  return TakeLine(file, &line);
}

Status SkipLine(TextFile& file) {
  return TakeLine(file, nullptr);
}

Status Write(TextFile& file, const char* chars, std::uint16_t count) {
  if (file.state != FileState::kWriting) {
    return Failed(kFileNotOpenForOutput, file, host::Operation::kWrite, host::Refusal::kNotOpen);
  }
  for (std::uint16_t i = 0; i < count; ++i) {
    if (file.next == kTextBufferSize) {
      Status status = Flush(file);
      if (status != 0) return status;
    }
    file.buffer[file.next++] = chars[i];
  }
  return 0;
}

Status WriteLine(TextFile& file) {
  return Write(file, "\r\n");
}

Status Close(TextFile& file) {
  if (file.state == FileState::kClosed) {
    // After a failed open of this file, that failure is the one to tell.
    if (failure.path == &file.path) return kFileNotOpen;
    return Failed(kFileNotOpen, file, host::Operation::kClose, host::Refusal::kNotOpen);
  }
  Status flushed = Flush(file);
  Untrack(&file);
  file.state = FileState::kClosed;
  Status closed = Failed(host::Close(file.handle), file, host::Operation::kClose);
  return flushed != 0 ? flushed : closed;
}

void ClearScreen() {
  host::ClearScreen();
}

void ConsoleLine(const ShortText& text) {
  host::ConsoleLine(text.chars, text.length);
}

void ConsoleLine() {
  host::ConsoleLine(nullptr, 0);
}

void NoteRefusal(host::Refusal refusal) {
  if constexpr (host::kSaysWhatFailed)
    failure = Failure{host::Operation::kDropFile, refusal, nullptr};
}

[[gnu::noinline]] void RunFail(Status code) {
  if constexpr (host::kSaysWhatFailed) {
    host::Path path{nullptr, 0};
    if (failure.path != nullptr) path = host::Path{failure.path->chars, failure.path->length};
    host::FatalCause(failure.operation, path, failure.refusal);
  }
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  host::FaultLocation(__builtin_return_address(0), segment, offset);
  for (TextFile* file : writing) {
    if (file != nullptr) Flush(*file);
  }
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
