#!/usr/bin/env python3
"""The words of TARVIK.DOC's table of fatal places (tools/fatal_places.py).

A check's words are found above its statement however clang-format lays the statement out, and
no other statement's words are taken for them. Then, on the build's TARVIK.COM.elf, a check
whose words are gone makes the table fail, naming the place: from a copy of the sources in which
one check's "DOS:" comment is made an ordinary one.

Usage: fatal_places_test.py --elf build/dos/TARVIK.COM.elf
Exits 77 (skipped) for the second half when the ELF file has not been built.
"""
import argparse
import importlib.machinery
import pathlib
import shutil
import sys
import tempfile

TOP = pathlib.Path(__file__).resolve().parent.parent
places = importlib.machinery.SourceFileLoader(
    "fatal_places", str(TOP / "tools" / "fatal_places.py")).load_module()

# (name, file suffix, text, the line addr2line names, the words expected there or None)
LAYOUTS = [
    ("one line", ".cpp", """\
  Close(other);
  // DOS: closing the log: is the disk full?
  Check(Close(log));
""", 3, "closing the log: is the disk full?"),
    ("words over two lines, after an ordinary comment", ".cpp", """\
  // Before the notice is touched.
  // DOS: opening TARVIK.MSG: is it there,
  // and readable?
  Check(OpenRead(source));
""", 4, "opening TARVIK.MSG: is it there, and readable?"),
    ("a statement broken by clang-format, named at its second line", ".cpp", """\
  {
  // DOS: writing the entry: is the disk full?
  Check(Write(
      log, entry));
""", 4, "writing the entry: is the disk full?"),
    ("a loop whose check went onto a line of its own", ".cpp", """\
  // DOS: reading lines 5 to 25 of DOOR.SYS: is it locked?
  for (int line = 5; line <= 25; ++line)
    Check(SkipLine(door));
""", 3, "reading lines 5 to 25 of DOOR.SYS: is it locked?"),
    ("words of the statement above are not this one's", ".cpp", """\
  // DOS: opening the log: is FILES= 20?
  Check(OpenAppend(log));
  Check(Write(log, entry));
""", 3, None),
    ("an ordinary comment only", ".cpp", """\
  // Cuts an earlier notice; on DOS: the same.
  Check(Create(special));
""", 2, None),
    ("a block comment in assembly", ".S", """\
  jae 2f
  /* Its return address is the place that the message shows.
     DOS: starting: is enough memory free?
     Load fewer resident programs. */
  call short_of_memory
""", 5, "starting: is enough memory free? Load fewer resident programs."),
]


def check_layouts(scratch):
    problems = []
    for name, suffix, text, line, expected in LAYOUTS:
        path = scratch / f"layout{suffix}"
        path.write_text(text)
        found = places.words_at(path, line)
        if found != expected:
            problems.append(f"{name}: words {found!r}, expected {expected!r}")
    return problems


def check_missing_words(elf, scratch):
    """The first check of src/notice/notice.cpp without its words: the table names it."""
    source = scratch / "tree"
    shutil.copytree(TOP / "src", source / "src")
    notice = source / "src" / "notice" / "notice.cpp"
    lines = notice.read_text().split("\n")
    at = next(i for i, line in enumerate(lines) if line.strip().startswith("// DOS:"))
    lines[at] = lines[at].replace("// DOS:", "// Once:")  # the same lines, no words
    notice.write_text("\n".join(lines))
    # The check's statement, 1-based: the first line after the comment block.
    check = next(i for i in range(at, len(lines)) if not lines[i].strip().startswith("//")) + 1
    try:
        places.sites(elf, source)
    except places.Problem as problem:
        named = [line for line in str(problem).splitlines()
                 if line.startswith(f"src/notice/notice.cpp:{check} ")]
        if not named or len(named) != len(str(problem).splitlines()):
            return [f"without the words at notice.cpp:{check} the table said: {problem}"]
        return []
    return [f"the table was made without the words at notice.cpp:{check}"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--elf", required=True, help="TARVIK.COM.elf of the build")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="tarvik-places-") as scratch:
        scratch = pathlib.Path(scratch)
        problems = check_layouts(scratch)
        skipped = not pathlib.Path(args.elf).is_file()
        if not skipped:
            problems += check_missing_words(pathlib.Path(args.elf), scratch)
    for problem in problems:
        print(problem)
    if problems:
        return 1
    if skipped:
        print(f"layouts checked; {args.elf} is not built (make dos): the rest skipped")
        return 77
    print(f"{len(LAYOUTS)} layouts and a check without words checked")
    return 0


if __name__ == "__main__":
    sys.exit(main())
