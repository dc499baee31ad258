#!/usr/bin/env python3
"""Runs the DOS package's NODE.BAT for the nodes of one board, each row one boot of a DOS machine
of dos_machines.py: MS-DOS 4.00 and FreeDOS as TARVIK.DOC sets them up, DOSBox on folders and
on FAT disk images.

The package is made with tools/dist.sh; its TARVIK.COM, NODELOG.COM, TARVIK.MSG and NODE.BAT go
into the BBS directory. NODE.BAT's one setting line names the row's BBS directory and board, as a
sysop would change it. The machine boots with CONFIG.SYS as TARVIK.DOC gives it (FILES=20, or
FILES=8, DOS's default, and nothing else: no SHELL= line, so MS-DOS's environment has its default
160 bytes) and an ordinary start-up batch file on the tool drive: PROMPT $P$G, SET TEMP=C:\\TEMP,
a PATH of three directories, the BBS directory the last. It runs NODE without a node number (its
usage line must be all that shows, copied off the screen), then CALLs NODE for each node of the
row's scenario. The board is a stand-in, BOARD.BAT in the BBS directory, which NODE.BAT CALLs for
each call with /N3, /N4 ...: it takes the node's next call waiting on the tool drive, runs the
call's own command first, writes its DOOR.SYS in the node's directory and its line in the node's
log, and ends with a tiny program that sets the ERRORLEVEL: 0 after a call, 9 when no call is
left for the node, which must end NODE.BAT's loop.

The scenarios:
- board: a QUELNOR.ERR of an earlier run lies in the BBS directory and in the drive's root (the
  first run must delete both unread, and say so). Node 3's calls: one that dropped carrier (its
  caller gets the notice, the log the entry), a clean one (nothing), one with a damaged DOOR.SYS
  (TARVIK ends with ERRORLEVEL 3), one after which TARVIK.COM is a stand-in that ends with 32, a
  level TARVIK.DOC does not list (the board renames the real one away), and one after which
  TARVIK.COM is not there. Node 4's: a dropped one whose log is missing (TARVIK writes its report
  in QUELNOR.ERR and ends with 0; the board has TARVIK.COM back first), a dropped one with the log
  there (the report must not be logged again), one with a copy of ACTIVITY.001 left in the node's
  directory (TARVIK finds no BBS directory and writes its report in the root of the drive), and a
  clean one (the board removes the copy first). Then NODE 5, whose directory is not there: refused
  before the board runs.
- typo: the board's program is misspelt in NODE.BAT's setting line: NODE 3 stops at once.
- no NODELOG.COM in the BBS directory: NODE 3 says so on the screen and stops at once.
- full: the BBS drive is full, one cluster free, the logs and TARVIK.LOG sized to their
  clusters: a dropped call whose notice takes the last cluster, so TARVIK ends with 101 and
  TARVIK.LOG just has room for that line; a missing log whose report cannot be written (101
  again, a QUELNOR.ERR of no bytes left), whose lines TARVIK.LOG has no room for; then a local
  logon, which must be answered. Once more with no TARVIK.LOG yet: the 101 has no room, and no
  TARVIK.LOG may be left.

Then, on MS-DOS and FreeDOS, the memory TARVIK.DOC promises: LOADER.COM (tests/dos) runs NODELOG
for a dropped call with as many KB free as TARVIK needs (the row of ERRORLEVEL 203) and the KB
more that TARVIK.DOC gives NODELOG, the ordinary AUTOEXEC's environment copied into that memory,
and the whole road must be gone: the notice, the log's entry, nothing in TARVIK.LOG.

TARVIK.LOG must then hold exactly one line for each unusual end, each with the node, today's
date and a time, and after a missing log's line the report's own lines; QUELNOR.ERR must be gone
everywhere, and nothing else may be left on the disks: no scratch file, no file for a
redirection, no pipe's file. Exits 77 (skipped) where QEMU or mtools are missing, or TARVIK_MSDOS
names a folder without MS-DOS's system files; a row of another machine is skipped where that
machine cannot run.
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

# The line of the shipped NODE.BAT that names the board.
SETTING = b'IF "%2"=="" %0 C: \\BBS C:\\BBS\\BOARD.EXE %1\r\n'
CLUSTER = cases.CLUSTER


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
    # Commands the board runs first, in the BBS directory; "{tool}" stands for the tool drive.
    before: tuple = ()
    notice: str | None = None  # the caller's notice, and the log's entry for it
    entry: bool = True  # False: the disk has no room for the log's entry


@dataclasses.dataclass
class Scenario:
    calls: dict  # {node: [Call]}, in the order the nodes are run
    logs: dict  # {node: the node's log before the calls}, None where there is none
    # TARVIK.LOG's lines: (node, text) for a line of NODELOG's, a plain string for a report's
    # line; "{bbs}" and "{drive}" stand for the BBS directory and its drive.
    lines: list
    nodes: tuple = ()  # nodes run after those with calls, without a directory of their own
    board: str = "BOARD.BAT"  # the board's program as NODE.BAT's setting line names it
    custom: bool = True  # the sysop's own notice (QUELNOR.MSG)
    tarvik_log: bytes = b""  # TARVIK.LOG before the calls
    full: bool = False  # the BBS drive is full
    doors: tuple = ()  # nodes whose DOOR.SYS of an earlier call lies in the node's directory
    stale: bool = False  # a QUELNOR.ERR of an earlier run in the BBS directory and the root
    nodelog: bool = True  # False: NODELOG.COM was never copied into the BBS directory
    # Lines that the screen must show at the end, in this order (a date and time in place of
    # "{when}"), as (node, text) or a plain string like lines.
    screen: list = dataclasses.field(default_factory=list)


def report(path):
    return [f"Program Can't Locate {path}", "Please Check And Try Again"]


BOARD = Scenario(
    calls={
        "3": [Call(door("COM2:", "3", "57"), "21:47 Carrier lost: DROPPING caller", notice="57"),
              Call(door("COM2:", "3", "58"), "22:05 Caller logged off"),
              Call(door("COM2:", "3", " 59"), "22:30 Carrier lost: DROPPING caller"),
              # A TARVIK.COM that ends with 32, as a sharing violation on a network drive would
              # end it: a level TARVIK.DOC does not list, to be logged as it is.
              Call(door("COM2:", "3", "60"), "22:41 Caller logged off",
                   before=("REN TARVIK.COM TARVIK.OFF",
                           "COPY {tool}:\\LEVEL32.COM TARVIK.COM >NUL")),
              Call(door("COM2:", "3", "65"), "22:50 Caller logged off",
                   before=("DEL TARVIK.COM",))],
        "4": [Call(door("COM1:", "4", "61"), None, before=("REN TARVIK.OFF TARVIK.COM",)),
              Call(door("COM1:", "4", "62"), "23:10 Carrier lost: DROPPING caller", notice="62"),
              Call(door("COM1:", "4", "63"), "23:20 Carrier lost: DROPPING caller",
                   before=("COPY ACTIVITY.001 NODE4 >NUL",)),
              Call(door("COM1:", "4", "64"), "23:31 Caller logged off",
                   before=("DEL NODE4\\ACTIVITY.001",))],
    },
    logs={"3": "09:00 Node 3 up\r\n", "4": None},
    nodes=("5",), stale=True,
    lines=[("3", "{bbs}\\QUELNOR.ERR deleted unread: it was there before TARVIK ran"),
           ("3", "{drive}\\QUELNOR.ERR deleted unread: it was there before TARVIK ran"),
           ("3", "TARVIK ended with ERRORLEVEL 3"),
           ("3", "TARVIK ended with ERRORLEVEL 32"),
           ("3", "TARVIK.COM is not in the BBS directory"),
           ("4", "TARVIK found no log for the node:"), *report("{bbs}\\ACTIVITY.004"),
           ("4", "TARVIK found no log for the node:"), *report("\\ACTIVITY.004"),
           ("5", "{bbs}\\NODE5 is not there: NODE 5 stops")])

TYPO = Scenario(calls={"3": []}, logs={"3": "09:00 Node 3 up\r\n"}, board="BAORD.BAT",
                lines=[("3", "{bbs}\\BAORD.BAT is not there: NODE 3 stops")])
# Without NODELOG.COM nothing can be logged: the screen says so, and the node stops.
NO_NODELOG = Scenario(
    calls={"3": []}, logs={"3": "09:00 Node 3 up\r\n"}, nodelog=False, lines=[],
    screen=["{bbs}\\NODELOG.COM is not there: NODE 3 stops, and nothing is logged."])


def full_scenario():
    """The full disk's calls, with the logs sized so that each board line ends a cluster, and
    TARVIK.LOG so that after the first line 10 bytes of its last cluster are left: the next line
    is written in part, and must be taken back."""
    first = "Node 3, MM-DD-YYYY HH:MM:SS: TARVIK ended with ERRORLEVEL 101\r\n"
    earlier = "Node 3, 12-31-2026 23:58:00: TARVIK ended with ERRORLEVEL 5\r\n"
    head = "Node 3, 12-31-2026 23:57:00: "
    dots = CLUSTER - 10 - len(first) - len(earlier) - len(head) - 2
    tarvik_log = (head + "." * dots + "\r\n" + earlier).encode()
    line = "21:47 Carrier lost: DROPPING caller"
    log = "09:00 Node 3 up " + "." * (CLUSTER - 18 - len(line) - 2) + "\r\n"
    return Scenario(
        calls={"3": [Call(door("COM2:", "3", "57"), line, notice="57", entry=False)],
               "4": [Call(door("COM1:", "4", "61"), None),
                     Call(door("COM0:", "4", "62"), None)]},
        logs={"3": log, "4": None}, custom=False, tarvik_log=tarvik_log, full=True,
        doors=("3", "4"),
        lines=[("3", "TARVIK ended with ERRORLEVEL 101")],
        screen=[("4", "TARVIK ended with ERRORLEVEL 101"),
                "Not in {bbs}\\TARVIK.LOG: the disk is full",
                ("4", "{bbs}\\QUELNOR.ERR deleted unread: the run that wrote it failed"),
                "Not in {bbs}\\TARVIK.LOG: the disk is full"])


FULL = full_scenario()
# The same disk with no TARVIK.LOG yet: the first line has no room, and the TARVIK.LOG made for it
# must go again.
FULL_NEW = dataclasses.replace(
    FULL, calls={"3": FULL.calls["3"], "4": FULL.calls["4"][1:]}, tarvik_log=b"", lines=[],
    screen=[("3", "TARVIK ended with ERRORLEVEL 101"),
            "Not in {bbs}\\TARVIK.LOG: the disk is full"])

BBS30 = "D:\\BOARDS\\NODES\\TWOLINE\\SYSTEM"  # 30 characters, as long as TARVIK.DOC allows


@dataclasses.dataclass
class Row:
    title: str
    machine: str  # a name of dos_machines.MACHINES
    config: str | None  # CONFIG.SYS; None: the machine's own
    scenario: Scenario
    bbs: str = "C:\\BBS"  # the BBS directory, named in NODE.BAT's setting line


ROWS = [
    Row("MS-DOS, FILES=8", "msdos", "FILES=8\r\n", BOARD),
    Row("MS-DOS, FILES=20", "msdos", "FILES=20\r\n", BOARD, BBS30),
    Row("MS-DOS, board misspelt", "msdos", "FILES=20\r\n", TYPO, BBS30),
    Row("MS-DOS, no NODELOG.COM", "msdos", "FILES=20\r\n", NO_NODELOG),
    Row("MS-DOS, full disk", "msdos", "FILES=20\r\n", FULL),
    Row("MS-DOS, full disk, no TARVIK.LOG yet", "msdos", "FILES=20\r\n", FULL_NEW),
    Row("FreeDOS, FILES=20", "freedos", "FILES=20\r\n", BOARD, BBS30),
    Row("FreeDOS, board misspelt", "freedos", "FILES=20\r\n", TYPO, BBS30),
    Row("FreeDOS, no NODELOG.COM", "freedos", "FILES=20\r\n", NO_NODELOG),
    Row("FreeDOS, full disk", "freedos", "FILES=20\r\n", FULL),
    Row("FreeDOS, full disk, no TARVIK.LOG yet", "freedos", "FILES=20\r\n", FULL_NEW),
    Row("DOSBox", "dos", None, BOARD, "D:\\BOARD"),
    Row("DOSBox on a FAT image", "dos_image", None, BOARD, "D:\\BOARD"),
]


def call_name(node, n):
    return f"CALL{node}{n}.SYS"


def board_batch(tool, bbs, calls):
    """The stand-in board: the node's next call waiting on the tool drive, else the ERRORLEVEL
    that ends NODE.BAT's loop."""
    lines = ["@ECHO OFF"] + [f'IF "%1"=="/N{node}" GOTO N{node}' for node in calls]
    lines += [f"{tool}:\\LEVEL9", "GOTO END"]
    for node, node_calls in calls.items():
        lines.append(f":N{node}")
        lines += [f"IF EXIST {tool}:\\{call_name(node, n)} GOTO C{node}{n}"
                  for n in range(1, len(node_calls) + 1)]
        lines += [f"{tool}:\\LEVEL9", "GOTO END"]
        for n, call in enumerate(node_calls, 1):
            lines += [f":C{node}{n}", bbs[:2], f"CD {bbs[2:]}"]
            lines += [command.format(tool=tool) for command in call.before]
            lines += [f"COPY {tool}:\\{call_name(node, n)} NODE{node}\\DOOR.SYS >NUL",
                      f"DEL {tool}:\\{call_name(node, n)}"]
            if call.log_line:
                lines.append(f"ECHO {call.log_line}>>ACTIVITY.00{node}")
            lines += [f"{tool}:\\LEVEL0", "GOTO END"]
    lines.append(":END")
    return "".join(line + "\r\n" for line in lines).encode()


