// Reads a text file's lines from its end toward its start, loading blocks backward from the end,
// so that the last line of a log costs the same whatever the log's size. No failure in here ends
// the run: the module-wide BackResult takes the code, and from then on every call does nothing
// and yields empty text.
#pragma once

#include <cstdint>

#include "host/host.h"
#include "text/short_text.h"
#include "text/text_file.h"

struct BackReader {
  // As a text file's path: one character more than a path may have, so that a longer name is
  // refused (status 3) rather than cut to the name of another file.
  FilePath name;
  bool open;  // file holds a handle of ours
  host::Handle file;
  // Offset of the first byte of the block in the buffer; the file's size before the first load.
  host::Position position;
  char* buffer;
  std::uint16_t available;  // bytes not yet handed out; the next is buffer[available - 1]
  std::uint16_t loaded;     // bytes in the buffer after the last load and its Ctrl-Z trim
  std::uint16_t bufferSize;
};

// Status of the most recent file operation of the module, or 203; sticks once non-zero.
extern host::Status BackResult;

void BackAssign(BackReader& reader, const ShortText& name);
// Opens for reading and writing, at the end, with a buffer of max(size, 128) bytes or status 203.
void BackOpen(BackReader& reader, std::uint16_t size);
// No byte is left before the reading point. Looks at the reader only, never at BackResult.
bool BackAtStart(const BackReader& reader);
// The line before the reading point, at most its last 254 characters, then passes over the byte
// before its LF (the CR of CR LF). Empty at the start of the file and once BackResult is set.
void BackReadLine(BackReader& reader, ShortText& line);
// Closes the file, and releases the buffer if that worked; status 103 if it is not open.
void BackClose(BackReader& reader);
