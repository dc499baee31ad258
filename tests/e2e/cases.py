"""The end-to-end table: a fixture tree, the environment, and what must come out.

Paths are DOS paths ("C:\\BBS\\NODE3"); each drive is a folder of the scratch tree. `after` names
the files the run must leave changed (their whole content) or removed (None); every other file
must be exactly as it was, and no other file may appear. Letter case of names does not count.
"""
import dataclasses
import errno
import os
import pathlib
import shutil
import subprocess

CRLF = "\r\n"


class _Dir:
    def __repr__(self):
        return "DIR"


DIR = _Dir()


@dataclasses.dataclass(frozen=True)
class Sparse:
    """A large file that is all zero bytes but for its pieces, (offset, bytes) pairs, and its
    tail."""
    size: int
    tail: bytes
    pieces: tuple = ()

    def appended(self, data):
        return Sparse(self.size + len(data), self.tail + data, self.pieces)

    def read(self, offset, count):
        """The bytes from offset, count of them or up to the end."""
        count = max(0, min(count, self.size - offset))
        block = bytearray(count)
        for at, data in (*self.pieces, (self.size - len(self.tail), self.tail)):
            start, stop = max(at, offset), min(at + len(data), offset + count)
            if start < stop:
                block[start - offset:stop - offset] = data[start - at:stop - at]
        return bytes(block)


@dataclasses.dataclass(frozen=True)
class Node:
    """Something in place of a file that is no file: a "fifo", a "socket", or a "char" device
    with the device's numbers."""
    kind: str
    major: int = 0
    minor: int = 0


@dataclasses.dataclass(frozen=True)
class Process:
    """How the Linux program is started, beyond its environment: the standard descriptors it is
    started without, those that are a pipe whose reader has gone, and a limit on the size of the
    files it writes (RLIMIT_FSIZE, bytes), and one on the descriptors it may hold open at once
    (RLIMIT_NOFILE, ulimit -n). SIGPIPE and SIGXFSZ are at their default actions."""
    closed: tuple = ()
    broken: tuple = ()
    file_size: int | None = None
    descriptors: int | None = None
    # Its current directory removed just before it starts, so that the host cannot name it.
    cwd_removed: bool = False
    # Started as a job in the background of a terminal (a pseudo-terminal that is its
    # controlling terminal and its descriptors 0 to 2, stty tostop, a foreground process group
    # not its own): what reaches the terminal is seen as its console, and it must not stop.
    background: bool = False
    # Faults strace injects (it must be installed, else the case is skipped): (DOS path of an
    # existing file, system calls, errno): each of those calls on that file fails with errno,
    # from the first on, as on a disk that refuses every write.
    inject: tuple = ()
    # A DOS path: the run is killed (SIGKILL, by strace) at each system call on that file from
    # the last opening of it before its first write on, in turn, each time on the tree laid out
    # afresh. After each, the file is as it was or, where the case's `after` gives it more, holds
    # that up to Ctrl-Z bytes at its end, and its last line as a run reads it is after's; a next
    # run then leaves what `after` says, or changes nothing.
    kills: str | None = None


def as_bytes(content):
    return content if isinstance(content, bytes) else content.encode("latin-1")


def lines(*texts):
    """Text lines, each ended by CR LF."""
    return "".join(t + CRLF for t in texts)


def door(port="COM2:", node="3", user="57", count=26):
    """A DOOR.SYS as a BBS writes it: the 26 lines the program knows of, with plausible fillers."""
    fields = [port, "19200", "8", node, "19200", "Y", "Y", "Y", "Y", "JANE DOE", "TALLINN",
              "555 123-4567", "555 123-4567", "SECRET", "110", "12", "12/21/26", "3600", "60",
              "GR", "1,2,3", "1,2,3", "12/31/99", "0", "Y", user]
    return lines(*fields[:count])


@dataclasses.dataclass
class Case:
    name: str
    tree: dict
    cwd: str = "C:\\BBS\\NODE3"
    path: str | None = "C:\\BBS"
    args: tuple = ()
    # Host variables (Linux only): None unsets one, "{C}" in a value stands for drive C's folder.
    env: dict = dataclasses.field(default_factory=dict)
    fatal: int | None = None  # the code of the expected fatal stop, else exit status 0
    console: list | None = dataclasses.field(default_factory=list)  # None: not checked
    after: dict = dataclasses.field(default_factory=dict)
    hosts: tuple = ("linux", "dos")
    modes: dict = dataclasses.field(default_factory=dict)
    prepare: object = None  # a function of the scratch root, run after the tree is laid out
    cleanup: object = None  # a function of the scratch root, run when the case is done with it
    runs: int = 1  # runs on the same tree, one after the other; the last one's output is checked
    # Paths that may not be written: made immutable (chattr +i, which refuses root too) where
    # the drives are host folders (Linux, DOSBox), read-only (attribute) on MS-DOS's FAT disks.
    immutable: tuple = ()
    # For a fatal stop: the function that holds the failing check and the operation that fails
    # there. The location in the message must lead back to that function, and stops in
    # different operations must show different locations.
    where: tuple | None = None
    # For a fatal stop on Linux: the one line on standard error that says what stopped the run,
    # "{C}" standing for the host folder of drive C; a tuple of such lines where the C library's
    # words for a reason differ (musl's static build, glibc's package). Without it the line is only
    # checked for its form.
    says: str | tuple | None = None
    # On Linux: the warnings on standard error, in their order ("{C}" as for says); none without.
    warns: tuple = ()
    # Standard output of a run that is not a fatal stop: texts it must hold, each line ended as
    # the host ends lines and at most 80 columns wide; without them it must be empty.
    output: tuple = ()
    width: int | None = 80  # the widest line of that output; None: lines of any width
    # The drive that is as full as a disk can be: one cluster (CLUSTER bytes) free, and every
    # file's last cluster no fuller than the fixture makes it. On Linux no file may grow past
    # CLUSTER bytes (RLIMIT_FSIZE, SIGXFSZ ignored), which gives a log of CLUSTER - n bytes the
    # same n bytes of room; on DOS the drive is a FAT disk filled to its last free cluster.
    full_drive: str | None = None
    # How the program is started (Linux only, Process): what goes to a descriptor closed or
    # broken is not seen, and only the exit status and the files are checked for it.
    process: Process | None = None
    # On Linux, the user id the run (and its check) runs as, with that id as its only group: a
    # user other than root, for whom permissions bind (setpriv; the tree is that user's).
    user: int | None = None
    # The case expects what MS-DOS does. Where DOSBox's own DOS or FreeDOS answers otherwise:
    # the fields that its run is checked against instead, each use saying what it does.
    dosbox: dict = dataclasses.field(default_factory=dict)
    freedos: dict = dataclasses.field(default_factory=dict)
    # DOSBox on FAT disk images (dos_image): its own driver of them answers as dosbox says, but
    # where it answers otherwise, these fields are checked instead.
    dosbox_image: dict = dataclasses.field(default_factory=dict)
    # Where the Linux build says more than TARVIK.COM (a host path's note): the fields its run is
    # checked against instead.
    linux: dict = dataclasses.field(default_factory=dict)
    # A check (--check, /CHECK) run before the case cannot foretell its end with its writes held
    # back, and must say so: where a write would change what a later read of the run sees. A
    # full drive is always such a case: its end depends on the disk's room.
    unforeseen: bool = False
    checked: bool = True  # False: no check is run before the case (a machine's quirk)
    # The labels of the check's lines that tell of something off ("Note", "Warning"), one for
    # each such line: a check says so where it should and nowhere else.
    notes: tuple = ()

    @property
    def beyond_check(self):
        return self.unforeseen or self.full_drive is not None

    def on(self, host):
        """The case as the host of that name runs it."""
        other = {"dos": self.dosbox, "dos_image": {**self.dosbox, **self.dosbox_image},
                 "freedos": self.freedos, "linux": self.linux}.get(host)
        return dataclasses.replace(self, **other) if other else self

    def drives(self):
        letters = {self.cwd[0].upper()} | {p[0].upper() for p in self.tree}
        return sorted(letters | {"C"})


CASES = []

# The cluster of the FAT disks that the DOS runs make, and so the room of a full drive.
CLUSTER = 2048


class CannotMake(Exception):
    """Raised while a case's tree is made or by its prepare: this machine cannot make the fault
    (a refused mount or mknod, a file system without room for a sparse file), so the case is
    skipped, for the reason given."""

# What a Linux run's explanation adds after why a file operation failed: what to do.
FIX_READ = "; let tarvik read it, or remove what stands in its place"
FIX_WRITE = ("; let tarvik write it (its mode, chattr -i or -a, a read-only mount), or remove what"
             " stands in its place")
FIX_LOG = "; the node's log must be a file that tarvik may read and write: mend it"
FIX_FILES = "; let tarvik open more files (ulimit -n), as FILES= does on DOS"
FIX_ROOM = "; free some room on the drive, or raise the limit of a file's size (ulimit -f)"
FIX_LONG = "; move the board nearer the drive's root, or give it shorter names"
FIX_DROP_FILE = "; run tarvik in the node's directory, once the board has written DOOR.SYS there"
FIX_SYSOP_TEXT = ("; put the sysop's text Tarvik.Msg in the BBS directory, or remove Quelnor.Msg"
                  " for the built-in notice")


def fix_make(directory):
    return "; make the directory " + directory


# A Linux run whose search finds no ACTIVITY.001 says so, with the fix.
NO_BBS_DIR = ("tarvik: warning: ACTIVITY.001 is in neither the current directory nor PATH, and"
              " TARVIK_PATH is not set, so every file is looked for in the drive's root; set"
              " TARVIK_PATH to the BBS directory's DOS path (TARVIK_PATH='C:\\BBS'), or see"
              " tarvik --check")
NO_BBS_DIR_OWN = ("tarvik: warning: ACTIVITY.001 is in neither the current directory nor an entry"
                  " of TARVIK_PATH, so every file is looked for in the drive's root; set"
                  " TARVIK_PATH to the BBS directory's DOS path (TARVIK_PATH='C:\\BBS'), or see"
                  " tarvik --check")

# ... or finds it in the current directory, where that is no drive's root.
HERE_BBS_DIR = ("tarvik: warning: ACTIVITY.001 is in the current directory, so every file is"
                " looked for in the drive's root; if this is a node's directory, remove its copy of"
                " ACTIVITY.001, which hides the BBS directory's, and if it is the BBS directory,"
                " run tarvik in a node's directory")

# Where fatal stops happen: (the function holding the failing check, the operation that fails).
OPEN_DROP = ("ReadDropFile", "open the drop file")
REFUSED_NODE = ("ReadDropFile", "node number refused")
REFUSED_RECORD = ("ReadDropFile", "record number refused")
EMPTY_RECORD = ("ReadDropFile", "record number empty or missing")
CLOSE_LOG = ("CheckLogPresent", "close the log after its presence test")
CREATE_REPORT = ("CheckLogPresent", "create the report")
CREATE_NOTICE = ("OpenSpecialFile", "create the notice")
OPEN_SYSOP_TEXT = ("RunCustomNotice", "open the sysop's text")
WRITE_NOTICE = ("WriteBuiltInNotice", "write the built-in notice")
WRITE_OUT_NOTICE = ("RunCustomNotice", "write out the sysop's notice before the entry")
WRITE_SYSOP_LINE = ("WriteCustomNotice", "write a line of the sysop's notice")
CLOSE_ENTRY = ("AppendLogEntry", "write out the entry at the log's close")


