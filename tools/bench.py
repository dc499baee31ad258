#!/usr/bin/env python3
"""Measures tarvik on the road of a typical run and writes docs/benchmarks.md.

The road: node 3's caller (user record 57) dropped carrier; tarvik runs in C:\\BBS\\NODE3 with
the board as drive C and C:\\BBS as the search list, writes C:\\BBS\\DISP\\User57.BBS with the
built-in text and appends its entry to C:\\BBS\\ACTIVITY.003. The board is the fault sweep's
and the fuzz targets', written by make_board (tests/support/make_board.cpp) with a log of the
size measured. Every measured run starts from a fresh copy of the board, restored outside the
measurement.

Figures: bytes read from the log (strace), against `tail -n 1` and `cat` on the same log, for
logs of 1 KiB, 1 MiB and 1 GiB (sparse); the whole process's time (hyperfine, median) against
/bin/true and a static program that only exits, in the same run; its system calls (strace -f -c)
and their order; its peak resident memory (/usr/bin/time, and VmHWM by gdb); the size of
TARVIK.COM. Then the road on a board whose DISP holds 100,000 notices named in capitals, as DOS
makes them: a repeat caller's (USER57.BBS among them) against the same road with DISP holding
USER57.BBS alone, and a first notice (none in any spelling), which still reads the directory.
Last, the cost of a long last line: the same road on logs whose last line, behind the dropped
call's, is 1, 16 or 256 MiB with no line end, against the short road in the same hyperfine run;
each beside the figures of release 1.1 (HEAD 9e59670), as issue 28 counted them.
"""
import argparse
import datetime
import json
import math
import os
import pathlib
import platform
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
SIZES = [("1 KiB", 1 << 10, False), ("1 MiB", 1 << 20, False), ("1 GiB", 1 << 30, True)]
TARGET_RSS_KIB = 512
# TARVIK.COM's bound, with a fatal stop of its own at every check and the start-up's checks.
TARGET_COM_BYTES = 10 * 1024
TARGET_TAIL_RATIO = 30
# A repeat caller's notice among 100,000 in capitals, against the same road with it alone.
DISP_FILES = 100_000
TARGET_DISP_RATIO = 1.5
# Release 1.1's road (HEAD 9e59670): its system calls, the median of its short road, and what a
# last line of 1, 16 and 256 MiB cost it (issue 28).
BEFORE_CALLS = 98
BEFORE_LINE_MS = {1: 7, 16: 105, 256: 1740}
# Release 1.1 itself, built from the history and measured in the same run as this build.
BEFORE_REVISION = "9e59670"
# At most 85 calls on the road, and a 16 MiB last line at most a fifth of what it costs release
# 1.1, each cost its road's median less its own short road's, in one run on one machine.
TARGET_ROAD_CALLS = 85
TARGET_LINE_FIFTH = 5
LONG_LINES = (1, 16, 256)


class Board:
    """The built-in notice's board from make_board in root, with node 3's log size bytes long:
    drive C with C:\\BBS (ACTIVITY.001, ACTIVITY.003, DISP) and C:\\BBS\\NODE3."""

    def __init__(self, make_board, root, size=None, sparse=False, disp=(), kept=None):
        """disp: names of notices put into DISP first; kept: the one of them that is the
        caller's, written over in place by every run and so left there by the restore."""
        root = pathlib.Path(root)
        command = [make_board, *(["--log-size", str(size)] if size else []),
                   *(["--sparse"] if sparse else []), "built_in_notice", root]
        layout = json.loads(run(command).stdout)
        self.drive = root / layout["drive"]
        self.node = root / layout["node"]
        self.log = root / layout["log"]
        self.notice = root / layout["notice"]
        for name in disp:
            (self.notice.parent / name).write_bytes(b"an earlier caller's notice\r\n")
        self.kept = kept is not None
        if self.kept:
            self.notice = self.notice.parent / kept
        self.search_list = layout["search_list"]
        self.last_entry = layout["last_entry"]
        self.entry = layout["entry"].encode()
        self.pristine = root / "ACTIVITY.003.pristine"
        run(["cp", "--sparse=always", self.log, self.pristine])

    def env(self):
        env = dict(os.environ, TARVIK_DRIVE_C=str(self.drive), TARVIK_PATH=self.search_list)
        env.pop("LC_ALL", None)
        return env

    def restore(self):
        """Back to the state before the call's run; cp keeps a sparse log sparse."""
        run(["cp", "--sparse=always", self.pristine, self.log])
        if not self.kept:
            self.notice.unlink(missing_ok=True)

    def restore_command(self):
        script = f"cp --sparse=always {shlex.quote(str(self.pristine))} {shlex.quote(str(self.log))}"
        if not self.kept:
            script += f" && rm -f {shlex.quote(str(self.notice))}"
        return f"sh -c {shlex.quote(script)}"

    def check_road(self):
        """The run did the road: the notice is there, written whole, in the spelling the board
        expects, and the log ends in the entry."""
        with open(self.log, "rb") as f:
            f.seek(max(0, self.log.stat().st_size - 200))
            tail = f.read()
        found = [p.name for p in self.notice.parent.iterdir()
                 if p.name.upper() == self.notice.name.upper()]
        if found != [self.notice.name] or not self.notice.read_bytes().endswith(b"@PAUSE@\r\n") \
                or not tail.endswith(self.entry):
            sys.exit(f"the run did not take the road: notices {found}, log ends {tail[-100:]!r}")


