#!/usr/bin/env python3
"""Runs the end-to-end table (cases.py) against a built tarvik on one host.

Each case lays its fixture tree out in a scratch folder, one sub-folder per DOS drive, runs the
program there with the case's current directory and PATH, and then checks the exit status, the
standard output, the console lines and every file of the tree: the files the case names must
hold what it says (or be absent), and every other file must be exactly as it was.

With --elf, each fatal stop's location is traced back to the function that the case names; with
--doc, the TARVIK.DOC of the DOS package made from the program under test, the offset of each
DOS fatal stop must also be in that DOC's table, with the words of the check it traces to.
"""
import argparse
import dataclasses
import concurrent.futures
import importlib.machinery
import os
import pathlib
import re
import shutil
import socket
import stat
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import cases as table  # noqa: E402

DIR = table.DIR
TOP = pathlib.Path(__file__).resolve().parents[2]
places = importlib.machinery.SourceFileLoader(
    "fatal_places", str(TOP / "tools" / "fatal_places.py")).load_module()


def drive_folder(root, letter):
    return pathlib.Path(root) / letter.upper()


def host_path(root, dos_path):
    """The host path of a DOS path of the table ("C:\\BBS\\X"), spelled as written."""
    letter, rest = dos_path[0], dos_path[2:]
    names = [n for n in rest.split("\\") if n]
    return drive_folder(root, letter).joinpath(*names)


def lay_out(root, case):
    for letter in case.drives():
        drive_folder(root, letter).mkdir(parents=True, exist_ok=True)
    for dos_path, content in case.tree.items():
        path = host_path(root, dos_path)
        if content is DIR:
            path.mkdir(parents=True, exist_ok=True)
            continue
        path.parent.mkdir(parents=True, exist_ok=True)
        if isinstance(content, table.Sparse):
            with open(path, "wb") as f:
                try:
                    f.truncate(content.size)
                except OSError as error:
                    raise table.CannotMake(f"this file system takes no sparse file of"
                                           f" {content.size} bytes ({error})")
                for at, data in (*content.pieces, (content.size - len(content.tail), content.tail)):
                    f.seek(at)
                    f.write(data)
        elif isinstance(content, table.Node):
            make_node(path, content)
        else:
            path.write_bytes(table.as_bytes(content))
    for dos_path, mode in case.modes.items():
        os.chmod(host_path(root, dos_path), mode)


def make_node(path, node):
    if node.kind == "fifo":
        os.mkfifo(path)
    elif node.kind == "socket":
        # A socket's path is short; it is bound beside the scratch folder and moved into place.
        short = tempfile.mktemp(prefix="tv", dir=path.parent)
        with socket.socket(socket.AF_UNIX) as listener:
            here = os.getcwd()
            listener.bind(os.path.relpath(short, here) if len(short) > 100 else short)
        os.rename(short, path)
    else:
        try:
            os.mknod(path, stat.S_IFCHR | 0o666, os.makedev(node.major, node.minor))
        except PermissionError:
            raise table.CannotMake("mknod needs root")


def large_view(read, size):
    """What stands for a large file: its size, its bytes around 2 GiB and its last bytes."""
    around = read((1 << 31) - 4096, 8192) if size > (1 << 31) + 4096 else b""
    return ("large", size, around, read(size - 4096, 4096))


def snapshot(root):
    """Every file under the scratch folder, keyed by its DOS path in upper case."""
    files = {}
    root = pathlib.Path(root)
    for path in sorted(root.rglob("*")):
        rel = path.relative_to(root)
        key = rel.parts[0] + ":\\" + "\\".join(rel.parts[1:])
        key = key.upper()
        mode = path.lstat().st_mode
        if path.is_symlink():
            files[key] = ("link", os.readlink(path))
        elif path.is_dir():
            files[key] = DIR
        elif not stat.S_ISREG(mode):  # never opened: a FIFO would wait
            files[key] = ("node", stat.S_IFMT(mode), path.lstat().st_rdev)
        elif path.stat().st_size > 64 * 1024 * 1024:
            with open(path, "rb") as f:
                def read(offset, count):
                    f.seek(offset)
                    return f.read(count)
                files[key] = large_view(read, path.stat().st_size)
        else:
            files[key] = path.read_bytes()
    return files


