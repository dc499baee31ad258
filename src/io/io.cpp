#include "io/io.h"

namespace io {

const Calls* dryRun;

host::Status Open(host::Path path, host::Access access, host::Handle& file) {
  if (dryRun != nullptr) return dryRun->open(path, access, file);
  return host::Open(path, access, file);
}

host::Status Create(host::Path path, host::Handle& file) {
  if (dryRun != nullptr) return dryRun->create(path, file);
  return host::Create(path, file);
}

host::Status Read(host::Handle file, void* into, std::uint16_t count, std::uint16_t& got) {
  if (dryRun != nullptr) return dryRun->read(file, into, count, got);
  return host::Read(file, into, count, got);
}

host::Status Write(host::Handle file, const void* from, std::uint16_t count) {
  if (dryRun != nullptr) return dryRun->write(file, from, count);
  return host::Write(file, from, count);
}

host::Status Seek(host::Handle file, host::Position offset) {
  if (dryRun != nullptr) return dryRun->seek(file, offset);
  return host::Seek(file, offset);
}

host::Status Size(host::Handle file, host::Position& size) {
  if (dryRun != nullptr) return dryRun->size(file, size);
  return host::Size(file, size);
}

host::Status Close(host::Handle file) {
  if (dryRun != nullptr) return dryRun->close(file);
  return host::Close(file);
}

// A dry run shows nothing on the console: it says what a run would do on standard output.
void ClearScreen() {
  if (dryRun == nullptr) host::ClearScreen();
}

void ConsoleLine(const char* text, std::uint16_t length) {
  if (dryRun == nullptr) host::ConsoleLine(text, length);
}

}  // namespace io
