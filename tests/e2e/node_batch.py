#!/usr/bin/env python3
"""Runs the DOS package's NODE.BAT for two nodes of one board, one after the other, on each DOS
machine of dos_machines.py: MS-DOS 4.00 with FILES=8 (its default) and FILES=20, FreeDOS, DOSBox.

The package is made with tools/dist.sh; its TARVIK.COM, TARVIK.MSG and NODE.BAT go into the BBS
directory of a board that uses the sysop's own notice (QUELNOR.MSG). Some rows keep the BBS
directory that NODE.BAT ships with, C:\\BBS; others move the board to D:\\BOARD and change only
NODE.BAT's two setting lines at its top, as a sysop would. The machine's start-up batch file, on
the tool drive, sets PATH to the BBS directory, runs NODE without a node number (its usage line
must be all that shows, copied off the screen), then CALLs NODE 3 and NODE 4. The board is a
stand-in, BOARD.BAT in the BBS directory, which NODE.BAT CALLs for each call with /N3 or /N4: it
takes the node's next call waiting on the tool drive, writes its DOOR.SYS in the node's
directory and its line in the node's log, and ends with a tiny program that sets the ERRORLEVEL:
0 after a call, 9 when no call is left for the node, which must end NODE.BAT's loop.

Node 3's calls: one that dropped carrier (its caller gets the notice, the log the entry), a clean
one (nothing), one with a damaged DOOR.SYS (TARVIK ends with ERRORLEVEL 3), and one after which
TARVIK.COM is not there (the board renames it away), where DOS would leave the board's ERRORLEVEL
0 standing. Node 4's calls: a dropped one whose log is missing (TARVIK writes its report in
QUELNOR.ERR and ends with 0; the board has TARVIK.COM back first), then a dropped one with the
log there, after which the report must not be logged again. TARVIK.LOG must then hold exactly one
line for each unusual end, with the node, the date and the time where the DOS's DATE and TIME
give them (DOSBox has neither: there the line holds neither) and never their questions, and
after the missing log's line the report's own lines; QUELNOR.ERR must be gone, and nothing else
may be left on the disks: no scratch batch file, no file for a redirection, no pipe's file.
Exits 77 (skipped) where QEMU or mtools are missing, or TARVIK_MSDOS names a folder without
MS-DOS's system files; a row of another machine is skipped where that machine cannot run.
"""
import argparse
import concurrent.futures
import dataclasses
import datetime
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

import cases
import dos_host
import dos_machines

TOP = pathlib.Path(__file__).resolve().parents[2]

# The lines of the shipped NODE.BAT that name the BBS directory, C:\BBS.
SETTING = b"SET BBSDRIVE=C:\r\nSET BBS=%BBSDRIVE%\\BBS\r\n"


def com(level):
    """A program that ends with that ERRORLEVEL: MOV AX,4C00h+level; INT 21h."""
    return bytes([0xB8, level, 0x4C, 0xCD, 0x21])


def door(port, node, record):
    lines = [""] * 52
    lines[0], lines[3], lines[25] = port, node, record
    return "".join(line + "\r\n" for line in lines).encode()


@dataclasses.dataclass
class Call:
    door: bytes
    log_line: str | None  # the board's line in the node's log, if it keeps one
    before: str = ""  # a command the board runs first, in the BBS directory
    notice: str | None = None  # the caller's notice, and the log's entry for it


# What each node's calls are and do, in order.
CALLS = {
    "3": [Call(door("COM2:", "3", "57"), "21:47 Carrier lost: DROPPING caller", notice="57"),
          Call(door("COM2:", "3", "58"), "22:05 Caller logged off"),
          Call(door("COM2:", "3", " 59"), "22:30 Carrier lost: DROPPING caller"),
          Call(door("COM2:", "3", "60"), "22:41 Caller logged off",
               before="REN TARVIK.COM TARVIK.OFF")],
    "4": [Call(door("COM1:", "4", "61"), None, before="REN TARVIK.OFF TARVIK.COM"),
          Call(door("COM1:", "4", "62"), "23:10 Carrier lost: DROPPING caller", notice="62")],
}
LOGS = {"3": "09:00 Node 3 up\r\n", "4": None}


