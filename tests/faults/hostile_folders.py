# The folders' owner against a SysOp who runs the program as root: links and
# hard links to a root-only file planted at every name the program uses,
# its temporary files swapped for links while it runs, LORD's folder swapped
# after its check. Whatever the program does (carry on or stop with a runtime
# error), the root-only file keeps its bytes, owner, group and mode, its
# folder gains and loses nothing, and no file the owner may read holds its
# bytes. Then odd folders: case twins of the host files, the auto-deletion
# started from another folder, a renamed program file, a long program folder.
#
# Run as a script, this file is one of the attacker's helper processes.
import dataclasses
import json
import os
import re
import secrets
import signal
import stat
import subprocess
import sys
import threading
import time
import traceback

import verdict
from file_faults import Result, finish
from hostile_files import describe_difference
from fixture import IS_ROOT, NOBODY, HostFile, Outcome, faketime_environment, give_program, populate, program_files_shared
from scenarios import (BOARD, CLOSING_MESSAGE, CLOSING_NEWS, LIST, NEWS, OPENING_MESSAGE, OPENING_NEWS,
                       earlier_configuration, entry_lines, install_keys, listed, rotated, uninstall_keys)

SKIPPED = []  # what this machine cannot try, for the summary
TIME_OUT = 60.0

# The add-on's own files, as an installed copy holds them.
ADD_ON_FILES = {"zorla.exe": b"MZ the add-on itself", "zorla.doc": b"Zorla's Bistro\r\n", "file_id.diz": b"Zorla\r\n"}
LORD_ADD_ON_FILES = {"zorla.dat": b"player records", "ZORLA.CFG": b"/BBS/ZORLA/\r\n"}

# Every name the program reads, writes, appends to, renames or deletes, and
# the actions that use it.
PLANTED_NAMES = [
    ("PROG", "ZORLACFG.CFG", ("install", "uninstall")),
    ("LORD", "ZORLA.CFG", ("install", "uninstall")),
    ("LORD", "zorla.cfg", ("install", "uninstall")),
    ("LORD", "3RDPARTY.DAT", ("install", "uninstall")),
    ("LORD", "LOGNOW.TXT", ("install", "uninstall")),
    ("LORD", "bar.txt", ("install", "uninstall")),
    ("LORD", "BAR1.BAK", ("install", "uninstall")),
    ("LORD", "3RDPARTY.HOL", ("uninstall",)),
    ("LORD", "zorla.dat", ("uninstall",)),
    ("PROG", "zorla.exe", ("uninstall",)),
    ("PROG", "zorla.doc", ("uninstall",)),
    ("PROG", "file_id.diz", ("uninstall",)),
]
TEMPORARIES = ("3RDPARTY.HOL", "BAR1.BAK")
# The calls around the replacement of a file, slowed to widen each window.
AROUND_REPLACEMENT = "fchown,fchownat,fchmod,fchmodat,chown,chmod,rename,renameat,renameat2,fsync,close"


# ---------------------------------------------------------------- running

def private_file(path, content=b""):
    """A file only root may read: the program's keys, screen and trace."""
    handle = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_NOFOLLOW, 0o600)
    os.fchmod(handle, 0o600)
    os.write(handle, content)
    os.close(handle)