def case(*args, **kwargs):
    CASES.append(Case(*args, **kwargs))


# A board on drive C: C:\BBS holds node 1's log, node 3's directory holds the drop file.
def board(**extra):
    tree = {"C:\\BBS\\ACTIVITY.001": lines("01:00 Board up"),
            "C:\\BBS\\NODE3\\DOOR.SYS": door(),
            "C:\\BBS\\DISP": DIR}
    tree.update(extra)
    return {path: content for path, content in tree.items() if content is not None}


def missing_log(bbs_dir, activity_path, report_dir=None):
    """What the report for a missing log shows and leaves."""
    first = "Program Can't Locate " + activity_path
    second = "Please Check And Try Again"
    report = (bbs_dir if report_dir is None else report_dir) + "\\Quelnor.Err"
    return dict(console=[first, second, ""], after={report: lines(first, second)})


# The search for the BBS directory, seen through the log path that the report names.
case("search_second_entry_of_path", board(**{"D:\\UTIL": DIR}), path="D:\\UTIL;C:\\BBS",
     **missing_log("C:\\BBS", "C:\\BBS\\ACTIVITY.003"))
case("search_entry_with_trailing_backslash", board(), path="C:\\UTIL;C:\\BBS\\",
     **missing_log("C:\\BBS", "C:\\BBS\\ACTIVITY.003"))
case("search_trailing_semicolon_adds_no_entry", board(), path="C:\\BBS;",
     **missing_log("C:\\BBS", "C:\\BBS\\ACTIVITY.003"))
case("search_current_directory_first",
     board(**{"C:\\BBS\\NODE3\\ACTIVITY.001": lines("node log")}), warns=(HERE_BBS_DIR,),
     **missing_log("", "\\ACTIVITY.003", report_dir="C:"))
case("search_skips_a_directory_named_like_the_log",
     board(**{"C:\\BBS\\NODE3\\ACTIVITY.001": DIR}),
     **missing_log("C:\\BBS", "C:\\BBS\\ACTIVITY.003"))
case("search_bare_drive_entry_gives_empty_bbs_dir",
     {"C:\\ACTIVITY.001": "", "D:\\NODE3\\DOOR.SYS": door()}, cwd="D:\\NODE3", path="C:",
     **missing_log("", "\\ACTIVITY.003", report_dir="D:"))
case("search_first_act_cuts_the_directory",
     {"C:\\ACTS\\BBS\\ACTIVITY.001": "", "C:\\BBS\\NODE3\\DOOR.SYS": door()},
     path="C:\\ACTS\\BBS", notes=("Note",), **missing_log("C:", "C:\\ACTIVITY.003"))
case("search_keeps_lower_case_of_entry", board(), path="c:\\bbs",
     **missing_log("c:\\bbs", "c:\\bbs\\ACTIVITY.003"))
case("search_without_hit_gives_empty_bbs_dir", board(), path="C:\\UTIL;C:\\DOS", warns=(NO_BBS_DIR,),
     **missing_log("", "\\ACTIVITY.003", report_dir="C:"))
case("search_without_path_variable", board(), path=None, warns=(NO_BBS_DIR,),
     **missing_log("", "\\ACTIVITY.003", report_dir="C:"))
case("search_empty_first_entry_is_the_root",
     board(**{"C:\\ACTIVITY.001": ""}), path=";C:\\BBS",
     **missing_log("", "\\ACTIVITY.003", report_dir="C:"))
case("search_root_entry_gives_drive_only",
     {"C:\\ACTIVITY.001": "", "C:\\BBS\\NODE3\\DOOR.SYS": door()}, path="C:\\",
     **missing_log("C:", "C:\\ACTIVITY.003"))
# Only the first 255 characters of PATH are searched: an entry beyond them is never tried, and
# an entry cut by the limit is searched as cut.
_FILLER = ";".join(["C:\\UTIL"] * 31) + "X;"  # 249 characters
case("search_ignores_path_beyond_255", board(), path=_FILLER + "C:\\X;C:\\BBS", warns=(NO_BBS_DIR,),
     **missing_log("", "\\ACTIVITY.003", report_dir="C:"))
case("search_entry_cut_at_255", board(), path=_FILLER + "C:\\BBSNEW",
     **missing_log("C:\\BBS", "C:\\BBS\\ACTIVITY.003"))
case("search_list_from_tarvik_path", board(), path="C:\\UTIL", env={"TARVIK_PATH": "C:\\BBS"},
     hosts=("linux",), **missing_log("C:\\BBS", "C:\\BBS\\ACTIVITY.003"))

# The drop file.
case("local_logon_touches_nothing", board(**{"C:\\BBS\\NODE3\\DOOR.SYS": door(port="COM0:")}))
# A port that looks like the local one is noted, with what the local one is.
for _name, _port in (("trailing_blank", "COM0: "), ("lower_case", "com0:"), ("com1", "COM1:"),
                     ("without_its_colon", "COM0")):
    case(f"near_local_logon_{_name}_goes_on",
         board(**{"C:\\BBS\\NODE3\\DOOR.SYS": door(port=_port)}),
         linux=dict(notes=("Note",) if _name != "com1" else ()),
         **missing_log("C:\\BBS", "C:\\BBS\\ACTIVITY.003"))
for _node, _text in (("7", "007"), ("12", "012"), ("123", "123"), ("1234", "1234"),
                     ("1 ", "01 "), ("", "")):
    case(f"node_text_{_node.strip() or 'empty'}{'_blank' if ' ' in _node else ''}_gives_{_text.strip() or 'nothing'}",
         board(**{"C:\\BBS\\NODE3\\DOOR.SYS": door(node=_node)}),
         notes=("Note",) if len(_text) > 3 else (),  # DOS cuts the name's extension
         **missing_log("C:\\BBS", "C:\\BBS\\ACTIVITY." + _text))
# Drop files that end before line 26 give no record number, and so name no caller's notice.
_REFUSED_26 = "tarvik: DOOR.SYS line 26 is not a record number: "


def _ends_after(line):
    return (_REFUSED_26 + f"the file ends after its line {line}, counting lines by CR as DOS does;"
            " the board must write all 26, each ended by CR LF")


for _name, _door, _says in (
        ("short_drop_file", lines("COM2:", "19200", "8"), _ends_after(3)),
        ("drop_file_without_line_ends", "COM2:" + "x" * 3000, _ends_after(1)),
        ("drop_file_with_bare_lf_is_one_line", door().replace(CRLF, "\n"),
         _REFUSED_26 + "the file's lines end in LF alone, where a DOS drop file ends each in CR LF;"
         " the board must write DOOR.SYS with CR LF line ends"),
        # Its first line ended in CR LF, the others in LF alone: all of them are line 2.
        ("drop_file_with_bare_lf_after_line_1", door().replace(CRLF, "\n").replace("\n", CRLF, 1),
         _ends_after(2)),
        ("empty_drop_file", "", _REFUSED_26 + "the file is empty; the board must write DOOR.SYS"
         " whole"),
        ("drop_file_of_binary_bytes_stops_at_ctrl_z", bytes(range(1, 256)) * 4, _ends_after(2))):
    case(f"{_name}_has_no_record_number", fatal=3, where=EMPTY_RECORD, says=_says,
         notes=("Note",) if _name == "drop_file_with_bare_lf_is_one_line" else (),
         tree=board(**{"C:\\BBS\\NODE3\\DOOR.SYS": _door,
                       "C:\\BBS\\ACTIVITY.003": lines("12:00 DROPPING carrier")}))
case("control_bytes_in_node_name_no_file",
     board(**{"C:\\BBS\\NODE3\\DOOR.SYS": door(node="3\x00")}), fatal=103,
     where=CLOSE_LOG)
case("missing_drop_file_is_fatal_2", board(**{"C:\\BBS\\NODE3\\DOOR.SYS": None, "C:\\BBS\\NODE3": DIR}),
     fatal=2, where=OPEN_DROP)
case("drop_file_that_is_a_directory_is_fatal_5",
     board(**{"C:\\BBS\\NODE3\\DOOR.SYS": DIR}), fatal=5, where=OPEN_DROP)
# Node and user numbers become parts of file names: a separator or a colon in the node number is
# refused, and a user record number must be decimal digits, or it names no caller's notice.
# Either ends the run before any file but the drop file is touched.
for _name, _node, _user, _where in (
        ("node_backslash", "..\\..", "57", REFUSED_NODE),
        ("node_slash", "../X", "57", REFUSED_NODE), ("node_colon", "D:", "57", REFUSED_NODE),
        ("user_backslash", "3", "..\\..\\EVIL", REFUSED_RECORD),
        ("user_colon", "3", "C:X", REFUSED_RECORD),
        ("user_empty", "3", "", EMPTY_RECORD), ("user_leading_blank", "3", " 57", REFUSED_RECORD),
        ("user_trailing_blank", "3", "57 ", REFUSED_RECORD),
        ("user_letter", "3", "5A", REFUSED_RECORD), ("user_sign", "3", "+57", REFUSED_RECORD)):
    case(f"drop_field_{_name}_is_refused", fatal=3, where=_where,
         says="tarvik: DOOR.SYS line " + ("4 is not a node" if _where == REFUSED_NODE
                                          else "26 is not a record") + " number: it holds \""
              + (_node if _where == REFUSED_NODE else _user) + '"'
              + ("; the board must write there this node's number" if _where == REFUSED_NODE
                 else "; the board must write there the caller's record number, in digits alone"),
         tree=board(**{"C:\\BBS\\NODE3\\DOOR.SYS": door(node=_node, user=_user),
                       "C:\\BBS\\ACTIVITY.003": lines("12:00 DROPPING carrier")}))
case("drop_field_user_missing_line_26_is_refused", fatal=3, where=EMPTY_RECORD, says=_ends_after(25),
     tree=board(**{"C:\\BBS\\NODE3\\DOOR.SYS": door(count=25),
                   "C:\\BBS\\ACTIVITY.003": lines("12:00 DROPPING carrier")}))
case("current_directory_deeper_than_79",
     {"C:\\BBS\\ACTIVITY.001": "",
      "C:\\" + "\\".join(["DIRECTRY"] * 9) + "\\DOOR.SYS": door()},
     cwd="C:\\" + "\\".join(["DIRECTRY"] * 9), fatal=3, where=OPEN_DROP,
     hosts=("linux",))

# The report for a missing activity log.
case("missing_log_is_reported", board(**{"C:\\BBS\\NODE3\\DOOR.SYS": door(node="2")}),
     **missing_log("C:\\BBS", "C:\\BBS\\ACTIVITY.002"))
case("missing_log_report_replaces_earlier_report",
     board(**{"C:\\BBS\\QUELNOR.ERR": lines("an older and much longer report", "x" * 200, "y")}),
     **missing_log("C:\\BBS", "C:\\BBS\\ACTIVITY.003"))
