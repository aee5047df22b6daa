# The end of standard input at every key of each run, and standard
# descriptors closed or odd: the program stops with 255 without spinning or
# hanging, and never writes anything but host file lines into a host file.
import os

import verdict
from file_faults import finish, prepare
from fixture import faketime_environment, run_program
from scenarios import SCENARIOS, host_file_problems

# A spin shows as processor time; a run that waits for nothing costs almost none.
MOST_PROCESSOR_SECONDS = 1.0
TIME_OUT = 20.0


def end_of_input_cases(context):
    for scenario in SCENARIOS:
        probe = context.workspace.folders()
        keys = scenario.keys(probe)[:-1]  # without the final q
        context.workspace.discard(probe)
        for length in range(len(keys) + 1):
            case_id = f"input/{scenario.name}/end-after-{length}-keys"
            yield case_id, lambda scenario=scenario, length=length, case_id=case_id: end_of_input_run(
                context, scenario, length, case_id)


def end_of_input_run(context, scenario, length, case_id):
    folders, before = prepare(context, scenario, None)
    keys = scenario.keys(folders)[:length]
    outcome = run_program(folders, keys, (), faketime_environment(context.faketime), timeout=TIME_OUT)
    problems = []
    lines = verdict.final_lines(outcome.stdout)
    if outcome.hung:
        problems.append(("end of input: hung", f"after {length} keys"))
    elif outcome.code != 255 or not lines or "^C" not in lines[-1]:  # shown at the cursor
        problems.append(("end of input: no ^C and exit code 255", f"{outcome.describe()}, last {lines[-1:]}"))
    if outcome.cpu > MOST_PROCESSOR_SECONDS:
        problems.append(("end of input: spun", f"{outcome.cpu:.2f} s of processor time"))
    problems += [("terminal not restored", p) for p in verdict.terminal_problems(outcome.stdout)]
    problems += host_file_problems(folders, scenario.expectations(folders), before)
    return finish(context, folders, case_id, problems, f"keys[:{length}]")


# Standard descriptors as a daemon, a cron job or a careless script leaves
# them. Whatever the program can or cannot show, a host file holds its old
# content or its new one; a descriptor the program did not get must never
# become one of its files.
DESCRIPTORS = {
    "stdout-closed": ">&-",
    "stderr-closed": "2>&-",
    "stdout-and-stderr-closed": ">&- 2>&-",
    "stdin-closed": "<&-",
    "stdin-null": "</dev/null",
    "stdin-a-directory": "</",
    "stdout-full": ">/dev/full",
}


def descriptor_cases(context):
    scenario = SCENARIOS[0]
    for name, redirection in DESCRIPTORS.items():
        case_id = f"descriptors/{scenario.name}/{name}"
        yield case_id, lambda redirection=redirection, case_id=case_id: descriptor_run(
            context, scenario, redirection, case_id)


def descriptor_run(context, scenario, redirection, case_id):
    folders, before = prepare(context, scenario, None)
    # At real speed: the clock library opens descriptors of its own, which
    # would fill the gaps left here and hide what the program does with them.
    outcome = run_program(folders, scenario.keys(folders), (), None, timeout=TIME_OUT, shell_redirection=redirection)
    problems = []
    if outcome.hung:
        problems.append(("descriptors: hung", redirection))
    if "<" in redirection and outcome.code != 255:
        problems.append(("descriptors: no input did not stop with 255", outcome.describe()))
    problems += host_file_problems(folders, scenario.expectations(folders), before)
    stray = [name for name in os.listdir(folders.lord) if name.upper() in ("3RDPARTY.HOL", "BAR1.BAK")]
    if stray:
        problems.append(("descriptors: temporary file left", ", ".join(stray)))
    return finish(context, folders, case_id, problems, f"zorlacfg.exe {redirection}")


def cases(context):
    yield from end_of_input_cases(context)
    yield from descriptor_cases(context)