def run(command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, **kwargs)


TRACE = re.compile(r"^(?:\d+ +)?(\w+)\((\d+)<([^>]*)>.*\) += (-?\d+)")
# An open of any kind, by the file that -y names behind the descriptor it returns.
OPEN = re.compile(r"^(?:\d+ +)?open(?:at2?)?\(.*\) += (\d+)<([^>]*)>$")


def file_io(trace_path, target):
    """Per open of target in an strace -y log: its bytes read and bytes written."""
    target = os.path.realpath(target)
    opens, current = [], {}
    for line in pathlib.Path(trace_path).read_text(errors="replace").splitlines():
        opened = OPEN.match(line)
        if opened and os.path.realpath(opened.group(2)) == target:
            entry = {"read": 0, "written": 0}
            opens.append(entry)
            current[opened.group(1)] = entry
            continue
        call = TRACE.match(line)
        if not call or call.group(3) != target or int(call.group(4)) < 0:
            continue
        entry = current.get(call.group(2))
        if entry is None:
            continue
        if call.group(1) in ("read", "pread64", "readv", "preadv"):
            entry["read"] += int(call.group(4))
        elif call.group(1) in ("write", "pwrite64", "writev", "pwritev"):
            entry["written"] += int(call.group(4))
    return opens


def strace_io(command, target, workdir, **kwargs):
    trace = pathlib.Path(workdir) / "io.trace"
    subprocess.run(["strace", "-f", "-qq", "-y", "-o", trace, "-e",
                    "trace=open,openat,openat2,read,pread64,readv,preadv,write,pwrite64,writev,pwritev",
                    *command], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                   **kwargs)
    return file_io(trace, target)


def measure_bytes(binary, make_board, scratch):
    rows = []
    for label, size, sparse in SIZES:
        root = pathlib.Path(tempfile.mkdtemp(dir=scratch))
        board = Board(make_board, root, size, sparse)
        opens = strace_io([binary], board.log, root, cwd=board.node, env=board.env())
        board.check_road()
        # The reads that find the last entry are those of the opens that write nothing; the
        # append's open reads the log's last block too, for a Ctrl-Z to overwrite.
        finding = sum(o["read"] for o in opens if o["written"] == 0)
        if not opens or finding == 0:
            sys.exit(f"no read of {board.log} in the trace: its form was not understood")
        appending = sum(o["read"] for o in opens if o["written"] > 0)
        board.restore()
        tail = sum(o["read"] for o in strace_io(["tail", "-n", "1", board.log], board.log, root))
        cat = sum(o["read"] for o in strace_io(["cat", board.log], board.log, root))
        bound = 128 * math.ceil((len(board.last_entry) + 2) / 128)
        rows.append({"label": label, "sparse": sparse, "finding": finding,
                     "appending": appending, "bound": bound, "tail": tail, "cat": cat})
        shutil.rmtree(root)
    return rows


