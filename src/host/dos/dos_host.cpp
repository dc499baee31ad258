// The MS-DOS host: files, attributes, the current directory and the environment through INT 21h,
// the console through the BIOS screen, and the reader's buffer from the free part of the
// program's one segment.
#include "host/dos/dos_calls.h"
#include "host/dos/segment.h"
#include "host/host.h"
#include "run/run.h"
#include "text/short_text.h"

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

// Opens the name in DS:DX with the open function ax (3Dxxh).
Status OpenName(std::uint16_t ax, Handle& file) {
  Status status = Call(ax);
  file = dosRegisters.ax;
  return status;
}

// The device NUL, opened to count the handles that can be had.
Status OpenNul(Handle& file) {
  constexpr char kNul[] = "NUL";
  NameInDx(Path{kNul, 3});
  return OpenName(0x3D02, file);
}

Status WriteHandle(Handle file, const void* from, std::uint16_t count) {
  dosRegisters.bx = file;
  dosRegisters.cx = count;
  dosRegisters.dx = dos::Near(from);
  Status status = Call(0x4000);
  // DOS takes fewer bytes than asked, without an error, when the disk is full.
  if (status == 0 && dosRegisters.ax < count) return kDiskWriteError;
  return status;
}

}  // namespace

Status Open(Path path, Access access, Handle& file) {
  NameInDx(path);
  return OpenName(access == Access::kRead ? 0x3D00 : 0x3D02, file);
}

Status Create(Path path, Handle& file) {
  NameInDx(path);
  dosRegisters.cx = 0;  // normal attributes
  return OpenName(0x3C00, file);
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
  return WriteHandle(file, from, count);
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
  WriteHandle(1, text, length);
  WriteHandle(1, "\r\n", 2);
}

// Only a check's lines come here: TARVIK.COM shows no host path and no reason.
void Explain(Account, Text head, Path, Status, Text tail) {
  WriteHandle(1, head.chars, head.length);
  WriteHandle(1, tail.chars, tail.length);
  WriteHandle(1, "\r\n", 2);
}

// An open for writing changes nothing a sysop can see on DOS, and it meets what attributes
// cannot tell: a read-only file, a directory, a lock of SHARE's. A name that is not there (2) the
// creation would make; DOS cannot be asked whether its directory has an entry left for it.
Status MayWrite(Path path) {
  NameInDx(path);
  Handle file;
  Status status = OpenName(0x3D01, file);
  if (status == 0) return Close(file);
  return status == kFileNotFound ? 0 : status;
}

// By the free clusters of the path's drive, less one for the cluster a file may need to begin.
bool Room(Path path, Position count) {
  dosRegisters.dx = path.length >= 2 && path.chars[1] == ':' ? (path.chars[0] & 0x1F) : 0;
  Call(0x3600);
  std::uint32_t cluster = static_cast<std::uint32_t>(dosRegisters.ax) * dosRegisters.cx;
  return dosRegisters.ax != 0xFFFF && count + cluster <= cluster * dosRegisters.bx;
}

// DOS has no links.
bool SameFile(Path, Path) {
  return false;
}

// Counted by opening NUL until DOS refuses: that meets both the process's table of handles and
// the system's (FILES=).
std::uint16_t FreeHandles() {
  Handle opened[20];
  std::uint16_t count = 0;
  while (count < 20 && OpenNul(opened[count]) == 0) ++count;
  for (std::uint16_t i = 0; i < count; ++i) Close(opened[i]);
  return count;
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

// What reads the command line runs before .bss is cleared, from code that .bss then lies over
// (com.ld): it uses no variable of the program, and calls DOS itself.
[[gnu::section(".boot.rodata.usage")]] constexpr char kUsage[] =
    "TARVIK 1.1. TARVIK /CHECK: what a run would do, writing nothing.\r\n"
    "ERRORLEVEL and all: TARVIK.DOC.\r\n";

// What a first word that looks like a switch and is none gets, and the check's word.
[[gnu::section(".boot.rodata.ignored")]] constexpr char kIgnored[] =
    "Ignored: TARVIK /? lists switches\r\n";
[[gnu::section(".boot.rodata.check")]] constexpr char kCheck[] = "check";

// The command line as DOS gives it, in the program's own segment (com.ld): its length, then its
// characters and a CR.
extern "C" const unsigned char commandTail[128];

// Whether the word at at is CHECK, in any letter case, and nothing more (a blank or the CR after
// it): setting bit 5 makes a capital small and leaves a small letter as it is.
[[gnu::section(".boot.text.IsCheck")]] bool IsCheck(const unsigned char* at) {
  for (const char* letter = kCheck; *letter != '\0'; ++letter) {
    if ((*at++ | 0x20) != *letter) return false;
  }
  return *at <= ' ';
}

}  // namespace

// The board's batch file may pass anything, and only the first word counts. TARVIK /? shows its
// usage on standard output and ends; /CHECK, -CHECK and --CHECK make this a check; any other
// first word that begins like a switch is named as ignored, and the run goes on.
extern "C" [[gnu::used, gnu::section(".boot.text.ComStart")]] bool dos::ComStart() {
  const unsigned char* at = commandTail + 1;
  while (*at == ' ') ++at;  // the CR at the end stops it
  if (at[0] == '/' && at[1] == '?' && at[2] <= ' ') {
    asm volatile(
        "int $0x21\n\t"
        "movw $0x4c00, %%ax\n\t"
        "int $0x21"
        :
        : "a"(0x4000), "b"(1), "c"(sizeof kUsage - 1), "d"(kUsage)
        : "memory");
    __builtin_unreachable();
  }
  if (*at == '-' && at[1] == '-') ++at;
  if (*at != '/' && *at != '-') return false;
  if (IsCheck(at + 1)) return true;
  std::uint16_t written = 0x4000;  // DOS gives back the count in AX
  asm volatile("int $0x21"
               : "+a"(written)
               : "b"(1), "c"(sizeof kIgnored - 1), "d"(kIgnored)
               : "memory", "cc");
  return false;
}

extern "C" [[gnu::used]] void dos::ComMain(char* freeStart, std::uint16_t stackTop, bool check) {
  host::heapStart = freeStart;
  host::heapTop = freeStart;
  host::heapEnd = reinterpret_cast<char*>(stackTop - host::kStackReserve);
  RunDropCheck(check ? Mode::kDryRun : Mode::kRun);
}
