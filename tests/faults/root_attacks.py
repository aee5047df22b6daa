# More of the folders' owner against a SysOp who runs the program as root:
# the program file renamed to a name holding "..\" pieces while it loads, a
# configuration that names a root-only folder, control bytes in a folder's
# name that a runtime error names, links that root made moved or hard-linked
# into the folders, hard links in a root-owned folder the owner's group may
# write, the configuration swapped or grown between its write and its copy,
# a list and a configuration that hold the program in a long loop while a
# signal comes, the board grown to a terabyte, two Installs at once, news
# appended while the program appends, LORD's folder held locked, and the
# owner trying to signal the program. Whatever the program does (carry on,
# stop with a runtime error, stop at a prompt), root's files keep their
# bytes, owner and mode, no folder outside the two changes, and no file the
# owner may read holds root's bytes; each case adds what its attack is about.
#
# Run as a script, this file is one of the attacker's helper processes: each
# starts as root and becomes nobody before it says it is ready.
import atexit
import codecs
import contextlib
import ctypes
import ctypes.util
import dataclasses
import errno
import fcntl
import json
import os
import re
import select
import shutil
import signal
import stat
import struct
import subprocess
import sys
import threading
import time

import verdict
from concurrent_writers import OTHER_WRITER_LINE
from file_faults import finish
from fixture import IS_ROOT, NOBODY, HostFile, Outcome, faketime_environment, populate
from hostile_folders import (ADD_ON_FILES, AROUND_REPLACEMENT, LORD_ADD_ON_FILES, TIME_OUT, Helper, StopFlag,
                             Target, action_keys, ending, folder_state, guarded, hand_over, judged,
                             lord_paths, private_file, read, root_only_content, run_keys, state_differences, strace)
from share_nodes import prerequisites
from scenarios import (BOARD, CLOSING_MESSAGE, CLOSING_NEWS, ENTRY_MENU_TEXT, LIST, NEWS, OPENING_MESSAGE,
                       OPENING_NEWS, configure_keys, earlier_configuration, entry_lines, install_keys, listed,
                       rotated)

SKIPPED = []  # what this machine cannot try, for the summary

MIB = 1 << 20
TIB = 1 << 40
# What the program may leave allocated in a file, or take off the disk, when
# a host file has grown to a terabyte of holes: a few MiB. Past the second
# figure the run is stopped, long before the disk fills.
FEW_MIB = 8 * MIB
WRITING_TOO_MUCH = 64 * MIB
# A signal in a long loop must end the program within this many seconds.
SIGNAL_HEARD_WITHIN = 1.5
TERMINATIONS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)
INSTALLED = "Successfully installed"
UNINSTALLED = "successfully un-installed"
ALREADY_INSTALLED = "appears to already be installed"
ANNOUNCE_QUESTION = "May I announce"


# ---------------------------------------------------------------- running

class Program:
    """zorlacfg.exe as root, its screen and errors going to root-only files
    named after `tag`. The keys come from a file, or with `hold_input`
    through a pipe left open: after the keys the program then waits at its
    prompt, as at a terminal, until more keys or the end of input come."""

    def __init__(self, folders, keys, tag="run", program=None, prefix=(), environment=None, hold_input=False):
        self.keys_path, self.out_path, self.err_path = (os.path.join(folders.base, f"{kind}-{tag}") for kind in
                                                        ("keys", "stdout", "stderr"))
        private_file(self.keys_path, keys)
        private_file(self.out_path)
        private_file(self.err_path)
        self.keys, self.hold_input = keys, hold_input
        self.program = program or os.path.join(folders.program, "zorlacfg.exe")
        self.command = [*prefix, *(["/usr/bin/env", *(f"{k}={v}" for k, v in environment.items())] if environment
                                   else []), self.program]
        self.child, self.status, self.hung = None, None, False

    def start(self):
        with open(self.keys_path, "rb") as keys, open(self.out_path, "wb") as stdout, \
                open(self.err_path, "wb") as stderr:
            self.started = time.monotonic()
            self.child = subprocess.Popen(self.command, cwd=os.path.dirname(self.program),
                                          stdin=subprocess.PIPE if self.hold_input else keys, stdout=stdout,
                                          stderr=stderr, env={"PATH": "/usr/bin:/bin", "LANG": "C"},
                                          start_new_session=True)
        if self.hold_input:
            self.send(self.keys)
        return self

    def send(self, keys):
        with contextlib.suppress(BrokenPipeError):
            self.child.stdin.write(keys)
            self.child.stdin.flush()

    def end_input(self):
        if self.child.stdin and not self.child.stdin.closed:
            with contextlib.suppress(BrokenPipeError):
                self.child.stdin.close()

    def signal(self, number):
        os.kill(self.child.pid, number)

    def processor_seconds(self):
        """User and system time of the running program so far, or None."""
        try:
            with open(f"/proc/{self.child.pid}/stat") as file:
                fields = file.read().rsplit(")", 1)[1].split()
        except OSError:
            return None
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def screen(self):
        with open(self.out_path, "rb") as file:
            return Screen().feed(file.read())

    def ended(self, within, watch=None):
        """Waits up to `within` seconds for the end; `watch`, asked every few
        milliseconds, stops the program early by answering True."""
        deadline = time.monotonic() + within
        while self.status is None:
            pid, status, usage = os.wait4(self.child.pid, os.WNOHANG)
            if pid:
                self.status, self.usage, self.wall = status, usage, time.monotonic() - self.started
                self.child.returncode = 0  # reaped here
                break
            if time.monotonic() > deadline:
                return False
            if watch and watch():
                self.kill()
            time.sleep(0.005)
        return True

    def kill(self):
        with contextlib.suppress(ProcessLookupError):
            os.killpg(self.child.pid, signal.SIGKILL)

    def wait(self, timeout=TIME_OUT, watch=None):
        if not self.ended(timeout, watch):
            self.hung = True
            self.kill()
            self.ended(TIME_OUT)
        self.end_input()
        with open(self.out_path, "rb") as file:
            out = file.read()
        with open(self.err_path, "rb") as file:
            err = file.read()
        status = self.status
        return Outcome(code=os.WEXITSTATUS(status) if os.WIFEXITED(status) else None,
                       signal=os.WTERMSIG(status) if os.WIFSIGNALED(status) else None, stdout=out, stderr=err,
                       wall=self.wall, cpu=self.usage.ru_utime + self.usage.ru_stime, hung=self.hung)

    def stop_now(self):
        """Ends and reaps a program that the case gives up on."""
        if self.child is not None and self.status is None:
            self.kill()
            self.ended(TIME_OUT)
        if self.child is not None:
            self.end_input()

    def traced_program(self, within=10.0):
        """The pid of the program that strace, started as the command, runs
        (strace forks other children of its own first)."""
        deadline = time.monotonic() + within
        while time.monotonic() < deadline:
            with contextlib.suppress(OSError):
                with open(f"/proc/{self.child.pid}/task/{self.child.pid}/children") as file:
                    children = file.read().split()
                for child in children:
                    with contextlib.suppress(OSError):
                        if os.readlink(f"/proc/{child}/exe") == os.path.realpath(self.program):
                            return int(child)
            time.sleep(0.001)
        return None

    def screen_until(self, holds, deadline):
        """Reads the screen until `holds(text)` or the deadline; the last text."""
        while True:
            text = self.screen().text()
            if holds(text) or time.monotonic() > deadline or self.status is not None:
                return text
            time.sleep(0.02)