def measure_time(binary, board, runs, scratch, others=()):
    """hyperfine's figures of tarvik on the road, and in the same run of the others, (name,
    program) pairs."""
    report = pathlib.Path(scratch) / "hyperfine.json"
    command = ["hyperfine", "-N", "--style", "basic", "--warmup", "20", "--runs", str(runs),
               "--prepare", board.restore_command(), "--export-json", report,
               "-n", "tarvik", str(binary)]
    for name, program in others:
        command += ["-n", name, str(program)]
    run(command, cwd=board.node, env=board.env())
    board.restore()
    results = json.loads(report.read_text())["results"]
    return command, {r["command"]: r for r in results}


FLOOR_NAME = "exit-only (static)"
# The Disp boards: the name of each, the notices put into DISP first, and the caller's among
# them, if any.
_CAPITALS = [f"USER{n}.BBS" for n in range(1, DISP_FILES + 2) if n != 57]
DISP_BOARDS = (
    ("repeat caller, USER57.BBS among 100,000 in capitals",
     _CAPITALS[:DISP_FILES - 1] + ["USER57.BBS"], "USER57.BBS"),
    ("repeat caller, USER57.BBS alone", ["USER57.BBS"], "USER57.BBS"),
    ("first notice, 100,000 in capitals, none of them USER57.BBS", _CAPITALS[:DISP_FILES], None),
)


def measure_disp(binary, make_board, runs, scratch):
    """The road on each Disp board: its time (hyperfine) and the directory reads and lookups of
    one run (strace -c)."""
    rows = []
    for name, disp, kept in DISP_BOARDS:
        root = pathlib.Path(tempfile.mkdtemp(dir=scratch))
        board = Board(make_board, root, disp=disp, kept=kept)
        _, times = measure_time(binary, board, runs, root)
        _, per_call = measure_calls([str(binary)], board, root)
        rows.append({"name": name, "files": len(disp), "time": times["tarvik"],
                     "getdents64": per_call.get("getdents64", 0),
                     "lookups": per_call.get("openat", 0) + per_call.get("newfstatat", 0)})
        shutil.rmtree(root)
    return rows


def build_release(scratch):
    """Release 1.1's tarvik (BEFORE_REVISION), built from this checkout's history into scratch,
    or None where the history is not at hand (a tree without .git) or the build fails."""
    if subprocess.run(["git", "-C", ROOT, "cat-file", "-e", BEFORE_REVISION + "^{commit}"],
                      capture_output=True).returncode != 0:
        return None
    tree = pathlib.Path(scratch) / "release-1.1"
    tree.mkdir()
    try:
        archive = run(["git", "-C", ROOT, "archive", BEFORE_REVISION]).stdout
        subprocess.run(["tar", "-x", "-C", tree], input=archive, check=True)
        run(["cmake", "-S", tree, "-B", tree / "build", "-DTARVIK_TESTS=OFF"])
        run(["cmake", "--build", tree / "build", "-j", str(os.cpu_count()), "--target", "tarvik"])
    except (OSError, subprocess.CalledProcessError):
        return None
    return tree / "build" / "tarvik"


def measure_long_lines(binaries, make_board, runs, scratch):
    """The road on logs whose last line, behind the dropped call's, is n MiB with no line end,
    and the short road (0), for each of binaries ({name: program}), all in one hyperfine run on
    one board: before each run of a command its own log is copied into place and the notice
    removed. The run appends its entry to the long line. {(name, n): hyperfine's result}."""
    root = pathlib.Path(scratch) / "long"
    board = Board(make_board, root)
    logs = {0: board.pristine}
    for mib in LONG_LINES:
        logs[mib] = root / f"ACTIVITY.003.{mib}"
        shutil.copy(board.pristine, logs[mib])
        with open(logs[mib], "ab") as f:
            f.write(b"x" * (mib << 20))
    report = root / "hyperfine.json"
    command = ["hyperfine", "-N", "--style", "basic", "--warmup", "2", "--runs", str(runs),
               "--export-json", report]
    names = {}
    for name, program in binaries.items():
        for mib, log in logs.items():
            script = f"cp {shlex.quote(str(log))} {shlex.quote(str(board.log))} && rm -f " \
                     f"{shlex.quote(str(board.notice))}"
            command += ["--prepare", f"sh -c {shlex.quote(script)}"]
            label = f"{name}, " + ("short road" if mib == 0 else f"{mib} MiB")
            names[label] = (name, mib)
    for label in names:
        command += ["-n", label, str(binaries[names[label][0]])]
    run(command, cwd=board.node, env=board.env())
    board.check_road()
    results = json.loads(report.read_text())["results"]
    shutil.rmtree(root)
    return {names[r["command"]]: r for r in results}


