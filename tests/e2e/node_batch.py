#!/usr/bin/env python3
"""Runs the DOS package's NODE.BAT, as shipped, under MS-DOS 4.00 with FILES=8 and FILES=20,
and in DOSBox and FreeDOS where they are at hand, on the machines of dos_machines.py.

The package is made with tools/dist.sh, and its TARVIK.COM, TARVIK.MSG and NODE.BAT go onto a board
in C:\\BBS that uses the sysop's own notice (QUELNOR.MSG). The machine's start-up batch file CALLs
NODE.BAT. The board is a stand-in, BOARD.BAT in C:\\BBS, which NODE.BAT CALLs for each call: it
takes the next call waiting on the tool drive, writes its DOOR.SYS in the node's directory and its
line in the node's log, and ends with a tiny program that sets the ERRORLEVEL: 0 after a call, 9
when no call is left, which must end NODE.BAT's loop. The calls: one that dropped carrier (its
caller gets the notice and the log the entry), a clean one (nothing), and one with a damaged
DOOR.SYS (TARVIK ends with ERRORLEVEL 3, which NODE.BAT keeps in TARVIK.LOG with the node and the
date). Nothing else may be left on the disk: no file for a redirection, no pipe's scratch file.
DOSBox's shell has no DATE, so there an empty line stands in TARVIK.LOG where MS-DOS writes the
date.
Exits 77 (skipped) where MS-DOS, QEMU or mtools are missing.
"""
import argparse
import pathlib
import shutil
import subprocess
import sys
import tempfile

import cases
import dos_host
import dos_machines

TOP = pathlib.Path(__file__).resolve().parents[2]
# The program that ends a QEMU machine, from the build (main() fills it in).
QEMUEXIT = {}


def com(level):
    """A program that ends with that ERRORLEVEL: MOV AX,4C00h+level; INT 21h."""
    return bytes([0xB8, level, 0x4C, 0xCD, 0x21])


def door(port, node, record):
    lines = [""] * 52
    lines[0], lines[3], lines[25] = port, node, record
    return "".join(line + "\r\n" for line in lines).encode()


# (DOOR.SYS, the board's line in the log): dropped, clean, damaged (a blank before the number).
CALLS = [
    (door("COM2:", "3", "57"), "21:47 Carrier lost: DROPPING caller"),
    (door("COM2:", "3", "58"), "22:05 Caller logged off"),
    (door("COM2:", "3", " 59"), "22:30 Carrier lost: DROPPING caller"),
]
LOG = "09:00 Node 3 up\r\n"


def board_batch(tool):
    """The stand-in board: the next call waiting on the tool drive, else the ERRORLEVEL that
    ends NODE.BAT's loop."""
    lines = ["@ECHO OFF"]
    lines += [f"IF EXIST {tool}:\\CALL{n}.SYS GOTO CALL{n}" for n in range(1, len(CALLS) + 1)]
    lines += [f"{tool}:\\LEVEL9", "GOTO END"]
    for n, (_, line) in enumerate(CALLS, 1):
        lines += [f":CALL{n}", f"COPY {tool}:\\CALL{n}.SYS C:\\BBS\\NODE3\\DOOR.SYS >NUL",
                  f"DEL {tool}:\\CALL{n}.SYS", f"ECHO {line}>>C:\\BBS\\ACTIVITY.003",
                  f"{tool}:\\LEVEL0", "GOTO END"]
    lines.append(":END")
    return "".join(line + "\r\n" for line in lines).encode()


def run(machine, package, config, root):
    """One boot of machine with CONFIG.SYS config: drive C: afterwards, and what is left of the
    files on the tool drive."""
    case = cases.Case(name="node_batch", tree={})
    tool = machine.tool_drive(case.drives())
    c = root / "C"
    files = {"BBS/ACTIVITY.001": b"09:00 Node 1 up\r\n", "BBS/ACTIVITY.003": LOG.encode(),
             "BBS/QUELNOR.MSG": b"X\r\n", "BBS/BOARD.BAT": board_batch(tool),
             "BBS/TARVIK.COM": (package / "TARVIK.COM").read_bytes(),
             "BBS/TARVIK.MSG": (package / "TARVIK.MSG").read_bytes(),
             "BBS/NODE3/NODE.BAT": (package / "NODE.BAT").read_bytes()}
    for name, data in files.items():
        (c / name).parent.mkdir(parents=True, exist_ok=True)
        (c / name).write_bytes(data)
    (c / "BBS/DISP").mkdir()
    script = ("@ECHO OFF\r\nSET PATH=C:\\BBS\r\nCALL C:\\BBS\\NODE3\\NODE.BAT\r\n"
              f"ECHO BACK>{tool}:\\BACK.TXT\r\n{machine.end(tool)}\r\n")
    tools = {f"CALL{n}.SYS": data for n, (data, _) in enumerate(CALLS, 1)}
    tools.update({"LEVEL0.COM": com(0), "LEVEL9.COM": com(9), **QEMUEXIT})
    drives = machine.drives(root, case)
    try:
        left = machine.boot(drives, script, tools, ["BACK.TXT", "CALL1.SYS"], config)
        shutil.copytree(machine.read_back(drives) / "C", root / "after")
        return root / "after", left
    finally:
        machine.release(drives)