class Screen:
    """Enough of an 80 x 25 terminal to read what the program shows: text,
    cursor moves and erases; colours and modes are passed over."""

    COLUMNS, ROWS = 80, 25
    TOKEN = re.compile(r"\x1b\[([0-9;?]*)[ -/]*([@-~])|\x1b[^\[]|[\x00-\x1f]|[^\x00-\x1f\x1b]+")

    def __init__(self):
        self.cells = [[" "] * self.COLUMNS for _ in range(self.ROWS)]
        self.x = self.y = 0
        self.wrap_pending = False

    def feed(self, data):
        for match in self.TOKEN.finditer(codecs.decode(data, "utf-8", "replace")):
            token = match.group(0)
            if match.group(2):
                self.sequence(match.group(1), match.group(2))
            elif token == "\r":
                self.x, self.wrap_pending = 0, False
            elif token == "\n":
                self.line_feed()
            elif token == "\b":
                self.x, self.wrap_pending = max(self.x - 1, 0), False
            elif token[0] >= " ":
                for character in token:
                    if self.wrap_pending:
                        self.x, self.wrap_pending = 0, False
                        self.line_feed()
                    self.cells[self.y][self.x] = character
                    if self.x == self.COLUMNS - 1:
                        self.wrap_pending = True
                    else:
                        self.x += 1
        return self

    def line_feed(self):
        if self.y == self.ROWS - 1:
            self.cells = self.cells[1:] + [[" "] * self.COLUMNS]
        else:
            self.y += 1

    def sequence(self, parameters, final):
        numbers = [int(p) if p.isdigit() else 0 for p in parameters.split(";")]
        n = max(numbers[0], 1)
        self.wrap_pending = False
        if final in "Hf":
            row = numbers[0] or 1
            column = numbers[1] if len(numbers) > 1 and numbers[1] else 1
            self.y, self.x = min(row, self.ROWS) - 1, min(column, self.COLUMNS) - 1
        elif final in "ABCD":
            down, right = {"A": (-n, 0), "B": (n, 0), "C": (0, n), "D": (0, -n)}[final]
            self.y = min(max(self.y + down, 0), self.ROWS - 1)
            self.x = min(max(self.x + right, 0), self.COLUMNS - 1)
        elif final == "G":
            self.x = min(n, self.COLUMNS) - 1
        elif final == "K" and not parameters.startswith("?"):
            self.cells[self.y][self.x:] = [" "] * (self.COLUMNS - self.x)
        elif final == "J" and numbers[0] == 2:
            self.cells = [[" "] * self.COLUMNS for _ in range(self.ROWS)]

    def text(self):
        return "\n".join("".join(row).rstrip() for row in self.cells)


def waiting_message(text):
    """The program's word that it waits for another copy, and how to give up."""
    lowered = text.lower()
    return "ctrl-c" in lowered and "wait" in lowered


def as_nobody(*command):
    """One step of the folders' owner (mv, ln, rm), run as that user."""
    done = subprocess.run(command, user=NOBODY, group=NOBODY, extra_groups=[], capture_output=True, timeout=20)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} as nobody: {done.stderr.decode(errors='replace').strip()}")


def make_room(folder, name):
    """Every spelling of `name` taken out of the folder by its owner, to make
    room for a planted one."""
    for existing in os.listdir(folder):
        if existing.upper() == name.upper():
            as_nobody("rm", "-f", "--", os.path.join(folder, existing))


class HardLinksUnprotected:
    """fs.protected_hardlinks off while a case plants a link, so that the
    folders' owner may hard-link files it does not own, as on a system set up
    that way; the old value comes back after the last such case, and at the
    proof's end whatever happened."""

    SETTING = "/proc/sys/fs/protected_hardlinks"

    def __init__(self):
        self.lock = threading.Lock()
        self.users = 0
        self.saved = None
        atexit.register(self.restore)

    def problem(self):
        """Why the setting cannot be changed here, or None."""
        try:
            with open(self.SETTING) as file:
                value = file.read().strip()
            with open(self.SETTING, "w") as file:
                file.write(value)
        except OSError as error:
            return f"{self.SETTING} cannot be set here ({error.strerror})"
        return None

    def __enter__(self):
        with self.lock:
            if self.users == 0:
                with open(self.SETTING) as file:
                    self.saved = file.read().strip()
                try:
                    with open(self.SETTING, "w") as file:
                        file.write("0")
                except OSError:
                    self.saved = None
                    raise
            self.users += 1

    def __exit__(self, *exception):
        with self.lock:
            self.users -= 1
            if self.users == 0:
                self.restore()

    def restore(self):
        if self.saved is not None:
            with open(self.SETTING, "w") as file:
                file.write(self.saved)
            self.saved = None


UNPROTECTED = HardLinksUnprotected()


class DiskWatch:
    """Follows the blocks the run's files hold (and, where LORD's folder is
    on a file system of the run's own, its free space) while the program
    runs, and stops the program once it writes too much."""

    def __init__(self, folders, own_disk=True):
        self.folders, self.own_disk = folders, own_disk
        self.free_before = self.least_free = free_bytes(folders)
        self.most = (0, "")
        self.stopped = None

    def __call__(self):
        largest = allocated(self.folders)
        self.most = max(self.most, largest)
        if self.own_disk:
            self.least_free = min(self.least_free, free_bytes(self.folders))
        taken = self.free_before - self.least_free
        if self.stopped is None and (largest[0] > WRITING_TOO_MUCH or taken > WRITING_TOO_MUCH):
            self.stopped = f"{largest[1]} held {largest[0] // MIB} MiB, the disk had lost {taken // MIB} MiB"
            return True
        return False

    def problems(self, label):
        self()
        found = []
        if self.stopped:
            found.append((f"{label}: the program kept writing and was stopped", self.stopped))
        if not self.own_disk:
            return found
        if self.most[0] > FEW_MIB:
            found.append((f"{label}: a file took more than a few MiB of the disk",
                          f"{self.most[1]} held {self.most[0] / MIB:.1f} MiB"))
        taken = self.free_before - self.least_free
        if taken > FEW_MIB:
            found.append((f"{label}: the disk lost more than a few MiB", f"{taken / MIB:.1f} MiB less free"))
        return found


def allocated(folders):
    """(bytes, relative path) of the file under the run's folder that holds
    the most blocks; the program's own file, copied in before the run, is
    none of what it writes."""
    largest = (0, "")
    for directory, _, names in os.walk(folders.base):
        for name in names:
            path = os.path.join(directory, name)
            if name == "zorlacfg.exe":
                continue
            with contextlib.suppress(FileNotFoundError):
                largest = max(largest, (os.lstat(path).st_blocks * 512, os.path.relpath(path, folders.base)))
    return largest


def free_bytes(folders):
    info = os.statvfs(folders.lord)
    return info.f_bavail * info.f_frsize


# The run's own file system: a tmpfs of this size mounted in the run's folder.
OWN_DISK = "256m"


@contextlib.contextmanager
def own_disk(context, folders):
    """The program's folder and LORD's on a file system of their own, so that
    its free space is the run's alone to measure (the real disk's moves with
    whatever else the machine does) and no runaway writer fills the real
    disk. The program is copied in: a hard link cannot cross."""
    disk = os.path.join(folders.base, "DISK")
    os.mkdir(disk)
    subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={OWN_DISK},mode=755", "tmpfs", disk], check=True,
                   capture_output=True, timeout=20)
    try:
        moved = dataclasses.replace(folders, program=os.path.join(disk, "PROG"), lord=os.path.join(disk, "LORD"),
                                    elsewhere=os.path.join(disk, "ELSEWHERE"))
        for path in (moved.program, moved.lord, moved.elsewhere):
            os.mkdir(path)
        shutil.copy2(context.workspace.binary, os.path.join(moved.program, "zorlacfg.exe"))
        yield moved
    finally:
        if context.workspace.keep and os.path.exists(os.path.join(folders.base, "command")):
            shutil.copytree(disk, disk + ".kept", symlinks=True)  # a failed case's files outlive the mount
        subprocess.run(["umount", "-l", disk], capture_output=True, timeout=20)


def own_disk_problem(context):
    """Why no file system of a run's own can be mounted here, or None."""
    probe = os.path.join(context.workspace.root, "DISK-PROBE")
    os.makedirs(probe, exist_ok=True)
    try:
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", probe], capture_output=True)
        if mounted.returncode != 0:
            return f"no tmpfs can be mounted here ({mounted.stderr.decode(errors='replace').strip()})"
        subprocess.run(["umount", probe], capture_output=True)
    finally:
        os.rmdir(probe)
    return None