FATAL = re.compile(rb"^Runtime error (\d{3}) at [0-9A-F]{4}:[0-9A-F]{4}\.\r?\n\Z")
# The line on standard error that says what stopped the run: an operation on a DOS path, with its
# host path where it has one (absolute, or said to be relative to a removed current directory),
# and why; or the run's own refusal of the drop file.
SAID = re.compile(rb"^tarvik: ((open|create|append to|read|write|close) [^ ]+"
                  rb"( \((/.*|.*, relative to the current directory, which was removed)\))?: .+"
                  rb"|DOOR\.SYS line (4 is not a node|26 is not a record) number: .+)$")
WARNING = b"tarvik: warning: "


def check_warned(case, warned, root):
    """The warnings of a Linux run: exactly those the case names, in their order."""
    want = [w.replace("{C}", str(drive_folder(root, "C"))).encode("latin-1") for w in case.warns]
    return [] if warned == want else [f"standard error warns {warned!r}, expected {want!r}"]


def check_said(case, said, says):
    """The `tarvik: ` lines of a Linux run: one for a fatal stop, none otherwise."""
    if case.fatal is None:
        return [f"standard error says {said!r}, expected nothing"] if said else []
    if len(said) != 1 or not SAID.match(said[0]):
        return [f"standard error says {said!r}, expected one line of what failed"]
    if says is not None and said[0] not in says:
        return [f"standard error says {said[0]!r}, expected {' or '.join(map(repr, says))}"]
    return []


def check(case, before, after, status, stdout, console, trim_console=False, end=b"\n"):
    """stdout and console are None where the run's descriptor was closed or broken: unseen."""
    problems = []
    if case.fatal is not None:
        match = FATAL.match(stdout) if stdout is not None else None
        if stdout is not None and (not match or int(match.group(1)) != case.fatal):
            problems.append(f"standard output {stdout!r}, expected the fatal stop {case.fatal:03d}")
        if status != case.fatal % 256:
            problems.append(f"exit status {status}, expected {case.fatal % 256}")
    elif stdout is None:
        if status != 0:
            problems.append(f"exit status {status}, expected 0")
    elif case.output:
        for text in case.output:
            if text not in stdout:
                problems.append(f"standard output {stdout!r:.300} lacks {text!r}")
        body = stdout[:-len(end)] if stdout.endswith(end) else None
        width = case.width or 1 << 16
        if body is None or any(len(line) > width or line.endswith(b"\r")
                               for line in body.split(end)):
            problems.append(f"standard output {stdout!r:.300} is not lines of at most {width}"
                            f" columns ended by {end!r}")
    else:
        if stdout != b"":
            problems.append(f"standard output {stdout!r}, expected none")
        if status != 0:
            problems.append(f"exit status {status}, expected 0")
    if case.console is not None and console is not None:
        expected = [table.as_bytes(line) for line in case.console]
        if trim_console:  # a screen shows no trailing blanks
            expected = [line.rstrip(b" ") for line in expected]
        if console != expected:
            problems.append(f"console {console!r}, expected {expected!r}")
    expected_files = dict(before)
    for dos_path, content in case.after.items():
        key = dos_path.upper()
        if content is None:
            expected_files.pop(key, None)
        elif content is DIR:
            expected_files[key] = DIR
        elif isinstance(content, table.Sparse):
            expected_files[key] = large_view(content.read, content.size)
        else:
            expected_files[key] = table.as_bytes(content)
    for key in sorted(set(expected_files) | set(after)):
        want, got = expected_files.get(key), after.get(key)
        if want == got:
            continue
        if got is None:
            problems.append(f"{key} is missing")
        elif want is None:
            problems.append(f"{key} appeared: {got!r:.200}")
        else:
            problems.append(f"{key} holds {got!r:.300}, expected {want!r:.300}")
    return problems


