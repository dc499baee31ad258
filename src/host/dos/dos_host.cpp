// The MS-DOS host: files, attributes, the current directory and the environment through INT 21h,
// the console through the BIOS screen, and the reader's buffer from the free part of the
// program's one segment.
#include "host/dos/dos_calls.h"
#include "host/dos/segment.h"
#include "host/host.h"
#include "run/run.h"

namespace host {
namespace {

using dos::dosRegisters;

// Bytes kept below the stack pointer at entry for the stack itself; the rest above .bss is the
// heap. Start-up has made sure that the heap holds at least the reader's buffer.
constexpr std::uint16_t kStackReserve = TARVIK_STACK_RESERVE;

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

Status Seek(Handle file, Position offset) {
  return dos::StatusOf(dos::DosSeek(file, offset));
}

Status Size(Handle file, Position& size) {
  dos::Positioned result = dos::DosSize(file);
  size = dos::PositionOf(result);
  return dos::StatusOf(result);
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
  std::int32_t copied = dos::DosEnvironment(name, into, capacity);
  length = copied < 0 ? 0 : static_cast<std::uint16_t>(copied);
  return copied >= 0;
}

void ClearScreen() {
  dos::DosClearScreen();
}

void ConsoleLine(const char* text, std::uint16_t length) {
  dos::DosConsoleLine(text, length);
}

void StandardOutputLine(const char* text, std::uint16_t length) {
  Write(1, text, length);
  Write(1, "\r\n", 2);
}

// The program asks for one block at a time: releasing a block gives back it and everything
// allocated after it.
void* Allocate(std::uint16_t size) {
  if (size > heapEnd - heapTop) return nullptr;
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

namespace {

constexpr char kUsage[] =
    "TARVIK 1.1: run by the BBS on a node after each call, in the node's directory.\r\n"
    "It reads DOOR.SYS; when the node's activity log shows a dropped carrier, it\r\n"
    "writes DISP\\USER<n>.BBS in the BBS directory (where ACTIVITY.001 is found: the\r\n"
    "current directory or the PATH) and adds a line to the log. It asks nothing.\r\n"
    "ERRORLEVEL 0: a normal end. 2, 3, 4, 5, 101, 103, 203: a fatal stop, shown on\r\n"
    "standard output (see TARVIK.DOC). 255: the PC has no 80386.\r\n";

// "TARVIK /?" asks for the usage; the board's batch file may pass anything else, which is
// ignored.
bool AskedForUsage() {
  constexpr std::uint16_t kTail = dos::kCommandTail;
  std::uint16_t segment = dos::OwnSegment();
  std::uint8_t length = dos::FarByte(segment, kTail);
  std::uint16_t at = 1;
  while (at <= length && dos::FsByte(kTail + at) == ' ') ++at;
  if (at + 1 > length || dos::FsByte(kTail + at) != '/' || dos::FsByte(kTail + at + 1) != '?') {
    return false;
  }
  return at + 2 > length || dos::FsByte(kTail + at + 2) == ' ';
}

}  // namespace

extern "C" [[gnu::used]] void dos::ComMain(char* freeStart, std::uint16_t stackTop) {
  host::heapStart = freeStart;
  host::heapTop = freeStart;
  host::heapEnd = reinterpret_cast<char*>(stackTop - host::kStackReserve);
  if (AskedForUsage()) {
    host::Write(1, kUsage, sizeof kUsage - 1);
    host::Exit(0);
  }
  RunDropCheck();
}
