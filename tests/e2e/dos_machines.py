"""The DOS machines that TARVIK.COM's runs boot (dos_host.py runs them): DOSBox on folders and on
disk images, and MS-DOS 4.00 and FreeDOS in QEMU. They differ only in how a machine gets the case's drives, how it is booted
with a batch file and the files of the tool drive, and how what it leaves is read back.

Each machine gives:
- name, title: the host's name in the table ("dos", "dos_image", "msdos", "freedos") and in
  messages;
- images(case): whether the case's drives are disk images made from the scratch tree (read
  back afterwards), rather than its folders themselves;
- shell: COMSPEC; config: the CONFIG.SYS it boots with (None where there is none);
- missing(): why it cannot run here, or None;
- tool_drive(letters): the letter of the tool drive, given the case's drive letters;
- end(tool): the batch file's last line, which ends the machine;
- drives(root, case): the case's drives, made from the scratch tree root;
- boot(drives, script, files, results, config): one boot that runs the batch file script with
  files ({name: bytes}) on the tool drive; gives back those of the names results that it left
  there, as {name: bytes}; fails when the machine does not end by itself in time;
- read_back(drives): a folder laid out like the scratch tree with what the drives now hold;
- release(drives): drops what drives() made.

DOSBox mounts each drive folder of the scratch tree as that drive, and a folder of its own as the
tool drive; a case with a full drive gets disk images instead, mounted with imgmount, and so does
every case on the machine dos_image (made like the QEMU machines' disks, with mtools). MS-DOS and
FreeDOS boot from a floppy A:, the tool drive, that holds the system files, CONFIG.SYS,
AUTOEXEC.BAT and the tools, and get the case's drives C: and D: as IDE disk images, each with an
MBR and one FAT16 partition, made and read back with mtools. Their system files are this
repository's tests/dos/systems/msdos and tests/dos/systems/freedos (each with its licence and
where its source is published), unless TARVIK_MSDOS or TARVIK_FREEDOS names another folder.
Names on FAT are upper case 8.3: the tree is copied with upper-case names, and mtools is told to
make no long-name (VFAT) entries, which DOS would not understand. A full drive is filled by one
more file, FILLER.BIN in its root, to its last free cluster; the reading back passes over it.
"""
import os
import pathlib
import re
import shutil
import struct
import subprocess
import tempfile

from cases import CLUSTER

TOP = pathlib.Path(__file__).resolve().parents[2]

# Letters DOSBox may give the tool drive, the first that the case does not use.
TOOL_LETTERS = "YXWVUTSRQPONMLKJIHGFEDBA"

