#!/usr/bin/env python3
"""The table of fatal places for TARVIK.DOC, made from the build itself.

  tools/fatal_places.py --elf build/dos/TARVIK.COM.elf [--com TARVIK.COM] [--release 1.1]
                        [--doc docs/dos/TARVIK.DOC]

A fatal message on DOS ends in the offset of the return address of one call of the fatal stop
(RunFail; RunFailNear, which the checks call by a 3-byte near call and which goes on to RunFail
with that place; or start-up's short_of_memory), and every check keeps a call of its own. This finds
every such call in the ELF file beside TARVIK.COM (objdump), traces its return address to the
line of the check (tools/where, addr2line) and takes the words written above that statement:

  // DOS: what the run was doing: what to check

a comment block directly above the statement that holds the check (in assembly /* DOS: ... */),
from the line that begins with DOS: to the block's end. What the run was doing fits in one line
of the table (71 columns). Prints the table; with --doc, the DOC with its marker line replaced by
the table. Fails, naming each place, when a call has no words, when the fatal stop is reached
other than by a call, or when TARVIK.COM is not the ELF file's program.
"""
import argparse
import importlib.machinery
import pathlib
import re
import struct
import subprocess
import sys
import textwrap

TOP = pathlib.Path(__file__).resolve().parent.parent
# The functions whose call is a fatal stop: the core's, the checks' way into it, and start-up's
# for too little memory.
STOPS = ("RunFail", "RunFailNear", "short_of_memory")
# The way into the fatal stop that goes on to it by a jump, the place taken from its caller.
NEAR_STOP = "RunFailNear"
# The line of the DOC that the table replaces.
MARKER = "  [The table of this release's offsets is made here when the package is made.]"
WIDTH = 79
INDENT = " " * 8  # "  OOOO  "
HEADING = re.compile(r"  Offsets of (.+) \(TARVIK\.COM of (\d+) bytes\), (\d+) places:")
ROW = re.compile(r"  ([0-9A-F]{4})  (\S.*)")
LOAD_ADDRESS = 0x100  # a .COM program's first byte


class Problem(Exception):
    """Why no table can be made."""


def load_where():
    # No compiled copy is left beside it: the package's build reads its tree and writes none of it.
    sys.dont_write_bytecode = True
    loader = importlib.machinery.SourceFileLoader("where", str(TOP / "tools" / "where"))
    return loader.load_module()


def stop_addresses(elf):
    """The addresses of the fatal stop's functions, by name."""
    out = subprocess.run(["nm", "-C", str(elf)], capture_output=True, text=True,
                         check=True).stdout
    found = {}
    for line in out.splitlines():
        parts = line.split(maxsplit=2)
        if len(parts) == 3 and parts[1] in "tT":
            name = re.sub(r"\(.*", "", parts[2])
            if name in STOPS:
                found[name] = int(parts[0], 16)
    missing = [name for name in STOPS if name not in found]
    if missing:
        raise Problem(f"{elf}: no function {', '.join(missing)}")
    return found


def calls(elf, stops):
    """The return addresses of the calls of the fatal stop, from objdump's disassembly as the
    real-mode code that it is; any other instruction that goes to the fatal stop is a problem,
    since the place it shows would not be its own."""
    out = subprocess.run(["objdump", "-d", "-m", "i8086", "--insn-width=16", str(elf)],
                         capture_output=True, text=True, check=True).stdout
    targets = {address: name for name, address in stops.items()}
    returns, problems = [], []
    within = None
    for line in out.splitlines():
        label = re.match(r"[0-9a-f]+ <(.+)>:$", line)
        if label:
            within = label.group(1)
        found = re.match(r"\s*([0-9a-f]+):\t((?:[0-9a-f]{2} )+)\s*\t(\S+)\s+(?:0x)?([0-9a-f]+)"
                         r"(?: <|$)", line)
        if found is None or int(found.group(4), 16) not in targets or within == NEAR_STOP:
            continue
        address, size = int(found.group(1), 16), len(found.group(2).split())
        if found.group(3).startswith("call"):
            returns.append(address + size)
        else:
            problems.append(f"{address:04X}: {found.group(3)} to"
                            f" {targets[int(found.group(4), 16)]}, not a call")
    return returns, problems


