# Real short writes: a file size limit that cuts each write of the program
# at its first byte, in its middle and at its last byte, and a LORD folder on
# a tiny file system that fills up part way through a write.
import os
import re
import shutil
import subprocess

import verdict
from file_faults import Result, finish, prepare
from fixture import IS_ROOT, HostFile, faketime_environment, run_program
from scenarios import (CLOSING_MESSAGE, CLOSING_NEWS, OPENING_MESSAGE, OPENING_NEWS, Appended, Replaced, Scenario,
                       Snapshot, earlier_configuration, entry_lines, host_file_problems, install_keys, rotated,
                       uninstall_keys)

PAGE = 4096
SKIPPED = []  # what this machine cannot try, for the summary


def write_ranges(baseline):
    """(first byte, end) of every write to a file, from the undisturbed run."""
    ranges, offsets = [], {}
    for call in baseline.calls:
        if call.name == "openat" and call.result >= 0:
            offsets[call.result] = 0
        if call.name in ("write", "pwrite64") and call.fd in offsets:
            numbers = re.search(r", (\d+)(?:, (\d+))?$", call.args)
            size = int(numbers[1])
            start = int(numbers[2]) if call.name == "pwrite64" else offsets[call.fd]
            ranges.append((start, start + size))
            offsets[call.fd] = start + size
    return ranges