# Runs a program with no file larger than argv[1] bytes, as on a disk with no more room: a write
# past it is cut short, then fails with EFBIG, where SIGXFSZ would otherwise end the process.
FULL_DISK = ("import os, resource, signal, sys;"
             " signal.signal(signal.SIGXFSZ, signal.SIG_IGN);"
             " resource.setrlimit(resource.RLIMIT_FSIZE, (int(sys.argv[1]),) * 2);"
             " os.execv(sys.argv[2], sys.argv[2:])")


# Runs a program as a case's process conditions say (argv[1]: the descriptors to close, those
# already a pipe whose reader has gone, the file-size limit or -1, the descriptors' limit or -1,
# and 1 to remove the current directory): SIGPIPE and SIGXFSZ at their default actions, which
# Python itself ignores, the limits set, the descriptors closed, the directory removed.
PROCESS = ("import os, resource, signal, sys;"
           " closed, limit, files, gone = sys.argv[1].split(':');"
           " [signal.signal(s, signal.SIG_DFL) for s in (signal.SIGPIPE, signal.SIGXFSZ)];"
           " int(limit) < 0 or resource.setrlimit(resource.RLIMIT_FSIZE, (int(limit),) * 2);"
           " int(files) < 0 or resource.setrlimit(resource.RLIMIT_NOFILE, (int(files),) * 2);"
           " gone == '0' or os.rmdir(os.getcwd());"
           " [os.close(int(fd)) for fd in closed.split(',') if fd];"
           " os.execv(sys.argv[2], sys.argv[2:])")


# Runs a program as a job in the background of a terminal (argv[1], argv[2]: the pseudo-
# terminal's master and slave): this process, a session leader, takes the terminal as its
# controlling terminal, sets tostop, and starts the program in a process group of its own, which
# is then not the terminal's foreground group, with the terminal as descriptors 0 to 2. A
# program that the terminal stops is killed (exit status 250). What reached the terminal is
# written to standard output.
BACKGROUND = ("import fcntl, os, signal, sys, termios;"
              " master, slave = int(sys.argv[1]), int(sys.argv[2]);"
              " fcntl.ioctl(slave, termios.TIOCSCTTY, 0);"
              " modes = termios.tcgetattr(slave); modes[3] |= termios.TOSTOP;"
              " termios.tcsetattr(slave, termios.TCSANOW, modes);"
              " pid = os.fork();\n"
              "if pid == 0:\n"
              " os.setpgid(0, 0); [os.dup2(slave, fd) for fd in (0, 1, 2)];"
              " os.close(master); os.close(slave); os.execv(sys.argv[3], sys.argv[3:])\n"
              "_, status = os.waitpid(pid, os.WUNTRACED)\n"
              "if os.WIFSTOPPED(status):\n"
              " os.kill(pid, signal.SIGKILL); os.waitpid(pid, 0); code = 250\n"
              "else:\n"
              " code = os.waitstatus_to_exitcode(status)\n"
              "os.set_blocking(master, False); seen = b''\n"
              "while True:\n"
              " try: got = os.read(master, 4096)\n"
              " except OSError: break\n"
              " if not got: break\n"
              " seen += got\n"
              "sys.stdout.buffer.write(seen); sys.exit(code)")