def raw_calls(elf, stops):
    """The return addresses of every near call with a 32-bit displacement (66 E8, as g++ -m16
    makes them) in the loaded code that lands on the fatal stop, and of every 3-byte near call
    (E8 and a 16-bit displacement) that lands on its near way in: a check on the disassembly."""
    found = set()
    for address, data in loaded_sections(elf):
        for at in range(len(data) - 2):
            if data[at:at + 2] == b"\x66\xe8" and at + 6 <= len(data):
                back = address + at + 6
                if back + struct.unpack_from("<i", data, at + 2)[0] in stops.values():
                    found.add(back)
            elif data[at] == 0xE8 and (at == 0 or data[at - 1] != 0x66):
                back = address + at + 3
                if (back + struct.unpack_from("<h", data, at + 1)[0]) & 0xFFFF == \
                        stops[NEAR_STOP]:
                    found.add(back)
    return found


def loaded_sections(elf):
    """(address, bytes) of each section of a 32-bit ELF file that the program is made of."""
    data = pathlib.Path(elf).read_bytes()
    if data[:6] != b"\x7fELF\x01\x01":
        raise Problem(f"{elf} is not a 32-bit little-endian ELF file")
    shoff, = struct.unpack_from("<I", data, 0x20)
    entsize, count = struct.unpack_from("<HH", data, 0x2e)
    sections = []
    for i in range(count):
        _, kind, flags, address, offset, size = struct.unpack_from("<IIIIII", data,
                                                                   shoff + i * entsize)
        if kind == 1 and flags & 2 and size:  # PROGBITS, allocated
            sections.append((address, data[offset:offset + size]))
    return sections


def check_program(elf, com):
    """TARVIK.COM must be the ELF file's program, or the table would describe another."""
    program = pathlib.Path(com).read_bytes()
    for address, data in loaded_sections(elf):
        if program[address - LOAD_ADDRESS:address - LOAD_ADDRESS + len(data)] != data:
            raise Problem(f"{com} is not the program of {elf}: rebuild both (make com)")


def comment_lines(lines, below):
    """The lines of the comments directly above line index below, their markers taken off:
    // lines, and /* */ blocks."""
    block, at = [], below - 1
    while at >= 0:
        text = lines[at].strip()
        if text.startswith("//"):
            block.insert(0, text[2:].strip())
            at -= 1
        elif text.endswith("*/"):
            first = at
            while first >= 0 and "/*" not in lines[first]:
                first -= 1
            if first < 0:
                break
            part = [line.strip() for line in lines[first:at + 1]]
            part[0] = part[0].split("/*", 1)[1]
            part[-1] = part[-1][:-2]
            block[:0] = [line[1:].strip() if line.startswith("*") else line.strip()
                         for line in part]
            at = first - 1
        else:
            break
    return block


def words_at(path, number):
    """The words of the check on line number (counted from 1) of path, or None: the comment
    directly above the statement that holds the line, from its line that begins with DOS: to
    its end. A statement of C++ begins after the nearest line above that ends one (in ; { } or
    :), or a comment; one of assembly is its line."""
    lines = pathlib.Path(path).read_text(encoding="latin-1").splitlines()
    start = number - 1
    if pathlib.Path(path).suffix.lower() != ".s":
        while start > 0:
            above = lines[start - 1].strip()
            if not above or above.startswith(("//", "#")) or \
                    above.endswith((";", "{", "}", ":", "*/")):
                break
            start -= 1
    block = comment_lines(lines, start)
    for i, text in enumerate(block):
        if text.startswith("DOS:"):
            return " ".join(" ".join([text[4:]] + block[i + 1:]).split())
    return None


def split_words(words):
    """(what the run was doing, what to check), or a text saying what is wrong with them."""
    doing, colon, check = words.partition(": ")
    if not colon or not doing or not check:
        return "they are not 'what the run was doing: what to check'"
    if len(INDENT) + len(doing) > WIDTH:
        return f"what the run was doing has {len(doing)} characters, more than {WIDTH - 8}"
    if re.search(r"[^\x20-\x7e]", words):
        return "they hold a character other than printable ASCII"
    return doing, check


