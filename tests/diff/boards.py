"""Random boards for the differential test (run_diff.py).

A board is drawn from a seed and its number alone, so that any board seen failing can be made
again by hand: `run_diff.py --seed S --board N --keep`. Each board is a tree of files below a root
folder, one sub-folder per DOS drive (C, D), a current directory, the search list, and what the
machine does to it: the user it runs as, modes, immutable files, mounts. Its classes name what it
is made of ("door_lf", "notice_hard_link_to_log", "no_inode_disp"), for the test's counts and for
a list of boards held back while a fault they show waits for its mend.
"""
import dataclasses
import random

CRLF = "\r\n"
CTRL_Z = "\x1a"


class _Dir:
    def __repr__(self):
        return "DIR"


DIR = _Dir()


@dataclasses.dataclass(frozen=True)
class Link:
    """A symbolic link, its text as written."""
    text: str


@dataclasses.dataclass(frozen=True)
class HardLink:
    """Another name of the file at `to` (relative to the root), which is laid out first."""
    to: str


class _Fifo:
    def __repr__(self):
        return "FIFO"


FIFO = _Fifo()


@dataclasses.dataclass(frozen=True)
class Mount:
    """A file system of its own at path (relative to the root): "no_inode" (a tmpfs with every
    inode taken), "no_room" (a tmpfs with every block taken), "root_reserve" (an ext2 image
    with every block but those kept for root taken), or "read_only" (the folder bound onto
    itself read-only, once its files are laid out; a file too)."""
    kind: str
    path: str


# The user a board runs as where the board's modes must bind: root passes them all.
BOARD_UID = 4242


@dataclasses.dataclass
class Board:
    seed: str
    number: int
    classes: list
    files: dict  # path relative to the root -> bytes, DIR, Link or HardLink
    cwd: str  # relative to the root
    env: dict  # host variables; "{root}" in a value stands for the copy's root
    user: int | None = None  # None: root
    chown: bool = True  # the tree belongs to the user it runs as
    modes: dict = dataclasses.field(default_factory=dict)
    attrs: dict = dataclasses.field(default_factory=dict)  # path -> "i" (immutable), "a" (append)
    mounts: list = dataclasses.field(default_factory=list)
    acls: dict = dataclasses.field(default_factory=dict)  # path -> the user's rwx bits in its ACL
    file_size: int | None = None  # the limit on the size of a file the run writes (ulimit -f)
    open_files: int | None = None  # the limit on the descriptors it may hold (ulimit -n)

    def describe(self):
        out = [f"board {self.number} of seed {self.seed}: {' '.join(self.classes)}",
               f"  cwd {self.cwd}", f"  env {self.env}"]
        if self.user is not None:
            out.append(f"  runs as uid {self.user}" + ("" if self.chown else
                                                       ", the tree root's"))
        for path, content in sorted(self.files.items()):
            shown = content if not isinstance(content, bytes) else (
                repr(content) if len(content) <= 160 else
                f"{repr(content[:80])}...{repr(content[-60:])} ({len(content)} bytes)")
            out.append(f"  {path}: {shown}")
        for path, mode in sorted(self.modes.items()):
            out.append(f"  mode {mode:o} {path}")
        out += [f"  chattr +{flag} {path}" for path, flag in sorted(self.attrs.items())]
        out += [f"  ACL user:{self.user}:{bits:o} (mode as above) {path}"
                for path, bits in sorted(self.acls.items())]
        out += [f"  mount {m.kind} {m.path}" for m in self.mounts]
        if self.open_files is not None:
            out.append(f"  no more than {self.open_files} descriptors (RLIMIT_NOFILE)")
        if self.file_size is not None:
            out.append(f"  no file larger than {self.file_size} bytes (RLIMIT_FSIZE)")
        return "\n".join(out)


def _ended(lines, style, rnd, last_end=True):
    """Lines joined by the style's line ends: crlf, lf, cr, or mixed (each line's own)."""
    ends = {"crlf": [CRLF], "lf": ["\n"], "cr": ["\r"], "mixed": [CRLF, "\n", "\r", "\n\r"]}
    out = []
    for i, line in enumerate(lines):
        out.append(line)
        if i < len(lines) - 1 or last_end:
            out.append(rnd.choice(ends[style]))
    return "".join(out)


