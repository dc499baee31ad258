#include "backreader/back_reader.h"

#include "io/io.h"
#include "text/text_file.h"

host::Status BackResult = 0;

namespace {

constexpr std::uint16_t kMinBufferSize = 128;
constexpr std::uint16_t kSlots = 255;

}  // namespace

void BackAssign(BackReader& reader, const ShortText& name) {
  if (BackResult != 0) return;
  JoinInto(reader.name, name);
  reader.open = false;
  reader.position = 0;
  reader.buffer = nullptr;
  reader.available = 0;
  reader.loaded = 0;
  reader.bufferSize = 0;
}

void BackOpen(BackReader& reader, std::uint16_t size) {
  if (BackResult != 0) return;
  host::Path path;
  BackResult = ToHostPath(reader.name, path);
  if (BackResult != 0) return;
  // Asks to write as well as read, so a read-only log is refused here and reads as empty.
  BackResult = io::Open(path, host::Access::kReadWrite, reader.file);
  // The caller warns of a reader that cannot open.
  if (BackResult == host::kTooManyFiles) NoHandleLeft(path.chars, path.length, "");
  if (BackResult != 0) return;
  reader.open = true;
  BackResult = io::Size(reader.file, reader.position);
  if (BackResult != 0) return;
  BackResult = io::Seek(reader.file, reader.position);
  if (BackResult != 0) return;
  if (size < kMinBufferSize) size = kMinBufferSize;
  // Without a buffer the file stays open: the run ends soon and closes it anyway.
  char* buffer = static_cast<char*>(host::Allocate(size));
  if (buffer == nullptr) {
    BackResult = host::kNotEnoughMemory;
    return;
  }
  reader.buffer = buffer;
  reader.bufferSize = size;
  reader.loaded = 0;
  reader.available = 0;
}

bool BackAtStart(const BackReader& reader) {
  return reader.position == 0 && reader.available == 0;
}

namespace {

// The byte before the reading point; before the file's first byte, always LF.
char BackPrevChar(BackReader& reader) {
  if (reader.available == 0) {
    // Before the first byte lies an endless run of line breaks.
    if (reader.position == 0) return kLF;
    // The block before the position, or all that is left before it.
    std::uint16_t count = reader.bufferSize;
    if (reader.position < count) count = static_cast<std::uint16_t>(reader.position);
    reader.position -= count;
    BackResult = io::Seek(reader.file, reader.position);
    if (BackResult != 0) return kLF;
    std::uint16_t got = 0;
    BackResult = io::Read(reader.file, reader.buffer, count, got);
    reader.loaded = got;
    if (BackResult != 0) return kLF;
    // Every block sheds its trailing Ctrl-Z bytes, wherever it lies in the file.
    while (reader.loaded > 0 && reader.buffer[reader.loaded - 1] == kCtrlZ) --reader.loaded;
    reader.available = reader.loaded;
    if (reader.available == 0) return kLF;
  }
  --reader.available;
  return reader.buffer[reader.available];
}

}  // namespace

void BackReadLine(BackReader& reader, ShortText& line) {
  line.length = 0;
  if (BackResult != 0 || BackAtStart(reader)) return;
  // Slots 1 to 255, filled from the top down. The LF that ends the line takes a slot too while
  // there is room, so a line keeps at most its last 254 characters: for the log's last entry,
  // the end that holds the news.
  char slots[kSlots + 1];
  std::uint16_t slot = kSlots + 1;
  char c;
  do {
    c = BackPrevChar(reader);
    if (BackResult != 0) return;
    if (slot > 1) {
      slots[--slot] = c;
    } else if constexpr (host::kSkipsInBlock) {
      // The work area is full, so the rest of the line is only passed over: up to its LF or
      // to the start of the block, with no call per byte.
      const char* block = reader.buffer;
      std::uint16_t left = reader.available;
      while (c != kLF && left > 0) c = block[--left];
      reader.available = left;
    }
  } while (c != kLF);
  for (std::uint16_t i = slot + 1; i <= kSlots; ++i) line.chars[line.length++] = slots[i];
  // Pass over the CR of a CR LF line end. A failure here spoils only the calls after this one.
  BackPrevChar(reader);
}

void BackClose(BackReader& reader) {
  if (BackResult != 0) return;
  if (!reader.open) {
    BackResult = host::kFileNotOpen;
    return;
  }
  BackResult = io::Close(reader.file);
  if (BackResult != 0) return;
  reader.open = false;
  host::Release(reader.buffer);
  reader.buffer = nullptr;
}