def sites(elf, source=TOP):
    """Every call of the fatal stop as (offset, function, file, line, words), the words read
    from the files under source; raises Problem with every place that lacks its words."""
    where = load_where()
    stops = stop_addresses(elf)
    returns, problems = calls(elf, stops)
    for back in sorted(raw_calls(elf, stops) - set(returns)):
        problems.append(f"{back:04X}: a call of the fatal stop that the disassembly missed")
    found = []
    for back in sorted(returns):
        frames = where.frames(elf, back - 1)
        while len(frames) > 1 and frames[0][0] in where.PLUMBING:
            frames.pop(0)
        if not frames or frames[0][0] == "??":
            problems.append(f"{back:04X}: no source line in {elf}")
            continue
        function, file, line = frames[0]
        place = f"{file}:{line} ({function}), offset {back:04X}"
        path = pathlib.Path(file) if pathlib.Path(file).is_absolute() else source / file
        words = words_at(path, int(line)) if path.is_file() else None
        if words is None:
            problems.append(f"{place}: no words; write above the check's statement"
                            " // DOS: what the run was doing: what to check")
            continue
        split = split_words(words)
        if isinstance(split, str):
            problems.append(f"{place}: the words {words!r}: {split}")
            continue
        found.append((back, function, file, int(line), words))
    if not found and not problems:
        problems.append(f"{elf}: no call of the fatal stop")
    if problems:
        raise Problem("\n".join(problems))
    return found


def table(found, release, size):
    """The table's lines: a heading, then per place its offset and what the run was doing, and
    below them what to check."""
    lines = [f"  Offsets of {release} (TARVIK.COM of {size} bytes), {len(found)} places:", ""]
    for offset, _, _, _, words in found:
        doing, check = split_words(words)
        lines.append(f"  {offset:04X}  {doing}")
        lines += textwrap.wrap(check, WIDTH, initial_indent=INDENT, subsequent_indent=INDENT)
    return lines


def read_table(text):
    """The rows of the table in a DOC's text, {offset: words}: what the run was doing, ": ",
    what to check, as the source writes them."""
    lines = text.replace("\r\n", "\n").split("\n")
    heading = next((i for i, line in enumerate(lines) if HEADING.fullmatch(line)), None)
    if heading is None:
        return {}
    rows, offset = {}, None
    for line in lines[heading + 2:]:
        found = ROW.fullmatch(line)
        if found:
            offset = int(found.group(1), 16)
            rows[offset] = [found.group(2), []]
        elif offset is not None and line.startswith(INDENT) and line[len(INDENT)] != " ":
            rows[offset][1].append(line.strip())
        else:
            break
    return {offset: f"{doing}: {' '.join(check)}" for offset, (doing, check) in rows.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--elf", required=True, help="TARVIK.COM.elf of the build")
    parser.add_argument("--com", help="its TARVIK.COM (by default the ELF file's name less .elf)")
    parser.add_argument("--release", default="this release", help="the release, as 'TARVIK 1.1'")
    parser.add_argument("--doc", help="the DOC whose marker line the table replaces")
    args = parser.parse_args()
    elf = pathlib.Path(args.elf)
    com = pathlib.Path(args.com) if args.com else elf.with_suffix("")
    try:
        for needed in (elf, com):
            if not needed.is_file():
                raise Problem(f"{needed} is not built (make com)")
        check_program(elf, com)
        lines = table(sites(elf), args.release, com.stat().st_size)
        if args.doc:
            doc = pathlib.Path(args.doc).read_text(encoding="ascii").split("\n")
            if doc.count(MARKER) != 1:
                raise Problem(f"{args.doc}: not one marker line {MARKER.strip()!r}")
            at = doc.index(MARKER)
            lines = doc[:at] + lines + doc[at + 1:]
            sys.stdout.write("\n".join(lines))
        else:
            print("\n".join(lines))
    except Problem as problem:
        for line in str(problem).splitlines():
            print(f"{sys.argv[0]}: {line}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
