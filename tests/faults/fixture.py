# Real temporary program and LORD folders, and the real program run in them
# the way a SysOp runs it: copied in as zorlacfg.exe and started from there.
import itertools
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time
from dataclasses import dataclass

NOBODY = 65534
FAKETIME_LIBRARY = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"
IS_ROOT = os.geteuid() == 0


@dataclass(frozen=True)
class Directory:
    """A directory standing where a host file is expected."""


@dataclass(frozen=True)
class Link:
    """A symbolic link; the target is relative to the LORD folder."""
    target: str


@dataclass(frozen=True)
class HostFile:
    content: object  # bytes, Directory() or Link(...)
    mode: int = 0o644
    # As root the files belong to another user, so that a rewrite that loses
    # the owner is seen; None leaves them to whoever runs the test.
    owner: int | None = NOBODY if IS_ROOT else None


@dataclass
class Folders:
    base: str
    program: str   # the add-on's folder, holding zorlacfg.exe
    lord: str      # LORD's folder
    elsewhere: str  # outside both, for links that point away

    @property
    def program_slash(self):
        return self.program + "/"

    @property
    def lord_slash(self):
        return self.lord + "/"


@dataclass
class Outcome:
    code: int | None     # the exit code, when the program exited
    signal: int | None   # the signal that ended it, when one did
    stdout: bytes
    stderr: bytes
    wall: float
    cpu: float           # user + system seconds of the program (and a tracer)
    hung: bool

    def describe(self):
        if self.hung:
            return "still running at the time-out (killed)"
        if self.signal:
            return f"killed by {signal.Signals(self.signal).name}"
        return f"exit code {self.code}"


class Workspace:
    """One temporary root; every run gets folders of its own beneath it."""

    def __init__(self, binary, keep=False):
        self.keep = keep
        self.root = os.path.realpath(tempfile.mkdtemp(prefix="zorla-faults-"))
        if len(self.root) > 40:
            # Uninstall's line editor takes 60 characters: the LORD folder's
            # path, "<root>/R00001/LORD/", must fit.
            os.rmdir(self.root)
            self.root = os.path.realpath(tempfile.mkdtemp(prefix="zorla-faults-", dir="/tmp"))
        os.chmod(self.root, 0o755)  # the unprivileged runs must reach their folders
        # One copy, hard-linked into every program folder: the program finds
        # its folder from the name it was started by.
        self.binary = os.path.join(self.root, "zorlacfg.exe")
        shutil.copy2(binary, self.binary)
        self._numbers = itertools.count(1)
        self._lock = threading.Lock()

    def folders(self):
        with self._lock:
            number = next(self._numbers)
        # Upper-case names below the root: the program upper-cases the LORD
        # directory typed, and exact names keep the look-ups inside these
        # folders the same from run to run.
        base = os.path.join(self.root, f"R{number:05d}")
        folders = Folders(base, os.path.join(base, "PROG"), os.path.join(base, "LORD"), os.path.join(base, "ELSEWHERE"))
        for path in (folders.program, folders.lord, folders.elsewhere):
            os.makedirs(path)
        os.link(self.binary, os.path.join(folders.program, "zorlacfg.exe"))
        return folders

    def discard(self, folders):
        if not self.keep:
            shutil.rmtree(folders.base, ignore_errors=True)

    def close(self):
        if not self.keep:
            shutil.rmtree(self.root, ignore_errors=True)


def populate(folders, lord_files, program_files=None, owner_everything=None):
    """Writes the LORD folder (LORD.EXE plus `lord_files`) and extra files of
    the program folder. `owner_everything` hands all of it to one user."""
    write_bytes(os.path.join(folders.lord, "LORD.EXE"), b"MZ")
    for name, host_file in lord_files.items():
        path = os.path.join(folders.lord, name)
        if isinstance(host_file.content, Directory):
            os.mkdir(path)
        elif isinstance(host_file.content, Link):
            os.symlink(host_file.content.target if host_file.content.target.startswith("/")
                       else os.path.join(folders.lord, host_file.content.target), path)
        else:
            write_bytes(path, host_file.content)
            if host_file.owner is not None and IS_ROOT:
                os.chown(path, host_file.owner, host_file.owner)
            os.chmod(path, host_file.mode)
    for name, content in (program_files or {}).items():
        write_bytes(os.path.join(folders.program, name), content)
    if owner_everything is not None:
        # One program file is linked into every run's folder: given away
        # here, it would be given away in every run at once (and root's runs
        # would look at who could replace it by whichever run came first).
        # A run handed to a user links that user's own copy instead.
        shared = program_files_shared(folders, give_program(folders, owner_everything))
        for directory, names, files in os.walk(folders.base):
            os.chown(directory, owner_everything, owner_everything)
            for name in files:
                if os.lstat(os.path.join(directory, name)).st_ino not in shared:
                    os.lchown(os.path.join(directory, name), owner_everything, owner_everything)


