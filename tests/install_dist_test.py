#!/usr/bin/env python3
"""Checks what `make install` and `make dist` lay out.

install: `make install DESTDIR=... PREFIX=...` in a build tree of its own builds tarvik and no
test program, and puts tarvik, stripped, its manual page, the README and the licence under
DESTDIR + PREFIX: the program runs, and the build's own tarvik
keeps its symbols; the page is free of groff warnings. `make uninstall` removes them again.
dist: the ZIP for a BBS file area holds exactly its eight files in their order under 8.3 upper-
case names, the same as the folder beside it, all dated the release's day; TARVIK.COM and
NODELOG.COM are the build's and fit one segment; the texts are DOS text (printable ASCII, every
line ended by CR LF and at most 79 columns, no Ctrl-Z, which would end a copy early); TARVIK.DOC
holds, in place of its marker line, the table of every fatal place of that TARVIK.COM with its
words, headed by the release and the program's size (tools/fatal_places.py); FILE_ID.DIZ keeps to
a file list's 10 lines of 45 columns and names the program, version, date and what it needs;
WHATSNEW.TXT lists the releases newest first; NODE.BAT CALLs the board, tests its ERRORLEVEL, and
has NODELOG run TARVIK in the node's directory; the sample notice uses only the board's mark-up
codes that the notice itself uses. Two runs, in different time zones and under different umasks,
give the same bytes.
Exits 77 (skipped) for the dist half when TARVIK.COM has not been built in this tree.
"""
import argparse
import datetime
import importlib.machinery
import os
import pathlib
import re
import struct
import subprocess
import sys
import tempfile
import zipfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
places = importlib.machinery.SourceFileLoader(
    "fatal_places", str(ROOT / "tools" / "fatal_places.py")).load_module()
CODES = {"@CLS@", "@NOSTOP@", "@BELL@", "@0E@", "@FIRST@", "@SYSOP@", "@06@", "@PAUSE@"}
COM_LIMIT = 0x10000 - 0x100  # one segment less the program segment prefix
MEMBERS = ["FILE_ID.DIZ", "TARVIK.COM", "TARVIK.DOC", "TARVIK.MSG", "NODE.BAT", "NODELOG.COM",
           "WHATSNEW.TXT", "LICENSE.TXT"]
PROGRAMS = ("TARVIK.COM", "NODELOG.COM")
DOS_NAME = re.compile(r"[A-Z0-9_-]{1,8}(\.[A-Z0-9_-]{1,3})?")
DOS_DATE = re.compile(r"\b(\d\d)-(\d\d)-(\d{4})\b")


def elf_sections(path):
    """The section names of a 64-bit little-endian ELF file."""
    data = pathlib.Path(path).read_bytes()
    if data[:6] != b"\x7fELF\x02\x01":
        raise ValueError(f"{path} is not a 64-bit little-endian ELF file")
    shoff, = struct.unpack_from("<Q", data, 0x28)
    entsize, count, names_index = struct.unpack_from("<HHH", data, 0x3a)
    headers = [struct.unpack_from("<IIQQQQ", data, shoff + i * entsize) for i in range(count)]
    names_at = headers[names_index][4]
    return {data[names_at + h[0]:data.index(b"\0", names_at + h[0])].decode() for h in headers}