def node_batch(package, bbs, board):
    """NODE.BAT as shipped, its setting line naming the row's BBS directory and board."""
    text = (package / "NODE.BAT").read_bytes()
    if text.count(SETTING) != 1:
        raise AssertionError(f"NODE.BAT does not begin its work with {SETTING!r}")
    setting = f'IF "%2"=="" %0 {bbs[:2]} {bbs[2:]} {bbs}\\{board} %1\r\n'
    return text.replace(SETTING, setting.encode())


def usage_line(bbs):
    return f"Usage: NODE n runs node n, NODE 3 in {bbs}\\NODE3."


def run(row, machine, package, tools, work):
    """One boot of the row's machine, its drives made from the tree under work: a folder with
    what its drives then hold, and what is left of the files on the tool drive."""
    root = work / "tree"
    bbs, scenario = row.bbs, row.scenario
    case = cases.Case(name="node_batch", tree={}, cwd=bbs,
                      full_drive=bbs[0] if scenario.full else None)
    tool = machine.tool_drive(case.drives())
    top = root / bbs[0] / bbs[3:].replace("\\", "/")
    files = {"ACTIVITY.001": b"09:00 Node 1 up\r\n",
             "BOARD.BAT": board_batch(tool, bbs, scenario.calls),
             "NODE.BAT": node_batch(package, bbs, scenario.board),
             **{name: (package / name).read_bytes()
                for name in ("TARVIK.COM", "NODELOG.COM", "TARVIK.MSG")
                if name != "NODELOG.COM" or scenario.nodelog}}
    if scenario.custom:
        files["QUELNOR.MSG"] = b"X\r\n"
    if scenario.tarvik_log:
        files["TARVIK.LOG"] = scenario.tarvik_log
    files.update({f"ACTIVITY.00{node}": log.encode() for node, log in scenario.logs.items()
                  if log})
    files.update({f"NODE{node}\\DOOR.SYS": door("COM1:", node, "1") for node in scenario.doors})
    for letter in case.drives():
        (root / letter).mkdir(parents=True, exist_ok=True)
    for folder in ["DOS", "UTIL", "TEMP"]:
        (root / "C" / folder).mkdir()
    for folder in ["DISP", *(f"NODE{node}" for node in scenario.calls)]:
        (top / folder).mkdir(parents=True)
    for name, data in files.items():
        (top / name.replace("\\", "/")).write_bytes(data)
    if scenario.stale:
        for folder in (top, root / bbs[0]):
            (folder / "QUELNOR.ERR").write_bytes(b"Program Can't Locate \\ACTIVITY.009\r\n")
    nodes = [*scenario.calls, *scenario.nodes]
    script = "".join(line + "\r\n" for line in [
        "@ECHO OFF", "PROMPT $P$G", "SET TEMP=C:\\TEMP", f"SET PATH=C:\\DOS;C:\\UTIL;{bbs}",
        "CLS", "CALL NODE", f"{tool}:\\SCRCOPY.COM {tool}:\\USAGE.TXT",
        *(f"CALL NODE {node}" for node in nodes), f"{tool}:\\SCRCOPY.COM {tool}:\\SCREEN.TXT",
        f"ECHO BACK>{tool}:\\BACK.TXT",
        machine.end(tool)])
    calls = {call_name(node, n): call.door for node, list_ in scenario.calls.items()
             for n, call in enumerate(list_, 1)}
    on_tool = {"LEVEL0.COM": com(0), "LEVEL9.COM": com(9), "LEVEL32.COM": com(32), **calls,
               **tools}
    drives = machine.drives(root, case)
    try:
        left = machine.boot(drives, script, on_tool,
                            ["BACK.TXT", "USAGE.TXT", "SCREEN.TXT", *calls],
                            row.config or machine.config)
        shutil.copytree(machine.read_back(drives), work / "after")
        return work / "after", left
    finally:
        machine.release(drives)


