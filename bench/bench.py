#!/usr/bin/env python3
# Benchmarks of the real program, build/zorlacfg.exe: it runs in a
# pseudo-terminal of 80 x 25 on generated LORD directories, driven by keys
# sent only when the screen shows the prompt they answer, and a table of wall
# time, processor time, peak memory and terminal bytes is printed, then the
# targets, each a ratio of figures taken side by side in the same run.
#   1  a full session on a LORD directory like a real one
#   1f the same with 3,000 more files in the LORD folder (the name lookup)
#   1b the same on another build (--baseline), for the program as it was
#   2  the same on a list of 100,000 entries and a news file of 50 MB
#      (2h: half of that, to show how the time grows with the list)
#   3  the menu drawn once, against tmux's own serialisation of that screen
#   4  a list of 1,000,000 entries: Install's scan and Uninstall's numbered
#      listing and rewrite against the machine's floor for the same bytes
#      (cat to /dev/null; dd bs=1M conv=fsync; and for information that
#      copy renamed over the list, as a rewrite must)
#   5  start-up to the first frame against a minimal C program writing the
#      same bytes (bench/startup.c, interleaved runs), both as installed
#      copies; the program file as linked for information
#   6  case 1 with a line of 1 GiB without a line end in bar.txt (line 3),
#      3RDPARTY.DAT and ZORLACFG.CFG: the peak memory of one session, held
#      to a bound of its own rather than a ratio (--long-lines: this case
#      alone); before it, Install's dry run from a script, whose diff shows
#      the line of 1 GiB as context, for its peak memory
#   7  the commands from a script on a list of 1,000,000 entries, each beside
#      its floor as a process (bench/scripted.c), the two run one after the
#      other within a round: install (the list read through, the entry
#      appended and flushed, the two configuration files written and
#      flushed), uninstall (the list read, written beside itself, flushed,
#      renamed over, the folder flushed), and the dry runs of both, the
#      add-on's entry at the end of the list and at its top, beside GNU diff -u
#      of the list and the list as the real run leaves it; the peak memory of
#      each (--scripted: this case alone)
# Also: the directory listings and system calls of a session (strace) and
# the instructions of the frames (valgrind --tool=callgrind).
# Standard library only; tmux, strace, valgrind and cc are each needed for
# their own figure alone.
import codecs
import fcntl
import math
import os
import re
import select
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time
import tty

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROGRAM = os.path.join(ROOT, "build", "zorlacfg.exe")  # or the first argument
COLUMNS, ROWS = 80, 25
TIMEOUT = 120.0  # seconds a prompt may take before the run is declared stuck

# The pauses the program must take, in hundredths: loading 3 x 10; Install
# 3 x 10 (path), 2 x 10 (examining), 40, 2 x 20 (appending); Uninstall
# 2 x 10 (looking), 2 x 10 (examining), and 3 x 10 (path) only when it asks
# for the folder, which in this session it does not.
SESSION_PAUSES = 2.00
# The pause just before Install's scan and Uninstall's listing: 10 ticks of
# the hundredths clock, 0.10 to 0.11 s. The program reads that clock just
# after sending the frame that the pause begins with, and the pause ends on
# the first tick boundary after the clock has passed that reading by 10.
# That frame (the second dot of "Examining") follows the end of the pause
# before it by a moment, early in a tick: the tick it arrives in is the one
# the program read, unless it comes 10 ms late.
LAST_PAUSE_TICKS = 10
RUNS = 5  # sessions per case and runs of each floor; the table shows medians
SMALL_RUNS = 11  # sessions of cases 1, 1f and 1b: their processor time is small and noisy
EXTRA_FILES = 3000  # case 1f
MILLION = 1_000_000  # entries of case 4
STARTUP_RUNS = 201  # case 5, each of the program and the minimal writer
LONG_LINE = 1 << 30  # case 6: the bytes of each of its long lines
LONG_LINE_PEAK_KIB = 16 * 1024  # case 6: the program's peak memory must stay below this
SCRIPTED_PEAK_KIB = 16 * 1024  # case 7 and case 6's dry run: the same bound


class Screen:
    """Just enough of a terminal to read the program's prompts: cursor
    moves, erases, wrap and scroll; colours and modes are ignored."""

    TOKEN = re.compile(r"\x1b\[([0-9;?]*)[ -/]*([@-~])|\x1b[^\[]|[\x00-\x1f]|[^\x00-\x1f\x1b]+")

    def __init__(self):
        self.cells = [[" "] * COLUMNS for _ in range(ROWS)]
        self.x = self.y = 0
        self.wrap_pending = False
        self.decoder = codecs.getincrementaldecoder("utf-8")("replace")
        self.rest = ""

    def feed(self, data):
        text = self.rest + self.decoder.decode(data)
        at = 0
        while at < len(text):
            match = self.TOKEN.match(text, at)
            if match is None or (match.group(0) == "\x1b" and match.end() == len(text)):
                break  # an escape sequence cut off by the read: wait for the rest
            self.token(match)
            at = match.end()
        self.rest = text[at:]

    def token(self, match):
        token = match.group(0)
        if match.group(2):
            self.sequence(match.group(1), match.group(2))
        elif token[0] == "\x1b":
            pass
        elif token == "\r":
            self.x, self.wrap_pending = 0, False
        elif token == "\n":
            self.line_feed()
        elif token == "\b":
            self.x, self.wrap_pending = max(self.x - 1, 0), False
        elif token >= " ":
            for character in token:
                if self.wrap_pending:
                    self.x, self.wrap_pending = 0, False
                    self.line_feed()
                self.cells[self.y][self.x] = character
                if self.x == COLUMNS - 1:
                    self.wrap_pending = True
                else:
                    self.x += 1

    def line_feed(self):
        if self.y == ROWS - 1:
            self.cells = self.cells[1:] + [[" "] * COLUMNS]
        else:
            self.y += 1

    def sequence(self, parameters, final):
        numbers = [int(p) if p.isdigit() else 0 for p in parameters.split(";")]
        n = max(numbers[0], 1)
        self.wrap_pending = False
        if final in "Hf":
            row = numbers[0] if numbers[0] else 1
            column = numbers[1] if len(numbers) > 1 and numbers[1] else 1
            self.y, self.x = min(row, ROWS) - 1, min(column, COLUMNS) - 1
        elif final == "A":
            self.y = max(self.y - n, 0)
        elif final == "B":
            self.y = min(self.y + n, ROWS - 1)
        elif final == "C":
            self.x = min(self.x + n, COLUMNS - 1)
        elif final == "D":
            self.x = max(self.x - n, 0)
        elif final == "G":
            self.x = min(n, COLUMNS) - 1
        elif final == "K" and not parameters.startswith("?"):
            self.cells[self.y][self.x:] = [" "] * (COLUMNS - self.x)
        elif final == "J" and numbers[0] == 2:
            self.cells = [[" "] * COLUMNS for _ in range(ROWS)]

    def row(self, index):
        return "".join(self.cells[index]).rstrip() if 0 <= index < ROWS else ""

    def before_cursor(self):
        return "".join(self.cells[self.y][: self.x]).rstrip()

    def at_prompt(self, text):
        """The cursor stands right after `text` (blanks after it allowed)."""
        return self.before_cursor().endswith(text)

    def text(self):
        return "\n".join(self.row(r) for r in range(ROWS))