class LinuxHost:
    name = "linux"
    check_switch = "--check"

    def __init__(self, binary):
        self.binary = os.path.abspath(binary)

    def images(self, case):
        return False

    def run(self, root, case, wrap=()):
        """wrap: a command the program is run under (strace's), its arguments given."""
        env = {"TARVIK_DRIVE_C": str(drive_folder(root, "C"))}
        for letter in case.drives():
            env[f"TARVIK_DRIVE_{letter}"] = str(drive_folder(root, letter))
        if case.path is not None:
            env["PATH"] = case.path
        for name, value in case.env.items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value.replace("{C}", str(drive_folder(root, "C")))
        cwd = host_path(root, case.cwd)
        # A session of its own has no controlling terminal, so console lines go to stderr.
        command = [*wrap, self.binary, *case.args]
        if case.user is not None:
            command = [shutil.which("setpriv") or "setpriv", f"--reuid={case.user}",
                       f"--regid={case.user}", "--clear-groups", "--", *command]
        if case.full_drive:
            command = [sys.executable, "-c", FULL_DISK, str(table.CLUSTER), *command]
        process = case.process
        if process is None:
            done = subprocess.run(command, cwd=cwd, env=env,
                                  stdin=subprocess.DEVNULL, capture_output=True, timeout=60,
                                  start_new_session=True)
            return (done.returncode, done.stdout) + self.console(done.stderr)
        if process.inject:
            command = strace(*(f"-P{host_path(root, dos_path).resolve()}" for dos_path, _, _
                               in process.inject),
                             *(f"-einject={calls}:error={errno_name}:when=1+"
                               for _, calls, errno_name in process.inject)) + command
        if process.background:
            master, slave = os.openpty()
            try:
                done = subprocess.run([sys.executable, "-c", BACKGROUND, str(master), str(slave),
                                       *command], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                      capture_output=True, timeout=60, start_new_session=True,
                                      pass_fds=(master, slave))
            finally:
                os.close(master)
                os.close(slave)
            # Every line that reached the terminal, which is standard output and error too, is
            # its console; with a terminal's line ends.
            seen = done.stdout.replace(b"\r\n", b"\n").split(b"\n")
            return done.returncode, None, seen[:-1] if seen[-1] == b"" else seen, None
        conditions = (",".join(str(fd) for fd in process.closed) + ":"
                      + str(-1 if process.file_size is None else process.file_size) + ":"
                      + str(-1 if process.descriptors is None else process.descriptors) + ":"
                      + str(int(process.cwd_removed)))
        command = [sys.executable, "-c", PROCESS, conditions, *command]
        reader, writer = os.pipe()
        os.close(reader)  # the reader has gone before the run starts
        streams = {fd: writer if fd in process.broken else subprocess.PIPE for fd in (1, 2)}
        try:
            done = subprocess.run(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                  stdout=streams[1], stderr=streams[2], timeout=60,
                                  start_new_session=True)
        finally:
            os.close(writer)
        # What went to a descriptor that was closed or broken is not seen.
        unseen = set(process.closed) | set(process.broken)
        stdout = None if 1 in unseen else done.stdout
        console, said = (None, None) if 2 in unseen else self.console(done.stderr)
        return done.returncode, stdout, console, said

    @staticmethod
    def console(stderr):
        console = stderr.split(b"\n")
        if console and console[-1] == b"":
            console.pop()
        # What a fatal stop says it stopped on, and warnings, apart from the console lines.
        said = [line for line in console if line.startswith(b"tarvik: ")]
        console = [line for line in console if not line.startswith(b"tarvik: ")]
        return console, said


def strace(*options):
    """strace, quiet and writing its trace nowhere, with options, or CannotMake."""
    found = shutil.which("strace")
    if found is None:
        raise table.CannotMake("strace is not installed (apt-get install strace)")
    return [found, "-f", "-qq", "-o", "/dev/null", *options, "--"]


def last_line(data):
    """The log's last line as a run reads it backward: 128-byte blocks from the end, each
    without its trailing Ctrl-Z bytes, then what lies between the last two line feeds."""
    blocks, end = [], len(data)
    while end > 0:
        block = data[max(0, end - 128):end].rstrip(b"\x1a")
        blocks.insert(0, block or b"\n")
        end = max(0, end - 128)
    text = b"".join(blocks)
    lines_read = text.split(b"\n")
    line = lines_read[-2] if len(lines_read) > 1 else b""
    return line[:-1] if line.endswith(b"\r") else line


