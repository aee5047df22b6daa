# A stale handle (ESTALE: a network share's server replaced the folder or
# the file that a name led to) met once, at each look-up and open of the
# undisturbed runs: the program walks again from the top and comes out
# exactly as undisturbed, never with a runtime error, never with a file
# taken for missing. While a replacement is committed (its temporary made
# in the folder, not yet renamed) there is no walking again: the temporary
# stands in the folder gone stale, and a told failure that leaves the old
# file as it was is right.

from file_faults import TEMPORARY_FILES, run_case
from scenarios import Snapshot
import verdict

# The calls of a look-up and an open: where a stale handle shows.
STALE_AT = ("openat", "newfstatat", "getdents64")


def committing(calls):
    """The labels of the calls made while a replacement is committed."""
    inside, labels = False, set()
    for call in calls:
        if call.name == "openat" and "O_CREAT" in call.args and any(t in call.args for t in TEMPORARY_FILES):
            inside = True
        elif call.name in ("rename", "renameat", "renameat2"):
            inside = False
        elif inside:
            labels.add(call.label)
    return labels


def cases(context, baselines):
    for baseline in baselines:
        if baseline.user is not None:
            continue  # one user is enough: the walk is the same
        commit = committing(baseline.calls)
        for call in baseline.calls:
            if call.name not in STALE_AT or call.kind not in ("walk", "presence", "checked"):
                continue
            if call.name != "openat" and call.kind == "checked":
                continue  # an fstat of an open file: no walk to make again
            case_id = f"stale/{baseline.scenario.name}/{call.label}"

            def judge(outcome, calls, folders, baseline=baseline, call=call, commit=commit):
                injected = [c for c in calls if c.injected]
                if not injected:
                    return [("stale handle: injection point not reached", call.describe(baseline.base))]
                problems = []
                report = verdict.runtime_error(outcome.stdout)
                if call.label in commit and report and outcome.code == report[0] and report[0] in (100, 101):
                    return []  # told; the files are checked for harm by the run itself
                if report or outcome.code != baseline.outcome.code:
                    problems.append(("stale handle: the walk was not made again",
                                     f"ESTALE in {call.describe(baseline.base)}: {outcome.describe()}"
                                     + (f", runtime error {report[0]}" if report else "")))
                differences = Snapshot.take(folders).differences(baseline.snapshot)
                if differences:
                    problems.append(("stale handle: the files came out otherwise",
                                     f"ESTALE in {call.describe(baseline.base)}: " + "; ".join(differences[:3])))
                return problems

            yield case_id, lambda case_id=case_id, judge=judge, baseline=baseline, call=call: run_case(
                context, baseline, case_id, f"{call.name}:error=ESTALE:when={call.ordinal}", judge)