def _line_ends(rnd, classes, what):
    style = rnd.shape(["crlf", "lf", "cr", "mixed"], [70, 10, 10, 10])
    if style != "crlf":
        classes.append(f"{what}_{style}")
    return style


_NAMES = ["JANE DOE", "JOHN ROE", "MARI TAMM", "A" * 40, "JÜRI KÄSK", "X"]
_EVENTS = ["logged on at 19200", "read 12 messages in area 1", "downloaded STARMAP.ZIP",
           "opened door SPACEMAR", "logged off", "paged the sysop", "Call at 2400",
           "Waiting for a call", "dropping carrier", "Board up on node 3"]
_DROPPED = ["{name} DROPPING CARRIER", "DROPPING", "{name} CARRIERDROPPINGS", "DROPPING {name}",
            "Lost carrier: DROPPING"]
_CLEAN = ["{name} logged off", "{name} dropping carrier", "DROP", "", "{name} DROPPIN G",
          "Waiting for a call"]


def _stamp(rnd):
    return f"{rnd.randrange(24):02d}:{rnd.randrange(60):02d}"


def _entry(rnd, text):
    prefix = rnd.shape([_stamp(rnd) + " ", "", "X "], [90, 5, 5])
    return prefix + text.format(name=rnd.choice(_NAMES))


def make_log(rnd, classes, dropped):
    """A node's log whose last line says the caller dropped carrier, or does not."""
    lines = [_entry(rnd, rnd.choice(_EVENTS)) for _ in range(rnd.choice([0, 1, 2, 5, 12, 40]))]
    last = _entry(rnd, rnd.choice(_DROPPED if dropped else _CLEAN))
    shape = rnd.shape(["plain", "long_last_line", "long_line_before", "binary", "tail_of_long"],
                        [70, 8, 8, 6, 8])
    if shape == "long_last_line":
        last = "z" * rnd.choice([200, 254, 255, 256, 600, 3000]) + last
    elif shape == "tail_of_long":
        last = last + "y" * rnd.choice([100, 240, 241, 250, 300])
    elif shape == "long_line_before":
        lines.append("w" * rnd.choice([127, 128, 129, 300, 5000]))
    elif shape == "binary":
        lines.append("".join(chr(rnd.randrange(256)) for _ in range(rnd.randrange(1, 200))))
    if shape != "plain":
        classes.append(f"log_{shape}")
    lines.append(last)
    style = _line_ends(rnd, classes, "log")
    last_end = rnd.random() > 0.08
    if not last_end:
        classes.append("log_without_last_line_end")
    text = _ended(lines, style, rnd, last_end)
    z = rnd.shape(["none", "end", "end_and_more", "middle", "only"], [70, 14, 4, 8, 4])
    if z == "end":
        text += CTRL_Z
    elif z == "end_and_more":
        text += CTRL_Z * rnd.randrange(1, 4) + _ended(["21:59 behind the Ctrl-Z"], "crlf", rnd)
    elif z == "middle" and text:
        at = rnd.randrange(len(text))
        text = text[:at] + CTRL_Z + text[at:]
    elif z == "only":
        text = CTRL_Z
    if z != "none":
        classes.append(f"log_ctrl_z_{z}")
    return text.encode("latin-1")


_SYSOP_LINES = ["@CLS@Dear @FIRST@,", "", "Your line went dead during your last call.",
                "Please log off with G next time.", "@SYSOP@", "@06@colours@07@", "\t tabbed"]


def make_sysop_text(rnd, classes):
    shape = rnd.shape(["plain", "empty", "long_lines", "ctrl_z", "binary", "many"],
                        [60, 8, 10, 8, 6, 8])
    if shape == "empty":
        classes.append("sysop_text_empty")
        return b""
    lines = [rnd.choice(_SYSOP_LINES) for _ in range(rnd.randrange(1, 8))]
    if shape == "long_lines":
        lines.insert(rnd.randrange(len(lines) + 1), "L" * rnd.choice([254, 255, 256, 1000]))
    elif shape == "binary":
        lines.append("".join(chr(rnd.randrange(256)) for _ in range(rnd.randrange(1, 100))))
    elif shape == "many":
        lines = lines * 40
    style = _line_ends(rnd, classes, "sysop_text")
    text = _ended(lines, style, rnd, rnd.random() > 0.1)
    if shape == "ctrl_z":
        at = rnd.randrange(len(text) + 1)
        text = text[:at] + CTRL_Z + text[at:]
    if shape != "plain":
        classes.append(f"sysop_text_{shape}")
    return text.encode("latin-1")