def give_program(folders, owner):
    """Hands the run's program file to `owner`: the file every run links in
    is swapped for that user's own copy, a copy of the run's own is handed
    over as it is. Gives its path."""
    program = os.path.join(folders.program, "zorlacfg.exe")
    if os.path.exists(program) and os.path.samefile(program, shared_program(folders)):
        os.unlink(program)
        os.link(owned_program(os.path.dirname(folders.base), owner), program)
    elif os.path.lexists(program):
        os.lchown(program, owner, owner)
    return program


def shared_program(folders):
    """The workspace's program file, which every run links in."""
    return os.path.join(os.path.dirname(folders.base), "zorlacfg.exe")


def program_files_shared(folders, program):
    """The inodes a hand-over leaves alone: the run's program file (a user's
    own copy, linked in by give_program) and the file every run shares,
    wherever a run has linked it further."""
    return {os.lstat(path).st_ino for path in (program, shared_program(folders)) if os.path.lexists(path)}


def owned_program(root, owner):
    """The workspace's program file, copied once for `owner`."""
    path = os.path.join(root, f"zorlacfg.exe.{owner}")
    if not os.path.exists(path):
        spare = f"{path}.{os.getpid()}.{threading.get_ident()}"
        shutil.copy2(os.path.join(root, "zorlacfg.exe"), spare)
        os.chown(spare, owner, owner)
        os.replace(spare, path)
    return path


def write_bytes(path, content):
    with open(path, "wb") as file:
        file.write(content)


def faketime_environment(setting):
    return {"LD_PRELOAD": FAKETIME_LIBRARY, "FAKETIME": setting} if setting else {}


def run_program(folders, keys, prefix=(), environment=None, timeout=60.0, shell_redirection=None, pipe_output=False):
    """Runs zorlacfg.exe from its folder with `keys` as standard input (a
    file, so that every run reads the same bytes in the same pieces) and
    standard output and error going to files. `environment` is the
    program's alone: a wrapper in `prefix` (setpriv, prlimit) must not load
    the clock library itself. `pipe_output` sends standard output through a
    pipe instead, which no file size limit or full disk can cut."""
    keys_path = os.path.join(folders.base, "keys")
    out_path = os.path.join(folders.base, "stdout")
    err_path = os.path.join(folders.base, "stderr")
    write_bytes(keys_path, keys)
    program = os.path.join(folders.program, "zorlacfg.exe")
    command = [*prefix, *(["/usr/bin/env", *(f"{k}={v}" for k, v in environment.items())] if environment else []),
               program]
    if shell_redirection:
        # The program with some standard descriptor closed or replaced.
        command = ["/bin/sh", "-c", f'exec "$@" {shell_redirection}', "sh", *command]
    env = {"PATH": "/usr/bin:/bin", "LANG": "C"}
    with open(keys_path, "rb") as stdin, open(out_path, "wb") as stdout, open(err_path, "wb") as stderr:
        started = time.monotonic()
        child = subprocess.Popen(command, cwd=folders.program, stdin=stdin,
                                 stdout=subprocess.PIPE if pipe_output else stdout, stderr=stderr,
                                 env=env, start_new_session=True)
    piped = []
    reader = None
    if pipe_output:
        reader = threading.Thread(target=lambda: piped.append(child.stdout.read()))
        reader.start()
    hung = threading.Event()

    def kill_on_time_out():
        hung.set()
        try:
            os.killpg(child.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass

    timer = threading.Timer(timeout, kill_on_time_out)
    timer.start()
    _, status, usage = os.wait4(child.pid, 0)
    timer.cancel()
    child.returncode = 0  # reaped here, with its resource usage
    wall = time.monotonic() - started
    if reader:
        reader.join()
        child.stdout.close()
        write_bytes(out_path, piped[0])
    with open(out_path, "rb") as file:
        out = file.read()
    with open(err_path, "rb") as file:
        err = file.read()
    return Outcome(code=os.WEXITSTATUS(status) if os.WIFEXITED(status) else None,
                   signal=os.WTERMSIG(status) if os.WIFSIGNALED(status) else None,
                   stdout=out, stderr=err, wall=wall, cpu=usage.ru_utime + usage.ru_stime, hung=hung.is_set())
