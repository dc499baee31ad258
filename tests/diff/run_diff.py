#!/usr/bin/env python3
"""The check against the run, on random boards (boards.py).

Each board is laid out twice, side by side. `tarvik --check` runs on one copy and the run itself
on the other, with the same environment, user, modes, ACLs, file attributes and mounts. Then:

- the check's status is the run's, unless the check says `Cannot know`;
- the files it names on its `Writes` lines before any `Ends` line are the files the run writes:
  those that appear, go, or change in content, size or modification time (every file's time is
  set to an old one first, so that any write shows). A name is taken through its links: a
  symbolic link by the host path the check shows, a hard link by every name of the file. Where
  the check says `Cannot know`, how far the run gets depends on what only writing tells, and
  the run must write nothing the check does not name. Lines after `Ends` tell what a dropped
  call would meet, and are not compared;
- the check changes nothing on its copy: no file or folder appears or goes, none changes in
  content, size, mode, owner, modification or status-change time; it writes nothing on the
  console, and its exit status is the status it states;
- on a sample of boards the check runs under strace, which must show it opening nothing for
  writing, and making no call that changes a file (write, cut, rename, unlink, link, mode, owner,
  times, new folders), beyond its output on standard output and standard error.

Boards that need root (another user, chattr +i) or a mount (a folder read-only, no inode or no
block left) are skipped, each class saying why, where this machine cannot make them. Each worker
has a mount namespace of its own, so no mount outlives it.

    run_diff.py --binary build/tarvik [--boards 3000] [--seed S] [--jobs N]
    run_diff.py --binary build/tarvik --seed S --board N --keep   (one board, shown and kept)
"""
import argparse
import collections
import ctypes
import dataclasses
import itertools
import multiprocessing
import os
import pathlib
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.dont_write_bytecode = True  # the source tree stays as it was checked out
import boards  # noqa: E402

# The check's lines: a label in the first 14 columns, then its text; its last line states the
# status.
LABEL = 14
STATUS = re.compile(rb"status (\d+)\.")
HOST_PATH = re.compile(rb"  \((/.*)\)$")

# Boards of these classes are not run, each for the fault it waits for: a class stays here only
# while its fault is open, and the test says how many boards it kept out.
HELD_BACK = {
}

# Every file's modification time before a run: 2026-12-21 12:00 UTC.
OLD = 1797854400 * 10**9

# The calls that change a file or the tree, and those that write; an open is one when its flags
# ask for writing.
CHANGING = {"creat", "truncate", "ftruncate", "rename", "renameat", "renameat2", "unlink",
            "unlinkat", "link", "linkat", "symlink", "symlinkat", "chmod", "fchmod", "fchmodat",
            "chown", "fchown", "lchown", "fchownat", "utime", "utimes", "utimensat", "futimesat",
            "mkdir", "mkdirat", "rmdir", "mknod", "mknodat", "fallocate", "setxattr",
            "lsetxattr", "fsetxattr", "removexattr", "lremovexattr", "fremovexattr"}
WRITING = {"write", "writev", "pwrite64", "pwritev", "pwritev2", "sendfile", "copy_file_range",
           "splice"}
OPENING = {"open", "openat", "openat2"}
TRACED = ",".join(sorted(CHANGING | WRITING | OPENING | {"execve"}))
WRITE_FLAGS = re.compile(r"O_WRONLY|O_RDWR|O_CREAT|O_TRUNC|O_APPEND|O_TMPFILE")
CALL = re.compile(r"^(\d+) +(\w+)\((.*)\) += (-?\d+|\?)")
QUOTED = re.compile(r'"(?:[^"\\]|\\.)*"(?:\.\.\.)?')  # a path as strace shows it

CLONE_NEWNS = 0x00020000

# What this worker can make (None: it can), set by start_worker.
POWERS = {}
SCRATCH = None
VERBOSE = False  # one board: what the check said and the run did, even where they agree


