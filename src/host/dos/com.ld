/* A .COM program: one segment, loaded at offset 100h behind the PSP, entered at its first byte.
   The link gives an ELF file; the .COM file is its loaded sections, cut out by objcopy. */
OUTPUT_FORMAT(elf32-i386)
ENTRY(_start)

SECTIONS
{
  /* The program segment prefix lies below, in the same segment: its command tail is at 80h. */
  commandTail = 0x80;
  . = 0x100;
  .text : {
    KEEP(*(.text.start))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .data : { *(.data .data.*) }
  /* Static constructors would need start-up code to run them; the program has none. */
  .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
  ASSERT(SIZEOF(.init_array) == 0, "static constructors are not run in a .COM program")
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    __bss_end = .;
  }
  /* The stack and the heap need room above .bss in the segment. */
  ASSERT(__bss_end <= 0xC000, "the program leaves too little of its segment for stack and heap")
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
