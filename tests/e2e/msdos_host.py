"""Runs TARVIK.COM for the end-to-end table under a real MS-DOS 4.00 kernel in QEMU.

Each run boots a machine of its own from a floppy A: that holds the system files, CONFIG.SYS,
AUTOEXEC.BAT, TARVIK.COM and the tools of tests/dos, and gives it the case's drives C: and D:
as IDE disk images, each with an MBR and one FAT16 partition. The drives are made from the
case's scratch tree and read back with mtools, so the files are judged as on the other hosts.

AUTOEXEC.BAT runs the program as a node's batch file would: it sets PATH (behind two variables
whose names begin like it), makes the case's directory current, clears the screen and shows the
marking row, runs TARVIK.COM with standard output redirected to A:, finds the exit status with
IF ERRORLEVEL, lets SCRCOPY.COM copy the text screen to A: and ends the machine with QEMUEXIT.COM.
Console lines are read from the screen as in DOSBox (dos_host.py).

COMMAND.COM reads at most 127 characters of a batch line, and a variable expanded into a line
counts towards them too: `SET PATH=%PATH%;...` is cut at the same length (and a PATH that
already nearly fills a line makes MS-DOS 4.00 hang there). A case whose SET line would be longer
therefore runs TARVIK.COM through LOADER.COM, which gives the child an environment read from a
file on A: that holds the same variables in the same order, and passes its exit status on.

The system files are looked for in TARVIK_MSDOS, else ../shared/msdos beside the checkout.
Names on FAT are upper case 8.3: the tree is copied with upper-case names, and mtools is told to
make no long-name (VFAT) entries, which MS-DOS 4 would not understand.
"""
import os
import pathlib
import re
import shutil
import struct
import subprocess
import tempfile
import threading

import dos_host

TOP = pathlib.Path(__file__).resolve().parents[2]
SYSTEM_FILES = ("BOOTSECT.BIN", "IO.SYS", "MSDOS.SYS", "COMMAND.COM")
TOOLS = ("SCRCOPY.COM", "QEMUEXIT.COM", "LOADER.COM")
CONFIG = "FILES=20\r\nSHELL=A:\\COMMAND.COM A:\\ /P /E:2048\r\n"
# A boot and a run take about a second; a machine that has not ended by then has hung.
BOOT_TIMEOUT = 30
# COMMAND.COM reads at most this many characters of a batch line.
BATCH_LINE = 127

# A hard disk of 65 cylinders of 16 heads and 63 sectors (32 MB), its one partition from the
# second head on: FAT16 under 32 MB (type 04h), 2 KB clusters as MS-DOS's own FORMAT makes them.
HEADS, SECTORS, CYLINDERS = 16, 63, 65
PARTITION_START = SECTORS
DISK_SECTORS = HEADS * SECTORS * CYLINDERS

# No long-name entries; names that are already 8.3 in upper case need none.
MTOOLS_ENV = dict(os.environ, MTOOLS_NO_VFAT="1", MTOOLS_SKIP_CHECK="1")

_SHORT_NAME = re.compile(r"^[A-Z0-9_$~!#%&'(){}@^`-]{1,8}(\.[A-Z0-9_$~!#%&'(){}@^`-]{1,3})?$")


def system_folder():
    return pathlib.Path(os.environ.get("TARVIK_MSDOS") or TOP.parent / "shared" / "msdos")


def missing():
    """Why MS-DOS cannot be booted here, or None."""
    folder = system_folder()
    for name in SYSTEM_FILES:
        if not (folder / name).is_file():
            return f"{folder / name} is not there (TARVIK_MSDOS names the folder)"
    for program in ("qemu-system-i386", "mformat", "mcopy", "mmd", "mattrib"):
        if shutil.which(program) is None:
            return f"{program} is not installed"
    return None


def mtools(*args):
    args = [str(arg) for arg in args]
    done = subprocess.run(args, env=MTOOLS_ENV, capture_output=True)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(args)}: {done.stderr.decode(errors='replace')}")
    return done.stdout


