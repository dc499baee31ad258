// QEMUEXIT.COM [V]: ends the QEMU machine of the end-to-end runner. It writes the byte V
// (decimal, 0 when not given) to port F4h, where the machine has an isa-debug-exit device, and
// QEMU ends at once with exit status (V << 1) | 1. On a machine without that device the write
// goes nowhere and the program ends with exit status 1.
#include "host/dos/dos_calls.h"

extern "C" [[gnu::used]] void dos::ComMain(char*, std::uint16_t, bool) {
  std::uint8_t value = 0;
  std::uint8_t tail = FarByte(OwnSegment(), kCommandTail);
  for (std::uint8_t i = 0; i < tail; ++i) {
    char c = static_cast<char>(FarByte(OwnSegment(), kCommandTail + 1 + i));
    if (c >= '0' && c <= '9') value = static_cast<std::uint8_t>(value * 10 + (c - '0'));
  }
  asm volatile("outb %b0, $0xf4" : : "a"(value));
  dosRegisters.ax = 0x4C01;
  DosInt21();
  __builtin_unreachable();
}
