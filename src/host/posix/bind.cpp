// Binds the core's host interface to the Linux host.
#include "host/posix/posix_host.h"

namespace host {

Status Open(Path path, Access access, Handle& file) {
  return posix_host::Open(path, access, file);
}
// While writes are held back, an existing file is only tested for opening, and the handle returned
// leads to /dev/null.
Status Create(Path path, Handle& file) {
  return posix_host::Create(path, file);
}
Status Read(Handle file, void* into, std::uint16_t count, std::uint16_t& got) {
  return posix_host::Read(file, into, count, got);
}
// A count of 0 cuts the file off at its current position; otherwise short writes are continued
// until count bytes are out.
Status Write(Handle file, const void* from, std::uint16_t count) {
  return posix_host::Write(file, from, count);
}
Status Seek(Handle file, Position offset) {
  return posix_host::Seek(file, offset);
}
Status Size(Handle file, Position& size) {
  return posix_host::Size(file, size);
}
// An interrupted close counts as done, because Linux has already released the descriptor.
Status Close(Handle file) {
  return posix_host::Close(file);
}
std::uint8_t Attributes(Path path) {
  return posix_host::Attributes(path);
}
char CurrentDrive() {
  return posix_host::CurrentDrive();
}
// A drive other than the current one yields length 0, and still true; no terminator is added.
bool CurrentDirectory(char drive, char* into, std::uint16_t capacity, std::uint16_t& length) {
  return posix_host::CurrentDirectory(drive, into, capacity, length);
}
// A value longer than capacity is cut without failing, so false means only that the variable is
// unset.
bool Environment(const char* name, char* into, std::uint16_t capacity, std::uint16_t& length) {
  return posix_host::Environment(name, into, capacity, length);
}
void ClearScreen() {
  posix_host::ClearScreen();
}
void ConsoleLine(const char* text, std::uint16_t length) {
  posix_host::ConsoleLine(text, length);
}
void StandardOutputLine(const char* text, std::uint16_t length) {
  posix_host::StandardOutputLine(text, length);
}
void FatalCause(Operation operation, Path path, Refusal refusal) {
  posix_host::FatalCause(operation, path, refusal);
}
std::uint16_t LargestFreeBlock() {
  return posix_host::LargestFreeBlock();
}
void* Allocate(std::uint16_t size) {
  return posix_host::Allocate(size);
}
void Release(void* block) {
  posix_host::Release(block);
}
// Only the low 8 bits survive: 256 ends as 0.
void Exit(std::uint16_t code) {
  posix_host::Exit(code);
}
// The distance from the program's start is split at 16 bits: 0x12345 gives segment 1, offset
// 0x2345.
void FaultLocation(const void* returnAddress, std::uint16_t& segment, std::uint16_t& offset) {
  posix_host::FaultLocation(returnAddress, segment, offset);
}

}  // namespace host