def lines_pattern(row, lines):
    """A pattern of TARVIK.LOG's or the screen's lines, each date in a group."""
    pattern = ""
    for line in lines:
        if isinstance(line, tuple):
            node, text = line
            pattern += re.escape(f"Node {node}, ") + r"(\d\d-\d\d-\d{4}) [0-2]\d:[0-5]\d:[0-5]\d"
            line = ": " + text
        pattern += re.escape(line.format(bbs=row.bbs, drive=row.bbs[:2])) + r"\r\n"
    return pattern


def screen_text(screen):
    """The screen's lines, each ended by CR LF, a line that filled its row and went on in the next
    joined again."""
    rows = [row.decode("latin-1") for row in dos_host.console_lines(screen)[0]]
    return "".join(row if len(row) == 80 else row + "\r\n" for row in rows)


def check_tarvik_log(row, kept):
    """TARVIK.LOG: what it held, then one line for each unusual end, dated today."""
    pattern = re.escape(row.scenario.tarvik_log.decode("latin-1"))
    pattern += lines_pattern(row, row.scenario.lines)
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
    scenario = row.scenario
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
    names = ["ACTIVITY.001", "BOARD.BAT", "TARVIK.COM", "TARVIK.MSG", "NODE.BAT"]
    names += ["NODELOG.COM"] if scenario.nodelog else []
    names += ["TARVIK.LOG"] if scenario.tarvik_log or scenario.lines else []
    names += ["QUELNOR.MSG"] if scenario.custom else []
    names += [f"ACTIVITY.00{node}" for node, log in scenario.logs.items()
              if log or any(call.log_line for call in scenario.calls[node])]
    names += [f"NODE{node}/DOOR.SYS" for node, calls in scenario.calls.items()
              if calls or node in scenario.doors]
    names += [f"DISP/USER{call.notice}.BBS" for calls in scenario.calls.values()
              for call in calls if call.notice]
    wanted = sorted(f"{top}/{name}" for name in names)
    if found != wanted:
        problems.append(f"files on the disks: {found}, not {wanted}")
    bbs = after / top
    footer = b"\r\n@06@Created by Tarvik V1.0 from Wenlow Software\r\n\r\n@PAUSE@\r\n"
    for node, calls in scenario.calls.items():
        expected = scenario.logs[node] or ""
        for call in calls:
            expected += f"{call.log_line}\r\n" if call.log_line else ""
            if call.notice and call.entry:
                expected += (f'{call.log_line[:5]} Special Message "User{call.notice}.BBS"'
                             " created by Tarvik V1.0\r\n")
            notice = bbs / f"DISP/USER{call.notice}.BBS"
            if call.notice and scenario.custom and notice.is_file() and notice.read_bytes() != \
                    (package / "TARVIK.MSG").read_bytes() + footer:
                problems.append(f"USER{call.notice}.BBS holds {notice.read_bytes()[-120:]!r}")
        log = bbs / f"ACTIVITY.00{node}"
        held = log.read_bytes().decode("latin-1") if log.is_file() else None
        if held != (expected or None):
            problems.append(f"ACTIVITY.00{node} holds {held!r}, not {expected!r}")
    kept = bbs / "TARVIK.LOG"
    problems += check_tarvik_log(row, kept.read_bytes() if kept.is_file() else b"")
    if scenario.screen:
        shown = screen_text(back["SCREEN.TXT"]) if "SCREEN.TXT" in back else ""
        if not re.search(lines_pattern(row, scenario.screen) + "$", shown):
            problems.append(f"the screen ends {shown[-400:]!r}, not with"
                            f" {lines_pattern(row, scenario.screen)!r}")
    return problems


