// The MS-DOS host: files, attributes, the current directory and the environment through INT 21h,
// the console through the BIOS screen, and the reader's buffer from the free part of the
// program's one segment.
#include "host/dos/dos_calls.h"
#include "host/host.h"
#include "run/run_state.h"

namespace host {
namespace {

constexpr Status kDiskWriteError = 101;

// Bytes kept below the stack pointer at entry for the stack itself; the rest above .bss is the
// heap.
constexpr std::uint16_t kStackReserve = 8 * 1024;

char* heapStart;
char* heapTop;
char* heapEnd;

// DOS takes names as ASCIIZ; the core's paths are counted and at most 79 characters.
struct Name {
  char chars[80];
};

Name ToName(Path path) {
  Name name;
  std::uint8_t length = path.length < sizeof name.chars ? path.length : sizeof name.chars - 1;
  for (std::uint8_t i = 0; i < length; ++i) name.chars[i] = path.chars[i];
  name.chars[length] = '\0';
  return name;
}

std::uint16_t Near(const void* p) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(p));
}

// Runs a call on a name in DS:DX; the handle or value comes back in ax.
Status NameCall(std::uint16_t ax, std::uint16_t cx, Path path, std::uint16_t& result) {
  Name name = ToName(path);
  dos::Registers r{};
  r.ax = ax;
  r.cx = cx;
  r.dx = Near(name.chars);
  bool ok = dos::Int21(r);
  result = ok ? (ax == 0x4300 ? r.cx : r.ax) : 0;
  return ok ? 0 : r.ax;
}

Status HandleCall(dos::Registers& r) {
  return dos::Int21(r) ? 0 : r.ax;
}

// Moves the file pointer (method 0 from the start, 1 from here, 2 from the end).
Status Move(Handle file, std::uint8_t method, std::int32_t offset, std::int32_t& at) {
  dos::Registers r{};
  r.ax = static_cast<std::uint16_t>(0x4200 | method);
  r.bx = file;
  r.cx = static_cast<std::uint16_t>(static_cast<std::uint32_t>(offset) >> 16);
  r.dx = static_cast<std::uint16_t>(offset);
  Status status = HandleCall(r);
  at = static_cast<std::int32_t>(static_cast<std::uint32_t>(r.dx) << 16 | r.ax);
  return status;
}

struct Screen {
  std::uint8_t page;
  std::uint8_t columns;
};

Screen CurrentScreen() {
  dos::Registers r{};
  r.ax = 0x0F00;
  dos::Int10(r);
  return Screen{static_cast<std::uint8_t>(r.bx >> 8), static_cast<std::uint8_t>(r.ax >> 8)};
}

void Teletype(char c, std::uint8_t page) {
  dos::Registers r{};
  r.ax = static_cast<std::uint16_t>(0x0E00 | static_cast<std::uint8_t>(c));
  r.bx = static_cast<std::uint16_t>(page << 8 | 0x07);
  dos::Int10(r);
}

}  // namespace

Status Open(Path path, Access access, Handle& file) {
  return NameCall(access == Access::kRead ? 0x3D00 : 0x3D02, 0, path, file);
}

Status Create(Path path, Handle& file) {
  return NameCall(0x3C00, 0, path, file);
}

Status Read(Handle file, void* into, std::uint16_t count, std::uint16_t& got) {
  dos::Registers r{};
  r.ax = 0x3F00;
  r.bx = file;
  r.cx = count;
  r.dx = Near(into);
  Status status = HandleCall(r);
  got = status == 0 ? r.ax : 0;
  return status;
}

Status Write(Handle file, const void* from, std::uint16_t count) {
  dos::Registers r{};
  r.ax = 0x4000;
  r.bx = file;
  r.cx = count;
  r.dx = Near(from);
  Status status = HandleCall(r);
  if (status == 0 && r.ax < count) return kDiskWriteError;
  return status;
}

Status Seek(Handle file, std::int32_t offset) {
  std::int32_t at;
  return Move(file, 0, offset, at);
}

Status Size(Handle file, std::int32_t& size) {
  std::int32_t here;
  Status status = Move(file, 1, 0, here);
  if (status == 0) status = Move(file, 2, 0, size);
  if (status == 0) status = Move(file, 0, here, here);
  return status;
}

Status Close(Handle file) {
  dos::Registers r{};
  r.ax = 0x3E00;
  r.bx = file;
  return HandleCall(r);
}

std::uint8_t Attributes(Path path) {
  std::uint16_t attributes;
  if (NameCall(0x4300, 0, path, attributes) != 0) return 0;
  std::uint8_t bits = kExists;
  if (attributes & 0x10) bits |= kDirectory;
  if (attributes & 0x08) bits |= kVolumeLabel;
  return bits;
}