def limit_cases(context, baseline):
    ranges = write_ranges(baseline)
    needed = max(end for _, end in ranges)
    limits = sorted({limit for start, end in ranges for limit in (start, start + 1, (start + end) // 2, end - 1, end)
                     if limit >= 0} | {needed + 100})
    for limit in limits:
        case_id = f"short/{baseline.scenario.name}/file-size-limit-{limit}"
        yield case_id, lambda limit=limit, case_id=case_id: limited_run(context, baseline, limit, limit >= needed, case_id)


def limited_run(context, baseline, limit, fits, case_id):
    folders, before = prepare(context, baseline.scenario, None)
    prefix = ["prlimit", f"--fsize={limit}:{limit}", "--"]
    # The clock library sizes a shared memory file as it loads, which a limit
    # of 0 forbids: that run keeps the real clock.
    outcome = run_program(folders, baseline.scenario.keys(folders), prefix,
                          faketime_environment(context.faketime if limit > 0 else None),
                          timeout=context.timeout, pipe_output=True)
    problems = judge(outcome, fits, folders, baseline.snapshot, baseline.outcome.code)
    problems += host_file_problems(folders, baseline.scenario.expectations(folders), before)
    return finish(context, folders, case_id, problems, " ".join(prefix + ["zorlacfg.exe"]))


def judge(outcome, fits, folders, expected_snapshot, expected_code):
    report = verdict.runtime_error(outcome.stdout)
    if fits:
        differences = Snapshot.take(folders).differences(expected_snapshot)
        if report or outcome.code != expected_code or differences:
            return [("short write: a run with room enough went wrong",
                     f"{outcome.describe()}, {verdict.final_lines(outcome.stdout)[-1:]}, {differences[:3]}")]
        return []
    problems = []
    if not report or report[0] != 101 or outcome.code != 101:
        problems.append(("short write: not runtime error 101",
                         f"{outcome.describe()}, last lines {verdict.final_lines(outcome.stdout)[-2:]}"))
    problems += [("terminal not restored", p) for p in verdict.terminal_problems(outcome.stdout)]
    return problems


# A LORD folder whose files end just short of a page, so that an appended
# line or a rewritten board runs out of room in the middle of its write.
BIG_LIST = b"".join(b"C:\\LORD\\IGM\\DOOR%03d.EXE\r\n`2Door number %03d\r\n" % (n, n) for n in range(96))[:PAGE - 20]
BIG_LIST = BIG_LIST[:BIG_LIST.rfind(b"\r\n") + 2]
BIG_NEWS = (b"`2The news of the day, padded to the end of a page.\r\n" * 80)[:PAGE - 30]
BIG_NEWS = BIG_NEWS[:BIG_NEWS.rfind(b"\r\n") + 2]
BIG_BOARD = b"".join(b"  `%Speaker " + b"s" * 690 + b"\r\n" if n % 2 == 0 else b"  `0Said " + b"m" * 690 + b"\r\n"
                     for n in range(20))

FULL_DISK_SCENARIOS = [
    Scenario("install", lambda folders: {"3RDPARTY.DAT": HostFile(BIG_LIST), "LOGNOW.TXT": HostFile(BIG_NEWS),
                                         "bar.txt": HostFile(BIG_BOARD, 0o640)},
             lambda folders: {}, lambda folders: install_keys(folders) + b"q",
             lambda folders: {"3RDPARTY.DAT": Appended(BIG_LIST, entry_lines(folders)),
                              "LOGNOW.TXT": Appended(BIG_NEWS, OPENING_NEWS),
                              "bar.txt": Replaced(BIG_BOARD, rotated(BIG_BOARD, OPENING_MESSAGE))}),
    Scenario("uninstall", lambda folders: {"3RDPARTY.DAT": HostFile(BIG_LIST * 3 + entry_lines(folders)),
                                           "LOGNOW.TXT": HostFile(BIG_NEWS), "bar.txt": HostFile(BIG_BOARD, 0o640)},
             earlier_configuration, lambda folders: uninstall_keys(folders) + b"q",
             lambda folders: {"3RDPARTY.DAT": Replaced(BIG_LIST * 3 + entry_lines(folders), BIG_LIST * 3),
                              "LOGNOW.TXT": Appended(BIG_NEWS, CLOSING_NEWS),
                              "bar.txt": Replaced(BIG_BOARD, rotated(BIG_BOARD, CLOSING_MESSAGE))}),
]

# In a mount namespace of its own: LORD's folder becomes a tiny file system
# holding the prepared files and a filler that leaves `free` pages, the
# program runs with its writes traced, and what LORD's folder then holds is
# copied out before the namespace (and the file system) go.
FULL_DISK_SCRIPT = r'''
set -e
lord=$1 template=$2 result=$3 free=$4 trace=$5
shift 5
cp -a "$lord/." "$template/"
mount -t tmpfs -o size=256k,mode=755 tmpfs "$lord"
cp -a "$template/." "$lord/"
dd if=/dev/zero of="$lord/FILLER" bs=4096 2>/dev/null || true
truncate -s "-$((free * 4096))" "$lord/FILLER"
sync
set +e
strace -qq -o "$trace" -e trace=write,pwrite64 "$@"
code=$?
rm -f "$lord/FILLER"
cp -a "$lord/." "$result/"
exit $code
'''


def namespace_prefix(context):
    """unshare as root, or in a user namespace of its own for anyone else;
    None where neither may mount a file system."""
    prefix = ["unshare", "-m"] if IS_ROOT else ["unshare", "-r", "-m"]
    probe = os.path.join(context.workspace.root, "MOUNT-PROBE")
    os.makedirs(probe, exist_ok=True)
    try:
        works = shutil.which("unshare") and subprocess.run(
            prefix + ["--", "mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", probe], capture_output=True).returncode == 0
    finally:
        os.rmdir(probe)
    return prefix if works else None


def full_disk_cases(context):
    prefix = namespace_prefix(context)
    if prefix is None:
        SKIPPED.append("full disk: no mount namespace here")
        return
    for scenario in FULL_DISK_SCENARIOS:
        for free in range(0, 12):
            case_id = f"short/{scenario.name}/full-disk-{free}-pages-free"
            yield case_id, lambda scenario=scenario, free=free, case_id=case_id: full_disk_run(
                context, scenario, free, case_id, prefix)


def full_disk_run(context, scenario, free, case_id, namespace):
    folders, before = prepare(context, scenario, None)
    template, result = folders.lord + ".template", folders.lord + ".after"
    os.mkdir(template)
    os.mkdir(result)
    trace = os.path.join(folders.base, "writes")
    prefix = [*namespace, "--", "/bin/sh", "-c", FULL_DISK_SCRIPT, "sh", folders.lord, template, result, str(free), trace]
    outcome = run_program(folders, scenario.keys(folders), prefix, faketime_environment(context.faketime),
                          timeout=context.timeout)
    # Judge what the small file system held, in the place of LORD's folder.
    shutil.rmtree(folders.lord)
    os.rename(result, folders.lord)
    short = short_writes_seen(trace)
    expectations = scenario.expectations(folders)
    fits = verdict.runtime_error(outcome.stdout) is None and outcome.code == 0
    problems = [] if fits else judge(outcome, False, folders, None, None)
    if fits:
        for name, expectation in expectations.items():
            with open(os.path.join(folders.lord, name), "rb") as file:
                if file.read() != expectation.new:
                    problems.append(("short write: a run with room enough went wrong", f"{name} is not as expected"))
    problems += host_file_problems(folders, expectations, before)
    result = finish(context, folders, case_id, problems, f"(full disk, {free} pages free)")
    result.notes.update(short_writes=short, succeeded=fits)
    return result


def short_writes_seen(trace):
    """Writes to a file that wrote less than they were given."""
    seen = []
    if os.path.exists(trace):
        with open(trace) as file:
            for line in file:
                match = (re.match(r"^write\((\d+), .*, (\d+)\)\s+=\s+(-?\d+)", line)
                         or re.match(r"^pwrite64\((\d+), .*, (\d+), \d+\)\s+=\s+(-?\d+)", line))
                if match and match[1] not in ("1", "2") and 0 <= int(match[3]) < int(match[2]):
                    seen.append(line.strip()[:100])
    return seen


def sweep_problems(results):
    """The full disk sweep proves something only if it saw a write fall short
    and if, with room enough, the same run succeeded."""
    runs = [r for r in results if r.case.startswith("short/") and "full-disk" in r.case]
    if not runs:
        return []
    problems = []
    if not any(r.notes.get("short_writes") for r in runs):
        problems.append(("short write: the full disk sweep never saw a write fall short", f"{len(runs)} runs"))
    for scenario in FULL_DISK_SCENARIOS:
        mine = [r for r in runs if r.case.startswith(f"short/{scenario.name}/")]
        if mine and not any(r.notes.get("succeeded") for r in mine):
            problems.append(("short write: the full disk sweep never had room enough", scenario.name))
    return [Result("short/full-disk-sweep", problems, suite="short write")] if problems else []


def cases(context, baselines):
    for baseline in baselines:
        if baseline.user is None:
            yield from limit_cases(context, baseline)
    yield from full_disk_cases(context)
