# Other writers of LORD's files while the program works on them: a game node
# appending numbered lines to the list and the news all through Install and
# Uninstall, and two Uninstalls at once in one LORD folder watched by a
# reader. No line of another writer is lost, doubled or torn; the program's
# own lines stand together; a reader never finds the list missing, empty or
# short of the lines that stay.
#
# Run as a script, this file is one of the helper processes.
import collections
import dataclasses
import json
import os
import re
import sys
import time

from file_faults import finish
from hostile_folders import (Helper, StopFlag, Started, ending, guarded, hand_over, lord_paths, private_file, strace,
                             zorla_lines)
from fixture import HostFile, populate
from scenarios import (BOARD, CLOSING_NEWS, LIST, NEWS, OPENING_NEWS, earlier_configuration, entry_lines,
                       install_keys, listed, uninstall_keys)

# The program's own writes, slowed so that many lines of the other writer
# fall between its reading a file and its writing it.
OWN_WRITES = "write,pwrite64,fsync,rename,renameat,renameat2"
# Two Uninstalls: the replacement and everything around it slowed, the
# writes most, so that a list being built stands empty for a while.
REPLACEMENT = ("write,pwrite64:delay_enter=100000",
               "fsync,rename,renameat,renameat2,close,fchown,fchownat,fchmod,fchmodat,chown,chmod:delay_enter=20000")
# The second Uninstall starts this many milliseconds after the first: from
# together to well into the first one's rewrite.
STARTS_APART = (0, 50, 100, 150, 200)
OTHER_WRITER_LINE = re.compile(rb"`2Line (\d{6}) from another node")
REPEATS = 3


def lines_of(content):
    lines = content.split(b"\r\n")
    if lines[-1] == b"":
        lines.pop()
    return lines


def appended_problems(name, content, own, together, written):
    """`content` is `own` (in order) with the other writer's lines 1 to
    `written` among them, each once and whole; the lines of `together`
    stand one after the other."""
    problems = []
    if content is None:
        return [f"{name} is missing"]
    if content and not content.endswith(b"\r\n"):
        problems.append(f"{name} ends in the middle of a line: {content[-60:]!r}")
    lines = lines_of(content)
    numbers = [int(m[1]) for m in map(OTHER_WRITER_LINE.fullmatch, lines) if m]
    mine = [line for line in lines if not OTHER_WRITER_LINE.fullmatch(line)]
    counts = collections.Counter(numbers)
    missing = sorted(set(range(1, written + 1)) - set(counts))
    if missing:
        problems.append(f"{name}: {len(missing)} of the other writer's {written} lines are missing "
                        f"(numbers {missing[:6]}{'...' if len(missing) > 6 else ''})")
    doubled = sorted(n for n, count in counts.items() if count > 1)
    if doubled:
        problems.append(f"{name}: {len(doubled)} of the other writer's lines are there twice (numbers {doubled[:6]})")
    unknown = sorted(n for n in counts if not 1 <= n <= written)
    if unknown:
        problems.append(f"{name}: lines the other writer never wrote (numbers {unknown[:6]})")
    if mine != own:
        unexpected = [line for line in mine if line not in own]
        lost = [line for line in own if line not in mine]
        problems.append(f"{name}: its other lines are not the ones expected: "
                        + (f"{len(unexpected)} unexpected (first {unexpected[0][:70]!r}) " if unexpected else "")
                        + (f"{len(lost)} lost (first {lost[0][:70]!r})" if lost else "")
                        + ("" if unexpected or lost else "out of order or doubled"))
    if together and all(line in lines for line in together):
        first = lines.index(together[0])
        if lines[first:first + len(together)] != together:
            problems.append(f"{name}: the program's lines were split: {lines[first:first + len(together) + 1]}")
    return problems