case("missing_log_in_root_when_bbs_dir_is_empty",
     {"C:\\BBS\\NODE1\\ACTIVITY.001": "", "C:\\BBS\\NODE1\\DOOR.SYS": door(node="1")},
     cwd="C:\\BBS\\NODE1", warns=(HERE_BBS_DIR,),
     **missing_log("", "\\ACTIVITY.001", report_dir="C:"))
# DOS refuses to create a file over a directory with 5 (access denied); DOSBox answers 2.
# DOSBox answers a create over a file it may not write with 2, where its open of it for writing
# says 5; a check, which holds the creation back and opens the file instead, foretells MS-DOS's 5.
_CREATE_OVER_A_FILE_IT_MAY_NOT_WRITE = dict(fatal=2, checked=False)
def _directory_beside_a_file(root):
    raise CannotMake("DOSBox's driver of FAT images answers the create over a directory with 2"
                     " but leaves an empty entry of the same name beside it, a directory that"
                     " no DOS reads back")


case("missing_log_report_refused_after_console_lines",
     board(**{"C:\\BBS\\QUELNOR.ERR": DIR}), fatal=5, where=CREATE_REPORT,
     console=["Program Can't Locate C:\\BBS\\ACTIVITY.003", "Please Check And Try Again"],
     dosbox=_CREATE_OVER_A_FILE_IT_MAY_NOT_WRITE,
     dosbox_image=dict(prepare=_directory_beside_a_file))
case("log_that_cannot_be_opened_is_fatal_103", board(**{"C:\\BBS\\ACTIVITY.003": DIR}),
     fatal=103, where=CLOSE_LOG,
     says="tarvik: open C:\\BBS\\ACTIVITY.003 ({C}/BBS/ACTIVITY.003): Is a directory" + FIX_LOG)

# The carrier-drop notice. Node 3's log ends in a dropped carrier unless a case says otherwise.
NOTICE = lines("@CLS@ @NOSTOP@ @BELL@", "", "", "",
               "@0E@Hi @FIRST@, in reviewing the log file it was noted that you dropped",
               "carrier on your last call. I know that sometimes this is unavoidable",
               "but I would appreciate your cooperation in logging off the BBS properly",
               "whenever possible.", "", "Thank you!", "@SYSOP@")
FOOTER = lines("", "@06@Created by Tarvik V1.0 from Wenlow Software", "", "@PAUSE@")
LOG = lines("21:02 JANE DOE logged on", "21:47 JANE DOE DROPPING CARRIER")
LOG_PATH = "C:\\BBS\\ACTIVITY.003"
SPECIAL = "C:\\BBS\\DISP\\USER57.BBS"


def entry(prefix, user="57"):
    return f'{prefix} Special Message "User{user}.BBS" created by Tarvik V1.0' + CRLF


def noticed(log, prefix, special=NOTICE + FOOTER, log_after=None, user="57", **extra):
    """A board whose log is given, and what a run that leaves a notice makes of it."""
    return dict(tree=board(**{LOG_PATH: log, **extra}),
                after={f"C:\\BBS\\DISP\\USER{user}.BBS": special,
                       LOG_PATH: (log if log_after is None else log_after) + entry(prefix, user)})


case("notice_on_the_typical_road", **noticed(LOG, "21:47"))
# Run from a drive's root (a RAM disk, say), the current directory already ends in its
# backslash: the drop file is C:\DOOR.SYS, not C:\\DOOR.SYS, which MS-DOS refuses with 5.
for _root in ("C:\\", "D:\\"):
    case(f"drop_file_in_the_root_of_drive_{_root[0]}", cwd=_root,
         **noticed(LOG, "21:47", **{"C:\\BBS\\NODE3\\DOOR.SYS": None,
                                    _root + "DOOR.SYS": door()}))
case("notice_replaces_an_earlier_one",
     **noticed(LOG, "21:47", **{SPECIAL: lines("an older notice", "x" * 300, "y")}))
case("notice_names_found_in_any_letter_case",
     **noticed(LOG, "21:47", **{"C:\\BBS\\DISP": None, "C:\\BBS\\disp": DIR,
                                LOG_PATH: None, "C:\\BBS\\activity.003": LOG,
                                SPECIAL: None, "C:\\BBS\\disp\\user57.bbs": "old"}))
case("second_run_on_the_same_log_writes_no_second_notice", runs=2, **noticed(LOG, "21:47"))
# A log of 100,133 bytes: its size and offsets need both halves of 32 bits, and bit 15 set.
_BIG_LOG = lines(*(f"{i:05d} JANE DOE logged on" for i in range(3849))) + LOG
case("notice_at_the_end_of_a_log_of_100_kilobytes", **noticed(_BIG_LOG, "21:47"))

# Which line decides, and what its first five characters make of the new entry.
_LONG_TAIL = "y" * 300
for _name, _log, _prefix, _log_after in (
        ("inside_a_longer_word", lines("21:47 CARRIERDROPPINGS"), "21:47", None),
        ("prefix_with_a_blank", lines("XY DROPPING"), "XY DR", None),
        ("whole_line_is_dropping", lines("DROPPING"), "DROPP", None),
        ("log_ending_in_ctrl_z", LOG + "\x1a", "21:47", LOG),
        # The entry is written over all behind the Ctrl-Z, Ctrl-Z bytes where it is shorter, and
        # the log then cut at its end.
        ("log_with_more_behind_a_ctrl_z_than_the_entry",
         LOG + "\x1a" + lines("14:20 Carrier lost on node 3", "14:21 Modem reset on node 3",
                              "14:22 Carrier DROPPING, caller gone"), "14:22", LOG),
        # Without a final line end the line before it decides, and the entry joins the last line.
        ("last_line_without_line_end", lines("21:46 DROPPING") + "21:47 x", "21:46",
         lines("21:46 DROPPING") + "21:47 x"),
        # Only the last 254 characters of a long line count.
        ("in_the_tail_of_a_long_line", lines("z" * 50 + "21:47 DROPPING" + "y" * 240), "21:47",
         None)):
    # (DOSBox's driver of FAT images cuts no file at a write of nothing: the Ctrl-Z bytes that
    # the entry's write put over the rest stay behind it, where every reader stops.)
    _after = noticed(_log, _prefix, log_after=_log_after)["after"][LOG_PATH]
    case(f"notice_{_name}", notes=("Note",) if "without_line_end" in _name else (),
         dosbox_image=dict(after={SPECIAL: NOTICE + FOOTER,
                                  LOG_PATH: _after + "\x1a" * (len(_log) - len(_after))})
         if len(_after) < len(_log) else {},
         **noticed(_log, _prefix, log_after=_log_after))

for _name, _log in (("lower_case_only", lines("21:47 JANE DOE dropping carrier")),
                    ("only_in_an_earlier_line", LOG + lines("21:48 JANE DOE logged off")),
                    ("only_in_a_last_line_without_line_end",
                     lines("21:02 JANE DOE logged on") + "21:47 DROPPING"),
                    ("only_near_the_start_of_a_long_line", lines("21:47 DROPPING" + _LONG_TAIL)),
                    ("short_last_line", lines("21:47 DROPPING", "DROP")),
                    ("empty_log", "")):
    case(f"no_notice_{_name}", board(**{LOG_PATH: _log}),
         notes=("Note",) if "without_line_end" in _name else ())

case("missing_display_directory_is_fatal_3", board(**{LOG_PATH: LOG, "C:\\BBS\\DISP": None}),
     fatal=3, where=CREATE_NOTICE,
     says="tarvik: create C:\\BBS\\Disp\\User57.BBS ({C}/BBS/Disp/User57.BBS):"
          " No such file or directory" + fix_make("C:\\BBS\\Disp"))

# The sysop's own text, chosen by the presence of the selector file.
_BARE_LF = "".join(f"Line {i} of the sysop's notice\n" for i in range(12))
for _name, _source, _copy in (("three_lines", lines("@CLS@", "Hi @FIRST@,", "log off, please."),
                               lines("@CLS@", "Hi @FIRST@,", "log off, please.")),
                              ("empty_source", "", ""),
                              ("bare_lf_source_is_one_line", _BARE_LF, lines(_BARE_LF[:255])),
                              ("ctrl_z_ends_the_source",
                               lines("one", "two") + "\x1a" + lines("three"), lines("one", "two"))):
    # A text whose lines end in LF alone is named, once, with the mend.
    case(f"custom_notice_{_name}",
         warns=(("tarvik: warning: C:\\BBS\\Tarvik.Msg ({C}/BBS/TARVIK.MSG): a line ends in LF"
                 " alone, so its lines run together and are cut at 255 characters; mend it with"
                 " sed -i 's/\\r*$/\\r/'",) if _name.startswith("bare_lf") else ()),
         notes=("Warning",) if _name.startswith("bare_lf") else (),
         **noticed(LOG, "21:47", special=_copy + FOOTER,
                   **{"C:\\BBS\\QUELNOR.MSG": "", "C:\\BBS\\TARVIK.MSG": _source}))
case("custom_notice_names_found_in_any_letter_case",
     **noticed(LOG, "21:47", special=lines("mine") + FOOTER,
               **{"C:\\BBS\\quelnor.msg": "", "C:\\BBS\\tarvik.msg": lines("mine")}))
# Only a selector that is not found at all means the built-in text.
case("custom_notice_when_selector_cannot_be_opened",
     **noticed(LOG, "21:47", special=lines("mine") + FOOTER,
               **{"C:\\BBS\\QUELNOR.MSG": DIR, "C:\\BBS\\TARVIK.MSG": lines("mine")}))
case("custom_notice_without_its_text_is_fatal_2",
     board(**{LOG_PATH: LOG, "C:\\BBS\\QUELNOR.MSG": ""}), fatal=2,
     where=OPEN_SYSOP_TEXT)

# Real faults of the machine, not injected ones (Linux only).
def _full_disk(root):
    """The display folder is a file system of its own, filled to the last byte."""
    disp = pathlib.Path(root, "C", "BBS", "DISP")
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tarvik-full", disp],
                      capture_output=True).returncode != 0:
        raise CannotMake("mount is refused here")
    fd = os.open(disp / "FILLER", os.O_WRONLY | os.O_CREAT, 0o644)
    try:
        while os.write(fd, bytes(4096)) > 0:
            pass
    except OSError as error:
        if error.errno != errno.ENOSPC:
            raise
    finally:
        os.close(fd)


def _unmount(root):
    subprocess.run(["umount", pathlib.Path(root, "C", "BBS", "DISP")], capture_output=True)


# The notice is made, and its first block finds no room.
case("notice_to_a_full_disk_is_fatal_101", board(**{LOG_PATH: LOG}), fatal=101,
     where=WRITE_NOTICE,
     says="tarvik: write C:\\BBS\\Disp\\User57.BBS ({C}/BBS/DISP/User57.BBS): "
          "No space left on device" + FIX_ROOM,
     after={SPECIAL: ""}, prepare=_full_disk, cleanup=_unmount, hosts=("linux",),
     unforeseen=True)
