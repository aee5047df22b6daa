"""Runs DOS programs in a headless DOSBox for the tests: the stand-ins for LORD
and the add-on (assembled once), a board laid out as drive C:, and LORD played
on it, so that a test sees what DOS itself can open and start."""

import atexit
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
from dataclasses import dataclass, field
from pathlib import Path

HERE = Path(__file__).resolve().parent

# Each stand-in's source and the DOS name it is saved under.
STAND_INS = {"LORD.EXE": "lord.asm", "ZORLA.EXE": "zorla.asm", "DOOR.COM": "door.asm"}

# A list as a board has it before the add-on comes: a comment and another
# door, so that LORD's walk past both is seen in every case.
OTHER_DOOR = "C:\\DOORS\\DOOR.COM"
DEFAULT_LIST = f";Add-ons of this board\r\n{OTHER_DOOR} /N1\r\n`2Some Other Door\r\n"

DOSBOX_TIMEOUT = 20.0

_session = None
_built = None
# Cases run in threads: the first to need the folder or the stand-ins makes them.
_once = threading.Lock()
# A program copy still open for writing in one thread is inherited by a
# process another thread forks meanwhile, and exec of the copy then fails
# with ETXTBSY: copies are written, and processes started, one at a time.
spawn_lock = threading.Lock()


class DosTimeout(Exception):
    pass


def tools_missing():
    return [tool for tool in ("dosbox", "nasm") if shutil.which(tool) is None]


def session_dir():
    """This process's private folder, removed when it ends."""
    global _session
    with _once:
        if _session is None:
            _session = Path(tempfile.mkdtemp(prefix="zorla-dos-"))
            atexit.register(shutil.rmtree, _session, ignore_errors=True)
    return _session


def private_dir(prefix):
    return Path(tempfile.mkdtemp(prefix=prefix, dir=session_dir()))


def stand_ins():
    """Assembles the stand-ins once per process; returns DOS name -> file."""
    global _built
    cache = session_dir() / "stand-ins"
    with _once:
        if _built is None:
            _built = _assemble(cache)
    return _built


def _assemble(cache):
    cache.mkdir(exist_ok=True)
    built = {}
    for dos_name, source in STAND_INS.items():
        target = cache / dos_name
        subprocess.run(["nasm", "-f", "bin", "-o", str(target), str(HERE / source)],
                       check=True, capture_output=True, text=True)
        built[dos_name] = target
    return built


def _quoted(host_folder):
    # DOSBox's MOUNT wants the folder with its trailing slash, in quotes
    # when it holds blanks.
    text = str(host_folder).rstrip("/") + "/"
    return f'"{text}"' if " " in text else text


def dosbox_conf(mounts, commands):
    """A DOSBox configuration that mounts each (letter, host folder) of
    mounts, runs the DOS commands and ends; as a SysOp's board would have."""
    lines = [
        "[sdl]", "output=surface", "",
        "[dosbox]", "memsize=16", "",
        "[cpu]", "cycles=max", "",
        "[mixer]", "nosound=true", "",
        "[midi]", "mpu401=none", "mididevice=none", "",
        "[speaker]", "pcspeaker=false", "tandy=off", "disney=false", "",
        "[autoexec]",
    ]
    lines += [f"mount {letter.rstrip(':').lower()} {_quoted(folder)}" for letter, folder in mounts]
    lines += list(commands)
    lines.append("exit")
    return "\n".join(lines) + "\n"


@dataclass
class DosRun:
    returncode: int
    log: str