def call_name(node, n):
    return f"CALL{node}{n}.SYS"


def board_batch(tool, bbs):
    """The stand-in board: the node's next call waiting on the tool drive, else the ERRORLEVEL
    that ends NODE.BAT's loop."""
    lines = ["@ECHO OFF"] + [f'IF "%1"=="/N{node}" GOTO N{node}' for node in CALLS]
    lines += [f"{tool}:\\LEVEL9", "GOTO END"]
    for node, calls in CALLS.items():
        lines.append(f":N{node}")
        lines += [f"IF EXIST {tool}:\\{call_name(node, n)} GOTO C{node}{n}"
                  for n in range(1, len(calls) + 1)]
        lines += [f"{tool}:\\LEVEL9", "GOTO END"]
        for n, call in enumerate(calls, 1):
            lines += [f":C{node}{n}", bbs[:2], f"CD {bbs[2:]}"]
            lines += [call.before] if call.before else []
            lines += [f"COPY {tool}:\\{call_name(node, n)} NODE{node}\\DOOR.SYS >NUL",
                      f"DEL {tool}:\\{call_name(node, n)}"]
            if call.log_line:
                lines.append(f"ECHO {call.log_line}>>ACTIVITY.00{node}")
            lines += [f"{tool}:\\LEVEL0", "GOTO END"]
    lines.append(":END")
    return "".join(line + "\r\n" for line in lines).encode()


@dataclasses.dataclass
class Row:
    title: str
    machine: str  # a name of dos_machines.MACHINES
    config: str | None  # CONFIG.SYS; None: the machine's own
    bbs: str = "C:\\BBS"  # the BBS directory: NODE.BAT's setting changed where not C:\BBS
    # The time as TIME shows it (after "Current time is"), None where the DOS has no DATE and
    # TIME.
    clock: str | None = None


TWELVE_HOURS = r"1?\d:[0-5]\d:[0-5]\d\.\d\d"
ROWS = [
    Row("MS-DOS, FILES=8", "msdos", "FILES=8\r\n", clock=TWELVE_HOURS + "[ap]"),
    Row("MS-DOS, FILES=20", "msdos", "FILES=20\r\n", "D:\\BOARD", clock=TWELVE_HOURS + "[ap]"),
    Row("FreeDOS", "freedos", None, "D:\\BOARD", clock=TWELVE_HOURS + "(?:am|pm)"),
    Row("DOSBox", "dos", None, "D:\\BOARD"),
]


def node_batch(package, bbs):
    """NODE.BAT as shipped, its setting changed for a BBS directory other than C:\\BBS."""
    text = (package / "NODE.BAT").read_bytes()
    if text.count(SETTING) != 1:
        raise AssertionError(f"NODE.BAT does not begin its work with {SETTING!r}")
    return text.replace(SETTING, f"SET BBSDRIVE={bbs[:2]}\r\nSET BBS=%BBSDRIVE%{bbs[2:]}\r\n"
                        .encode())


def usage_line(bbs):
    return f"Usage: NODE n runs node n; NODE 3 runs the board in {bbs}\\NODE3."


