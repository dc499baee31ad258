// LOADER.COM [/E:FILE] [/K:N] [/R:FILE] PROGRAM [ARGUMENTS]: runs PROGRAM (a full name with
// its extension) for the tests and ends with its exit status.
//
//   /E:FILE  the child's environment is the content of FILE: strings, each ended by a zero
//            byte, and one zero byte more. A batch line holds at most 127 characters, too few
//            for a SET of a long PATH.
//   /K:N     the child runs with exactly N KB of free memory as MEM counts it: one free block of
//            N KB, everything else allocated first. DOS makes its copy of the child's
//            environment at the start of that block and gives the .COM program the rest.
//            Right above the block lies a guard block, to the end of the child's 64 KB segment
//            (1 KB at least), filled with a pattern and checked afterwards, and the hole itself
//            is painted, so that how deep the child's stack went can be seen after it ends.
//   /R:FILE  writes what was found into FILE as one line of NAME=NUMBER pairs:
//              EXEC   0, or the error code of the EXEC call (8: the hole is too small);
//              EXIT   the child's exit status, TYPE how it ended (0: normally);
//            and with /K also:
//              ENVCOPY paragraphs of the environment's copy at the start of the hole;
//              HOLE   paragraphs that DOS gave the child (its PSP's end of memory less its PSP);
//              CHILD  1 when the child's PSP was found in the hole, after the copy;
//              ENV    1 when its environment was that copy, at the start of the hole;
//              GUARD  1 when the guard block and its header are as they were filled;
//              TOUCHED the words of the guard that changed, LOWEST the lowest of them as an
//                     offset in the child's segment (DOSBox puts a word at FFFEh itself);
//              STACK  bytes from the top of the child's segment down to the deepest word of
//                     its stack: the end of the longest run of untouched words in the segment;
//              GAP    bytes of that run, the memory that the child never touched.
//
// The hole is carved out of the largest free block, after every other free block has been
// allocated, with first-fit allocation: [hole] [guard] [the rest]. EXEC then allocates in the
// hole the environment's copy first and the program's block after it.
#include "host/dos/dos_calls.h"

namespace {

// Registers in and out of an INT 21h call; carry is 1 when DOS reported an error.
struct Call {
  std::uint16_t ax, bx, cx, dx, si, di, es, carry;
};

}  // namespace

// Int21(call) makes the call with every register of the record, DS = the program's segment.
// EXEC of DOS 2 kept no register but CS:IP, so the stack is put back from CS whatever the call.
extern "C" [[gnu::regparm(3)]] void Int21(Call* call);
asm(R"(
  .section .bss.loaderSaved, "aw", @nobits
loaderEsp: .skip 4
loaderCall: .skip 2

  .section .text.Int21, "ax", @progbits
  .globl Int21
Int21:
  pushal
  pushw %es
  movw %ax, %bp
  movl %esp, %cs:loaderEsp
  movw %bp, %cs:loaderCall
  movw 12(%bp), %es
  movw 2(%bp), %bx
  movw 4(%bp), %cx
  movw 6(%bp), %dx
  movw 8(%bp), %si
  movw 10(%bp), %di
  movw 0(%bp), %ax
  int $0x21
  cli
  movw %cs, %bp
  movw %bp, %ss
  movl %cs:loaderEsp, %esp
  sti
  movw %bp, %ds
  movw %cs:loaderCall, %bp
  movw %ax, 0(%bp)
  movw %bx, 2(%bp)
  movw %cx, 4(%bp)
  movw %dx, 6(%bp)
  movw %es, 12(%bp)
  setc %al
  movzbw %al, %ax
  movw %ax, 14(%bp)
  popw %es
  popal
  ret
)");