def power_reasons(scratch):
    """Why this process cannot make the boards that need a power: {need: reason}."""
    reasons = {}
    for tool, package in (("prlimit", "util-linux"), ("mkfs.ext2", "e2fsprogs")):
        if shutil.which(tool) is None:
            reasons[tool] = f"{tool} ({package}) is missing"
    if os.geteuid() != 0:
        reasons["root"] = "a tree that is not the user's own (chown) needs root"
        reasons["chattr"] = "chattr +i and +a need root (CAP_LINUX_IMMUTABLE)"
        reasons["mount"] = "a mount namespace of its own needs root"
        return reasons
    if shutil.which("setpriv") is None:
        reasons["another user"] = ("setpriv (util-linux), which runs a board as another user,"
                                   " is missing")
        reasons["root"] = reasons["another user"]
    reason = chattr_refused(scratch)
    if reason:
        reasons["chattr"] = reason
    reason = mount_refused(scratch)
    if reason:
        reasons["mount"] = reason
    return reasons


def chattr_refused(scratch):
    if shutil.which("chattr") is None:
        return "chattr (e2fsprogs) is missing"
    probe = pathlib.Path(scratch, "probe")
    probe.write_bytes(b"")
    done = subprocess.run(["chattr", "+i", probe], capture_output=True, text=True)
    subprocess.run(["chattr", "-i", probe], capture_output=True)
    probe.unlink()
    return f"chattr +i is refused here: {done.stderr.strip()}" if done.returncode else None


def mount_refused(scratch):
    """Makes this process's mount namespace its own, or says why it cannot."""
    if shutil.which("mount") is None:
        return "mount (util-linux) is missing"
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNS) != 0:
        return f"unshare(CLONE_NEWNS) is refused here: {os.strerror(ctypes.get_errno())}"
    done = subprocess.run(["mount", "--make-rprivate", "/"], capture_output=True, text=True)
    if done.returncode != 0:
        return f"mount --make-rprivate / is refused here: {done.stderr.strip()}"
    point = pathlib.Path(scratch, "mount")
    point.mkdir()
    done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k,nr_inodes=16", "tarvik-diff",
                           point], capture_output=True, text=True)
    if done.returncode == 0:
        subprocess.run(["umount", point], capture_output=True)
    point.rmdir()
    return f"mount -t tmpfs is refused here: {done.stderr.strip()}" if done.returncode else None


def start_worker(scratch_parent):
    global SCRATCH
    SCRATCH = tempfile.mkdtemp(prefix="worker-", dir=scratch_parent)
    os.chmod(SCRATCH, 0o755)  # a board's user must reach its copies
    POWERS.update(power_reasons(SCRATCH))


# Laying a board out.
def mount(*args):
    done = subprocess.run(["mount", *map(str, args)], capture_output=True, text=True)
    if done.returncode != 0:
        raise CannotMake(f"mount {' '.join(map(str, args))}: {done.stderr.strip()}")


class CannotMake(Exception):
    pass


def fill(folder, kind):
    """Takes every inode, or every block, or every block but those kept for root, of the file
    system at folder."""
    if kind == "no_inode":
        for i in range(10000):
            try:
                os.close(os.open(os.path.join(folder, f"FILL{i:04d}"), os.O_CREAT | os.O_WRONLY,
                                 0o644))
            except OSError:
                return
        raise CannotMake(f"{folder} took 10000 files and gave no ENOSPC")
    fd = os.open(os.path.join(folder, "FILL"), os.O_CREAT | os.O_WRONLY, 0o644)
    try:
        if kind == "root_reserve":
            room = os.statvfs(folder)
            os.write(fd, bytes(room.f_bavail * room.f_frsize))
            if os.statvfs(folder).f_bavail != 0 or os.statvfs(folder).f_bfree == 0:
                raise CannotMake(f"{folder}: no full disk with room for root alone")
            return
        while os.write(fd, bytes(4096)) > 0:
            pass
    except OSError:
        pass
    finally:
        os.close(fd)


def acl(path, uid, bits):
    """An access ACL on path: the owner, group, mask and others as its mode says, and the user
    uid its own bits (the xattr's form: a version, then tag, permissions and id of each entry,
    in the order of their tags)."""
    mode = stat.S_IMODE(os.stat(path).st_mode)
    anyone = 0xFFFFFFFF
    entries = [(0x01, mode >> 6 & 7, anyone), (0x02, bits, uid), (0x04, mode >> 3 & 7, anyone),
               (0x10, 7, anyone), (0x20, mode & 7, anyone)]
    value = struct.pack("<I", 2) + b"".join(struct.pack("<HHI", *e) for e in entries)
    try:
        os.setxattr(path, "system.posix_acl_access", value)
    except OSError as error:
        raise CannotMake(f"this file system takes no ACL ({error.strerror})")


