#!/usr/bin/env python3
"""Checks the Debian package that `make deb` builds with dpkg-buildpackage from debian/.

Builds it twice, the second time under another umask and time zone, and wants the same bytes of
both packages, tarvik and tarvik-dbgsym. Their version is the newest release of
docs/dos/WHATSNEW.TXT, and debian/changelog's newest entry is dated that day. tarvik holds
exactly the program, its manual page, the README and changelog (gzip -9n), the DEP-5 copyright
with the text of LICENSE, the examples, lintian's overrides and the DOS files for a board in
DOSBox, which are those of the MS-DOS package; all owned by root. The program is a stripped
PIE, linked dynamically with RELRO and bind now, and Depends is what dpkg-shlibdeps found
(libc6); the shipped demo runs on the packaged program. lintian --pedantic, its info and
experimental tags included, finds nothing that is not overridden, in the packages nor in the
source package that `debian/rules clean` leaves the build's tree fit for: the tree it started
from. debian/control's Build-Depends are all in the deb group of tools/install-deps.sh.
The packages are then unpacked into BUILD/deb-root as on a machine with both installed, for
ctest e2e_linux_package (the packaged program, its fatal places traced in the dbgsym's file).
Usage: tests/deb_test.py BUILD   (the build directory, as `make BUILD=...`)
"""
import gzip
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
DOS_FILES = ["NODE.BAT", "NODELOG.COM", "TARVIK.COM", "TARVIK.DOC", "TARVIK.MSG"]
# What `make deb` leaves out of its copy of the tree.
NOT_COPIED = re.compile(r"^(\.git|build|build-[^/]*|dist)(/|$)|(^|/)__pycache__(/|$)")


def run(*command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, check=True, **kwargs).stdout


def release():
    """The newest release of WHATSNEW.TXT: its version and its day as YYYY-MM-DD."""
    found = re.search(r"^(\d+\.\d+)  (\d\d)-(\d\d)-(\d{4})$",
                      (ROOT / "docs/dos/WHATSNEW.TXT").read_text(), re.M)
    return found.group(1), f"{found.group(4)}-{found.group(2)}-{found.group(3)}"


def make_deb(build, names):
    env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    made = subprocess.run(["make", "-C", ROOT, f"BUILD={build}", "NODEPS=1", "deb"], env=env,
                          capture_output=True, text=True)
    if made.returncode != 0:
        raise SystemExit(f"make deb failed: {(made.stdout + made.stderr)[-3000:]}")
    found = sorted(p.name for p in build.glob("*.deb"))
    if found != sorted(names):
        raise SystemExit(f"make deb made {found}, not {sorted(names)}")
    return {name: (build / name).read_bytes() for name in names}


def difference(found, wanted):
    """What FOUND holds more and less than WANTED, the first few of each."""
    more, less = sorted(set(found) - set(wanted)), sorted(set(wanted) - set(found))
    return (f"{len(more)} more {more[:5]}{' ...' if len(more) > 5 else ''} and"
            f" {len(less)} less {less[:5]}{' ...' if len(less) > 5 else ''}")


def files_of(tree, skip=None):
    """The files and links under TREE, by their paths from it, less those SKIP matches."""
    found = []
    for top, dirs, files in os.walk(tree):
        here = os.path.relpath(top, tree)
        paths = [os.path.normpath(os.path.join(here, name)) for name in files]
        found += [p for p in paths if not (skip and skip.search(p))]
        dirs[:] = [d for d in dirs if not (skip and skip.search(os.path.normpath(
            os.path.join(here, d))))]
    return sorted(found)


def lint(target):
    """lintian's tags on TARGET at every level, those overridden left out."""
    out = subprocess.run(["lintian", "--pedantic", "--display-info", "--display-experimental",
                          target], capture_output=True, text=True).stdout
    return [line for line in out.splitlines() if re.match(r"[EWIPX]: ", line)]


def check_changelog(version, day):
    problems = []
    changelog = ROOT / "debian/changelog"
    logged = run("dpkg-parsechangelog", "-l", changelog, "-S", "Version").strip()
    dated = run("date", "-u", "-d", run("dpkg-parsechangelog", "-l", changelog, "-S", "Date"),
                "+%Y-%m-%d").strip()
    if (logged, dated) != (version, day):
        problems.append(f"debian/changelog's newest entry is {logged} of {dated}, WHATSNEW.TXT's"
                        f" newest release {version} of {day}")
    return problems


