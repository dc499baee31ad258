#!/usr/bin/env python3
"""Fails when a folder of the core includes a folder above it.

The core is built in layers, each folder using only those beneath it, as src/core_layers.txt
ranks them: the text runtime at the bottom, the run's record above it, then the drop file, the
backward reader and the notice, and the run on top. Every folder may use the host interface,
host/host.h, and nothing else of the hosts.
"""
import pathlib
import re
import sys

INTERFACE = "host/host.h"


def core_layers(src):
    """The core's folders and their layers, from src/core_layers.txt."""
    layers = {}
    for line in (src / "core_layers.txt").read_text().splitlines():
        if line and not line.startswith("#"):
            folder, layer = line.split()
            layers[folder] = int(layer)
    return layers


def main():
    src = pathlib.Path(sys.argv[1])
    layers = core_layers(src)
    bad = []
    for folder, layer in layers.items():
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
                if top not in layers:
                    bad.append(f"{path}:{number}: includes {target}, outside the core")
                elif layers[top] >= layer:
                    bad.append(f"{path}:{number}: {folder} includes {target}, not beneath it")
    print("\n".join(bad) if bad else "every folder of the core includes only folders beneath it")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
