// SCRCOPY.COM FILE: copies the text screen to FILE for the end-to-end runner. The first line
// holds the cursor's row and column, the next lines the screen's rows, every character of them.
#include "host/dos/dos_calls.h"

namespace {

// Where the BIOS keeps the state of the screen (segment 0040h).
constexpr std::uint16_t kBiosData = 0x40;
constexpr std::uint16_t kVideoMode = 0x49;
constexpr std::uint16_t kColumns = 0x4A;
constexpr std::uint16_t kPageStart = 0x4E;
constexpr std::uint16_t kCursors = 0x50;
constexpr std::uint16_t kActivePage = 0x62;
constexpr std::uint16_t kLastRow = 0x84;

char out[200 * 60];
std::uint16_t used;

void Put(char c) {
  if (used < sizeof out) out[used++] = c;
}

void PutNumber(std::uint8_t n) {
  if (n >= 100) Put(static_cast<char>('0' + n / 100));
  if (n >= 10) Put(static_cast<char>('0' + n / 10 % 10));
  Put(static_cast<char>('0' + n % 10));
}

std::uint8_t Bios(std::uint16_t offset) {
  return dos::FarByte(kBiosData, offset);
}

[[noreturn]] void Exit(std::uint8_t code) {
  dos::dosRegisters.ax = static_cast<std::uint16_t>(0x4C00 | code);
  dos::DosInt21();
  __builtin_unreachable();
}

}  // namespace

extern "C" [[gnu::used]] void dos::ComMain(char*, std::uint16_t, bool) {
  // The file name: the command tail without its leading blanks, up to its CR.
  char name[128];
  std::uint8_t tail = FarByte(OwnSegment(), kCommandTail);
  std::uint8_t length = 0;
  for (std::uint8_t i = 0; i < tail && i < sizeof name - 1; ++i) {
    char c = static_cast<char>(FarByte(OwnSegment(), kCommandTail + 1 + i));
    if (c == '\r') break;
    if (c == ' ' && length == 0) continue;
    name[length++] = c;
  }
  name[length] = '\0';

  std::uint8_t columns = Bios(kColumns);
  std::uint8_t rows = static_cast<std::uint8_t>((Bios(kLastRow) == 0 ? 24 : Bios(kLastRow)) + 1);
  std::uint8_t page = Bios(kActivePage);
  std::uint16_t segment = Bios(kVideoMode) == 7 ? 0xB000 : 0xB800;
  std::uint16_t start = static_cast<std::uint16_t>(Bios(kPageStart) | Bios(kPageStart + 1) << 8);
  PutNumber(Bios(kCursors + 2 * page + 1));
  Put(' ');
  PutNumber(Bios(kCursors + 2 * page));
  Put('\r');
  Put('\n');
  for (std::uint8_t row = 0; row < rows; ++row) {
    for (std::uint8_t column = 0; column < columns; ++column) {
      Put(static_cast<char>(FarByte(segment, start + 2 * (row * columns + column))));
    }
    Put('\r');
    Put('\n');
  }

  Registers& r = dosRegisters;
  r.ax = 0x3C00;
  r.cx = 0;
  r.dx = Near(name);
  if (!DosInt21()) Exit(1);
  r.bx = r.ax;
  r.ax = 0x4000;
  r.cx = used;
  r.dx = Near(out);
  if (!DosInt21() || r.ax != used) Exit(1);
  r.ax = 0x3E00;
  DosInt21();
  Exit(0);
}