def check_install(binary, scratch):
    problems = []
    if ".symtab" not in elf_sections(binary):
        problems.append(f"{binary} has lost its symbols")
    build, pkg = scratch / "build", scratch / "pkg"
    # A make of its own, not a part of ctest's; NODEPS: a test installs no packages.
    env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    made = subprocess.run(["make", "-C", ROOT, f"BUILD={build}", f"DESTDIR={pkg}",
                           "PREFIX=/opt/tarvik", "JOBS=4", "NODEPS=1", "install"],
                          env=env, capture_output=True, text=True)
    if made.returncode != 0:
        return [f"make install failed: {(made.stdout + made.stderr)[-2000:]}"]
    programs = sorted(str(p.relative_to(build)) for p in build.rglob("*")
                      if p.is_file() and "CMakeFiles" not in p.parts and os.access(p, os.X_OK)
                      and p.read_bytes()[:4] == b"\x7fELF")
    if programs != ["tarvik"]:
        problems.append(f"make install built {programs}")

    prefix = pkg / "opt/tarvik"
    program, page = prefix / "bin/tarvik", prefix / "share/man/man1/tarvik.1"
    found = sorted(str(p.relative_to(prefix)) for p in prefix.rglob("*") if p.is_file())
    if found != ["bin/tarvik", "share/doc/tarvik/README.md", "share/doc/tarvik/copyright",
                 "share/man/man1/tarvik.1"]:
        return problems + [f"installed files {found}"]
    sections = elf_sections(program)
    if ".symtab" in sections or any(s.startswith(".debug") for s in sections):
        problems.append("bin/tarvik is not stripped")
    if ".symtab" not in elf_sections(build / "tarvik"):
        problems.append("make install stripped the build's own tarvik")
    # With no DOOR.SYS in the current directory the program stops with status 2.
    empty = scratch / "empty"
    empty.mkdir()
    ran = subprocess.run([program], cwd=empty, env={"TARVIK_DRIVE_C": str(empty)},
                         capture_output=True, stdin=subprocess.DEVNULL)
    if ran.returncode != 2 or not ran.stdout.startswith(b"Runtime error 002 at "):
        problems.append(f"bin/tarvik ran with status {ran.returncode}, output {ran.stdout!r}")

    if not os.access(program, os.X_OK):
        problems.append("bin/tarvik is not executable")
    lint = subprocess.run(["groff", "-man", "-ww", "-z", page], capture_output=True, text=True)
    if lint.returncode != 0 or lint.stderr:
        problems.append(f"manual page: {lint.stderr.strip()}")

    # uninstall takes away what install put there, and leaves a file of someone else's.
    (prefix / "share/man/man1/other.1").write_text("")
    made = subprocess.run(["make", "-C", ROOT, f"BUILD={build}", f"DESTDIR={pkg}",
                           "PREFIX=/opt/tarvik", "uninstall"], env=env, capture_output=True,
                          text=True)
    left = sorted(str(p.relative_to(prefix)) for p in prefix.rglob("*")
                  if p.is_file() or p.name == "tarvik")
    if made.returncode != 0 or left != ["share/man/man1/other.1"]:
        problems.append(f"make uninstall (status {made.returncode}) left {left}")
    return problems


def dos_lines(name, data, width=79):
    """The lines of a DOS text, and what is wrong with it."""
    problems = []
    if not data.endswith(b"\r\n"):
        problems.append(f"{name}: does not end in CR LF")
    lines = data.split(b"\r\n")[:-1]
    for number, line in enumerate(lines, 1):
        if len(line) > width:
            problems.append(f"{name} line {number}: {len(line)} columns, more than {width}")
        if re.search(rb"[^\x20-\x7e]", line):
            problems.append(f"{name} line {number}: a byte other than printable ASCII "
                            "(a bare CR or LF, a tab, a Ctrl-Z)")
    return [line.decode("ascii", "replace") for line in lines], problems


def release_date(text):
    """The first date MM-DD-YYYY in a text."""
    found = DOS_DATE.search(text)
    if not found:
        return None
    month, day, year = (int(n) for n in found.groups())
    return datetime.date(year, month, day)


def check_description(lines):
    """FILE_ID.DIZ as a file list shows it."""
    problems = []
    if not 1 <= len(lines) <= 10:
        problems.append(f"FILE_ID.DIZ has {len(lines)} lines, not 1 to 10")
    text = " ".join(lines)
    for needed in ("TARVIK 1.1", "DOS 3.3", "386", "TARVIK.MSG", "QUELNOR.MSG"):
        if needed not in text:
            problems.append(f"FILE_ID.DIZ does not say {needed!r}")
    if release_date(text) is None:
        problems.append("FILE_ID.DIZ gives no date MM-DD-YYYY")
    return problems


