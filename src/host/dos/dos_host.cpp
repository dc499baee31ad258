// The MS-DOS host: files, attributes, the current directory and the environment through INT 21h,
// the console through the BIOS screen, and the reader's buffer from the free part of the
// program's one segment.
#include "host/dos/dos_calls.h"
#include "host/host.h"
#include "run/run_state.h"

namespace host {
namespace {

using dos::dosRegisters;

constexpr Status kDiskWriteError = 101;

// Bytes kept below the stack pointer at entry for the stack itself; the rest above .bss is the
// heap.
constexpr std::uint16_t kStackReserve = 8 * 1024;

char* heapStart;
char* heapTop;
char* heapEnd;

// DOS takes a name as ASCIIZ in DS:DX; the core's paths are counted and at most 79 characters.
char asciiz[80];

void NameInDx(Path path) {
  std::uint8_t length = path.length < sizeof asciiz ? path.length : sizeof asciiz - 1;
  for (std::uint8_t i = 0; i < length; ++i) asciiz[i] = path.chars[i];
  asciiz[length] = '\0';
  dosRegisters.dx = dos::Near(asciiz);
}

// INT 21h function ax with the other registers as set; the error code, or 0.
Status Call(std::uint16_t ax) {
  dosRegisters.ax = ax;
  return dos::DosInt21() ? 0 : dosRegisters.ax;
}

// Moves the file pointer (method 0 from the start, 1 from here, 2 from the end).
Status Move(Handle file, std::uint8_t method, std::int32_t offset, std::int32_t& at) {
  dosRegisters.bx = file;
  dosRegisters.cx = static_cast<std::uint16_t>(static_cast<std::uint32_t>(offset) >> 16);
  dosRegisters.dx = static_cast<std::uint16_t>(offset);
  Status status = Call(static_cast<std::uint16_t>(0x4200 | method));
  at = static_cast<std::int32_t>(static_cast<std::uint32_t>(dosRegisters.dx) << 16 |
                                 dosRegisters.ax);
  return status;
}

// INT 10h function 0Fh: the active page in bh, the number of columns in ah.
void AskScreen() {
  dosRegisters.ax = 0x0F00;
  dos::DosInt10();
}

void Teletype(char c) {
  AskScreen();  // bh is the active page; bl matters only in graphics modes
  dosRegisters.ax = static_cast<std::uint16_t>(0x0E00 | static_cast<std::uint8_t>(c));
  dosRegisters.bx = static_cast<std::uint16_t>((dosRegisters.bx & 0xFF00) | 0x07);
  dos::DosInt10();
}

}  // namespace

Status Open(Path path, Access access, Handle& file) {
  NameInDx(path);
  Status status = Call(access == Access::kRead ? 0x3D00 : 0x3D02);
  file = dosRegisters.ax;
  return status;
}

Status Create(Path path, Handle& file) {
  NameInDx(path);
  dosRegisters.cx = 0;  // normal attributes
  Status status = Call(0x3C00);
  file = dosRegisters.ax;
  return status;
}

Status Read(Handle file, void* into, std::uint16_t count, std::uint16_t& got) {
  dosRegisters.bx = file;
  dosRegisters.cx = count;
  dosRegisters.dx = dos::Near(into);
  Status status = Call(0x3F00);
  got = status == 0 ? dosRegisters.ax : 0;
  return status;
}

Status Write(Handle file, const void* from, std::uint16_t count) {
  dosRegisters.bx = file;
  dosRegisters.cx = count;
  dosRegisters.dx = dos::Near(from);
  Status status = Call(0x4000);
  // DOS takes fewer bytes than asked, without an error, when the disk is full.
  if (status == 0 && dosRegisters.ax < count) return kDiskWriteError;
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
  dosRegisters.bx = file;
  return Call(0x3E00);
}

std::uint8_t Attributes(Path path) {
  NameInDx(path);
  if (Call(0x4300) != 0) return 0;
  std::uint8_t bits = kExists;
  if (dosRegisters.cx & 0x10) bits |= kDirectory;
  if (dosRegisters.cx & 0x08) bits |= kVolumeLabel;
  return bits;
}

char CurrentDrive() {
  Call(0x1900);
  return static_cast<char>('A' + (dosRegisters.ax & 0xFF));
}

bool CurrentDirectory(char drive, char* into, std::uint16_t capacity, std::uint16_t& length) {
  char directory[64];
  dosRegisters.dx = static_cast<std::uint16_t>(drive - 'A' + 1);
  dosRegisters.si = dos::Near(directory);
  length = 0;
  if (Call(0x4700) != 0) return false;
  while (length < capacity && length < sizeof directory && directory[length] != '\0') {
    into[length] = directory[length];
    ++length;
  }
  return true;
}

bool Environment(const char* name, char* into, std::uint16_t capacity, std::uint16_t& length) {
  // The block is a run of NAME=value strings, each ended by a zero byte, and an empty one last.
  std::uint16_t segment;
  asm("movw %%ds:%c1, %0" : "=r"(segment) : "i"(dos::kEnvironmentSegment));
  dos::FsSegment(segment);
  length = 0;
  std::uint16_t at = 0;
  while (dos::FsByte(at) != '\0') {
    const char* n = name;
    while (*n != '\0' && dos::FsByte(at) == static_cast<std::uint8_t>(*n)) {
      ++n;
      ++at;
    }
    bool hit = *n == '\0' && dos::FsByte(at) == '=';
    if (hit) ++at;
    for (char c; (c = static_cast<char>(dos::FsByte(at++))) != '\0';) {
      if (hit && length < capacity) into[length++] = c;
    }
    if (hit) return true;
  }
  return false;
}

void ClearScreen() {
  AskScreen();
  // The BIOS keeps the last row's number at 0040:0084 (EGA and later); older cards have 25 rows.
  std::uint8_t lastRow = dos::FarByte(0x40, 0x84);
  if (lastRow == 0) lastRow = 24;
  std::uint16_t page = dosRegisters.bx & 0xFF00;
  dosRegisters.dx = static_cast<std::uint16_t>(lastRow << 8 | ((dosRegisters.ax >> 8) - 1));
  dosRegisters.ax = 0x0600;  // scroll the whole window: blank it
  dosRegisters.bx = 0x0700;
  dosRegisters.cx = 0;
  dos::DosInt10();
  dosRegisters.ax = 0x0200;  // cursor to the top left
  dosRegisters.bx = page;
  dosRegisters.dx = 0;
  dos::DosInt10();
}

void ConsoleLine(const char* text, std::uint16_t length) {
  for (std::uint16_t i = 0; i < length; ++i) Teletype(text[i]);
  Teletype('\r');
  Teletype('\n');
}

void StandardOutputLine(const char* text, std::uint16_t length) {
  Write(1, text, length);
  Write(1, "\r\n", 2);
}

std::uint16_t LargestFreeBlock() {
  return static_cast<std::uint16_t>(heapEnd - heapTop);
}

// The program asks for one block at a time: releasing a block gives back it and everything
// allocated after it.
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
  Call(static_cast<std::uint16_t>(0x4C00 | (code & 0xFF)));
  __builtin_unreachable();
}

void FaultLocation(const void* returnAddress, std::uint16_t& segment, std::uint16_t& offset) {
  segment = dos::OwnSegment();
  offset = dos::Near(returnAddress);
}

}  // namespace host

extern "C" [[gnu::used]] void dos::ComMain(char* freeStart, std::uint16_t stackTop) {
  host::heapStart = freeStart;
  host::heapTop = freeStart;
  std::uint16_t end = stackTop > host::kStackReserve ? stackTop - host::kStackReserve : 0;
  host::heapEnd = reinterpret_cast<char*>(end);
  if (host::heapEnd < host::heapTop) host::heapEnd = host::heapTop;
  RunDropCheck();
}
