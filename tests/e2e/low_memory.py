#!/usr/bin/env python3
"""TARVIK.COM with little memory, under MS-DOS 4.00 and FreeDOS in QEMU and in DOSBox.

LOADER.COM (tests/dos) leaves exactly N KB free as MEM counts it, one free block, and runs
TARVIK.COM there with an environment of 512 bytes (--environment): DOS makes its copy of the
environment, with the program's full name, at the start of that block and loads the program
after it. A guard block right above must stay untouched, and the loader reports how the run
ended and how deep its stack went. For every N from the least that DOS loads TARVIK.COM in up
to 24 KB, on the built-in notice road and on the custom one, and for the check of the typical
road, a run must either do the whole road exactly as the end-to-end table expects, or end with
the fatal stop 203 at start-up's memory check and leave every file as it was; a run that hangs
fails (each boot has a timeout). One KB below that least N, DOS itself refuses to load the
program (DOSBox asks a little more room of a .COM program's block, and may refuse at that least
N too). The least N that completes a road must be the one that start-up's check of its block
asks for (.bss, the heap's least and the stack's reserve of src/host/dos/segment.h below the
stack pointer, in what the environment's copy leaves), and every larger N must complete it.
README.md and docs/dos/TARVIK.DOC must give in the row of status 203 "N KB free for an
environment of up to M bytes; each further 16 bytes of environment needs 16 more", N the least
that holds 512 bytes of environment under MS-DOS with a BBS directory of 30 characters, M no
more than N holds and no less than half a KB below that; the guides in docs/ and WHATSNEW.TXT
may give the figure too, and then the same.
With --doc, the offset of the stop 203 must be in the DOS package's TARVIK.DOC, with the words
of start-up's check.

Then every DOS case of the table runs under LOADER.COM with 64 KB free, all that a .COM program
can use: each must still pass, and the deepest stack over them all, which the loader finds as
the top of its segment less the end of the longest run of untouched words, must fit in the
stack's reserve. The figures are printed.

Then, under MS-DOS only, the custom road with FILES=8, MS-DOS's default and least, in CONFIG.SYS
and standard output redirected: the road is whole. With standard input redirected as well, one
handle fewer, the run ends with the fatal stop 4, too many open files, when it creates the
notice, and nothing is written. (FreeDOS makes 16 handles of FILES=8,
so there the road is whole either way.)

Usage: low_memory.py --binary build/TARVIK.COM [--host msdos|freedos|dos]... [--environment B]
Exits 77 when none of the machines (dos_machines.py) can be run here.
"""
import argparse
import concurrent.futures
import dataclasses
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import cases as table  # noqa: E402
import dos_host  # noqa: E402
import dos_machines  # noqa: E402
import run_e2e  # noqa: E402

TOP = pathlib.Path(__file__).resolve().parents[2]
ROADS = ("notice_on_the_typical_road", "custom_notice_three_lines")
MOST_KB = 24
PLENTY_KB = 64
# DOS loads a .COM program into a block that holds its PSP, its file and a word for the stack.
PSP = 256
# A memory block's header.
HEADER = 16
# The program's full name in the environment's copy: TARVIK.COM on the tool drive.
PROGRAM = "A:\\TARVIK.COM"
# The longest full name of TARVIK.COM that the guides allow: a BBS directory of 30 characters.
LONGEST_PROGRAM = 30 + len("\\TARVIK.COM")