# The sysop's notice stays open while the log entry is made: it is written out before the
# entry, so a full disk stops the run before the log says the notice was made.
case("custom_notice_to_a_full_disk_is_fatal_101_before_the_entry",
     board(**{LOG_PATH: LOG, "C:\\BBS\\QUELNOR.MSG": "", "C:\\BBS\\TARVIK.MSG": lines("mine")}),
     fatal=101, where=WRITE_OUT_NOTICE, after={SPECIAL: ""}, prepare=_full_disk,
     cleanup=_unmount, hosts=("linux",), unforeseen=True)
# A full disk on every host. The notice fits into the one free cluster, but the log's last
# cluster has 10 bytes left, too few for the entry: DOS takes none of them (MS-DOS 4.00) or the
# 10 (FreeDOS, Linux) and reports the rest short, and the log is cut back to its old end, so it
# keeps no torn entry and the board's next line does not run on from one. DOSBox's driver of
# FAT images fills the 10 bytes with the entry's first ten but cuts no file at a write of
# nothing, so there they stay. (With the reader's handle on the log still open as the entry was
# written, they were zero bytes: the reader is closed first.)
_FULL_LOG = LOG.replace("21:02", "21:02" + "." * (CLUSTER - 10 - len(LOG)), 1)
for _name, _notice, _extra in (
        ("", NOTICE + FOOTER, {}),
        ("custom_", lines("mine") + FOOTER,
         {"C:\\BBS\\QUELNOR.MSG": "", "C:\\BBS\\TARVIK.MSG": lines("mine")})):
    case(f"{_name}notice_then_a_log_entry_that_the_full_disk_cannot_hold_is_fatal_101",
         board(**{LOG_PATH: _FULL_LOG, **_extra}), fatal=101, where=CLOSE_ENTRY,
         after={SPECIAL: _notice}, full_drive="C",
         dosbox=dict(after={SPECIAL: _notice, LOG_PATH: _FULL_LOG + entry("21:47")[:10]}))
# What the opening for the entry cut at a Ctrl-Z comes back when the entry finds no room: a log
# ending in CR LF Ctrl-Z, and one with a line behind a Ctrl-Z in its last block, are byte for
# byte as they were. (DOSBox's driver of FAT images cuts nothing and then refuses the bytes given
# back on the full disk, so the entry's first bytes stay where the Ctrl-Z was.)
def _filled(log, tail):
    """log with its first line padded so that, with tail, it leaves 10 bytes of its cluster."""
    return log.replace("21:02", "21:02" + "." * (CLUSTER - 10 - len(log) - len(tail)), 1) + tail


for _name, _tail in (("ending_in_a_ctrl_z", "\x1a"),
                     ("with_a_line_behind_a_ctrl_z", "\x1a" + lines("21:48 JANE DOE DROPPING"))):
    _log = _filled(LOG, _tail)
    _entry = entry(_log.splitlines()[-1][:5] if len(_tail) > 1 else "21:47")
    case(f"log_{_name}_is_given_back_its_bytes_when_the_full_disk_refuses_the_entry_fatal_101",
         board(**{LOG_PATH: _log}), fatal=101, where=CLOSE_ENTRY,
         after={SPECIAL: NOTICE + FOOTER}, full_drive="C",
         dosbox=dict(after={SPECIAL: NOTICE + FOOTER,
                            LOG_PATH: _log[:-len(_tail)] + _entry[:len(_tail) + 10]}))
# An entry no longer than what lies behind the Ctrl-Z takes no room: the full disk takes it.
_log = _filled(LOG, "\x1a" + lines("14:20 Carrier lost on node 3", "14:21 Modem reset on node 3",
                                   "14:22 Carrier DROPPING, caller gone"))
_after = _log[:_log.index("\x1a")] + entry("14:22")
case("log_with_more_behind_a_ctrl_z_than_the_entry_takes_it_on_a_full_disk",
     board(**{LOG_PATH: _log}), full_drive="C", after={SPECIAL: NOTICE + FOOTER, LOG_PATH: _after},
     # DOSBox's driver of FAT images cuts nothing: the Ctrl-Z bytes behind the entry stay.
     dosbox=dict(after={SPECIAL: NOTICE + FOOTER,
                        LOG_PATH: _after + "\x1a" * (len(_log) - len(_after))}))
# A sysop's notice longer than the room left: the disk takes a cluster of it, and the notice is
# cut back to nothing rather than left torn; the run stops before the entry. (DOSBox: torn.)
_LONG_TEXT = lines(*(f"{i:02d} " + "-" * 60 for i in range(48)))
case("custom_notice_longer_than_the_room_left_is_left_empty_and_fatal_101",
     board(**{LOG_PATH: LOG, "C:\\BBS\\QUELNOR.MSG": "", "C:\\BBS\\TARVIK.MSG": _LONG_TEXT}),
     fatal=101, where=WRITE_SYSOP_LINE, after={SPECIAL: ""}, full_drive="C",
     dosbox=dict(after={SPECIAL: _LONG_TEXT[:CLUSTER]}))
# The reader opens the log for reading and writing: a log that may not be written gives no entry.
# (DOSBox's driver of FAT images opens and creates a read-only file for writing all the same.)
case("read_only_log_gives_no_notice", board(**{LOG_PATH: LOG}), immutable=(LOG_PATH,),
     warns=("tarvik: warning: C:\\BBS\\ACTIVITY.003 ({C}/BBS/ACTIVITY.003): Operation not"
            " permitted: no notice can be given until tarvik may write the log (its mode,"
            " chattr -i or -a, a read-only mount)",), notes=("Warning",),
     dosbox_image=dict(notes=(), after={SPECIAL: NOTICE + FOOTER,
                                        LOG_PATH: LOG + entry("21:47")}))
# Named whatever its last entry: no caller of the node can be given a notice.
case("read_only_log_without_a_dropped_carrier_is_named_all_the_same",
     board(**{LOG_PATH: lines("21:02 JANE DOE logged on")}), immutable=(LOG_PATH,),
     warns=("tarvik: warning: C:\\BBS\\ACTIVITY.003 ({C}/BBS/ACTIVITY.003): Operation not"
            " permitted: no notice can be given until tarvik may write the log (its mode,"
            " chattr -i or -a, a read-only mount)",), notes=("Warning",),
     dosbox_image=dict(notes=()))
case("read_only_earlier_report_is_fatal_5_after_the_console_lines",
     board(**{"C:\\BBS\\QUELNOR.ERR": lines("an earlier report")}),
     immutable=("C:\\BBS\\QUELNOR.ERR",), fatal=5, where=CREATE_REPORT,
     console=["Program Can't Locate C:\\BBS\\ACTIVITY.003", "Please Check And Try Again"],
     dosbox=_CREATE_OVER_A_FILE_IT_MAY_NOT_WRITE,
     dosbox_image=dict(fatal=None, where=None, checked=True,
                       **missing_log("C:\\BBS", "C:\\BBS\\ACTIVITY.003")))

# Ways out of the BBS directory: through the search list, the drop file, or a path too long.
def _decoys(root):
    """A node 1 log and a display folder beside the drives, where no search may reach."""
    pathlib.Path(root, "ACTIVITY.001").write_bytes(b"")
    pathlib.Path(root, "DISP").mkdir()


case("search_list_cannot_leave_the_drive", board(), prepare=_decoys,
     path="C:\\..;..\\..\\..;C:\\BBS\\..\\..\\..;/etc;\\..\\..", warns=(NO_BBS_DIR,),
     linux=dict(notes=("Note",)),  # /etc is a host directory
     **missing_log("", "\\ACTIVITY.003", report_dir="C:"))
case("drop_field_user_with_nul_byte_names_no_file", fatal=3, where=REFUSED_RECORD,
     tree=board(**{LOG_PATH: LOG, "C:\\BBS\\NODE3\\DOOR.SYS": door(user="5\x007")}))
# Paths of 79 characters are used; one more and the open fails with status 3.
_USER_79 = "1" * 59  # C:\BBS\Disp\User + 59 digits + .BBS
# A record number of more than four digits, which DOS cuts, is noted.
case("notice_path_of_79_characters", hosts=("linux",), notes=("Note",),
     **noticed(LOG, "21:47", user=_USER_79,
               **{"C:\\BBS\\NODE3\\DOOR.SYS": door(user=_USER_79)}))
case("notice_path_of_80_characters_is_fatal_3", fatal=3, where=CREATE_NOTICE, notes=("Note",),
     says=f"tarvik: create C:\\BBS\\Disp\\User{_USER_79}1.BBS ({{C}}/BBS/DISP/User{_USER_79}1.BBS):"
          " the path is longer than 79 characters" + FIX_LONG,
     tree=board(**{LOG_PATH: LOG, "C:\\BBS\\NODE3\\DOOR.SYS": door(user=_USER_79 + "1")}))
_DEEP = "C:\\" + "\\".join(["BOARDDIR"] * 7) + "\\ABC"  # 69: its candidate has 82 characters
case("search_candidate_beyond_79_characters_is_no_hit",
     tree={_DEEP + "\\ACTIVITY.001": "", _DEEP + "\\ACTIVITY.003": LOG,
           "C:\\BBS\\NODE3\\DOOR.SYS": door()}, path=_DEEP, warns=(NO_BBS_DIR,),
     **missing_log("", "\\ACTIVITY.003", report_dir="C:"))
_DEEP_66 = "C:\\" + "\\".join(["BOARDDIR"] * 6) + "\\BOARDDIRX"  # 66: the log's path has 79
case("log_path_of_79_characters_with_a_notice_path_beyond_is_fatal_3", hosts=("linux",),
     tree={_DEEP_66 + "\\ACTIVITY.001": "", _DEEP_66 + "\\ACTIVITY.003": LOG,
           _DEEP_66 + "\\DISP": DIR, "C:\\BBS\\NODE3\\DOOR.SYS": door()}, path=_DEEP_66,
     fatal=3, where=CREATE_NOTICE)
# A node text of four characters makes the log's path one longer than the search's candidate.
case("log_path_of_80_characters_is_fatal_103", hosts=("linux",),
     tree={_DEEP_66 + "\\ACTIVITY.001": "", _DEEP_66 + "\\ACTIVITY.1234": LOG,
           "C:\\BBS\\NODE3\\DOOR.SYS": door(node="1234")}, path=_DEEP_66, fatal=103, notes=("Note",),
     where=CLOSE_LOG)


# What TARVIK.COM says of a first word that looks like a switch and is none.
IGNORED_ON_DOS = b"Ignored: TARVIK /? lists switches\r\n"

# Help on the command line, as each system's users ask for it: the usage on standard output,
# exit status 0, and the board left as it was, though its log records a dropped carrier.
_HELP_BOARD = board(**{LOG_PATH: LOG})
case("help_on_linux", _HELP_BOARD, args=("--help",), hosts=("linux",),
     output=(b"Usage: tarvik", b"TARVIK_DRIVE_<L>", b"TARVIK_PATH", b"Exit status", b"101",
             b"tarvik(1)"))
case("version_on_linux", _HELP_BOARD, args=("--version", "--help"), hosts=("linux",),
     output=(b"tarvik 1.1\n",))
case("help_on_dos", _HELP_BOARD, args=("/?",), hosts=("dos",),
     output=(b"TARVIK 1.1", b"/CHECK", b"ERRORLEVEL", b"TARVIK.DOC"))