def appending_run(context, case_id, action, delayed):
    """Install or Uninstall while another writer appends to the list and the news."""
    folders = context.workspace.folders()
    populate(folders, {"3RDPARTY.DAT": HostFile(listed(folders) if action == "uninstall" else LIST),
                       "LOGNOW.TXT": HostFile(NEWS), "bar.txt": HostFile(BOARD, 0o640)},
             earlier_configuration(folders) if action == "uninstall" else {})
    hand_over(folders, (folders.program, folders.lord))
    entry = lines_of(entry_lines(folders))
    news = lines_of(OPENING_NEWS if action == "install" else CLOSING_NEWS)
    expected = {"3RDPARTY.DAT": (lines_of(LIST) + (entry if action == "install" else []),
                                 entry if action == "install" else []),
                "LOGNOW.TXT": (lines_of(NEWS) + news, news)}
    writers = {name: Helper(__file__, "append-lines", os.path.join(folders.lord, name)) for name in expected}
    prefix = []
    if delayed:
        trace = os.path.join(folders.base, "trace")
        private_file(trace)
        prefix = strace(trace, f"{OWN_WRITES}:delay_enter=30000", lord_paths(folders))
    keys = install_keys(folders) + b"q" if action == "install" else uninstall_keys(folders) + b"q"
    try:
        time.sleep(0.05)  # some lines before the program reads
        outcome = Started(folders, keys, prefix=prefix).wait()
        time.sleep(0.05)  # and some after it is done
    finally:
        written = {name: writer.stop() for name, writer in writers.items()}
    problems = []
    if outcome.hung:
        problems.append(("another writer: the program hung", ""))
    for name, (own, together) in expected.items():
        report = written[name]
        if "lines" not in report or report.get("failed opens"):
            problems.append(("another writer: its appending failed", f"{name}: {report}"))
            continue
        with open(os.path.join(folders.lord, name), "rb") as file:
            content = file.read()
        problems += [("another writer: lines lost, doubled or torn", f"{detail} ({ending(outcome)})")
                     for detail in appended_problems(name, content, own, together, report["lines"])]
    return finish(context, folders, case_id, problems, " ".join(prefix + ["zorlacfg.exe"]))


def two_uninstalls_run(context, case_id, variant, apart):
    """Two Uninstalls in one LORD folder, the second started `apart` seconds
    after the first, both slowed, while a reader reads the list over and
    over. "two-folders": two program folders, each with its entry;
    "same-entry-twice": one folder's entry listed twice, both runs from it."""
    folders = context.workspace.folders()
    second = dataclasses.replace(folders, program=os.path.join(folders.base, "PROG2"))
    os.mkdir(second.program)
    os.link(os.path.join(folders.program, "zorlacfg.exe"), os.path.join(second.program, "zorlacfg.exe"))
    runs = [folders, second if variant == "two-folders" else folders]
    head, tail = LIST.split(b"C:\\LORD\\IGM\\FLAG.EXE")
    the_list = head + entry_lines(runs[0]) + b"C:\\LORD\\IGM\\FLAG.EXE" + tail + entry_lines(runs[1])
    populate(folders, {"3RDPARTY.DAT": HostFile(the_list), "LOGNOW.TXT": HostFile(NEWS),
                       "bar.txt": HostFile(BOARD, 0o640)},
             earlier_configuration(folders))
    with open(os.path.join(second.program, "ZORLACFG.CFG"), "wb") as file:
        file.write(earlier_configuration(second)["ZORLACFG.CFG"])
    hand_over(folders, (folders.program, second.program, folders.lord))
    staying = os.path.join(folders.base, "staying")
    with open(staying, "wb") as file:
        file.write(LIST)
    reader = Helper(__file__, "read-list", os.path.join(folders.lord, "3RDPARTY.DAT"), staying)
    outcomes = []
    try:
        time.sleep(0.05)
        started = []
        for number, run_folders in enumerate(runs):
            trace = os.path.join(folders.base, f"trace-{number}")
            private_file(trace)
            started.append(Started(run_folders, uninstall_keys(run_folders) + b"q", tag=str(number),
                                   prefix=strace(trace, REPLACEMENT, lord_paths(folders))))
            if number == 0:
                time.sleep(apart)
        outcomes = [run.wait() for run in started]
        time.sleep(0.05)
    finally:
        seen = reader.stop()
    problems = []
    if any(outcome.hung for outcome in outcomes):
        problems.append(("two uninstalls: the program hung", ""))
    ends = " and ".join(ending(outcome) for outcome in outcomes)
    if "reads" not in seen or not seen["reads"]:
        problems.append(("two uninstalls: the reader did not read", str(seen)))
    for kind in ("missing", "empty", "short"):
        if seen.get(kind):
            problems.append((f"two uninstalls: a reader found the list {kind}",
                             f"{seen[kind]} of {seen['reads']} reads, first {seen['first'][kind]} ({ends})"))
    with open(os.path.join(folders.lord, "3RDPARTY.DAT"), "rb") as file:
        final = file.read()
    if zorla_lines(final):
        problems.append(("two uninstalls: an entry is left", f"{zorla_lines(final)} ({ends})"))
    if final != LIST:
        problems.append(("two uninstalls: the final list is not whole",
                         f"{len(final)} bytes {final[:120]!r}, expected the {len(LIST)} bytes of the other lines ({ends})"))
    return finish(context, folders, case_id, problems, "two zorlacfg.exe at once")


