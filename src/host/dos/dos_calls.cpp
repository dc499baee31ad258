#include "host/dos/dos_calls.h"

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