def check_build_depends():
    """Each package of Build-Depends, and what builds any Debian package, is installed by the
    deb group, so that `make deb` works on a machine that had none of them."""
    control = (ROOT / "debian/control").read_text()
    field = re.search(r"^Build-Depends:(.*(?:\n[ \t].*)*)", control, re.M).group(1)
    needed = {re.match(r"\s*([a-z0-9][a-z0-9+.-]*)", part).group(1)
              for part in field.split(",") if part.strip()}
    # debhelper-compat is debhelper's own, at the level the package asks for.
    needed = {"debhelper" if name == "debhelper-compat" else name for name in needed}
    needed |= {"build-essential", "dpkg-dev", "make"}
    group = re.search(r"^deb: (.*)$", run(ROOT / "tools/install-deps.sh", "--list"), re.M)
    missing = needed - set(group.group(1).split())
    return [f"tools/install-deps.sh deb lacks {sorted(missing)}"] if missing else []


def check_contents(deb, tree, examples):
    """PROBLEMS of the package DEB, unpacked (with its control files) in TREE."""
    problems = []
    doc = "usr/share/doc/tarvik"
    listing = run("dpkg-deb", "-c", deb).splitlines()
    files = sorted(line.split()[5].removeprefix("./") for line in listing
                   if line.startswith("-"))
    expected = sorted(["usr/bin/tarvik", "usr/share/man/man1/tarvik.1.gz",
                       f"{doc}/README.md.gz", f"{doc}/changelog.gz", f"{doc}/copyright",
                       "usr/share/lintian/overrides/tarvik",
                       *(f"usr/share/tarvik/dos/{name}" for name in DOS_FILES),
                       *(f"{doc}/examples/{name}" for name in examples)])
    if files != expected:
        problems.append(f"the package holds {difference(files, expected)} than it should")
    # Executable: the program, and the examples that are so in the tree.
    programs = {"./usr/bin/tarvik", *(f"./{doc}/examples/{name}" for name in examples
                                      if os.access(ROOT / "examples" / name, os.X_OK))}
    for line in listing:
        mode, owner, *_, name = line.split()
        wanted = "-rwxr-xr-x" if name in programs else \
            "drwxr-xr-x" if mode.startswith("d") else "-rw-r--r--"
        if owner != "root/root" or mode != wanted:
            problems.append(f"{name}: {mode} {owner}")

    elf = run("readelf", "-hdlSW", tree / "usr/bin/tarvik")
    for needed, why in ((r"Type:\s+DYN", "not PIE"), (r"\(NEEDED\)", "not linked dynamically"),
                        (r"BIND_NOW", "not bound now"), (r"GNU_RELRO", "no RELRO")):
        if not re.search(needed, elf):
            problems.append(f"usr/bin/tarvik: {why}")
    if ".symtab" in elf or ".debug_" in elf:
        problems.append("usr/bin/tarvik is not stripped")
    control = (tree / "DEBIAN/control").read_text()
    if not re.search(r"^Depends: libc6 \(>= [\d.]+\)$", control, re.M):
        problems.append(f"control: {control}")

    # gzip -n stores no time: the header's four bytes of it are zero.
    for packed, source in (("usr/share/man/man1/tarvik.1.gz", "docs/tarvik.1"),
                           (f"{doc}/README.md.gz", "README.md"),
                           (f"{doc}/changelog.gz", "debian/changelog")):
        data = (tree / packed).read_bytes() if (tree / packed).is_file() else b""
        if not data or gzip.decompress(data) != (ROOT / source).read_bytes() or \
                data[4:8] != b"\0\0\0\0":
            problems.append(f"{packed} is not {source} through gzip -n")
    for name in examples:
        if (tree / doc / "examples" / name).read_bytes() != (ROOT / "examples" / name).read_bytes():
            problems.append(f"{doc}/examples/{name} is not examples/{name}")

    copyright = (tree / doc / "copyright").read_text()
    licence = (ROOT / "LICENSE").read_text()
    holder = re.search(r"^Copyright \(c\) (.*)$", licence, re.M).group(1)
    text = licence.split(f"Copyright (c) {holder}\n", 1)[1].strip("\n")
    dep5 = "\n".join(" " + line if line else " ." for line in text.splitlines())
    if not copyright.startswith("Format: https://www.debian.org/doc/packaging-manuals/"
                                "copyright-format/1.0/\n") or \
            f"\nCopyright: {holder}\n" not in copyright or \
            not re.search(r"^License: Expat\n" + re.escape(dep5) + "$", copyright, re.M):
        problems.append("copyright is not LICENSE in the machine-readable form")
    return problems


