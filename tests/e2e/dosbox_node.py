#!/usr/bin/env python3
"""Runs examples/dosbox/node.sh, as shipped, for node 3 of a board in DOSBox (headless), with the
Linux tarvik after each call, until the board ends the loop.

The board is board.conf as shipped but for its drive C, a scratch folder. The board itself is a
stand-in, C:\\BBS\\BOARD.BAT, found through board.conf's PATH from the node's directory: for each
call it takes the next DOOR.SYS waiting in C:\\CALLS, puts it in the current directory and its
own line in node 3's log, and ends with ERRORLEVEL 0; with no call left, or when it was not
started for node 3, it ends with 9, the status that stops the node. The calls, in turn: a dropped
carrier (the caller gets the notice, the log the entry), a clean one (nothing), a damaged DOOR.SYS
(tarvik's status 3 and its explanation go into TARVIK.LOG), and one whose DOOR.SYS names node 4,
which has no log (the report goes into TARVIK.LOG and Quelnor.Err is removed). Nothing else may
be left: no marker, no report, no call.
Exits 77 (skipped) where DOSBox is missing.
"""
import argparse
import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import tempfile

from cases import FOOTER, NOTICE, door, entry, lines
from node_batch import com

TOP = pathlib.Path(__file__).resolve().parents[2]
# Five DOSBox starts of under a second each; a run that has not ended by then has hung.
TIMEOUT = 60

LOG = lines("21:02 JANE DOE logged on")
# (DOOR.SYS, the board's line in node 3's log).
CALLS = [
    (door(user="57"), "21:47 JANE DOE DROPPING CARRIER"),
    (door(user="58"), "22:05 JANE DOE logged off"),
    (door(user=" 59"), "22:30 JANE DOE DROPPING CARRIER"),
    (door(node="4", user="60"), "22:45 JANE DOE DROPPING CARRIER"),
]
REPORT = "Program Can't Locate C:\\BBS\\ACTIVITY.004; Please Check And Try Again"


def board_batch():
    """The stand-in board: the next call waiting in C:\\CALLS, else the status that stops the
    node."""
    batch = ["@ECHO OFF", 'IF NOT "%1"=="/N3" GOTO STOP']
    batch += [f"IF EXIST C:\\CALLS\\CALL{n}.SYS GOTO CALL{n}" for n in range(1, len(CALLS) + 1)]
    batch += [":STOP", "C:\\CALLS\\LEVEL9", "GOTO END"]
    for n, (_, line) in enumerate(CALLS, 1):
        batch += [f":CALL{n}", f"COPY C:\\CALLS\\CALL{n}.SYS DOOR.SYS >NUL",
                  f"DEL C:\\CALLS\\CALL{n}.SYS", f"ECHO {line}>>C:\\BBS\\ACTIVITY.003",
                  "C:\\CALLS\\LEVEL0", "GOTO END"]
    batch.append(":END")
    return lines(*batch).encode()