def lay_out(root, board):
    """The board's tree under root, then its mounts, owner, modes, times and file attributes.
    Gives back what undo needs."""
    undo = []
    mounts = {m.path: m for m in board.mounts}
    folders = {p for p, c in board.files.items() if c is boards.DIR}
    for path in board.files:
        parts = path.split("/")
        folders |= {"/".join(parts[:i]) for i in range(1, len(parts))}
    for folder in sorted(folders, key=lambda p: (p.count("/"), p)):
        host = os.path.join(root, folder)
        os.mkdir(host)
        m = mounts.get(folder)
        if m is not None and m.kind == "root_reserve":
            # Half its blocks kept for root, so that a user meets a full disk where root does not.
            image = root + "." + folder.replace("/", "_") + ".img"
            with open(image, "wb") as f:
                f.truncate(1 << 20)
            done = subprocess.run(["mkfs.ext2", "-q", "-F", "-m", "50", "-N", "64", image],
                                  capture_output=True, text=True)
            if done.returncode != 0:
                raise CannotMake(f"mkfs.ext2: {done.stderr.strip()}")
            mount("-o", "loop", image, host)
            undo.append(("umount", host))
        elif m is not None and m.kind != "read_only":
            # A tiny tmpfs: few inodes, or few blocks.
            options = "size=1m,nr_inodes=64" if m.kind == "no_inode" else "size=64k"
            mount("-t", "tmpfs", "-o", options, "tarvik-diff", host)
            undo.append(("umount", host))
    for path, content in sorted(board.files.items()):
        host = os.path.join(root, path)
        if isinstance(content, bytes):
            with open(host, "wb") as f:
                f.write(content)
        elif isinstance(content, boards.Link):
            os.symlink(content.text, host)
        elif content is boards.FIFO:
            os.mkfifo(host)
    for path, content in sorted(board.files.items()):
        if isinstance(content, boards.HardLink):
            os.link(os.path.join(root, content.to), os.path.join(root, path))
    for m in board.mounts:
        if m.kind != "read_only":
            fill(os.path.join(root, m.path), m.kind)
    everything = [root] + [os.path.join(d, n) for d, ds, fs in os.walk(root) for n in ds + fs]
    if board.user is not None and board.chown:
        for path in everything:
            os.lchown(path, board.user, board.user)
    for path, mode in board.modes.items():
        os.chmod(os.path.join(root, path), mode)
    for path, bits in board.acls.items():
        # Owned by root, so that the user's own entry, not the owner's, is the one that counts.
        os.chown(os.path.join(root, path), 0, 0)
        acl(os.path.join(root, path), board.user, bits)
    for path in everything:
        os.utime(path, ns=(OLD, OLD), follow_symlinks=False)
    for m in board.mounts:
        if m.kind == "read_only":
            host = os.path.join(root, m.path)
            mount("--bind", host, host)
            undo.append(("umount", host))
            mount("-o", "remount,bind,ro", host)
    for path, flag in board.attrs.items():
        host = os.path.join(root, path)
        done = subprocess.run(["chattr", f"+{flag}", host], capture_output=True, text=True)
        if done.returncode != 0:
            raise CannotMake(f"chattr +{flag} {path}: {done.stderr.strip()}")
        undo.append(("chattr", host))
    return undo


def remove(path):
    """Removes the tree at path, folders of mode 555 too, where this user is not root."""
    def retry(function, failed, _):
        os.chmod(os.path.dirname(failed), 0o700)
        function(failed)
    try:
        shutil.rmtree(path, onerror=retry)
    except OSError:
        pass


def tear_down(root, undo):
    for what, host in reversed(undo):
        if what == "chattr":
            subprocess.run(["chattr", "-i", "-a", host], capture_output=True)
        else:
            subprocess.run(["umount", "-l", host], capture_output=True)
    remove(root)


def snapshot(root):
    """Every file, link and folder under root: (what is compared, its file's identity)."""
    files = {}
    for folder, dirs, names in os.walk(root):
        for name in dirs + names:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            if stat.S_ISLNK(st.st_mode):
                content = os.readlink(path)
            elif stat.S_ISREG(st.st_mode):
                with open(path, "rb") as f:
                    content = f.read()
            else:
                content = None
            seen = (stat.S_IFMT(st.st_mode), stat.S_IMODE(st.st_mode), st.st_uid, st.st_gid,
                    st.st_size, st.st_mtime_ns, st.st_ctime_ns, content)
            files[os.path.relpath(path, root)] = (seen, (st.st_dev, st.st_ino))
    return files


