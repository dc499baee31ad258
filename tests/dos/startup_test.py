#!/usr/bin/env python3
"""The start-up of TARVIK.COM runs on any CPU as far as its check for a 386.

Disassembles the program as 8086 code from its entry, a jump to the rest of start-up (the label
boot, at the end of the image), and from there to the 386 path (the label cpu386), and fails on
any instruction an 8086 does not have: operand- or address-size and FS/GS prefixes,
two-byte opcodes, or the 80186 and later additions. Checks too that the check does branch to the
386 path, and that the older CPU's road ends in an exit through DOS.
Usage: startup_test.py TARVIK.COM.elf
"""
import os
import re
import subprocess
import sys

# Mnemonics as objdump prints them (AT&T syntax, no size suffixes for 16-bit code).
I8086 = set("""
aaa aad aam aas adc add and call cbw clc cld cli cmc cmp cmpsb cmpsw cwd daa das dec div hlt
idiv imul in inc int int3 into iret ja jae jb jbe jcxz je jg jge jl jle jmp jne jno jnp jns jo jp
js lahf lds lea les lock lodsb lodsw loop loope loopne mov movsb movsw mul neg nop not or out
pop popf push pushf rcl rcr rep repnz repz ret retf rol ror sahf sar sbb scasb scasw shl shr stc
std sti stos stosb stosw sub test wait xchg xlat xor lcall ljmp lret
""".split())
# Bytes that are prefixes or opcodes of later CPUs, wherever an instruction starts with them.
LATER = {0x0F: "two-byte opcode", 0x66: "operand-size prefix", 0x67: "address-size prefix",
         0x64: "FS prefix", 0x65: "GS prefix", 0x60: "pusha", 0x61: "popa", 0x62: "bound",
         0x68: "push immediate", 0x6A: "push immediate", 0x69: "imul immediate",
         0x6B: "imul immediate", 0xC0: "shift by immediate", 0xC1: "shift by immediate",
         0xC8: "enter", 0xC9: "leave"}


def symbols(elf):
    table = {}
    for line in subprocess.run(["nm", elf], capture_output=True, text=True,
                               check=True).stdout.splitlines():
        parts = line.split()
        if len(parts) == 3:
            table[parts[2]] = int(parts[0], 16)
    return table


def main():
    elf = sys.argv[1]
    if not os.path.isfile(elf):
        print(f"{elf} is not built (make dos builds it): skipped")
        return 77
    table = symbols(elf)
    start, boot, path386 = table["_start"], table["boot"], table["cpu386"]

    def listing(first, end):
        return subprocess.run(
            ["objdump", "-d", "-m", "i8086", f"--start-address={first:#x}",
             f"--stop-address={end:#x}", elf], capture_output=True, text=True,
            check=True).stdout.splitlines()

    problems, branches, code = [], False, []
    entry = [line for line in listing(start, start + 3) if re.match(r"\s*[0-9a-f]+:", line)]
    if len(entry) != 1 or not re.search(rf"\tjmp\s+(0x)?0*{boot:x}\b", entry[0]):
        problems.append(f"the entry is not a jump to boot: {entry}")
    for line in entry + listing(boot, path386):
        match = re.match(r"\s*([0-9a-f]+):\s+((?:[0-9a-f]{2} )+)\s*(\S+)\s*(.*)", line)
        if not match:
            continue
        address, raw, mnemonic, operands = match.groups()
        first = int(raw.split()[0], 16)
        code.append((mnemonic, operands))
        if first in LATER:
            problems.append(f"{address}: {LATER[first]}: {line.strip()}")
        elif mnemonic not in I8086:
            problems.append(f"{address}: not an 8086 instruction: {line.strip()}")
        if mnemonic.startswith("j") and re.match(rf"(0x)?0*{path386:x}\b", operands.strip()):
            branches = True
    if not code:
        problems.append("nothing between boot and cpu386")
    if not branches:
        problems.append("no branch to cpu386 in the check")
    if code and code[-1] != ("int", "$0x21"):
        problems.append(f"the older CPU's road does not end in INT 21h: {code[-1]}")
    if not any(m == "mov" and o.startswith("$0x4c") for m, o in code):
        problems.append("the older CPU's road does not ask DOS to end the program (AH=4Ch)")
    for problem in problems:
        print(problem)
    print(f"{len(code)} instructions before the 386 path, "
          + ("all 8086" if not problems else f"{len(problems)} problems"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