namespace {

using dos::FarByte;
using dos::Near;
using dos::OwnSegment;

constexpr std::uint16_t kHolePattern = 0xA55A;
constexpr std::uint16_t kGuardPattern = 0x5AA5;
// The guard reaches to the end of the child's 64 KB segment, as far as a near pointer of the
// child can reach, and holds 1 KB at least.
constexpr std::uint16_t kSegmentParagraphs = 0x1000;
constexpr std::uint16_t kLeastGuardParagraphs = 64;
constexpr std::uint16_t kOwnParagraphs = 0x1000;  // the loader keeps its whole 64 KB segment
constexpr std::uint8_t kMaxBlocks = 32;

Call call;

bool Dos(std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t es = 0) {
  call.ax = ax;
  call.bx = bx;
  call.es = es;
  Int21(&call);
  return call.carry == 0;
}

[[noreturn]] void Exit(std::uint8_t code) {
  Dos(static_cast<std::uint16_t>(0x4C00 | code));
  __builtin_unreachable();
}

std::uint16_t FarWord(std::uint16_t segment, std::uint16_t offset) {
  dos::FsSegment(segment);
  std::uint16_t value;
  std::uint32_t at = offset;
  asm volatile("movw %%fs:(%1), %0" : "=r"(value) : "r"(at));
  return value;
}

// Fills words words from segment:0 with value.
void Fill(std::uint16_t segment, std::uint16_t words, std::uint16_t value) {
  asm volatile(
      "pushw %%es\n\t"
      "movw %w2, %%es\n\t"
      "xorw %%di, %%di\n\t"
      "rep stosw\n\t"
      "popw %%es"
      : "+c"(words)
      : "a"(value), "r"(segment)
      : "di", "memory");
}

// The command line, taken apart.
char program[128];
char childTail[128];  // length byte, text, CR
char environmentFile[128];
char reportFile[128];
std::uint16_t holeKilobytes;

// The environment from /E:, paragraph-aligned so that it can be given to EXEC as a segment,
// behind a header like that of a memory block of its own: DOSBox sizes the child's copy by the
// block that holds the environment, MS-DOS by its strings.
struct alignas(16) EnvironmentBlock {
  char header[16];  // 'M', the owner's PSP, the size in paragraphs
  char strings[4096];
} environmentBlock;
char* const environment = environmentBlock.strings;
constexpr std::uint16_t kEnvironmentSize = sizeof environmentBlock.strings;
std::uint16_t environmentLength;

// The EXEC parameter block: environment segment, command tail, two FCBs (far pointers).
std::uint16_t execBlock[7];

char report[256];
std::uint16_t reportLength;

void Put(const char* text) {
  while (*text != '\0' && reportLength < sizeof report) report[reportLength++] = *text++;
}

void PutNumber(const char* name, std::uint32_t n) {
  if (reportLength != 0) Put(" ");
  Put(name);
  Put("=");
  char digits[11];
  std::uint8_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (count != 0 && reportLength < sizeof report) report[reportLength++] = digits[--count];
}

void WriteReport() {
  if (reportFile[0] == '\0') return;
  Put("\r\n");
  call.cx = 0;
  call.dx = Near(reportFile);
  if (!Dos(0x3C00)) return;
  std::uint16_t handle = call.ax;
  call.cx = reportLength;
  call.dx = Near(report);
  Dos(0x4000, handle);
  Dos(0x3E00, handle);
}

// Copies one word of the command tail from at into word, up to a blank or the end; the new
// position.
std::uint8_t Word(std::uint8_t at, std::uint8_t end, char* word) {
  std::uint8_t length = 0;
  while (at < end) {
    char c = static_cast<char>(FarByte(OwnSegment(), dos::kCommandTail + 1 + at));
    if (c == ' ' || c == '\t') break;
    word[length++] = c;
    ++at;
  }
  word[length] = '\0';
  return at;
}

void Copy(const char* from, char* to) {
  while ((*to++ = *from++) != '\0') {
  }
}

bool ParseCommandLine() {
  std::uint8_t end = FarByte(OwnSegment(), dos::kCommandTail);
  std::uint8_t at = 0;
  char word[128];
  while (true) {
    while (at < end && FarByte(OwnSegment(), dos::kCommandTail + 1 + at) == ' ') ++at;
    if (at >= end) return false;
    std::uint8_t start = at;
    at = Word(at, end, word);
    if (word[0] != '/') {
      Copy(word, program);
      // The rest of the tail, from the blank after the name, is the child's.
      std::uint8_t length = 0;
      while (at < end) {
        char c = static_cast<char>(FarByte(OwnSegment(), dos::kCommandTail + 1 + at++));
        if (c == '\r') break;
        childTail[1 + length++] = c;
      }
      childTail[0] = static_cast<char>(length);
      childTail[1 + length] = '\r';
      return start < at;
    }
    char option = static_cast<char>(word[1] & ~0x20);
    if (word[2] != ':') return false;
    if (option == 'E') {
      Copy(word + 3, environmentFile);
    } else if (option == 'R') {
      Copy(word + 3, reportFile);
    } else if (option == 'K') {
      for (const char* d = word + 3; *d >= '0' && *d <= '9'; ++d) {
        holeKilobytes = static_cast<std::uint16_t>(holeKilobytes * 10 + (*d - '0'));
      }
    } else {
      return false;
    }
  }
}

bool ReadEnvironment() {
  call.dx = Near(environmentFile);
  if (!Dos(0x3D00)) return false;
  std::uint16_t handle = call.ax;
  call.cx = kEnvironmentSize;
  call.dx = Near(environment);
  bool read = Dos(0x3F00, handle);
  environmentLength = call.ax;
  Dos(0x3E00, handle);
  std::uint16_t paragraphs = static_cast<std::uint16_t>((environmentLength + 15) / 16);
  environmentBlock.header[0] = 'M';
  environmentBlock.header[1] = static_cast<char>(OwnSegment());
  environmentBlock.header[2] = static_cast<char>(OwnSegment() >> 8);
  environmentBlock.header[3] = static_cast<char>(paragraphs);
  environmentBlock.header[4] = static_cast<char>(paragraphs >> 8);
  return read && environmentLength < kEnvironmentSize;
}

// Paragraphs of the child's copy of the environment: the strings and their end, or the block
// that holds them, whichever is more, then a word and the program's name.
std::uint16_t EnvironmentCopyParagraphs(std::uint16_t segment) {
  std::uint16_t length = 0;
  while (FarWord(segment, length) != 0) ++length;
  length += 2;
  std::uint16_t block = FarWord(static_cast<std::uint16_t>(segment - 1), 3);
  if (block < 0x1000 && length < block * 16) length = static_cast<std::uint16_t>(block * 16);
  std::uint16_t name = 0;
  while (program[name] != '\0') ++name;
  return static_cast<std::uint16_t>((length + 2 + name + 1 + 15) / 16);
}

std::uint16_t Allocate(std::uint16_t paragraphs) {
  return Dos(0x4800, paragraphs) ? call.ax : 0;
}

std::uint16_t LargestFree() {
  Dos(0x4800, 0xFFFF);
  return call.bx;
}

struct Hole {
  std::uint16_t hole, paragraphs, guard, guardParagraphs;
};

// Leaves free exactly the hole; false when memory is short.
bool CarveHole(std::uint16_t environmentSegment, Hole& carved) {
  Dos(0x5801, 0);  // first fit
  std::uint16_t blocks[kMaxBlocks];
  std::uint16_t sizes[kMaxBlocks];
  std::uint8_t count = 0;
  std::uint8_t largest = 0;
  while (count < kMaxBlocks) {
    std::uint16_t size = LargestFree();
    if (size == 0) break;
    blocks[count] = Allocate(size);
    sizes[count] = size;
    if (blocks[count] == 0) return false;
    if (size > sizes[largest]) largest = count;
    ++count;
  }
  carved.paragraphs = static_cast<std::uint16_t>(holeKilobytes * 64);
  // The child's segment begins after the environment's copy and its header: the guard reaches
  // to its end, or a little beyond, as the copy's size here is the most that DOS makes of it.
  std::uint16_t before =
      static_cast<std::uint16_t>(EnvironmentCopyParagraphs(environmentSegment) + 2);
  carved.guardParagraphs =
      carved.paragraphs + kLeastGuardParagraphs < kSegmentParagraphs + before
          ? static_cast<std::uint16_t>(kSegmentParagraphs + before - carved.paragraphs)
          : kLeastGuardParagraphs;
  if (count == 0 || sizes[largest] < carved.paragraphs + carved.guardParagraphs + 2) return false;
  Dos(0x4900, 0, blocks[largest]);
  carved.hole = Allocate(carved.paragraphs);
  carved.guard = Allocate(carved.guardParagraphs);
  if (carved.hole == 0 || carved.guard == 0) return false;
  std::uint16_t rest = LargestFree();
  if (rest != 0 && Allocate(rest) == 0) return false;
  Fill(carved.guard, static_cast<std::uint16_t>(carved.guardParagraphs * 8), kGuardPattern);
  std::uint16_t painted = carved.paragraphs >= 0x1000 ? 0x8000 : carved.paragraphs * 8;
  Fill(carved.hole, painted, kHolePattern);
  Dos(0x4900, 0, carved.hole);
  return true;
}

// The guard: 1 when its header is as it was made, and the words of it that changed, the lowest
// one as an offset in the child's segment.
void LookAtGuard(const Hole& carved, std::uint16_t child) {
  std::uint16_t header = static_cast<std::uint16_t>(carved.guard - 1);
  bool kept = (FarByte(header, 0) == 'M' || FarByte(header, 0) == 'Z') &&
              FarWord(header, 1) == OwnSegment() && FarWord(header, 3) == carved.guardParagraphs;
  std::uint16_t touched = 0;
  std::uint32_t lowest = 0;
  for (std::uint32_t at = 0; at < carved.guardParagraphs * 16u; at += 2) {
    if (FarWord(carved.guard, static_cast<std::uint16_t>(at)) == kGuardPattern) continue;
    if (touched++ == 0) lowest = (carved.guard - child) * 16u + at;
  }
  PutNumber("GUARD", kept && touched == 0);
  PutNumber("TOUCHED", touched);
  PutNumber("LOWEST", lowest);
}

// What the child left in the hole: the environment's copy and its PSP after it, and the
// longest untouched run of its segment.
void LookIntoHole(const Hole& carved) {
  // The child's PSP, after the environment's copy and the header of its own block: the first
  // paragraph that begins with INT 20h and names the loader as its parent. (DOS has freed both
  // blocks by now, and may have joined them into one.)
  std::uint16_t child = carved.hole + 1;
  while (child < carved.guard &&
         !(FarWord(child, 0) == 0x20CD && FarWord(child, 0x16) == OwnSegment())) {
    ++child;
  }
  std::uint16_t given = static_cast<std::uint16_t>(FarWord(child, 2) - child);
  PutNumber("ENVCOPY", static_cast<std::uint16_t>(child - carved.hole - 1));
  PutNumber("HOLE", given);
  PutNumber("CHILD", child < carved.guard);
  PutNumber("ENV", FarWord(child, 0x2C) == carved.hole);
  LookAtGuard(carved, child);
  std::uint32_t top = given >= 0x1000 ? 0x10000 : static_cast<std::uint32_t>(given) * 16;
  std::uint32_t bestEnd = 0, bestLength = 0, runStart = 0;
  bool inRun = false;
  for (std::uint32_t at = 0x100; at < top; at += 2) {
    if (FarWord(child, static_cast<std::uint16_t>(at)) == kHolePattern) {
      if (!inRun) runStart = at;
      inRun = true;
      if (at + 2 - runStart > bestLength) {
        bestLength = at + 2 - runStart;
        bestEnd = at + 2;
      }
    } else {
      inRun = false;
    }
  }
  PutNumber("STACK", top - bestEnd);
  PutNumber("GAP", bestLength);
}

}  // namespace