def check_history(lines):
    """WHATSNEW.TXT: releases as 'VERSION  MM-DD-YYYY', newest first, 1.1 the newest."""
    releases = []
    for line in lines:
        found = re.fullmatch(r"(\d+)\.(\d+)  (\d\d-\d\d-\d{4})", line)
        if found:
            version = (int(found.group(1)), int(found.group(2)))
            releases.append((version, release_date(found.group(3))))
    if not releases or releases[0][0] != (1, 1):
        return [f"WHATSNEW.TXT: newest release {releases[:1]}, not 1.1"]
    if releases != sorted(releases, reverse=True) or len(set(releases)) != len(releases):
        return [f"WHATSNEW.TXT: releases not newest first: {releases}"]
    return []


def check_node_batch(lines):
    """NODE.BAT CALLs the board and tests its ERRORLEVEL, then, in the node's directory, has
    NODELOG.COM from the BBS directory run TARVIK, its output not redirected (a redirection takes
    a handle that FILES=8 lacks); it never runs TARVIK itself, whose ERRORLEVEL it could not log
    whole, and keeps nothing in the environment. What it does when run is checked on the DOS
    machines (tests/e2e/node_batch.py)."""
    commands = [line.strip().upper() for line in lines
                if line.strip() and not re.match(r"\s*(@?REM\b|::)", line, re.I)]
    if not any(re.match(r"\s*@?REM\b", line, re.I) for line in lines):
        return ["NODE.BAT has no REM comment"]
    problems = []
    if any(re.search(r"\bTARVIK(\.COM)?$", c) for c in commands):
        problems.append("NODE.BAT runs TARVIK itself")
    if any(re.match(r"SET\b", c) for c in commands):
        problems.append("NODE.BAT sets a variable in the environment")
    runs = [i for i, c in enumerate(commands) if c == "%1%2\\NODELOG %4"]
    if len(runs) != 1:
        return problems + [f"NODE.BAT runs NODELOG for TARVIK {len(runs)} times, not once"]
    at = runs[0]
    calls = [i for i, c in enumerate(commands[:at]) if c.startswith("CALL ")]
    if not calls:
        problems.append("NODE.BAT does not CALL the board")
    elif not commands[calls[-1] + 1].startswith("IF ERRORLEVEL"):
        problems.append("NODE.BAT: no IF ERRORLEVEL right after the board")
    # The node's directory made current before it: its drive, then CD into it.
    if commands[at - 2:at] != ["%1", "CD %2\\NODE%4"]:
        problems.append(f"NODE.BAT: NODELOG follows {commands[at - 2:at]}, not a CD into the"
                        " node's directory")
    return problems


def check_places(doc, elf, com):
    """TARVIK.DOC's table: one row for each call of the fatal stop in the program, with the
    words of its check, under a heading that names the release and the program's size."""
    problems = []
    if places.MARKER in doc:
        problems.append("TARVIK.DOC still holds the marker line of the table")
    heading = next((places.HEADING.fullmatch(line) for line in doc.split("\r\n")
                    if places.HEADING.fullmatch(line)), None)
    if heading is None:
        return problems + ["TARVIK.DOC has no table of fatal places"]
    size = pathlib.Path(com).stat().st_size
    if heading.group(1) != "TARVIK 1.1" or int(heading.group(2)) != size:
        problems.append(f"the table is headed {heading.group(0)!r}, not for TARVIK 1.1 of"
                        f" {size} bytes")
    expected = {offset: words for offset, _, _, _, words in places.sites(elf)}
    found = places.read_table(doc)
    if found != expected or int(heading.group(3)) != len(expected):
        problems.append(f"TARVIK.DOC's table {found} is not the program's places {expected}")
    return problems


def make_dist(com, elf, out, env=None, umask=None):
    old = os.umask(umask) if umask is not None else None
    try:
        subprocess.run([ROOT / "tools/dist.sh", com, elf, out], check=True, env=env,
                       stdout=subprocess.DEVNULL)
    finally:
        if old is not None:
            os.umask(old)
    found = list(out.glob("*.ZIP"))
    return found[0] if len(found) == 1 else None


