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

// Writes text (if there is one) at the position at of a file, and cuts the file where it ends.
host::Status CutAfter(TextFile& file, host::Position at, const ShortText* text) {
  host::Status status = io::Seek(file.handle, at);
  if (status == 0 && text != nullptr && text->length > 0) {
    status = io::Write(file.handle, text->chars, text->length);
  }
  if (status == 0) status = io::Write(file.handle, nullptr, 0);
  return status;
}

}  // namespace

host::Status Flush(TextFile& file) {
  if (file.state != FileState::kWriting || file.next == 0) return 0;
  std::uint16_t count = file.next;
  file.next = 0;
  // The first write-out of an append covers, in one write, all that its opening found from the
  // Ctrl-Z on, with Ctrl-Z bytes where the text added is shorter; only then is the file cut to the
  // text's end. A kill leaves it as it was, or with the text whole before Ctrl-Z bytes, which
  // end a text file as the cut would: no old byte from behind the Ctrl-Z is ever read again.
  std::uint16_t put = count;
  while (put < file.cover) file.buffer[put++] = kCtrlZ;
  file.cover = 0;
  host::Status status = io::Write(file.handle, file.buffer, put);
  if (status == 0 && put != count) status = CutAfter(file, file.appendStart + count, nullptr);
  status = NoteFailure(status, file.path, Operation::kWrite);
  // A write-out that fails puts back in place the bytes the append covered, then cuts off
  // whatever part of the text added lies beyond them: neither grows the file, so a full disk or a
  // size limit lets both by, and the file is byte for byte as it was; a notice the disk cannot
  // hold is left empty. Where the putting back fails too, as on a disk that refuses every write,
  // nothing is cut, so the file loses no more than the failed write put down.
  if (status != 0 && file.appending) CutAfter(file, file.appendStart, file.cutTail);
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

host::Status OpenFor(TextFile& file, Operation operation, host::Access access,
                     bool onlyNew = false) {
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
  if (operation != Operation::kCreate) {
    status = io::Open(path, access, file.handle);
  } else {
    status = onlyNew ? io::CreateNew(path, file.handle) : io::Create(path, file.handle);
  }
  if (status == host::kTooManyFiles) {
    NoHandleLeft(path.chars, path.length,
                 ": could not be opened: no file descriptor was left (ulimit -n)");
  }
  if (status != 0) return NoteFailure(status, file.path, operation);
  file.next = 0;
  file.end = 0;
  file.appending = false;
  file.cover = 0;
  return 0;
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

host::Status CreateNew(TextFile& file) {
  host::Status status = OpenFor(file, Operation::kCreate, host::Access::kReadWrite, true);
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
  file.appendStart = size;
  if (status == 0) status = io::Seek(file.handle, size - tail);
  std::uint16_t got = 0;
  if (status == 0) status = io::Read(file.handle, file.buffer, tail, got);
  if (status == 0) {
    std::uint16_t at = 0;
    while (at < got && file.buffer[at] != kCtrlZ) ++at;
    if (at < got) file.appendStart = size - tail + at;
    file.cover = static_cast<std::uint8_t>(got - at);
    if (ShortText* keep = file.cutTail) {
      keep->length = 0;
      Append(*keep, file.buffer + at, file.cover);
    }
    // Nothing is cut here: the text added is written over the Ctrl-Z and what follows it.
    status = io::Seek(file.handle, file.appendStart);
  }
  if (status != 0) {
    io::Close(file.handle);
    return NoteFailure(status, file.path, Operation::kAppend);
  }
  // OpenFor left no byte waiting in the buffer.
  file.appending = true;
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