def dos_name(name):
    upper = name.upper()
    if not _SHORT_NAME.match(upper):
        raise ValueError(f"{name!r} is no 8.3 name for a FAT disk")
    return upper


def make_floppy(path, files):
    """The boot floppy: the system files first in the root, then files ({name: bytes})."""
    system = system_folder()
    mtools("mformat", "-C", "-i", path, "-f", "1440", "-B", system / "BOOTSECT.BIN", "::")
    with open(path, "r+b") as image:
        image.seek(0x24)  # the boot sector's drive number: 80h, the first hard disk, as shipped
        image.write(b"\x00")
    # The boot sector loads only a disk whose first two root entries are IO.SYS and MSDOS.SYS.
    for name in ("IO.SYS", "MSDOS.SYS"):
        mtools("mcopy", "-i", path, system / name, "::" + name)
    mtools("mattrib", "-i", path, "+h", "+s", "::IO.SYS", "::MSDOS.SYS")
    add_files(path, {"COMMAND.COM": (system / "COMMAND.COM").read_bytes(), **files})


def add_files(image, files, folder="::"):
    with tempfile.TemporaryDirectory(prefix="tarvik-msdos-") as stage:
        paths = []
        for name, data in files.items():
            paths.append(pathlib.Path(stage, dos_name(name)))
            paths[-1].write_bytes(data)
        if paths:
            mtools("mcopy", "-i", image, *paths, folder)


def partition(image):
    return f"{image}@@{PARTITION_START * 512}"


def make_disk(path, folder, read_only=()):
    """A hard disk image whose partition holds the tree of folder, names in upper case;
    read_only: paths in it (as "BBS\\X") that get the read-only attribute."""
    def chs(lba):
        cylinder, head, sector = lba // (HEADS * SECTORS), lba // SECTORS % HEADS, lba % SECTORS
        return bytes([head, sector + 1 | (cylinder >> 8) << 6, cylinder & 0xFF])

    count = DISK_SECTORS - PARTITION_START
    with open(path, "wb") as image:
        image.truncate(DISK_SECTORS * 512)
        image.seek(0x1BE)
        image.write(b"\x00" + chs(PARTITION_START) + b"\x04" + chs(DISK_SECTORS - 1)
                    + struct.pack("<II", PARTITION_START, count))
        image.seek(510)
        image.write(b"\x55\xaa")
    fat = partition(path)
    mtools("mformat", "-i", fat, "-T", count, "-h", HEADS, "-s", SECTORS, "-H", PARTITION_START,
           "-c", 4, "::")
    with tempfile.TemporaryDirectory(prefix="tarvik-msdos-") as stage:
        tops = []
        for source in sorted(pathlib.Path(folder).rglob("*")):
            if source.is_symlink():
                raise ValueError(f"{source} is a link, which FAT cannot hold")
            rel = source.relative_to(folder)
            target = pathlib.Path(stage, *map(dos_name, rel.parts))
            if source.is_dir():
                target.mkdir()
            else:
                shutil.copyfile(source, target)
            if len(rel.parts) == 1:
                tops.append(target)
        if tops:
            mtools("mcopy", "-s", "-i", fat, *tops, "::")
    for dos_path in read_only:
        mtools("mattrib", "-i", fat, "+r", "::" + dos_path.replace("\\", "/").upper())


def read_disk(image, into):
    """Every file and directory of the disk's partition, copied into the folder into."""
    pathlib.Path(into).mkdir(parents=True, exist_ok=True)
    mtools("mcopy", "-s", "-n", "-i", partition(image), "::", str(into) + "/")


def read_files(image, names, into):
    """The named files of the floppy's root that are there, as {name: bytes}."""
    found = {}
    for name in names:
        target = pathlib.Path(into, name)
        done = subprocess.run(["mcopy", "-n", "-i", image, "::" + name, target], env=MTOOLS_ENV,
                              capture_output=True)
        if done.returncode == 0 and target.is_file():
            found[name] = target.read_bytes()
    return found


