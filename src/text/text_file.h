// DOS text files: CR ends a line (one LF behind it is passed over), Ctrl-Z ends the file, lines
// read keep at most 255 characters, and every line written ends in CR LF. Every operation yields
// a status; the caller passes it to Check (text/fatal.h) unless it tests the status itself.
#pragma once

#include <cstdint>

#include "host/host.h"
#include "text/short_text.h"

constexpr char kCtrlZ = 26;
constexpr char kCR = 13;
constexpr char kLF = 10;

enum class FileState : std::uint8_t { kClosed, kReading, kWriting };

constexpr std::uint16_t kTextBufferSize = 128;

struct TextFile {
  FilePath path;
  bool assigned;
  FileState state;
  host::Handle handle;
  std::uint16_t next;  // reading: next byte of buffer; writing: bytes waiting in buffer
  std::uint16_t end;   // reading: bytes in buffer
  // Opened for appending, at appendStart: the file's end, or its first Ctrl-Z among the last 128
  // bytes, where the text added goes over the Ctrl-Z and the cover bytes from it to the end.
  bool appending;
  std::uint8_t cover;  // bytes from appendStart on that the first write-out has yet to cover
  host::Position appendStart;
  // Where the opening for appending keeps the bytes from appendStart to the end (at most 128), so
  // that a failed write-out can put them back; set by the caller before OpenAppend. Without it, a
  // failed write-out cuts the file at appendStart.
  ShortText* cutTail;
  char buffer[kTextBufferSize];
};

// Turns a path into the form the host takes, or refuses it with status 3: too long, or holding
// a control byte (which no DOS name can hold).
host::Status ToHostPath(const char* chars, std::uint16_t length, host::Path& out);
template <std::uint16_t Room>
host::Status ToHostPath(const CountedText<Room>& path, host::Path& out) {
  return ToHostPath(path.chars, path.length, out);
}

// A host call for the path at chars was refused for want of handles (status 4, or an attribute
// query's kCannotAsk). Where the host cannot foresee that (host::kHandlesForeseen), a run says so
// in a warning, the path then tail ("" for none: the caller warns itself), and a dry run says that
// it cannot know how the run ends. Nothing, and no code, where the host foresees it.
void NoteNoHandleLeft(const char* chars, std::uint8_t length, const char* tail);
inline void NoHandleLeft(const char* chars, std::uint8_t length, const char* tail) {
  if constexpr (!host::kHandlesForeseen) NoteNoHandleLeft(chars, length, tail);
}

// Binds the path that file.path holds now.
host::Status AssignPath(TextFile& file);
// Assigns the path that the pieces (texts, literals or single characters) join into, built in
// the file's own path.
template <typename... Pieces>
host::Status Assign(TextFile& file, const Pieces&... pieces) {
  JoinInto(file.path, pieces...);
  return AssignPath(file);
}
host::Status OpenRead(TextFile& file);
host::Status Create(TextFile& file);
// As Create, for a file that is not there yet: host::kFileExists, with the file left closed,
// where the name is there. Only where host::kLinks.
host::Status CreateNew(TextFile& file);
host::Status OpenAppend(TextFile& file);
host::Status AtEnd(TextFile& file, bool& atEnd);
host::Status ReadLine(TextFile& file, ShortText& line);
host::Status SkipLine(TextFile& file);
host::Status Write(TextFile& file, const char* chars, std::uint16_t count);
inline host::Status Write(TextFile& file, const ShortText& text) {
  return Write(file, text.chars, text.length);
}
template <std::size_t N>
host::Status Write(TextFile& file, const char (&literal)[N]) {
  return Write(file, literal, N - 1);
}
host::Status WriteLine(TextFile& file);
template <typename Text>
host::Status WriteLine(TextFile& file, const Text& text) {
  host::Status status = Write(file, text);
  if (status != 0) return status;
  return WriteLine(file);
}
// Writes out what a file open for writing holds in its buffer, so that a failing disk shows now
// rather than at the close; does nothing for a file that is not open for writing. A file opened
// for appending is cut at the end of its added text only after that text is written over what
// followed its Ctrl-Z. When the write fails, the file is given back in place the bytes its
// opening kept (cutTail) and cut to its old end, so that it holds all of what was appended or
// is as it was.
host::Status Flush(TextFile& file);
host::Status Close(TextFile& file);

// Writes out what every file open for writing holds in its buffer, as a fatal stop does before
// the process ends.
void FlushWriting();

void ClearScreen();
void ConsoleLine(const char* text, std::uint16_t length);
inline void ConsoleLine(const ShortText& text) {
  ConsoleLine(text.chars, text.length);
}
template <std::size_t N>
void ConsoleLine(const char (&literal)[N]) {
  ConsoleLine(literal, N - 1);
}
inline void ConsoleLine() {
  ConsoleLine(nullptr, 0);
}