def door_fields(port="COM2:", node="3", user="57"):
    return [port, "19200", "8", node, "19200", "Y", "Y", "Y", "Y", "JANE DOE", "TALLINN",
            "555 123-4567", "555 123-4567", "SECRET", "110", "12", "12/21/26", "3600", "60",
            "GR", "1,2,3", "1,2,3", "12/31/99", "0", "Y", user]


_ODD_NODES = ["7", "12", "123", "1234", "1 ", " 3", "", "..\\X", "../X", "D:", "3\x00", "\xe9",
              "9" * 300, "3\t"]
_ODD_USERS = ["1", "9999", "12345", "1" * 59, "1" * 60, "", "5A", " 57", "57 ", "+57", "5\x007",
              "..\\..\\EVIL", "C:X", "0", "00057", "7" * 300]
_ODD_PORTS = ["COM1:", "COM0: ", "com0:", "", "P" * 300, "COM2:\x00", "LOCAL"]


def make_door(rnd, classes, local, node, user):
    port = "COM0:" if local else "COM2:"
    if rnd.odd(0.08):
        port = rnd.choice(_ODD_PORTS)
        classes.append("door_odd_port")
    fields = door_fields(port, node, user)
    if rnd.odd(0.12):
        at = rnd.choice([1, 2, 9, 10, 14, 24])  # neither port, node nor user
        fields[at] = rnd.choice(["N" * rnd.choice([255, 256, 1000, 5000]), "", "\x00\x01\x02",
                                 "É" * 300])
        classes.append("door_long_or_odd_field")
    count = rnd.shape([26, rnd.randrange(0, 26), 26 + rnd.randrange(1, 40)], [84, 8, 8])
    if count < 26:
        classes.append("door_short")
        fields = fields[:count]
    elif count > 26:
        classes.append("door_longer")
        fields += [f"extra {i}" for i in range(count - 26)]
    style = _line_ends(rnd, classes, "door")
    text = _ended(fields, style, rnd, rnd.random() > 0.05)
    if rnd.odd(0.06):
        at = rnd.randrange(len(text) + 1)
        text = text[:at] + CTRL_Z + text[at:]
        classes.append("door_ctrl_z")
    return text.encode("latin-1")


def node_text(node):
    return "0" * (3 - len(node)) + node if 0 < len(node) < 3 else node


# The refusals a board may meet, and the road each is drawn for.
REFUSALS_DROPPED = ["perm_disp_555", "perm_bbs_555", "perm_notice_444", "perm_log_444",
                    "perm_sysop_text_000", "perm_root_owned", "immutable_disp", "immutable_bbs",
                    "immutable_notice", "immutable_log", "read_only_mount_disp",
                    "read_only_mount_bbs", "no_inode_disp", "no_inode_bbs", "no_room_disp",
                    "no_room_bbs", "file_size_limit", "acl_disp", "acl_bbs", "acl_notice",
                    "acl_log", "append_only_notice", "append_only_log", "read_only_mount_notice",
                    "read_only_mount_log", "root_reserve_disp", "root_reserve_bbs"]
REFUSALS_MISSING_LOG = ["perm_bbs_555", "perm_err_444", "acl_bbs", "acl_err", "perm_root_owned",
                        "immutable_bbs", "immutable_err", "read_only_mount_bbs", "no_inode_bbs",
                        "append_only_err"]
REFUSALS_ANY = ["perm_door_000", "perm_log_000", "as_user", "open_files_limit"]
REFUSALS = set(REFUSALS_DROPPED + REFUSALS_MISSING_LOG + REFUSALS_ANY)


class Draw(random.Random):
    """Random draws in which each odd shape comes at rate times its own chance: a board that
    meets a refusal has few other oddities, so that the road reaches the refusal."""

    def __init__(self, seed, rate=1.0):
        super().__init__(seed)
        self.rate = rate

    def odd(self, chance):
        return self.random() < chance * self.rate

    def shape(self, shapes, weights):
        """The first shape is the plain one."""
        return self.choices(shapes, [weights[0]] + [w * self.rate for w in weights[1:]])[0]


