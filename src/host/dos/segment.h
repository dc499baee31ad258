/* What TARVIK.COM needs of its one segment above .bss, below the stack pointer that DOS gave
 * it. Read by start.S, which refuses to run with less, and by dos_host.cpp, which makes the heap
 * of the rest; plain #defines, since the assembler reads them too. */
#pragma once

/* Bytes below the stack pointer at entry kept for the stack: the deepest stack measured, and a
 * margin for interrupts.
 *
 * The deepest stack measured over every DOS case of the end-to-end table and its check
 * (tests/e2e/low_memory.py measures it, and fails when a stack goes deeper than this figure):
 * 2,036 bytes, a check (TARVIK /CHECK) of the sysop's own notice under FreeDOS; MS-DOS 4.00
 * 2,028, DOSBox 2,006; a run at most 1,960 bytes. The interrupt frames of DOS and the BIOS
 * that came in the while are in these figures. Rounded up to whole paragraphs. */
#define TARVIK_STACK_DEEPEST 2048

/* The margin is for what the table does not reach: the handlers of hardware interrupts in other
 * BIOSes and in resident programs (a FOSSIL driver's serial port, a network card, a TSR on the
 * timer) that run on the program's stack, each saving its registers and perhaps nested in
 * another: 512 bytes, some eight such frames of 64 bytes. */
#define TARVIK_STACK_MARGIN 512

#define TARVIK_STACK_RESERVE (TARVIK_STACK_DEEPEST + TARVIK_STACK_MARGIN)

/* The heap's least: the 128-byte buffer of the backward reader. */
#define TARVIK_HEAP_NEED 128
