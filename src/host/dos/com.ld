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
  /* What only start-up uses, before it clears .bss, which then lies over it: start.S's code
     first, then the code and data that read the command line, then the line for an older CPU.
     With the least memory that DOS loads the program in, the stack of start-up's stop 203
     reaches some 30 bytes into the end of the image: never into the code of that stop. */
  .boot : {
    __boot_start = .;
    KEEP(*(.boot.start))
    __boot_check_end = .;
    *(.boot.text .boot.text.*)
    *(.boot.rodata .boot.rodata.*)
    KEEP(*(.boot.tail))
    __boot_end = .;
  }
  ASSERT(__boot_end - __boot_check_end >= 32, "the stop 203 would write over its own code")
  /* The .COM file is the image from 100h to here. A program that names its limit
     (-Wl,--defsym=__file_limit=N, src/host/dos/CMakeLists.txt) is not made any larger. */
  PROVIDE(__file_limit = 0xFF00);
  ASSERT(__boot_end - 0x100 <= __file_limit,
         "TARVIK.COM would be larger than its limit of 10,240 bytes: win bytes back first")
  .bss __boot_start (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    __bss_end = .;
  }
  /* What the program's memory must hold at least before the heap: start-up's code, then
     .bss. */
  __memory_end = MAX(__bss_end, __boot_end);
  /* The stack and the heap need room above .bss in the segment. */
  ASSERT(__memory_end <= 0xC000, "the program leaves too little of its segment for stack and heap")
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