def memory_promised(doc):
    """The KB free that TARVIK.DOC promises a node: TARVIK's own need and NODELOG's on top."""
    tarvik = re.search(r"less free than TARVIK needs when it starts: (\d+) KB", doc)
    nodelog = re.search(r"(\d+) KB\s+free more than TARVIK needs", doc)
    if tarvik is None or nodelog is None:
        raise AssertionError("TARVIK.DOC names no KB that TARVIK and NODELOG need")
    return int(tarvik.group(1)) + int(nodelog.group(1))


def check_memory(machine_name, package, tools, scratch):
    """NODELOG with the memory TARVIK.DOC promises, running a dropped call's whole road."""
    machine = dos_machines.MACHINES[machine_name]()
    kb = memory_promised((package / "TARVIK.DOC").read_bytes().decode("latin-1"))
    root = scratch / f"memory-{machine_name}" / "tree"
    bbs = root / "C" / "BBS"
    for folder in ("NODE3", "DISP"):
        (bbs / folder).mkdir(parents=True)
    for name in ("TARVIK.COM", "NODELOG.COM", "TARVIK.MSG"):
        (bbs / name).write_bytes((package / name).read_bytes())
    line = "21:47 Carrier lost: DROPPING caller"
    files = {"ACTIVITY.001": b"09:00 Node 1 up\r\n", "QUELNOR.MSG": b"X\r\n",
             "ACTIVITY.003": f"{line}\r\n".encode(), "NODE3/DOOR.SYS": door("COM2:", "3", "57")}
    for name, data in files.items():
        (bbs / name).write_bytes(data)
    case = cases.Case(name="node_memory", tree={}, cwd="C:\\BBS\\NODE3")
    tool = machine.tool_drive(case.drives())
    script = "".join(f"{line}\r\n" for line in [
        "@ECHO OFF", "PROMPT $P$G", "SET TEMP=C:\\TEMP", "SET PATH=C:\\DOS;C:\\UTIL;C:\\BBS",
        "C:", "CD \\BBS\\NODE3",
        f"{tool}:\\LOADER.COM /K:{kb} /R:{tool}:\\LOADED.TXT C:\\BBS\\NODELOG.COM 3",
        machine.end(tool)])
    drives = machine.drives(root, case)
    try:
        back = machine.boot(drives, script, tools, ["LOADED.TXT"], "FILES=20\r\n")
        after = pathlib.Path(machine.read_back(drives)) / "C" / "BBS"
        problems = []
        loaded = back.get("LOADED.TXT", b"").decode("latin-1").strip()
        if not loaded.startswith("EXEC=0 EXIT=0 TYPE=0 "):
            problems.append(f"LOADER.COM ran NODELOG with {kb} KB free: {loaded!r}")
        entry = f'{line[:5]} Special Message "User57.BBS" created by Tarvik V1.0'
        log = (after / "ACTIVITY.003").read_bytes().decode("latin-1")
        if log != f"{line}\r\n{entry}\r\n" or not (after / "DISP/USER57.BBS").is_file():
            problems.append(f"with {kb} KB free the log holds {log!r}, the notice"
                            f" {'is' if (after / 'DISP/USER57.BBS').is_file() else 'is not'} there")
        if (after / "TARVIK.LOG").is_file():
            problems.append(f"with {kb} KB free TARVIK.LOG holds"
                            f" {(after / 'TARVIK.LOG').read_bytes()!r}")
        return kb, problems
    except (AssertionError, RuntimeError) as error:
        return kb, [f"{type(error).__name__}: {error}"]
    finally:
        machine.release(drives)


