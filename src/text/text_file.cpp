#include "text/text_file.h"

#include "io/io.h"
#include "text/fatal.h"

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

// A file opened for writing: tracked for a fatal stop's write-out.
void OpenedForWriting(TextFile& file) {
  file.state = FileState::kWriting;
  Track(&file);
}

}  // namespace

host::Status Flush(TextFile& file) {
  if (file.state != FileState::kWriting || file.next == 0) return 0;
  std::uint16_t count = file.next;
  file.next = 0;
  host::Status status =
      NoteFailure(io::Write(file.handle, file.buffer, count), file.path, Operation::kWrite);
  // Whatever part of it the disk took goes again, and what the opening cut comes back: a log
  // keeps the bytes it had and never a torn entry, and a notice the disk cannot hold is left
  // empty. The bytes given back were the file's a moment ago, so a full disk has room for them.
  if (status != 0 && file.appending && io::Seek(file.handle, file.appendStart) == 0 &&
      io::Write(file.handle, nullptr, 0) == 0 && file.cutTail != nullptr &&
      file.cutTail->length > 0) {
    io::Write(file.handle, file.cutTail->chars, file.cutTail->length);
  }
  return status;
}

namespace {

// Closes the file if it is open, as every open does first.
host::Status CloseIfOpen(TextFile& file) {
  if (file.state == FileState::kClosed) return 0;
  return Close(file);
}

host::Status Fill(TextFile& file) {
  file.next = 0;
  file.end = 0;
  std::uint16_t got = 0;
  host::Status status = io::Read(file.handle, file.buffer, kTextBufferSize, got);
  if (status != 0) return NoteFailure(status, file.path, Operation::kRead);
  file.end = got;
  return 0;
}

// The next byte without taking it; false at the end of the file.
host::Status Peek(TextFile& file, bool& have, char& c) {
  if (file.next == file.end) {
    host::Status status = Fill(file);
    if (status != 0) return status;
  }
  have = file.next < file.end;
  if (have) c = file.buffer[file.next];
  return 0;
}

host::Status OpenFor(TextFile& file, Operation operation, host::Access access) {
  if (!file.assigned) {
    return NoteFailure(host::kFileNotAssigned, file.path, operation, Refusal::kNotOpen);
  }
  host::Status status = CloseIfOpen(file);
  if (status != 0) return status;
  host::Path path;
  status = ToHostPath(file.path, path);
  if (status != 0) {
    return NoteFailure(
        status, file.path, operation,
        file.path.length > kMaxPathLength ? Refusal::kPathTooLong : Refusal::kControlByte);
  }
  file.next = 0;
  file.end = 0;
  file.appending = false;
  status = operation == Operation::kCreate ? io::Create(path, file.handle)
                                           : io::Open(path, access, file.handle);
  if (status == host::kTooManyFiles) {
    NoHandleLeft(path.chars, path.length,
                 ": could not be opened: no file descriptor was left (ulimit -n)");
  }
  return NoteFailure(status, file.path, operation);
}

// Takes the line at the reading point, keeping at most 255 characters when into is given.
host::Status TakeLine(TextFile& file, ShortText* into) {
  if (into != nullptr) into->length = 0;
  if (file.state != FileState::kReading) {
    return NoteFailure(host::kFileNotOpenForInput, file.path, Operation::kRead, Refusal::kNotOpen);
  }
  bool have = false;
  char c = 0;
  for (;;) {
    host::Status status = Peek(file, have, c);
    if (status != 0) return status;
    if (!have || c == kCtrlZ) return 0;
    ++file.next;
    if (c == kCR) break;
    if (into != nullptr) Append(*into, c);
  }
  host::Status status = Peek(file, have, c);
  if (status != 0) return status;
  if (have && c == kLF) ++file.next;
  return 0;
}

}  // namespace

host::Status ToHostPath(const char* chars, std::uint16_t length, host::Path& out) {
  if (length > kMaxPathLength) return host::kPathNotFound;
  for (std::uint16_t i = 0; i < length; ++i) {
    if (static_cast<unsigned char>(chars[i]) < 32) return host::kPathNotFound;
  }
  out.chars = chars;
  out.length = static_cast<std::uint8_t>(length);
  return 0;
}

