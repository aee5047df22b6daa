# Crashes, injected failures and signals at every file system call the
# program makes on its own folder and LORD's folder, one run per call.
import os
import re
import signal
from dataclasses import dataclass, field

import tracing
import verdict
from fixture import IS_ROOT, NOBODY, faketime_environment, populate, run_program
from scenarios import Snapshot, host_file_problems, normalised

ERRORS_AS_ROOT = ("ENOSPC", "EIO", "EROFS")
ERRORS_AS_USER = ("EACCES",)  # as root nothing is ever refused
TEMPORARY_FILES = ("3RDPARTY.HOL", "BAR1.BAK")
# Where the checks right after the file operations stand. A failure reported
# anywhere else was left pending past its own operation.
FILE_CHECKS = ("hostfiles/", "installer/config_file.cpp", "installer/drive_map_file.cpp", "support/file_routines.cpp")


@dataclass
class Context:
    workspace: object
    faketime: str | None
    places: verdict.Places
    timeout: float = 60.0


@dataclass
class Baseline:
    """The undisturbed run of a scenario as one user, and the calls it made."""
    scenario: object
    user: str | None
    paths: list           # the path strings strace watches, relative to the run's folder
    calls: list
    snapshot: Snapshot
    outcome: object
    base: str             # the folder it ran in, for showing its calls
    problems: list = field(default_factory=list)


@dataclass
class Result:
    case: str
    problems: list       # (category, detail)
    repro: str = ""
    suite: str = "baseline"
    notes: dict = field(default_factory=dict)


def prepare(context, scenario, user):
    folders = context.workspace.folders()
    populate(folders, scenario.lord_files(folders), scenario.program_files(folders),
             owner_everything=NOBODY if user else None)
    return folders, Snapshot.take(folders)


def traced_run(context, scenario, user, folders, paths, inject=None):
    trace_file = os.path.join(folders.base, "trace")
    prefix = tracing.strace_prefix(trace_file, tracing.absolute(paths, folders) if paths is not None else (),
                                   inject, user, faketime_environment(context.faketime), decode=inject is None)
    outcome = run_program(folders, scenario.keys(folders), prefix, timeout=context.timeout)
    with open(trace_file) as file:
        calls = tracing.classify(tracing.parse(file.read()))
    return outcome, calls, " ".join(prefix)


def discover(context, scenario, user):
    """Two undisturbed runs: the first finds every path of the two folders the
    program names, the second watches only those, as the faulty runs do, so
    that its count of each call is the count strace injects by."""
    folders, _ = prepare(context, scenario, user)
    _, everything, _ = traced_run(context, scenario, user, folders, None)
    paths = tracing.paths_touched(everything, folders)
    context.workspace.discard(folders)

    folders, before = prepare(context, scenario, user)
    outcome, calls, _ = traced_run(context, scenario, user, folders, paths)
    baseline = Baseline(scenario, user, paths, calls, Snapshot.take(folders), outcome, folders.base)
    expectations = scenario.expectations(folders)
    if outcome.code != 0:
        baseline.problems.append(("undisturbed run failed", f"{scenario.name}: {outcome.describe()}"))
    for name, expectation in expectations.items():
        path = os.path.join(folders.lord, name)
        content = open(path, "rb").read() if os.path.isfile(path) else None
        if content is None or normalised(content) != expectation.new:
            baseline.problems.append(("undisturbed run gave the wrong result",
                                      f"{scenario.name}: {name} is {content!r}, expected {expectation.new!r}"))
    baseline.problems += host_file_problems(folders, expectations, before)
    baseline.problems += flush_order_problems(calls, folders)
    context.workspace.discard(folders)
    return baseline


