// NODELOG.COM, NODE.BAT's record keeper: lines in TARVIK.LOG, beside NODELOG.COM in the BBS
// directory, for every end of a node's run that is not the plain one.
//
//   NODELOG n        runs TARVIK.COM, from NODELOG.COM's own directory, in the current
//                    directory (the node's), and logs how it ended unless it ended plainly with
//                    ERRORLEVEL 0, then each report of a missing log that it left: QUELNOR.ERR in
//                    the BBS directory and in the root of the current drive, copied and deleted;
//   NODELOG n text   logs the text.
//
// A line reads "Node n, MM-DD-YYYY HH:MM:SS: text", dated by DOS's clock, and shows on the
// screen too. A line is added whole or not at all: when the disk cannot take it, TARVIK.LOG is
// given back what it held and the screen says so.
//
// NODELOG runs TARVIK itself because only the parent of a program learns its whole exit status:
// a batch file can test only "ERRORLEVEL n or more", and keeps nothing without room in the
// environment, which DOS's default leaves too little of. While TARVIK runs, NODELOG keeps only
// its own code, data and stack, and holds no file open.
#include "host/dos/dos_calls.h"

namespace {

// Registers in and out of an INT 21h call; carry is 1 when DOS reported an error.
struct Call {
  std::uint16_t ax, bx, cx, dx, carry;
};

}  // namespace

// Int21(call) makes the call with AX, BX, CX and DX of the record, DS = ES = the program's
// segment, and stores them back. TARVIK.COM, run through EXEC, is 386 code like this program
// and DOS keeps only 16-bit registers over it, so all 32 bits are kept here, and the stack is
// put back from CS.
extern "C" [[gnu::regparm(3)]] void Int21(Call* call);
asm(R"(
  .section .bss.int21Saved, "aw", @nobits
int21Esp: .skip 4
int21Call: .skip 2

  .section .text.Int21, "ax", @progbits
  .globl Int21
Int21:
  pushal
  pushw %es
  movl %esp, %cs:int21Esp
  movw %ax, %cs:int21Call
  movw %ax, %bp
  movw 2(%bp), %bx
  movw 4(%bp), %cx
  movw 6(%bp), %dx
  movw 0(%bp), %ax
  int $0x21
  cli
  movw %cs, %bp
  movw %bp, %ss
  movl %cs:int21Esp, %esp
  sti
  movw %bp, %ds
  movw %cs:int21Call, %bp
  movw %ax, 0(%bp)
  movw %bx, 2(%bp)
  movw %cx, 4(%bp)
  movw %dx, 6(%bp)
  setc %al
  movzbw %al, %ax
  movw %ax, 8(%bp)
  popw %es
  popal
  ret
)");

// Start-up hands over the first byte above .bss and its own code; the stack moves to just above
// it, so that the memory block can shrink to the program's own bytes before TARVIK.COM is loaded
// above them. 768 bytes of stack: the deepest it went over the node batch rows was 178 bytes
// under FreeDOS (MS-DOS 4.00 170, DOSBox 150), the frames of DOS, the BIOS and the interrupts
// that came included; the rest, 590, is for the interrupt handlers of other BIOSes and of
// resident programs that run on it, more than the 512 that TARVIK.COM keeps for them.
extern "C" [[noreturn, gnu::regparm(3)]] void NodeLog(std::uint16_t stackTop);
asm(R"(
  .section .text.ComMain, "ax", @progbits
  .globl ComMain
ComMain:
  addl $768 + 3, %eax
  andl $0xfffc, %eax
  movl %eax, %esp
  jmp NodeLog
)");

namespace {

using dos::FarByte;
using dos::Near;
using dos::OwnSegment;

enum : std::uint16_t { kFileNotFound = 2, kPathNotFound = 3, kDiskFull = 101 };

Call call;

bool Dos(std::uint16_t ax, std::uint16_t bx = 0, std::uint16_t cx = 0, std::uint16_t dx = 0) {
  call = Call{ax, bx, cx, dx, 0};
  Int21(&call);
  return call.carry == 0;
}

// A call that takes a name in DS:DX and nothing else.
[[gnu::noinline]] bool DosName(std::uint16_t ax, const char* file) {
  return Dos(ax, 0, 0, Near(file));
}

// A call that takes a handle in BX and nothing else.
[[gnu::noinline]] bool DosHandle(std::uint16_t ax, std::uint16_t handle) {
  return Dos(ax, handle);
}

[[noreturn]] void Exit(std::uint8_t code) {
  Dos(static_cast<std::uint16_t>(0x4C00 | code));
  __builtin_unreachable();
}

// The command tail in the program segment prefix: its length, the text, a CR.
extern "C" const char commandTail[128];

// The node's number as the command line gives it, and where the text after it lies there.
constexpr std::uint8_t kNodeMax = 16;
char node[kNodeMax + 1];
const char* text;
std::uint8_t textLength;

// NODELOG.COM's own directory, with its last backslash: the BBS directory. A DOS path of a
// directory holds at most 67 characters.
char directory[80];

// A file's name: the directory and a name in it.
char name[sizeof directory + 16];
// The reports of a missing log: in the BBS directory, and in the root of the current drive
// where TARVIK found no BBS directory.
char bbsReport[sizeof name];
char rootReport[] = "?:\\QUELNOR.ERR";

// One line: the node, the date, the time, and a text of the command line or a name with a few
// words; never longer than this.
char line[224];
std::uint16_t lineLength;

void Put(char c) {
  if (lineLength < sizeof line) line[lineLength++] = c;
}

void Put(const char* words) {
  while (*words != '\0') Put(*words++);
}

void PutNumber(std::uint16_t n, std::uint8_t digits = 1) {
  char reversed[5];
  std::uint8_t count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + n % 10);
    n = static_cast<std::uint16_t>(n / 10);
  } while (n != 0 || count < digits);
  while (count != 0) Put(reversed[--count]);
}

