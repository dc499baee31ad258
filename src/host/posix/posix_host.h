// The Linux host: DOS drives are host directories (TARVIK_DRIVE_<L>, no drive while that variable
// is unset or empty), names are found whatever their letter case, no path reaches above its
// drive's root, and only regular files are opened.
#pragma once

#include "host/host.h"

namespace posix_host {

using host::Access;
using host::Handle;
using host::Operation;
using host::Path;
using host::Position;
using host::Refusal;
using host::Status;

Status Open(Path path, Access access, Handle& file);
Status Create(Path path, Handle& file);
Status Read(Handle file, void* into, std::uint16_t count, std::uint16_t& got);
Status Write(Handle file, const void* from, std::uint16_t count);
Status Seek(Handle file, Position offset);
Status Size(Handle file, Position& size);
Status Close(Handle file);
std::uint8_t Attributes(Path path);
char CurrentDrive();
bool CurrentDirectory(char drive, char* into, std::uint16_t capacity, std::uint16_t& length);
bool Environment(const char* name, char* into, std::uint16_t capacity, std::uint16_t& length);
void ClearScreen();
void ConsoleLine(const char* text, std::uint16_t length);
void StandardOutputLine(const char* text, std::uint16_t length);
void FatalCause(Operation operation, Path path, Refusal refusal);
std::uint16_t LargestFreeBlock();
void* Allocate(std::uint16_t size);
void Release(void* block);
[[noreturn]] void Exit(std::uint16_t code);
void FaultLocation(const void* returnAddress, std::uint16_t& segment, std::uint16_t& offset);

// The host path a DOS path names, its links followed, for tests and tools; a file not there yet
// keeps the path's spelling. False when the path names no file (status 3).
bool HostPathOf(Path path, char* into, std::size_t capacity);

}  // namespace posix_host