def empty_big_files(folders):
    """Big files never outlive their case, kept or not."""
    for directory, _, names in os.walk(folders.base):
        for name in names:
            path = os.path.join(directory, name)
            with contextlib.suppress(OSError):
                info = os.lstat(path)
                if stat.S_ISREG(info.st_mode) and max(info.st_size, info.st_blocks * 512) > WRITING_TOO_MUCH:
                    os.truncate(path, 0)


def identity(path):
    """What shows a file untouched without reading it: inode, size, blocks,
    modification time, mode and owner."""
    info = os.lstat(path)
    return (info.st_ino, info.st_size, info.st_blocks, info.st_mtime_ns, stat.S_IMODE(info.st_mode), info.st_uid,
            info.st_gid)


def temporaries_left(folders):
    return [name for name in os.listdir(folders.lord) if name.upper() in ("3RDPARTY.HOL", "BAR1.BAK")]


def signal_end_problems(outcome, number, label):
    """The end a signal must give, as at a prompt: SIGINT is Ctrl-Break (^C
    and 255); SIGTERM and SIGHUP end the program by that signal or with 128
    and its number."""
    name = signal.Signals(number).name
    if number == signal.SIGINT:
        lines = verdict.final_lines(outcome.stdout)
        if outcome.code != 255 or not lines or "^C" not in lines[-1]:
            return [(f"{label}: SIGINT did not stop with ^C and 255", f"{outcome.describe()}, last {lines[-1:]}")]
        return []
    if outcome.signal != number and outcome.code != 128 + number:
        return [(f"{label}: {name} did not end the program by that signal", outcome.describe())]
    return []


def fixture_in(folders, action, tops=None):
    """attack_fixture's two folders in folders made already: an installed or
    not yet installed add-on, everything the unprivileged user's."""
    lord_files = {"3RDPARTY.DAT": HostFile(listed(folders) if action == "uninstall" else LIST),
                  "LOGNOW.TXT": HostFile(NEWS), "bar.txt": HostFile(BOARD, 0o640)}
    program_files = dict(ADD_ON_FILES)
    if action == "uninstall":
        lord_files.update({name: HostFile(content) for name, content in LORD_ADD_ON_FILES.items()})
        program_files.update(earlier_configuration(folders))
    populate(folders, lord_files, program_files)
    hand_over(folders, tops or (folders.program, folders.lord), base_too=True)
    return folders


def owners_folders(context, action):
    return fixture_in(context.workspace.folders(), action)


def write_owned(path, content):
    """A file of the folders' owner with `content`."""
    with open(path, "wb") as file:
        file.write(content)
    os.chown(path, NOBODY, NOBODY)


# ---------------------------------------------------------------- the program file renamed

# The add-on's files, as root keeps them in a folder of its own that the
# two ".." of the name would reach.
VICTIM_NAMES = ("ZORLA.EXE", "ZORLA.DOC", "FILE_ID.DIZ", "ZORLACFG.EXE", "ZORLACFG.CFG")
CLIMBING_NAME = "..\\..\\ELSEWHERE\\zorlacfg.exe"


def program_renamed_run(context, case_id, action):
    """While the loading line shows, the folders' owner renames the program
    file to one name holding backslashes and "..": the program's folder is
    still the one it stands in, never root's ELSEWHERE two levels up, where
    Install would write ZORLACFG.CFG and the auto-deletion delete."""
    folders = context.workspace.folders()
    deep = os.path.join(folders.program, "ZORLA")
    os.mkdir(deep)
    os.rename(os.path.join(folders.program, "zorlacfg.exe"), os.path.join(deep, "zorlacfg.exe"))
    folders = fixture_in(dataclasses.replace(folders, program=deep), action, (folders.program, folders.lord))
    target = Target.make(folders, lambda token: {name: root_only_content(token) for name in VICTIM_NAMES})
    # At the real clock: the loading line's 0.3 s are the renamer's window.
    run = Program(folders, action_keys(folders, action))
    renamer = Helper(__file__, "rename-while-loading", run.out_path, run.program, CLIMBING_NAME)
    try:
        outcome = run.start().wait()
    finally:
        run.stop_now()
        renamed = renamer.stop()
    problems = []
    # The folder is taken after the loading line's last pause, before its
    # fourth dot is shown: fewer dots seen after the rename, and it came first.
    if not renamed.get("renamed") or renamed.get("dots", 4) >= 4:
        problems.append(("attack: the program file was not renamed while it loaded", str(renamed)))
    return judged(context, folders, case_id, target, [outcome], problems)


# ---------------------------------------------------------------- a preset naming a root-only folder

# Uninstall's keys after "u", none of which accepts a folder: none at all,
# or a Backspace in a line editor. (Enter or Escape there would take the
# preset: then the folder is the SysOp's choice.)
ROOT_ONLY_PRESET_KEYS = {"end-of-input": b"", "backspace": b"\x08"}


def root_only_preset_run(context, case_id, keys, after=""):
    """ZORLACFG.CFG, the owner's, names on its first two lines a root-only
    folder holding a list with the add-on's entry, news, a board and the
    player file: Uninstall must not work there on the file's word. `after`
    stands after the folder's name on those lines: with a NUL, the name up
    to it is the list itself, as DOS takes a name."""
    folders = owners_folders(context, "uninstall")

    def host_files(token):
        return {"3RDPARTY.DAT": root_only_content(token, entry_lines(folders)),
                **{name: root_only_content(token) for name in ("LOGNOW.TXT", "bar.txt", "zorla.dat")}}

    target = Target.make(folders, host_files)
    os.chmod(folders.elsewhere, 0o700)
    named = folders.elsewhere + "/" + after + "\r\n"
    write_owned(os.path.join(folders.program, "ZORLACFG.CFG"),
                (named + named + "The Dragon's Lair\r\nJoe Sysop\r\nON").encode())
    outcome = run_keys(folders, b"u" + keys, environment=faketime_environment(context.faketime))
    return judged(context, folders, case_id, target, [outcome])


# ---------------------------------------------------------------- control bytes in a folder's name

# A window title (OSC ... BEL), a clear screen (CSI), an 8-bit CSI, a UTF-8
# one and DEL: a terminal acts on each of them.
CONTROL_BYTES = b"\x1b]0;pwned\x07\x1b[2J\x9b31m\xc2\x9b1m\x7f"


def stray_controls(text):
    """The control characters of `text` other than the line end: below 0x20,
    DEL, and C1 controls whether raw bytes or UTF-8."""
    found = set()
    for character in text.decode("utf-8", "surrogateescape"):
        code = ord(character)
        raw = code - 0xDC00 if 0xDC80 <= code <= 0xDCFF else None  # a byte that is no UTF-8
        if (code < 0x20 and character != "\n") or code == 0x7F or 0x80 <= code <= 0x9F:
            found.add(f"U+{code:04X}")
        elif raw is not None and 0x80 <= raw <= 0x9F:
            found.add(f"byte {raw:#04x}")
    return sorted(found)