def run(row, machine, package, tools, work):
    """One boot of the row's machine, its drives made from the tree under work: a folder with
    what its drives then hold, and what is left of the files on the tool drive."""
    root = work / "tree"
    bbs = row.bbs
    case = cases.Case(name="node_batch", tree={}, cwd=bbs)
    tool = machine.tool_drive(case.drives())
    top = root / bbs[0] / bbs[3:]
    files = {"ACTIVITY.001": b"09:00 Node 1 up\r\n", "QUELNOR.MSG": b"X\r\n",
             "BOARD.BAT": board_batch(tool, bbs), "NODE.BAT": node_batch(package, bbs),
             "TARVIK.COM": (package / "TARVIK.COM").read_bytes(),
             "TARVIK.MSG": (package / "TARVIK.MSG").read_bytes()}
    files.update({f"ACTIVITY.00{node}": log.encode() for node, log in LOGS.items() if log})
    for letter in case.drives():
        (root / letter).mkdir(parents=True, exist_ok=True)
    for folder in ["DISP", *(f"NODE{node}" for node in CALLS)]:
        (top / folder).mkdir(parents=True)
    for name, data in files.items():
        (top / name).write_bytes(data)
    script = "".join(line + "\r\n" for line in [
        "@ECHO OFF", f"SET PATH={bbs}", "CLS", "CALL NODE", f"{tool}:\\SCRCOPY.COM"
        f" {tool}:\\USAGE.TXT", *(f"CALL NODE {node}" for node in CALLS),
        f"ECHO BACK>{tool}:\\BACK.TXT", machine.end(tool)])
    calls = {call_name(node, n): call.door for node, list_ in CALLS.items()
             for n, call in enumerate(list_, 1)}
    on_tool = {"LEVEL0.COM": com(0), "LEVEL9.COM": com(9), **calls, **tools}
    drives = machine.drives(root, case)
    try:
        left = machine.boot(drives, script, on_tool, ["BACK.TXT", "USAGE.TXT", *calls],
                            row.config or machine.config)
        shutil.copytree(machine.read_back(drives), work / "after")
        return work / "after", left
    finally:
        machine.release(drives)


def check_tarvik_log(row, kept):
    """TARVIK.LOG: one line for each unusual end, dated where the DOS has DATE and TIME."""
    what = [("3", "TARVIK ended with ERRORLEVEL 3"),
            ("3", "TARVIK.COM is not in the BBS directory"),
            ("4", "TARVIK found no log for the node:")]
    report = [f"Program Can't Locate {row.bbs}\\ACTIVITY.004", "Please Check And Try Again"]
    when = "" if row.clock is None else rf", (\d\d-\d\d-\d{{4}}) {row.clock}"
    pattern = "".join(re.escape(f"Node {node}") + when + re.escape(f": {text}") + r"\r\n"
                      for node, text in what) + "".join(re.escape(line) + r"\r\n"
                                                        for line in report)
    text = kept.decode("latin-1")
    found = re.fullmatch(pattern, text)
    if found is None:
        return [f"TARVIK.LOG holds {text!r}, not lines like {pattern!r}"]
    # The date is today's, in the guest's clock: QEMU's is UTC, DOSBox's the host's own.
    today = datetime.datetime.now(datetime.timezone.utc).date()
    problems = []
    for date in found.groups():
        day = datetime.datetime.strptime(date, "%m-%d-%Y").date()
        if abs((day - today).days) > 1:
            problems.append(f"TARVIK.LOG dates a line {date}, not today ({today})")
    return problems