def cases(context):
    for action in ("install", "uninstall"):
        for delayed in (False, True):
            for repeat in range(1, REPEATS + 1):
                case_id = f"concurrent/other-writer/{action}/{'delayed' if delayed else 'undelayed'}/{repeat}"
                yield case_id, guarded(case_id, lambda c=case_id, a=action, d=delayed:
                                       appending_run(context, c, a, d))
    for variant in ("two-folders", "same-entry-twice"):
        for apart in STARTS_APART:
            case_id = f"concurrent/two-uninstalls/{variant}/{apart}ms-apart"
            yield case_id, guarded(case_id, lambda c=case_id, v=variant, a=apart / 1000:
                                   two_uninstalls_run(context, c, v, a))


# ---------------------------------------------------------------- helper processes

def append_lines(path):
    """A game node: opens with O_APPEND, writes one whole numbered line,
    closes, sleeps a millisecond, until stopped."""
    stop = StopFlag()
    number, failed, short = 0, 0, []
    while not stop.raised:
        line = b"`2Line %06d from another node\r\n" % (number + 1)
        try:
            handle = os.open(path, os.O_WRONLY | os.O_APPEND)
        except OSError:
            failed += 1
            time.sleep(0.001)
            continue
        try:
            written = os.write(handle, line)
        finally:
            os.close(handle)
        number += 1
        if written != len(line):
            short.append(number)
        time.sleep(0.001)
    print(json.dumps({"lines": number, "failed opens": failed, "short": short}))


def read_list(path, staying_path):
    """Reads the list over and over; counts the reads that find it missing,
    empty, or without one of the lines that stay."""
    stop = StopFlag()
    with open(staying_path, "rb") as file:
        staying = set(lines_of(file.read()))
    reads = 0
    found = {"missing": 0, "empty": 0, "short": 0}
    first = {}
    while not stop.raised:
        reads += 1
        try:
            with open(path, "rb") as file:
                content = file.read()
        except FileNotFoundError:
            kind, content = "missing", b""
        else:
            kind = "empty" if not content else None if staying <= set(lines_of(content)) else "short"
        if kind:
            found[kind] += 1
            first.setdefault(kind, f"{len(content)} bytes {content[:80]!r}")
    print(json.dumps({"reads": reads, **found, "first": first}))


if __name__ == "__main__":
    role, *arguments = sys.argv[1:]
    {"append-lines": append_lines, "read-list": read_list}[role](*arguments)