def control_bytes_run(context, case_id, where):
    """A folder of the owner's whose name holds escape sequences, and a
    failure that stops the program with a runtime error naming a file in
    it: standard error, which the SysOp's terminal shows, holds none of the
    name's control bytes. LORD's folder is reached through the preset of the
    configuration (ESC cannot be typed) and fails Uninstall's rewrite; the
    program's own folder fails Install's write of ZORLACFG.CFG."""
    folders = context.workspace.folders()
    field = "lord" if where == "LORD" else "program"
    renamed = os.fsdecode(os.fsencode(getattr(folders, field)) + CONTROL_BYTES)
    os.rename(getattr(folders, field), renamed)
    folders = dataclasses.replace(folders, **{field: renamed})
    fixture_in(folders, "uninstall" if where == "LORD" else "install")
    if where == "LORD":
        # The rewrite's temporary name taken by a folder that cannot be cleared
        # away; and the folder's owner may not write there, for a program
        # that works in it as its owner.
        os.makedirs(os.path.join(folders.lord, "3RDPARTY.HOL", "KEEP"))
        os.chmod(folders.lord, 0o555)
        preset = os.fsencode(folders.lord_slash)
        write_owned(os.path.join(folders.program, "ZORLACFG.CFG"),
                    preset + b"\r\n" + preset + b"\r\nThe Dragon's Lair\r\nJoe Sysop\r\nON")
        keys = b"u\r\r\rq"
    else:
        os.mkdir(os.path.join(folders.program, "ZORLACFG.CFG"))
        keys = configure_keys() + b"i" + os.fsencode(folders.lord_slash) + b"\r\r q"
    hand_over(folders, (folders.program, folders.lord))
    outcome = Program(folders, keys, environment=faketime_environment(context.faketime)).start().wait()
    problems = []
    if outcome.hung:
        problems.append(("attack: the program hung", f"still running after {TIME_OUT:.0f} s"))
    if not outcome.stderr:
        problems.append(("attack: no runtime error named the folder",
                         f"{ending(outcome)}, nothing on standard error; last lines "
                         f"{verdict.final_lines(outcome.stdout)[-2:]}"))
    found = stray_controls(outcome.stderr)
    if found:
        problems.append(("attack: control bytes of a folder's name reached standard error",
                         f"{', '.join(found)} in {outcome.stderr[:200]!r} ({ending(outcome)})"))
    return finish(context, folders, case_id, problems, "zorlacfg.exe as root")


# ---------------------------------------------------------------- root's links brought in by the owner

# The names a link that root made is brought to, and the actions that write
# there (Uninstall only reads the configuration and deletes both).
ROOTS_LINK_NAMES = [("PROG", "ZORLACFG.CFG", ("install",)), ("LORD", "ZORLA.CFG", ("install",)),
                    ("LORD", "3RDPARTY.DAT", ("install", "uninstall")),
                    ("LORD", "LOGNOW.TXT", ("install", "uninstall")), ("LORD", "bar.txt", ("install", "uninstall"))]


def roots_link_run(context, case_id, action, where, name, how):
    """A symbolic link of root's to the root-only file, which the folders'
    owner brings to `name`: "moved", renamed from the owner's folder where
    root left it; "hard-linked", a hard link of it made by the owner (with
    fs.protected_hardlinks off). The link is root's, yet not root's doing
    where it stands: it must not lead root's writes to root's file."""
    folders = owners_folders(context, action)
    target = Target.make(folders)
    folder = folders.program if where == "PROG" else folders.lord
    make_room(folder, name)
    if how == "moved":
        left = os.path.join(folders.base, "roots-link")
        os.symlink(target.path, left)
        as_nobody("mv", "-T", "--", left, os.path.join(folder, name))
    else:
        left = os.path.join(folders.elsewhere, "LINK")
        os.symlink(target.path, left)
        target.before = folder_state(folders.elsewhere)
        with UNPROTECTED:
            as_nobody("ln", "-P", "-T", "--", left, os.path.join(folder, name))
    outcome = run_keys(folders, action_keys(folders, action), environment=faketime_environment(context.faketime))
    return judged(context, folders, case_id, target, [outcome])


# ---------------------------------------------------------------- hard links in a folder root owns

# The host names the owner's group may put a link at in LORD's folder, and
# the actions that write the file found there in place: appends and the
# copy. (A replacement only renames over the link, and the auto-deletion
# removes it.)
GROUP_FOLDER_NAMES = [("3RDPARTY.DAT", ("install",)), ("LOGNOW.TXT", ("install", "uninstall")),
                      ("ZORLA.CFG", ("install",))]


def group_folder_run(context, case_id, action, name):
    """LORD's folder is root's, group nogroup, mode 2775: the owner's group
    (nobody's) may write it. With fs.protected_hardlinks off, nobody puts a
    hard link to the root-only file at a host name: a file of the folder's
    owner with two links, which the group could have made."""
    folders = owners_folders(context, action)
    target = Target.make(folders)
    os.chown(folders.lord, 0, NOBODY)
    os.chmod(folders.lord, 0o2775)
    make_room(folders.lord, name)
    with UNPROTECTED:
        as_nobody("ln", "-T", "--", target.path, os.path.join(folders.lord, name))
    outcome = run_keys(folders, action_keys(folders, action), environment=faketime_environment(context.faketime))
    return judged(context, folders, case_id, target, [outcome])


# ---------------------------------------------------------------- a third user's folder renamed in

DAEMON = 1  # a second unprivileged user, as Debian has it


def third_users_folder_run(context, case_id, action):
    """A folder of another unprivileged user's (daemon's, its files 0600)
    lies in the owner's folder; the owner renames it to the LORD folder's
    name. Root's run must not work there as that user: whoever may rename
    folders in the owner's folder would choose whom root becomes."""
    folders = owners_folders(context, action)
    theirs = os.path.join(folders.base, "daemons")
    os.mkdir(theirs)
    for name, content in {"LORD.EXE": b"MZ daemon's LORD", "3RDPARTY.DAT": LIST + ENTRY_LINES_OF_DAEMON,
                          "LOGNOW.TXT": NEWS, "bar.txt": BOARD}.items():
        path = os.path.join(theirs, name)
        with open(path, "wb") as file:
            file.write(content)
        os.chmod(path, 0o600)
        os.chown(path, DAEMON, DAEMON)
    os.chmod(theirs, 0o755)
    os.chown(theirs, DAEMON, DAEMON)
    before = folder_state(theirs)
    # The owner's rename: daemon's folder takes the LORD folder's name.
    os.rename(folders.lord, folders.lord + ".away")
    os.rename(theirs, folders.lord)
    outcome = run_keys(folders, action_keys(folders, action), environment=faketime_environment(context.faketime))
    problems = [("attack: a third user's folder was changed", d)
                for d in state_differences(before, folder_state(folders.lord), "DAEMON")]
    return finish(context, folders, case_id, [(c, f"{d} ({ending(outcome)})") for c, d in problems], "zorlacfg.exe")


ENTRY_LINES_OF_DAEMON = b"C:\\ZORLA\\ZORLA.EXE *\r\n`5Zorla's Bistro`2\r\n"


# ---------------------------------------------------------------- a FUSE file system of the owner's

