// Real-mode calls into DOS (INT 21h) and the BIOS (INT 10h), and bytes outside the program's
// segment. Shared by TARVIK.COM and the tests' own DOS tools.
#pragma once

#include <cstdint>

namespace dos {

// The registers of the next call, and what the call left in ax, bx and cx. One set for the whole
// program: each call is made and read before the next, and the program has one thread.
struct Registers {
  std::uint16_t ax;
  std::uint16_t bx;
  std::uint16_t cx;
  std::uint16_t dx;
  std::uint16_t si;
};
extern "C" Registers dosRegisters;

// INT 21h with dosRegisters; true when DOS reports success (carry clear), else ax holds the
// error code.
extern "C" bool DosInt21();

// The routines below are in assembly: arguments in EAX, EDX, ECX (regparm 3), result in EAX.

// A position in a file and the status of the call that gave it, in one result (EDX:EAX): the
// low half is DX:AX of DOS read unsigned, the high half the error code, or 0.
using Positioned = std::uint64_t;
inline std::uint32_t PositionOf(Positioned result) {
  return static_cast<std::uint32_t>(result);
}
inline std::uint16_t StatusOf(Positioned result) {
  return static_cast<std::uint16_t>(result >> 32);
}

// Moves a file's pointer to offset from the start.
extern "C" [[gnu::regparm(3)]] Positioned DosSeek(std::uint16_t handle, std::uint32_t offset);
// A file's size, its pointer left where it was.
extern "C" [[gnu::regparm(3)]] Positioned DosSize(std::uint16_t handle);

// The screen through the BIOS: blank the active page with the cursor at its top left; write
// length characters of text by teletype, then CR LF.
extern "C" [[gnu::regparm(3)]] void DosClearScreen();
extern "C" [[gnu::regparm(3)]] void DosConsoleLine(const char* text, std::uint16_t length);

// Copies at most capacity bytes of the value of the environment variable name (exact, ASCIIZ)
// to into: the number copied, or -1 when the variable is not set.
extern "C" [[gnu::regparm(3)]] std::int32_t DosEnvironment(const char* name, char* into,
                                                           std::uint16_t capacity);

// Bytes of another segment, reached through FS: FsSegment picks the segment, FsByte reads.
inline void FsSegment(std::uint16_t segment) {
  asm volatile("movw %w0, %%fs" : : "r"(segment));
}
inline std::uint8_t FsByte(std::uint16_t offset) {
  std::uint8_t value;
  std::uint32_t at = offset;
  asm volatile("movb %%fs:(%1), %0" : "=q"(value) : "r"(at));
  return value;
}
inline std::uint8_t FarByte(std::uint16_t segment, std::uint16_t offset) {
  FsSegment(segment);
  return FsByte(offset);
}

// The program's own segment (CS = DS = ES = SS for a .COM program).
inline std::uint16_t OwnSegment() {
  std::uint16_t segment;
  asm("movw %%cs, %0" : "=r"(segment));
  return segment;
}

// A near pointer as the 16-bit offset that DOS and the BIOS take.
inline std::uint16_t Near(const void* p) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(p));
}

// The command tail's offset in the program segment prefix: its length, then the text and a CR.
constexpr std::uint16_t kCommandTail = 0x80;

// What start-up hands to the program (in EAX, EDX and ECX), .bss cleared: the first byte above
// .bss, the stack pointer at entry, and what ComStart answered.
extern "C" [[noreturn, gnu::regparm(3)]] void ComMain(char* freeStart, std::uint16_t stackTop,
                                                      bool check);
// Called by start-up before .bss is cleared, to read the command line: whether the program is
// to run as a check. A program without one reads none (start.S).
extern "C" [[gnu::regparm(3)]] bool ComStart();

}  // namespace dos