def run_row(row, package, tools, scratch):
    machine = dos_machines.MACHINES[row.machine]()
    # One boot runs both nodes' calls, where the machine's own limit is for a boot of one.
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
    parser.add_argument("--rows", help="only the rows whose title holds this text")
    args = parser.parse_args()
    why = dos_machines.Msdos().missing()
    if why:
        print(f"skipped: {why}")
        return 77
    found = dos_host.find_tools(args.binary)
    tools = {name: found[name] for name in ("QEMUEXIT.COM", "SCRCOPY.COM", "LOADER.COM")}
    rows = []
    for row in ROWS:
        why = dos_machines.MACHINES[row.machine]().missing()
        if args.rows and args.rows not in row.title:
            continue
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
        machines = [] if args.rows else [name for name in ("msdos", "freedos")
                                         if not dos_machines.MACHINES[name]().missing()]
        with concurrent.futures.ThreadPoolExecutor(max_workers=len(rows) + 2) as pool:
            memory = [pool.submit(check_memory, name, package, tools, scratch)
                      for name in machines]
            results = pool.map(lambda row: run_row(row, package, tools, scratch), rows)
            for row, (found, kept) in zip(rows, results):
                problems += [f"{row.title}: {problem}" for problem in found]
                print(f"{row.title}, {row.bbs}: {'failed' if found else 'passed'}; TARVIK.LOG:")
                tail = kept[len(row.scenario.tarvik_log):] \
                    if kept.startswith(row.scenario.tarvik_log) else kept
                print("".join(f"  {line}\n" for line in tail.decode("latin-1").splitlines()),
                      end="")
            for name, done in zip(machines, memory):
                kb, found = done.result()
                title = dos_machines.MACHINES[name].title
                problems += [f"{title}, memory: {problem}" for problem in found]
                print(f"{title}, NODELOG with {kb} KB free: {'failed' if found else 'passed'}")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