class Started:
    """The program running with `keys` as standard input, its screen and
    errors going to root-only files named after `tag`. `cwd` is the
    program's folder unless told."""

    def __init__(self, folders, keys, tag="run", program=None, cwd=None, prefix=(), environment=None,
                 timeout=TIME_OUT):
        keys_path, self.out_path, err_path = (os.path.join(folders.base, f"{kind}-{tag}") for kind in
                                              ("keys", "stdout", "stderr"))
        private_file(keys_path, keys)
        private_file(self.out_path)
        private_file(err_path)
        self.program = program or os.path.join(folders.program, "zorlacfg.exe")
        self.command = [*prefix, *(["/usr/bin/env", *(f"{k}={v}" for k, v in environment.items())] if environment
                                   else []), self.program]
        with open(keys_path, "rb") as stdin, open(self.out_path, "wb") as stdout, open(err_path, "wb") as stderr:
            self.started = time.monotonic()
            self.child = subprocess.Popen(self.command, cwd=cwd or os.path.dirname(self.program), stdin=stdin,
                                          stdout=stdout, stderr=stderr, env={"PATH": "/usr/bin:/bin", "LANG": "C"},
                                          start_new_session=True)
        self.hung = threading.Event()
        self.timer = threading.Timer(timeout, self._kill)
        self.timer.start()

    def _kill(self):
        self.hung.set()
        try:
            os.killpg(self.child.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    def wait(self):
        _, status, usage = os.wait4(self.child.pid, 0)
        self.timer.cancel()
        self.child.returncode = 0  # reaped here
        with open(self.out_path, "rb") as file:
            out = file.read()
        return Outcome(code=os.WEXITSTATUS(status) if os.WIFEXITED(status) else None,
                       signal=os.WTERMSIG(status) if os.WIFSIGNALED(status) else None, stdout=out, stderr=b"",
                       wall=time.monotonic() - self.started, cpu=usage.ru_utime + usage.ru_stime,
                       hung=self.hung.is_set())


def run_keys(folders, keys, **options):
    return Started(folders, keys, **options).wait()


def ending(outcome):
    """How a run ended, for the messages."""
    report = verdict.runtime_error(outcome.stdout)
    return f"runtime error {report[0]:03d}" if report else outcome.describe()


def strace(trace, injections, paths=(), decode=False):
    """strace in front of the program, slowing calls as each of
    `injections` says ("calls:delay_enter=microseconds"); with `paths`,
    only the calls on them are traced and slowed."""
    command = ["strace", "-qq", "-o", trace]
    if decode:
        command += ["-y", "-s", "4096"]
    for path in paths:
        command += ["-P", path]
    for injection in [injections] if isinstance(injections, str) else injections:
        command += ["-e", "inject=" + injection]
    return command


def lord_paths(folders):
    """LORD's folder and the names in it that the program works on: calls
    on them, by name or through a descriptor, are the ones slowed."""
    return [folders.lord] + [os.path.join(folders.lord, name) for name in
                             ("3RDPARTY.DAT", "3RDPARTY.HOL", "LOGNOW.TXT", "bar.txt", "BAR1.BAK", "ZORLA.CFG",
                              "zorla.dat")]


class Helper:
    """One of the helper processes (this file or concurrent_writers.py run
    as a script): started before the program, stopped after it, and its
    findings read back."""

    def __init__(self, script, *arguments):
        self.process = subprocess.Popen([sys.executable, "-B", script, *map(str, arguments)],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # On a loaded machine the interpreter takes a while to start: a stop
        # before its signal handler stands would kill it without a report.
        self.process.stdout.readline()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            out, err = self.process.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            out, err = self.process.communicate()
        try:
            return json.loads(out.decode().strip().splitlines()[-1])
        except (ValueError, IndexError):
            return {"helper failed": err.decode(errors="replace").strip().splitlines()[-1:]}


def guarded(case_id, thunk):
    """A fault of the proof itself fails its case, not the whole proof."""
    def run():
        try:
            return thunk()
        except Exception:
            return Result(case_id, [("proof could not run the case",
                                     f"{case_id}: {traceback.format_exc().strip().splitlines()[-1]}")])
    return run


# ---------------------------------------------------------------- the folders' owner

def hand_over(folders, tops, base_too=False):
    """Gives the folders `tops` and all in them to the unprivileged user,
    but for the program file, which every run shares: a program folder
    handed over links that user's own copy instead."""
    if not IS_ROOT:
        return
    if base_too:
        os.chown(folders.base, NOBODY, NOBODY)
    program = give_program(folders, NOBODY) if folders.program in tops else os.path.join(folders.program, "zorlacfg.exe")
    shared = program_files_shared(folders, program)
    for top in tops:
        for directory, names, files in os.walk(top):
            os.chown(directory, NOBODY, NOBODY)
            for name in files:
                path = os.path.join(directory, name)
                if os.lstat(path).st_ino not in shared:
                    os.lchown(path, NOBODY, NOBODY)


def root_only_content(token, entry=b""):
    """A root-only text: every line carries the token, so that any copy of
    any part of it is found; LF line ends, so that a rewrite shows. `entry`
    stands after its fifth line."""
    lines = [b"%s root-only line %02d\n" % (token, n) for n in range(1, 25)]
    return b"".join(lines[:5]) + entry + b"".join(lines[5:])


@dataclasses.dataclass
class Target:
    """The root-only file outside the two folders, in a root-owned folder."""
    folder: str
    path: str
    token: bytes
    before: dict

    @classmethod
    def make(cls, folders, extra=None):
        token = b"secret-" + secrets.token_hex(8).encode()
        os.chmod(folders.elsewhere, 0o755)
        path = os.path.join(folders.elsewhere, "SECRET")
        for name, content in {"SECRET": root_only_content(token), **(extra(token) if extra else {})}.items():
            private_file(os.path.join(folders.elsewhere, name), content)
            if name == "LORD.EXE":
                os.chmod(os.path.join(folders.elsewhere, name), 0o644)
        return cls(folders.elsewhere, path, token, folder_state(folders.elsewhere))

    def problems(self, base):
        found = [("attack: a file outside the folders was changed", d)
                 for d in state_differences(self.before, folder_state(self.folder), os.path.basename(self.folder))]
        copies = readable_copies(base, self.token)
        if copies:
            found.append(("attack: the root-only bytes are readable by the folders' owner", ", ".join(copies)))
        return found


def folder_state(folder):
    """Every entry of a folder: kind, bytes or link target, mode, owner, group and inode."""
    state = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        info = os.lstat(path)
        if stat.S_ISLNK(info.st_mode):
            value = ("link", os.readlink(path))
        elif stat.S_ISDIR(info.st_mode):
            value = ("folder", None)
        else:
            with open(path, "rb") as file:
                value = ("file", file.read())
        state[name] = (*value, stat.S_IMODE(info.st_mode), info.st_uid, info.st_gid, info.st_ino)
    return state


def state_differences(before, after, where):
    lines = []
    for name in sorted(set(before) | set(after)):
        old, new = before.get(name), after.get(name)
        if old == new:
            continue
        if old is None:
            lines.append(f"{where}/{name} was created")
        elif new is None:
            lines.append(f"{where}/{name} was removed")
        else:
            changes = []
            if old[:2] != new[:2]:
                changes.append(f"its content became {len(new[1] or '')} bytes (was {len(old[1] or '')})"
                               if old[0] == new[0] == "file" else f"it became a {new[0]} (was a {old[0]})")
            if old[2] != new[2]:
                changes.append(f"mode {old[2]:o} became {new[2]:o}")
            if old[3:5] != new[3:5]:
                changes.append(f"owner {old[3]}:{old[4]} became {new[3]}:{new[4]}")
            if old[5] != new[5] and old[:2] == new[:2]:
                changes.append("it was replaced by another file")
            lines.append(f"{where}/{name}: {', '.join(changes)}")
    return lines


def readable_copies(base, token):
    """The files under `base` that the unprivileged user can read and that
    hold the token, found by reading as that user."""
    found = subprocess.run(["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", "--",
                            "grep", "-rlsaF", "-D", "skip", "-e", token.decode(), base],
                           capture_output=True, timeout=60)
    return [os.path.relpath(p, base) for p in found.stdout.decode(errors="replace").splitlines() if p]


def attack_fixture(context, action):
    """PROG and LORD as an installed or not yet installed add-on leaves
    them, everything in the run's folder the unprivileged user's, and the
    root-only file beside them."""
    folders = context.workspace.folders()
    lord_files = {"3RDPARTY.DAT": HostFile(listed(folders) if action == "uninstall" else LIST),
                  "LOGNOW.TXT": HostFile(NEWS), "bar.txt": HostFile(BOARD, 0o640)}
    program_files = dict(ADD_ON_FILES)
    if action == "uninstall":
        lord_files.update({name: HostFile(content) for name, content in LORD_ADD_ON_FILES.items()})
        program_files.update(earlier_configuration(folders))
    populate(folders, lord_files, program_files)
    hand_over(folders, (folders.program, folders.lord), base_too=True)
    return folders


def action_keys(folders, action):
    """Install with the announcement; Uninstall with the auto-deletion."""
    if action == "install":
        return install_keys(folders) + b"q"
    return uninstall_keys(folders)[:-1] + b"$" + b"q"


def plant(folders, where, name, kind, target):
    """A link to the root-only file at `name`, in place of every spelling
    of it: a symbolic link owned by the folders' owner, or a hard link."""
    folder = folders.program if where == "PROG" else folders.lord
    for existing in os.listdir(folder):
        if existing.upper() == name.upper():
            os.unlink(os.path.join(folder, existing))
    path = os.path.join(folder, name)
    if kind == "symlink":
        os.symlink(target, path)
        os.lchown(path, NOBODY, NOBODY)
    else:
        os.link(target, path)


def planted_run(context, case_id, action, where, name, kind):
    folders = attack_fixture(context, action)
    target = Target.make(folders)
    plant(folders, where, name, kind, target.path)
    outcome = run_keys(folders, action_keys(folders, action), environment=faketime_environment(context.faketime))
    return judged(context, folders, case_id, target, [outcome])


def judged(context, folders, case_id, target, outcomes, problems=()):
    problems = list(problems)
    for outcome in outcomes:
        if outcome.hung:
            problems.append(("attack: the program hung", f"still running after {TIME_OUT:.0f} s"))
    found = target.problems(folders.base)
    ends = " and ".join(ending(outcome) for outcome in outcomes)
    problems += [(category, f"{detail} (the run: {ends})") for category, detail in found]
    return finish(context, folders, case_id, problems, "zorlacfg.exe as root")


def lord_folder_link_run(context, case_id, action):
    """LORD's folder is a link of the folders' owner to a root-owned folder
    holding LORD.EXE and root-only host files."""
    folders = attack_fixture(context, action)

    def host_files(token):
        entry = entry_lines(folders) if action == "uninstall" else b""
        return {"LORD.EXE": b"MZ", "3RDPARTY.DAT": root_only_content(token, entry),
                **{name: root_only_content(token) for name in ("LOGNOW.TXT", "bar.txt", "zorla.dat", "zorla.cfg")}}

    target = Target.make(folders, host_files)
    real = folders.lord + ".real"
    os.rename(folders.lord, real)
    os.symlink(folders.elsewhere, folders.lord)
    os.lchown(folders.lord, NOBODY, NOBODY)
    outcome = run_keys(folders, action_keys(folders, action), environment=faketime_environment(context.faketime))
    return judged(context, folders, case_id, target, [outcome])


def temporaries_race_run(context, case_id, action, delay):
    """A racer replaces each temporary file the moment it appears with a link
    to the root-only file, while the calls around the replacement are slowed."""
    folders = attack_fixture(context, action)
    target = Target.make(folders)
    racer = Helper(__file__, "swap-temporaries", folders.lord, target.path, *TEMPORARIES)
    try:
        trace = os.path.join(folders.base, "trace")
        private_file(trace)
        prefix = strace(trace, f"{AROUND_REPLACEMENT}:delay_enter={delay}", lord_paths(folders))
        outcome = run_keys(folders, action_keys(folders, action), prefix=prefix)
    finally:
        raced = racer.stop()
    problems = []
    # The short windows may pass unseen on a loaded machine; the wide ones
    # must be hit, or the case proves nothing.
    if "swaps" not in raced or (not raced["swaps"] and delay >= 20000):
        problems.append(("attack: the race was not run", f"no temporary file was seen to swap: {raced}"))
    return judged(context, folders, case_id, target, [outcome], problems)


def lord_folder_swap_run(context, case_id):
    """Once the program has checked LORD.EXE, LORD's folder is renamed away
    and a link of the folders' owner to another of its folders takes its
    name. Every call is slowed a little, so that the swap lands before the
    call after the check."""
    folders = attack_fixture(context, "install")
    target = Target.make(folders)
    other = os.path.join(folders.base, "OTHER")
    os.mkdir(other)
    for name, content in {"LORD.EXE": b"MZ another LORD", "3RDPARTY.DAT": b";another list\r\nC:\\X.EXE\r\n`2X\r\n",
                          "LOGNOW.TXT": b"`2Another game's news.\r\n", "bar.txt": BOARD[:200]}.items():
        with open(os.path.join(other, name), "wb") as file:
            file.write(content)
    hand_over(folders, (other,))
    other_before = folder_state(other)
    trace = os.path.join(folders.base, "trace")
    private_file(trace)
    swapper = Helper(__file__, "swap-folder", trace, folders.lord, other)
    try:
        outcome = run_keys(folders, action_keys(folders, "install"),
                           prefix=strace(trace, "all:delay_enter=4000", decode=True))
    finally:
        swapped = swapper.stop()
    problems = [("attack: a folder reached through the swapped link was changed", d)
                for d in state_differences(other_before, folder_state(other), "OTHER")]
    if not swapped.get("swapped"):
        problems.append(("attack: the folder swap was not made", f"no check of LORD.EXE seen in the trace: {swapped}"))
    return judged(context, folders, case_id, target, [outcome], problems)


def attack_cases(context):
    if not IS_ROOT:
        SKIPPED.append("attacks of the folders' owner: they need root, to run the program as root on folders "
                       "of another user")
        return
    for kind in ("symlink", "hardlink"):
        for where, name, actions in PLANTED_NAMES:
            for action in actions:
                case_id = f"attack/{kind}/{where}/{name}/{action}"
                yield case_id, guarded(case_id, lambda c=case_id, a=action, w=where, n=name, k=kind:
                                       planted_run(context, c, a, w, n, k))
    for action in ("install", "uninstall"):
        case_id = f"attack/symlink/LORD-folder/{action}"
        yield case_id, guarded(case_id, lambda c=case_id, a=action: lord_folder_link_run(context, c, a))
        for delay in (2000, 20000):
            for repeat in (1, 2):
                case_id = f"attack/race/temporaries/{action}/delay-{delay}us/{repeat}"
                yield case_id, guarded(case_id, lambda c=case_id, a=action, d=delay:
                                       temporaries_race_run(context, c, a, d))
    for repeat in (1, 2, 3):
        case_id = f"attack/race/LORD-folder-swapped-after-check/install/{repeat}"
        yield case_id, guarded(case_id, lambda c=case_id: lord_folder_swap_run(context, c))


# ---------------------------------------------------------------- odd folders

def folder_fixture(context, lord_files, program_files=lambda folders: {}):
    """The two folders, LORD's files and the program's given as functions of
    the folders, everything the unprivileged user's."""
    folders = context.workspace.folders()
    populate(folders, {name: HostFile(content) for name, content in lord_files(folders).items()},
             program_files(folders))
    hand_over(folders, (folders.program, folders.lord))
    return folders


def read(path):
    try:
        with open(path, "rb") as file:
            return file.read()
    except FileNotFoundError:
        return None


def shown(content):
    if content is None:
        return "absent"
    return f"{len(content)} bytes {content[:90]!r}{'...' if len(content) > 90 else ''}"


def difference(content, wanted):
    if content is None:
        return "is absent"
    return describe_difference(("file", content), ("file", wanted))


def zorla_lines(content):
    return [line for line in (content or b"").split(b"\r\n") if b"ZORLA.EXE" in line.upper()]


# Case twins: the upper-case spelling is the host file; its twin is left as it was.
TWINS = {
    "3RDPARTY.DAT": ("3rdparty.dat", b";the lower-case twin\r\nC:\\DOORS\\TWIN.EXE\r\n`2The twin's door\r\n"),
    "BAR.TXT": ("bar.txt", b"".join(b"twin board line %d\r\n" % n for n in range(1, 21))),
    "LOGNOW.TXT": ("lognow.txt", b"`2The twin's news.\r\n"),
}


def twins_run(context, case_id, upper):
    lower, twin_content = TWINS[upper]
    files = {"3RDPARTY.DAT": LIST, "LOGNOW.TXT": NEWS, "bar.txt": BOARD}
    if upper == "BAR.TXT":
        del files["bar.txt"]
        files["BAR.TXT"] = BOARD
    files[lower] = twin_content
    folders = folder_fixture(context, lambda folders: files)
    entry = entry_lines(folders)
    after_install = {"3RDPARTY.DAT": LIST + entry, "BAR.TXT": rotated(BOARD, OPENING_MESSAGE),
                     "LOGNOW.TXT": NEWS + OPENING_NEWS}
    after_uninstall = {"3RDPARTY.DAT": LIST, "BAR.TXT": rotated(rotated(BOARD, OPENING_MESSAGE), CLOSING_MESSAGE),
                       "LOGNOW.TXT": NEWS + OPENING_NEWS + CLOSING_NEWS}
    steps = [("first install", install_keys(folders) + b"q", after_install),
             ("second install", install_keys(folders) + b"q", after_install),
             ("uninstall", uninstall_keys(folders) + b"q", after_uninstall)]
    problems = []
    environment = faketime_environment(context.faketime)
    for step, keys, expected in steps:
        outcome = run_keys(folders, keys, environment=environment)
        upper_now = read(os.path.join(folders.lord, upper))
        lower_now = read(os.path.join(folders.lord, lower))
        if outcome.hung:
            problems.append(("case twins: the program hung", step))
        if upper_now != expected[upper]:
            problems.append(("case twins: the upper-case spelling is not the host file",
                             f"after the {step} ({ending(outcome)}), {upper}: {difference(upper_now, expected[upper])}"))
        if lower_now != twin_content:
            problems.append(("case twins: the other spelling was changed",
                             f"after the {step}, {lower}: {difference(lower_now, twin_content)}"))
        if upper == "3RDPARTY.DAT":
            entries = len(zorla_lines(upper_now)) + len(zorla_lines(lower_now))
            wanted = 0 if step == "uninstall" else 1
            if entries != wanted:
                problems.append(("case twins: not exactly one entry in the lists",
                                 f"after the {step}, {entries} entries in {upper} and {lower} together"))
        if problems:
            break
    return finish(context, folders, case_id, problems, " then ".join(step for step, _, _ in steps))


OTHER_FOLDER_FILES = {name: b"an unrelated " + name.encode() + b"\r\n"
                      for name in ("zorla.exe", "zorla.doc", "file_id.diz", "zorlacfg.exe", "zorlacfg.cfg")}


def deletion_elsewhere_run(context, case_id):
    """The program started by its full path from a folder holding unrelated
    files of the same names: the auto-deletion takes the add-on's own."""
    folders = folder_fixture(context, lambda folders: {"3RDPARTY.DAT": listed(folders), "LOGNOW.TXT": NEWS,
                                                       "bar.txt": BOARD, **LORD_ADD_ON_FILES},
                             lambda folders: {**ADD_ON_FILES, **earlier_configuration(folders)})
    other = os.path.join(folders.base, "OTHER")
    os.mkdir(other)
    for name, content in OTHER_FOLDER_FILES.items():
        write(os.path.join(other, name), content)
    hand_over(folders, (other,))
    outcome = run_keys(folders, uninstall_keys(folders)[:-1] + b"$" + b"q", cwd=other,
                       environment=faketime_environment(context.faketime))
    problems = []
    if outcome.hung:
        problems.append(("deletion from another folder: the program hung", ""))
    for name, content in OTHER_FOLDER_FILES.items():
        now = read(os.path.join(other, name))
        if now != content:
            problems.append(("deletion from another folder: a file of the current folder was touched",
                             f"OTHER/{name} now {shown(now)} ({ending(outcome)})"))
    for folder, names in ((folders.program, ("zorla.exe", "zorla.doc", "file_id.diz", "ZORLACFG.CFG", "zorlacfg.exe")),
                          (folders.lord, tuple(LORD_ADD_ON_FILES))):
        for name in names:
            if os.path.lexists(os.path.join(folder, name)):
                problems.append(("deletion from another folder: an add-on file was not deleted",
                                 f"{os.path.basename(folder)}/{name} is still there ({ending(outcome)})"))
    return finish(context, folders, case_id, problems, f"cd {other} && {folders.program}/zorlacfg.exe")


def write(path, content):
    with open(path, "wb") as file:
        file.write(content)


PLAIN_LORD = {"3RDPARTY.DAT": LIST, "LOGNOW.TXT": NEWS, "bar.txt": BOARD}


def renamed_program_run(context, case_id, name):
    """The program file under another name: its folder is still the one it
    stands in."""
    folders = folder_fixture(context, lambda folders: dict(PLAIN_LORD))
    program = os.path.join(folders.program, name)
    os.rename(os.path.join(folders.program, "zorlacfg.exe"), program)
    outcome = run_keys(folders, install_keys(folders) + b"q", program=program,
                       environment=faketime_environment(context.faketime))
    return program_folder_problems(context, folders, case_id, outcome, program)


# The program started where /proc cannot tell it its own path: a mount
# namespace of its own, with an empty file system over /proc.
WITHOUT_PROC = ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                'mount -t tmpfs none /proc && exec "$@"', "sh"]


def proc_can_be_hidden():
    try:
        return subprocess.run([*WITHOUT_PROC, "test", "!", "-e", "/proc/self/exe"], capture_output=True,
                              timeout=20).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


def program_without_proc_run(context, case_id, how):
    """Without /proc the name the program was started under finds it: a
    path relative to the current folder, or a bare name along PATH."""
    folders = folder_fixture(context, lambda folders: dict(PLAIN_LORD))
    environment = dict(faketime_environment(context.faketime))
    if how == "relative":
        program, cwd = "./zorlacfg.exe", folders.program
    else:
        program, cwd = "zorlacfg.exe", folders.elsewhere
        environment["PATH"] = f"/nonexistent:{folders.program}:/usr/bin:/bin"
    outcome = run_keys(folders, install_keys(folders) + b"q", program=program, cwd=cwd, prefix=WITHOUT_PROC,
                       environment=environment)
    return program_folder_problems(context, folders, case_id, outcome, program)


def program_folder_problems(context, folders, case_id, outcome, program, also=()):
    problems = list(also)
    if outcome.code != 0 or verdict.runtime_error(outcome.stdout):
        problems.append(("program folder: install did not end well",
                         f"{ending(outcome)}, last lines {verdict.final_lines(outcome.stdout)[-2:]}"))
    listed_now = read(os.path.join(folders.lord, "3RDPARTY.DAT"))
    if listed_now != LIST + entry_lines(folders):
        problems.append(("program folder: wrong entry in the list",
                         f"3RDPARTY.DAT holds {zorla_lines(listed_now) or 'no entry'}, expected "
                         f"{zorla_lines(entry_lines(folders))}"))
    if not os.path.isfile(os.path.join(folders.program, "ZORLACFG.CFG")):
        problems.append(("program folder: no ZORLACFG.CFG beside the program",
                         f"in {os.path.relpath(folders.program, folders.base)}: "
                         f"{sorted(os.listdir(folders.program))}"))
    return finish(context, folders, case_id, problems, program)


def long_program_folder_run(context, case_id):
    """A program folder whose path, with its trailing '/', is 250 characters:
    the entry names it whole, and Uninstall takes that entry out."""
    folders = folder_fixture(context, lambda folders: dict(PLAIN_LORD))
    deep = folders.program
    remaining = 249 - len(deep)  # characters still to add before the trailing '/'
    number = 1
    while remaining > 0:
        length = remaining - 1 if remaining <= 61 else 59
        deep = os.path.join(deep, (f"LEVEL{number}-" + "P" * length)[:length])
        remaining -= length + 1
        number += 1
    os.makedirs(deep)
    os.link(os.path.join(folders.program, "zorlacfg.exe"), os.path.join(deep, "zorlacfg.exe"))
    hand_over(folders, (folders.program,))
    long_folders = dataclasses.replace(folders, program=deep)
    assert len(long_folders.program_slash) == 250
    environment = faketime_environment(context.faketime)
    installed = run_keys(long_folders, install_keys(long_folders) + b"q", environment=environment)
    after_install = read(os.path.join(folders.lord, "3RDPARTY.DAT"))
    uninstalled = run_keys(long_folders, uninstall_keys(long_folders) + b"q", environment=environment)
    after_uninstall = read(os.path.join(folders.lord, "3RDPARTY.DAT"))
    problems = []
    wanted = LIST + entry_lines(long_folders)
    if after_install != wanted:
        added = after_install[len(LIST):] if after_install and after_install.startswith(LIST) else after_install
        problems.append(("long program folder: the entry does not name the folder whole",
                         f"after Install ({ending(installed)}) the list gained {len(added or b'')} bytes ending "
                         f"{(added or b'')[-40:]!r}, expected {len(wanted) - len(LIST)} ending {wanted[-40:]!r}"))
    if zorla_lines(after_uninstall) or after_uninstall != LIST:
        problems.append(("long program folder: Uninstall did not take the entry out",
                         f"after Uninstall ({ending(uninstalled)}) the list {difference(after_uninstall, LIST)}"))
    for outcome in (installed, uninstalled):
        if outcome.hung:
            problems.append(("long program folder: the program hung", ""))
    return finish(context, folders, case_id, problems, f"{deep}/zorlacfg.exe")


def folder_cases(context):
    for upper in TWINS:
        case_id = f"folder/case-twins/{upper}"
        yield case_id, guarded(case_id, lambda c=case_id, u=upper: twins_run(context, c, u))
    case_id = "folder/auto-deletion-started-from-another-folder"
    yield case_id, guarded(case_id, lambda c=case_id: deletion_elsewhere_run(context, c))
    for name in ("setup.exe", "zorlacfg"):
        case_id = f"folder/program-file-renamed/{name}"
        yield case_id, guarded(case_id, lambda c=case_id, n=name: renamed_program_run(context, c, n))
    case_id = "folder/program-folder-of-250-characters"
    yield case_id, guarded(case_id, lambda c=case_id: long_program_folder_run(context, c))
    if not IS_ROOT or not proc_can_be_hidden():
        SKIPPED.append("the program started without /proc needs root and unshare --mount")
        return
    for how in ("relative", "path"):
        case_id = f"folder/program-started-without-proc/{how}"
        yield case_id, guarded(case_id, lambda c=case_id, h=how: program_without_proc_run(context, c, h))


# ---------------------------------------------------------------- helper processes

class StopFlag:
    """Set by SIGTERM: a helper finishes its current step, reports, exits."""

    def __init__(self):
        self.raised = False
        signal.signal(signal.SIGTERM, self._raise)
        print("ready", flush=True)  # from now on a stop is reported, never fatal

    def _raise(self, number, frame):
        self.raised = True


def swap_temporaries(folder, target, *names):
    """Whenever a temporary file stands as a file of its own, it is replaced
    by a link to `target`, owned by the folders' owner."""
    stop = StopFlag()
    swaps = 0
    paths = [os.path.join(folder, name) for name in names]
    while not stop.raised:
        for path in paths:
            try:
                if stat.S_ISLNK(os.lstat(path).st_mode):
                    continue
                os.unlink(path)
                os.symlink(target, path)
                os.lchown(path, NOBODY, NOBODY)
                swaps += 1
            except OSError:
                continue
    print(json.dumps({"swaps": swaps}))


# A call that names LORD.EXE, by a path string or through a descriptor;
# not the screen's text, which names it too.
NAMES_LORD_EXE = re.compile(r'"(?:[^"]*/)?LORD\.EXE"|<[^>]*/LORD\.EXE>', re.IGNORECASE)
DATA_CALL = re.compile(r"^(?:read|write|pread64|pwrite64|readv|writev)\(")


def swap_folder(trace, lord, other):
    """Waits in the trace for the calls on LORD.EXE, then for the first
    call after them; while that call is held at its entry, LORD's folder is
    renamed away and a link to `other` takes its name."""
    stop = StopFlag()
    checked = False
    pending, stable_since = "", None
    with open(trace, errors="replace") as file:
        while not stop.raised:
            chunk = file.read()
            if chunk:
                lines = (pending + chunk).split("\n")
                pending, stable_since = lines.pop(), time.monotonic()
            elif pending and stable_since is not None and time.monotonic() - stable_since > 0.001:
                # The call being entered, held by its delay: written whole by now.
                lines, stable_since = [pending], None
            else:
                time.sleep(0.0002)
                continue
            for line in lines:
                if not line.strip() or DATA_CALL.match(line):
                    continue
                if NAMES_LORD_EXE.search(line):
                    checked = True
                elif checked:
                    os.rename(lord, lord + ".real")
                    os.symlink(other, lord)
                    os.lchown(lord, NOBODY, NOBODY)
                    print(json.dumps({"swapped": True, "before": line[:160]}))
                    return
    print(json.dumps({"swapped": False, "checked": checked}))


if __name__ == "__main__":
    role, *arguments = sys.argv[1:]
    {"swap-temporaries": swap_temporaries, "swap-folder": swap_folder}[role](*arguments)
