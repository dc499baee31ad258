/* Start-up of a .COM program: offset 100h, CS = DS = ES = SS = the PSP, only SP set.
 *
 * The first instruction jumps to the rest of start-up, which lies at the end of the program's
 * image, where .bss then lies over it (com.ld): it runs once, before .bss is cleared, so its
 * bytes need no room of their own in memory. It must not use any variable of the program.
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
 * Then the block must hold start-up's code and .bss (__memory_end, com.ld), the heap's least
 * and the stack's reserve (segment.h) below the stack pointer: DOS loads a .COM program into any block that holds its file and two bytes
 * more, and clearing .bss or a stack deeper than the block would overwrite what lies above it.
 * With less, the program ends at once with the fatal message of code 203 and touches nothing.
 *
 * Then the compiler's 32-bit code addresses the stack through ESP, so its upper half is cleared
 * first. ComStart reads the command line. Last, out of the code that .bss lies over, .bss is
 * zeroed, since DOS does not clear the memory above the file, and the program runs. */
#include "segment.h"

  .section .text.start, "ax", @progbits
  .globl _start
  .code16
_start:
  jmp boot

  .section .boot.start, "ax", @progbits
  .globl boot
boot:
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
  cmpw $__memory_end + TARVIK_HEAP_NEED + TARVIK_STACK_RESERVE, %sp
  jae 2f
  /* Its return address is the place that the message shows.
     DOS: starting, before any file is touched: is enough memory free (see 203)? Load
     fewer resident programs. */
  call short_of_memory
2:
  movzwl %sp, %esp
  cld
  call ComStart           /* the command line: AL = 1 for a check; /? ends there */
  jmp run

  /* "Runtime error 203 at SSSS:OOOO." CR LF on standard output, SSSS:OOOO the place of the
   * check, then exit status 203. The line is made from the copy here in the PSP's command
   * tail, which the program no longer reads: with the least memory that DOS loads the program
   * in, the stack pointer is at the end of the file's image, and the calls below and DOS's
   * own use of the stack reach some 30 bytes into its end, never to this code (com.ld). */
short_of_memory:
  popl %ebx
  movw $commandTail, %di
  movw $short_line, %si
  movw $short_line_end - short_line, %cx
  rep movsb
  movw $commandTail + 21, %di  /* after "Runtime error 203 at " */
  movw %cs, %dx
  call hex_word
  incw %di                /* past the colon */
  movw %bx, %dx
  call hex_word
  movw $0x4000, %ax
  movw $1, %bx
  movw $short_line_end - short_line, %cx
  movw $commandTail, %dx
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

  /* Last in the image, as what the stack of the stop 203 may write over (com.ld). */
  .section .boot.tail, "a", @progbits
old_cpu_line:
  .ascii "TARVIK needs an 80386 or later.\r\n$"

  /* A program that reads no command line is given none. */
  .section .boot.text.ComStart, "ax", @progbits
  .weak ComStart
ComStart:
  xorl %eax, %eax
  ret

  /* Out of the start-up code that .bss lies over: .bss is cleared, then the program runs with
   * the first byte above .bss, the stack pointer at entry and whether it is a check. */
  .section .text.run, "ax", @progbits
run:
  movzbl %al, %ebx
  movw $__bss_start, %di
  movw $__bss_end, %cx
  subw %di, %cx
  xorb %al, %al
  rep stosb
  movl %ebx, %ecx
  movl $__memory_end, %eax
  movzwl %sp, %edx
  call ComMain

  /* No executable stack is asked for. */
  .section .note.GNU-stack, "", @progbits
