#!/usr/bin/env python3
# Benchmarks of the real program, build/zorlacfg.exe: it runs in a
# pseudo-terminal of 80 x 25 on generated LORD directories, driven by keys
# sent only when the screen shows the prompt they answer, and a table of wall
# time, processor time, peak memory and terminal bytes is printed.
#   1  a full session on a LORD directory like a real one
#   2  the same on a list of 100,000 entries and a news file of 50 MB
#      (2h: half of that, to show how the time grows with the list)
#   3  the menu drawn once, against tmux's own serialisation of that screen
#   4  the numbered listing of the 100,000-entry list during Uninstall,
#      against `cat` of the same text into the same kind of terminal
# Standard library only; tmux is needed for case 3 alone.
import codecs
import fcntl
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
# 2 x 10 (looking), 3 x 10 (path), 2 x 10 (examining).
SESSION_PAUSES = 2.30
# The pause just before Uninstall's listing; on the hundredths clock it
# lasts 0.10 to 0.11 s, so case 4's figure for the program is at most 10 ms high.
LAST_PAUSE = 0.10
RUNS = 5  # sessions per case and runs of cat; the table shows medians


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
                os.execve(argv[0], argv, {})  # no environment: the program takes none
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

    def __init__(self, work, name, entries, news_lines):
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
        self.program = self.folder + "zorlacfg.exe"
        shutil.copy2(PROGRAM, self.program)
        os.sync()  # no write-back of the new files may fall into a measurement


# ---- the session ---------------------------------------------------------

def full_session(setup):
    """Start, Configure, Install with the announcement, Uninstall without
    deletion, Quit. Gives the finished run, with what cases 3 and 4 need."""
    run = PtyRun([setup.program], setup.folder)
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
    run.prompt("Choice [Y] :")
    run.send("\r")
    run.prompt("<MORE>")
    run.send(" ")
    run.prompt("Your Choice?")
    run.send("u")
    run.expect(lambda s: s.row(s.y).startswith("  Directory :") and "3RDPARTY.DAT is in" in s.row(s.y - 1),
               "Uninstall directory")
    key_sent = run.send(setup.lord + "\r")
    # The last frame before the listing: shown as the last pause begins.
    last_frame = run.expect(lambda s: s.row(s.y).endswith("Examining 3RDPARTY.DAT file.."), "Examining..")
    more_shown = run.prompt("<MORE>")
    run.listing_from_key = more_shown - key_sent
    run.listing = more_shown - last_frame - LAST_PAUSE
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


# ---- case 4: the listing against cat -------------------------------------

def shown_number(n):
    """The running number is a 16-bit signed integer: past 32767 it wraps."""
    return (n + 32768) % 65536 - 32768


def listing_text(setup):
    """The numbered lines of Uninstall's listing exactly as the screen shows
    them: the list as Install left it, colour codes taken out."""
    lines = list(module_list_lines(setup.entries))
    lines += [setup.folder + "ZORLA.EXE *", "`5Zorla's Bistro`2"]
    shown = []
    for n, line in enumerate(lines, 1):
        shown.append(f"  ({shown_number(n)}) " + re.sub(r"`.", "", line))
        if "ZORLA.EXE" in line.upper():
            shown.append("  ** GOT IT!  Found what to delete... **")
    return "".join(line + "\r\n" for line in shown)


def write_listing(work, text):
    path = os.path.join(work, "listing.txt")
    with open(path, "w") as f:
        f.write(text)
    os.sync()
    return path


def cat_seconds(work, path, size):
    """`cat` of the listing on a raw pty drained as the program's is: from
    the fork to the last byte read."""
    run = PtyRun([shutil.which("cat"), path], work, watch=False, raw=True).finish()
    if run.received != size:
        raise RuntimeError(f"cat delivered {run.received} of {size} bytes")
    return run.wall


# ---- the table -----------------------------------------------------------

def build_type():
    cache = os.path.join(os.path.dirname(PROGRAM), "CMakeCache.txt")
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


def main():
    global PROGRAM
    if len(sys.argv) > 1:
        PROGRAM = os.path.abspath(sys.argv[1])
    if not os.access(PROGRAM, os.X_OK):
        sys.exit(f"{PROGRAM} is missing: build it first (bench/run does)")
    cases = (("1 full session: 10 entries, news 200 lines", "small", 10, 200),
             ("2h the same: 50,000 entries, news 25 MB", "half", 50_000, news_lines_for(25)),
             ("2 the same: 100,000 entries, news 50 MB", "large", 100_000, news_lines_for(50)))
    work = tempfile.mkdtemp(prefix="zbench-")
    try:
        setups = {name: Setup(work, name, entries, news) for _, name, entries, news in cases}
        text = listing_text(setups["large"])
        listing_file = write_listing(work, text)
        results, cats = {name: [] for name in setups}, []
        for _ in range(RUNS):  # round by round, so a change in the machine's load hits every case alike
            for name, setup in setups.items():
                results[name].append(full_session(setup))
            cats.append(cat_seconds(work, listing_file, len(text)))
        tmux_bytes, tmux_text = tmux_menu(work, setups["small"])
        cat = statistics.median(cats)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print(f"zorlacfg benchmarks: {os.path.relpath(PROGRAM, ROOT)} ({build_type()} build), "
          f"{os.cpu_count()} cores, {os.uname().sysname} {os.uname().release}")
    print(f"medians of {RUNS} runs; every session sleeps {SESSION_PAUSES:.2f} s in the pauses it must take\n")
    print("| case | wall s | cpu s | cpu/wall | peak RSS KiB | terminal bytes |")
    print("|---|---:|---:|---:|---:|---:|")
    for label, name, _, _ in cases:
        runs = results[name]
        share = statistics.median(run.cpu / run.wall for run in runs)
        print(f"| {label} | {median(runs, 'wall'):.3f} | {median(runs, 'cpu'):.3f} | {100 * share:.2f} % "
              f"| {max(run.peak_kib for run in runs)} | {round(median(runs, 'received'))} |")
    print()

    small, half, large = results["small"], results["half"], results["large"]
    rows = []
    share = statistics.median(run.cpu / run.wall for run in small)
    rows.append(("1: cpu <= 2 % of wall", f"{100 * share:.2f} %", share <= 0.02))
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
    listing = median(large, "listing")
    ratio = listing / cat
    rows.append(("4: listing <= 1.5 x cat",
                 f"{listing:.3f} s / {cat:.3f} s = {ratio:.2f} ({len(text):,} bytes of text)", ratio <= 1.5))
    print("| target | measured | |")
    print("|---|---|---|")
    for target, measured, met in rows:
        print(f"| {target} | {measured} | {'met' if met else 'MISSED'} |")
    print(f"\ncase 4: the program's time runs from its last frame before the listing (the second dot of"
          f" \"Examining\", sent as its last pause of {LAST_PAUSE:.2f} s begins) to <MORE>, less that pause;"
          f" from the Enter before it, pauses included: {median(large, 'listing_from_key'):.3f} s."
          f" cat's time is the median of {RUNS} runs, one after each round of sessions.")


if __name__ == "__main__":
    main()
