#!/usr/bin/env python3
"""Prints why each skipped test skipped, from ctest's JUnit file (ctest --output-junit).

A test skipped whole (its SKIP_RETURN_CODE) gets its last line of output, where every test here
says why; a test that ran but skipped some of its rows gets each of its lines that says so.
Usage: skip_reasons.py CTEST_XML
"""
import re
import sys
import xml.etree.ElementTree as ElementTree

SAYS_SKIP = re.compile(r"\bskip(s|ped)?\b", re.IGNORECASE)


def main() -> int:
    suite = ElementTree.parse(sys.argv[1]).getroot()
    for case in suite.iter("testcase"):
        name = case.get("name")
        lines = [line.strip() for line in (case.findtext("system-out") or "").splitlines()]
        lines = [line for line in lines if line]
        if case.find("skipped") is not None:
            print(f"skipped {name}: {lines[-1] if lines else 'it gave no reason'}")
        elif case.get("status") == "run":
            for line in lines:
                if SAYS_SKIP.search(line):
                    print(f"{name}: {line}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