def check(row, package, after, back):
    """What NODE.BAT and the calls must leave."""
    problems = []
    if "BACK.TXT" not in back:
        problems.append("NODE.BAT did not come back to the start-up batch file")
    unused = sorted(name for name in back if name.startswith("CALL"))
    if unused:
        problems.append(f"calls never taken by the board: {unused}")
    usage = dos_host.console_lines(back["USAGE.TXT"])[0] if "USAGE.TXT" in back else None
    if usage != [usage_line(row.bbs).encode()]:
        problems.append(f"NODE without a node number showed {usage}")
    top = row.bbs[0] + row.bbs[2:].replace("\\", "/")
    found = sorted(str(p.relative_to(after)).upper() for p in after.rglob("*") if p.is_file())
    names = ["ACTIVITY.001", "ACTIVITY.003", "ACTIVITY.004", "QUELNOR.MSG", "BOARD.BAT",
             "TARVIK.COM", "TARVIK.MSG", "TARVIK.LOG", "NODE.BAT", "NODE3/DOOR.SYS",
             "NODE4/DOOR.SYS"]
    names += [f"DISP/USER{call.notice}.BBS" for calls in CALLS.values() for call in calls
              if call.notice]
    wanted = sorted(f"{top}/{name}" for name in names)
    if found != wanted:
        problems.append(f"files on the disks: {found}, not {wanted}")
    bbs = after / top
    footer = b"\r\n@06@Created by Tarvik V1.0 from Wenlow Software\r\n\r\n@PAUSE@\r\n"
    for node, calls in CALLS.items():
        expected = LOGS[node] or ""
        for call in calls:
            expected += f"{call.log_line}\r\n" if call.log_line else ""
            if call.notice:
                expected += (f'{call.log_line[:5]} Special Message "User{call.notice}.BBS"'
                             " created by Tarvik V1.0\r\n")
                notice = bbs / f"DISP/USER{call.notice}.BBS"
                if notice.is_file() and notice.read_bytes() != \
                        (package / "TARVIK.MSG").read_bytes() + footer:
                    problems.append(f"USER{call.notice}.BBS holds {notice.read_bytes()[-120:]!r}")
        log = bbs / f"ACTIVITY.00{node}"
        held = log.read_bytes().decode("latin-1") if log.is_file() else None
        if held != expected:
            problems.append(f"ACTIVITY.00{node} holds {held!r}, not {expected!r}")
    kept = bbs / "TARVIK.LOG"
    problems += check_tarvik_log(row, kept.read_bytes() if kept.is_file() else b"")
    return problems


def run_row(row, package, tools, scratch):
    machine = dos_machines.MACHINES[row.machine]()
    # One boot runs both nodes' six calls, where the machine's own limit is for a boot of one.
    machine.timeout *= 3
    root = scratch / re.sub(r"\W+", "-", row.title)
    try:
        after, back = run(row, machine, package, tools, root)
    except (AssertionError, RuntimeError) as error:
        return [f"{type(error).__name__}: {error}"], b""
    kept = next((p for p in after.rglob("*") if p.name.upper() == "TARVIK.LOG"), None)
    return check(row, package, after, back), kept.read_bytes() if kept else b""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True, help="the build's TARVIK.COM")
    parser.add_argument("--elf", required=True, help="the ELF file it was cut from")
    args = parser.parse_args()
    why = dos_machines.Msdos().missing()
    if why:
        print(f"skipped: {why}")
        return 77
    found = dos_host.find_tools(args.binary)
    tools = {name: found[name] for name in ("QEMUEXIT.COM", "SCRCOPY.COM")}
    rows = []
    for row in ROWS:
        why = dos_machines.MACHINES[row.machine]().missing()
        if why:
            print(f"{row.title}: skipped: {why}")
        else:
            rows.append(row)
    problems = []
    with tempfile.TemporaryDirectory(prefix="tarvik-node-batch-") as scratch:
        scratch = pathlib.Path(scratch)
        subprocess.run([TOP / "tools/dist.sh", args.binary, args.elf, scratch / "dist"], check=True,
                       stdout=subprocess.DEVNULL)
        package = scratch / "dist/TARVIK"
        with concurrent.futures.ThreadPoolExecutor(max_workers=len(rows)) as pool:
            results = pool.map(lambda row: run_row(row, package, tools, scratch), rows)
            for row, (found, kept) in zip(rows, results):
                problems += [f"{row.title}: {problem}" for problem in found]
                print(f"{row.title}, {row.bbs}: {'failed' if found else 'passed'}; TARVIK.LOG:")
                print("".join(f"  {line}\n" for line in kept.decode("latin-1").splitlines()),
                      end="")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
