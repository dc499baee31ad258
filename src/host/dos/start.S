/* Start-up of a .COM program: offset 100h, CS = DS = ES = SS = the PSP, only SP set.
 *
 * First the stack is put inside the program's memory block, whose end the PSP gives: MS-DOS
 * sets SP to the top of a block smaller than 64 KB, but DOSBox sets FFFEh whatever the block,
 * and a stack there would overwrite what lies above the block.
 *
 * The program is 386 code, which an 8086 or a 286 would run into the ground, so the first
 * instructions, up to cpu386, are plain 8086 code that asks the FLAGS register which CPU this
 * is: on an 8086 bits 12 to 15 always read as set, on a 286 in real mode always as clear; only a
 * 386 or later lets a program change them. An older CPU gets one line and exit status 255.
 *
 * Then the block must hold .bss, the heap's least and the stack's reserve (segment.h) below
 * the stack pointer: DOS loads a .COM program into any block that holds its file and two bytes
 * more, and clearing .bss or a stack deeper than the block would overwrite what lies above it.
 * With less, the program ends at once with the fatal message of code 203 and touches nothing.
 *
 * Then the compiler's 32-bit code addresses the stack through ESP, so its upper half is cleared
 * first. DOS does not clear the memory above the file, so .bss is zeroed here. */
#include "segment.h"

  .section .text.start, "ax", @progbits
  .globl _start
  .code16
_start:
  movw %ds:2, %ax         /* the segment after the program's memory block */
  movw %cs, %dx
  subw %dx, %ax
  cmpw $0x1000, %ax
  jae 1f                  /* 64 KB or more: all of the segment */
  movb $4, %cl
  shlw %cl, %ax           /* the block's size in bytes */
  cmpw %ax, %sp
  jbe 1f
  movw %ax, %sp
1:
  pushfw                  /* the flags as DOS left them, put back on a 386 */
  pushfw
  popw %ax
  andw $0x0fff, %ax       /* try to clear bits 12 to 15 */
  pushw %ax
  popfw
  pushfw
  popw %ax
  andw $0xf000, %ax
  cmpw $0xf000, %ax
  je old_cpu              /* they stayed set: an 8086 or 80186 */
  orw $0x7000, %ax        /* try to set bits 12 to 14 */
  pushw %ax
  popfw
  pushfw
  popw %ax
  testw $0x7000, %ax
  jnz cpu386              /* they stayed set: a 386 or later */
old_cpu:
  movw $old_cpu_line, %dx
  movb $0x09, %ah         /* the line to standard output */
  int $0x21
  movw $0x4cff, %ax       /* exit status 255 */
  int $0x21

  .code16gcc
cpu386:
  popfw
  cmpw $__bss_end + TARVIK_HEAP_NEED + TARVIK_STACK_RESERVE, %sp
  jae 2f
  /* Its return address is the place that the message shows.
     DOS: starting, before any file is touched: is enough memory free (see 203)? Load
     fewer resident programs. */
  call short_of_memory
2:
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

  /* "Runtime error 203 at SSSS:OOOO." CR LF on standard output, SSSS:OOOO the place of the
   * check, then exit status 203. The line is made on the stack from the copy here: with the
   * least memory that DOS loads the program in, the stack reaches down into the end of the
   * file's image, never to this code. */
short_of_memory:
  popl %ebx
  subw $(short_line_end - short_line + 1) / 2 * 2, %sp
  movw %sp, %di
  movw $short_line, %si
  movw $short_line_end - short_line, %cx
  rep movsb
  movw %sp, %di
  addw $21, %di           /* after "Runtime error 203 at " */
  movw %cs, %dx
  call hex_word
  incw %di                /* past the colon */
  movw %bx, %dx
  call hex_word
  movw $0x4000, %ax
  movw $1, %bx
  movw $short_line_end - short_line, %cx
  movw %sp, %dx
  int $0x21
  movw $0x4ccb, %ax
  int $0x21

  /* DX as four upper-case hexadecimal digits at ES:DI, DI left after them. */
hex_word:
  movw $4, %cx
2:
  rolw $4, %dx
  movb %dl, %al
  andb $0x0f, %al
  addb $'0', %al
  cmpb $'9', %al
  jbe 3f
  addb $'A' - '9' - 1, %al
3:
  stosb
  loop 2b
  ret

short_line:
  .ascii "Runtime error 203 at 0000:0000.\r\n"
short_line_end:

  .section .rodata.old_cpu_line, "a", @progbits
old_cpu_line:
  .ascii "TARVIK needs an 80386 or later.\r\n$"

  /* No executable stack is asked for. */
  .section .note.GNU-stack, "", @progbits
