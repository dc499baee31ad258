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

struct TextFile {
  ShortText path;
  bool assigned;
  FileState state;
  host::Handle handle;
  std::uint16_t next;  // reading: next byte of buffer; writing: bytes waiting in buffer
  std::uint16_t end;   // reading: bytes in buffer
  char buffer[kTextBufferSize];
};

// Turns a path into the form the host takes, or refuses it with status 3: too long, or holding
// a control byte (which no DOS name can hold).
Status ToHostPath(const ShortText& path, host::Path& out);

Status Assign(TextFile& file, const ShortText& path);
Status OpenRead(TextFile& file);
Status Create(TextFile& file);
Status OpenAppend(TextFile& file);
Status AtEnd(TextFile& file, bool& atEnd);
Status ReadLine(TextFile& file, ShortText& line);
Status SkipLine(TextFile& file);
Status Write(TextFile& file, const ShortText& text);
Status WriteLine(TextFile& file, const ShortText& text);
Status WriteLine(TextFile& file);
// Writes out what a file open for writing holds in its buffer, so that a failing disk shows now
// rather than at the close; does nothing for a file that is not open for writing.
Status Flush(TextFile& file);
Status Close(TextFile& file);

void ClearScreen();
void ConsoleLine(const ShortText& text);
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