DOSBOX_CONF = """\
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


class Dosbox:
    name = "dos"
    title = "DOSBox"
    shell = "Z:\\COMMAND.COM"
    config = None
    # A run takes under a second; one that has not ended by then has hung.
    timeout = 60

    def __init__(self):
        self.dosbox = shutil.which("dosbox")

    def missing(self):
        return None if self.dosbox else "dosbox is not installed"

    def tool_drive(self, letters):
        return next(letter for letter in TOOL_LETTERS if letter not in letters)

    def end(self, tool):
        return "EXIT"

    def images(self, case):
        return case.full_drive is not None

    def drives(self, root, case):
        if self.images(case):
            return Disks(root, case)
        return {letter: pathlib.Path(root) / letter for letter in case.drives()}

    def boot(self, drives, script, files, results, config=None):
        if isinstance(drives, Disks):
            mounts = [f'imgmount {letter} "{image}" -t hdd -fs fat'
                      f' -size 512,{SECTORS},{HEADS},{CYLINDERS}'
                      for letter, image in sorted(drives.images.items())]
        else:
            mounts = [f'mount {letter} "{folder}"' for letter, folder in sorted(drives.items())]
        tool = self.tool_drive(drives.images if isinstance(drives, Disks) else drives)
        with tempfile.TemporaryDirectory(prefix="tarvik-dosbox-") as work:
            tools = pathlib.Path(work)
            (tools / "RUN.BAT").write_bytes(script.encode("latin-1"))
            for name, data in files.items():
                (tools / name).write_bytes(data)
            mounts.append(f'mount {tool} "{tools}"')
            (tools / "dosbox.conf").write_text(DOSBOX_CONF.format(mounts="\n".join(mounts),
                                                                  tool=tool))
            env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy",
                       HOME=str(tools))
            try:
                subprocess.run([self.dosbox, "-conf", str(tools / "dosbox.conf"), "-noconsole"],
                               cwd=tools, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                               timeout=self.timeout)
            except subprocess.TimeoutExpired:
                raise RuntimeError(f"DOSBox did not end within {self.timeout} s: the run hung") \
                    from None
            return {name: (tools / name).read_bytes() for name in results
                    if (tools / name).is_file()}

    def read_back(self, drives):
        if isinstance(drives, Disks):
            return drives.read_back()
        return next(iter(drives.values())).parent  # the scratch tree itself

    def release(self, drives):
        if isinstance(drives, Disks):
            shutil.rmtree(drives.folder, ignore_errors=True)


class DosboxImage(Dosbox):
    """DOSBox with the case's drives as FAT disk images (imgmount), as a board kept on a disk
    image runs: DOSBox's own FAT driver, not the host's file system, then holds the files."""
    name = "dos_image"
    title = "DOSBox on a FAT image"

    def missing(self):
        if shutil.which("mformat") is None or shutil.which("mcopy") is None:
            return "mtools is not installed"
        return super().missing()

    def images(self, case):
        return True


# No long-name entries; names that are already 8.3 in upper case need none.
MTOOLS_ENV = dict(os.environ, MTOOLS_NO_VFAT="1", MTOOLS_SKIP_CHECK="1")

_SHORT_NAME = re.compile(r"^[A-Z0-9_$~!#%&'(){}@^`-]{1,8}(\.[A-Z0-9_$~!#%&'(){}@^`-]{1,3})?$")

# A hard disk of 65 cylinders of 16 heads and 63 sectors (32 MB), its one partition from the
# second head on: FAT16 under 32 MB (type 04h), 2 KB clusters as MS-DOS's own FORMAT makes them.
HEADS, SECTORS, CYLINDERS = 16, 63, 65
PARTITION_START = SECTORS
DISK_SECTORS = HEADS * SECTORS * CYLINDERS
# What fills a full drive; not one of the case's files.
FILLER = "FILLER.BIN"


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


def add_files(image, files, folder="::"):
    with tempfile.TemporaryDirectory(prefix="tarvik-fat-") as stage:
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
           "-c", CLUSTER // 512, "::")
    with tempfile.TemporaryDirectory(prefix="tarvik-fat-") as stage:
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


def free_bytes(image):
    found = re.search(rb"([\d ]+) bytes free", mtools("mdir", "-i", partition(image), "::"))
    return int(found.group(1).replace(b" ", b""))


def fill_disk(image):
    """Fills the disk's partition with FILLER.BIN to its last free cluster but one."""
    with tempfile.TemporaryDirectory(prefix="tarvik-fat-") as stage:
        filler = pathlib.Path(stage, FILLER)
        with open(filler, "wb") as f:
            f.truncate(free_bytes(image) - CLUSTER)
        mtools("mcopy", "-i", partition(image), filler, "::")
    if free_bytes(image) != CLUSTER:
        raise RuntimeError(f"{image}: {free_bytes(image)} bytes free, not one cluster")


def read_disk(image, into):
    """Every file and directory of the disk's partition but the filler, copied into the folder
    into."""
    pathlib.Path(into).mkdir(parents=True, exist_ok=True)
    tops = [name for name in mtools("mdir", "-b", "-i", partition(image), "::").decode()
            .splitlines() if name and name.rstrip("/") != "::/" + FILLER]
    if tops:
        mtools("mcopy", "-s", "-n", "-i", partition(image), *tops, str(into) + "/")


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


class Disks:
    """The disk images of one case, C: first, kept over its runs."""

    def __init__(self, root, case):
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix=f"tarvik-disks-{case.name}-"))
        self.images = {}
        self.readings = 0
        read_only = {}
        for dos_path in case.immutable:
            read_only.setdefault(dos_path[0].upper(), []).append(dos_path[3:])
        for letter in case.drives():
            image = self.folder / f"{letter}.IMG"
            make_disk(image, pathlib.Path(root) / letter, read_only.get(letter, ()))
            if letter == case.full_drive:
                fill_disk(image)
            self.images[letter] = image
        letters = sorted(self.images)
        if letters != [chr(ord("C") + i) for i in range(len(letters))]:
            raise ValueError(f"drives {letters}: DOS gives C:, D: ... to the disks in order")

    def in_order(self):
        return [self.images[letter] for letter in sorted(self.images)]

    def read_back(self):
        self.readings += 1
        tree = self.folder / f"tree{self.readings}"
        for letter, image in self.images.items():
            read_disk(image, tree / letter)
        return tree