def check_dos_files(tree, build):
    """The DOS files are the MS-DOS package's: the texts as tools/dist.sh makes them, and
    TARVIK.COM the build's own when this tree has built it."""
    problems = []
    dos = tree / "usr/share/tarvik/dos"
    com, elf = build / "TARVIK.COM", build / "dos/TARVIK.COM.elf"
    if not com.is_file() or not elf.is_file():
        print(f"the DOS files not compared: {com} is not built (make dos)")
        return problems
    with tempfile.TemporaryDirectory(prefix="tarvik-dist-") as scratch:
        run(ROOT / "tools/dist.sh", com, elf, scratch)
        for name in DOS_FILES:
            if (dos / name).read_bytes() != (pathlib.Path(scratch) / "TARVIK" / name).read_bytes():
                problems.append(f"usr/share/tarvik/dos/{name} is not the MS-DOS package's")
    return problems


def check_demo(tree):
    """The shipped demo, run as a user would, on the packaged program."""
    with tempfile.TemporaryDirectory(prefix="tarvik-demo-") as scratch:
        demo = subprocess.run(["bash", tree / "usr/share/doc/tarvik/examples/demo.sh",
                               tree / "usr/bin/tarvik", scratch], capture_output=True, text=True)
    if demo.returncode != 0 or 'Special Message "User57.BBS" created' not in demo.stdout:
        return [f"the shipped demo on the packaged program: {demo.stdout}{demo.stderr}"]
    return []


def check_source(build):
    """`debian/rules clean` takes the build's tree back to the copy of the checkout it was made
    from; the source package of that tree, and lintian's tags on it."""
    problems = []
    tree = build / "deb"
    cleaned = subprocess.run(["debian/rules", "clean"], cwd=tree, capture_output=True, text=True)
    if cleaned.returncode != 0:
        return [f"debian/rules clean: {cleaned.stdout}{cleaned.stderr}"]
    skip = NOT_COPIED
    inside = os.path.relpath(build, ROOT)
    if not inside.startswith(".."):
        skip = re.compile(f"{NOT_COPIED.pattern}|^{re.escape(inside)}(/|$)")
    left, source = files_of(tree), files_of(ROOT, skip)
    if left != source:
        problems.append(f"after debian/rules clean the tree holds {difference(left, source)}"
                        " than the checkout")
    with tempfile.TemporaryDirectory(prefix="tarvik-source-") as scratch:
        made = subprocess.run(["dpkg-source", "--build", tree], cwd=scratch, capture_output=True,
                              text=True)
        dsc = list(pathlib.Path(scratch).glob("*.dsc"))
        if made.returncode != 0 or len(dsc) != 1:
            return problems + [f"dpkg-source --build: {made.stdout}{made.stderr}"]
        problems += [f"lintian, source: {tag}" for tag in lint(dsc[0])]
    return problems


def main():
    build = pathlib.Path(sys.argv[1]).resolve()
    version, day = release()
    arch = run("dpkg", "--print-architecture").strip()
    debs = [f"tarvik_{version}_{arch}.deb", f"tarvik-dbgsym_{version}_{arch}.deb"]
    problems = check_changelog(version, day) + check_build_depends()

    first = make_deb(build, debs)
    old = os.umask(0o077)
    os.environ["TZ"] = "EAST-14"
    try:
        second = make_deb(build, debs)
    finally:
        os.umask(old)
        del os.environ["TZ"]
    problems += [f"two builds gave different bytes of {name}" for name in debs
                 if first[name] != second[name]]
    problems += [f"lintian: {tag}" for tag in lint(build / f"tarvik_{version}_{arch}.changes")]

    examples = []
    for line in (ROOT / "debian/tarvik.examples").read_text().split():
        path = ROOT / line
        examples += [str(p.relative_to(path.parent)) for p in sorted(path.rglob("*"))
                     if p.is_file()] if path.is_dir() else [path.name]
    root = build / "deb-root"
    shutil.rmtree(root, ignore_errors=True)
    for name in debs:
        run("dpkg-deb", "-x", build / name, root)
    with tempfile.TemporaryDirectory(prefix="tarvik-deb-") as scratch:
        run("dpkg-deb", "-R", build / debs[0], scratch)
        problems += check_contents(build / debs[0], pathlib.Path(scratch), sorted(examples))
    problems += check_dos_files(root, build) + check_demo(root) + check_source(build)

    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f"{debs[0]}: {len(first[debs[0]])} bytes, {debs[1]}: {len(first[debs[1]])} bytes,"
          f" the same from two builds; lintian --pedantic clean, source too")
    return 0


if __name__ == "__main__":
    sys.exit(main())
