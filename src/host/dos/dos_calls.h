// Real-mode calls into DOS (INT 21h) and the BIOS (INT 10h), and bytes outside the program's
// segment. Shared by TARVIK.COM and the tests' own DOS tools.
#pragma once

#include <cstdint>

namespace dos {

struct Registers {
  std::uint16_t ax;
  std::uint16_t bx;
  std::uint16_t cx;
  std::uint16_t dx;
  std::uint16_t si;
  std::uint16_t di;
};

// INT 21h; true when DOS reports success (carry clear), else ax holds the error code.
bool Int21(Registers& r);
// INT 10h; some BIOSes do not keep BP, so the call saves it.
void Int10(Registers& r);

// The byte at segment:offset.
std::uint8_t FarByte(std::uint16_t segment, std::uint16_t offset);
// The program's own segment (CS = DS = ES = SS for a .COM program).
std::uint16_t OwnSegment();

// Offsets of the program segment prefix.
constexpr std::uint16_t kEnvironmentSegment = 0x2C;
constexpr std::uint16_t kCommandTail = 0x80;

// What start-up hands to the program (in EAX and EDX): the first byte above .bss and the stack
// pointer at entry.
extern "C" [[noreturn, gnu::regparm(3)]] void ComMain(char* freeStart, std::uint16_t stackTop);

}  // namespace dos
