"""Runs TARVIK.COM for the end-to-end table in a headless DOSBox.

Each drive folder of a case's scratch tree is mounted as that drive. A tool drive of its own,
outside the tree, holds TARVIK.COM, the screen helper SCRCOPY.COM, the batch file that runs
them and what comes back, so that the fixture drives hold only the case's files. The batch file
sets PATH (behind two variables whose names begin like it), makes the case's directory current,
clears the screen, runs TARVIK.COM with standard output redirected to the tool drive, writes the
exit status found by an ERRORLEVEL ladder, lets SCRCOPY.COM copy the text screen to the tool
drive, and ends DOSBox.

Console lines are the screen's rows above the cursor, with trailing blanks stripped; the row
the cursor stands in counts too when the cursor is not at its start. Before the run the screen
holds one marking row, which the program's clearing removes: console lines below a surviving
mark fail the case, since the program's one report begins by clearing the screen. Every console line ends
in a line end, so an empty line written last shows as the empty row the cursor left, and the
rows below the cursor, blank after the clearing, are not lines. Only one screenful is seen.
"""
import os
import pathlib
import re
import shutil
import subprocess
import tempfile

# The top row of the screen when the program starts; a run that clears the screen removes it.
MARK = b"-- the screen before the run --"

TOOL_LETTERS = "YXWVUTSRQPONMLKJIHGFEDBA"

CONF = """\
[sdl]
fullscreen=false
output=surface
[dosbox]
machine=svga_s3
memsize=16
[cpu]
core=normal
cycles=max
[mixer]
nosound=true
[midi]
mpu401=none
mididevice=none
[speaker]
pcspeaker=false
tandy=off
disney=false
[sblaster]
sbtype=none
[gus]
gus=false
[autoexec]
{mounts}
{tool}:\\RUN.BAT
"""


def _find_helper(binary):
    here = pathlib.Path(binary).parent
    for candidate in (here / "SCRCOPY.COM", here / "dos" / "SCRCOPY.COM"):
        if candidate.is_file():
            return str(candidate)
    raise FileNotFoundError(f"SCRCOPY.COM is not built beside {binary}")


def _batch_text(text):
    # A batch file takes % as the start of a variable.
    return text.replace("%", "%%")


def ladder(tool):
    """Batch lines that write the exit status of the last program into STATUS.TXT on the tool
    drive by IF ERRORLEVEL and GOTO alone, which DOSBox's shell runs: IF ERRORLEVEL n holds for
    every status of n or more, so the first hit from the top is exact."""
    lines = [f"IF ERRORLEVEL {status} GOTO S{status}" for status in range(255, 0, -1)]
    for status in range(0, 256):
        lines += [f":S{status}", f"ECHO STATUS {status}>{tool}:\\STATUS.TXT", "GOTO DONE"]
    return lines + [":DONE"]


def _script(case, tool):
    # Variables whose names begin like PATH stand before it in the environment block, so that
    # the program must compare whole names; a value taken from one of them finds no log.
    lines = ["@ECHO OFF", "SET PATH=", "SET PAT=D:\\DECOY", "SET PATHS=D:\\DECOY"]
    if case.path is not None:
        lines.append("SET PATH=" + _batch_text(case.path))
    drive, directory = case.cwd[:2], case.cwd[2:] or "\\"
    lines += [drive, "CD " + directory, "CLS", "ECHO " + MARK.decode()]
    command = " ".join([f"{tool}:\\TARVIK.COM", *map(_batch_text, case.args)])
    lines.append(f"{command} >{tool}:\\OUT.TXT")
    lines += ladder(tool)
    lines += [f"{tool}:\\SCRCOPY.COM {tool}:\\SCREEN.TXT", "EXIT"]
    return "".join(line + "\r\n" for line in lines)


def _check_fatal(stdout, program):
    """The fatal message ends in CR LF, and its location is the return address of a near call
    (66 E8 and a 32-bit displacement, as g++ -m16 makes it) within the program's own code."""
    if not stdout.endswith(b"\r\n"):
        raise AssertionError(f"standard output {stdout!r} does not end in CR LF")
    match = re.search(rb" at [0-9A-F]{4}:([0-9A-F]{4})\.", stdout)
    if match is None:
        return  # the table's own check reports the message
    at = int(match.group(1), 16) - 0x100
    call = program[at - 6:at] if 6 <= at <= len(program) else b""
    target = at + int.from_bytes(call[2:], "little", signed=True) if len(call) == 6 else -1
    if call[:2] != b"\x66\xe8" or not 0 <= target < len(program):
        raise AssertionError(f"the location in {stdout!r} follows no call in TARVIK.COM")


def _console(screen):
    """The console lines of the run, and whether it cleared the screen."""
    rows = screen.split(b"\r\n")
    row, column = (int(n) for n in rows[0].split())
    rows = [r.rstrip(b" \0") for r in rows[1:]]
    lines = rows[:row + (1 if column > 0 else 0)]
    if lines and lines[0] == MARK:
        return lines[1:], False
    return lines, True


class DosHost:
    name = "dos"
    trims_console = True  # expected console lines are compared without their trailing blanks

    def __init__(self, binary, helper=None):
        self.binary = os.path.abspath(binary)
        self.helper = os.path.abspath(helper or _find_helper(binary))
        self.dosbox = shutil.which("dosbox")
        if self.dosbox is None:
            raise FileNotFoundError("dosbox is not installed")

    def run(self, root, case):
        drives = case.drives()
        tool = next(letter for letter in TOOL_LETTERS if letter not in drives)
        tools = pathlib.Path(tempfile.mkdtemp(prefix=f"tarvik-dos-{case.name}-"))
        try:
            shutil.copyfile(self.binary, tools / "TARVIK.COM")
            shutil.copyfile(self.helper, tools / "SCRCOPY.COM")
            (tools / "RUN.BAT").write_bytes(_script(case, tool).encode("latin-1"))
            mounts = [f'mount {letter} "{pathlib.Path(root) / letter}"' for letter in drives]
            mounts.append(f'mount {tool} "{tools}"')
            (tools / "dosbox.conf").write_text(CONF.format(mounts="\n".join(mounts), tool=tool))
            env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy",
                       HOME=str(tools))
            done = subprocess.run([self.dosbox, "-conf", str(tools / "dosbox.conf"), "-noconsole"],
                                  cwd=tools, env=env, stdin=subprocess.DEVNULL,
                                  capture_output=True, timeout=120)
            status_file = tools / "STATUS.TXT"
            if not status_file.is_file() or not (tools / "SCREEN.TXT").is_file():
                noise = (done.stdout + done.stderr).decode("latin-1")[-2000:]
                raise RuntimeError(f"DOSBox ended (status {done.returncode}) without results:"
                                   f" {noise}")
            status = int(re.search(rb"STATUS (\d+)", status_file.read_bytes()).group(1))
            stdout = (tools / "OUT.TXT").read_bytes()
            if stdout:
                _check_fatal(stdout, (tools / "TARVIK.COM").read_bytes())
            console, cleared = _console((tools / "SCREEN.TXT").read_bytes())
            # The program's one report on the console begins by clearing the screen.
            if console and not cleared:
                raise AssertionError(f"console lines {console!r} on a screen not cleared")
            return status, stdout, console
        finally:
            shutil.rmtree(tools, ignore_errors=True)
