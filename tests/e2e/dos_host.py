"""Runs TARVIK.COM for the end-to-end table on a DOS machine: DOSBox, MS-DOS 4.00 or FreeDOS.

Everything a run does is here, the same for the three machines; dos_machines.py holds only what
differs: how a machine gets its drives, how it is booted, and how what it leaves is read back.

A run boots a machine of its own with the case's drives and a tool drive that holds TARVIK.COM,
the tools of tests/dos and the batch file. The batch file runs the program as a node's batch
file would: it sets PATH (behind two variables whose names begin like it), makes the case's
directory current, clears the screen and shows a marking row, runs TARVIK.COM with standard
output redirected to the tool drive, writes the exit status found by an ERRORLEVEL ladder, lets
SCRCOPY.COM copy the text screen to the tool drive, and ends the machine.

A batch line holds at most 127 characters (COMMAND.COM reads no more), and a variable expanded
into a line counts towards them too: a case whose SET line of PATH would be longer runs
TARVIK.COM through LOADER.COM, which gives the child an environment read from a file on the tool
drive that holds the same variables in the same order, and passes its exit status on. With
hole_kb, LOADER.COM also runs the program with exactly that much memory free as MEM counts it,
the copy of an environment of environment_bytes (512 unless told) made in it, and reports how
deep its stack went (low_memory.py).

Console lines are the screen's rows above the cursor, with trailing blanks stripped; the row
the cursor stands in counts too when the cursor is not at its start. Before the run the screen
holds one marking row, which the program's clearing removes: console lines below a surviving
mark fail the case, since the program's one report begins by clearing the screen. Every console
line ends in a line end, so an empty line written last shows as the empty row the cursor left,
and the rows below the cursor, blank after the clearing, are not lines. Only one screenful is
seen.
"""
import pathlib
import re
import threading

# The top row of the screen when the program starts; a run that clears the screen removes it.
MARK = b"-- the screen before the run --"

# COMMAND.COM reads at most this many characters of a batch line.
BATCH_LINE = 127

# Built beside TARVIK.COM (make dos): the screen copier, the machine's off switch, the loader.
TOOLS = ("SCRCOPY.COM", "QEMUEXIT.COM", "LOADER.COM")

# What a run leaves on the tool drive.
RESULTS = ("STATUS.TXT", "OUT.TXT", "SCREEN.TXT", "LOADER.TXT")


def find_tools(binary):
    """The tools, as {name: bytes}, from beside the binary or its dos/ build tree."""
    here = pathlib.Path(binary).parent
    found = {}
    for name in TOOLS:
        for candidate in (here / name, here / "dos" / name):
            if candidate.is_file():
                found[name] = candidate.read_bytes()
                break
        else:
            raise FileNotFoundError(f"{name} is not built beside {binary}")
    return found


def batch_text(text):
    # A batch file takes % as the start of a variable.
    return text.replace("%", "%%")


def ladder(tool):
    """Batch lines that write the exit status of the last program into STATUS.TXT on the tool
    drive by IF ERRORLEVEL and GOTO alone, which every shell here runs (DOSBox's has no FOR).
    IF ERRORLEVEL n holds for every status of n or more, so the first hit from the top is
    exact: first among the tens, then among the ones of that ten, which keeps a run to some
    forty lines of the ladder rather than 255."""
    lines = [f"IF ERRORLEVEL {ten}0 GOTO T{ten}" for ten in range(25, 0, -1)] + ["GOTO T0"]
    for ten in range(25, -1, -1):
        top = min(ten * 10 + 9, 255)
        lines.append(f":T{ten}")
        lines += [f"IF ERRORLEVEL {status} GOTO S{status}"
                  for status in range(top, ten * 10, -1)]
        lines.append(f"GOTO S{ten * 10}")
    for status in range(0, 256):
        lines += [f":S{status}", f"ECHO STATUS {status}>{tool}:\\STATUS.TXT", "GOTO DONE"]
    return lines + [":DONE"]


def environment_block(variables, size=None):
    """An environment block as LOADER.COM reads it: NAME=VALUE strings, each ended by a zero
    byte, and one zero byte more; with size, a last variable PAD of dots makes it that long
    (a case's own longer PATH makes it longer)."""
    strings = [f"{name}={value}".encode("latin-1") + b"\0" for name, value in variables]
    room = size - len(b"".join(strings)) - len(b"PAD=\0\0") if size is not None else -1
    if room >= 0:
        strings.append(b"PAD=" + b"." * room + b"\0")
    return b"".join(strings) + b"\0"


def needs_loader(case):
    return case.path is not None and len("SET PATH=" + batch_text(case.path)) > BATCH_LINE


def script(case, machine, tool, hole_kb=None, environment_bytes=None):
    """The batch file of a run, and the environment block for LOADER.COM: with hole_kb, always
    given to the program, environment_bytes long."""
    lines = ["@ECHO OFF"]
    variables = [("COMSPEC", machine.shell), ("PAT", "D:\\DECOY"), ("PATHS", "D:\\DECOY")]
    if case.path is not None:
        variables.append(("PATH", case.path))
    # Variables whose names begin like PATH stand before it in the environment block, so that
    # the program must compare whole names; a value taken from one of them finds no log.
    lines += ["SET PATH=", "SET PAT=D:\\DECOY", "SET PATHS=D:\\DECOY"]
    long_path = needs_loader(case)
    if case.path is not None and not long_path:
        lines.append("SET PATH=" + batch_text(case.path))
    drive, directory = case.cwd[:2], case.cwd[2:] or "\\"
    lines += [drive, "CD " + directory, "CLS", "ECHO " + MARK.decode()]
    program = f"{tool}:\\TARVIK.COM"
    if long_path or hole_kb is not None:
        options = [f"/R:{tool}:\\LOADER.TXT", f"/E:{tool}:\\ENV.TXT"]
        if hole_kb is not None:
            options.append(f"/K:{hole_kb}")
        program = " ".join([f"{tool}:\\LOADER.COM", *options, program])
    lines.append(" ".join([program, *map(batch_text, case.args)]) + f" >{tool}:\\OUT.TXT")
    lines += ladder(tool)
    lines += [f"{tool}:\\SCRCOPY.COM {tool}:\\SCREEN.TXT", machine.end(tool)]
    for line in lines:
        if len(line) > BATCH_LINE:
            raise ValueError(f"batch line of {len(line)} characters: {line!r}")
    return "".join(line + "\r\n" for line in lines), environment_block(
        variables, environment_bytes if hole_kb is not None else None)