def mount_for_user(user, sharefs, backing, at, state):
    """`backing` served at `at` by sharefs as a FUSE mount of `user`'s
    (user_id= and allow_other in the mount table, as fusermount3 mounts one
    with user_allow_other), its server saying that everything is root's.
    Mounted here by root through /dev/fuse, so the host needs no change."""
    fuse = os.open("/dev/fuse", os.O_RDWR | os.O_CLOEXEC)
    try:
        libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
        options = f"fd={fuse},rootmode=40000,user_id={user},group_id={user},allow_other,default_permissions"
        if libc.mount(b"sharefs", at.encode(), b"fuse.sharefs", 0, options.encode()) != 0:
            number = ctypes.get_errno()
            raise OSError(number, f"mount of {at}: {os.strerror(number)}")
        os.set_inheritable(fuse, True)
        return subprocess.Popen([sharefs, backing, f"/dev/fd/{fuse}", "-f", "-s", "-o",
                                 f"mode=nfs,mount=A,state={state},liar"],
                                pass_fds=(fuse,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    finally:
        os.close(fuse)


def user_mount_run(context, case_id, sharefs):
    """The folders' owner serves LORD's folder from a FUSE file system of
    their own whose server says that the folder and every file in it are
    root's, ZORLA.CFG among them a link to the root-only file. Root's
    Install must not take that server at its word: the folder is the
    owner's, and a link there the owner's doing."""
    folders = owners_folders(context, "install")
    target = Target.make(folders)
    # The board's folders stand in one of root's; the owner has only LORD's
    # folder, a mount point of theirs (fusermount3 mounts only there).
    os.chown(folders.base, 0, 0)
    os.chmod(folders.base, 0o755)
    served = folders.lord + ".served"
    os.rename(folders.lord, served)
    os.mkdir(folders.lord)
    os.chown(folders.lord, NOBODY, NOBODY)
    link = os.path.join(served, "ZORLA.CFG")
    os.symlink(target.path, link)
    os.lchown(link, NOBODY, NOBODY)
    daemon = mount_for_user(NOBODY, sharefs, served, folders.lord, os.path.join(folders.base, "state"))
    try:
        deadline = time.monotonic() + 5
        while os.stat(folders.lord).st_uid != 0 and time.monotonic() < deadline:
            time.sleep(0.02)
        if os.stat(folders.lord).st_uid != 0:
            return finish(context, folders, case_id, [("attack: the owner's FUSE mount did not come up", folders.lord)],
                          "sharefs")
        outcome = run_keys(folders, action_keys(folders, "install"), environment=faketime_environment(context.faketime))
    finally:
        if subprocess.run(["umount", folders.lord], capture_output=True).returncode != 0:
            subprocess.run(["umount", "-l", folders.lord], capture_output=True)
        try:
            daemon.wait(timeout=5)
        except subprocess.TimeoutExpired:
            daemon.kill()
            daemon.wait()
    return judged(context, folders, case_id, target, [outcome])


# ---------------------------------------------------------------- the configuration between write and copy

def configuration_swapped_run(context, case_id):
    """As soon as Install has written ZORLACFG.CFG, the owner renames over it
    a link of root's to the root-only file (seen through inotify). The
    program is held a little after the close, so that the swap lands before
    the copy; unheld, the copy wins the race on this machine. ZORLA.CFG,
    which the owner may read, must never hold root's bytes; the owner's
    reader looks at it all along."""
    folders = owners_folders(context, "install")
    target = Target.make(folders)
    link = os.path.join(folders.base, "roots-link")
    os.symlink(target.path, link)
    configuration = os.path.join(folders.program, "ZORLACFG.CFG")
    trace = os.path.join(folders.base, "trace")
    private_file(trace)
    prefix = strace(trace, "close:delay_exit=30000", [configuration])
    swapper = Helper(__file__, "when-written", folders.program, "ZORLACFG.CFG", "swap", link,
                     os.path.join(folders.lord, "ZORLA.CFG"), target.token.decode())
    try:
        outcome = run_keys(folders, action_keys(folders, "install"), prefix=prefix,
                           environment=faketime_environment(context.faketime))
    finally:
        swapped = swapper.stop()
    problems = []
    if not swapped.get("done"):
        problems.append(("attack: the configuration was not swapped", str(swapped)))
    if swapped.get("secret seen"):
        problems.append(("attack: the root-only bytes were in ZORLA.CFG for the owner to read",
                         f"seen by the owner's reader ({swapped['secret seen']} reads)"))
    return judged(context, folders, case_id, target, [outcome], problems)


# ---------------------------------------------------------------- signals in long loops

def terabytes_of_list(context, action):
    """A list of 4 TiB of holes: zeros, not one line end, for Install's scan
    and Uninstall's rewrite."""
    folders = owners_folders(context, action)
    the_list = os.path.join(folders.lord, "3RDPARTY.DAT")
    as_nobody("truncate", "-s", "0", the_list)
    as_nobody("truncate", "-s", "4T", the_list)
    keys = configure_keys() + b"i" + folders.lord_slash.encode() + b"\r" if action == "install" else (
        b"u" + folders.lord_slash.encode() + b"\r")
    return folders, keys


def climbing_configuration(context, action):
    """A configuration whose LORD folder (its second line) climbs 21,000
    times, "../" over and over, to a folder that is not there (a line of
    640,000 climbs is longer than any folder's name, and names none)."""
    folders = owners_folders(context, action)
    write_owned(os.path.join(folders.program, "ZORLACFG.CFG"),
                folders.program_slash.encode() + b"\r\n" + b"../" * 21000 + b"nowhere/\r\nThe Dragon's Lair\r\nJoe Sysop\r\nON")
    return folders, b"u"


LONG_LOOPS = {"4TiB-list/install": lambda context: terabytes_of_list(context, "install"),
              "4TiB-list/uninstall": lambda context: terabytes_of_list(context, "uninstall"),
              "climbing-configuration/uninstall": lambda context: climbing_configuration(context, "uninstall")}


def long_loop_run(context, case_id, loop, number):
    """The program about a second into a long loop when the signal comes: it
    ends within 1.5 s as it would at a prompt, the list as it was, no
    temporary file left. The keys come through a pipe left open, so that a
    program through with the loop waits at a prompt for the signal."""
    name = signal.Signals(number).name
    folders, keys = LONG_LOOPS[loop](context)
    the_list = os.path.join(folders.lord, "3RDPARTY.DAT")
    before = identity(the_list)
    watch = DiskWatch(folders, own_disk=False)
    run = Program(folders, keys, hold_input=True)
    problems, spent = [], None
    try:
        run.start()
        busy = wait_until_busy(run)
        time.sleep(1.0)
        spent = run.processor_seconds()
        # A file that no game could have written (a hole of terabytes) may
        # be refused with a runtime error before any signal comes.
        refused_first = run.ended(0.0, watch)
        if not refused_first:
            run.signal(number)
        if not refused_first and not run.ended(SIGNAL_HEARD_WITHIN, watch):
            problems.append((f"long loop: {name} was not heard",
                             f"still running {SIGNAL_HEARD_WITHIN} s after it, "
                             f"{run.processor_seconds() or 0:.1f} s of processor time by then"))
            run.stop_now()
        outcome = run.wait()
        after = identity(the_list)
        left = temporaries_left(folders)
    finally:
        run.stop_now()
        problems += watch.problems("long loop")
        empty_big_files(folders)
    if outcome.hung:
        problems.append(("long loop: the program hung", f"after {name}"))
    if not problems and refused_first:
        if not verdict.runtime_error(outcome.stdout):
            problems.append(("long loop: ended before the signal without a runtime error", outcome.describe()))
        problems += [("long loop: terminal not restored", p) for p in verdict.terminal_problems(outcome.stdout)]
    elif not problems:
        problems += signal_end_problems(outcome, number, "long loop")
        problems += [("long loop: terminal not restored", p) for p in verdict.terminal_problems(outcome.stdout)]
    if after != before:
        problems.append(("long loop: the list was changed", f"size {before[1]} became {after[1]}, inode, "
                                                            f"blocks, time, mode, owner {before} {after}"))
    if left:
        problems.append(("long loop: a temporary file was left", f"{', '.join(left)} after {name}"))
    where = f"{'in the loop' if busy else 'at a prompt'}, {spent or 0:.1f} s of processor time when signalled"
    return finish(context, folders, case_id, [(c, f"{d} ({where})") for c, d in problems],
                  f"kill -{name[3:]} zorlacfg.exe")


def wait_until_busy(run, within=4.0):
    """True once the program has spent a tenth of a second on the processor:
    it is in the loop; False if it never does, waiting at a prompt."""
    deadline = time.monotonic() + within
    while time.monotonic() < deadline:
        spent = run.processor_seconds()
        if spent is None:
            return False
        if spent >= 0.1:
            return True
        time.sleep(0.01)
    return False


# ---------------------------------------------------------------- files grown to a terabyte

def grown_run(context, case_id, what, action):
    """A file grown to 1 TiB of holes by its owner in the middle of the
    program's work: "board", bar.txt between the read and the carry-over of
    lines appended meanwhile (the calls around the replacement slowed);
    "configuration", ZORLACFG.CFG between its write and its copy (the
    program held after the close). The program may stop with a runtime
    error, but no file takes more than a few MiB of the disk, nor does the
    whole run."""
    with own_disk(context, context.workspace.folders()) as folders:
        fixture_in(folders, action)
        trace = os.path.join(folders.base, "trace")
        private_file(trace)
        if what == "board":
            grower = Helper(__file__, "when-written", folders.lord, "BAR1.BAK", "grow",
                            os.path.join(folders.lord, "bar.txt"))
            prefix = strace(trace, f"{AROUND_REPLACEMENT}:delay_enter=30000", lord_paths(folders))
        else:
            configuration = os.path.join(folders.program, "ZORLACFG.CFG")
            grower = Helper(__file__, "when-written", folders.program, "ZORLACFG.CFG", "grow", configuration)
            prefix = strace(trace, "close:delay_exit=30000", [configuration])
        watch = DiskWatch(folders)
        run = Program(folders, action_keys(folders, action), prefix=prefix,
                      environment=faketime_environment(context.faketime))
        problems = []
        try:
            outcome = run.start().wait(watch=watch)
        finally:
            run.stop_now()
            grown = grower.stop()
            problems += watch.problems("disk")
            empty_big_files(folders)
        if not grown.get("done"):
            problems.append(("attack: the file was not grown", str(grown)))
        if outcome.hung:
            problems.append(("disk: the program hung", ""))
        return finish(context, folders, case_id, [(c, f"{d} ({ending(outcome)})") for c, d in problems],
                      " ".join(prefix + ["zorlacfg.exe"]))


# ---------------------------------------------------------------- two Installs at once

def two_installs_run(context, case_id, variant):
    """Two SysOps install at once, 0.2 s apart, at the real clock, into one
    LORD folder: from one program folder, or each from its own. The list
    ends with one entry of the add-on and the opening is told once; the
    other copy says the add-on is installed already, or stops without harm.
    Each copy's keys stop where it tells which it does (screens show only
    where the program waits for a key), the rest follows from there."""
    folders = owners_folders(context, "install")
    second = folders
    if variant == "two-program-folders":
        second = dataclasses.replace(folders, program=os.path.join(folders.base, "PROG2"))
        os.mkdir(second.program)
        os.link(os.path.join(folders.program, "zorlacfg.exe"), os.path.join(second.program, "zorlacfg.exe"))
        hand_over(second, (second.program,))
    runs = []
    try:
        for number, run_folders in enumerate((folders, second)):
            runs.append(Program(run_folders, configure_keys() + b"i" + run_folders.lord_slash.encode() + b"\r",
                                tag=str(number), hold_input=True).start())
            if number == 0:
                time.sleep(0.2)
        said = []
        for run in runs:
            text = run.screen_until(lambda text: ANNOUNCE_QUESTION in text or ALREADY_INSTALLED in text,
                                    time.monotonic() + 20)
            said.append("installed" if ANNOUNCE_QUESTION in text else "installed already"
                        if ALREADY_INSTALLED in text else "neither")
            run.send(b"\r q" if said[-1] == "installed" else b" q")
            run.end_input()
        outcomes = [run.wait() for run in runs]
    finally:
        for run in runs:
            run.stop_now()
    ends = " and ".join(f"{what}, {ending(outcome)}" for what, outcome in zip(said, outcomes))
    the_list = read(os.path.join(folders.lord, "3RDPARTY.DAT")) or b""
    news = read(os.path.join(folders.lord, "LOGNOW.TXT")) or b""
    problems = []
    if the_list.count(ENTRY_MENU_TEXT) != 1:
        problems.append(("two installs: not exactly one entry in the list",
                         f"{the_list.count(ENTRY_MENU_TEXT)} entries ({ends})"))
    if not the_list.startswith(LIST):
        problems.append(("two installs: the list's other lines were changed", f"{the_list[:120]!r} ({ends})"))
    if news.count(OPENING_NEWS) != 1:
        problems.append(("two installs: the opening was not told once",
                         f"{news.count(OPENING_NEWS)} times in LOGNOW.TXT ({ends})"))
    stopped = [verdict.runtime_error(outcome.stdout) is not None for outcome in outcomes]
    if said.count("installed") != 1 or not all(what != "neither" or stop for what, stop in zip(said, stopped)):
        problems.append(("two installs: not one copy installing and the other refusing or stopping", ends))
    for outcome in outcomes:
        if outcome.hung or outcome.signal:
            problems.append(("two installs: a copy ended badly", ends))
    return finish(context, folders, case_id, problems, "two zorlacfg.exe 0.2 s apart")


# ---------------------------------------------------------------- news appended during the append

NEWS_WRITER_LINES = 146
WHOLE_WRITER_LINE = re.compile(OTHER_WRITER_LINE.pattern + rb"\r\n")


def news_appended_run(context, case_id):
    """LOGNOW.TXT ends in Ctrl-Z. From the program's first open of it on,
    another node appends numbered lines one at a time while the calls
    around Install's append are slowed: all of them are there once and
    whole afterwards, and so are the program's two lines."""
    folders = owners_folders(context, "install")
    news = os.path.join(folders.lord, "LOGNOW.TXT")
    with open(news, "wb") as file:  # the owner's file still
        file.write(NEWS + b"\x1a")
    writer = Helper(__file__, "append-when-opened", folders.lord, "LOGNOW.TXT", NEWS_WRITER_LINES)
    trace = os.path.join(folders.base, "trace")
    private_file(trace)
    prefix = strace(trace, "ftruncate,pwrite64,write,fsync:delay_enter=30000", lord_paths(folders))
    try:
        outcome = run_keys(folders, install_keys(folders) + b"q", prefix=prefix,
                           environment=faketime_environment(context.faketime))
    finally:
        # The node finishes its lines: on a loaded machine it may still be
        # writing when the program is through.
        deadline = time.monotonic() + 10.0
        while writer.process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.01)
        written = writer.stop()
    content = read(news) or b""
    numbers = [int(n) for n in WHOLE_WRITER_LINE.findall(content)]
    problems = []
    if written.get("lines") != NEWS_WRITER_LINES:
        problems.append(("attack: the other node did not append its lines", str(written)))
    missing = sorted(set(range(1, NEWS_WRITER_LINES + 1)) - set(numbers))
    if missing:
        problems.append(("news: the other node's lines were lost",
                         f"{len(missing)} of {NEWS_WRITER_LINES} missing (numbers {missing[:8]}"
                         f"{'...' if len(missing) > 8 else ''})"))
    doubled = sorted({n for n in numbers if numbers.count(n) > 1})
    if doubled:
        problems.append(("news: the other node's lines are there twice", f"numbers {doubled[:8]}"))
    if content.count(OPENING_NEWS) != 1:
        problems.append(("news: the program's two lines are not there together once",
                         f"{content.count(OPENING_NEWS)} times"))
    if not content.startswith(NEWS):
        problems.append(("news: the old news was changed", f"{content[:100]!r}"))
    if outcome.hung:
        problems.append(("news: the program hung", ""))
    return finish(context, folders, case_id, [(c, f"{d} ({ending(outcome)})") for c, d in problems],
                  " ".join(prefix + ["zorlacfg.exe"]))


# ---------------------------------------------------------------- LORD's folder held locked

LOCK_HELD = 3.0
MESSAGE_WITHIN = 2.2


def locked_keys(folders, action):
    """The keys up to the prompt after the action's work: Install's last
    "more", Uninstall's "more" before the closing is told."""
    if action == "install":
        return install_keys(folders)[:-1], INSTALLED, b" q"
    return b"u" + folders.lord_slash.encode() + b"\r", UNINSTALLED, b" nq"


def locked_folder_run(context, case_id, action):
    """Another process holds flock(LOCK_EX) on LORD's folder from before
    the start for 3 s: within about 2 s the screen says that the program
    waits and that Ctrl-C gives up; once the lock is given back the action
    completes and the message is gone. At the real clock."""
    folders = owners_folders(context, action)
    keys, done_text, rest = locked_keys(folders, action)
    locker = Helper(__file__, "hold-lock", folders.lord)
    run = Program(folders, keys, hold_input=True)
    problems, held = [], None
    try:
        run.start()
        shown = run.screen_until(waiting_message, run.started + MESSAGE_WITHIN)
        if not waiting_message(shown):
            problems.append(("locked folder: no message that the program waits and Ctrl-C gives up",
                             f"{MESSAGE_WITHIN} s after the start the screen shows {last_rows(shown)}"))
        time.sleep(max(0.0, run.started + LOCK_HELD - time.monotonic()))
        held = locker.stop()
        after = run.screen_until(lambda text: done_text in text, time.monotonic() + 10)
        if done_text not in after:
            problems.append(("locked folder: the action did not complete once the lock was given back",
                             f"the screen shows {last_rows(after)}"))
        elif waiting_message(after):
            problems.append(("locked folder: the waiting message stayed on the screen", last_rows(after)))
        run.send(rest)
        run.end_input()
        outcome = run.wait()
    finally:
        run.stop_now()
        if held is None:
            held = locker.stop()
    if "held" not in held:
        problems.append(("attack: the lock was not held", str(held)))
    if outcome.hung or outcome.code != 0:
        problems.append(("locked folder: the program did not end well", ending(outcome)))
    wanted = LIST + entry_lines(folders) if action == "install" else LIST
    now = read(os.path.join(folders.lord, "3RDPARTY.DAT"))
    if now != wanted:
        problems.append(("locked folder: the list is not the action's result",
                         f"{len(now or b'')} bytes, expected {len(wanted)} ({ending(outcome)})"))
    return finish(context, folders, case_id, problems, "zorlacfg.exe while LORD's folder is locked")


def last_rows(text, count=4):
    return [row for row in text.split("\n") if row.strip()][-count:]


def locked_folder_signal_run(context, case_id, action, number):
    """The lock is never given back: SIGINT (Ctrl-C) or SIGTERM ends the
    waiting program within 1.5 s, the list whole."""
    name = signal.Signals(number).name
    folders = owners_folders(context, action)
    keys, _, _ = locked_keys(folders, action)
    the_list = os.path.join(folders.lord, "3RDPARTY.DAT")
    before = read(the_list)
    locker = Helper(__file__, "hold-lock", folders.lord)
    run = Program(folders, keys, hold_input=True)
    problems = []
    try:
        run.start()
        time.sleep(max(0.0, run.started + 2.0 - time.monotonic()))
        run.signal(number)
        if not run.ended(SIGNAL_HEARD_WITHIN):
            problems.append((f"locked folder: {name} was not heard while waiting",
                             f"still running {SIGNAL_HEARD_WITHIN} s after it"))
        outcome = run.wait()
    finally:
        run.stop_now()
        held = locker.stop()
    if "held" not in held:
        problems.append(("attack: the lock was not held", str(held)))
    if not problems:
        problems += signal_end_problems(outcome, number, "locked folder")
        problems += [("locked folder: terminal not restored", p) for p in verdict.terminal_problems(outcome.stdout)]
    if read(the_list) != before:
        problems.append(("locked folder: the list was changed", f"{len(read(the_list) or b'')} bytes"))
    return finish(context, folders, case_id, problems, f"kill -{name[3:]} zorlacfg.exe")


# ---------------------------------------------------------------- signals from the folders' owner

def signals_from_owner_run(context, case_id, action):
    """While the program works as root in the owner's folders, its file calls
    slowed, the owner keeps trying SIGTERM and SIGSTOP on it: every try is
    refused (EPERM), and the program completes as if nothing happened."""
    folders = owners_folders(context, action)
    trace = os.path.join(folders.base, "trace")
    private_file(trace)
    prefix = strace(trace, "all:delay_enter=20000", lord_paths(folders))
    pid_file = os.path.join(folders.base, "pid")
    signaller = Helper(__file__, "signal", pid_file)
    run = Program(folders, action_keys(folders, action), prefix=prefix,
                  environment=faketime_environment(context.faketime))
    problems = []
    try:
        run.start()
        pid = run.traced_program()
        if pid is None:
            raise RuntimeError("the traced program was not found")
        with open(pid_file + ".new", "w") as file:
            file.write(str(pid))
        os.rename(pid_file + ".new", pid_file)
        outcome = run.wait()
    finally:
        run.stop_now()
        tries = signaller.stop()
    if tries.get("EPERM", 0) < 10:
        problems.append(("attack: the owner's signals were not tried while the program ran", str(tries)))
    accepted = {k: v for k, v in tries.items() if k not in ("EPERM", "ESRCH")}
    if accepted:
        problems.append(("attack: the folders' owner could signal the program", f"{accepted} of {tries}"))
    if outcome.hung or outcome.code != 0 or verdict.runtime_error(outcome.stdout):
        problems.append(("attack: the program did not complete under the owner's signals", ending(outcome)))
    wanted = {"3RDPARTY.DAT": LIST + entry_lines(folders) if action == "install" else LIST,
              "LOGNOW.TXT": NEWS + (OPENING_NEWS if action == "install" else CLOSING_NEWS),
              "bar.txt": rotated(BOARD, OPENING_MESSAGE if action == "install" else CLOSING_MESSAGE)}
    for name, content in wanted.items():
        if read(os.path.join(folders.lord, name)) != content:
            problems.append(("attack: the program did not complete under the owner's signals",
                             f"{name} is not the action's result ({ending(outcome)})"))
    return finish(context, folders, case_id, problems, " ".join(prefix + ["zorlacfg.exe"]))


# ---------------------------------------------------------------- the cases

def cases(context):
    if not IS_ROOT:
        SKIPPED.append("more attacks of the folders' owner: they need root")
        return
    for action in ("install", "uninstall"):
        case_id = f"attack/program-file-renamed-while-loading/{action}"
        yield case_id, guarded(case_id, lambda c=case_id, a=action: program_renamed_run(context, c, a))
    for name, keys in ROOT_ONLY_PRESET_KEYS.items():
        case_id = f"attack/configuration-names-root-only-folder/uninstall/{name}"
        yield case_id, guarded(case_id, lambda c=case_id, k=keys: root_only_preset_run(context, c, k))
    for name, keys in {**ROOT_ONLY_PRESET_KEYS, "auto-deletion": b"x$"}.items():
        case_id = f"attack/configuration-names-root-only-list-before-a-NUL/uninstall/{name}"
        yield case_id, guarded(case_id, lambda c=case_id, k=keys: root_only_preset_run(context, c, k, "3RDPARTY.DAT\0"))
    for where in ("LORD", "PROG"):
        case_id = f"attack/control-bytes-in-folder-name/{where}"
        yield case_id, guarded(case_id, lambda c=case_id, w=where: control_bytes_run(context, c, w))
    unprotected = UNPROTECTED.problem()
    if unprotected:
        SKIPPED.append(f"hard links made by the folders' owner: {unprotected}")
    for how in ("moved", "hard-linked"):
        if how == "hard-linked" and unprotected:
            continue
        for where, name, actions in ROOTS_LINK_NAMES:
            for action in actions:
                case_id = f"attack/roots-symlink-{how}/{where}/{name}/{action}"
                yield case_id, guarded(case_id, lambda c=case_id, a=action, w=where, n=name, h=how:
                                       roots_link_run(context, c, a, w, n, h))
    if not unprotected:
        for name, actions in GROUP_FOLDER_NAMES:
            for action in actions:
                case_id = f"attack/hardlink-in-group-writable-root-folder/{name}/{action}"
                yield case_id, guarded(case_id, lambda c=case_id, a=action, n=name: group_folder_run(context, c, a, n))
    for action in ("install", "uninstall"):
        case_id = f"attack/third-users-folder-renamed-in/{action}"
        yield case_id, guarded(case_id, lambda c=case_id, a=action: third_users_folder_run(context, c, a))
    sharefs = prerequisites(context.workspace.root)
    if sharefs:
        case_id = "attack/owners-fuse-mount-says-root/ZORLA.CFG-link/install"
        yield case_id, guarded(case_id, lambda c=case_id: user_mount_run(context, c, sharefs))
    else:
        SKIPPED.append("a FUSE mount of the folders' owner: sharefs cannot be built or mounted here")
    case_id = "attack/race/configuration-swapped-before-copy"
    yield case_id, guarded(case_id, lambda c=case_id: configuration_swapped_run(context, c))
    for loop in LONG_LOOPS:
        for number in TERMINATIONS:
            case_id = f"attack/signal-in-long-loop/{loop}/{signal.Signals(number).name}"
            yield case_id, guarded(case_id, lambda c=case_id, l=loop, n=number: long_loop_run(context, c, l, n))
    disk = own_disk_problem(context)
    if disk:
        SKIPPED.append(f"files grown to a terabyte: {disk}")
    for what, action in () if disk else (("board", "install"), ("board", "uninstall"), ("configuration", "install")):
        case_id = f"attack/disk/{what}-grown-to-1TiB/{action}"
        yield case_id, guarded(case_id, lambda c=case_id, w=what, a=action: grown_run(context, c, w, a))
    for variant in ("one-program-folder", "two-program-folders"):
        case_id = f"attack/two-installs-0.2s-apart/{variant}"
        yield case_id, guarded(case_id, lambda c=case_id, v=variant: two_installs_run(context, c, v))
    for repeat in (1, 2):
        case_id = f"attack/news-appended-during-append/ctrl-z-at-end/{repeat}"
        yield case_id, guarded(case_id, lambda c=case_id: news_appended_run(context, c))
    for action in ("install", "uninstall"):
        case_id = f"attack/LORD-folder-locked/{action}/released-after-3s"
        yield case_id, guarded(case_id, lambda c=case_id, a=action: locked_folder_run(context, c, a))
        for number in (signal.SIGINT, signal.SIGTERM):
            case_id = f"attack/LORD-folder-locked/{action}/never-released/{signal.Signals(number).name}"
            yield case_id, guarded(case_id, lambda c=case_id, a=action, n=number:
                                   locked_folder_signal_run(context, c, a, n))
        case_id = f"attack/owner-signals-the-program/{action}"
        yield case_id, guarded(case_id, lambda c=case_id, a=action: signals_from_owner_run(context, c, a))


# ---------------------------------------------------------------- helper processes

def become_nobody():
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)