case("help_on_linux_names_the_check", _HELP_BOARD, args=("--help",), hosts=("linux",),
     output=(b"--check",))
# The check's switch in any letter case: the board as it was, the steps on standard output.
case("check_in_capitals_on_linux", _HELP_BOARD, args=("--CHECK",), hosts=("linux",), width=None,
     output=(b"Writes        C:\\BBS\\Disp\\User57.BBS", b"status 0. Nothing was written."))
case("check_in_small_letters_on_dos", _HELP_BOARD, args=("/check",), hosts=("dos",),
     output=(b"Writes        C:\\BBS\\Disp\\User57.BBS", b"ERRORLEVEL 0. Nothing written."))
# Any other argument, or these in another place, changes nothing: the run is the usual one.
for _name, _args in (("switches", ("/LOCAL", "C:\\OTHER")), ("near_help", ("/?X", "-h", "/H")),
                     ("help_not_first", ("1", "--help", "/?")), ("near_version", ("--versions",)),
                     ("near_check", ("/CHECKS", "--checker")), ("check_not_first", ("1", "/CHECK"))):
    # A first argument that begins like a switch is named as ignored; the run is the usual one.
    # On DOS it is a line on standard output.
    _switch = _args[0][0] in "-/"
    case(f"arguments_are_ignored_{_name}", args=_args, **noticed(LOG, "21:47"),
         warns=(f"tarvik: warning: {_args[0]} is not a switch of tarvik's, so it is ignored and"
                " this is a run; tarvik --help lists the switches",) if _switch else (),
         output=(IGNORED_ON_DOS,) if _switch else (), linux=dict(output=()))

# Symbolic links (Linux only). A link that stays inside the drive is followed; a path that a link
# leads out of the drive names no file, so nothing outside is touched. OUTSIDE lies beside the
# drives, in the scratch tree, where the snapshot checks that it stays as it was.
def _outside(root):
    outside = pathlib.Path(root, "OUTSIDE")
    (outside / "DISP").mkdir(parents=True)
    (outside / "USER57.BBS").write_bytes(b"not the board's")
    (outside / "DISP" / "USER57.BBS").write_bytes(b"not the board's either")


def _linked(dos_path, target):
    """A prepare that lays OUTSIDE out and makes dos_path a link to target(root)."""
    def prepare(root):
        _outside(root)
        pathlib.Path(root, "C", *dos_path[3:].split("\\")).symlink_to(target(root))
    return prepare


for _name, _target in (("by_its_full_path", lambda root: pathlib.Path(root, "OUTSIDE", "USER57.BBS")),
                       ("by_dot_dot", lambda root: "../../../OUTSIDE/USER57.BBS"),
                       ("to_dev_full", lambda root: "/dev/full")):
    case(f"notice_linked_out_of_the_drive_{_name}_is_fatal_3", board(**{LOG_PATH: LOG}),
         fatal=3, where=CREATE_NOTICE,
         says="tarvik: create C:\\BBS\\Disp\\User57.BBS ({C}/BBS/DISP/USER57.BBS):"
              " a symbolic link leads out of the drive", prepare=_linked(SPECIAL, _target), hosts=("linux",))
# A notice that is, by a symbolic or a hard link, a file the run reads on its road: creating it
# would cut that file before the run reads it (the sysop's text, the log for its entry) or destroy
# the board's own (the drop file). It is refused with 5 before anything is written, and the check
# foretells it.
REFUSE_LINKED_NOTICE = ("OpenSpecialFile", "refuse a notice that is a file the run reads")


def _notice_linked(target, hard):
    """A prepare that makes the notice a link to target, a DOS path of the board."""
    def prepare(root):
        notice = pathlib.Path(root, "C", "BBS", "DISP", "USER57.BBS")
        read = pathlib.Path(root, "C", *target[3:].split("\\"))
        if hard:
            os.link(read, notice)
        else:
            notice.symlink_to(os.path.relpath(read, notice.parent))
    return prepare


for _what, _target, _said, _words, _extra in (
        ("log", LOG_PATH, LOG_PATH, "the node's log", {}),
        ("drop_file", "C:\\BBS\\NODE3\\DOOR.SYS", "C:\\BBS\\NODE3\\DOOR.SYS", "the drop file", {}),
        ("sysop_text", "C:\\BBS\\TARVIK.MSG", "C:\\BBS\\Tarvik.Msg", "the sysop's notice text",
         {"C:\\BBS\\QUELNOR.MSG": "", "C:\\BBS\\TARVIK.MSG": lines("mine")})):
    for _kind, _hard in (("symbolic", False), ("hard", True)):
        case(f"notice_that_is_the_{_what}_by_a_{_kind}_link_is_fatal_5",
             board(**{LOG_PATH: LOG, **_extra}), fatal=5, where=REFUSE_LINKED_NOTICE,
             says=f"tarvik: create C:\\BBS\\Disp\\User57.BBS: it is {_said}, {_words}, by a"
                  " link, which the run reads: nothing is written",
             prepare=_notice_linked(_target, _hard), hosts=("linux",))
case("display_directory_linked_out_of_the_drive_is_fatal_3",
     board(**{LOG_PATH: LOG, "C:\\BBS\\DISP": None}), fatal=3, where=CREATE_NOTICE,
     prepare=_linked("C:\\BBS\\DISP", lambda root: pathlib.Path(root, "OUTSIDE", "DISP")),
     hosts=("linux",))
for _name, _target in (("relative", lambda root: "../SHARED/DISP"),
                       ("absolute", lambda root: pathlib.Path(root, "C", "SHARED", "DISP"))):
    case(f"display_directory_linked_inside_the_drive_{_name}_gets_the_notice",
         board(**{LOG_PATH: LOG, "C:\\BBS\\DISP": None, "C:\\SHARED\\DISP": DIR}),
         after={"C:\\SHARED\\DISP\\USER57.BBS": NOTICE + FOOTER, LOG_PATH: LOG + entry("21:47")},
         prepare=_linked("C:\\BBS\\DISP", _target), hosts=("linux",))


# Files that are not files (Linux only). A FIFO, a socket or a device in place of a file that the
# run opens is refused at once with 5, as any other refusal of that open would be; a device is
# made in the drive, since /dev itself lies outside it.
FIFO = Node("fifo")
SOCKET = Node("socket")
ZERO = Node("char", 1, 5)
FULL = Node("char", 1, 7)
_NO_FILE = "not a regular file"
_EARLIER = lines("the caller's earlier notice")
for _name, _node in (("fifo", FIFO), ("zero_device", ZERO)):
    case(f"drop_file_as_{_name}_is_fatal_5", board(**{"C:\\BBS\\NODE3\\DOOR.SYS": _node}),
         fatal=5, where=OPEN_DROP, hosts=("linux",),
         says=f"tarvik: open C:\\BBS\\NODE3\\DOOR.SYS ({{C}}/BBS/NODE3/DOOR.SYS): {_NO_FILE}"
              + FIX_READ)
    case(f"sysop_text_as_{_name}_is_fatal_5_and_leaves_the_earlier_notice",
         board(**{LOG_PATH: LOG, "C:\\BBS\\QUELNOR.MSG": "", "C:\\BBS\\TARVIK.MSG": _node,
                  SPECIAL: _EARLIER}),
         fatal=5, where=OPEN_SYSOP_TEXT, hosts=("linux",),
         says=f"tarvik: open C:\\BBS\\Tarvik.Msg ({{C}}/BBS/TARVIK.MSG): {_NO_FILE}" + FIX_READ)
for _name, _node in (("fifo", FIFO), ("socket", SOCKET)):
    case(f"log_as_{_name}_is_fatal_103", board(**{LOG_PATH: _node}), fatal=103,
         where=CLOSE_LOG, hosts=("linux",),
         says=f"tarvik: open C:\\BBS\\ACTIVITY.003 ({{C}}/BBS/ACTIVITY.003): {_NO_FILE}" + FIX_LOG)
for _name, _node in (("fifo", FIFO), ("full_device", FULL)):
    case(f"notice_as_{_name}_is_fatal_5", board(**{LOG_PATH: LOG, SPECIAL: _node}), fatal=5,
         where=CREATE_NOTICE, hosts=("linux",),
         says=f"tarvik: create C:\\BBS\\Disp\\User57.BBS ({{C}}/BBS/DISP/USER57.BBS): {_NO_FILE}"
              + FIX_WRITE)
case("selector_as_fifo_selects_the_sysop_text", hosts=("linux",),
     **noticed(LOG, "21:47", special=lines("mine") + FOOTER,
               **{"C:\\BBS\\QUELNOR.MSG": FIFO, "C:\\BBS\\TARVIK.MSG": lines("mine")}))
case("report_as_fifo_is_fatal_5_after_the_console_lines", board(**{"C:\\BBS\\QUELNOR.ERR": FIFO}),
     fatal=5, where=CREATE_REPORT, hosts=("linux",),
     console=["Program Can't Locate C:\\BBS\\ACTIVITY.003", "Please Check And Try Again"],
     says=f"tarvik: create C:\\BBS\\Quelnor.Err ({{C}}/BBS/QUELNOR.ERR): {_NO_FILE}" + FIX_WRITE)

# An empty TARVIK_DRIVE_<L> names no drive, C: included: only an unset TARVIK_DRIVE_C is the host
# root. With C: gone no drive holds the node's directory, so the run works in C:\ and stops at
# the drop file.
case("empty_drive_c_names_no_drive_is_fatal_3", board(**{LOG_PATH: LOG}),
     env={"TARVIK_DRIVE_C": ""}, fatal=3, where=OPEN_DROP, hosts=("linux",),
     says="tarvik: open C:\\DOOR.SYS: no such drive: TARVIK_DRIVE_C is empty", warns=(NO_BBS_DIR,))
case("empty_drive_d_is_no_drive_to_the_search", path="D:\\BBS;C:\\BBS",
     env={"TARVIK_DRIVE_D": ""}, hosts=("linux",),
     **noticed(LOG, "21:47", **{"D:\\BBS\\ACTIVITY.001": "", "D:\\BBS\\ACTIVITY.003": LOG,
                                "D:\\BBS\\DISP": DIR}))

# Logs past 2 GiB (Linux only), sparse: a stale DROPPING line, its CR LF ending exactly at
# 2^31 - 1, with or without a Ctrl-Z just before it; then zeros, and at the true end a CR LF and
# the last line, which decides. The log gains the entry at its true end and keeps its bytes
# around 2^31.
_AT_2_GIB = (1 << 31) - 1
for _size_name, _size in (("3_gib", 3 << 30), ("1_tib", 1 << 40)):
    for _ctrl_z in ("", "\x1a"):
        _stale = (CRLF + _ctrl_z + lines("21:40 JANE DOE DROPPING CARRIER")).encode()
        for _last_name, _last in (("clean", "21:48 JANE DOE logged off"),
                                  ("dropped", "21:47 JANE DOE DROPPING CARRIER")):
            _log = Sparse(_size, (CRLF + lines(_last)).encode(),
                          ((_AT_2_GIB - len(_stale), _stale),))
            _after = {}
            if _last_name == "dropped":
                _after = {SPECIAL: NOTICE + FOOTER, LOG_PATH: _log.appended(entry("21:47").encode())}
            case(f"log_of_{_size_name}_{'with_ctrl_z_' if _ctrl_z else ''}stale_dropping_at_2_gib"
                 f"_last_line_{_last_name}", board(**{LOG_PATH: _log}), after=_after,
                 hosts=("linux",))