class QemuDos:
    """A DOS booted in QEMU from a floppy; what differs between MS-DOS and FreeDOS is below."""
    shell = "A:\\COMMAND.COM"
    variable = folder_name = title = name = None
    system_files = ()

    def __init__(self):
        self.folder = pathlib.Path(os.environ.get(self.variable)
                                   or TOP / "tests" / "dos" / "systems" / self.folder_name)

    def missing(self):
        for name in self.system_files:
            if not (self.folder / name).is_file():
                return f"{self.folder / name} is not there ({self.variable} names the folder)"
        for program in ("qemu-system-i386", "mformat", "mcopy", "mmd", "mattrib"):
            if shutil.which(program) is None:
                return f"{program} is not installed"
        return None

    def tool_drive(self, letters):
        return "A"

    def end(self, tool):
        return f"{tool}:\\QEMUEXIT.COM"

    def images(self, case):
        return True

    def drives(self, root, case):
        return Disks(root, case)

    def read_back(self, disks):
        return disks.read_back()

    def release(self, disks):
        shutil.rmtree(disks.folder, ignore_errors=True)

    def format_floppy(self, path):
        """A 1.44 MB floppy with the system's boot sector and its kernel."""
        mtools("mformat", "-C", "-i", path, "-f", "1440", "-B", self.folder / "BOOTSECT.BIN",
               "::")
        with open(path, "r+b") as image:
            image.seek(0x24)  # the boot sector's drive number: a floppy boot needs 00h there
            image.write(b"\x00")

    def ide(self, disks):
        """QEMU's options for the hard disks, C: the primary master."""
        return [option for index, image in enumerate(disks.in_order())
                for option in ("-drive", f"file={image},if=ide,index={index},format=raw")]

    def boot(self, disks, script, files, results, config):
        with tempfile.TemporaryDirectory(prefix=f"tarvik-{self.name}-") as work:
            floppy = pathlib.Path(work, "A.IMG")
            self.format_floppy(floppy)
            add_files(floppy, {"COMMAND.COM": (self.folder / "COMMAND.COM").read_bytes(),
                               "CONFIG.SYS": config.encode("latin-1"),
                               "AUTOEXEC.BAT": script.encode("latin-1"), **files})
            command = ["qemu-system-i386", "-accel", "tcg", "-display", "none", "-no-reboot",
                       "-m", "4", "-net", "none", "-boot", "a",
                       "-device", "isa-debug-exit,iobase=0xf4,iosize=0x04",
                       "-drive", f"file={floppy},if=floppy,format=raw", *self.ide(disks)]
            try:
                done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                                      timeout=self.timeout)
            except subprocess.TimeoutExpired:
                raise RuntimeError(f"{self.title} did not end within {self.timeout} s: the run"
                                   " hung") from None
            if done.returncode != 1:  # QEMUEXIT.COM writes 0: (0 << 1) | 1
                noise = (done.stdout + done.stderr).decode("latin-1")[-2000:]
                raise RuntimeError(f"QEMU ended with status {done.returncode}, not through"
                                   f" QEMUEXIT.COM: {noise}")
            return read_files(floppy, results, work)


class Msdos(QemuDos):
    name = "msdos"
    title = "MS-DOS"
    variable = "TARVIK_MSDOS"
    folder_name = "msdos"
    system_files = ("BOOTSECT.BIN", "IO.SYS", "MSDOS.SYS", "COMMAND.COM")
    config = "FILES=20\r\nSHELL=A:\\COMMAND.COM A:\\ /P /E:2048\r\n"
    # A boot and a run take about a second; a machine that has not ended by then has hung.
    timeout = 30

    def format_floppy(self, path):
        super().format_floppy(path)
        # The boot sector loads only a disk whose first two root entries are IO.SYS and
        # MSDOS.SYS.
        for name in ("IO.SYS", "MSDOS.SYS"):
            mtools("mcopy", "-i", path, self.folder / name, "::" + name)
        mtools("mattrib", "-i", path, "+h", "+s", "::IO.SYS", "::MSDOS.SYS")


class Freedos(QemuDos):
    name = "freedos"
    title = "FreeDOS"
    variable = "TARVIK_FREEDOS"
    folder_name = "freedos"
    system_files = ("BOOTSECT.BIN", "KERNEL.SYS", "COMMAND.COM")
    # SWITCHES=/N: no wait for F5 or F8 before CONFIG.SYS, two seconds of every boot.
    config = "SWITCHES=/N\r\nFILES=20\r\nBUFFERS=20\r\nSHELL=A:\\COMMAND.COM A:\\ /P /E:2048\r\n"
    # FreeDOS resets the disk channel three times as it boots, and a disk the firmware misses
    # after a reset costs a wait of 32 s: a boot that takes longer than two of them has hung.
    timeout = 75

    def format_floppy(self, path):
        super().format_floppy(path)
        mtools("mcopy", "-i", path, self.folder / "KERNEL.SYS", "::KERNEL.SYS")

    def ide(self, disks):
        # With nothing in the primary channel's second place, the firmware now and then misses
        # the one disk after a reset and waits out its timeout; an empty CD-ROM drive there,
        # which gets no letter without a CD driver, stops that.
        options = super().ide(disks)
        if len(disks.images) == 1:
            options += ["-drive", "if=ide,index=1,media=cdrom"]
        return options


MACHINES = {machine.name: machine for machine in (Dosbox, DosboxImage, Msdos, Freedos)}