def boot(floppy, disks, timeout=BOOT_TIMEOUT):
    """Boots MS-DOS from floppy with the hard disk images disks (C:, D:, ...) and waits for the
    machine to end itself; fails when it ends otherwise or not in time."""
    command = ["qemu-system-i386", "-accel", "tcg", "-display", "none", "-no-reboot", "-m", "4",
               "-net", "none", "-boot", "a",
               "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04",
               "-drive", f"file={floppy},if=floppy,format=raw"]
    for index, disk in enumerate(disks):
        command += ["-drive", f"file={disk},if=ide,index={index},format=raw"]
    try:
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=timeout)
    except subprocess.TimeoutExpired:
        raise RuntimeError(f"MS-DOS did not end within {timeout} s: the run hung") from None
    if done.returncode != 1:  # QEMUEXIT.COM writes 0: (0 << 1) | 1
        noise = (done.stdout + done.stderr).decode("latin-1")[-2000:]
        raise RuntimeError(f"QEMU ended with status {done.returncode}, not through QEMUEXIT.COM:"
                           f" {noise}")


def status_lines(tool="A"):
    """Batch lines that write the exit status of the last program into STATUS.TXT: IF
    ERRORLEVEL n holds for every status of n or more, so the last n that holds, in rising
    order, is the status."""
    lines = []
    for low in range(0, 256, 20):
        numbers = " ".join(str(n) for n in range(low, min(low + 20, 256)))
        lines.append(f"FOR %%E IN ({numbers}) DO IF ERRORLEVEL %%E SET S=%%E")
    lines.append(f"ECHO STATUS %S%>{tool}:\\STATUS.TXT")
    return lines


def find_tools(binary):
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


def environment_block(variables):
    """An environment block as LOADER.COM reads it: NAME=VALUE strings, each ended by a zero
    byte, and one zero byte more."""
    strings = (f"{name}={value}".encode("latin-1") + b"\0" for name, value in variables)
    return b"".join(strings) + b"\0"


def _script(case, long_path, hole_kb=None, tool="A", status=status_lines, end="A:\\QEMUEXIT.COM"):
    """AUTOEXEC.BAT of a run, and the environment for LOADER.COM; tool: the drive of the tools
    and results, status: the lines that find the exit status, end: the last line."""
    lines = ["@ECHO OFF"]
    variables = [("COMSPEC", "A:\\COMMAND.COM"), ("PAT", "D:\\DECOY"), ("PATHS", "D:\\DECOY")]
    if case.path is not None:
        variables.append(("PATH", case.path))
    # Variables whose names begin like PATH stand before it in the environment block.
    lines += ["SET PATH=", "SET PAT=D:\\DECOY", "SET PATHS=D:\\DECOY"]
    if case.path is not None and not long_path:
        lines.append("SET PATH=" + dos_host._batch_text(case.path))
    drive, directory = case.cwd[:2], case.cwd[2:] or "\\"
    lines += [drive, "CD " + directory, "CLS", "ECHO " + dos_host.MARK.decode()]
    program = f"{tool}:\\TARVIK.COM"
    if long_path or hole_kb is not None:
        options = [f"/R:{tool}:\\LOADER.TXT"]
        if long_path:
            options.append(f"/E:{tool}:\\ENV.TXT")
        if hole_kb is not None:
            options.append(f"/K:{hole_kb}")
        program = " ".join([f"{tool}:\\LOADER.COM", *options, program])
    lines.append(" ".join([program, *map(dos_host._batch_text, case.args)])
                 + f" >{tool}:\\OUT.TXT")
    lines += status(tool)
    lines += [f"{tool}:\\SCRCOPY.COM {tool}:\\SCREEN.TXT", end]
    for line in lines:
        if len(line) > BATCH_LINE:
            raise ValueError(f"batch line of {len(line)} characters: {line!r}")
    return "".join(line + "\r\n" for line in lines), environment_block(variables)


def loader_report(text):
    """LOADER.COM's report as {NAME: number}."""
    return {name.decode(): int(value) for name, value in re.findall(rb"(\w+)=(\d+)", text)}