def make_board(seed, number):
    rnd = Draw(f"{seed}:{number}")
    refused = rnd.random() < 0.4
    rnd.rate = 0.2 if refused else rnd.choice([0.5, 1.0, 1.5])
    classes = []
    files = {}
    road = rnd.choices(["dropped", "clean", "missing_log", "local"],
                       [70, 5, 22, 3] if refused else [60, 14, 18, 8])[0]
    classes.append(f"road_{road}")

    # Where the BBS directory is, and how the search list names it.
    place = rnd.shape(["C/BBS", "C", "D/BBS", "C/BOARD/BBS"], [76, 8, 8, 8])
    if place != "C/BBS":
        classes.append("bbs_in_" + place.replace("/", "_").lower())
    bbs = place
    dos_bbs = place[0] + ":" + ("\\" + place[2:].replace("/", "\\") if len(place) > 1 else "")
    env = {"TARVIK_DRIVE_C": "{root}/C"}
    if place.startswith("D"):
        env["TARVIK_DRIVE_D"] = "{root}/D"
        files["C"] = DIR
    search = dos_bbs if len(place) > 1 else "C:\\"
    shape = rnd.shape(["plain", "second", "trailing", "lower", "unset", "empty"],
                        [70, 10, 6, 6, 4, 4])
    if shape == "second":
        search = "C:\\UTIL;" + search
    elif shape == "trailing" and not search.endswith("\\"):
        search += "\\"
    elif shape == "lower":
        search = search.lower()
    if shape != "plain":
        classes.append(f"search_{shape}")
    if shape == "unset":
        env["PATH"] = "/usr/bin:/bin"
    else:
        env["TARVIK_PATH"] = "" if shape == "empty" else search
    files[bbs] = DIR
    files[bbs + "/ACTIVITY.001"] = b"21:00 Board up on node 1" + CRLF.encode()
    if rnd.odd(0.04):
        del files[bbs + "/ACTIVITY.001"]
        classes.append("node_one_log_missing")

    # The node's directory and its drop file.
    cwd = bbs + "/NODE3"
    node, user = "3", "57"
    if rnd.odd(0.12):
        node = rnd.choice(_ODD_NODES)
        classes.append("door_odd_node")
    if rnd.odd(0.1):
        user = rnd.choice(_ODD_USERS)
        classes.append("door_odd_user")
    door_shape = rnd.shape(["file", "missing", "dir"], [94, 4, 2])
    files[cwd] = DIR
    if door_shape == "file":
        files[cwd + "/DOOR.SYS"] = make_door(rnd, classes, road == "local", node, user)
    else:
        classes.append(f"door_{door_shape}")
        if door_shape == "dir":
            files[cwd + "/DOOR.SYS"] = DIR
    if road == "local":
        classes.append("local_logon")
    if rnd.odd(0.04):
        files[cwd + "/ACTIVITY.001"] = b"a node's own log" + CRLF.encode()
        classes.append("node_one_log_in_current_directory")

    # The node's log.
    plain = "\x00" not in node and "/" not in node and len(node) < 200
    names = {"log": "ACTIVITY." + (node_text(node) if plain else "003"),
             "disp": "DISP", "sysop_text": "TARVIK.MSG", "selector": "QUELNOR.MSG",
             "report": "QUELNOR.ERR", "notice": f"User{user}.BBS"}
    if rnd.odd(0.08):
        for key in ("log", "disp", "sysop_text", "selector", "notice"):
            names[key] = names[key].lower() if rnd.random() < 0.5 else names[key]
        classes.append("names_in_small_letters")
    log = bbs + "/" + names["log"]
    if road == "missing_log":
        if rnd.odd(0.1):
            files[log] = DIR
            classes.append("log_is_a_directory")
    else:
        files[log] = make_log(rnd, classes, road in ("dropped", "local"))
    files["OUTSIDE/KEEP.TXT"] = b"beside the drives, where no run may write"

    # Disp and the caller's earlier notice.
    disp = bbs + "/" + names["disp"]
    disp_shape = rnd.shape(["dir", "missing", "file", "symlink_inside", "symlink_out_of_drive"],
                           [90, 4, 2, 3, 1])
    if disp_shape in ("dir", "symlink_inside", "symlink_out_of_drive"):
        files[disp] = DIR  # made a link once the board is whole
    else:
        classes.append(f"disp_{disp_shape}")
        if disp_shape == "file":
            files[disp] = b"not a folder"
    notice = disp + "/" + names["notice"]
    sysop_text = bbs + "/" + names["sysop_text"]
    door = cwd + "/DOOR.SYS"
    notice_shape = "none"
    if files.get(disp) is DIR and not set(user) & set("\\:\x00") and len(user) < 200:
        notice_shape = rnd.shape(
            ["none", "earlier", "dir", "fifo", "symlink_to_sysop_text", "symlink_to_log",
             "symlink_to_door", "symlink_to_node_one_log", "symlink_dangling",
             "hard_link_to_sysop_text", "hard_link_to_log", "hard_link_to_door"],
            [52, 24, 2, 1, 3, 3, 3, 2, 2, 3, 3, 3])
    if notice_shape != "none":
        classes.append(f"notice_{notice_shape}")
    targets = {"sysop_text": sysop_text, "log": log, "door": door,
               "node_one_log": bbs + "/ACTIVITY.001"}
    if notice_shape == "earlier":
        files[notice] = b"an earlier notice" + CRLF.encode() + b"x" * rnd.choice([0, 10, 300])
    elif notice_shape == "dir":
        files[notice] = DIR
    elif notice_shape == "fifo":
        files[notice] = FIFO
    elif notice_shape == "symlink_dangling":
        files[notice] = Link("../NOWHERE.TXT")
    elif notice_shape.startswith("symlink_to_"):
        target = targets[notice_shape[len("symlink_to_"):]]
        up = "../" * (notice.count("/") - 1)
        files[notice] = Link(up + "/".join(target.split("/")[1:]))
    elif notice_shape.startswith("hard_link_to_"):
        target = targets[notice_shape[len("hard_link_to_"):]]
        if isinstance(files.get(target), bytes) or "sysop_text" in notice_shape:
            files[notice] = HardLink(target)
        else:  # a link needs a file to lead to
            classes.remove(f"notice_{notice_shape}")
            notice_shape = "none"

    # The sysop's text and its selector.
    custom = rnd.random() < 0.4
    if custom:
        classes.append("custom_notice")
        selector = rnd.shape([b"", DIR], [95, 5])
        files[bbs + "/" + names["selector"]] = selector
        if selector is DIR:
            classes.append("selector_is_a_directory")
    sysop_shape = rnd.shape(["file", "missing", "dir"], [88, 8, 4] if custom else [70, 30, 0])
    if "sysop_text" in notice_shape:
        sysop_shape = "file"  # what the notice's link leads to
    if sysop_shape == "file":
        files[sysop_text] = make_sysop_text(rnd, classes)
    elif sysop_shape == "dir":
        files[sysop_text] = DIR
        classes.append("sysop_text_is_a_directory")
    elif custom:
        classes.append("sysop_text_missing")

    # An earlier report of a missing log.
    report = bbs + "/" + names["report"]
    report_shape = rnd.shape(["none", "earlier", "dir", "hard_link_to_door", "fifo"],
                             [80, 14, 3, 3, 1])
    if report_shape == "earlier":
        files[report] = b"an earlier report" + CRLF.encode() + b"y" * 200
    elif report_shape == "dir":
        files[report] = DIR
    elif report_shape == "fifo":
        files[report] = FIFO
    elif report_shape == "hard_link_to_door" and isinstance(files.get(door), bytes):
        files[report] = HardLink(door)
    else:
        report_shape = "none"
    if report_shape != "none":
        classes.append(f"report_{report_shape}")

    board = Board(seed=str(seed), number=number, classes=classes, files=files, cwd=cwd, env=env)

    # What the machine refuses.
    if refused:
        pool = (REFUSALS_MISSING_LOG if road == "missing_log" else REFUSALS_DROPPED) + \
            REFUSALS_ANY
        refusal = rnd.choice(pool)
        plain_user = not set(user) & set("\\:\x00/") and len(user) < 200
        refuse(board, refusal, dict(bbs=bbs, disp=disp, notice=notice if plain_user else None,
                                    log=log, err=report,
                                    sysop_text=sysop_text, door=door))
    if disp_shape.startswith("symlink"):
        classes.append(f"disp_{disp_shape}")
        real = bbs + "/REAL_DISP" if disp_shape == "symlink_inside" else "OUTSIDE/DISP"
        move(board, disp, real)
        files[disp] = Link("REAL_DISP" if disp_shape == "symlink_inside" else
                           "../" * disp.count("/") + real)
    return board