def run_kills(host, case, keep):
    """A kill at each system call of the append to case.process.kills (Process.kills)."""
    dos_path = case.process.kills
    key = dos_path.upper()
    root = tempfile.mkdtemp(prefix=f"tarvik-{case.name}-")
    problems = []
    try:
        def fresh():
            shutil.rmtree(root, ignore_errors=True)
            os.mkdir(root)
            lay_out(root, case)
            return snapshot(root), str(host_path(root, dos_path).resolve())

        before, target = fresh()
        plain = dataclasses.replace(case, process=None)
        trace = pathlib.Path(root).with_suffix(".trace")
        # The calls on the file, in order, from a run that is not killed.
        tracer = strace("-P" + target)
        tracer[tracer.index("/dev/null")] = str(trace)
        host.run(root, plain, wrap=tracer)
        names = [re.match(r"\d+\s+(\w+)\(", line).group(1)
                 for line in trace.read_text().splitlines() if re.match(r"\d+\s+\w+\(", line)]
        trace.unlink()
        writes = [i for i, name in enumerate(names)
                  if name in ("write", "pwrite64", "writev", "pwritev")]
        if not writes:
            return [f"no write of {dos_path} in the run: {names}"]
        first = writes[0]
        # Its last opening before the first write: the call after the close before it, since a
        # file opened by a name relative to its directory's handle is not seen opened.
        closes = [i for i in range(first) if names[i] == "close"]
        start = closes[-1] + 1 if closes else 0
        old = table.as_bytes(case.tree[dos_path])
        whole = table.as_bytes(case.after[dos_path])
        want_line = last_line(whole)
        for at in range(start, len(names)):
            name, nth = names[at], names[:at + 1].count(names[at])
            where = f"killed at {name} #{nth} on {dos_path}"
            fresh()
            status, *_ = host.run(root, plain, wrap=strace(
                "-P" + target, f"-einject={name}:signal=KILL:when={nth}"))
            if status != -9:
                problems.append(f"{where}: exit status {status}, expected the kill")
            killed = snapshot(root)
            now = killed.get(key)
            entry_whole = (now is not None and now.startswith(whole)
                           and now[len(whole):].strip(b"\x1a") == b"")
            if now != old and not entry_whole:
                problems.append(f"{where}: {dos_path} neither as it was nor with the entry whole:"
                                f" {now[-200:]!r}")
                continue
            if entry_whole and last_line(now) != want_line:
                problems.append(f"{where}: the next run reads {last_line(now)!r} as the last line")
            status, stdout, console, *_ = host.run(root, plain)
            after = snapshot(root)
            if now == old:
                problems += [f"{where}, the next run: {p}"
                             for p in check(plain, before, after, status, stdout, console)]
            elif after != killed or status != 0 or stdout != b"":
                problems.append(f"{where}: the next run changed what the kill left, or ended with"
                                f" {status} {stdout!r}")
        return problems
    except table.CannotMake as reason:
        SKIPS[case.name] = str(reason)
        return None
    except Exception as error:
        return [f"{type(error).__name__}: {error}"]
    finally:
        if not keep:
            shutil.rmtree(root, ignore_errors=True)


# The standard output of each fatal case, by case name: where its fatal stop happened.
STOPS = {}
# Why a case was skipped, by case name.
SKIPS = {}


def read_places(doc, binary):
    """The table of the DOS package's TARVIK.DOC, {offset: words}, and what is wrong with it:
    the package must be that of the program under test, whose offsets the table gives."""
    doc = pathlib.Path(doc)
    if not doc.is_file():
        return {}, [f"{doc} is not made (make dist)"]
    shipped = doc.parent / "TARVIK.COM"
    if not shipped.is_file() or shipped.read_bytes() != pathlib.Path(binary).read_bytes():
        return {}, [f"{shipped} is not {binary}: the package is of another build (make dist)"]
    found = places.read_table(doc.read_bytes().decode("ascii"))
    return found, [] if found else [f"{doc} holds no table of fatal places"]


def place_problems(name, location, frames, table_rows):
    """The row of the DOC's table for location's offset must hold the words of the check that
    location traces to (frames, innermost first)."""
    offset = int(location.split(":")[1], 16)
    row = table_rows.get(offset)
    if row is None:
        return [f"{name}: the offset {offset:04X} of {location} is not in TARVIK.DOC's table"]
    _, file, line = frames[0]
    words = places.words_at(TOP / file, int(line)) if (TOP / file).is_file() else None
    if row != words:
        return [f"{name}: TARVIK.DOC says {offset:04X} is {row!r}; it is {file}:{line},"
                f" whose words are {words!r}"]
    return []