extern "C" [[gnu::used]] void dos::ComMain(char*, std::uint16_t, bool) {
  if (!ParseCommandLine()) {
    Put("USAGE=1");
    WriteReport();
    Exit(255);
  }
  std::uint16_t environmentSegment = 0;  // a copy of the loader's own
  if (environmentFile[0] != '\0') {
    if (!ReadEnvironment()) {
      Put("ENVFILE=1");
      WriteReport();
      Exit(255);
    }
    environmentSegment = static_cast<std::uint16_t>(OwnSegment() + Near(environment) / 16);
  }
  // A .COM program is given the largest free block; the child needs some of it.
  if (!Dos(0x4A00, kOwnParagraphs, OwnSegment())) {
    Put("SHRINK=1");
    WriteReport();
    Exit(255);
  }
  Hole carved{};
  std::uint16_t copied = environmentSegment != 0 ? environmentSegment : FarWord(OwnSegment(), 0x2C);
  if (holeKilobytes != 0 && !CarveHole(copied, carved)) {
    Put("CARVE=1");
    WriteReport();
    Exit(255);
  }
  execBlock[0] = environmentSegment;
  execBlock[1] = Near(childTail);
  execBlock[2] = OwnSegment();
  execBlock[3] = 0x5C;
  execBlock[4] = OwnSegment();
  execBlock[5] = 0x6C;
  execBlock[6] = OwnSegment();
  call.dx = Near(program);
  call.bx = Near(execBlock);
  call.es = OwnSegment();
  call.ax = 0x4B00;
  Int21(&call);
  if (call.carry != 0) {
    PutNumber("EXEC", call.ax);
    WriteReport();
    Exit(255);
  }
  Dos(0x4D00);
  std::uint8_t status = static_cast<std::uint8_t>(call.ax);
  PutNumber("EXEC", 0);
  PutNumber("EXIT", status);
  PutNumber("TYPE", call.ax >> 8);
  if (holeKilobytes != 0) LookIntoHole(carved);
  WriteReport();
  Exit(status);
}