# The process the Linux program is started in, and its drive variables (Linux only). Whatever
# standard descriptors it starts without, whatever becomes of its pipes and its signals, no run
# writes a byte of its own output into a board's file, and none writes outside a drive that a
# variable names.
def _process_board(bbs, road):
    """A road on a board whose BBS directory is bbs: C:\\BBS, or C: for a drive that is the BBS
    directory itself (TARVIK_DRIVE_C the board's directory, TARVIK_PATH='C:\\'). fatal_stop
    stops at the notice (no Disp), after the log was read; missing_log reports the log;
    dropped_call writes the notice and the entry."""
    log, notice = bbs + "\\ACTIVITY.003", bbs + "\\DISP\\USER57.BBS"
    tree = {bbs + "\\ACTIVITY.001": lines("01:00 Board up"), bbs + "\\NODE3\\DOOR.SYS": door(),
            bbs + "\\DISP": DIR, log: LOG}
    where = dict(cwd=bbs + "\\NODE3", path=bbs if bbs != "C:" else "C:\\")
    if road == "fatal_stop":
        del tree[bbs + "\\DISP"]
        host = bbs[2:].replace("\\", "/")
        return dict(tree=tree, fatal=3, where=CREATE_NOTICE, **where,
                    says=f"tarvik: create {bbs}\\Disp\\User57.BBS ({{C}}{host}/Disp/User57.BBS):"
                         " No such file or directory" + fix_make(bbs + "\\Disp"))
    if road == "missing_log":
        del tree[log]
        return dict(tree=tree, **where, **missing_log(bbs, log))
    return dict(tree=tree, **where, after={notice: NOTICE + FOOTER, log: LOG + entry("21:47")})


_ROADS = ("fatal_stop", "missing_log", "dropped_call")
for _closed in ((0, 1, 2), (1, 2), (0, 2), (0, 1)):
    for _layout, _bbs in (("in_a_subdirectory", "C:\\BBS"), ("at_the_drive_root", "C:")):
        for _road in _ROADS:
            case(f"closed_fds_{''.join(map(str, _closed))}_bbs_{_layout}_{_road}",
                 process=Process(closed=_closed), hosts=("linux",),
                 **_process_board(_bbs, _road))
# A pipe whose reader has gone, with no terminal: the line is dropped, and the run ends as it
# would have, not by SIGPIPE (status 141).
for _broken, _road in (((1,), "fatal_stop"), ((2,), "fatal_stop"), ((2,), "missing_log"),
                       ((1, 2), "fatal_stop")):
    case(f"broken_pipe_{''.join(map(str, _broken))}_{_road}", process=Process(broken=_broken),
         hosts=("linux",), **_process_board("C:\\BBS", _road))
# The log's entry written over a Ctrl-Z and what follows it, and the file cut only once the
# entry is whole: a log of 3,038 bytes whose last 38 are a Ctrl-Z and a line behind it (the line
# the run reads, so the entry begins with the Ctrl-Z), one ending in CR LF Ctrl-Z, and one with
# more behind its Ctrl-Z than the entry (the entry's write fills the rest with Ctrl-Z bytes,
# which the cut then takes off). A file-size limit that the log is already past, a disk that
# refuses every write of the log from the entry's on (strace), and a kill at each system call of
# the append: the log keeps every byte it had, or holds the entry whole as its last line.
# What the run then says: a failing disk gets no advice about the file's mode.
_INJECTED_SAYS = {
    "ENOSPC": "tarvik: write C:\\BBS\\ACTIVITY.003 ({C}/BBS/ACTIVITY.003): No space left on device"
              "; free some room on the drive, or raise the limit of a file's size (ulimit -f)",
    "EIO": tuple(f"tarvik: write C:\\BBS\\ACTIVITY.003 ({{C}}/BBS/ACTIVITY.003): {_words}"
                 "; the drive failed to read or write it: check the disk (fsck)"
                 for _words in ("I/O error", "Input/output error")),
}
_LOG_3000 = LOG.replace("21:02", "21:02" + "." * (3000 - len(LOG)), 1)
for _name, _tail, _prefix in (
        ("with_a_line_behind_a_ctrl_z", "\x1a" + lines("14:22 Carrier DROPPING, caller gone"),
         "\x1a14:2"),
        ("ending_in_a_ctrl_z", "\x1a", "21:47"),
        ("with_more_behind_a_ctrl_z_than_the_entry",
         "\x1a" + lines("14:20 Carrier lost on node 3", "14:21 Modem reset on node 3",
                        "14:22 Carrier DROPPING, caller gone"), "14:22")):
    _log = _LOG_3000 + _tail
    case(f"log_{_name}_past_the_file_size_limit_keeps_every_byte_fatal_101",
         board(**{LOG_PATH: _log}), fatal=101, where=CLOSE_ENTRY,
         after={SPECIAL: NOTICE + FOOTER}, process=Process(file_size=2048), hosts=("linux",))
    _writes = "write,pwrite64,writev,pwritev"
    for _errno, _calls, _code in (("ENOSPC", _writes, 101), ("EIO", _writes + ",ftruncate", 5)):
        case(f"log_{_name}_whose_every_write_fails_with_{_errno.lower()}_keeps_every_byte_fatal_"
             f"{_code}", board(**{LOG_PATH: _log}), fatal=_code, where=CLOSE_ENTRY,
             after={SPECIAL: NOTICE + FOOTER}, says=_INJECTED_SAYS[_errno],
             process=Process(inject=((LOG_PATH, _calls, _errno),)), hosts=("linux",))
    for _road, _extra, _notice in (
            ("", {}, NOTICE + FOOTER),
            ("_custom", {"C:\\BBS\\QUELNOR.MSG": "", "C:\\BBS\\TARVIK.MSG": lines("mine")},
             lines("mine") + FOOTER)):
        case(f"log_{_name}_killed_at_each_call_of_its{_road}_append_is_as_it_was_or_whole",
             board(**{LOG_PATH: _log, **_extra}),
             after={SPECIAL: _notice, LOG_PATH: _log[:3000] + entry(_prefix)},
             process=Process(kills=LOG_PATH), hosts=("linux",))
# The longest entry a run can make: the notice's path, C:\BBS\Disp\User<record>.BBS, takes a
# record number of 59 digits within its 79 characters; the entry of 116 bytes still goes onto the
# disk in one write, so a kill at any call leaves no part of it.
_user = "9" * 59
case("longest_entry_killed_at_each_call_of_its_append_is_as_it_was_or_whole",
     board(**{LOG_PATH: _LOG_3000 + "\x1a", "C:\\BBS\\NODE3\\DOOR.SYS": door(user=_user)}),
     after={f"C:\\BBS\\DISP\\USER{_user}.BBS": NOTICE + FOOTER,
            LOG_PATH: _LOG_3000 + entry("21:47", _user)},
     process=Process(kills=LOG_PATH), hosts=("linux",))
# A file-size limit crossed while writing, with SIGXFSZ at its default action: a full disk to
# the run (101), the log as it was, a notice cut short left empty; never status 153.
case("file_size_limit_crossed_by_the_entry_is_fatal_101", board(**{LOG_PATH: _FULL_LOG}),
     fatal=101, where=CLOSE_ENTRY, after={SPECIAL: NOTICE + FOOTER},
     process=Process(file_size=CLUSTER), hosts=("linux",))
case("file_size_limit_crossed_by_a_long_custom_notice_leaves_it_empty_and_is_fatal_101",
     board(**{LOG_PATH: LOG, "C:\\BBS\\QUELNOR.MSG": "", "C:\\BBS\\TARVIK.MSG": _LONG_TEXT}),
     fatal=101, where=WRITE_SYSOP_LINE, after={SPECIAL: ""},
     process=Process(file_size=CLUSTER), hosts=("linux",))
# Drive C, like every other, is there only while its variable names a folder: unset, or its name
# misspelt, it is no drive, and the run stops at the drop file, never searching or writing in the
# host's root. A relative folder is taken from the directory the run starts in, and the host
# paths said are whole, with one slash between names, also on a root that is not there.
for _name, _env in (("unset", {"TARVIK_DRIVE_C": None}),
                    ("misspelt", {"TARVIK_DRIVE_C": None, "TARVIK_DRIVE_c": "{C}"})):
    case(f"{_name}_drive_c_names_no_drive_is_fatal_3", board(**{LOG_PATH: LOG}), env=_env,
         fatal=3, where=OPEN_DROP, hosts=("linux",),
         says="tarvik: open C:\\DOOR.SYS: no such drive: TARVIK_DRIVE_C is not set",
         warns=(NO_BBS_DIR,))
case("relative_drive_c_is_taken_from_the_start_directory", env={"TARVIK_DRIVE_C": "../.."},
     hosts=("linux",), **_process_board("C:\\BBS", "fatal_stop"))
case("relative_drive_c_that_is_not_there_is_fatal_3", board(**{LOG_PATH: LOG}),
     env={"TARVIK_DRIVE_C": "c"}, fatal=3, where=OPEN_DROP, hosts=("linux",),
     says="tarvik: open C:\\DOOR.SYS ({C}/BBS/NODE3/c/DOOR.SYS): No such file or directory",
     warns=(NO_BBS_DIR,))


# What a sysop reads when something is wrong: each mistake as the check (--check, run before
# the board's call) shows it, and as the run then explains it on Linux, with the fix.
def _checked(name, tree, lines_, args=("--check",), width=None, **extra):
    """A check's row: the check's lines that the case's standard output must hold."""
    case(name, tree, args=args, width=width, output=tuple(l.encode() for l in lines_), **extra)


_BBS_DIR_HERE = ("BBS directory none: ACTIVITY.001 is in the current directory, so every file is"
                 " looked for in the drive's root. In the BBS directory, run the check in a"
                 " node's (CD NODE3); in a node's directory, remove this copy, which hides the BBS"
                 " directory's")
_NO_HIT = ("BBS directory none: ACTIVITY.001 is in neither the current directory nor PATH, and"
           " TARVIK_PATH is not set, so every file is looked for in the drive's root: set"
           " TARVIK_PATH to the BBS directory's DOS path (TARVIK_PATH='C:\\BBS')")
_NO_HIT_OWN = ("BBS directory none: ACTIVITY.001 is in neither the current directory nor an entry"
               " of TARVIK_PATH, so every file is looked for in the drive's root: set TARVIK_PATH"
               " to the BBS directory's DOS path (TARVIK_PATH='C:\\BBS')")
# Run in the BBS directory, not a node's: node 1's log is "here", and there is no DOOR.SYS.
_AT_BBS = dict(tree=board(**{LOG_PATH: LOG}), cwd="C:\\BBS")
_checked("check_in_the_bbs_directory_says_where_to_run_it", lines_=(
    _BBS_DIR_HERE, "No such file or directory" + FIX_DROP_FILE), hosts=("linux",), **_AT_BBS)
