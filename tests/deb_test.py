#!/usr/bin/env python3
"""Checks the Debian package that `make deb` builds.

Builds it twice, the second time under another umask and time zone, and wants the same bytes.
The package holds exactly the program, its manual page (gzip -9n), the README, the DEP-5
copyright, changelog.Debian.gz, the md5sums and lintian's overrides, owned by root; the program
is a stripped PIE, linked dynamically with bind now, and the control file's Depends is what
dpkg-shlibdeps found (libc6). lintian finds no error and no warning that is not overridden.
Usage: tests/deb_test.py BUILD   (the build directory, as `make BUILD=...`)
"""
import gzip
import os
import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
FILES = ["./usr/bin/tarvik", "./usr/share/doc/tarvik/README.md",
         "./usr/share/doc/tarvik/changelog.Debian.gz", "./usr/share/doc/tarvik/copyright",
         "./usr/share/lintian/overrides/tarvik", "./usr/share/man/man1/tarvik.1.gz"]


def make_deb(build, **env):
    env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    made = subprocess.run(["make", "-C", ROOT, f"BUILD={build}", "NODEPS=1", "deb"], env=env,
                          capture_output=True, text=True)
    if made.returncode != 0:
        raise SystemExit(f"make deb failed: {(made.stdout + made.stderr)[-2000:]}")
    found = list(pathlib.Path(build).glob("tarvik_*.deb"))
    if [p.name for p in found] != ["tarvik_1.1-1_amd64.deb"]:
        raise SystemExit(f"make deb made {found}")
    return found[0]


def main():
    build = pathlib.Path(sys.argv[1]).resolve()
    deb = make_deb(build)
    first = deb.read_bytes()
    problems = []
    old = os.umask(0o077)
    os.environ["TZ"] = "EAST-14"
    try:
        if make_deb(build).read_bytes() != first:
            problems.append("two builds of the package gave different bytes")
    finally:
        os.umask(old)
        del os.environ["TZ"]

    listing = subprocess.run(["dpkg-deb", "-c", deb], capture_output=True, text=True,
                             check=True).stdout.splitlines()
    files = sorted(line.split()[-1] for line in listing if line.startswith("-"))
    if files != FILES:
        problems.append(f"the package holds {files}")
    owners = {line.split()[1] for line in listing}
    if owners != {"root/root"}:
        problems.append(f"owners {owners}")

    with tempfile.TemporaryDirectory(prefix="tarvik-deb-") as scratch:
        subprocess.run(["dpkg-deb", "-R", deb, scratch], check=True)
        tree = pathlib.Path(scratch)
        program = tree / "usr/bin/tarvik"
        elf = subprocess.run(["readelf", "-hdlSW", program], capture_output=True, text=True,
                             check=True).stdout
        for needed, why in ((r"Type:\s+DYN", "not PIE"), (r"\(NEEDED\)", "not linked dynamically"),
                            (r"BIND_NOW", "not bound now"), (r"GNU_RELRO", "no RELRO")):
            if not re.search(needed, elf):
                problems.append(f"usr/bin/tarvik: {why}")
        if ".symtab" in elf or ".debug_" in elf:
            problems.append("usr/bin/tarvik is not stripped")
        control = (tree / "DEBIAN/control").read_text()
        if not re.search(r"^Depends: libc6 \(>= [\d.]+\)$", control, re.M):
            problems.append(f"control: {control}")
        page = (tree / "usr/share/man/man1/tarvik.1.gz").read_bytes()
        # gzip -n stores no time: the header's four bytes of it are zero.
        if gzip.decompress(page) != (ROOT / "docs/tarvik.1").read_bytes() or \
                page[4:8] != b"\0\0\0\0":
            problems.append("the manual page is not docs/tarvik.1 through gzip -9n")
        copyright = (tree / "usr/share/doc/tarvik/copyright").read_text()
        if not copyright.startswith("Format: https://www.debian.org/doc/packaging-manuals/"
                                    "copyright-format/1.0/\n") or "License: Expat" not in copyright:
            problems.append("copyright is not in the machine-readable form")

    lint = subprocess.run(["lintian", "--fail-on", "error,warning", deb], capture_output=True,
                          text=True)
    if lint.returncode != 0 or re.search(r"^[EW]:", lint.stdout, re.M):
        problems.append(f"lintian: {lint.stdout.strip()}")
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f"{deb.name}: {len(first)} bytes, {len(files)} files, lintian clean")
    return 0


if __name__ == "__main__":
    sys.exit(main())