// "Node n, MM-DD-YYYY HH:MM:SS: ". The date is asked again after the time: when the day changed
// in between, the time is asked again too, so the two always belong together.
void Begin() {
  lineLength = 0;
  Put("Node ");
  Put(node);
  Put(", ");
  Call date, time;
  do {
    Dos(0x2A00);
    date = call;
    Dos(0x2C00);
    time = call;
    Dos(0x2A00);
  } while (call.dx != date.dx);
  auto high = [](std::uint16_t word) { return static_cast<std::uint16_t>(word >> 8); };
  auto low = [](std::uint16_t word) { return static_cast<std::uint16_t>(word & 0xFF); };
  const std::uint16_t fields[] = {high(date.dx), low(date.dx), date.cx,
                                  high(time.cx), low(time.cx), high(time.dx)};
  for (std::uint8_t i = 0; i < 6; ++i) {
    PutNumber(fields[i], i == 2 ? 4 : 2);
    Put("-- :::"[i]);
  }
  Put(' ');
}

void Show() {
  dos::DosConsoleLine(line, lineLength);
}

std::uint16_t Write(std::uint16_t handle, const char* from, std::uint16_t count) {
  if (!Dos(0x4000, handle, count, Near(from))) return call.ax;
  // DOS takes fewer bytes than asked, without an error, when the disk is full.
  return call.ax < count ? kDiskFull : 0;
}

// Appends the line and then count bytes of more to the file called name; 0, or the error. On
// an error the file is given back exactly what it held, or removed when this call made it.
std::uint16_t Append(const char* more, std::uint16_t count) {
  bool made = false;
  if (!DosName(0x3D02, name)) {
    if (call.ax != kFileNotFound || !DosName(0x3C00, name)) return call.ax;
    made = true;
  }
  std::uint16_t handle = call.ax;
  std::uint16_t status = DosHandle(0x4202, handle) ? 0 : call.ax;
  std::uint16_t sizeHigh = call.dx;
  std::uint16_t sizeLow = call.ax;
  if (status == 0) status = Write(handle, line, lineLength);
  if (status == 0 && count != 0) status = Write(handle, more, count);
  if (status == 0) return DosHandle(0x3E00, handle) ? 0 : call.ax;
  if (!made) {
    // A write of no bytes cuts the file where its pointer is.
    Dos(0x4200, handle, sizeHigh, sizeLow);
    Write(handle, line, 0);
  }
  DosHandle(0x3E00, handle);
  if (made) DosName(0x4100, name);
  return status;
}

void Name(const char* file) {
  std::uint8_t at = 0;
  for (const char* c = directory; *c != '\0'; ++c) name[at++] = *c;
  while ((name[at++] = *file++) != '\0') {
  }
}

// Shows the line, then adds it to TARVIK.LOG with count bytes of more after it.
void Log(const char* more = nullptr, std::uint16_t count = 0) {
  Show();
  Put("\r\n");
  Name("TARVIK.LOG");
  std::uint16_t status = Append(more, count);
  if (status == 0) return;
  lineLength = 0;
  Put("Not in ");
  Put(name);
  if (status == kDiskFull) {
    Put(": the disk is full");
  } else {
    Put(": DOS error ");
    PutNumber(status);
  }
  Show();
}

// Deletes a report: false when it is not there, or cannot be deleted, which is logged.
bool Delete(const char* report) {
  if (DosName(0x4100, report)) return true;
  if (call.ax == kFileNotFound || call.ax == kPathNotFound) return false;
  std::uint16_t status = call.ax;
  Begin();
  Put(report);
  Put(" cannot be deleted: DOS error ");
  PutNumber(status);
  Log();
  return false;
}

// A report that no plain end of this run wrote whole is deleted unread, and the line says why.
void Forget(const char* report, const char* why) {
  if (!Delete(report)) return;
  Begin();
  Put(report);
  Put(" deleted unread: ");
  Put(why);
  Log();
}

// After a plain end, a report that TARVIK wrote: its lines follow the line in the log, when
// they can be read whole. TARVIK's two lines take 130 bytes at most.
char report[160];