_checked("check_in_the_bbs_directory_says_where_to_run_it_on_dos", lines_=(
    "BBS dir       none: ACTIVITY.001 here: CD NODE3; in a node, DEL it\r\n",), hosts=("dos",),
    args=("/CHECK",), **_AT_BBS)
case("run_in_the_bbs_directory_is_fatal_2", fatal=2, where=OPEN_DROP, warns=(HERE_BBS_DIR,),
     says="tarvik: open C:\\BBS\\DOOR.SYS ({C}/BBS/DOOR.SYS): No such file or directory"
          + FIX_DROP_FILE, **_AT_BBS)
# The search list's mistakes on Linux: each entry is shown as it was read, with what is amiss.
for _name, _env, _lines, _warn in (
        ("unset_tarvik_path", {"TARVIK_PATH": None}, (
            "Searched      /usr/local/bin:/usr/bin:/bin\n", _NO_HIT), NO_BBS_DIR),
        ("host_path_in_tarvik_path", {"TARVIK_PATH": "{C}/BBS"}, (
            " is a host path: it names no directory on a drive, but a host directory; give its DOS"
            " path instead (C:\\BBS, where TARVIK_DRIVE_C names the folder that holds BBS)",
            _NO_HIT_OWN), NO_BBS_DIR_OWN),
        ("backslash_taken_by_the_shell", {"TARVIK_PATH": "C:BBS"}, (
            "Searched      C:BBS\n",
            "Note          C:BBS has a drive and no backslash: did the shell take one? Quote the"
            " value (TARVIK_PATH='C:\\BBS')", _NO_HIT_OWN), NO_BBS_DIR_OWN),
        ("node_directory_in_tarvik_path", {"TARVIK_PATH": "C:\\BBS\\NODE3"}, (
            "Searched      C:\\BBS\\NODE3\n",
            "Note          C:\\BBS\\NODE3 is the current directory, searched already: the list wants"
            " the BBS directory, where ACTIVITY.001 lies", _NO_HIT_OWN), NO_BBS_DIR_OWN)):
    _tree = board(**{LOG_PATH: LOG})
    _checked(f"check_of_{_name}", _tree, _lines, path="/usr/local/bin:/usr/bin:/bin", env=_env,
             hosts=("linux",), notes=("Note",) if _name != "unset_tarvik_path" else ())
    case(f"run_with_{_name}_says_so", _tree, path="/usr/local/bin:/usr/bin:/bin", env=_env,
         hosts=("linux",), warns=(_warn,), notes=("Note",) if _name != "unset_tarvik_path" else (),
         **missing_log("", "\\ACTIVITY.003", report_dir="C:"))
# Causes with their fixes, in the check's stop line as in the run's explanation.
_checked("check_of_a_missing_display_directory_names_what_to_make",
         board(**{LOG_PATH: LOG, "C:\\BBS\\DISP": None}),
         ("No such file or directory" + fix_make("C:\\BBS\\Disp"),), hosts=("linux",))
for _name, _user in (("blank", ""), ("leading_blank", " 57")):
    _checked(f"check_of_a_{_name}_record_number_names_the_fix",
             board(**{LOG_PATH: LOG, "C:\\BBS\\NODE3\\DOOR.SYS": door(user=_user)}),
             (f'Stop          DOOR.SYS line 26 is not a record number: it holds "{_user}"; the board'
              " must write there the caller's record number, in digits alone",), hosts=("linux",))
_checked("check_of_a_drop_file_with_bare_lf_shows_the_port_cut_short",
         board(**{LOG_PATH: LOG, "C:\\BBS\\NODE3\\DOOR.SYS": door().replace(CRLF, "\n")}),
         ("Port          COM2:?19200?8?3?1920...\n",
          "Note          DOOR.SYS's lines end in LF alone: the board must end each in CR LF",
          "the board must write DOOR.SYS with CR LF line ends"), notes=("Note",), hosts=("linux",))
_checked("check_of_a_drop_file_with_bare_lf_after_line_1_counts_its_lines",
         board(**{LOG_PATH: LOG,
                  "C:\\BBS\\NODE3\\DOOR.SYS": door().replace(CRLF, "\n").replace("\n", CRLF, 1)}),
         ("the file ends after its line 2, counting lines by CR as DOS does; the board must write"
          " all 26, each ended by CR LF",), hosts=("linux",))
_checked("check_of_com0_without_its_colon_says_what_a_local_logon_is",
         board(**{LOG_PATH: LOG, "C:\\BBS\\NODE3\\DOOR.SYS": door(port="COM0")}),
         ("Port          COM0\nNote          a local logon is COM0: exactly, so a run takes this"
          " port for a call\n",), notes=("Note",), hosts=("linux",))
_checked("check_of_a_missing_sysop_text_names_the_fix",
         board(**{LOG_PATH: LOG, "C:\\BBS\\QUELNOR.MSG": ""}),
         ("No such file or directory" + FIX_SYSOP_TEXT,), hosts=("linux",))
_checked("check_of_a_log_that_cannot_be_opened_names_the_fix",
         board(**{LOG_PATH: DIR}), ("Is a directory" + FIX_LOG,), hosts=("linux",))
# A read-only log: no call of the node can be given a notice, so the check ends there, with no
# stop that no call could meet.
_checked("check_of_a_read_only_log_ends_where_every_call_ends",
         board(**{LOG_PATH: LOG}), (
             "Last entry    unread\n",
             "Ends          the log is unread: a run ends here, and so would a dropped call's\n"
             "A dropped call would end with status 0; a run here would end with status 0."
             " Nothing was written.\n"), immutable=(LOG_PATH,), notes=("Warning",),
         hosts=("linux",))
# After an early end, the lines are what a dropped call would meet, its stop among them.
_checked("check_after_an_early_end_tells_what_a_dropped_call_would_meet",
         board(**{LOG_PATH: lines("21:02 JANE DOE logged on"), "C:\\BBS\\DISP": None}), (
             "Ends          no DROPPING in the last entry: a run ends here. What a call that"
             " dropped carrier would meet:\n",
             "Would stop    create C:\\BBS\\Disp\\User57.BBS",
             fix_make("C:\\BBS\\Disp") + "\n"
             "A dropped call would end with status 3; a run here would end with status 0."
             " Nothing was written.\n"), hosts=("linux",))
# The check's switch as users type it, on both hosts' habits.
for _switch in ("-check", "/check", "--Check", "/CHECK"):
    _checked(f"check_answers_to_{_switch.replace('-', 'dash_').replace('/', 'slash_')}", _HELP_BOARD,
             ("Writes        C:\\BBS\\Disp\\User57.BBS", "status 0. Nothing was written."),
             args=(_switch,), hosts=("linux",))
for _switch in ("-check", "--CHECK", "/Check"):
    _checked(f"check_on_dos_answers_to_{_switch.replace('-', 'dash_').replace('/', 'slash_')}",
             _HELP_BOARD, ("Writes        C:\\BBS\\Disp\\User57.BBS",
                           "ERRORLEVEL 0. Nothing written."), args=(_switch,), hosts=("dos",),
             width=80)
# A misspelt check, and the DOS habit of a short switch: each is named as ignored, and is a run.
for _name, _switch in (("misspelt_check", "--chek"), ("short_switch", "/C")):
    case(f"{_name}_is_named_as_ignored_and_runs", args=(_switch,), **noticed(LOG, "21:47"),
         output=(IGNORED_ON_DOS,), linux=dict(output=()),
         warns=(f"tarvik: warning: {_switch} is not a switch of tarvik's, so it is ignored and"
                " this is a run; tarvik --help lists the switches",))


# Too few descriptors (ulimit -n), on a deep board: the walk of a path holds every directory on
# its way open, and the BBS directory C:\A\B\C\D\E\F\BBS is seven deep. At each limit the
# run ends as the refused call makes it end (a refused search is no hit, a refused presence test
# 103, a refused selector the sysop's own notice), and says in a warning which call was refused
# for want of descriptors; from 14 on it takes the plain road. Descriptors 0 to 2 are open, and
# the drive's root holds 3 for the run.
_DEEP_BBS = "C:\\A\\B\\C\\D\\E\\F\\BBS"
_DEEP_HOST = "{C}/A/B/C/D/E/F/BBS"
_NO_FD = "could not be opened: no file descriptor was left (ulimit -n)"
_SEARCH_NO_FD = ("the search could not look for it, as no file descriptor was left (ulimit -n),"
                 " and takes it for no file")


def _deep_board(limit):
    """The deep board's row at a descriptor limit: what the run does there, and its warnings."""
    tree = {_DEEP_BBS + "\\ACTIVITY.001": lines("01:00 Board up"), _DEEP_BBS + "\\DISP": DIR,
            _DEEP_BBS + "\\ACTIVITY.003": LOG, "C:\\NODE3\\DOOR.SYS": door()}
    where = dict(tree=tree, cwd="C:\\NODE3", path=_DEEP_BBS, hosts=("linux",),
                 process=Process(descriptors=limit))
    search = f"tarvik: warning: {_DEEP_BBS}\\ACTIVITY.001 ({_DEEP_HOST}/ACTIVITY.001): {_SEARCH_NO_FD}"
    if limit <= 5:  # the search, and the drop file in C:\NODE3: root, NODE3 and the file
        door_sys = "tarvik: warning: C:\\NODE3\\DOOR.SYS ({C}/NODE3/DOOR.SYS): " + _NO_FD
        here = f"tarvik: warning: ACTIVITY.001 ({{C}}/NODE3/ACTIVITY.001): {_SEARCH_NO_FD}"
        return dict(where, fatal=4, where=OPEN_DROP, warns=((here,) if limit == 4 else ())
                    + (search, door_sys))
    if limit <= 10:  # the search walks 7 directories: no hit, so no BBS directory
        return dict(where, warns=(search,), **missing_log("", "\\ACTIVITY.003", report_dir="C:"))
    log = f"{_DEEP_BBS}\\ACTIVITY.003 ({_DEEP_HOST}/ACTIVITY.003)"
    if limit == 11:  # the presence test: the log's own descriptor, so the fix is descriptors'
        return dict(where, fatal=103, where=CLOSE_LOG, warns=(f"tarvik: warning: {log}: {_NO_FD}",),
                    says=tuple(f"tarvik: open {log}: {words}" + FIX_FILES  # musl's, glibc's
                               for words in ("No file descriptors available", "Too many open files")))
    if limit == 12:  # the reader holds the log: the selector is refused, not missing
        return dict(where, fatal=4, where=OPEN_SYSOP_TEXT, warns=tuple(
            f"tarvik: warning: {_DEEP_BBS}\\{name} ({_DEEP_HOST}/{name}): {_NO_FD}"
            for name in ("Quelnor.Msg", "Tarvik.Msg")))
    notice = f"{_DEEP_BBS}\\Disp\\User57.BBS ({_DEEP_HOST}/DISP/User57.BBS)"
    if limit == 13:  # the notice, in DISP, one deeper
        return dict(where, fatal=4, where=CREATE_NOTICE, warns=(f"tarvik: warning: {notice}: {_NO_FD}",))
    return dict(where, after={_DEEP_BBS + "\\DISP\\USER57.BBS": NOTICE + FOOTER,
                              _DEEP_BBS + "\\ACTIVITY.003": LOG + entry("21:47")})