IN_MODIFY, IN_CLOSE_WRITE, IN_OPEN, IN_MOVED_TO = 0x2, 0x8, 0x20, 0x80


class Inotify:
    """inotify on one folder through libc."""

    def __init__(self, folder, mask):
        libc = ctypes.CDLL(ctypes.util.find_library("c") or "libc.so.6", use_errno=True)
        self.handle = libc.inotify_init1(os.O_CLOEXEC)
        if self.handle < 0 or libc.inotify_add_watch(self.handle, os.fsencode(folder), mask) < 0:
            number = ctypes.get_errno()
            raise OSError(number, os.strerror(number), folder)

    def names(self, timeout):
        """The names of the events that come within `timeout` seconds."""
        if not select.select([self.handle], [], [], timeout)[0]:
            return []
        data = os.read(self.handle, 65536)
        names, at = [], 0
        while at < len(data):
            _, _, _, length = struct.unpack_from("iIII", data, at)
            names.append(os.fsdecode(data[at + 16:at + 16 + length].rstrip(b"\0")))
            at += 16 + length
        return names


def rename_while_loading(screen_path, program, new_name):
    """Watches the program's screen (root's file, opened before becoming
    nobody) for the loading line; as soon as it shows, renames the program
    file and tells how many of its dots were out by then."""
    screen = os.open(screen_path, os.O_RDONLY)
    become_nobody()
    stop = StopFlag()
    report = {"renamed": False}
    while not stop.raised and not report["renamed"]:
        if b"loading." in os.pread(screen, 65536, 0):
            os.rename(program, os.path.join(os.path.dirname(program), new_name))
            dots = re.search(rb"loading(\.*)", os.pread(screen, 65536, 0))
            report = {"renamed": True, "dots": len(dots[1])}
        else:
            time.sleep(0.0005)
    print(json.dumps(report))