char CurrentDrive() {
  dos::Registers r{};
  r.ax = 0x1900;
  dos::Int21(r);
  return static_cast<char>('A' + (r.ax & 0xFF));
}

bool CurrentDirectory(char drive, char* into, std::uint16_t capacity, std::uint16_t& length) {
  char directory[64];
  dos::Registers r{};
  r.ax = 0x4700;
  r.dx = static_cast<std::uint16_t>(drive - 'A' + 1);
  r.si = Near(directory);
  length = 0;
  if (!dos::Int21(r)) return false;
  while (length < capacity && length < sizeof directory && directory[length] != '\0') {
    into[length] = directory[length];
    ++length;
  }
  return true;
}

bool Environment(const char* name, char* into, std::uint16_t capacity, std::uint16_t& length) {
  // The block is a run of NAME=value strings, each ended by a zero byte, and an empty one last.
  const std::uint16_t segment = dos::FarByte(dos::OwnSegment(), dos::kEnvironmentSegment) |
                                dos::FarByte(dos::OwnSegment(), dos::kEnvironmentSegment + 1) << 8;
  length = 0;
  std::uint16_t at = 0;
  while (dos::FarByte(segment, at) != '\0') {
    std::uint16_t i = 0;
    while (name[i] != '\0' && dos::FarByte(segment, at + i) == static_cast<std::uint8_t>(name[i]))
      ++i;
    at += i;
    if (name[i] == '\0' && dos::FarByte(segment, at) == '=') {
      ++at;
      for (char c; (c = static_cast<char>(dos::FarByte(segment, at))) != '\0' && length < capacity;
           ++at)
        into[length++] = c;
      return true;
    }
    while (dos::FarByte(segment, at) != '\0') ++at;
    ++at;
  }
  return false;
}

void ClearScreen() {
  Screen screen = CurrentScreen();
  // The BIOS keeps the last row's number at 0040:0084 (EGA and later); older cards have 25 rows.
  std::uint8_t lastRow = dos::FarByte(0x40, 0x84);
  if (lastRow == 0) lastRow = 24;
  dos::Registers r{};
  r.ax = 0x0600;
  r.bx = 0x0700;
  r.dx = static_cast<std::uint16_t>(lastRow << 8 | (screen.columns - 1));
  dos::Int10(r);
  r = dos::Registers{};
  r.ax = 0x0200;
  r.bx = static_cast<std::uint16_t>(screen.page << 8);
  dos::Int10(r);
}

void ConsoleLine(const char* text, std::uint16_t length) {
  std::uint8_t page = CurrentScreen().page;
  for (std::uint16_t i = 0; i < length; ++i) Teletype(text[i], page);
  Teletype('\r', page);
  Teletype('\n', page);
}

void StandardOutputLine(const char* text, std::uint16_t length) {
  char line[kShortTextMax + 2];
  if (length > kShortTextMax) length = kShortTextMax;
  for (std::uint16_t i = 0; i < length; ++i) line[i] = text[i];
  line[length] = '\r';
  line[length + 1] = '\n';
  Write(1, line, static_cast<std::uint16_t>(length + 2));
}

std::uint16_t LargestFreeBlock() {
  return static_cast<std::uint16_t>(heapEnd - heapTop);
}

// One block at a time is all the program asks for: releasing a block gives back it and
// everything allocated after it.
void* Allocate(std::uint16_t size) {
  if (size > LargestFreeBlock()) return nullptr;
  char* block = heapTop;
  heapTop += size;
  return block;
}

void Release(void* block) {
  char* at = static_cast<char*>(block);
  if (at >= heapStart && at < heapTop) heapTop = at;
}

void Exit(std::uint16_t code) {
  dos::Registers r{};
  r.ax = static_cast<std::uint16_t>(0x4C00 | (code & 0xFF));
  dos::Int21(r);
  __builtin_unreachable();
}

void FaultLocation(const void* returnAddress, std::uint16_t& segment, std::uint16_t& offset) {
  segment = dos::OwnSegment();
  offset = Near(returnAddress);
}

}  // namespace host

extern "C" void dos::ComMain(char* freeStart, std::uint16_t stackTop) {
  host::heapStart = freeStart;
  host::heapTop = freeStart;
  std::uint16_t end = stackTop > host::kStackReserve ? stackTop - host::kStackReserve : 0;
  host::heapEnd = reinterpret_cast<char*>(end);
  if (host::heapEnd < host::heapTop) host::heapEnd = host::heapTop;
  RunDropCheck();
}