def check_dist(com, elf, scratch):
    archive = make_dist(com, elf, scratch / "a")
    if archive is None or archive.name != "TARVIK11.ZIP":
        return [f"dist made {sorted(p.name for p in (scratch / 'a').iterdir())}, not TARVIK11.ZIP"]
    problems = []
    again = make_dist(com, elf, scratch / "b", env=dict(os.environ, TZ="EAST-14"),
                      umask=0o077)
    if again is None or again.read_bytes() != archive.read_bytes():
        problems.append("two runs of dist gave different archives")

    with zipfile.ZipFile(archive) as package:
        members = package.infolist()
        names = [m.filename for m in members]
        if names != MEMBERS:
            return problems + [f"TARVIK11.ZIP holds {names}, not {MEMBERS}"]
        files = {m.filename: package.read(m) for m in members}
        stamps = {m.date_time for m in members}
        # Extra fields carry Unix times and owners, which differ from one machine to the next.
        extras = [m.filename for m in members if m.extra]
    problems += [f"{n}: not an upper-case 8.3 name" for n in names if not DOS_NAME.fullmatch(n)]
    if extras:
        problems.append(f"archive members with extra fields: {extras}")
    folder = scratch / "a/TARVIK"
    if sorted(p.name for p in folder.iterdir()) != sorted(MEMBERS) or \
            any((folder / n).read_bytes() != data for n, data in files.items()):
        problems.append("the folder TARVIK does not hold the archive's files")

    # NODELOG.COM is taken from the DOS build tree that holds TARVIK.COM.elf.
    built = {"TARVIK.COM": pathlib.Path(com),
             "NODELOG.COM": pathlib.Path(elf).parent / "NODELOG.COM"}
    for name, path in built.items():
        if files[name] != path.read_bytes():
            problems.append(f"{name} in the archive is not the build's")
        if not 0 < len(files[name]) <= COM_LIMIT:
            problems.append(f"{name} is {len(files[name])} bytes")

    texts = {}
    for name in MEMBERS:
        if name not in PROGRAMS:
            width = 45 if name == "FILE_ID.DIZ" else 79
            texts[name], found = dos_lines(name, files[name], width)
            problems += found
    problems += check_description(texts["FILE_ID.DIZ"])
    problems += check_history(texts["WHATSNEW.TXT"])
    problems += check_node_batch(texts["NODE.BAT"])
    problems += check_places(files["TARVIK.DOC"].decode("ascii", "replace"), elf, com)

    day = release_date(" ".join(texts["FILE_ID.DIZ"]))
    newest = release_date(" ".join(texts["WHATSNEW.TXT"]))
    if day != newest:
        problems.append(f"FILE_ID.DIZ dates the release {day}, WHATSNEW.TXT {newest}")
    # Every file dated the release's day, its time the version: 01:01 for 1.1.
    if day is not None and stamps != {(day.year, day.month, day.day, 1, 1, 0)}:
        problems.append(f"archive members dated {sorted(stamps)}, not the release's {day} 01:01")

    if files["LICENSE.TXT"] != (ROOT / "LICENSE").read_bytes().replace(b"\n", b"\r\n"):
        problems.append("LICENSE.TXT is not LICENSE in DOS text")
    unknown = set(re.findall(r"@[^@\s]*@", "\n".join(texts["TARVIK.MSG"]))) - CODES
    if unknown:
        problems.append(f"TARVIK.MSG: codes the board's notice does not use: {sorted(unknown)}")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True, help="the build's tarvik")
    parser.add_argument("--com", required=True, help="the build's TARVIK.COM")
    parser.add_argument("--elf", required=True, help="the ELF file TARVIK.COM was cut from")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="tarvik-install-") as scratch:
        scratch = pathlib.Path(scratch)
        problems = check_install(args.binary, scratch)
        skipped = not pathlib.Path(args.com).is_file()
        if not skipped:
            problems += check_dist(args.com, args.elf, scratch)
    for problem in problems:
        print(problem)
    if problems:
        return 1
    if skipped:
        print(f"install checked; dist skipped: no {args.com} in this tree (make dos)")
        return 77
    print("install and dist checked")
    return 0


if __name__ == "__main__":
    sys.exit(main())