for _limit in range(4, 16):
    case(f"deep_board_with_{_limit}_descriptors", **_deep_board(_limit))
    # A dry run cannot foretell a want of descriptors: it says so wherever one is refused.
    if _limit < 14:
        _row = _deep_board(_limit)
        # Where the search could not look, TARVIK_PATH may be right: the fix is descriptors'.
        _bbs_dir = (b"\nBBS directory none: the search could not look for ACTIVITY.001, as no file"
                    b" descriptor was left (ulimit -n), so every file is looked for in the drive's"
                    b" root: let tarvik open more files (ulimit -n), as FILES= does on DOS\n",)
        case(f"deep_board_with_{_limit}_descriptors_dry_run_cannot_know", tree=_row["tree"],
             cwd=_row["cwd"], path=_row["path"], hosts=_row["hosts"], process=_row["process"],
             args=("--check",), width=None, output=(b"Cannot know   how a run here ends",)
             + (_bbs_dir if _limit <= 10 else ()))


# A run in a background job, on a terminal set to stop a background job that writes to it (stty
# tostop): it is never stopped, does its whole road, and writes nothing to that terminal, which
# is its console and its standard output and error: neither the report's lines nor the fatal
# message and its explanation.
for _road in ("missing_log", "fatal_stop", "dropped_call"):
    _row = _process_board("C:\\BBS", _road)
    _row.pop("says", None)
    _row["console"] = []
    case(f"background_job_under_tostop_{_road}", process=Process(background=True),
         hosts=("linux",), **_row)


# A current directory that was removed before the run: the host cannot give its path, so a
# relative drive variable cannot be made absolute, and the run works in C:\ (a refused directory
# query). Explanations name absolute host paths, or say plainly that the directory was removed.
for _name, _env, _where in (
        ("relative", {"TARVIK_DRIVE_C": ".."},
         "../DOOR.SYS, relative to the current directory, which was removed"),
        ("absolute", {}, "{C}/DOOR.SYS")):
    case(f"removed_current_directory_with_{_name}_drive_c_is_fatal_2",
         board(**{LOG_PATH: LOG, "C:\\GONE": DIR}), cwd="C:\\GONE", env=_env,
         after={"C:\\GONE": None}, fatal=2, where=OPEN_DROP, hosts=("linux",),
         process=Process(cwd_removed=True),
         says=f"tarvik: open C:\\DOOR.SYS ({_where}): No such file or directory" + FIX_DROP_FILE)

# The same mistakes as TARVIK.COM's check shows them, in its shorter words. A stop is its place,
# which TARVIK.DOC's table explains.
_checked("check_on_dos_of_a_missing_display_directory_shows_its_stop",
         board(**{LOG_PATH: LOG, "C:\\BBS\\DISP": None}),
         ("Notice        built-in\r\nStop          Runtime error 003 at ",),
         hosts=("dos",), width=80)
_checked("check_on_dos_of_no_activity_001_names_the_fix", board(**{LOG_PATH: LOG}),
         ("BBS dir       none: no ACTIVITY.001 here or on PATH: add the BBS dir to PATH\r\n",),
         path="C:\\UTIL", hosts=("dos",), width=80)
_checked("check_on_dos_of_a_drop_file_with_bare_lf_shows_the_port_cut_short",
         board(**{LOG_PATH: LOG, "C:\\BBS\\NODE3\\DOOR.SYS": door().replace(CRLF, "\n")}),
         ("Port          COM2:\n19...\r\nNote          DOOR.SYS lines end in LF\r\n",),
         notes=("Note",), hosts=("dos",), width=80)
# A read-only log: the warning, and the check ends there. (DOSBox's driver of FAT images writes a
# read-only file all the same.)
_checked("check_on_dos_of_a_read_only_log_ends_where_every_call_ends", board(**{LOG_PATH: LOG}),
         (" is read-only: no notice\r\nRun: ERRORLEVEL 0. Nothing written.\r\n",),
         immutable=(LOG_PATH,), notes=("Warning",), hosts=("dos",), width=80,
         dosbox_image=dict(output=(b"Run: ERRORLEVEL 0. Nothing written.\r\n",), notes=()))



# Refused where only a write would tell (Linux only): the check asks questions that open nothing
# for writing (the access test by the effective ids, the file system's free inodes) and
# foretells the run's refusal. A user other than root is needed for permissions to bind, an
# immutable file needs chattr, a read-only or full file system a mount: each row says why it is
# skipped where it cannot be made.
_USER = 4242


def _as_user(*modes):
    """A prepare that gives the tree to _USER and then sets (dos_path, mode) pairs."""
    def prepare(root):
        if os.geteuid() != 0 or shutil.which("setpriv") is None:
            raise CannotMake("a run as another user needs root and setpriv")
        os.chmod(root, 0o755)
        for path in [pathlib.Path(root), *pathlib.Path(root).rglob("*")]:
            os.lchown(path, _USER, _USER)
        for dos_path, mode in modes:
            os.chmod(pathlib.Path(root, "C", *dos_path[3:].split("\\")), mode)
    return prepare


def _mounted(dos_path, options, fill=None):
    """A prepare that mounts a tmpfs with options on dos_path, its files carried over, then fills
    it with fill(folder); the cleanup unmounts it."""
    def prepare(root):
        folder = pathlib.Path(root, "C", *dos_path[3:].split("\\"))
        held = {p.name: p.read_bytes() for p in folder.iterdir()}
        if subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tarvik-e2e", folder],
                          capture_output=True).returncode != 0:
            raise CannotMake("mount is refused here")
        for name, data in held.items():
            (folder / name).write_bytes(data)
        if fill:
            fill(folder)
    return prepare


def _bound_read_only(dos_path):
    def prepare(root):
        folder = str(pathlib.Path(root, "C", *dos_path[3:].split("\\")))
        if (subprocess.run(["mount", "--bind", folder, folder], capture_output=True).returncode
                or subprocess.run(["mount", "-o", "remount,bind,ro", folder, folder],
                                  capture_output=True).returncode):
            subprocess.run(["umount", folder], capture_output=True)
            raise CannotMake("mount is refused here")
    return prepare


def _unmount(dos_path):
    return lambda root: subprocess.run(
        ["umount", str(pathlib.Path(root, "C", *dos_path[3:].split("\\")))], capture_output=True)


def _no_inode_left(folder):
    """Empty files until the file system has no inode left."""
    for i in range(100000):
        try:
            (folder / f"F{i:05d}").touch()
        except OSError as error:
            if error.errno == errno.ENOSPC:
                return
            raise


_DISP = "C:\\BBS\\DISP"
_WRITE_FIX = ("; let tarvik write it (its mode, chattr -i or -a, a read-only mount), or remove what"
              " stands in its place")
case("display_directory_of_mode_555_for_a_user_is_fatal_5", board(**{LOG_PATH: LOG}),
     user=_USER, prepare=_as_user((_DISP, 0o555)), fatal=5, where=CREATE_NOTICE,
     says="tarvik: create C:\\BBS\\Disp\\User57.BBS ({C}/BBS/DISP/User57.BBS): Permission"
          " denied"
          f"{_WRITE_FIX}", hosts=("linux",))
case("display_directory_immutable_is_fatal_5", board(**{LOG_PATH: LOG}), immutable=(_DISP,),
     fatal=5, where=CREATE_NOTICE, hosts=("linux",))
case("display_directory_on_a_read_only_mount_is_fatal_5", board(**{LOG_PATH: LOG}),
     prepare=_bound_read_only(_DISP), cleanup=_unmount(_DISP), fatal=5, where=CREATE_NOTICE,
     says="tarvik: create C:\\BBS\\Disp\\User57.BBS ({C}/BBS/DISP/User57.BBS): Read-only"
          " file system"
          f"{_WRITE_FIX}", hosts=("linux",))
case("display_directory_with_no_inode_left_is_fatal_101", board(**{LOG_PATH: LOG}),
     prepare=_mounted(_DISP, "size=1m,nr_inodes=16", _no_inode_left), cleanup=_unmount(_DISP),
     fatal=101, where=CREATE_NOTICE, hosts=("linux",))
_MISSING = missing_log("C:\\BBS", "C:\\BBS\\ACTIVITY.003")
case("missing_log_with_the_bbs_directory_immutable_is_fatal_5", board(),
     immutable=("C:\\BBS",), fatal=5, where=CREATE_REPORT, console=_MISSING["console"][:2],
     hosts=("linux",))
case("missing_log_with_the_bbs_directory_of_mode_555_for_a_user_is_fatal_5", board(),
     user=_USER, prepare=_as_user(("C:\\BBS", 0o555)), fatal=5, where=CREATE_REPORT,
     console=_MISSING["console"][:2], hosts=("linux",))


# Append-only files (chattr +a, Linux only): an open for writing without O_APPEND is refused,
# as every open of the run's is, though the access test says the file may be written; the check
# asks statx, which sees the attribute without opening the file.
def _append_only(*dos_paths):
    def prepare(root):
        for dos_path in dos_paths:
            if subprocess.run(["chattr", "+a", str(pathlib.Path(root, "C", *dos_path[3:].split("\\")))],
                              capture_output=True).returncode != 0:
                raise CannotMake("chattr +a is refused here")
    return prepare


def _not_append_only(*dos_paths):
    def cleanup(root):
        for dos_path in dos_paths:
            subprocess.run(["chattr", "-a", str(pathlib.Path(root, "C", *dos_path[3:].split("\\")))],
                           capture_output=True)
    return cleanup


case("earlier_notice_append_only_is_fatal_5", board(**{LOG_PATH: LOG, SPECIAL: _EARLIER}),
     prepare=_append_only(SPECIAL), cleanup=_not_append_only(SPECIAL), fatal=5,
     where=CREATE_NOTICE, hosts=("linux",))
case("earlier_report_append_only_is_fatal_5_after_the_console_lines",
     board(**{"C:\\BBS\\QUELNOR.ERR": lines("an earlier report")}),
     prepare=_append_only("C:\\BBS\\QUELNOR.ERR"), cleanup=_not_append_only("C:\\BBS\\QUELNOR.ERR"),
     fatal=5, where=CREATE_REPORT, hosts=("linux",),
     console=["Program Can't Locate C:\\BBS\\ACTIVITY.003", "Please Check And Try Again"])
case("append_only_log_gives_no_notice", board(**{LOG_PATH: LOG}),
     prepare=_append_only(LOG_PATH), cleanup=_not_append_only(LOG_PATH), hosts=("linux",),
     warns=("tarvik: warning: C:\\BBS\\ACTIVITY.003 ({C}/BBS/ACTIVITY.003): Operation not"
            " permitted: no notice can be given until tarvik may write the log (its mode,"
            " chattr -i or -a, a read-only mount)",), notes=("Warning",))
_checked("check_on_dos_after_an_early_end_tells_what_a_dropped_call_would_meet",
         board(**{LOG_PATH: lines("21:02 JANE DOE logged on"), "C:\\BBS\\DISP": None}),
         ("Ends          no DROPPING; if dropped:\r\n", "Would stop    Runtime error 003 at ",
          "Run: ERRORLEVEL 0. Nothing written.\r\n"), hosts=("dos",), width=80)
