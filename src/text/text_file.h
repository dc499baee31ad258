// DOS text files: CR ends a line (one LF behind it is passed over), Ctrl-Z ends the file, lines
// read keep at most 255 characters, and every line written ends in CR LF. Every operation yields
// a status; the caller passes it to Check unless it tests the status itself.
#pragma once

#include <cstdint>

#include "host/host.h"
#include "text/short_text.h"

using Status = host::Status;

using host::kAccessDenied;
using host::kDiskWriteError;
using host::kFileNotAssigned;
using host::kFileNotFound;
using host::kFileNotOpen;
using host::kFileNotOpenForInput;
using host::kFileNotOpenForOutput;
using host::kNotEnoughMemory;
using host::kPathNotFound;
using host::kTooManyFiles;

// Paths longer than this name no file: every open of one fails with status 3.
constexpr std::uint8_t kMaxPathLength = 79;

constexpr char kCtrlZ = 26;
constexpr char kCR = 13;
constexpr char kLF = 10;

enum class FileState : std::uint8_t { kClosed, kReading, kWriting };

constexpr std::uint16_t kTextBufferSize = 128;

// A file's path: the first 80 characters of the one it was given, one more than a path may
// have, so that a longer one is refused rather than cut to the name of another file.
struct FilePath {
  std::uint8_t length;
  char chars[kMaxPathLength + 1];
};

// Appends as many of the characters as still fit, as for a ShortText.
void Append(FilePath& path, const char* chars, std::uint16_t count);
inline void Append(FilePath& path, const ShortText& piece) {
  Append(path, piece.chars, piece.length);
}
inline void Append(FilePath& path, char c) {
  Append(path, &c, 1);
}
template <std::size_t N>
void Append(FilePath& path, const char (&literal)[N]) {
  Append(path, literal, N - 1);
}

struct TextFile {
  FilePath path;
  bool assigned;
  FileState state;
  host::Handle handle;
  std::uint16_t next;  // reading: next byte of buffer; writing: bytes waiting in buffer
  std::uint16_t end;   // reading: bytes in buffer
  // Opened for appending, at appendStart: where a failed write-out cuts the file back to.
  bool appending;
  host::Position appendStart;
  char buffer[kTextBufferSize];
};

// Turns a path into the form the host takes, or refuses it with status 3: too long, or holding
// a control byte (which no DOS name can hold).
Status ToHostPath(const char* chars, std::uint16_t length, host::Path& out);
inline Status ToHostPath(const ShortText& path, host::Path& out) {
  return ToHostPath(path.chars, path.length, out);
}
inline Status ToHostPath(const FilePath& path, host::Path& out) {
  return ToHostPath(path.chars, path.length, out);
}

Status Assign(TextFile& file, const ShortText& path);
// Binds the path that file.path holds now.
Status AssignPath(TextFile& file);
// Assigns the path that the pieces (texts, literals or single characters) join into, built in
// the file's own path: as Join and then Assign would.
template <typename... Pieces>
Status Assign(TextFile& file, const Pieces&... pieces) {
  file.path.length = 0;
  (Append(file.path, pieces), ...);
  return AssignPath(file);
}
Status OpenRead(TextFile& file);
Status Create(TextFile& file);
Status OpenAppend(TextFile& file);
Status AtEnd(TextFile& file, bool& atEnd);
Status ReadLine(TextFile& file, ShortText& line);
Status SkipLine(TextFile& file);
Status Write(TextFile& file, const char* chars, std::uint16_t count);
inline Status Write(TextFile& file, const ShortText& text) {
  return Write(file, text.chars, text.length);
}
template <std::size_t N>
Status Write(TextFile& file, const char (&literal)[N]) {
  return Write(file, literal, N - 1);
}
Status WriteLine(TextFile& file);
template <typename Text>
Status WriteLine(TextFile& file, const Text& text) {
  Status status = Write(file, text);
  if (status != 0) return status;
  return WriteLine(file);
}
// Writes out what a file open for writing holds in its buffer, so that a failing disk shows now
// rather than at the close; does nothing for a file that is not open for writing. When the
// write fails, a file opened for appending is cut back to where appending began, so that it
// holds all of what was appended or none of it.
Status Flush(TextFile& file);
Status Close(TextFile& file);

void ClearScreen();
void ConsoleLine(const ShortText& text);
template <std::size_t N>
void ConsoleLine(const char (&literal)[N]) {
  host::ConsoleLine(literal, N - 1);
}
void ConsoleLine();

// The fatal stop: "Runtime error NNN at SSSS:OOOO." on standard output, then the exit status.
// Every text file still open for writing has its buffer written out first. The host is told
// first which operation on which file failed: the last one of this layer that did. (A close of
// a file that is not open, 103, is the failed open's doing and names that.)
[[noreturn]] void RunFail(Status code);
// Notes, for the host's account of the coming fatal stop, a field of the drop file that the run
// refuses itself, no host call having failed.
void NoteRefusal(host::Refusal refusal);

// The check that follows every text-file operation whose status the caller does not test.
[[gnu::always_inline]] inline void Check(Status status) {
  if (status != 0) RunFail(status);
}
