/* Start-up of a .COM program: offset 100h, CS = DS = ES = SS = the PSP, only SP set.
 *
 * The program is 386 code, which an 8086 or a 286 would run into the ground, so the first
 * instructions, up to cpu386, are plain 8086 code that asks the FLAGS register which CPU this
 * is: on an 8086 bits 12 to 15 always read as set, on a 286 in real mode always as clear; only a
 * 386 or later lets a program change them. An older CPU gets one line and exit status 255.
 *
 * Then the compiler's 32-bit code addresses the stack through ESP, so its upper half is cleared
 * first. DOS does not clear the memory above the file, so .bss is zeroed here. */
  .section .text.start, "ax", @progbits
  .globl _start
  .code16
_start:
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

  .section .rodata.old_cpu_line, "a", @progbits
old_cpu_line:
  .ascii "TARVIK needs an 80386 or later.\r\n$"

  /* No executable stack is asked for. */
  .section .note.GNU-stack, "", @progbits