class PtyRun:
    """One program on a fresh pseudo-terminal of 80 x 25 whose output is
    drained as fast as it comes; `watch` keeps a Screen of it."""

    def __init__(self, argv, cwd, watch=True, raw=False):
        self.master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        if raw:
            tty.setraw(slave)  # the modes the program sets for itself
        self.screen = Screen() if watch else None
        self.received = 0
        self.read_at = (0.0, 0.0)
        self.ended = False
        self.started = time.perf_counter()
        self.pid = os.fork()
        if self.pid == 0:
            try:
                os.close(self.master)
                os.setsid()
                fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
                for fd in (0, 1, 2):
                    os.dup2(slave, fd)
                os.close(slave)
                os.chdir(cwd)
                os.execve(argv[0], argv, {"TERM": "xterm-256color"})  # only what the program needs: a terminal that places the cursor
            finally:
                os._exit(127)
        os.close(slave)

    def pump(self, timeout):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return
        try:
            data = os.read(self.master, 65536)
        except OSError:  # EIO: every writer of the terminal is gone
            data = b""
        if not data:
            self.ended = True
            return
        self.read_at = (time.time(), time.perf_counter())  # the wall clock, as the program's pauses read it
        self.received += len(data)
        if self.screen:
            self.screen.feed(data)

    def expect(self, holds, what):
        deadline = time.perf_counter() + TIMEOUT
        while not holds(self.screen):
            if self.ended or time.perf_counter() > deadline:
                os.kill(self.pid, 9)  # our own child, stuck
                os.waitpid(self.pid, 0)
                raise RuntimeError(f"no {what!r} on the screen:\n{self.screen.text()}")
            self.pump(0.5)
        return time.perf_counter()

    def prompt(self, text):
        return self.expect(lambda s: s.at_prompt(text), text)

    def send(self, keys):
        moment = time.perf_counter()
        os.write(self.master, keys.encode())
        return moment

    def peak_memory_kib(self):
        """VmHWM: the program's own peak (ru_maxrss would also count the
        image of the forked benchmark before its exec)."""
        with open(f"/proc/{self.pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        return 0

    def finish(self):
        while not self.ended:
            self.pump(TIMEOUT)
        _, status, usage = os.wait4(self.pid, 0)
        self.wall = time.perf_counter() - self.started
        self.cpu = usage.ru_utime + usage.ru_stime
        self.exit_code = os.waitstatus_to_exitcode(status)
        os.close(self.master)
        return self


# ---- generated LORD directories ----------------------------------------

def write_lines(path, lines):
    with open(path, "wb") as f:
        for line in lines:
            f.write(line.encode() + b"\r\n")


def module_list_lines(entries):
    for n in range(1, entries + 1):
        yield f"C:\\DOORS\\IGM{n:06d}\\START.EXE *"
        yield f"`2The `%Forest Den `2number {n}"


def news_lines_for(megabytes):
    one = len(b"  `2Player `0100000 `2was seen in the forest today.\r\n")
    return megabytes * 1024 * 1024 // one + 1


class Setup:
    """A LORD directory (LORD.EXE, 3RDPARTY.DAT, LOGNOW.TXT, bar.txt of 18
    lines) and a program folder beside it. A session leaves both as it found
    them but for four more news lines, so each case's runs share them."""

    def __init__(self, work, name, entries, news_lines, extra_files=0, program=None):
        base = os.path.join(work, name)
        self.entries = entries
        self.lord = os.path.join(base, "lord") + "/"
        self.folder = os.path.join(base, "zorla") + "/"
        os.makedirs(self.lord)
        os.makedirs(self.folder)
        write_lines(self.lord + "LORD.EXE", ["not a real program"])
        write_lines(self.lord + "3RDPARTY.DAT", module_list_lines(entries))
        write_lines(self.lord + "LOGNOW.TXT",
                    (f"  `2Player `0{n} `2was seen in the forest today." for n in range(news_lines)))
        write_lines(self.lord + "bar.txt",
                    (f"  `%Speaker {n // 2}:" if n % 2 == 0 else f"  `0Message {n // 2} on the board."
                     for n in range(18)))
        for n in range(extra_files):  # a folder that many nodes and doors have filled
            open(f"{self.lord}node{n:04d}.dat", "wb").close()
        self.list_path = self.lord + "3RDPARTY.DAT"
        self.program = self.folder + "zorlacfg.exe"
        shutil.copy2(program or PROGRAM, self.program)
        os.sync()  # no write-back of the new files may fall into a measurement


# ---- the session ---------------------------------------------------------

def after_last_pause(run):
    """When the pause that began with the frame last read ended, as
    time.perf_counter(): from the tick the program read then, as PauseHundredths
    waits for it."""
    wall, seen = run.read_at
    tick = math.floor(wall * 100)
    return seen + (tick + LAST_PAUSE_TICKS + 1) / 100 - wall


def full_session(setup, wrapper=()):
    """Start, Configure, Install with the announcement, Uninstall without
    deletion, Quit. Gives the finished run, with what cases 3 and 4 need.
    `wrapper` (strace, valgrind) goes before the program's name."""
    run = PtyRun(list(wrapper) + [setup.program], setup.folder)
    run.expect(lambda s: "loading....." in s.row(0), "loading.....")
    before_menu = run.received
    run.prompt("Your Choice?")
    run.menu_bytes, run.menu_text = run.received - before_menu, run.screen.text()
    run.send("c")
    run.expect(lambda s: s.at_prompt(":") and "name of your BBS" in s.row(s.y - 1), "BBS name")
    run.send("Bench Bbs\r")
    run.expect(lambda s: s.at_prompt(":") and "SysOP on" in s.row(s.y - 1), "SysOp name")
    run.send("Bench Sysop\r")
    run.prompt("(Y/n) ?")
    run.send("y")
    run.prompt("Your Choice?")
    run.send("i")
    run.expect(lambda s: s.row(s.y).startswith("  Directory :") and s.x == 14, "Install directory")
    run.send(setup.lord + "\r")
    # Install's scan: from the end of the pause before it (which begins with
    # the frame of the second dot of "Examining") to the frame after it.
    run.expect(lambda s: s.row(s.y).endswith("Examining 3RDPARTY.DAT file.."), "Examining..")
    scan_from = after_last_pause(run)
    run.expect(lambda s: "Everything appears good!" in s.text(), "Everything appears good!")
    run.scan = run.read_at[1] - scan_from
    run.prompt("Choice [Y] :")
    run.send("\r")
    run.prompt("<MORE>")
    run.send(" ")
    run.prompt("Your Choice?")
    key_sent = run.send("u")
    # The folder is asked for only when the list is not where Install found
    # it; in this session it is.
    asked = lambda s: s.row(s.y).startswith("  Directory :") and "3RDPARTY.DAT is in" in s.row(s.y - 1)
    examining = lambda s: s.row(s.y).endswith("Examining 3RDPARTY.DAT file..")
    run.expect(lambda s: asked(s) or examining(s), "Uninstall directory or Examining..")
    if asked(run.screen):
        key_sent = run.send(setup.lord + "\r")
    # The last frame before the listing: shown as the last pause begins.
    run.expect(examining, "Examining..")
    listing_from = after_last_pause(run)
    run.prompt("<MORE>")
    more_shown = run.read_at[1]
    run.listing_from_key = more_shown - key_sent
    run.listing = more_shown - listing_from
    run.send(" ")
    run.prompt("abort this option:")
    run.send("n")
    run.prompt("Your Choice?")
    run.peak_kib = run.peak_memory_kib()
    run.send("q")
    run.finish()
    if run.exit_code != 0:
        raise RuntimeError(f"{setup.folder}: exit code {run.exit_code}")
    return run


# ---- case 3: the menu against tmux -------------------------------------

def tmux_menu(work, setup):
    """The menu screen as tmux serialises it (capture-pane -e -p), and its
    plain text for the check that both show the same screen. The program
    of a finished session runs again, so the menu shows the same folders."""
    if shutil.which("tmux") is None:
        return None, None
    socket = os.path.join(work, "tmux.sock")
    config = os.path.join(work, "tmux.conf")
    with open(config, "w") as f:
        f.write("set -g status off\n")
    tmux = ["tmux", "-S", socket, "-f", config]
    subprocess.run(tmux + ["new-session", "-d", "-x", str(COLUMNS), "-y", str(ROWS), "-c", setup.folder,
                           setup.program], check=True)
    try:
        deadline = time.perf_counter() + TIMEOUT
        while True:
            plain = subprocess.run(tmux + ["capture-pane", "-p"], capture_output=True, check=True).stdout
            if b"Your Choice?" in plain or time.perf_counter() > deadline:
                break
            time.sleep(0.05)
        coloured = subprocess.run(tmux + ["capture-pane", "-e", "-p"], capture_output=True, check=True).stdout
        subprocess.run(tmux + ["send-keys", "q"], check=True)
        time.sleep(0.2)
    finally:
        subprocess.run(tmux + ["kill-server"], capture_output=True)
    return len(coloured), plain.decode()


# ---- case 4: the machine's floor for the listing and the scan ----------

def seconds_of(argv):
    started = time.perf_counter()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - started


def read_floor(path):
    """Reading the list: all that Install's scan must do with the file."""
    return seconds_of(["cat", path])


def rewrite_floor(path):
    """Reading the list and writing and flushing the same bytes beside it:
    all that Uninstall's rewrite must do with the files."""
    copy = path + ".floor"
    try:
        return seconds_of(["dd", f"if={path}", f"of={copy}", "bs=1M", "conv=fsync", "status=none"])
    finally:
        os.unlink(copy)


def replace_floor(path):
    """The same, the copy then renamed over the list, as a rewrite must do
    it: the old file's blocks and cached pages are given back then, which
    for a long list costs the kernel about as much again."""
    copy = path + ".floor"
    started = time.perf_counter()
    subprocess.run(["dd", f"if={path}", f"of={copy}", "bs=1M", "conv=fsync", "status=none"], check=True)
    os.replace(copy, path)
    return time.perf_counter() - started


# ---- listings and system calls (strace) ----------------------------------

SYSCALL = re.compile(r"^\d+\s+([a-z_0-9]+)\(")
LISTING_END = re.compile(r"^\d+\s+getdents64\(\d+<([^>]*)>.*\)\s+=\s+0$")
MENU_KEY = re.compile(r'^\d+\s+read\(0<[^>]*>, "([ciuq])", \d+\)\s+=\s+1$')


def traced_session(work, setup, name):
    """A full session under strace: system calls, directory listings, and
    the most times one folder was listed within one menu action (start-up
    counts as an action of its own)."""
    if shutil.which("strace") is None:
        return None
    trace = os.path.join(work, name + ".strace")
    full_session(setup, ["/usr/bin/strace", "-f", "-y", "-qq", "-o", trace])
    calls = listings = 0
    per_action, worst, again = {}, 0, []
    with open(trace, errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if SYSCALL.match(line):
                calls += 1
            if MENU_KEY.match(line):
                per_action = {}
            end = LISTING_END.match(line)
            if end:
                listings += 1
                per_action[end.group(1)] = per_action.get(end.group(1), 0) + 1
                worst = max(worst, per_action[end.group(1)])
                if per_action[end.group(1)] == 2:
                    again.append(end.group(1))
    os.unlink(trace)
    return {"calls": calls, "listings": listings, "worst": worst, "again": again}


# ---- the frames' instructions (callgrind) --------------------------------

def frame_instructions(work, setup, name):
    """A full session under callgrind: the program's instructions, and the
    frames with the instructions they took (PresentFrame, inclusive)."""
    if shutil.which("valgrind") is None:
        return None
    out = os.path.join(work, name + ".callgrind")
    full_session(setup, ["/usr/bin/valgrind", "-q", "--tool=callgrind", f"--callgrind-out-file={out}"])
    names, total, frames, inside = {}, 0, 0, 0
    current_target, pending_calls = None, None
    with open(out, errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("summary:") or line.startswith("totals:"):
                total = int(line.split()[1])
            elif line.startswith("cfn="):
                match = re.match(r"cfn=\((\d+)\)(?: (.*))?", line)
                if match.group(2):
                    names[match.group(1)] = match.group(2)
                current_target = names.get(match.group(1), "")
            elif line.startswith("fn="):
                match = re.match(r"fn=\((\d+)\)(?: (.*))?", line)
                if match and match.group(2):
                    names[match.group(1)] = match.group(2)
            elif line.startswith("calls="):
                pending_calls = int(line.split("=")[1].split()[0])
            elif pending_calls is not None:
                # the cost line of the call just named: "position Ir"
                if current_target and current_target.startswith("PresentFrame("):
                    frames += pending_calls
                    inside += int(line.split()[-1])
                pending_calls = None
    os.unlink(out)
    return {"total": total, "frames": frames, "frame_ir": inside}


# ---- case 5: start-up against a minimal C program ------------------------

def compile_c(work, source, name, libraries=()):
    binary = os.path.join(work, name)
    subprocess.run(["cc", "-O2", "-o", binary, source, *libraries], check=True)
    return binary


def installed_copy(work, program, name):
    """`program` copied into `work` as a SysOp's installed copy is: in one
    pass of large writes. A file as the linker left it lies in the page cache
    in single pages (the linker writes it in small pieces), which the loader
    maps more slowly than the large folios of a copied file or of one read
    back from the disk: on the kernel measured here some 30 to 70 us more at
    each start, none of it the program's own. Both sides of the ratio are
    copied alike."""
    copy = os.path.join(work, name)
    shutil.copyfile(program, copy)
    shutil.copymode(program, copy)
    return copy


def startup_case(work, programs):
    """The first frame's bytes are taken from the program; a C program that
    writes just those bytes is the floor. Gives, per program, the medians of
    STARTUP_RUNS interleaved runs of it and of the floor, both as installed
    copies, and for information those of the program file as linked."""
    if shutil.which("cc") is None:
        return None
    harness = compile_c(work, os.path.join(ROOT, "bench", "startup.c"), "startup", ["-lutil"])
    results = {}
    for name, program in programs:
        frame = subprocess.run([harness, "capture", program, work], capture_output=True, check=True).stdout
        frame_file = os.path.join(work, name + ".frame")
        with open(frame_file, "wb") as f:
            f.write(frame)
        source = os.path.join(work, name + "-minimal.c")
        with open(source, "w") as f:
            f.write("#include <unistd.h>\nstatic const char frame[] = {" + ",".join(str(b) for b in frame)
                    + "};\nint main(void) { return write(1, frame, sizeof frame) != sizeof frame; }\n")
        minimal = installed_copy(work, compile_c(work, source, name + "-minimal"), name + "-minimal.installed")
        installed = installed_copy(work, program, name + ".installed")
        figures = {}
        for key, timed in (("", installed), ("linked_", program)):
            out = subprocess.run([harness, "time", str(STARTUP_RUNS), frame_file, work, timed, minimal],
                                 capture_output=True, check=True, text=True).stdout.split()
            figures.update({key + word: float(value) for word, value in zip(out[0::2], out[1::2])})
        figures["bytes"] = len(frame)
        results[name] = figures
    return results


# ---- case 6: lines of 1 GiB ---------------------------------------------

def write_long_line(f, length):
    chunk = b"x" * (1 << 20)
    for _ in range(length // len(chunk)):
        f.write(chunk)
    f.write(chunk[:length % len(chunk)])


def long_line_case(work):
    """One session on case 1's directory but for three lines of LONG_LINE
    bytes without a line end: line 3 of bar.txt (Install's post copies it,
    Uninstall's drops it), the menu text of a last entry of 3RDPARTY.DAT
    (Install's scan reads past it and its append ends it; Uninstall's
    rewrite copies it) and the only line of ZORLACFG.CFG (start-up and
    Install read past it; Install writes the file anew). The session uses
    the lines up, so it runs once. The list must come out with the line
    whole, and the directory goes at once: the disk wants its room back."""
    setup = Setup(work, "long", 10, 200)
    try:
        with open(setup.list_path, "ab") as f:
            f.write(b"C:\\DOORS\\BIG\\START.EXE *\r\n")
            write_long_line(f, LONG_LINE)
        with open(setup.lord + "bar.txt", "wb") as f:
            f.write(b"  `%Speaker 0:\r\n  `0Message 0 on the board.\r\n")
            write_long_line(f, LONG_LINE)
        with open(setup.folder + "ZORLACFG.CFG", "wb") as f:
            write_long_line(f, LONG_LINE)
        expected = os.path.getsize(setup.list_path) + 2  # the line end that Install's append put first
        os.sync()
        harness = scripted_harness(work)
        if harness is not None:
            # The entry would follow the long line: the diff shows it as context.
            _, dry_peak, code = timed_process(harness, [setup.program, "install", setup.lord, *SCRIPTED_ANSWERS,
                                                        "--dry-run"], cwd=setup.folder)
            if code != 0:
                raise RuntimeError(f"{setup.program} install --dry-run: exit code {code}")
        run = full_session(setup)
        run.dry_peak_kib = dry_peak if harness is not None else None
        with open(setup.list_path, "rb") as f:
            f.seek(-3, os.SEEK_END)
            tail = f.read()
        if os.path.getsize(setup.list_path) != expected or tail != b"x\r\n":
            raise RuntimeError(f"{setup.list_path}: {os.path.getsize(setup.list_path):,} bytes ending in {tail!r},"
                               f" not {expected:,} ending in the long line")
        return run
    finally:
        shutil.rmtree(os.path.dirname(os.path.dirname(setup.lord)), ignore_errors=True)


def long_line_target(run, small_peak_kib=None):
    rows = [(f"6: peak memory < {LONG_LINE_PEAK_KIB // 1024} MiB with lines of {LONG_LINE >> 30} GiB",
             f"{run.peak_kib:,} KiB" + (f" (case 1: {small_peak_kib:,} KiB)" if small_peak_kib else ""),
             run.peak_kib < LONG_LINE_PEAK_KIB)]
    if run.dry_peak_kib is not None:
        rows.append((f"6: install --dry-run from a script, peak memory < {SCRIPTED_PEAK_KIB // 1024} MiB",
                     f"{run.dry_peak_kib:,} KiB", run.dry_peak_kib < SCRIPTED_PEAK_KIB))
    return rows


LONG_LINE_LABEL = f"6 case 1, a line of {LONG_LINE >> 30} GiB in bar.txt, 3RDPARTY.DAT and ZORLACFG.CFG"


# ---- case 7: the commands from a script --------------------------------

def scripted_harness(work):
    if shutil.which("cc") is None:
        return None
    return compile_c(work, os.path.join(ROOT, "bench", "scripted.c"), "scripted-harness")


def timed_process(harness, argv, cwd=None):
    """`argv` run as a process by the harness: (seconds, peak KiB, exit code)."""
    out = subprocess.run([harness, "run", *argv], capture_output=True, text=True, check=True, cwd=cwd).stdout.split()
    return float(out[0]), int(out[1]), int(out[2])


class ScriptedSetup:
    """Case 4's list in a LORD folder of its own, the same with the add-on's
    entry at its top in another, and for the floors a copy of the list and
    the list with the entry at its end, as install leaves it."""

    def __init__(self, work, program):
        self.plain = Setup(work, "scripted", MILLION, 200, program=program)
        self.top = Setup(work, "scripted-top", MILLION, 200, program=program)
        self.entry = (self.plain.folder + "ZORLA.EXE *\r\n`5Zorla's Bistro`2\r\n").encode()
        top_entry = (self.top.folder + "ZORLA.EXE *\r\n`5Zorla's Bistro`2\r\n").encode()
        with open(self.plain.list_path, "rb") as f:
            listed = f.read()
        with open(self.top.list_path, "wb") as f:
            f.write(top_entry + listed)
        floors = os.path.join(work, "scripted-floors") + "/"
        os.makedirs(floors)
        self.floor_list = floors + "3RDPARTY.DAT"
        self.floor_configs = [floors + "ZORLACFG.CFG", floors + "ZORLA.CFG"]
        self.with_entry = floors + "with-entry.DAT"
        self.top_removed = floors + "top-removed.DAT"
        for path, content in ((self.floor_list, listed), (self.with_entry, listed + self.entry),
                              (self.top_removed, listed)):
            with open(path, "wb") as f:
                f.write(content)
        self.size = len(listed)
        os.sync()


SCRIPTED_ANSWERS = ["--bbs", "Bench Bbs", "--sysop", "Bench Sysop", "--clean", "--no-announce"]


def scripted_round(harness, setup):
    """One round of case 7: each command, then its floor. Gives name ->
    (command seconds, floor seconds, command peak KiB, floor peak KiB)."""
    plain, top = setup.plain, setup.top
    def command(which, *words):
        seconds, peak, code = timed_process(harness, [which.program, *words], cwd=which.folder)
        if code != 0:
            raise RuntimeError(f"{which.program} {' '.join(words)}: exit code {code}")
        return seconds, peak
    def floor(*argv):
        seconds, peak, _ = timed_process(harness, list(argv))  # diff says 1: the files differ
        return seconds, peak
    figures = {}
    def pair(name, ran, floored):
        figures[name] = (ran[0], floored[0], ran[1], floored[1])
    diff = shutil.which("diff") or "/usr/bin/diff"
    pair("install", command(plain, "install", plain.lord, *SCRIPTED_ANSWERS),
         floor(harness, "append", setup.floor_list, setup.entry.decode(), *setup.floor_configs))
    os.truncate(setup.floor_list, setup.size)
    pair("uninstall --dry-run, entry at the end", command(plain, "uninstall", plain.lord, "--no-announce", "--dry-run"),
         floor(diff, "-u", plain.list_path, setup.floor_list))
    pair("uninstall", command(plain, "uninstall", plain.lord, "--no-announce"),
         floor(harness, "rewrite", setup.floor_list))
    pair("install --dry-run, entry put at the end", command(plain, "install", plain.lord, *SCRIPTED_ANSWERS, "--dry-run"),
         floor(diff, "-u", plain.list_path, setup.with_entry))
    pair("uninstall --dry-run, entry at the top", command(top, "uninstall", top.lord, "--no-announce", "--dry-run"),
         floor(diff, "-u", top.list_path, setup.top_removed))
    return figures


def list_reads(setup):
    """Install and then uninstall from a script under strace: how many times
    over each reads the list (its bytes read / its size)."""
    if shutil.which("strace") is None:
        return None
    pattern = re.compile(r"(?:read|pread64)\(\d+<[^>]*3RDPARTY\.DAT>.*\)\s+=\s+(\d+)$", re.IGNORECASE)
    reads = {}
    for name, words in (("install", ["install", setup.plain.lord, *SCRIPTED_ANSWERS]),
                        ("uninstall", ["uninstall", setup.plain.lord, "--no-announce"])):
        trace = setup.plain.folder + name + ".strace"
        subprocess.run(["strace", "-f", "-y", "-qq", "-e", "trace=read,pread64", "-o", trace, setup.plain.program, *words],
                       check=True, stdout=subprocess.DEVNULL, cwd=setup.plain.folder)
        read = 0
        with open(trace, errors="replace") as f:
            for line in f:
                found = pattern.search(line.rstrip("\n"))
                if found:
                    read += int(found.group(1))
        os.unlink(trace)
        reads[name] = read / setup.size
    return reads


def scripted_targets(rounds, reads, size):
    """The rows of case 7: a median of each round's ratio, the medians of
    the times beside it, the highest peak."""
    rows = []
    for name in rounds[0]:
        ratios = [r[name][0] / r[name][1] for r in rounds]
        ran = statistics.median(r[name][0] for r in rounds)
        floored = statistics.median(r[name][1] for r in rounds)
        peak = max(r[name][2] for r in rounds)
        floor_peak = max(r[name][3] for r in rounds)
        dry = "--dry-run" in name
        floor_name = "GNU diff -u" if dry else "its floor"
        target = 1.5 if name == "uninstall" else None
        label = f"7: {name} against {floor_name}" + (f" <= {target} x" if target else "")
        rows.append((label, f"{ran:.3f} s / {floored:.3f} s = {statistics.median(ratios):.2f}"
                     f" (rounds {', '.join(f'{x:.2f}' for x in ratios)})",
                     statistics.median(ratios) <= target if target else None))
        rows.append((f"7: {name}: peak memory" + (f" < {SCRIPTED_PEAK_KIB // 1024} MiB" if dry else ""),
                     f"{peak:,} KiB ({floor_name}: {floor_peak:,} KiB)", peak < SCRIPTED_PEAK_KIB if dry else None))
    for name, times in (reads or {}).items():
        rows.append((f"7: {name} reads the list once", f"{times:.3f} times its {size:,} bytes", times < 1.01))
    return rows


def run_scripted_case_alone():
    work = tempfile.mkdtemp(prefix="zbench-", dir=os.environ.get("ZBENCH_DIR") or os.path.dirname(PROGRAM))
    try:
        harness = scripted_harness(work)
        if harness is None:
            sys.exit("cc is needed for case 7")
        setup = ScriptedSetup(work, PROGRAM)
        scripted_round(harness, setup)  # not counted: the first runs of new files
        rounds = [scripted_round(harness, setup) for _ in range(RUNS)]
        reads = list_reads(setup)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"zorlacfg benchmark, case 7 alone: {os.path.relpath(PROGRAM, ROOT)} ({build_type(PROGRAM)} build),"
          f" {RUNS} rounds, a list of {MILLION:,} entries ({setup.size:,} bytes)\n")
    print_targets(scripted_targets(rounds, reads, setup.size))


SCAN_LINE = re.compile(r"written in (\S+ \S+) writes: read ([\d.]+) s .*scan ([\d.]+) s .*"
                       r"median ([\d.]+), range ([\d.]+)-([\d.]+)")
LIST_SCAN_ROUNDS = 21


def list_scan_case():
    """bench/list_scan.cpp beside the program, when it was built: Install's
    scan in process against reading the same list in the same windows, on the
    list written in small and in large writes; None without it."""
    scan_bench = os.path.join(os.path.dirname(PROGRAM), "list_scan_bench")
    if not os.access(scan_bench, os.X_OK):
        return None
    output = subprocess.run([scan_bench, str(MILLION), str(LIST_SCAN_ROUNDS)], capture_output=True, text=True,
                            check=True).stdout
    return [match.groups() for match in SCAN_LINE.finditer(output)]


def list_scan_targets(figures):
    if figures is None:
        return [("8: Install's scan in process <= 1.5 x reading the list in 64 KiB windows",
                 "no list_scan_bench beside the program (bench/run builds it)", None)]
    # The target is for the list as the game and bench.py write it, in small
    # writes. Written in 1 MiB pieces, the system copies it out of its cache
    # twice as fast, and the scan keeps to that only where its two threads
    # share a cache; see doc/performance-commands.md.
    rows = []
    for pieces, read, scan, ratio, low, high in figures:
        small = pieces == "8 KiB"
        rows.append((f"8: Install's scan in process{' <= 1.5 x' if small else ''} reading the list in 64 KiB windows,"
                     f" the list written in {pieces} writes",
                     f"{float(scan) * 1000:.1f} ms / {float(read) * 1000:.1f} ms = {ratio} (rounds {low}-{high})",
                     float(ratio) <= 1.5 if small else None))
    return rows


# ---- the table -----------------------------------------------------------

def build_type(program):
    cache = os.path.join(os.path.dirname(program), "CMakeCache.txt")
    try:
        with open(cache) as f:
            for line in f:
                if line.startswith("CMAKE_BUILD_TYPE:"):
                    return line.split("=", 1)[1].strip() or "none"
    except OSError:
        pass
    return "unknown"


def median(runs, field):
    return statistics.median(getattr(run, field) for run in runs)


def print_case_row(label, runs):
    share = statistics.median(run.cpu / run.wall for run in runs)
    print(f"| {label} | {median(runs, 'wall'):.3f} | {median(runs, 'cpu'):.4f} | {100 * share:.2f} % "
          f"| {max(run.peak_kib for run in runs)} | {round(median(runs, 'received'))} |")


def print_targets(rows):
    print("| target | measured | |")
    print("|---|---|---|")
    for target, measured, met in rows:
        print(f"| {target} | {measured} | {'' if met is None else 'met' if met else 'MISSED'} |")


def run_long_line_case_alone():
    work = tempfile.mkdtemp(prefix="zbench-", dir=os.environ.get("ZBENCH_DIR") or os.path.dirname(PROGRAM))
    try:
        run = long_line_case(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"zorlacfg benchmark, case 6 alone: {os.path.relpath(PROGRAM, ROOT)} ({build_type(PROGRAM)} build)\n")
    print("| case | wall s | cpu s | cpu/wall | peak RSS KiB | terminal bytes |")
    print("|---|---:|---:|---:|---:|---:|")
    print_case_row(LONG_LINE_LABEL, [run])
    print()
    print_targets(long_line_target(run))


def main():
    global PROGRAM, RUNS, SMALL_RUNS, STARTUP_RUNS
    arguments = sys.argv[1:]
    if "--quick" in arguments:  # one round, to try the benchmark itself out
        arguments.remove("--quick")
        RUNS, SMALL_RUNS, STARTUP_RUNS = 1, 1, 21
    long_lines_alone = "--long-lines" in arguments
    if long_lines_alone:
        arguments.remove("--long-lines")
    scripted_alone = "--scripted" in arguments
    if scripted_alone:
        arguments.remove("--scripted")
    baseline = None
    if "--baseline" in arguments:
        at = arguments.index("--baseline")
        baseline = os.path.abspath(arguments[at + 1])
        del arguments[at:at + 2]
    if arguments:
        PROGRAM = os.path.abspath(arguments[0])
    for program in (PROGRAM, baseline):
        if program and not os.access(program, os.X_OK):
            sys.exit(f"{program} is missing: build it first (bench/run does)")
    if long_lines_alone:
        run_long_line_case_alone()
        return
    if scripted_alone:
        run_scripted_case_alone()
        return
    cases = [("1 full session: 10 entries, news 200 lines", "small", 10, 200, 0, None),
             (f"1f the same, {EXTRA_FILES:,} more files in the LORD folder", "files", 10, 200, EXTRA_FILES, None)]
    if baseline:
        cases.append(("1b case 1 on the baseline build", "baseline", 10, 200, 0, baseline))
    cases += [("2h the same: 50,000 entries, news 25 MB", "half", 50_000, news_lines_for(25), 0, None),
              ("2 the same: 100,000 entries, news 50 MB", "large", 100_000, news_lines_for(50), 0, None),
              (f"4 the same: {MILLION:,} entries, news 200 lines", "million", MILLION, 200, 0, None)]
    small_names = {"small", "files", "baseline"}
    # Beside the build, not in /tmp: a folder that others change meanwhile is
    # rightly listed again, and would blur the count of listings.
    work = tempfile.mkdtemp(prefix="zbench-", dir=os.environ.get("ZBENCH_DIR") or os.path.dirname(PROGRAM))
    try:
        setups = {name: Setup(work, name, entries, news, extra, program)
                  for _, name, entries, news, extra, program in cases}
        results = {name: [] for name in setups}
        floors = {"read": [], "rewrite": [], "replace": []}
        harness = scripted_harness(work)
        scripted = ScriptedSetup(work, PROGRAM) if harness else None
        if scripted:
            scripted_round(harness, scripted)  # not counted: the first runs of new files
        scripted_rounds = []
        for round_number in range(max(RUNS, SMALL_RUNS)):
            # round by round, so that a change in the machine's load hits every case alike
            for name, setup in setups.items():
                if name in small_names or round_number < RUNS:
                    results[name].append(full_session(setup))
            if round_number < RUNS:
                floors["read"].append(read_floor(setups["million"].list_path))
                floors["rewrite"].append(rewrite_floor(setups["million"].list_path))
                floors["replace"].append(replace_floor(setups["million"].list_path))
                if scripted:
                    scripted_rounds.append(scripted_round(harness, scripted))
        tmux_bytes, tmux_text = tmux_menu(work, setups["small"])
        traces = {name: traced_session(work, setups[name], name) for name in small_names if name in setups}
        callgrinds = {name: frame_instructions(work, setups[name], name)
                      for name in ("small", "baseline") if name in setups}
        startup = startup_case(work, [("program", PROGRAM)] + ([("baseline", baseline)] if baseline else []))
        size = os.path.getsize(setups["million"].list_path)
        list_read = list_reads(scripted) if scripted else None
        long_run = long_line_case(work)
        scan_figures = list_scan_case()
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print(f"zorlacfg benchmarks: {os.path.relpath(PROGRAM, ROOT)} ({build_type(PROGRAM)} build)"
          + (f" against {os.path.relpath(baseline, ROOT)}" if baseline else "")
          + f", {os.cpu_count()} cores, {os.uname().sysname} {os.uname().release}")
    print(f"medians of {RUNS} runs ({SMALL_RUNS} for cases 1, 1f, 1b); every session sleeps {SESSION_PAUSES:.2f} s"
          " in the pauses it must take\n")
    print("| case | wall s | cpu s | cpu/wall | peak RSS KiB | terminal bytes |")
    print("|---|---:|---:|---:|---:|---:|")
    for label, name, *_ in cases:
        print_case_row(label, results[name])
    print_case_row(LONG_LINE_LABEL + " (one run)", [long_run])
    print()

    small, half, large, million = results["small"], results["half"], results["large"], results["million"]
    rows = []
    share = statistics.median(run.cpu / run.wall for run in small)
    rows.append(("1: cpu <= 2 % of wall", f"{100 * share:.2f} %", share <= 0.02))
    trace = traces.get("small")
    if trace:
        files_trace = traces["files"]
        rows.append(("1: no folder listed twice in one action",
                     f"at most {trace['worst']} (with {EXTRA_FILES:,} files: {files_trace['worst']}); "
                     f"{trace['listings']} listings, {trace['calls']} system calls in a session "
                     f"({files_trace['listings']}, {files_trace['calls']} with the files)"
                     + (f"; baseline {traces['baseline']['listings']} listings, {traces['baseline']['calls']} calls"
                        if traces.get("baseline") else ""),
                     trace["worst"] <= 1 and files_trace["worst"] <= 1))
        for folder in trace["again"] + files_trace["again"]:
            print(f"listed again within an action (changed meanwhile?): {folder}")
    ratio = median(results["files"], "cpu") / median(small, "cpu")
    rows.append((f"1f: cpu with {EXTRA_FILES:,} more files <= 1.1 x case 1",
                 f"{median(results['files'], 'cpu') * 1000:.1f} ms / {median(small, 'cpu') * 1000:.1f} ms = {ratio:.2f}",
                 ratio <= 1.1))
    if baseline:
        ratio = median(small, "cpu") / median(results["baseline"], "cpu")
        rows.append(("1b: cpu of a session against the baseline build",
                     f"{median(small, 'cpu') * 1000:.1f} ms / {median(results['baseline'], 'cpu') * 1000:.1f} ms"
                     f" = {ratio:.2f}", None))
    for name in ("small", "baseline"):
        grind = callgrinds.get(name)
        if grind and grind["frames"]:
            per_frame = grind["frame_ir"] / grind["frames"]
            rows.append((f"frames{' (baseline)' if name == 'baseline' else ''}: instructions of the frames",
                         f"{grind['frames']} frames, {per_frame:,.0f} instructions each "
                         f"({per_frame / (COLUMNS * ROWS):.0f} a cell), {100 * grind['frame_ir'] / grind['total']:.0f} %"
                         f" of the program's {grind['total']:,}", None))
    above_half = median(half, "wall") - median(small, "wall")
    above_large = median(large, "wall") - median(small, "wall")
    growth = above_large / above_half if above_half > 0 else float("inf")
    rows.append(("2: wall grows linearly with the list",
                 f"+{above_half:.3f} s at 50,000 entries, +{above_large:.3f} s at 100,000: "
                 f"x{growth:.2f} (x2 is linear)", 1.6 <= growth <= 2.4))
    extra = max(run.peak_kib for run in large) - max(run.peak_kib for run in small)
    rows.append(("2: peak memory <= case 1 + 1 MB", f"{extra:+d} KiB", extra <= 1024))
    menu_bytes = small[0].menu_bytes
    if tmux_bytes:
        same = tmux_text.rstrip("\n").splitlines() == small[0].menu_text.rstrip("\n").splitlines()
        ratio = menu_bytes / tmux_bytes
        rows.append(("3: menu bytes <= 1.5 x tmux capture-pane -e -p",
                     f"{menu_bytes} / {tmux_bytes} = {ratio:.2f}" + ("" if same else " (the screens differ!)"),
                     ratio <= 1.5 and same))
    else:
        rows.append(("3: menu bytes <= 1.5 x tmux capture-pane -e -p", f"{menu_bytes}; no tmux", False))
    read, rewrite = statistics.median(floors["read"]), statistics.median(floors["rewrite"])
    scan, listing = median(million, "scan"), median(million, "listing")
    rows.append(("4: Install's scan <= 2.5 x reading the list (cat > /dev/null)",
                 f"{scan:.3f} s / {read:.3f} s = {scan / read:.2f}", scan / read <= 2.5))
    rows.append(("4: Uninstall's listing <= 2 x reading, writing, flushing it (dd bs=1M conv=fsync)",
                 f"{listing:.3f} s / {rewrite:.3f} s = {listing / rewrite:.2f}", listing / rewrite <= 2))
    replace = statistics.median(floors["replace"])
    rows.append(("4: the listing against the same, the copy then renamed over the list",
                 f"{listing:.3f} s / {replace:.3f} s = {listing / replace:.2f}", None))
    extra = max(run.peak_kib for run in million) - max(run.peak_kib for run in small)
    rows.append(("4: peak memory <= case 1 + 1 MB", f"{extra:+d} KiB", extra <= 1024))
    for name, figures in (startup or {}).items():
        ratio = figures["program"] / figures["minimal"]
        rows.append((f"5{' (baseline)' if name == 'baseline' else ''}: start-up to the first frame"
                     + (" <= 1.1 x a minimal C program" if name == "program" else ""),
                     f"{figures['program'] * 1000:.2f} ms / {figures['minimal'] * 1000:.2f} ms = {ratio:.2f}"
                     f" ({figures['bytes']} bytes; processor {figures['program_cpu'] * 1000:.2f} ms"
                     f" / {figures['minimal_cpu'] * 1000:.2f} ms)", ratio <= 1.1 if name == "program" else None))
        linked = figures["linked_program"] / figures["linked_minimal"]
        rows.append((f"5{' (baseline)' if name == 'baseline' else ''}: the same, the program file as linked",
                     f"{figures['linked_program'] * 1000:.2f} ms / {figures['linked_minimal'] * 1000:.2f} ms"
                     f" = {linked:.2f}", None))
    rows += long_line_target(long_run, max(run.peak_kib for run in small))
    if scripted_rounds:
        rows += scripted_targets(scripted_rounds, list_read, scripted.size)
    rows += list_scan_targets(scan_figures)
    print_targets(rows)
    print(f"\ncase 4: each time runs from the end of the program's last pause before the work ({LAST_PAUSE_TICKS}"
          f" ticks of the hundredths clock, begun with the frame of the second dot of \"Examining\"; its end"
          f" is the tick the clock passed then) to the frame after the work; the floors are medians of {RUNS}"
          f" runs, one after each round of sessions, on the"
          f" same list of {MILLION:,} entries ({size:,} bytes)."
          f" Case 5: medians of {STARTUP_RUNS} interleaved runs, from the fork to the first frame's last byte,"
          f" of installed copies of the program and the minimal writer (see installed_copy).")


if __name__ == "__main__":
    main()