def explanation(binary, scratch):
    """The line tarvik itself gives on standard error for the damaged DOOR.SYS."""
    c = scratch / "alone"
    (c / "BBS/NODE3").mkdir(parents=True)
    (c / "BBS/ACTIVITY.001").write_bytes(b"")
    (c / "BBS/NODE3/DOOR.SYS").write_text(CALLS[2][0], encoding="latin-1", newline="")
    done = subprocess.run([binary], cwd=c / "BBS/NODE3", capture_output=True, text=True,
                          env=dict(os.environ, TARVIK_DRIVE_C=str(c), TARVIK_PATH="C:\\BBS"),
                          stdin=subprocess.DEVNULL, start_new_session=True)
    found = [line for line in done.stderr.splitlines() if line.startswith("tarvik:")]
    if done.returncode != 3 or len(found) != 1:
        raise RuntimeError(f"tarvik on the damaged DOOR.SYS: status {done.returncode},"
                           f" {done.stderr!r}")
    return found[0]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True, help="the Linux tarvik")
    parser.add_argument("--script", default=TOP / "examples/dosbox/node.sh")
    args = parser.parse_args()
    if shutil.which("dosbox") is None:
        print("skipped: dosbox is not installed")
        return 77
    script = pathlib.Path(args.script)
    with tempfile.TemporaryDirectory(prefix="tarvik-dosbox-node-") as scratch:
        scratch = pathlib.Path(scratch)
        c = scratch / "drive c"  # a blank in the path, as the quotes of a mount allow
        files = {"BBS/ACTIVITY.001": lines("09:00 Node 1 up").encode(),
                 "BBS/ACTIVITY.003": LOG.encode(), "BBS/BOARD.BAT": board_batch(),
                 "CALLS/LEVEL0.COM": com(0), "CALLS/LEVEL9.COM": com(9)}
        files.update({f"CALLS/CALL{n}.SYS": data.encode("latin-1")
                      for n, (data, _) in enumerate(CALLS, 1)})
        for name, data in files.items():
            (c / name).parent.mkdir(parents=True, exist_ok=True)
            (c / name).write_bytes(data)
        (c / "BBS/DISP").mkdir()
        (c / "BBS/NODE3").mkdir()
        # The shipped configuration with the scratch folder as drive C.
        conf, count = re.subn(r"(?m)^mount c .*$", f'mount c "{c}"',
                              (script.parent / "board.conf").read_text())
        if count != 1:
            print(f"board.conf has {count} lines that mount drive C, not one")
            return 1
        (scratch / "board.conf").write_text(conf)
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy",
                   HOME=str(scratch), BOARD_CONF=str(scratch / "board.conf"),
                   TARVIK=args.binary, MODEM="disabled")
        # A session of its own: no terminal for tarvik's console, and all of it ended on a hang.
        run = subprocess.Popen(["sh", script, "3"], cwd=scratch, env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, start_new_session=True)
        try:
            _, err = run.communicate(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            os.killpg(run.pid, signal.SIGKILL)
            run.communicate()
            kept = c / "BBS/TARVIK.LOG"
            kept = kept.read_bytes()[-400:] if kept.is_file() else b""
            print(f"node.sh did not end within {TIMEOUT} s; TARVIK.LOG ends {kept!r}")
            return 1
        err = err.decode("latin-1")
        problems = []
        if run.returncode != 0:
            problems.append(f"node.sh ended with status {run.returncode}: {err[-2000:]}")

        found = sorted(str(p.relative_to(c)).upper() for p in c.rglob("*") if p.is_file())
        wanted = sorted(["BBS/ACTIVITY.001", "BBS/ACTIVITY.003", "BBS/BOARD.BAT",
                         "BBS/TARVIK.LOG", "BBS/DISP/USER57.BBS", "BBS/NODE3/DOOR.SYS",
                         "CALLS/LEVEL0.COM", "CALLS/LEVEL9.COM"])
        if found != wanted:
            problems.append(f"files on C: {found}, not {wanted}")
        notice = c / "BBS/DISP/USER57.BBS"
        if notice.is_file() and notice.read_bytes() != (NOTICE + FOOTER).encode():
            problems.append(f"USER57.BBS holds {notice.read_bytes()!r}")
        log = (c / "BBS/ACTIVITY.003").read_bytes().decode("latin-1")
        expected = (LOG + lines(CALLS[0][1]) + entry("21:47")
                    + lines(*(line for _, line in CALLS[1:])))
        if log != expected:
            problems.append(f"ACTIVITY.003 holds {log!r}, not {expected!r}")

        # One line for each unusual end: the damaged DOOR.SYS, the missing log; each with the
        # time and the node.
        kept = c / "BBS/TARVIK.LOG"
        kept = kept.read_bytes().decode("latin-1") if kept.is_file() else ""
        stamp = r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node 3: "
        wanted = [f"tarvik ended with status 3; {explanation(args.binary, scratch)}", REPORT]
        pattern = "".join(stamp + re.escape(what) + "\r\n" for what in wanted)
        if not re.fullmatch(pattern, kept):
            problems.append(f"TARVIK.LOG holds {kept!r}, not {wanted} after the time and node")
        # What tarvik printed stays in sight: the report goes to standard error where there is
        # no terminal.
        if "Program Can't Locate C:\\BBS\\ACTIVITY.004" not in err:
            problems.append(f"node.sh's standard error lacks the report: {err[-2000:]!r}")
    for problem in problems:
        print(problem)
    print("failed" if problems else "passed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