def written(before, after):
    """The files (not folders) that appeared, went, or changed in content, size or time."""
    out = set()
    for path in set(before) | set(after):
        was, now = before.get(path), after.get(path)
        if was is None or now is None:
            if (was or now)[0][0] != stat.S_IFDIR:
                out.add(path)
        elif was[0][0] != now[0][0]:
            out.add(path)
        elif was[0][0] != stat.S_IFDIR and was[0][4:6] + was[0][7:] != now[0][4:6] + now[0][7:]:
            out.add(path)
    return out


# Running on a copy.
def command_of(board, binary, args, trace=None):
    command = [binary, *args]
    limits = [f"--fsize={board.file_size}"] if board.file_size is not None else []
    limits += [f"--nofile={board.open_files}"] if board.open_files is not None else []
    if limits:
        command = [shutil.which("prlimit"), *limits, "--", *command]
    if board.user is not None:
        command = [shutil.which("setpriv"), f"--reuid={board.user}", f"--regid={board.user}",
                   "--clear-groups", "--", *command]
    if trace is not None:
        command = [shutil.which("strace"), "-f", "-qq", "-s", "512", "-e", "signal=none",
                   "-e", f"trace={TRACED}", "-o", trace, *command]
    return command


def run(board, root, binary, args=(), trace=None):
    env = {k: v.replace("{root}", root) for k, v in board.env.items()}
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    if trace is not None:  # LeakSanitizer does not work under ptrace
        env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS"), "detect_leaks=0"]))
    try:
        done = subprocess.run(command_of(board, binary, args, trace),
                              cwd=os.path.join(root, board.cwd),
                              env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=60,
                              start_new_session=True)
    except subprocess.TimeoutExpired:
        return None, b"", b""
    return done.returncode, done.stdout, done.stderr


def read_check(stdout, root, before):
    """The status the check states, whether it says it cannot know how the run ends, and the
    files (relative to root, every name of each) it names as written; both before any Ends
    line."""
    lines = stdout.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    names, unknown, ended = set(), False, False
    for line in lines:
        label, text = line[:LABEL].strip(), line[LABEL:]
        if label == b"Ends":
            ended = True
        elif label == b"Cannot know" and not ended:  # after Ends: what a dropped call meets
            unknown = True
        elif label == b"Writes" and not ended:
            where = HOST_PATH.search(text)
            if where is None:
                names.add("(no host path) " + text.decode("latin-1"))
                continue
            names.add(os.path.relpath(where.group(1).decode("latin-1"), root))
    identities = {before[n][1] for n in names if n in before}
    names |= {path for path, (_, identity) in before.items() if identity in identities}
    match = STATUS.search(lines[-1]) if lines else None
    return (int(match.group(1)) if match else None), unknown, names


def read_trace(trace, binary):
    """What the check did under strace that writes or changes a file: a list of calls."""
    bad, started, opens = [], False, 0
    with open(trace, encoding="latin-1") as f:
        for line in f:
            call = CALL.match(line)
            if call is None:
                continue
            name, args, result = call.group(2), call.group(3), call.group(4)
            if name == "execve":
                started = started or (binary in args and result == "0")
                continue
            if not started:
                continue  # setpriv, before it becomes the check
            if name in OPENING:
                opens += 1
                flags = QUOTED.split(args, maxsplit=1)
                if len(flags) < 2 or WRITE_FLAGS.search(flags[1]):
                    bad.append(line.strip())
            elif name in WRITING:
                if args.split(",")[0] not in ("1", "2"):
                    bad.append(line.strip())
            elif name in CHANGING:
                bad.append(line.strip())
    if not started:
        bad.append(f"the trace never shows {binary} started")
    elif opens == 0:
        bad.append("the trace shows no open at all")
    return bad