void NoteNoHandleLeft(const char* chars, std::uint8_t length, const char* tail) {
  io::NoHandleLeft(host::Path{chars, length}, tail);
}

host::Status AssignPath(TextFile& file) {
  file.assigned = true;
  file.state = FileState::kClosed;
  file.next = 0;
  file.end = 0;
  return 0;
}

host::Status OpenRead(TextFile& file) {
  host::Status status = OpenFor(file, Operation::kOpen, host::Access::kRead);
  if (status != 0) return status;
  file.state = FileState::kReading;
  return 0;
}

host::Status Create(TextFile& file) {
  host::Status status = OpenFor(file, Operation::kCreate, host::Access::kReadWrite);
  if (status != 0) return status;
  OpenedForWriting(file);
  return 0;
}

host::Status OpenAppend(TextFile& file) {
  host::Status status = OpenFor(file, Operation::kAppend, host::Access::kWrite);
  if (status != 0) return status;
  host::Position size = 0;
  status = io::Size(file.handle, size);
  std::uint16_t tail = size < kTextBufferSize ? static_cast<std::uint16_t>(size) : kTextBufferSize;
  host::Position end = size;
  if (status == 0) status = io::Seek(file.handle, size - tail);
  std::uint16_t got = 0;
  if (status == 0) status = io::Read(file.handle, file.buffer, tail, got);
  if (status == 0) {
    std::uint16_t at = 0;
    while (at < got && file.buffer[at] != kCtrlZ) ++at;
    if (at < got) end = size - tail + at;
    if (file.cutTail != nullptr) {
      file.cutTail->length = 0;
      Append(*file.cutTail, file.buffer + at, static_cast<std::uint16_t>(got - at));
    }
    status = io::Seek(file.handle, end);
  }
  if (status == 0 && end != size) status = io::Write(file.handle, nullptr, 0);
  if (status != 0) {
    io::Close(file.handle);
    return NoteFailure(status, file.path, Operation::kAppend);
  }
  file.next = 0;
  file.end = 0;
  file.appending = true;
  file.appendStart = end;
  OpenedForWriting(file);
  return 0;
}

host::Status AtEnd(TextFile& file, bool& atEnd) {
  atEnd = true;
  if (file.state != FileState::kReading) {
    return NoteFailure(host::kFileNotOpenForInput, file.path, Operation::kRead, Refusal::kNotOpen);
  }
  bool have = false;
  char c = 0;
  host::Status status = Peek(file, have, c);
  if (status != 0) return status;
  atEnd = !have || c == kCtrlZ;
  return 0;
}

host::Status ReadLine(TextFile& file, ShortText& line) {
  return TakeLine(file, &line);
}

host::Status SkipLine(TextFile& file) {
  return TakeLine(file, nullptr);
}

host::Status Write(TextFile& file, const char* chars, std::uint16_t count) {
  if (file.state != FileState::kWriting) {
    return NoteFailure(host::kFileNotOpenForOutput, file.path, Operation::kWrite,
                       Refusal::kNotOpen);
  }
  for (std::uint16_t i = 0; i < count; ++i) {
    if (file.next == kTextBufferSize) {
      host::Status status = Flush(file);
      if (status != 0) return status;
    }
    file.buffer[file.next++] = chars[i];
  }
  return 0;
}

host::Status WriteLine(TextFile& file) {
  return Write(file, "\r\n");
}

host::Status Close(TextFile& file) {
  if (file.state == FileState::kClosed) {
    // After a failed open of this file, that failure is the one to tell.
    if (LastFailureWas(file.path)) return host::kFileNotOpen;
    return NoteFailure(host::kFileNotOpen, file.path, Operation::kClose, Refusal::kNotOpen);
  }
  host::Status flushed = Flush(file);
  Untrack(&file);
  file.state = FileState::kClosed;
  host::Status closed = NoteFailure(io::Close(file.handle), file.path, Operation::kClose);
  return flushed != 0 ? flushed : closed;
}

void ClearScreen() {
  io::ClearScreen();
}

void ConsoleLine(const char* text, std::uint16_t length) {
  io::ConsoleLine(text, length);
}

void FlushWriting() {
  for (TextFile* file : writing) {
    if (file != nullptr) Flush(*file);
  }
}
