# A list large enough to be read ahead on a thread of its own: Install's
# scan, undisturbed, and with its reads failing (EIO) or the program killed
# at the first, a middle and the last read of that thread, and at the read
# that meets the end. The thread's
# calls are traced by following every thread of the program (strace -f),
# which the other parts of the proof need not do.
import os
import re
import signal
import threading

import verdict
from file_faults import Result, finish
from fixture import HostFile, faketime_environment, populate, run_program
from scenarios import BOARD, NEWS, entry_lines, install_keys, normalised
from hostile_files import appended

# Past the size from which a list is read ahead (16 MiB), by some windows.
ENTRIES = 260_000


def large_list():
    return b";LORD 3rd party list\r\n" + b"".join(
        b"C:\\DOORS\\IGM%06d\\START.EXE *\r\n`2The `%%Forest Den `2number %d\r\n" % (n, n) for n in range(1, ENTRIES))


LIST = large_list()
PREAD = re.compile(r"^(\d+)\s+pread64\(.*\)\s+=\s+(-?\d+)")


def lord_files():
    return {"3RDPARTY.DAT": HostFile(LIST, 0o600), "LOGNOW.TXT": HostFile(NEWS, 0o664), "bar.txt": HostFile(BOARD, 0o640)}


def traced(context, folders, inject=None):
    trace = os.path.join(folders.base, "trace")
    prefix = ["strace", "-f", "-qq", "-o", trace, "-P", os.path.join(folders.lord, "3RDPARTY.DAT")]
    if inject:
        prefix += ["-e", "inject=" + inject]
    outcome = run_program(folders, install_keys(folders) + b"q", prefix, faketime_environment(context.faketime),
                          timeout=context.timeout)
    with open(trace) as file:
        lines = file.read().splitlines()
    return outcome, lines, " ".join(prefix + ["zorlacfg.exe"])


def thread_reads(lines):
    """The results of the pread64 calls on the list that threads other than
    the program's first made, in order: strace counts a call for when= in
    the thread that makes it, so the first of these is when=1."""
    main = lines[0].split()[0] if lines else None
    return [int(match[2]) for match in map(PREAD.match, lines) if match and match[1] != main]


def injected_in_the_thread(lines):
    main = lines[0].split()[0] if lines else None
    return any("INJECTED" in line and line.split()[0] != main for line in lines)


def unchanged(folders):
    problems = []
    for name, content in (("3RDPARTY.DAT", LIST), ("LOGNOW.TXT", NEWS), ("bar.txt", BOARD)):
        with open(os.path.join(folders.lord, name), "rb") as file:
            if file.read() != content:
                problems.append(("large list: a file changed after the scan failed", name))
    return problems


def undisturbed(context, case_id):
    folders = context.workspace.folders()
    populate(folders, lord_files())
    outcome, lines, command = traced(context, folders)
    problems = []
    if outcome.code != 0 or verdict.runtime_error(outcome.stdout):
        problems.append(("large list: the install did not end well", outcome.describe()))
    with open(os.path.join(folders.lord, "3RDPARTY.DAT"), "rb") as file:
        if normalised(file.read()) != normalised(appended(LIST, entry_lines(folders))):
            problems.append(("large list: the list is not the old one with the entry at its end", ""))
    reads = thread_reads(lines)
    if len(reads) < len(LIST) // (64 * 1024) or reads[-1] != 0:
        problems.append(("large list: not read ahead, to the end",
                         f"{len(reads)} reads of the list by a thread of its own, the last giving {reads[-1:]}"))
    return finish(context, folders, case_id, problems, command), reads


def disturbed(context, case_id, inject, kind):
    folders = context.workspace.folders()
    populate(folders, lord_files())
    outcome, lines, command = traced(context, folders, inject)
    problems = []
    # A kill cuts the traced line short of strace's mark; the kill itself shows it.
    if kind != "crash" and not injected_in_the_thread(lines):
        problems.append(("large list: injection point not reached", f"{inject}: {outcome.describe()}"))
    if kind == "crash":
        if outcome.signal != signal.SIGKILL:
            problems.append(("large list: kill point not reached", outcome.describe()))
    else:
        report = verdict.runtime_error(outcome.stdout)
        expected = verdict.dos_code("EIO", "read")
        if not report or report[0] != expected or outcome.code != expected:
            problems.append(("large list: a failed read of the thread is not the runtime error of a failed read",
                             f"expected {expected}, {outcome.describe()}, last lines {verdict.final_lines(outcome.stdout)[-2:]}"))
        problems += [("terminal not restored", p) for p in verdict.terminal_problems(outcome.stdout)]
    problems += unchanged(folders)
    return finish(context, folders, case_id, problems, command)


# Where the program may run on one processor only it reads on its own thread.
SKIPPED = [] if len(os.sched_getaffinity(0)) >= 2 else ["the large list is read ahead only where two processors may run it"]


def cases(context):
    if SKIPPED:
        return
    found = {}
    lock = threading.Lock()

    def places():
        # The undisturbed run says where the thread's reads fall; it runs once.
        with lock:
            if "places" not in found:
                found["result"], found["places"] = undisturbed(context, "large-list/install/undisturbed")
            return found["places"]

    def run(case_id, which, inject, kind):
        reads = places()
        if len(reads) < 3:
            return Result(case_id, [("large list: not read ahead", f"{case_id}: no read of the list by a thread of its own")])
        # when= of the first read, one in the middle, the last that gave bytes, and the one that met the end.
        place = {"first": 1, "middle": len(reads) // 2, "last": len(reads) - 1, "end": len(reads)}[which]
        return disturbed(context, case_id, inject.format(place), kind)

    def first():
        places()
        return found["result"]

    yield "large-list/install/undisturbed", first
    for which in ("first", "middle", "last", "end"):
        for every_later in (False, True):
            case_id = f"large-list/install/EIO/thread-read-{which}{'+' if every_later else ''}"
            inject = "pread64:error=EIO:when={}" + ("+" if every_later else "")
            yield case_id, lambda case_id=case_id, which=which, inject=inject: run(case_id, which, inject, "failure")
        case_id = f"large-list/install/crash/thread-read-{which}"
        yield case_id, lambda case_id=case_id, which=which: run(case_id, which, "pread64:signal=KILL:when={}", "crash")
