#!/usr/bin/env python3
"""Fails when the core includes a header that a freestanding MS-DOS build does not have."""
import pathlib
import re
import sys

from check_layers import core_layers

ALLOWED = {"cstdint", "cstddef", "type_traits", "limits"}

src = pathlib.Path(sys.argv[1])
bad = []
for part in core_layers(src):
    for path in sorted((src / part).rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        for number, line in enumerate(path.read_text().splitlines(), 1):
            match = re.match(r"\s*#\s*include\s*<([^>]+)>", line)
            if match and match.group(1) not in ALLOWED:
                bad.append(f"{path}:{number}: <{match.group(1)}>")
            if re.search(r"\b(throw|try\s*\{|new\s+[A-Za-z_]|delete\s)", line.split("//")[0]):
                bad.append(f"{path}:{number}: exceptions or the heap: {line.strip()}")
print("\n".join(bad) if bad else "core includes only freestanding headers")
sys.exit(1 if bad else 0)