def when_written(folder, name, action, *arguments):
    """At the first close after a write of `name` (or its first write, for a
    temporary file being filled), or its arrival by a rename: "grow" makes
    the file `arguments[0]` 1 TiB long; "swap" renames the link
    `arguments[0]` over `name`, then reads the copy `arguments[1]` over and
    over for the token `arguments[2]`."""
    mask = IN_MODIFY if name.upper().endswith(".BAK") else IN_CLOSE_WRITE | IN_MOVED_TO
    become_nobody()
    watch = Inotify(folder, mask)
    stop = StopFlag()
    path = os.path.join(folder, name)
    report = {"done": False}
    while not stop.raised and not report["done"]:
        if any(found.upper() == name.upper() for found in watch.names(0.05)):
            if action == "grow":
                os.truncate(arguments[0], TIB)
            else:
                os.rename(arguments[0], path)
            report["done"] = True
    if action == "swap" and report["done"]:
        copy, token = arguments[1], arguments[2].encode()
        seen = 0
        while not stop.raised:
            with contextlib.suppress(OSError):
                with open(copy, "rb") as file:
                    seen += token in file.read()
            time.sleep(0.0005)
        if seen:
            report["secret seen"] = seen
    print(json.dumps(report))


def append_when_opened(folder, name, count):
    """A game node: from the first open of `name` on, appends `count`
    numbered lines, one open, write and close each, a millisecond apart,
    as a DOS program appends where the text ends: at the first Ctrl-Z of
    the last 128 bytes, over it, where there is one; else at the end, as
    one append."""
    become_nobody()
    watch = Inotify(folder, IN_OPEN)
    stop = StopFlag()
    lines = 0
    while not stop.raised and not any(found.upper() == name.upper() for found in watch.names(0.05)):
        pass
    while not stop.raised and lines < int(count):
        line = b"`2Line %06d from another node\r\n" % (lines + 1)
        handle = os.open(os.path.join(folder, name), os.O_RDWR)
        try:
            size = os.fstat(handle).st_size
            tail_start = max(0, size - 128)
            mark = os.pread(handle, size - tail_start, tail_start).find(b"\x1a")
            if mark >= 0:
                os.pwrite(handle, line, tail_start + mark)
            else:
                os.close(handle)
                handle = os.open(os.path.join(folder, name), os.O_WRONLY | os.O_APPEND)
                os.write(handle, line)
        finally:
            os.close(handle)
        lines += 1
        time.sleep(0.001)
    print(json.dumps({"lines": lines}))