def run_dos(mounts, commands, timeout=DOSBOX_TIMEOUT):
    """Runs the commands in DOSBox with the drives mounted and returns when
    it exits. A run that outlasts timeout is killed and raises DosTimeout."""
    work = private_dir("dosbox-")
    home = work / "home"
    home.mkdir()
    conf = work / "dosbox.conf"
    conf.write_text(dosbox_conf(mounts, commands))
    env = {key: value for key, value in os.environ.items()
           if key not in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_CONFIG_HOME")}
    # A private HOME: DOSBox neither reads nor writes the user's ~/.dosbox.
    env.update(HOME=str(home), SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    with open(work / "dosbox.log", "w+") as log:
        with spawn_lock:
            process = subprocess.Popen(["dosbox", "-conf", str(conf)], cwd=work, env=env,
                                       stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                       start_new_session=True)
        try:
            returncode = process.wait(timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            raise DosTimeout(f"DOSBox still ran after {timeout:.0f} s: {' / '.join(commands)}")
        log.seek(0)
        return DosRun(returncode, log.read())


def find_name(folder, name):
    """The entry of folder that DOS would take for name (case-blind), or
    folder / name when there is none."""
    folder = Path(folder)
    if folder.is_dir():
        for entry in sorted(folder.iterdir()):
            if entry.name.upper() == name.upper():
                return entry
    return folder / name


@dataclass
class Board:
    """A board's host folders: drive_c is DOS's C:, lord its C:\\LORD (or
    wherever LORD lives), zorla its C:\\ZORLA."""
    drive_c: Path
    lord: Path
    zorla: Path
    program: Path = None
    mounts: list = field(default_factory=list)


def make_board(binary=None, lord_under=("lord",), list_text=DEFAULT_LIST, drive_c_under=()):
    """Lays out a board in a new folder: drive C: (the folder c, below
    drive_c_under) holds lord/ (LORD.EXE and 3RDPARTY.DAT with list_text,
    None for none), zorla/ (ZORLA.EXE and a copy of binary, the program under
    test) and doors/DOOR.COM. The folders are named in lower case, as on a
    Linux host; DOS finds them case-blind."""
    built = stand_ins()
    drive_c = private_dir("board-").joinpath(*drive_c_under, "c")
    lord = drive_c.joinpath(*lord_under)
    zorla = drive_c / "zorla"
    doors = drive_c / "doors"
    for folder in (lord, zorla, doors):
        folder.mkdir(parents=True)
    shutil.copy(built["LORD.EXE"], lord / "LORD.EXE")
    shutil.copy(built["ZORLA.EXE"], zorla / "ZORLA.EXE")
    shutil.copy(built["DOOR.COM"], doors / "DOOR.COM")
    if list_text is not None:
        (lord / "3RDPARTY.DAT").write_bytes(list_text.encode("cp437"))
    program = None
    if binary is not None:
        program = zorla / "zorlacfg.exe"
        with spawn_lock:
            shutil.copy2(binary, program)
    return Board(drive_c=drive_c, lord=lord, zorla=zorla, program=program,
                 mounts=[("C", drive_c)])


def write_dos_text(path, lines):
    Path(path).write_bytes("".join(line + "\r\n" for line in lines).encode("cp437"))


@dataclass
class Play:
    results: list       # (verb, path, code) from RESULT.TXT, one per entry LORD tried
    log: list           # ZORLA.LOG's lines, as the add-on wrote them
    run: DosRun

    def outcome(self, path):
        """LORD's record for the entry that names path (DOS names are
        case-blind), or None when it tried no such entry."""
        for verb, named, code in self.results:
            if named.upper() == path.upper():
                return verb, code
        return None


def _dos_lines(path):
    if not path.exists():
        return []
    return [line.rstrip("\r") for line in path.read_bytes().decode("cp437").split("\n") if line.rstrip("\r")]


def _parse_result(line):
    verb, _, rest = line.partition(" ")
    path, _, code = rest.rpartition(" ")
    if verb not in ("RAN", "FAILED", "NOLIST", "NOMEM") or not code.isdigit():
        raise AssertionError(f"LORD stand-in wrote an unexpected line: {line!r}")
    return verb, path, int(code)


def run_in_lord_folder(board, command, timeout=DOSBOX_TIMEOUT):
    """Runs one DOS command with C:\\LORD current, as LORD's add-ons run;
    returns what it left in RESULT.TXT and ZORLA.LOG."""
    lord = find_name(board.drive_c, "LORD")
    # A record from an earlier run would pass for this one.
    for name in ("RESULT.TXT", "ZORLA.LOG"):
        stale = find_name(lord, name)
        if stale.exists():
            stale.unlink()
    run = run_dos(board.mounts, ["C:", "CD \\LORD", command], timeout)
    results = [_parse_result(line) for line in _dos_lines(find_name(lord, "RESULT.TXT"))]
    return Play(results=results, log=_dos_lines(find_name(lord, "ZORLA.LOG")), run=run)


def play_lord(drive_c, timeout=DOSBOX_TIMEOUT):
    """Starts LORD.EXE in C:\\LORD with drive_c as C:, as the BBS does, and
    returns the entries it ran and what the add-on logged."""
    drive_c = Path(drive_c)
    board = Board(drive_c=drive_c, lord=find_name(drive_c, "LORD"), zorla=find_name(drive_c, "ZORLA"),
                  mounts=[("C", drive_c)])
    return run_in_lord_folder(board, "LORD.EXE", timeout)


# ------------------------------------------------------------ case runner

def run_cases(title, cases, jobs=None):
    """Runs (name, function) cases, in parallel (each has its own board and
    DOSBox), prints one line per case and the closing line; returns the
    number of failures."""
    from concurrent.futures import ThreadPoolExecutor
    import traceback

    def one(case):
        name, function = case
        try:
            function()
            return name, None
        except AssertionError as error:
            return name, str(error) or "assertion failed"
        except Exception:
            return name, traceback.format_exc().rstrip()

    if not jobs:
        available = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
        jobs = max(1, min(8, available or 2))
    # SIGTERM ends the run as an exception would, so the private folder goes.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    failed = passed = 0
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        for name, failure in pool.map(one, cases):
            if failure is None:
                passed += 1
                print(f"ok    {name}")
            else:
                failed += 1
                print(f"FAIL  {name}")
                for line in failure.splitlines():
                    print(f"        {line}")
            sys.stdout.flush()
    print(f"{title}: {passed} passed, {failed} failed")
    return failed
