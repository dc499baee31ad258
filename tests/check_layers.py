#!/usr/bin/env python3
"""Fails when a folder of the core includes a folder above it.

The core is built in layers, each folder using only those beneath it: the text runtime at the
bottom, the run's record above it, then the drop file, the backward reader and the notice, and
the run on top. Every folder may use the host interface, host/host.h, and nothing else of the
hosts.
"""
import pathlib
import re
import sys

# Each folder with its layer; a folder may include its own files and those of lower layers.
LAYERS = {"text": 0, "state": 1, "backreader": 1, "dropfile": 2, "notice": 2, "run": 3}
INTERFACE = "host/host.h"

src = pathlib.Path(sys.argv[1])
bad = []
for folder, layer in LAYERS.items():
    for path in sorted((src / folder).rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        for number, line in enumerate(path.read_text().splitlines(), 1):
            match = re.match(r'\s*#\s*include\s*"([^"]+)"', line)
            if not match:
                continue
            target = match.group(1)
            if target == INTERFACE:
                continue
            top = target.split("/")[0]
            if top == folder:
                continue
            if top not in LAYERS:
                bad.append(f"{path}:{number}: includes {target}, outside the core")
            elif LAYERS[top] >= layer:
                bad.append(f"{path}:{number}: {folder} includes {target}, not beneath it")
print("\n".join(bad) if bad else "every folder of the core includes only folders beneath it")
sys.exit(1 if bad else 0)