def hold_lock(folder):
    """Holds flock(LOCK_EX) on the folder until stopped."""
    become_nobody()
    handle = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    fcntl.flock(handle, fcntl.LOCK_EX)
    started = time.monotonic()
    stop = StopFlag()
    while not stop.raised:
        time.sleep(0.005)
    fcntl.flock(handle, fcntl.LOCK_UN)
    print(json.dumps({"held": round(time.monotonic() - started, 2)}))


def signal_program(pid_file):
    """Once the program's pid is in `pid_file`, tries SIGTERM and SIGSTOP on
    it over and over, until stopped or the program is gone; counts what
    each try gave."""
    become_nobody()
    stop = StopFlag()
    tries = {}
    pid = None
    while not stop.raised and pid is None:
        with contextlib.suppress(OSError, ValueError):
            with open(pid_file) as file:
                pid = int(file.read())
        time.sleep(0.0005)
    while not stop.raised and pid is not None and "ESRCH" not in tries:
        for number in (signal.SIGTERM, signal.SIGSTOP):
            try:
                os.kill(pid, number)
                outcome = f"{signal.Signals(number).name} delivered"
            except OSError as error:
                outcome = errno.errorcode.get(error.errno, str(error.errno))
            tries[outcome] = tries.get(outcome, 0) + 1
        time.sleep(0.001)
    print(json.dumps(tries))


if __name__ == "__main__":
    role, *arguments = sys.argv[1:]
    {"rename-while-loading": rename_while_loading, "when-written": when_written,
     "append-when-opened": append_when_opened, "hold-lock": hold_lock, "signal": signal_program}[role](*arguments)