def loader_report(text):
    """LOADER.COM's report as {NAME: number}."""
    return {name.decode(): int(value) for name, value in re.findall(rb"(\w+)=(\d+)", text)}


def fatal_place(stdout, program):
    """The function that the location of a fatal message names: the message's offset is the
    return address of a near call within the program, loaded at 100h: one of 66 E8 and a 32-bit
    displacement, as g++ -m16 makes it, or of E8 and a 16-bit one, as a check calls the fatal
    stop's near way in. The result is the offset that call goes to. None when standard output
    holds no location; AssertionError when it follows no call."""
    match = re.search(rb" at [0-9A-F]{4}:([0-9A-F]{4})\.", stdout)
    if match is None:
        return None
    at = int(match.group(1), 16)
    image = at - 0x100
    target = -1
    if 6 <= image <= len(program) and program[image - 6:image - 4] == b"\x66\xe8":
        target = at + int.from_bytes(program[image - 4:image], "little", signed=True)
    elif 3 <= image <= len(program) and program[image - 3] == 0xE8:
        target = (at + int.from_bytes(program[image - 2:image], "little", signed=True)) & 0xFFFF
    if not 0x100 <= target < 0x100 + len(program):
        raise AssertionError(f"the location in {stdout!r} follows no call in TARVIK.COM")
    return target


def console_lines(screen):
    """The console lines of the run, and whether it cleared the screen."""
    rows = screen.split(b"\r\n")
    row, column = (int(n) for n in rows[0].split())
    rows = [r.rstrip(b" \0") for r in rows[1:]]
    lines = rows[:row + (1 if column > 0 else 0)]
    if lines and lines[0] == MARK:
        return lines[1:], False
    return lines, True


class DosHost:
    """The table's host for one machine (dos_machines.py). hole_kb: run TARVIK.COM through
    LOADER.COM with that many KB free, its reports kept in loader_reports by case name, and an
    environment of environment_bytes, whose copy DOS makes in that free memory; config: the text
    of CONFIG.SYS, for a machine that boots from one."""
    cases_of = "dos"  # the table's DOS-capable cases
    check_switch = "/CHECK"
    trims_console = True  # expected console lines are compared without their trailing blanks

    def __init__(self, machine, binary, hole_kb=None, config=None, tools=None,
                 environment_bytes=512):
        self.machine = machine
        self.name = machine.name
        self.binary = pathlib.Path(binary).resolve()
        self.tools = tools or find_tools(binary)
        self.hole_kb = hole_kb
        self.environment_bytes = environment_bytes
        self.config = config or machine.config
        self.drives = {}
        self.loader_reports = {}
        self.lock = threading.Lock()

    def _drives(self, root, case):
        with self.lock:
            drives = self.drives.get(root)
        if drives is None:
            drives = self.machine.drives(root, case)
            with self.lock:
                self.drives[root] = drives
        return drives

    def images(self, case):
        """Whether the case's drives are disk images, made from the scratch tree and read back."""
        return self.machine.images(case)

    def read_back(self, root, case):
        """A folder laid out like the scratch tree, with what the case's drives now hold."""
        return self.machine.read_back(self._drives(root, case))

    def release(self, root):
        with self.lock:
            drives = self.drives.pop(root, None)
        if drives is not None:
            self.machine.release(drives)

    def session(self, root, case):
        """One boot that runs the case: the files it left on the tool drive ({name: bytes})."""
        drives = self._drives(root, case)
        tool = self.machine.tool_drive(case.drives())
        text, environment = script(case, self.machine, tool, self.hole_kb,
                                   self.environment_bytes)
        files = {"ENV.TXT": environment, "TARVIK.COM": self.binary.read_bytes(), **self.tools}
        return self.machine.boot(drives, text, files, RESULTS, self.config)

    def run(self, root, case):
        results = self.session(root, case)
        if "LOADER.TXT" in results:
            report = loader_report(results["LOADER.TXT"])
            with self.lock:
                self.loader_reports[case.name] = report
            if report.get("EXEC") != 0:
                raise RuntimeError(f"LOADER.COM could not run TARVIK.COM: {report}")
        if "STATUS.TXT" not in results or "SCREEN.TXT" not in results:
            raise RuntimeError(f"{self.machine.title} ended without results: {sorted(results)}")
        status = int(re.search(rb"STATUS (\d+)", results["STATUS.TXT"]).group(1))
        stdout = results.get("OUT.TXT", b"")
        if stdout:
            if not stdout.endswith(b"\r\n"):
                raise AssertionError(f"standard output {stdout!r} does not end in CR LF")
            fatal_place(stdout, self.binary.read_bytes())
        console, cleared = console_lines(results["SCREEN.TXT"])
        # The program's one report on the console begins by clearing the screen.
        if console and not cleared:
            raise AssertionError(f"console lines {console!r} on a screen not cleared")
        return status, stdout, console