def try_board(board, binary, traced):
    """The problems the board shows, or the reason it cannot be made here (a text)."""
    for need in sorted(boards.needs(board)):
        if POWERS.get(need):
            return need, POWERS[need]
    if board.user is not None and os.geteuid() != 0:
        board = dataclasses.replace(board, user=None)  # not root: its modes bind already
    work = tempfile.mkdtemp(dir=SCRATCH)
    os.chmod(work, 0o755)
    checked, ran = os.path.join(work, "check"), os.path.join(work, "run")
    undo = []
    try:
        try:
            os.mkdir(checked)
            undo += lay_out(checked, board)
            os.mkdir(ran)
            undo += lay_out(ran, board)
        except CannotMake as reason:
            return "what this machine cannot make", str(reason)
        trace = os.path.join(work, "trace") if traced else None
        before_check = snapshot(checked)
        cstatus, cout, cerr = run(board, checked, binary, ("--check",), trace)
        after_check = snapshot(checked)
        before_run = snapshot(ran)
        rstatus, _, _ = run(board, ran, binary)
        after_run = snapshot(ran)

        problems = []
        if cstatus is None or rstatus is None:
            return [("hangs", f"the {'check' if cstatus is None else 'run'} did not end within"
                     " 60 s")]
        changed = sorted(p for p in set(before_check) | set(after_check)
                         if before_check.get(p, (None,))[0] != after_check.get(p, (None,))[0])
        if changed:
            problems.append(("check changed", f"the check changed {changed}"))
        console = [line for line in cerr.split(b"\n") if line and not line.startswith(b"tarvik: ")]
        if console:
            problems.append(("check console", f"the check wrote on the console: {console!r:.300}"))
        foretold, unknown, names = read_check(cout, checked, before_check)
        if foretold is None or foretold % 256 != cstatus:
            problems.append(("check's own status",
                             f"the check ended with {cstatus} and says {cout[-120:]!r}"))
        wrote = written(before_run, after_run)
        if not unknown:
            if foretold != rstatus:
                problems.append(("status", f"the check foretold status {foretold}, the run"
                                 f" ended with {rstatus}"))
            if names != wrote:
                problems.append(("writes", f"the check named {sorted(names)}, the run wrote"
                                 f" {sorted(wrote)}"))
        elif not wrote <= names:
            problems.append(("writes", f"the check cannot know, and named {sorted(names)}; the"
                             f" run wrote {sorted(wrote)}"))
        if trace is not None:
            bad = read_trace(trace, binary)
            if bad:
                problems.append(("opens for writing", "under strace the check " +
                                 "; ".join(bad[:6])))
        if problems or VERBOSE:
            problems.append(("", f"the run ended with {rstatus} and wrote {sorted(wrote)};"
                             " the check said:\n" + "\n".join(
                "       | " + line.decode("latin-1") for line in cout.split(b"\n")[:40])))
        return problems
    finally:
        tear_down(checked, [u for u in undo if u[1].startswith(checked + "/")])
        tear_down(ran, [u for u in undo if u[1].startswith(ran + "/")])
        remove(work)