def move(board, old, new):
    """Moves the folder old, with what lies in it and is done to it, to new."""
    def moved(path):
        return new + path[len(old):] if path == old or path.startswith(old + "/") else path
    board.files = {moved(p): (HardLink(moved(c.to)) if isinstance(c, HardLink) else c)
                   for p, c in board.files.items()}
    for name in ("modes", "attrs", "acls"):
        setattr(board, name, {moved(p): v for p, v in getattr(board, name).items()})
    board.mounts = [Mount(m.kind, moved(m.path)) for m in board.mounts]


def refuse(board, refusal, where):
    """Makes the board meet the refusal, adding what it needs (an earlier notice or report to be
    refused), and names it among the board's classes; a refusal that would fall on another file
    than it names (through a link) is left out."""
    files = board.files
    kind, _, rest = refusal.partition("_")
    if refusal.startswith("append_only_"):
        kind, rest = "append_only", refusal[len("append_only_"):]
    if refusal == "as_user":
        board.user = BOARD_UID
    elif refusal == "file_size_limit":
        log = files.get(where["log"])
        near = len(log) if isinstance(log, bytes) else 0
        board.file_size = random.Random(f"{board.seed}:{board.number}:limit").choice(
            [0, 1, 64, 300, 600, max(0, near - 1), near, near + 20, near + 200])
    elif refusal == "open_files_limit":
        board.open_files = random.Random(f"{board.seed}:{board.number}:limit").randrange(6, 14)
    elif refusal == "perm_root_owned":
        board.user, board.chown = BOARD_UID, False
    elif kind in ("perm", "immutable", "acl", "append_only"):
        target = rest.rsplit("_", 1)[0] if kind == "perm" else rest
        path = where[target]
        content = files.get(path)
        if path is None or not (content is None or content is DIR or isinstance(content, bytes)):
            return  # through a link, or on a FIFO, it would fall on something else
        if content is None:
            if target not in ("notice", "err") or files.get(path.rsplit("/", 1)[0]) is not DIR:
                return
            files[path] = ("an earlier " + {"err": "report"}.get(target, target)).encode() + \
                CRLF.encode()
        if kind == "perm":
            board.user = BOARD_UID
            board.modes[path] = int(rest.rsplit("_", 1)[1], 8)
        elif kind == "acl":
            # Every mode bit set, and the user's own entry takes writing away.
            board.user = BOARD_UID
            board.modes[path] = 0o777 if files[path] is DIR else 0o666
            board.acls[path] = 0o5 if files[path] is DIR else 0o4
        else:
            board.attrs[path] = "i" if kind == "immutable" else "a"
    else:
        kind, target = refusal.rsplit("_", 1)
        kind = kind.replace("_mount", "")
        path = where[target]
        if kind == "read_only" and target == "notice" and path is not None and \
                path not in files and files.get(path.rsplit("/", 1)[0]) is DIR:
            files[path] = b"an earlier notice" + CRLF.encode()
        if path is None or files.get(path) is not DIR and not (
                kind == "read_only" and isinstance(files.get(path), bytes)):
            return
        # No hard link may cross into a file system of its own.
        for name, content in files.items():
            if isinstance(content, HardLink) and (
                    name.startswith(path + "/") != content.to.startswith(path + "/")):
                return
        board.mounts.append(Mount(kind, path))
        if kind == "root_reserve":
            board.user = BOARD_UID  # root may take the blocks kept for it
    board.classes.append(refusal)


# What each refusal needs of the machine.
def needs(board):
    """The machine's powers the board needs: "root" (a tree that is not the user's own),
    "another user" (to run as a user whose modes bind; one who is not root already is one),
    "chattr" (an immutable or append-only file), "mount" (a mount namespace of its own),
    "mkfs.ext2" (a file system image), "prlimit" (a limit on the run's files)."""
    wanted = set()
    if board.user is not None:
        wanted.add("another user" if board.chown else "root")
    if board.attrs:
        wanted.add("chattr")
    if board.mounts:
        wanted.add("mount")
    if any(m.kind == "root_reserve" for m in board.mounts):
        wanted.add("mkfs.ext2")
    if board.file_size is not None or board.open_files is not None:
        wanted.add("prlimit")
    return wanted