def copy_bytes(environment, program=PROGRAM):
    """The size of MS-DOS's copy of an environment of that many bytes (its strings, each with
    its zero, and one zero more): the strings, a word, the program's full name and its zero, in
    whole paragraphs. (FreeDOS and DOSBox make it larger; the loader says by how much.)"""
    return -(-(environment + 2 + len(program) + 1) // 16) * 16


def block_bytes(kb, copy):
    """The program's block in kb KB free: what is left after the environment's copy of that
    many bytes and the header of the program's own block."""
    return kb * 1024 - copy - HEADER


def segment_constants():
    """segment.h's figures, a sum of two of them as well."""
    text = (TOP / "src" / "host" / "dos" / "segment.h").read_text()
    found = {}
    for name, value in re.findall(r"#define (TARVIK_\w+) (.+)", text):
        found[name] = sum(int(term) if term.isdigit() else found[term]
                          for term in re.findall(r"\w+", value))
    return found


def symbols(elf):
    done = subprocess.run(["nm", elf], capture_output=True, text=True, check=True)
    return {name: int(value, 16) for value, _, name in
            (line.split() for line in done.stdout.splitlines() if len(line.split()) == 3)}


def hosts(args):
    """(name, make) for each machine that can run here: make(hole_kb, config=None) gives the
    table's host on it, running TARVIK.COM with that much memory free and the environment of
    args.environment bytes."""
    chosen = []
    for name in args.host:
        machine = dos_machines.MACHINES[name]()
        reason = machine.missing()
        if reason is not None:
            print(f"{machine.title} skipped: {reason}")
            continue

        def make(hole_kb, config=None, machine=machine):
            return dos_host.DosHost(machine, args.binary, hole_kb=hole_kb, config=config,
                                    environment_bytes=args.environment)
        chosen.append((name, make))
    return chosen


# A run in which DOS refused to load TARVIK.COM at all.
LOAD_REFUSED = "DOS refuses to load it"


def run_once(host, case):
    """One run of case: (problems of the road, problems of a refusal, the loader's report, the
    run's standard output), or a text saying why the run itself failed."""
    root = tempfile.mkdtemp(prefix=f"tarvik-low-{case.name}-")
    try:
        run_e2e.lay_out(root, case)
        before = run_e2e.snapshot(host.read_back(root, case) if host.images(case) else root)
        try:
            status, stdout, console = host.run(root, case)
        except Exception as error:
            if host.loader_reports.get(case.name, {}).get("EXEC") == 8:
                return LOAD_REFUSED
            return f"{type(error).__name__}: {error}"
        after = run_e2e.snapshot(host.read_back(root, case) if host.images(case) else root)
        road = run_e2e.check(case, before, after, status, stdout, console, True, b"\r\n")
        refusal = dataclasses.replace(case, fatal=203, console=[], after={})
        refused = run_e2e.check(refusal, before, after, status, stdout, console, True, b"\r\n")
        return road, refused, host.loader_reports.get(case.name), stdout
    finally:
        host.release(root)
        shutil.rmtree(root, ignore_errors=True)


def guard_kept(host_name, report):
    """The guard above the hole is untouched. DOSBox itself writes the top three words of the
    child's segment (its start-up stack at FFFEh, whatever the size of the block), before the
    child's first instruction; MS-DOS writes nothing outside the block."""
    if report.get("GUARD") == 1:
        return True
    return host_name == "dos" and report.get("TOUCHED", 99) <= 3 \
        and report.get("LOWEST", 0) >= 0xFFFA


def start_need(elf, constants):
    """What start-up's check asks below the stack pointer: start-up's code and .bss, the
    heap's least and the stack's reserve."""
    return symbols(elf)["__memory_end"] + constants["TARVIK_HEAP_NEED"] \
        + constants["TARVIK_STACK_RESERVE"]


def asked_kb(elf, constants, copy):
    """The least KB free whose stack pointer, at the top of the program's block after an
    environment's copy of copy bytes, leaves start-up's need below it."""
    need = start_need(elf, constants)
    return next(kb for kb in range(1, 65) if min(block_bytes(kb, copy), 0x10000) - 2 >= need)


def least_kb(binary, copy):
    """The least KB free whose block holds the PSP, the file and a word."""
    need = PSP + os.path.getsize(binary) + 2
    return next(kb for kb in range(1, 65) if block_bytes(kb, copy) >= need)


def machine_copy(name, make, environment):
    """The size of the environment's copy that the machine makes, from one run with plenty of
    memory: MS-DOS's must be as copy_bytes says."""
    host = make(PLENTY_KB)
    case = next(c for c in table.CASES if c.name == "local_logon_touches_nothing").on(name)
    root = tempfile.mkdtemp(prefix="tarvik-low-copy-")
    try:
        run_e2e.lay_out(root, case)
        report = dos_host.loader_report(host.session(root, case).get("LOADER.TXT", b""))
    finally:
        host.release(root)
        shutil.rmtree(root, ignore_errors=True)
    if "ENVCOPY" not in report or report.get("ENV") != 1:
        raise RuntimeError(f"{name}: no copy of the environment in the hole: {report}")
    copy = report["ENVCOPY"] * 16
    if copy < copy_bytes(environment) or (name == "msdos" and copy != copy_bytes(environment)):
        raise RuntimeError(f"{name}: a copy of {copy} bytes of an environment of"
                           f" {environment}, where MS-DOS makes {copy_bytes(environment)}")
    return copy


def check_low_memory(name, make, binary, elf, constants, jobs, environment, table_rows=None):
    problems = []
    stops = set()
    try:
        copy = machine_copy(name, make, environment)
    except RuntimeError as error:
        return [str(error)]
    least = least_kb(binary, copy)
    marks = symbols(elf)
    asked = asked_kb(elf, constants, copy)
    road_cases = [next(c for c in table.CASES if c.name == road).on(name) for road in ROADS]
    # The check of the typical road, which writes nothing and says so on standard output.
    road_cases.append(dataclasses.replace(road_cases[0], name=road_cases[0].name + "_checked",
                                          args=("/CHECK",), after={},
                                          output=(b"Nothing written",)))

    # One KB less and DOS refuses to load the program at all.
    host = make(least - 1)
    root = tempfile.mkdtemp(prefix="tarvik-low-probe-")
    try:
        run_e2e.lay_out(root, road_cases[0])
        results = host.session(root, road_cases[0])
        report = dos_host.loader_report(results.get("LOADER.TXT", b""))
        if report.get("EXEC") != 8:
            problems.append(f"{least - 1} KB: DOS did not refuse to load TARVIK.COM: {report}")
    except Exception as error:
        problems.append(f"{least - 1} KB: {type(error).__name__}: {error}")
    finally:
        host.release(root)
        shutil.rmtree(root, ignore_errors=True)

    runs = [(kb, case) for case in road_cases for kb in range(least, MOST_KB + 1)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        results = list(pool.map(lambda run: run_once(make(run[0]), run[1]), runs))
    ends = {}
    for (kb, case), result in zip(runs, results):
        label = f"{case.name} with {kb} KB free"
        if result == LOAD_REFUSED and kb < asked:
            # DOSBox asks more room of a .COM program's block than its file and two bytes.
            ends.setdefault(case.name, []).append((kb, result))
            continue
        if isinstance(result, str):
            problems.append(f"{label}: {result}")
            continue
        road, refused, report, stdout = result
        if road and refused:
            problems.append(f"{label}: neither the road nor the stop 203: {road} / {refused}")
        if report is None or not guard_kept(name, report) or report.get("CHILD") != 1 \
                or report.get("ENV") != 1 or report.get("ENVCOPY") != copy // 16 \
                or report.get("HOLE") != block_bytes(kb, copy) // 16 \
                or report.get("TYPE") != 0:
            problems.append(f"{label}: the loader found {report}")
        if not refused:
            # The stop's place is start-up's check: the return address of its call.
            try:
                place = dos_host.fatal_place(stdout, pathlib.Path(binary).read_bytes())
            except AssertionError as error:
                place = error
            if place != marks.get("short_of_memory"):
                problems.append(f"{label}: {stdout!r} is not the place of start-up's check")
            elif table_rows is not None:
                stops.add(re.search(rb" at ([0-9A-F]{4}:[0-9A-F]{4})\.", stdout)[1].decode())
        ends.setdefault(case.name, []).append((kb, "the road" if not road else
                                               "the stop 203" if not refused else "neither"))
    for location in sorted(stops):
        frames = run_e2e.places.load_where().where(location, "dos", elf)
        problems += run_e2e.place_problems(f"the stop 203 at {location}", location, frames,
                                           table_rows)
    for road_name, seen in ends.items():
        completes = [kb for kb, end in seen if end == "the road"]
        if completes != list(range(asked, MOST_KB + 1)):
            problems.append(f"{road_name}: completed with {completes} KB free; start-up asks for"
                            f" {asked} KB, so every N from there to {MOST_KB} must")
        spans = []
        for kb, end in seen:
            if spans and spans[-1][2] == end and spans[-1][1] == kb - 1:
                spans[-1][1] = kb
            else:
                spans.append([kb, kb, end])
        print(f"{name}: {road_name}, KB free with {environment} bytes of environment"
              f" (a copy of {copy}): "
              + ", ".join(f"{low}-{high} {end}" for low, high, end in spans)
              + f" (TARVIK.COM's file alone fits in {least} KB; its block needs"
              f" {start_need(elf, constants) + 2} bytes)")
    return problems


def most_environment(kb, elf, constants):
    """The most environment that kb KB free holds under MS-DOS, for the longest full name of
    TARVIK.COM that the guides allow."""
    room = (kb * 1024 - HEADER - 2 - start_need(elf, constants)) // 16 * 16
    return room - 2 - (LONGEST_PROGRAM + 1)


def check_guides(elf, constants):
    """The guides give, in the row of the status 203, the memory that start-up asks for as "N
    KB free for an environment of up to M bytes; each further 16 bytes of environment needs 16
    more": N the least KB that holds an environment of 512 bytes, M at most what N holds and at
    least half a KB less, so that the figure stays true while the program grows a little."""
    kb = next(kb for kb in range(1, 65) if most_environment(kb, elf, constants) >= 512)
    most = most_environment(kb, elf, constants)
    problems = []

    def wrong(said):
        return int(said[1]) != kb or not most - 512 < int(said[2].replace(",", "")) <= most

    advice = (f"{kb} KB free holds an environment of up to {most} bytes: say that, or a round"
              " figure up to half a KB less")
    guides = [TOP / "README.md", TOP / "docs" / "dos" / "TARVIK.DOC",
              TOP / "docs" / "dos" / "WHATSNEW.TXT", *sorted((TOP / "docs").glob("*.md"))]
    for guide in guides:
        text = " ".join(guide.read_text(encoding="latin-1").split())
        said = re.search(r"203 \|? ?not enough memory.{0,80}?(\d+) KB free for an environment of up"
                         r" to ([\d,]+) bytes; each further 16 bytes of environment needs 16 more",
                         text, re.I)
        if guide.name in ("README.md", "TARVIK.DOC") and (said is None or wrong(said)):
            problems.append(f"{guide.name}: the row of 203 says {said[0] if said else 'nothing'}"
                            f" of memory; {advice}")
        # Wherever else a guide gives the figure, it is the same.
        for said in re.finditer(r"(\d+) KB free for an environment of up to ([\d,]+) bytes", text):
            if wrong(said):
                problems.append(f"{guide.relative_to(TOP)}: {said[0]!r}; {advice}")
    return problems


def check_stack(name, make, constants, jobs):
    """Every DOS case of the table, and its check, under LOADER.COM with all the memory that a
    .COM program can use: each must pass, and the deepest stack must be within the deepest
    that segment.h keeps room for, below its margin for interrupts."""
    host = make(PLENTY_KB)
    selected = [c.on(name) for c in table.CASES if "dos" in c.hosts]
    problems = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for case, result in pool.map(lambda c: (c, run_e2e.run_case(host, c, False)), selected):
            if result:
                problems.append(f"{case.name} under LOADER.COM: {result}")
    # And each one's check, the same road with its writes held back and its steps told.
    checks = [dataclasses.replace(c, name=c.name + "_checked", args=("/CHECK",))
              for c in selected if c.args == () and c.checked]
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        list(pool.map(lambda c: run_check(host, c, problems), checks))
    depths = {case: report["STACK"] for case, report in host.loader_reports.items()
              if "STACK" in report and not case.endswith("_checked")}
    checked = {case: report["STACK"] for case, report in host.loader_reports.items()
               if "STACK" in report and case.endswith("_checked")}
    if len(depths) != len(selected):
        problems.append(f"stack depths of {len(depths)} runs of {len(selected)}")
    # The reserve is the deepest stack measured and a margin for interrupts: no stack may eat
    # into that margin.
    measured = constants["TARVIK_STACK_DEEPEST"]
    reserve = constants["TARVIK_STACK_RESERVE"]
    for kind, found in (("", depths), (" of a check", checked)):
        if not found:
            continue
        deepest = max(found, key=found.get)
        roads = ", ".join(f"{road} {depths[road]}" for road in ROADS if road in depths)
        print(f"{name}: deepest stack{kind} {found[deepest]} bytes ({deepest}) over {len(found)}"
              + (f" cases ({roads})" if not kind else " checks")
              + f"; start-up keeps {reserve}, {measured} of it for the deepest stack measured")
        if found[deepest] > measured:
            problems.append(f"the stack went {found[deepest]} bytes deep in {deepest}, more"
                            f" than the {measured} that segment.h allows for the deepest")
    return problems


def run_check(host, case, problems):
    """One case's check under LOADER.COM, for its stack: it must end as a check ends."""
    root = tempfile.mkdtemp(prefix=f"tarvik-low-{case.name}-")
    try:
        run_e2e.lay_out(root, case)
        if case.prepare:
            case.prepare(root)
        status, stdout, _ = host.run(root, case)
        if not re.search(rb"ERRORLEVEL \d+\. Nothing written\.\r\n\Z", stdout):
            problems.append(f"{case.name}: the check ended with {status}: {stdout[-200:]!r}")
    except Exception as error:
        problems.append(f"{case.name}: {type(error).__name__}: {error}")
    finally:
        if case.cleanup:
            case.cleanup(root)
        host.release(root)
        shutil.rmtree(root, ignore_errors=True)


def check_few_files(make, elf):
    """FILES=8, MS-DOS's default and least, leaves TARVIK.COM four handles with standard output
    redirected: the custom road, which holds four files open at once (the reader is closed
    before the log's entry), is whole, and its check warns of nothing. With standard input
    redirected too, one handle fewer: the run stops when it creates the notice, the fourth file
    beside the reader, the selector and the sysop's text, before it writes anything, and its
    check says how few files can be opened."""
    config = dos_machines.Msdos.config.replace("FILES=20", "FILES=8")
    host = make(None, config=config)
    road = next(c for c in table.CASES if c.name == "custom_notice_three_lines")
    whole = dataclasses.replace(road, name="custom_notice_with_files_8")
    problems = run_e2e.run_case(host, whole, False, True) or []
    short = dataclasses.replace(
        road, name="custom_notice_with_files_8_and_input_redirected", args=("<NUL",), fatal=4,
        after={}, where=table.CREATE_NOTICE)
    problems += run_e2e.run_case(host, short, False, True) or []
    if not problems:
        problems = run_e2e.check_locations([short], "msdos", elf)[0]
    # The check warns of too few files only where a file fewer is free.
    for case, status, files in ((whole, 0, None), (short, 4, 3)):
        checked = dataclasses.replace(case, name=case.name + "_checked",
                                      args=("/CHECK",) + case.args, after={})
        root = tempfile.mkdtemp(prefix="tarvik-low-files-")
        try:
            run_e2e.lay_out(root, checked)
            got, stdout, _ = host.run(root, checked)
            said = re.search(rb"^Files +(\d+):", stdout, re.M)
            if got != status or (int(said[1]) if said else None) != files:
                problems.append(f"{checked.name} ended with {got} and said {stdout!r}")
        finally:
            host.release(root)
            shutil.rmtree(root, ignore_errors=True)
    print("msdos: FILES=8 on the custom road:", "whole with standard output redirected; with"
          " standard input too, stop 4 at the notice's creation, nothing written"
          if not problems else problems)
    return [f"msdos: FILES=8: {p}" for p in problems]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--elf", help="TARVIK.COM.elf; by default beside the binary or in dos/")
    parser.add_argument("--host", action="append", choices=tuple(dos_machines.MACHINES))
    parser.add_argument("--doc", help="the DOS package's TARVIK.DOC, made from the binary")
    parser.add_argument("--jobs", type=int, default=8)
    parser.add_argument("--environment", type=int, default=512,
                        help="bytes of the environment whose copy DOS makes in the free memory;"
                        " the guides' figure is checked only for 512")
    args = parser.parse_args()
    args.host = args.host or list(dos_machines.MACHINES)
    if not os.path.isfile(args.binary):
        print(f"{args.binary} is not built (make dos builds it): skipped")
        return 77
    here = pathlib.Path(args.binary).parent
    elf = args.elf or next((str(p) for p in (here / "TARVIK.COM.elf",
                                              here / "dos" / "TARVIK.COM.elf") if p.is_file()),
                           None)
    if elf is None:
        print(f"TARVIK.COM.elf is not beside {args.binary}: skipped")
        return 77
    chosen = hosts(args)
    if not chosen:
        return 77
    constants = segment_constants()
    problems = check_guides(elf, constants) if args.environment == 512 else []
    table_rows = None
    if args.doc:
        table_rows, found = run_e2e.read_places(args.doc, args.binary)
        problems += found
    for name, make in chosen:
        problems += [f"{name}: {p}" for p in
                     check_low_memory(name, make, args.binary, elf, constants, args.jobs,
                                      args.environment, table_rows)]
        problems += [f"{name}: {p}" for p in check_stack(name, make, constants, args.jobs)]
        if name == "msdos":
            problems += check_few_files(make, elf)
    for problem in problems:
        print(f"FAIL {problem}")
    print(f"low memory: {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
