// Reads a text file's lines from its end toward its start, loading blocks backward from the end,
// so that the last line of a log costs the same whatever the log's size. No failure in here ends
// the run: the module-wide BackResult takes the code, and from then on every call does nothing
// and yields empty text.
#pragma once

#include <cstdint>

#include "host/host.h"
#include "run/short_text.h"

struct BackReader {
  ShortText name;
  bool open;
  host::Handle file;
  std::int32_t position;  // offset of the first byte of the block in the buffer
  char* buffer;
  std::uint16_t available;  // bytes not yet handed out; the next is buffer[available - 1]
  std::uint16_t loaded;     // bytes in the buffer after the last load and its Ctrl-Z trim
  std::uint16_t bufferSize;
};

// Status of the most recent file operation of the module, or 203; sticks once non-zero.
extern host::Status BackResult;

void BackAssign(BackReader& reader, const ShortText& name);
void BackOpen(BackReader& reader, std::uint16_t size);
bool BackAtStart(const BackReader& reader);
char BackPrevChar(BackReader& reader);
void BackReadLine(BackReader& reader, ShortText& line);
void BackClose(BackReader& reader);