def check_locations(cases, host, elf, table_rows=None):
    """Each fatal stop's location leads back to the function the case names, and cases that
    fail in different operations show different locations. Given the DOC's table, a DOS
    stop's offset must be in it with the words of the check it leads back to."""
    loader = importlib.machinery.SourceFileLoader("where", str(TOP / "tools" / "where"))
    where = loader.load_module()
    kind = "linux" if host == "linux" else "dos"
    problems, operations = [], {}
    for case in cases:
        stdout = STOPS.get(case.name)
        if stdout is None:
            continue
        if case.where is None:
            problems.append(f"{case.name}: a fatal case names no function and operation (where)")
            continue
        match = re.search(rb" at ([0-9A-F]{4}:[0-9A-F]{4})\.", stdout)
        if match is None:
            continue  # the case itself has failed already
        location = match.group(1).decode()
        frames = where.where(location, kind, elf)
        function = re.sub(r"<.*", "", frames[0][0]) if frames else "??"
        if function != case.where[0]:
            problems.append(f"{case.name}: {location} is in {frames[0] if frames else '??'},"
                            f" expected {case.where[0]}")
        elif table_rows is not None and kind == "dos":
            problems += place_problems(case.name, location, frames, table_rows)
        operations.setdefault(location, {}).setdefault(case.where, []).append(case.name)
    for location, seen in sorted(operations.items()):
        if len(seen) > 1:
            problems.append(f"{location} is shown by stops in different operations: {seen}")
    return problems, len(operations)


# The check's lines: a label in the first 14 columns, then its text.
CHECK_LABEL = 14
CHECK_STATUS = re.compile(rb"(?:status|ERRORLEVEL) (\d+)\.")


def mtimes(root):
    """The modification time of every file and folder under root: a check changes none."""
    return {str(p.relative_to(root)): p.lstat().st_mtime_ns for p in pathlib.Path(root).rglob("*")}


def dos_key(case, dos_path):
    """The snapshot's key of a DOS path that the program built: upper case, on its drive,
    from the drive's root, "." and ".." applied (no path of the table goes above a root)."""
    path = dos_path.upper().replace("/", "\\")
    drive, rest = (path[:2], path[2:]) if path[1:2] == ":" else (case.cwd[:2].upper(), path)
    if not rest.startswith("\\"):
        here = case.cwd[2:] if drive == case.cwd[:2].upper() else ""
        rest = here.upper().rstrip("\\") + "\\" + rest
    names = []
    for name in rest.split("\\"):
        if name in ("", "."):
            continue
        if name == "..":
            names = names[:-1]
        else:
            names.append(name)
    return drive + "\\" + "\\".join(names)


def read_check(stdout, case, root, end):
    """What a check says: the status it foretells, the files it says a run writes (keys of the
    snapshot; those after its line "Ends" are what a dropped call would write, not the run's),
    and whether it says that it cannot know."""
    lines = stdout.split(end)
    if lines and lines[-1] == b"":
        lines.pop()
    writes, unknown, ended = set(), False, False
    for line in lines:
        label, text = line[:CHECK_LABEL].strip(), line[CHECK_LABEL:]
        if label == b"Ends":
            ended = True
        elif label == b"Cannot know":
            unknown = True
        elif label == b"Writes" and not ended:
            where = re.search(rb"  \((/.*)\)$", text)
            if where:  # the host path, through any link
                rel = pathlib.Path(where.group(1).decode("latin-1")).relative_to(root)
                writes.add((rel.parts[0] + ":\\" + "\\".join(rel.parts[1:])).upper())
            else:
                writes.add(dos_key(case, text.decode("latin-1")))
    match = CHECK_STATUS.search(lines[-1]) if lines else None
    return (int(match.group(1)) if match else None), writes, unknown