def check(package, after, back, dated):
    """What NODE.BAT and the calls must leave; dated: DATE wrote the date into TARVIK.LOG."""
    problems = []
    if "BACK.TXT" not in back:
        problems.append("NODE.BAT did not come back to AUTOEXEC.BAT")
    if "CALL1.SYS" in back:
        problems.append("NODE.BAT never called the board")
    bbs = after / "BBS"
    found = sorted(str(p.relative_to(after)).upper() for p in after.rglob("*") if p.is_file())
    wanted = sorted(["BBS/ACTIVITY.001", "BBS/ACTIVITY.003", "BBS/QUELNOR.MSG", "BBS/BOARD.BAT",
                     "BBS/TARVIK.COM", "BBS/TARVIK.MSG", "BBS/TARVIK.LOG", "BBS/DISP/USER57.BBS",
                     "BBS/NODE3/NODE.BAT", "BBS/NODE3/DOOR.SYS"])
    if found != wanted:
        problems.append(f"files on C: {found}, not {wanted}")
    footer = b"\r\n@06@Created by Tarvik V1.0 from Wenlow Software\r\n\r\n@PAUSE@\r\n"
    notice = bbs / "DISP/USER57.BBS"
    if notice.is_file() and notice.read_bytes() != (package / "TARVIK.MSG").read_bytes() + footer:
        problems.append(f"USER57.BBS holds {notice.read_bytes()[-120:]!r}")
    log = (bbs / "ACTIVITY.003").read_bytes().decode("latin-1")
    expected = (LOG + CALLS[0][1] + "\r\n" + '21:47 Special Message "User57.BBS" created by'
                " Tarvik V1.0\r\n" + CALLS[1][1] + "\r\n" + CALLS[2][1] + "\r\n")
    if log != expected:
        problems.append(f"ACTIVITY.003 holds {log!r}, not {expected!r}")
    kept = (bbs / "TARVIK.LOG").read_bytes() if (bbs / "TARVIK.LOG").is_file() else b""
    lines = kept.split(b"\r\n") + [b""]
    date = lines[1].startswith(b"Current date is ") if dated else lines[1:] == [b"", b"", b""]
    if lines[0].rstrip() != b"Node 3: TARVIK ended with ERRORLEVEL 3" or not date or \
            kept.count(b"Node 3") != 1:
        problems.append(f"TARVIK.LOG holds {kept!r}")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True, help="the build's TARVIK.COM")
    args = parser.parse_args()
    msdos, dosbox = dos_machines.Msdos(), dos_machines.Dosbox()
    freedos = dos_machines.Freedos()
    why = msdos.missing()
    if why:
        print(f"skipped: {why}")
        return 77
    QEMUEXIT["QEMUEXIT.COM"] = dos_host.find_tools(args.binary)["QEMUEXIT.COM"]
    problems = []
    with tempfile.TemporaryDirectory(prefix="tarvik-node-batch-") as scratch:
        scratch = pathlib.Path(scratch)
        subprocess.run([TOP / "tools/dist.sh", args.binary, scratch / "dist"], check=True,
                       stdout=subprocess.DEVNULL)
        package = scratch / "dist/TARVIK"
        # MS-DOS with its own default of FILES=8 and with the advised FILES=20, and no SHELL=:
        # COMMAND.COM's own environment of 160 bytes. DOSBox's shell has no DATE.
        # FreeDOS, where its files are, with its own CONFIG.SYS (FILES=20).
        runs = [(f"MS-DOS, FILES={n}", msdos, f"FILES={n}\r\n", True) for n in (8, 20)]
        if dosbox.missing() is None:
            runs.append(("DOSBox", dosbox, None, False))
        if freedos.missing() is None:
            runs.append(("FreeDOS", freedos, freedos.config, True))
        for index, (name, machine, config, dated) in enumerate(runs):
            root = scratch / f"run{index}"
            found = check(package, *run(machine, package, config, root), dated)
            problems += [f"{name}: {problem}" for problem in found]
            print(f"{name}: {'failed' if found else 'passed'}")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
