#include "io/io.h"

namespace io {
namespace {

// The handle of a file held back (made, or opened again once made): it reads as empty, its size
// is 0, a seek goes nowhere, and the host never sees it. No host gives out this number.
constexpr host::Handle kHeldBack = 0xFFFF;

// What holding back keeps, in one record.
struct HeldBack {
  const DryRunHooks* hooks;  // none in a run
  // Files the process could open at once when holding back began, and those the run would hold
  // open now, the held-back ones among them.
  std::uint16_t freeHandles;
  std::uint16_t openHandles;
  // The file the run last opened to write, or made, as the run's own record of its path gives
  // it (that record lasts while the file is open); and whether its making was held back, so that
  // opening it again through that record finds it empty.
  host::Path written;
  bool made;
  // Bytes the run would have written so far, all its files together.
  host::Position bytes;
};
HeldBack held;

// A file held back takes no handle, but the run's would: where the host cannot foresee handles
// by counting them, it is told, so that the check's own opens meet the limit the run's meet.
void TakeHandle(bool take) {
  if constexpr (!host::kHandlesForeseen) host::TakeHandle(take);
}

// The file last named, opened again through the same record of its path.
bool IsWritten(host::Path path) {
  return path.chars == held.written.chars && path.length == held.written.length;
}

// An open or a making (made) that status answers: counted as a file the run holds open, and,
// when the run opens it to write it (a file held back opened again is named already), named.
host::Status Opened(host::Status status, host::Path path, bool toWrite, bool made) {
  if (status != 0) return status;
  ++held.openHandles;
  if (!toWrite) return 0;
  held.written = path;
  held.made = made;
  return held.hooks->writes(path);
}

}  // namespace

// Held back, a file is opened for reading alone: to be written too, the host is asked whether it
// could be; or, where opening a file for writing changes nothing anyone can see
// (host::kQuietWriteOpen), it is opened as the run opens it.
host::Status Open(host::Path path, host::Access access, host::Handle& file) {
  if (held.hooks == nullptr) return host::Open(path, access, file);
  if (held.openHandles >= held.freeHandles) return host::kTooManyFiles;
  host::Status status = 0;
  bool toWrite = access == host::Access::kWrite;
  if (held.made && IsWritten(path)) {
    file = kHeldBack;
    toWrite = false;
    TakeHandle(true);
  } else if constexpr (host::kQuietWriteOpen) {
    status = host::Open(path, access, file);
  } else {
    status = host::Open(path, host::Access::kRead, file);
    if (status == 0 && access != host::Access::kRead) {
      status = host::MayWrite(path);
      if (status != 0) host::Close(file);
    }
  }
  return Opened(status, path, toWrite, false);
}

host::Status Create(host::Path path, host::Handle& file) {
  if (held.hooks == nullptr) return host::Create(path, file);
  if (held.openHandles >= held.freeHandles) return host::kTooManyFiles;
  file = kHeldBack;
  // Taken before the question, as the run's file takes its handle while its walk still holds
  // the directories on its way.
  TakeHandle(true);
  host::Status status = host::MayWrite(path);
  if (status != 0) TakeHandle(false);
  return Opened(status, path, true, true);
}

host::Status CreateNew(host::Path path, host::Handle& file) {
  if constexpr (!host::kLinks) {
    return io::Create(path, file);
  } else {
    if (held.hooks == nullptr) return host::CreateNew(path, file);
    // Held back, a name that is there is told as the run meets it; a dangling link among them
    // meets the same Create then as it would here.
    if ((host::Attributes(path) & host::kExists) != 0) return host::kFileExists;
    return io::Create(path, file);
  }
}

host::Status Read(host::Handle file, void* into, std::uint16_t count, std::uint16_t& got) {
  got = 0;
  if (file == kHeldBack) return 0;
  return host::Read(file, into, count, got);
}

// Held back, nothing is written or cut; what a run would write is counted, and asked about (a
// cut adds nothing, and is asked about as the disk stands).
host::Status Write(host::Handle file, const void* from, std::uint16_t count) {
  if (held.hooks == nullptr) return host::Write(file, from, count);
  held.bytes += count;
  if (!host::Room(held.written, held.bytes)) held.hooks->noRoom();
  return 0;
}

host::Status Seek(host::Handle file, host::Position offset) {
  if (file == kHeldBack) return 0;
  return host::Seek(file, offset);
}

host::Status Size(host::Handle file, host::Position& size) {
  size = 0;
  if (file == kHeldBack) return 0;
  return host::Size(file, size);
}

host::Status Close(host::Handle file) {
  --held.openHandles;
  if (file == kHeldBack) {
    TakeHandle(false);
    return 0;
  }
  return host::Close(file);
}

// A dry run shows nothing on the console: it says what a run would do on standard output.
void ClearScreen() {
  if (held.hooks == nullptr) host::ClearScreen();
}

void ConsoleLine(const char* text, std::uint16_t length) {
  if (held.hooks == nullptr) host::ConsoleLine(text, length);
}

void NoHandleLeft(host::Path path, const char* tail) {
  if (held.hooks != nullptr) {
    held.hooks->noHandle();
  } else if (*tail != '\0') {
    std::uint16_t size = 0;
    while (tail[size] != '\0') ++size;
    host::Explain(host::Account::kWarning, host::Text{path.chars, path.length}, path, 0,
                  host::Text{tail, size});
  }
}

std::uint16_t HoldBackWrites(const DryRunHooks& hooks) {
  held.hooks = &hooks;
  held.freeHandles = host::FreeHandles();
  return held.freeHandles;
}

}  // namespace io
