#include "host/dos/dos_calls.h"

#include <cstddef>

dos::Registers dos::dosRegisters;

// A .COM program starts at offset 100h with CS = DS = ES = SS = the PSP and only SP set. The
// compiler's 32-bit code addresses the stack through ESP, so its upper half is cleared first.
// DOS does not clear the memory above the file, so .bss is zeroed here.
//
// The interrupt calls load every register of dosRegisters and store them back afterwards; the
// BIOS of some machines does not keep BP, so it is saved with the registers the compiler keeps.
asm(R"(
  .section .text.start, "ax", @progbits
  .globl _start
_start:
  movzwl %sp, %esp
  cld
  movw $__bss_start, %di
  movw $__bss_end, %cx
  subw %di, %cx
  xorb %al, %al
  rep stosb
  movl $__bss_end, %eax
  movzwl %sp, %edx
  call ComMain

  .macro interrupt name, vector
  .section .text.\name, "ax", @progbits
  .globl \name
\name:
  pushl %ebx
  pushl %esi
  pushl %edi
  pushl %ebp
  movw dosRegisters + 2, %bx
  movw dosRegisters + 4, %cx
  movw dosRegisters + 6, %dx
  movw dosRegisters + 8, %si
  movw dosRegisters + 10, %di
  movw dosRegisters, %ax
  int $\vector
  movw %ax, dosRegisters
  movw %bx, dosRegisters + 2
  movw %cx, dosRegisters + 4
  movw %dx, dosRegisters + 6
  movw %si, dosRegisters + 8
  movw %di, dosRegisters + 10
  setnc %al
  movzbl %al, %eax
  popl %ebp
  popl %edi
  popl %esi
  popl %ebx
  ret
  .endm

  interrupt DosInt21, 0x21
  interrupt DosInt10, 0x10
)");

// The compiler may turn struct copies and clearing into calls of these; there is no C library.
extern "C" {

void* memcpy(void* to, const void* from, std::size_t count) {
  void* result = to;
  asm volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(count) : : "memory");
  return result;
}

void* memmove(void* to, const void* from, std::size_t count) {
  if (to <= from) return memcpy(to, from, count);
  char* t = static_cast<char*>(to) + count - 1;
  const char* f = static_cast<const char*>(from) + count - 1;
  asm volatile("std\n\trep movsb\n\tcld" : "+D"(t), "+S"(f), "+c"(count) : : "memory");
  return to;
}

void* memset(void* to, int value, std::size_t count) {
  void* result = to;
  asm volatile("rep stosb" : "+D"(to), "+c"(count) : "a"(value) : "memory");
  return result;
}

int memcmp(const void* a, const void* b, std::size_t count) {
  const unsigned char* x = static_cast<const unsigned char*>(a);
  const unsigned char* y = static_cast<const unsigned char*>(b);
  for (std::size_t i = 0; i < count; ++i) {
    if (x[i] != y[i]) return x[i] - y[i];
  }
  return 0;
}
}