def measure_calls(command, board, scratch):
    board.restore()
    summary = pathlib.Path(scratch) / "calls.txt"
    run(["strace", "-f", "-c", "-o", summary, *command], cwd=board.node, env=board.env())
    if command[0] != "/bin/true":
        board.check_road()
    per_call = {}
    total = None
    for line in summary.read_text().splitlines():
        words = line.split()
        if not words or not re.match(r"^\d+\.\d+$", words[0]):
            continue
        if words[-1] == "total":
            total = int(words[3])
        else:
            per_call[words[-1]] = int(words[3])
    return total, per_call


def call_sequence(command, board, scratch):
    """The calls of one run in order, drive C's folder shortened to C: and the checkout's left
    out of paths."""
    board.restore()
    trace = pathlib.Path(scratch) / "sequence.txt"
    run(["strace", "-qq", "-s", "24", "-o", trace, *command], cwd=board.node, env=board.env())
    lines = []
    for line in trace.read_text(errors="replace").splitlines():
        line = line.replace(str(board.drive), "C:").replace(str(ROOT) + "/", "")
        lines.append(line if len(line) <= 96 else line[:93] + "...")
    return lines


def measure_rss(command, board, runs):
    peaks = []
    for _ in range(runs):
        board.restore()
        done = run(["/usr/bin/time", "-f", "%M", *command], cwd=board.node, env=board.env())
        peaks.append(int(done.stderr.decode().strip().splitlines()[-1]))
    return peaks


def own_peak(command, board):
    """VmHWM of the process itself, read at its exit_group by gdb; None without gdb."""
    if shutil.which("gdb") is None:
        return None
    board.restore()
    done = subprocess.run(["gdb", "-q", "-batch", "-ex", "set startup-with-shell off",
                           "-ex", "catch syscall exit_group", "-ex", "run",
                           "-ex", "info proc status", "--args", *command],
                          cwd=board.node, env=board.env(), capture_output=True, text=True)
    found = re.search(r"VmHWM:\s+(\d+) kB", done.stdout)
    return int(found.group(1)) if found else None


def floor_program(scratch):
    """A static program that only exits: what /usr/bin/time reports for next to nothing."""
    source = pathlib.Path(scratch) / "exit.s"
    source.write_text(".globl _start\n_start:\n mov $60, %eax\n xor %edi, %edi\n syscall\n")
    program = pathlib.Path(scratch) / "exit-only"
    try:
        run(["cc", "-nostdlib", "-static", "-o", program, source])
    except (OSError, subprocess.CalledProcessError):
        return None
    return program


