/* What TARVIK.COM needs of its one segment above .bss, below the stack pointer that DOS gave
 * it. Read by start.S, which refuses to run with less, and by dos_host.cpp, which makes the heap
 * of the rest; plain #defines, since the assembler reads them too. */
#pragma once

/* Bytes below the stack pointer at entry kept for the stack. The deepest stack measured over
 * every DOS case of the end-to-end table was 1,924 bytes under FreeDOS, 1,916 under MS-DOS 4.00
 * and 1,896 in DOSBox, the interrupt frames of DOS and the BIOS included, at a fatal stop on a
 * full disk as the log's entry is written out (tests/e2e/low_memory.py measures it). The rest,
 * 1,148 bytes, is for what the table does not reach: the interrupt handlers of other BIOSes
 * and of resident programs (a FOSSIL driver, say) that run on the program's stack. A check
 * (TARVIK /CHECK), run at a prompt, went 2,232 bytes deep at most (FreeDOS; MS-DOS 2,224,
 * DOSBox 2,160): it runs from the same reserve. */
#define TARVIK_STACK_RESERVE 3072

/* The heap's least: the 128-byte buffer of the backward reader. */
#define TARVIK_HEAP_NEED 128
