#!/usr/bin/env python3
"""Checks what `make install` and `make dist` lay out.

install: tarvik and its manual page land under DESTDIR + PREFIX, the program executable and
unchanged, the page free of groff warnings. dist: the DOS folder holds 8.3 upper-case names, a
TARVIK.COM that fits one segment, and texts in DOS form: printable ASCII, every line ended by
CR LF and at most 80 columns, no Ctrl-Z (which would end the sample's copy early), and in the
sample notice only the board's mark-up codes that the notice itself uses.
Exits 77 (skipped) for the dist half when TARVIK.COM has not been built in this tree.
"""
import argparse
import os
import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
CODES = {"@CLS@", "@NOSTOP@", "@BELL@", "@0E@", "@FIRST@", "@SYSOP@", "@06@", "@PAUSE@"}
COM_LIMIT = 0x10000 - 0x100  # one segment less the program segment prefix


def check_install(binary, scratch):
    problems = []
    env = dict(os.environ, DESTDIR=str(scratch / "pkg"))
    subprocess.run([ROOT / "tools/install.sh", binary, "/opt/tarvik"], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    prefix = scratch / "pkg/opt/tarvik"
    program, page = prefix / "bin/tarvik", prefix / "share/man/man1/tarvik.1"
    found = sorted(str(p.relative_to(prefix)) for p in prefix.rglob("*") if p.is_file())
    if found != ["bin/tarvik", "share/man/man1/tarvik.1"]:
        problems.append(f"installed files {found}")
        return problems
    if not os.access(program, os.X_OK) or program.read_bytes() != pathlib.Path(binary).read_bytes():
        problems.append("bin/tarvik is not the built program, executable")
    lint = subprocess.run(["groff", "-man", "-ww", "-z", page], capture_output=True, text=True)
    if lint.returncode != 0 or lint.stderr:
        problems.append(f"manual page: {lint.stderr.strip()}")
    return problems


def dos_text_problems(name, data):
    problems = []
    if not data.endswith(b"\r\n"):
        problems.append(f"{name}: does not end in CR LF")
    for number, line in enumerate(data.split(b"\r\n")[:-1], 1):
        if len(line) > 80:
            problems.append(f"{name} line {number}: {len(line)} columns")
        if re.search(rb"[^\x20-\x7e]", line):
            problems.append(f"{name} line {number}: a byte other than printable ASCII "
                            "(a bare CR or LF, a tab, a Ctrl-Z)")
    return problems


def check_dist(com, scratch):
    subprocess.run([ROOT / "tools/dist.sh", com, scratch / "dist"], check=True,
                   stdout=subprocess.DEVNULL)
    folder = scratch / "dist/TARVIK"
    names = sorted(p.name for p in folder.iterdir())
    if names != ["TARVIK.COM", "TARVIK.DOC", "TARVIK.MSG"]:
        return [f"dist holds {names}"]
    problems = []
    size = (folder / "TARVIK.COM").stat().st_size
    if not 0 < size <= COM_LIMIT:
        problems.append(f"TARVIK.COM is {size} bytes")
    for name in ("TARVIK.DOC", "TARVIK.MSG"):
        problems += dos_text_problems(name, (folder / name).read_bytes())
    sample = (folder / "TARVIK.MSG").read_text("ascii", "replace")
    unknown = set(re.findall(r"@[^@\s]*@", sample)) - CODES
    if unknown:
        problems.append(f"TARVIK.MSG: codes the board's notice does not use: {sorted(unknown)}")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--com", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="tarvik-install-") as scratch:
        scratch = pathlib.Path(scratch)
        problems = check_install(args.binary, scratch)
        skipped = not pathlib.Path(args.com).is_file()
        if not skipped:
            problems += check_dist(args.com, scratch)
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