def one(task):
    seed, number, binary, trace_every = task
    board = boards.make_board(seed, number)
    held = sorted(set(board.classes) & set(HELD_BACK))
    if held:
        return number, board.classes, ("held", held[0]), False
    traced = trace_every > 0 and number % trace_every == 0
    try:
        outcome = try_board(board, binary, traced)
    except Exception as error:  # a board that breaks the harness is a failed board
        outcome = [("harness", f"{type(error).__name__}: {error}")]
    return number, board.classes, outcome, traced


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--boards", type=int, default=3000)
    parser.add_argument("--first", type=int, default=0, help="the first board's number")
    parser.add_argument("--board", type=int, help="this board alone: shown, and with --keep kept")
    parser.add_argument("--seed", default="1")
    parser.add_argument("--only", metavar="CLASS",
                        help="only boards of this class (as the summary names them)")
    parser.add_argument("--jobs", type=int, default=min(8, os.cpu_count() or 1))
    parser.add_argument("--strace-every", type=int, default=10,
                        help="the check of every Nth board runs under strace (0: none)")
    parser.add_argument("--keep", action="store_true",
                        help="with --board: lay it out in ./diff-board-N and leave it there")
    parser.add_argument("--show", type=int, default=2,
                        help="failing boards shown whole for each kind of problem and refusal")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    if args.strace_every and shutil.which("strace") is None:
        print("strace is missing (apt-get install strace): the check's opens are not traced")
        args.strace_every = 0
    elif args.strace_every:
        done = subprocess.run(["strace", "-f", "-qq", "-o", "/dev/null", "true"],
                              capture_output=True, text=True)
        if done.returncode != 0:
            print(f"strace cannot trace here ({done.stderr.strip()}): the check's opens are not"
                  " traced")
            args.strace_every = 0

    if args.board is not None:
        board = boards.make_board(args.seed, args.board)
        print(board.describe())
        if args.keep and board.mounts:
            print("a board with mounts is laid out only in a worker's mount namespace: not kept")
            args.keep = False
        if args.keep:
            root = os.path.abspath(f"diff-board-{args.board}")
            for name in ("check", "run"):
                os.makedirs(os.path.join(root, name))
                lay_out(os.path.join(root, name), board)
            print(f"laid out twice in {root} (check, run); variables as above, {{root}} being"
                  f" either copy; mounts, if any, need a namespace of their own to go")
            return 0
        numbers = [args.board]
        global VERBOSE
        VERBOSE = True
    elif args.only:
        numbers = []
        for number in itertools.count(args.first):
            if len(numbers) == args.boards:
                break
            if args.only in boards.make_board(args.seed, number).classes:
                numbers.append(number)
    else:
        numbers = range(args.first, args.first + args.boards)

    started = time.monotonic()
    tasks = [(args.seed, n, binary, args.strace_every) for n in numbers]
    counts, failed_classes = collections.Counter(), collections.Counter()
    skipped, held, kinds = collections.defaultdict(list), collections.Counter(), {}
    traced = failed = agreed = 0
    shown = {}  # the problems of each failing board
    context = multiprocessing.get_context("fork")
    scratch = tempfile.mkdtemp(prefix="tarvik-diff-")
    os.chmod(scratch, 0o755)  # a board's user must reach its copies
    with context.Pool(args.jobs, initializer=start_worker, initargs=(scratch,)) as pool:
        for number, classes, outcome, was_traced in pool.imap_unordered(one, tasks, chunksize=4):
            if isinstance(outcome, tuple) and outcome[0] == "held":
                held[outcome[1]] += 1
                continue
            if isinstance(outcome, tuple):
                refusal = next((c for c in classes if c in boards.REFUSALS), "?")
                skipped[(outcome[0], outcome[1])].append((number, refusal))
                continue
            counts.update(classes)
            traced += was_traced
            if not outcome or all(not kind for kind, _ in outcome):
                agreed += 1
                for _, text in outcome:
                    print(text)
                continue
            failed += 1
            failed_classes.update(classes)
            refusal = next((c for c in classes if c in boards.REFUSALS), "no refusal")
            for kind, _ in outcome:
                if kind:
                    kinds.setdefault(f"{kind} [{refusal}]", []).append((len(classes), number))
            print(f"FAIL board {number} ({' '.join(classes)}): "
                  + "; ".join(kind for kind, _ in outcome if kind))
            shown[number] = outcome
    seconds = time.monotonic() - started
    remove(scratch)

    for (need, reason), these in sorted(skipped.items()):
        of = collections.Counter(refusal for _, refusal in these)
        print(f"skip {len(these)} boards needing {need} ("
              + ", ".join(f"{name} {count}" for name, count in sorted(of.items()))
              + f"): {reason}")
    for name, count in sorted(held.items()):
        print(f"held back {count} boards of class {name}: waits for {HELD_BACK[name]}")
    told = set()
    for kind, found in sorted(kinds.items()):
        smallest = [n for _, n in sorted(found)[:args.show]]
        print(f"{kind}: {len(found)} boards; the smallest: {', '.join(map(str, smallest))}"
              f" (run_diff.py --seed {args.seed} --board N shows one)")
        for number in smallest:
            if number not in told:
                told.add(number)
                print("  " + boards.make_board(args.seed, number).describe().replace("\n", "\n  "))
                for _, text in shown[number]:
                    print(f"     {text}")
    print(f"classes covered ({len(counts)}): "
          + ", ".join(f"{name} {count}" for name, count in sorted(counts.items())))
    if failed_classes:
        print("classes of the failing boards: "
              + ", ".join(f"{name} {count}" for name, count in failed_classes.most_common()))
    print(f"strace: {traced} checks traced, none may open a file for writing")
    print(f"diff: seed {args.seed}, {agreed} boards agreed, {failed} failed, "
          f"{sum(map(len, skipped.values()))} skipped, {sum(held.values())} held back, in"
          f" {seconds:.1f} s with {args.jobs} workers")
    return 1 if failed or not agreed else 0


if __name__ == "__main__":
    sys.exit(main())