def check_the_check(case, checked, ran, before, after):
    """The check touched nothing and foretold the run: its status, and the files it writes."""
    (cstatus, cstdout, cconsole, before_check, after_check, times), (status, root, end) = \
        checked, ran
    problems = []
    if before_check != after_check:
        changed = sorted(k for k in set(before_check) | set(after_check)
                         if before_check.get(k) != after_check.get(k))
        problems.append(f"the check changed {changed}")
    if times[0] != times[1]:
        problems.append("the check changed modification times: "
                        f"{sorted(k for k in times[0] if times[0][k] != times[1].get(k))}")
    if cconsole:
        problems.append(f"the check wrote on the console: {cconsole!r}")
    if cstdout is None:
        return problems + ["the check's output is not seen"]
    foretold, writes, unknown = read_check(cstdout, case, root, end)
    if foretold is None or foretold != cstatus:
        problems.append(f"the check ended with {cstatus} and says {cstdout[-80:]!r}")
    noted = [line[:CHECK_LABEL].strip().decode() for line in cstdout.split(end)
             if line[:CHECK_LABEL].strip() in (b"Note", b"Warning")]
    if sorted(noted) != sorted(case.notes):
        problems.append(f"the check notes {noted}, expected {list(case.notes)}: {cstdout!r:.600}")
    if case.beyond_check:
        if not unknown:
            problems.append(f"the check does not say it cannot know: {cstdout!r:.600}")
        return problems
    if unknown:
        problems.append(f"the check says it cannot know: {cstdout!r:.600}")
    if foretold != status:
        problems.append(f"the check foretold status {foretold}, the run ended with {status}")
    changed = {k for k in set(before) | set(after)
               if before.get(k) != after.get(k) and after.get(k) is not DIR}
    if not changed <= writes:
        problems.append(f"the run wrote {sorted(changed - writes)}, which the check did not name"
                        f" (it named {sorted(writes)})")
    if not writes <= changed | set(after):
        problems.append(f"the check named {sorted(writes - changed - set(after))}, which no run"
                        f" leaves")
    return problems


def check_stop_words(case, checked, said, end):
    """On Linux, the check's Stop line says what the run's explanation of its fatal stop says,
    word for word: what failed, why, and the fix."""
    if case.fatal is None or case.beyond_check or checked[1] is None:
        return []
    stops = [line[CHECK_LABEL:] for line in checked[1].split(end)
             if line[:CHECK_LABEL].strip() == b"Stop"]
    runs = [line[len(b"tarvik: "):] for line in said if not line.startswith(WARNING)]
    if len(stops) != 1 or len(runs) != 1:
        return []  # the case has failed already, or is checked otherwise
    if stops[0].replace(b"  (", b" (", 1) != runs[0]:
        return [f"the check's stop says {stops[0]!r}, the run's explanation {runs[0]!r}"]
    return []


def run_case(host, case, keep, checking=False):
    if case.process is not None and case.process.kills:
        return run_kills(host, case, keep)
    root = tempfile.mkdtemp(prefix=f"tarvik-{case.name}-")
    try:
        try:
            lay_out(root, case)
            if case.prepare:
                case.prepare(root)
        except table.CannotMake as reason:
            SKIPS[case.name] = str(reason)
            return None
        # A host whose drives are disk images makes them from the tree, protected files and all,
        # and gives back what is on them.
        images = host.images(case)
        for dos_path in case.immutable if not images else ():
            if subprocess.run(["chattr", "+i", host_path(root, dos_path)],
                              capture_output=True).returncode != 0:
                SKIPS[case.name] = "chattr +i is refused here"
                return None
        before = snapshot(host.read_back(root, case) if images else root)
        checked = None
        for run in range(case.runs):
            # Before the run whose end the case tells: the same road as a check.
            if (checking and case.checked and run == case.runs - 1 and case.args == ()
                    and case.process is None):
                now = snapshot(host.read_back(root, case) if images else root)
                times = mtimes(root)
                check_case = dataclasses.replace(case, args=(host.check_switch,))
                cstatus, cstdout, cconsole, *_ = host.run(root, check_case)
                checked = (cstatus, cstdout, cconsole, now,
                           snapshot(host.read_back(root, case) if images else root),
                           (times, mtimes(root)))
                last = now
            status, stdout, console, *said = host.run(root, case)
        after = snapshot(host.read_back(root, case) if images else root)
        if case.fatal is not None and stdout is not None:
            STOPS[case.name] = stdout
        # DOS ends its lines in CR LF.
        problems = check(case, before, after, status, stdout, console,
                         getattr(host, "trims_console", False),
                         b"\n" if host.name == "linux" else b"\r\n")
        if said and said[0] is not None:  # only the Linux build says what stopped it
            says = case.says
            if says is not None:
                says = [one.replace("{C}", str(drive_folder(root, "C"))).encode("latin-1")
                        for one in ((says,) if isinstance(says, str) else says)]
            warned = [line for line in said[0] if line.startswith(WARNING)]
            problems += check_warned(case, warned, root)
            problems += check_said(case, [line for line in said[0] if line not in warned], says)
        if checked is not None:
            end = b"\n" if host.name == "linux" else b"\r\n"
            problems += check_the_check(case, checked, (status, root, end), last, after)
            if said and said[0] is not None:
                problems += check_stop_words(case, checked, said[0], end)
        return problems
    except Exception as error:  # a broken case is a failed case, not a broken table
        return [f"{type(error).__name__}: {error}"]
    finally:
        for dos_path in case.immutable:
            subprocess.run(["chattr", "-i", host_path(root, dos_path)], capture_output=True)
        if case.cleanup:
            case.cleanup(root)
        if hasattr(host, "release"):
            host.release(root)
        if not keep:
            shutil.rmtree(root, ignore_errors=True)