def flush_order_problems(calls, folders):
    """A replacement reaches the disk before it takes the old name, and the
    folder after; appended lines reach the disk before the close."""
    problems = []
    for index, call in enumerate(calls):
        if call.name in ("rename", "renameat", "renameat2"):
            source, target = renamed_paths(call)
            opened = [c for c in calls[:index] if c.name == "openat" and c.opened == source and "O_CREAT" in c.args]
            if not opened:
                problems.append(("replacement not traced", f"no creation of {source} before its rename"))
                continue
            start = opened[-1]
            on_file = [c for c in calls[start.number:index] if c.fd == start.result]
            writes = [c.number for c in on_file if c.name in ("write", "pwrite64")]
            syncs = [c.number for c in on_file if c.name in ("fsync", "fdatasync")]
            if not syncs or (writes and syncs[-1] < writes[-1]):
                problems.append(("replacement not flushed before its rename", os.path.basename(target)))
            if not any(c.name in ("fchown", "fchmod") for c in on_file):
                problems.append(("replacement not given its owner and mode on its descriptor", os.path.basename(target)))
            directory = os.path.dirname(target)
            if not any(c.name == "fsync" and c.fd_path == directory for c in calls[index + 1:]):
                problems.append(("directory not flushed after the rename", os.path.basename(target)))
        if call.name == "openat" and "O_APPEND" in call.args and call.result >= 0:
            after = calls[call.number + 1:]
            end = next((c.number for c in after if c.fd == call.result and c.name == "close"), len(calls))
            on_file = [c for c in calls[call.number:end] if c.fd == call.result]
            writes = [c.number for c in on_file if c.name in ("write", "pwrite64")]
            syncs = [c.number for c in on_file if c.name == "fsync"]
            if writes and (not syncs or syncs[-1] < writes[-1]):
                problems.append(("appended lines not flushed before the close", os.path.basename(call.opened)))
            if len(writes) > 1:
                problems.append(("appended lines not in one write", os.path.basename(call.opened)))
    return problems


def renamed_paths(call):
    """(source, target) of a rename, the names joined to their folders."""
    if call.name == "rename":
        return call.paths[0], call.paths[1]
    pieces = re.findall(r'(?:-?\d+|AT_FDCWD)(?:<([^>]*)>)?, "((?:[^"\\]|\\.)*)"', call.args)
    (source_folder, source), (target_folder, target) = pieces[:2]
    return os.path.join(source_folder, source), os.path.join(target_folder, target)


def renames_checked(baseline):
    return sum(1 for c in baseline.calls if c.name in ("rename", "renameat", "renameat2"))


def run_case(context, baseline, case_id, inject, judge, tag=""):
    folders, before = prepare(context, baseline.scenario, baseline.user)
    outcome, calls, command = traced_run(context, baseline.scenario, baseline.user, folders, baseline.paths, inject)
    expectations = baseline.scenario.expectations(folders)
    problems = judge(outcome, calls, folders) + [
        (f"{category} {tag}".rstrip(), detail) for category, detail in host_file_problems(folders, expectations, before)]
    return finish(context, folders, case_id, problems, command)


def finish(context, folders, case_id, problems, command):
    """A passing run leaves nothing behind; a failing one says how to see it again."""
    if not problems:
        context.workspace.discard(folders)
        return Result(case_id, [])
    with open(os.path.join(folders.base, "command"), "w") as file:
        file.write(command + "\n")
    kept = f" (kept in {folders.base})" if context.workspace.keep else ""
    return Result(case_id, [(category, f"{case_id}: {detail}") for category, detail in problems],
                  f"tests/faults/run --only '{case_id}' --keep{kept}")


def crash_cases(context, baseline):
    """SIGKILL on entering each call: every state the files pass through."""
    for call in baseline.calls:
        case_id = f"crash/{baseline.scenario.name}/{call.label}"

        def judge(outcome, calls, folders, call=call):
            if outcome.signal == signal.SIGKILL:
                return []
            return [("kill point not reached", f"{call.describe(baseline.base)}: {outcome.describe()}")]

        yield case_id, lambda case_id=case_id, call=call, judge=judge: run_case(
            context, baseline, case_id, f"{call.name}:signal=KILL:when={call.ordinal}", judge)


def failure_cases(context, baseline, error_names):
    for call in baseline.calls:
        for error_name in error_names:
            for every_later in (False, True):
                when = f"{call.ordinal}+" if every_later else f"{call.ordinal}"
                case_id = f"fail/{baseline.scenario.name}/{error_name}/{call.label}{'+' if every_later else ''}"
                judge = failure_judge(context, baseline, error_name, call)
                yield case_id, lambda case_id=case_id, call=call, error_name=error_name, when=when, judge=judge: run_case(
                    context, baseline, case_id, f"{call.name}:error={error_name}:when={when}", judge,
                    f"[{call.name} {call.kind}]")


