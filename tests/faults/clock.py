# The clock: pauses that start just before midnight end after their length,
# and no pause costs processor time. Real speed, a faked time of day.
import verdict
from file_faults import finish, prepare
from fixture import faketime_environment, run_program
from scenarios import SCENARIOS, host_file_problems

# The loading line: three pauses of 10 hundredths, each ending once the
# clock has passed its end, so 0.30 s at the least.
LOADING_SECONDS = 0.30
# Configure and Install after it: the loading line, the three dots after the
# directory, the two of the examining line, 40 hundredths after "Everything
# appears good!" and 20 after each appended line.
INSTALL_SECONDS = 0.30 + 0.30 + 0.20 + 0.40 + 0.40
SLACK = 3.0
# A waiting program costs a little for drawing and files, never its pauses.
SHARE_OF_PROCESSOR = 0.25


def loading_case(context, start):
    folders, before = prepare(context, SCENARIOS[0], None)
    outcome = run_program(folders, b"q", (), faketime_environment(f"@2024-06-30 {start}"), timeout=30)
    problems = []
    lines = verdict.final_lines(outcome.stdout)
    if outcome.code != 0 or lines != ["loading......."]:
        problems.append(("clock: quit after loading went wrong", f"{outcome.describe()}, {lines}"))
    if not LOADING_SECONDS - 0.01 <= outcome.wall <= LOADING_SECONDS + SLACK:
        problems.append(("clock: pauses across midnight did not last their length",
                         f"started {start}: {outcome.wall:.2f} s for {LOADING_SECONDS:.2f} s of pauses"))
    problems += processor_problems(outcome, f"started {start}")
    return finish(context, folders, f"clock/loading-from-{start}", problems, f"FAKETIME='@2024-06-30 {start}'")


def processor_problems(outcome, what):
    if outcome.cpu > SHARE_OF_PROCESSOR * outcome.wall:
        return [("clock: a pause took processor time", f"{what}: {outcome.cpu:.2f} s of processor in {outcome.wall:.2f} s")]
    return []


def install_case(context, start):
    scenario = SCENARIOS[0]
    folders, before = prepare(context, scenario, None)
    outcome = run_program(folders, scenario.keys(folders), (), faketime_environment(f"@2024-06-30 {start}"), timeout=60)
    problems = []
    if outcome.code != 0 or verdict.runtime_error(outcome.stdout):
        problems.append(("clock: install went wrong", f"started {start}: {outcome.describe()}"))
    problems += host_file_problems(folders, scenario.expectations(folders), before)
    problems += processor_problems(outcome, f"install started {start}")
    if not INSTALL_SECONDS - 0.01 <= outcome.wall <= INSTALL_SECONDS + SLACK:
        problems.append(("clock: pauses across midnight did not last their length",
                         f"install started {start}: {outcome.wall:.2f} s for {INSTALL_SECONDS:.2f} s of pauses"))
    return finish(context, folders, f"clock/install-from-{start}", problems, f"FAKETIME='@2024-06-30 {start}'")


def cases(context):
    for start in ("23:59:59.80", "23:59:59.85", "23:59:59.90", "23:59:59.95", "23:59:59.99"):
        yield f"clock/loading-from-{start}", lambda start=start: loading_case(context, start)
    for start in ("23:59:58.60", "23:59:59.30", "23:59:59.90"):
        yield f"clock/install-from-{start}", lambda start=start: install_case(context, start)
