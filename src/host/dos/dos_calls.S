/* Real-mode calls into DOS (INT 21h) and the BIOS (INT 10h); see dos_calls.h.
 *
 * DosInt21 loads the registers of dosRegisters and stores back AX, BX and CX, where the
 * functions the program uses answer. The BIOS of some machines does not keep BP or other registers over a
 * screen call, so the screen routines keep them all with PUSHA. */
  .code16gcc

  .section .bss.dosRegisters, "aw", @nobits
  .globl dosRegisters
dosRegisters:
  .skip 10

  .section .text.DosInt21, "ax", @progbits
  .globl DosInt21
DosInt21:
  pushl %ebx
  pushl %esi
  movw dosRegisters + 2, %bx
  movw dosRegisters + 4, %cx
  movw dosRegisters + 6, %dx
  movw dosRegisters + 8, %si
  movw dosRegisters, %ax
  int $0x21
  movw %ax, dosRegisters
  movw %bx, dosRegisters + 2
  movw %cx, dosRegisters + 4
  setnc %al
  movzbl %al, %eax
  popl %esi
  popl %ebx
  ret

  # RunFailNear: the fatal stop as a check calls it, by a near call of three bytes (CALLW, see
  # host_traits.h) rather than the six of the compiler's own calls. Its return address, the
  # place of the check, is put back as the four-byte one that RunFail takes its place from;
  # RunFail never returns. EAX = the status.
  .section .text.RunFailNear, "ax", @progbits
  .globl RunFailNear
RunFailNear:
  popw %dx
  movzwl %dx, %edx
  pushl %edx
  jmp _Z7RunFailt      # RunFail(host::Status)

  # DosSeek: EAX = handle, EDX = offset from the start. INT 21h function 42h takes the offset
  # in CX:DX and gives the new position in DX:AX.
  .section .text.DosSeek, "ax", @progbits
  .globl DosSeek
DosSeek:
  pushl %ebx
  movw %ax, %bx
  movw $0x4200, %ax
  movl %edx, %ecx
  shrl $16, %ecx
  int $0x21
  jmp position

  # DosSize: EAX = handle. Asks where the pointer is, moves it to the end, and back.
  .section .text.DosSize, "ax", @progbits
  .globl DosSize
DosSize:
  pushl %ebx
  pushl %esi
  pushl %edi
  movw %ax, %bx
  movw $0x4201, %ax
  xorw %cx, %cx
  xorw %dx, %dx
  int $0x21
  jc 1f
  movw %dx, %si
  movw %ax, %di
  movw $0x4202, %ax
  xorw %cx, %cx
  xorw %dx, %dx
  int $0x21
  jc 1f
  pushw %dx
  pushw %ax
  movw $0x4200, %ax
  movw %si, %cx
  movw %di, %dx
  int $0x21
  popl %edx            # the size, DX:AX as pushed; the carry of the last call stays
  jc 1f
  movl %edx, %eax
  shrl $16, %edx
  clc
1:
  popl %edi
  popl %esi
  # The result of a pointer call: DX:AX in EAX and 0 in EDX, or the error code in EDX after a
  # carry.
position:
  jc 1f
  shll $16, %edx
  movw %ax, %dx
  movl %edx, %eax
  xorl %edx, %edx
  popl %ebx
  ret
1:
  movzwl %ax, %edx
  popl %ebx
  ret

  # DosClearScreen: blanks the active page (scroll function 06h over the whole screen) and puts
  # the cursor at its top left. The BIOS keeps the number of the last row at 0040:0084 (EGA and
  # later); older cards have 25 rows.
  .section .text.DosClearScreen, "ax", @progbits
  .globl DosClearScreen
DosClearScreen:
  pushal
  movb $0x0f, %ah
  int $0x10            # AH = columns, BH = active page
  pushw %bx
  movb %ah, %dl
  decb %dl
  movw $0x40, %cx
  movw %cx, %fs
  movb %fs:0x84, %dh
  testb %dh, %dh
  jnz 1f
  movb $24, %dh
1:
  movw $0x0600, %ax
  movb $0x07, %bh
  xorw %cx, %cx
  int $0x10
  popw %bx
  movb $0x02, %ah
  xorw %dx, %dx
  int $0x10
  popal
  ret

  # DosConsoleLine: EAX = text, EDX = length. Teletype output (function 0Eh) on the active
  # page, then CR LF. Every BIOS call keeps all registers through PUSHA.
  .section .text.DosConsoleLine, "ax", @progbits
  .globl DosConsoleLine
DosConsoleLine:
  pushal
  movw %ax, %si
  movw %dx, %cx
  movb $0x0f, %ah
  int $0x10            # BH = active page
  movb $0x07, %bl
  jcxz 2f
1:
  lodsb
  movb $0x0e, %ah
  pushaw
  int $0x10
  popaw
  loop 1b
2:
  movw $0x0e0d, %ax
  pushaw
  int $0x10
  popaw
  movb $0x0a, %al
  int $0x10
  popal
  ret

  # DosEnvironment: EAX = name, EDX = into, ECX = capacity. The environment block (its segment
  # at PSP:2Ch) is walked with ES:DI, the name with DS:SI.
  .section .text.DosEnvironment, "ax", @progbits
  .globl DosEnvironment
DosEnvironment:
  pushl %ebp
  pushl %esi
  pushl %edi
  pushl %ebx
  pushw %es
  movw %ax, %bp
  movw %dx, %bx
  movw %ds:0x2c, %es
  xorw %di, %di
next:
  cmpb $0, %es:(%di)
  je missing
  movw %bp, %si
compare:
  lodsb
  testb %al, %al
  jz nameEnd
  scasb
  je compare
  decw %di             # the byte that differed may be the string's own zero
  jmp skip
nameEnd:
  cmpb $'=', %es:(%di)
  je found
skip:
  pushw %cx
  xorb %al, %al
  movw $0xFFFF, %cx
  repne scasb          # to the byte after this string's zero
  popw %cx
  jmp next
found:
  incw %di
  xorw %dx, %dx
copy:
  movb %es:(%di), %al
  testb %al, %al
  jz copied
  cmpw %cx, %dx
  jae copied
  movb %al, (%bx)
  incw %di
  incw %bx
  incw %dx
  jmp copy
copied:
  movzwl %dx, %eax
  jmp done
missing:
  orl $-1, %eax
done:
  popw %es
  popl %ebx
  popl %edi
  popl %esi
  popl %ebp
  ret

  /* No executable stack is asked for. */
  .section .note.GNU-stack, "", @progbits