void CopyReport(const char* file) {
  if (!DosName(0x3D00, file) && (call.ax == kFileNotFound || call.ax == kPathNotFound)) return;
  std::uint16_t got = 0;
  bool whole = false;
  if (call.carry == 0) {
    std::uint16_t handle = call.ax;
    if (Dos(0x3F00, handle, sizeof report, Near(report))) {
      got = call.ax;
      whole = got >= 2 && got < sizeof report && report[got - 2] == '\r' && report[got - 1] == '\n';
    }
    DosHandle(0x3E00, handle);
  }
  Begin();
  Put("TARVIK found no log for the node");
  if (whole) {
    Put(':');
    Log(report, got);
  } else {
    Put("; its report ");
    Put(file);
    Put(" cannot be read whole");
    Log();
  }
  Delete(file);
}

// The EXEC parameter block: the environment (0: a copy of this program's), the command tail,
// the two FCBs.
std::uint16_t execBlock[7];
constexpr char kEmptyTail[] = {0, '\r'};

void RunTarvik() {
  const char* const reports[] = {bbsReport, rootReport};
  for (const char* report : reports) Forget(report, "it was there before TARVIK ran");

  std::uint16_t segment = OwnSegment();
  execBlock[1] = Near(kEmptyTail);
  execBlock[2] = segment;
  execBlock[3] = 0x5C;
  execBlock[4] = segment;
  execBlock[5] = 0x6C;
  execBlock[6] = segment;
  Name("TARVIK.COM");
  if (!Dos(0x4B00, Near(execBlock), 0, Near(name))) {
    std::uint16_t status = call.ax;
    Begin();
    if (status == kFileNotFound || status == kPathNotFound) {
      Put("TARVIK.COM is not in the BBS directory");
    } else {
      Put("TARVIK.COM could not be started: DOS error ");
      PutNumber(status);
    }
    Log();
    return;
  }
  Dos(0x4D00);
  std::uint8_t how = static_cast<std::uint8_t>(call.ax >> 8);
  std::uint8_t level = static_cast<std::uint8_t>(call.ax);
  // How it ended (AH): 0 by itself, 1 by Ctrl-C, 2 at a critical error, 3 resident.
  bool plain = how == 0 && level == 0;
  if (!plain) {
    Begin();
    if (how == 0) {
      Put("TARVIK ended with ERRORLEVEL ");
      PutNumber(level);
    } else if (how == 1) {
      Put("TARVIK was stopped by Ctrl-C");
    } else if (how == 2) {
      Put("TARVIK was stopped at a critical error");
    } else {
      Put("TARVIK ended but stayed resident");
    }
    Log();
  }
  for (const char* report : reports) {
    if (plain) {
      CopyReport(report);
    } else {
      Forget(report, "the run that wrote it failed");
    }
  }
}

// The command line: the node's number, then the text if any, its blanks at either end left out.
bool ReadCommandLine() {
  const char* at = commandTail + 1;
  const char* end = at + commandTail[0];
  while (end != at && end[-1] == ' ') --end;
  while (at != end && *at == ' ') ++at;
  std::uint8_t length = 0;
  while (at != end && *at != ' ') {
    if (length == kNodeMax) return false;
    node[length++] = *at++;
  }
  while (at != end && *at == ' ') ++at;
  text = at;
  textLength = static_cast<std::uint8_t>(end - at);
  return length != 0;
}

// DOS puts the program's full name after its environment's strings and a word.
bool FindOwnDirectory() {
  std::uint16_t environment =
      static_cast<std::uint16_t>(FarByte(OwnSegment(), 0x2C) | FarByte(OwnSegment(), 0x2D) << 8);
  std::uint16_t at = 0;
  while (FarByte(environment, at) != 0) {
    while (FarByte(environment, at) != 0) ++at;
    ++at;
  }
  at = static_cast<std::uint16_t>(at + 3);
  std::uint8_t length = 0;
  std::uint8_t cut = 0;
  for (char c; (c = static_cast<char>(FarByte(environment, at++))) != '\0';) {
    if (length == sizeof directory - 1) return false;
    directory[length++] = c;
    if (c == '\\' || c == ':') cut = length;
  }
  directory[cut] = '\0';
  return true;
}

}  // namespace

extern "C" [[gnu::used]] void NodeLog(std::uint16_t stackTop) {
  // A .COM program is given the largest free block; TARVIK.COM needs the rest of it.
  Dos(0x4A00, static_cast<std::uint16_t>((stackTop + 15u) / 16));
  if (!ReadCommandLine()) {
    lineLength = 0;
    Put("Usage: NODELOG n runs TARVIK for node n and logs its end; NODELOG n text logs the text.");
    Show();
    Exit(1);
  }
  if (!FindOwnDirectory()) {
    lineLength = 0;
    Put("NODELOG: DOS does not say which directory it was run from.");
    Show();
    Exit(1);
  }
  if (textLength != 0) {
    Begin();
    while (textLength-- != 0) Put(*text++);
    Log();
    Exit(0);
  }
  Name("QUELNOR.ERR");
  for (std::uint8_t i = 0; i < sizeof name; ++i) bbsReport[i] = name[i];
  Dos(0x1900);
  rootReport[0] = static_cast<char>('A' + (call.ax & 0xFF));
  RunTarvik();
  Exit(0);
}