def needs_loader(case):
    return case.path is not None and len("SET PATH=" + dos_host._batch_text(case.path)) > BATCH_LINE


class Machine:
    """The disk images of one case, kept over its runs."""

    def __init__(self, root, case):
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix=f"tarvik-msdos-{case.name}-"))
        self.disks = {}
        self.readings = 0
        read_only = {}
        for dos_path in case.immutable:
            read_only.setdefault(dos_path[0].upper(), []).append(dos_path[3:])
        for letter in case.drives():
            image = self.folder / f"{letter}.IMG"
            make_disk(image, pathlib.Path(root) / letter, read_only.get(letter, ()))
            self.disks[letter] = image

    def images(self):
        letters = sorted(self.disks)
        if letters != [chr(ord("C") + i) for i in range(len(letters))]:
            raise ValueError(f"drives {letters}: MS-DOS gives C:, D: ... to the disks in order")
        return [self.disks[letter] for letter in letters]

    def read_back(self):
        self.readings += 1
        tree = self.folder / f"tree{self.readings}"
        for letter, image in self.disks.items():
            read_disk(image, tree / letter)
        return tree


class MsdosHost:
    """hole_kb: run TARVIK.COM through LOADER.COM with that many KB free, its reports kept in
    loader_reports by case name; config: the text of CONFIG.SYS."""
    name = "msdos"
    cases_of = "dos"  # the table's DOS-capable cases
    trims_console = True

    def __init__(self, binary, tools=None, hole_kb=None, config=CONFIG):
        self.binary = pathlib.Path(binary).resolve()
        self.tools = tools or find_tools(binary)
        self.hole_kb = hole_kb
        self.config = config
        self.machines = {}
        self.loader_reports = {}
        self.lock = threading.Lock()

    def _machine(self, root, case):
        with self.lock:
            machine = self.machines.get(root)
        if machine is None:
            machine = Machine(root, case)
            with self.lock:
                self.machines[root] = machine
        return machine

    def read_back(self, root, case):
        """A folder laid out like the scratch tree, read back from the case's disks."""
        return self._machine(root, case).read_back()

    def release(self, root):
        with self.lock:
            machine = self.machines.pop(root, None)
        if machine is not None:
            shutil.rmtree(machine.folder, ignore_errors=True)

    def session(self, root, case):
        """One boot that runs the case: the files it left on A: ({name: bytes})."""
        machine = self._machine(root, case)
        script, environment = _script(case, needs_loader(case), self.hole_kb)
        with tempfile.TemporaryDirectory(prefix=f"tarvik-msdos-{case.name}-") as work:
            floppy = pathlib.Path(work, "A.IMG")
            make_floppy(floppy, {"CONFIG.SYS": self.config.encode(),
                                 "AUTOEXEC.BAT": script.encode("latin-1"),
                                 "ENV.TXT": environment, "TARVIK.COM": self.binary.read_bytes(),
                                 **self.tools})
            boot(floppy, machine.images())
            return read_files(floppy, ("STATUS.TXT", "OUT.TXT", "SCREEN.TXT", "LOADER.TXT"), work)

    def run(self, root, case):
        results = self.session(root, case)
        if "LOADER.TXT" in results:
            report = loader_report(results["LOADER.TXT"])
            with self.lock:
                self.loader_reports[case.name] = report
            if report.get("EXEC") != 0:
                raise RuntimeError(f"LOADER.COM could not run TARVIK.COM: {report}")
        if "STATUS.TXT" not in results or "SCREEN.TXT" not in results:
            raise RuntimeError(f"MS-DOS ended without results: {sorted(results)}")
        status = int(re.search(rb"STATUS (\d+)", results["STATUS.TXT"]).group(1))
        stdout = results.get("OUT.TXT", b"")
        if stdout:
            dos_host._check_fatal(stdout, self.binary.read_bytes())
        console, cleared = dos_host._console(results["SCREEN.TXT"])
        # The program's one report on the console begins by clearing the screen.
        if console and not cleared:
            raise AssertionError(f"console lines {console!r} on a screen not cleared")
        return status, stdout, console