def failure_judge(context, baseline, error_name, planned):
    def judge(outcome, calls, folders):
        injected = [c for c in calls if c.injected]
        if not injected or injected[0].label != planned.label:
            return [("injection point not reached", f"{planned.describe(baseline.base)}: {outcome.describe()}")]
        # Up to the first failure the run is the undisturbed one, so that call
        # is known for what it is; a failed open alone cannot tell.
        injected[0] = planned
        first = planned.describe(baseline.base)
        tag = f"[{planned.name} {planned.kind}]"
        problems = []
        report = verdict.runtime_error(outcome.stdout)
        if report:
            code, place = report
            where = context.places.name(place)
            if outcome.code != code:
                problems.append((f"exit code is not the reported code {tag}", f"reported {code}, {outcome.describe()}"))
            accepted = verdict.accepted_codes(error_name, injected)
            if planned.kind == "presence":
                # The file counts as missing; what the program then does to it
                # (create it, say) may fail for real, with a code of its own.
                # Only the injected failure itself must not come out.
                if len(injected) == 1 and code in accepted and error_name != "EACCES":
                    problems.append((f"a failed presence test was reported as an error {tag}",
                                     f"{first}: {code} at {where}"))
            elif code not in accepted:
                problems.append((f"wrong DOS code {tag}", f"{error_name} in {first} reported as {code} at {where}; "
                                                   f"expected {' or '.join(map(str, sorted(accepted)))}"))
            if len(injected) == 1 and not where.startswith(FILE_CHECKS):
                problems.append((f"failure reported late, by an unrelated check {tag}", f"{first}: {code} at {where}"))
            problems += [("terminal not restored", f"{first}: {p}") for p in verdict.terminal_problems(outcome.stdout)]
        elif verdict.mentions_runtime_error(outcome.stdout):
            problems.append((f"runtime error not readable at the end {tag}",
                             f"{first}: last lines {verdict.final_lines(outcome.stdout)[-2:]}"))
        elif outcome.hung or outcome.signal or outcome.code not in (0, 255):
            problems.append((f"run ended badly {tag}", f"{first}: {outcome.describe()}"))
        else:
            kinds = {c.kind for c in injected}
            # Only root may give a file away: for others the owner is a best effort.
            untold = [c for c in injected if c.kind not in ("presence", "harmless")
                      and not ((baseline.user or not IS_ROOT) and c.name in ("chown", "fchown"))]
            if untold:
                problems.append((f"failure not told [{untold[0].name} {untold[0].kind}]",
                                 f"{error_name} in {untold[0].describe(folders.base).replace(baseline.base + '/', '')}: "
                                                      f"{outcome.describe()}, no runtime error"))
            elif "presence" not in kinds:
                differences = Snapshot.take(folders).differences(baseline.snapshot)
                if outcome.code != baseline.outcome.code:
                    differences.append(f"{outcome.describe()} instead of {baseline.outcome.describe()}")
                if differences:
                    problems.append((f"failure changed the result without being told {tag}",
                                     f"{error_name} in {first}: " + "; ".join(differences)))
        return problems

    return judge


def signal_cases(context, baseline, signals=(signal.SIGTERM, signal.SIGHUP, signal.SIGINT)):
    """A termination signal arriving as each call starts: the terminal comes
    back, and a rewrite in progress completes or is abandoned."""
    for call in baseline.calls:
        for number in signals:
            name = signal.Signals(number).name
            case_id = f"signal/{baseline.scenario.name}/{name}/{call.label}"

            def judge(outcome, calls, folders, number=number, name=name, call=call):
                problems = []
                if number == signal.SIGINT:
                    lines = verdict.final_lines(outcome.stdout)
                    if outcome.code != 255 or not lines or "^C" not in lines[-1]:
                        problems.append(("Ctrl-Break did not stop with ^C and 255",
                                         f"{call.describe(baseline.base)}: {outcome.describe()}, last {lines[-1:]}"))
                elif outcome.signal != number:
                    problems.append((f"{name} did not end the program by that signal",
                                     f"{call.describe(baseline.base)}: {outcome.describe()}"))
                problems += [("terminal not restored", f"{call.describe(baseline.base)}: {p}")
                             for p in verdict.terminal_problems(outcome.stdout)]
                left = [t for t in TEMPORARY_FILES if os.path.exists(os.path.join(folders.lord, t))]
                if left:
                    problems.append(("rewrite neither completed nor abandoned",
                                     f"{call.describe(baseline.base)}: {', '.join(left)} left behind"))
                return problems

            yield case_id, lambda case_id=case_id, call=call, name=name, judge=judge: run_case(
                context, baseline, case_id, f"{call.name}:signal={name}:when={call.ordinal}", judge)


def users():
    """Root for the disk and device errors; an ordinary user for EACCES."""
    return [(None, ERRORS_AS_ROOT + (() if IS_ROOT else ERRORS_AS_USER))] + (
        [("nobody", ERRORS_AS_USER)] if IS_ROOT else [])