def verdict(ok):
    return "met" if ok else "**missed**"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--com", required=True)
    parser.add_argument("--make-board", required=True, help="tests/support/make_board, built")
    parser.add_argument("--runs", type=int, default=1000)
    parser.add_argument("--disp-runs", type=int, default=200)
    parser.add_argument("--long-runs", type=int, default=20)
    parser.add_argument("--out", default=str(ROOT / "docs/benchmarks.md"))
    parser.add_argument("--command", default="make bench", help="what made the figures")
    args = parser.parse_args()
    binary = pathlib.Path(args.binary).resolve()
    make_board = pathlib.Path(args.make_board).resolve()
    # Times are the machine's as much as the program's: the load it began under is said.
    load = os.getloadavg()[0]
    scratch = tempfile.mkdtemp(prefix="tarvik-bench-")
    try:
        print("bytes read from the log ...", flush=True)
        reads = measure_bytes(binary, make_board, scratch)
        board = Board(make_board, pathlib.Path(scratch) / "road", 1 << 20, False)
        floor = floor_program(scratch)
        print(f"time, {args.runs} runs each ...", flush=True)
        others = [("/bin/true", "/bin/true")] + ([(FLOOR_NAME, floor)] if floor else [])
        time_command, times = measure_time(binary, board, args.runs, scratch, others)
        print("system calls and memory ...", flush=True)
        calls, per_call = measure_calls([str(binary)], board, scratch)
        true_calls, _ = measure_calls(["/bin/true"], board, scratch)
        sequence = call_sequence([str(binary)], board, scratch)
        rss = measure_rss([str(binary)], board, 20)
        true_rss = measure_rss(["/bin/true"], board, 20)
        floor_rss = measure_rss([str(floor)], board, 20) if floor else None
        hwm = own_peak([str(binary)], board)
        print(f"the Disp boards, {args.disp_runs} runs each ...", flush=True)
        disp = measure_disp(binary, make_board, args.disp_runs, scratch)
        print("release 1.1, built from the history ...", flush=True)
        before = build_release(scratch)
        print(f"long last lines, {args.long_runs} runs each ...", flush=True)
        contenders = {"tarvik": binary, **({"release 1.1": before} if before else {})}
        long_lines = measure_long_lines(contenders, make_board, args.long_runs, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    com = pathlib.Path(args.com)
    com_size = com.stat().st_size if com.is_file() else None

    typical = next(r for r in reads if r["label"] == "1 MiB")
    median = times["tarvik"]["median"] * 1e6
    true_median = times["/bin/true"]["median"] * 1e6
    out = []
    w = out.append
    w("# Benchmarks")
    w("")
    w(f"Made by `{args.command}` (`tools/bench.sh`, which runs `tools/bench.py`) on "
      f"{datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC; "
      f"{platform.system()} {platform.release()}, {cpu_name()}, {os.cpu_count()} cores, "
      f"load average {load:.1f} when it began; {tool_versions()}.")
    w("")
    w("The road of every run: node 3's caller, user record 57, dropped carrier; tarvik runs in "
      "`C:\\BBS\\NODE3` (drive C a scratch directory, `TARVIK_PATH=C:\\BBS`), writes "
      "`C:\\BBS\\DISP\\User57.BBS` with the built-in text and appends its entry to "
      "`C:\\BBS\\ACTIVITY.003`, whose last line was "
      f"`{board.last_entry}` ({len(board.last_entry)} characters and CR LF). The board is the "
      "one the fault sweep and the fuzz targets run on, written by `tests/support/make_board` "
      "with a log of the size measured. Each run starts from "
      "a fresh copy of the board, restored outside the measurement (hyperfine's `--prepare`).")
    w("")
    w("## Summary")
    w("")
    w("| figure | measured | target | |")
    w("|---|---|---|---|")
    worst = max(r["finding"] for r in reads)
    w(f"| bytes read from the log to find its last entry, 1 KiB to 1 GiB | {worst} | "
      f"{typical['bound']} (the block bound) | {verdict(worst <= typical['bound'])} |")
    ratio = typical["tail"] / max(1, typical["finding"])
    w(f"| `tail -n 1` reads / tarvik reads, 1 MiB log | {ratio:.0f} times | at least "
      f"{TARGET_TAIL_RATIO} times | {verdict(ratio >= TARGET_TAIL_RATIO)} |")
    w(f"| whole-process time, median of {args.runs} runs | {median:.0f} µs, "
      f"{median / true_median:.2f} of /bin/true's | no more than /bin/true: {true_median:.0f} µs"
      f" | {verdict(median <= true_median)} |")
    if FLOOR_NAME in times:
        floor_median = times[FLOOR_NAME]["median"] * 1e6
        w(f"| the same against a static program that only exits, same run | {median:.0f} µs, "
          f"{median - floor_median:.0f} µs more than its {floor_median:.0f} µs | | |")
    repeat, alone, first = disp
    disp_ratio = repeat["time"]["median"] / alone["time"]["median"]
    w(f"| repeat caller's road, USER57.BBS among {DISP_FILES:,} in capitals / with it alone, "
      f"medians | {disp_ratio:.2f} ({repeat['time']['median'] * 1e3:.2f} / "
      f"{alone['time']['median'] * 1e3:.2f} ms) | at most {TARGET_DISP_RATIO} | "
      f"{verdict(disp_ratio <= TARGET_DISP_RATIO)} |")
    w(f"| first notice, none of {DISP_FILES:,} in capitals its own: the directory read | "
      f"{first['time']['median'] * 1e3:.2f} ms | none | |")
    w(f"| system calls of the run | {calls} (release 1.1: {BEFORE_CALLS}) | at most "
      f"{TARGET_ROAD_CALLS} | {verdict(calls <= TARGET_ROAD_CALLS)} |")
    def cost(name, mib):
        return (long_lines[(name, mib)]["median"] - long_lines[(name, 0)]["median"]) * 1e3

    if ("release 1.1", 16) in long_lines:
        now, then = cost("tarvik", 16), cost("release 1.1", 16)
        w(f"| the cost of a 16 MiB last line, against release 1.1's in the same run | "
          f"{now:.2f} ms, {now / then:.3f} of its {then:.2f} ms (issue 28: 105 ms) | at most "
          f"1/{TARGET_LINE_FIFTH} | {verdict(now <= then / TARGET_LINE_FIFTH)} |")
    else:
        now = cost("tarvik", 16)
        w(f"| the cost of a 16 MiB last line | {now:.2f} ms (release 1.1 not at hand; issue 28: "
          f"105 ms) | at most {BEFORE_LINE_MS[16] / TARGET_LINE_FIFTH:.0f} ms | "
          f"{verdict(now <= BEFORE_LINE_MS[16] / TARGET_LINE_FIFTH)} |")
    peak = statistics.median(rss)
    w(f"| peak resident memory (/usr/bin/time), median of {len(rss)} runs | {peak:.0f} KiB | "
      f"at most {TARGET_RSS_KIB} KiB | {verdict(peak <= TARGET_RSS_KIB)} |")
    if com_size is None:
        w(f"| size of TARVIK.COM | not built ({args.com}) | at most {TARGET_COM_BYTES} bytes | |")
    else:
        w(f"| size of TARVIK.COM | {com_size} bytes | at most {TARGET_COM_BYTES} bytes | "
          f"{verdict(com_size <= TARGET_COM_BYTES)} |")
    w("")
    w("## Bytes read from the activity log")
    w("")
    w("Counted by `strace -f -y -e trace=open,openat,openat2,read,pread64,...` on the log's "
      "descriptors. "
      "tarvik opens the log three times: to test that it is there (nothing read), to read its "
      "last entry backward (the figure that matters), and to append its entry, when it reads "
      "the last block once more for a Ctrl-Z to overwrite. `tail -n 1` and `cat` read the same "
      "log after it is restored.")
    w("")
    w("| log | tarvik: finding the last entry | tarvik: append's Ctrl-Z scan | "
      "block bound | `tail -n 1` | `cat` (from the start) |")
    w("|---|---|---|---|---|---|")
    for r in reads:
        name = r["label"] + (" (sparse)" if r["sparse"] else "")
        w(f"| {name} | {r['finding']} B | {r['appending']} B | {r['bound']} B | "
          f"{r['tail']:,} B | {r['cat']:,} B |")
    w("")
    w("## Time")
    w("")
    shown = " ".join(shlex.quote(str(c)) for c in time_command)
    shown = shown.replace(scratch, "$SCRATCH").replace(str(ROOT) + "/", "")
    w(f"`{shown}`, run in the node's directory with the board's environment (`$SCRATCH` is the "
      "bench's scratch directory); `-N` starts each command without a shell.")
    w("")
    w("| command | median | mean ± σ | min | max |")
    w("|---|---|---|---|---|")
    for name in times:
        r = times[name]
        w(f"| {name} | {r['median'] * 1e6:.0f} µs | {r['mean'] * 1e6:.0f} ± "
          f"{r['stddev'] * 1e6:.0f} µs | {r['min'] * 1e6:.0f} µs | {r['max'] * 1e6:.0f} µs |")
    w("")
    w(f"`{FLOOR_NAME}` is a static program of one system call, exit: what starting any "
      "program costs here, the floor under every figure of the table.")
    w("")
    w(f"## A Disp of {DISP_FILES:,} notices in capitals")
    w("")
    w("The same road on a board whose `DISP` was filled first, as under DOS, with notices "
      "named in capitals (`USER1.BBS`, `USER2.BBS`, ...), and a small log. The run asks for "
      "`Disp` and `User57.BBS`: a name not there as spelled is tried in capitals, one `openat`, "
      "before its directory is read, so a repeat caller's `USER57.BBS` is found at once "
      "whatever else `DISP` holds; a first notice, in no spelling there, is looked for among "
      f"all of `DISP`'s names before it is made. hyperfine, {args.disp_runs} runs each, "
      "the notice and the log restored before each as above (a repeat caller's notice is "
      "written over in place and stays); calls counted by `strace -f -c` of one run.")
    w("")
    w("| board | files in DISP | median | mean ± σ | getdents64 calls | openat and newfstatat "
      "calls |")
    w("|---|---|---|---|---|---|")
    for r in disp:
        t = r["time"]
        w(f"| {r['name']} | {r['files']:,} | {t['median'] * 1e3:.2f} ms | "
          f"{t['mean'] * 1e3:.2f} ± {t['stddev'] * 1e3:.2f} ms | {r['getdents64']} | "
          f"{r['lookups']} |")
    w("")
    w("## A long last line")
    w("")
    w("The road on a log whose last line, behind the dropped call's, is a line of `x` with no "
      "line end: the run reads it back to its start, keeps its last 254 characters, finds the "
      "call's line before it, and appends its entry to it. Each last line and the short road, "
      "for this build and for release 1.1 (built from `" + BEFORE_REVISION + "` where the "
      f"history is at hand), in one hyperfine run of {args.long_runs} runs each on the road's "
      "board, each run's log copied into place and the notice removed before it (hyperfine's "
      "`--prepare`, one per command). The cost of a line is its road's median less the same "
      "program's short road's. "
      "The host reads a file read backward ahead of the reader, in windows that double up to "
      "64 KiB, and the reader passes over a line's rest a block at a time once it holds all it "
      "keeps (the Linux build only).")
    w("")
    w("| program | last line | median | mean ± σ | cost of the line | / its short road | "
      "issue 28's figure |")
    w("|---|---|---|---|---|---|---|")
    for (name, mib), r in long_lines.items():
        line = "short road (31 characters)" if mib == 0 else f"{mib} MiB"
        short = long_lines[(name, 0)]["median"]
        paid = "" if mib == 0 else f"{cost(name, mib):.2f} ms"
        quoted = "" if mib == 0 or name != "release 1.1" else (
            f"{BEFORE_LINE_MS[mib]} ms" if BEFORE_LINE_MS[mib] < 1000
            else f"{BEFORE_LINE_MS[mib] / 1000:.2f} s")
        w(f"| {name} | {line} | {r['median'] * 1e3:.2f} ms | {r['mean'] * 1e3:.2f} ± "
          f"{r['stddev'] * 1e3:.2f} ms | {paid} | {r['median'] / short:.1f} | {quoted} |")
    w("")
    w("## System calls")
    w("")
    w(f"`strace -f -c` of one run: {calls} calls (/bin/true: {true_calls}; release 1.1: "
      f"{BEFORE_CALLS}), execve and exit_group included. Each handle's position is the host's "
      "own (`pread`, `pwrite`: no `lseek`), the size the open's `fstat` found answers the size "
      "asked next, the reader's 128-byte block is the host's own (no allocator), and the "
      "current directory is asked once.")
    w("")
    w("| call | count |")
    w("|---|---|")
    for name, count in sorted(per_call.items(), key=lambda item: (-item[1], item[0])):
        w(f"| {name} | {count} |")
    w("")
    w("The calls in order (`strace -s 24`; `C:` stands for the scratch directory that is drive "
      "C):")
    w("")
    w("```")
    out.extend(sequence)
    w("```")
    w("")
    w("## Memory")
    w("")
    w(f"`/usr/bin/time -f %M` (the kernel's maximum resident set size of the child) over "
      f"{len(rss)} runs: tarvik {min(rss)} to {max(rss)} KiB (median "
      f"{statistics.median(rss):.0f}), /bin/true {min(true_rss)} to {max(true_rss)} KiB (median "
      f"{statistics.median(true_rss):.0f}).")
    if floor_rss:
        w(f"The figure has a floor: the kernel counts the child's image from before its exec, "
          f"a copy of /usr/bin/time, so a static program that does nothing but exit shows "
          f"{min(floor_rss)} to {max(floor_rss)} KiB (median "
          f"{statistics.median(floor_rss):.0f}).")
    if hwm is not None:
        w(f"The process's own peak, VmHWM read by gdb at its exit_group, is {hwm} KiB.")
    w("")
    pathlib.Path(args.out).write_text("\n".join(out) + "\n")
    print("\n".join(out))
    print(f"\nwritten to {args.out}")


def cpu_name():
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.machine()


def tool_versions():
    names = []
    for command in (["strace", "-V"], ["hyperfine", "--version"]):
        try:
            names.append(run(command).stdout.decode().splitlines()[0].replace(" -- version", ""))
        except (OSError, subprocess.CalledProcessError):
            pass
    return ", ".join(names)


if __name__ == "__main__":
    main()