def make_host(args):
    if args.host == "linux":
        return LinuxHost(args.binary)
    if not os.path.isfile(args.binary):
        print(f"{args.binary} is not built (make dos builds it): skipped")
        sys.exit(77)
    import dos_host
    import dos_machines
    machine = dos_machines.MACHINES[args.host]()
    reason = machine.missing()
    if reason:
        print(f"{reason}: skipped")
        sys.exit(77)
    return dos_host.DosHost(machine, args.binary)


def main():
    parser = argparse.ArgumentParser()
    # dos: TARVIK.COM in DOSBox, dos_image: in DOSBox on FAT disk images; msdos, freedos: under
    # MS-DOS 4.00 or FreeDOS in QEMU (tests/e2e/dos_host.py, dos_machines.py)
    parser.add_argument("--host", choices=("linux", "dos", "dos_image", "msdos", "freedos"),
                        required=True)
    parser.add_argument("--binary", required=True)
    parser.add_argument("--case", help="only the cases whose name holds this text")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folders")
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--elf", help="the binary with debugging information that the fatal"
                        " stops' locations are looked up in (tools/where)")
    parser.add_argument("--check", action="store_true", help="run each case's check before it"
                        " and hold it to what the run then does")
    parser.add_argument("--doc", help="the DOS package's TARVIK.DOC, made from the binary,"
                        " whose table must name each DOS fatal stop's offset (with --elf)")
    args = parser.parse_args()
    host = make_host(args)
    selected = [c.on(host.name) for c in table.CASES
                if getattr(host, "cases_of", host.name) in c.hosts
                and (args.case is None or args.case in c.name)]
    failed = skipped = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        results = pool.map(lambda c: (c, run_case(host, c, args.keep, args.check)), selected)
        for case, problems in results:
            if problems is None:
                skipped += 1
                print(f"skip {case.name}: this machine cannot make its fault:"
                      f" {SKIPS.get(case.name, '?')}")
            elif problems:
                failed += 1
                print(f"FAIL {case.name}")
                for problem in problems:
                    print(f"     {problem}")
            else:
                print(f"ok   {case.name}")
    if args.elf:
        table_rows, problems = read_places(args.doc, args.binary) if args.doc else (None, [])
        if not problems:
            problems, count = check_locations(selected, host.name, args.elf, table_rows)
        else:
            count = 0
        for problem in problems:
            print(f"FAIL location: {problem}")
        failed += len(problems)
        print(f"{host.name}: {count} distinct locations of fatal stops, each traced back"
              + (f" and found in {args.doc}'s table of {len(table_rows)}" if table_rows else ""))
    print(f"{host.name}: {len(selected) - failed - skipped} passed, {failed} failed"
          + (f", {skipped} skipped" if skipped else ""))
    return 1 if failed or not selected else 0


if __name__ == "__main__":
    sys.exit(main())
