/* What TARVIK.COM needs of its one segment above .bss, below the stack pointer that DOS gave
 * it. Read by start.S, which refuses to run with less, and by dos_host.cpp, which makes the heap
 * of the rest; plain #defines, since the assembler reads them too. */
#pragma once

/* Bytes below the stack pointer at entry kept for the stack. The deepest stack measured over
 * every DOS case of the end-to-end table, under MS-DOS 4.00 in QEMU, was 5,690 bytes, the
 * interrupt frames of DOS and the BIOS included (tests/e2e/low_memory.py measures it). The
 * rest, 1,478 bytes, is for what the table does not reach: a fatal stop deep in the notice's
 * write-out adds the fatal message's frame (264 bytes), and the interrupt handlers of other
 * BIOSes and of resident programs run on the program's stack too. */
#define TARVIK_STACK_RESERVE 7168

/* The heap's least: the 128-byte buffer of the backward reader. */
#define TARVIK_HEAP_NEED 128
