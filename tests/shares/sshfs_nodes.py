#!/usr/bin/env python3
# LORD's folder on a real share: an SFTP server (sshd on loopback) seen
# through two sshfs mounts, standing for two machines of one board. On each
# machine a copy of the program installs or uninstalls at the same moment,
# while a game node on each appends its lines to the news. Nothing of the
# game's is lost, the list holds one entry, and nothing is left behind.
# Then the same share loaded: a second server whose fsyncs and file writes
# are slowed (strace's delay injection), nodes on both machines posting on
# the board as well, the program itself traced. Uninstall on one machine,
# its reads of what it carries over held back as a busy machine's are,
# keeps every node line once, in the news and on the board, but those the
# share alone could lose (posted to the old board after the program's last
# look at it) and those that the board's rotation drops (there when the
# program took its length); two Installs at once both end well with one
# entry and one announcement on the board and in the news; and the share
# notice stands on standard error before the first change in LORD's folder,
# the add-on's folder within it counting. The program's trace (strace -f)
# tells the order of its calls, and when it measured, renamed and last
# looked at the old board; the nodes' own clock tells when each line was
# begun and done with.
#
# Needs root, sshd, sshfs and /dev/fuse (and strace for the loaded share);
# says why and passes when a piece is missing. Ends with "shares over
# sshfs: N passed, N failed".
import argparse
import collections
import dataclasses
import fcntl
import glob
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "faults"))
sys.dont_write_bytecode = True

from scenarios import (BOARD, CLOSING_MESSAGE, CLOSING_NEWS, LIST, NEWS, OPENING_MESSAGE, OPENING_NEWS,  # noqa: E402
                       rotated)

NODE_LINE = re.compile(rb"`2Node (\d) line (\d{5}) of the game")
BOARD_LINE = re.compile(rb"  `0Node (\d) post (\d{5}) on the board")
ROUNDS = 3
# On the loaded share: rounds of Uninstall on one machine (a node line falls
# into the moments around the rename only now and then) and of Install on
# both, and the server's delays (in microseconds) of each fsync and of each
# write to a file of LORD's folder.
LOADED_UNINSTALLS = 4
LOADED_INSTALLS = 2
FSYNC_DELAY = 250000
WRITE_DELAY = 50000
# The program's own positioned reads (what it carries over from the old
# board) held back on its machine, as a busy machine may hold it back at
# any moment: the moments after the rename last long enough for a node's
# line to fall into them.
CARRY_DELAY = 150000
SFTP_SERVERS = ("/usr/lib/openssh/sftp-server", "/usr/libexec/openssh/sftp-server", "/usr/libexec/sftp-server")
# What the game and the program write in LORD's folder. strace matches the
# paths it is given exactly, so the writes slowed are those to these files
# alone, never the server's answers to the client on its standard output.
WRITTEN_FILES = ("bar.txt", "BAR1.BAK", "LOGNOW.TXT", "3RDPARTY.DAT", "3RDPARTY.HOL", "ZORLACFG.LCK", "ZORLA.CFG",
                 "ZORLA/ZORLACFG.CFG", "ZORLA/ZORLACFG.LCK")
# The program's calls that its trace keeps: what changes a folder or a
# file, and every look at one.
PROGRAM_CALLS = ("openat,open,creat,read,pread64,write,pwrite64,writev,lseek,statx,fstat,newfstatat,fadvise64,close,"
                 "fcntl,dup,dup2,dup3,rename,renameat,renameat2,unlink,unlinkat,mkdir,mkdirat,link,linkat,symlinkat,"
                 "ftruncate,fallocate,fchmod,fchmodat,fchown,fchownat,fsync")


def sftp_server():
    return next((path for path in SFTP_SERVERS if os.access(path, os.X_OK)), None)


def missing_for_load():
    if not shutil.which("strace"):
        return "strace is missing (Debian: strace)"
    if not sftp_server():
        return "OpenSSH's sftp-server is missing (Debian: openssh-sftp-server)"
    return None


def missing_piece():
    if os.geteuid() != 0:
        return "mounting needs root"
    if not os.path.exists("/dev/fuse"):
        return "this machine has no /dev/fuse"
    for tool in ("sshfs", "fusermount3", "ssh-keygen", "unshare"):
        if not shutil.which(tool):
            return f"{tool} is missing (Debian: sshfs, openssh-client, util-linux)"
    if not os.path.exists("/usr/sbin/sshd"):
        return "sshd is missing (Debian: openssh-server)"
    return None


class Server:
    """An sshd of its own on loopback that serves SFTP to root by a key;
    loaded, its SFTP server runs under strace, which holds back each fsync
    and each write to the files `slowed` names."""

    def __init__(self, root, slowed=()):
        self.root = root
        os.makedirs(root, exist_ok=True)
        subsystem = "internal-sftp"
        if slowed:
            subsystem = f"{root}/sftp-server"
            paths = " ".join(f"-P '{path}'" for path in slowed)
            write(subsystem, (f"#!/bin/sh\nexec strace -f -ff -y -o {root}/slowed -e trace=fsync,write "
                              f"-e inject=fsync:delay_enter={FSYNC_DELAY} -e inject=write:delay_enter={WRITE_DELAY} "
                              f"{paths} {sftp_server()}\n").encode())
            os.chmod(subsystem, 0o755)
        with socket.socket() as probe:  # a port nobody uses now
            probe.bind(("127.0.0.1", 0))
            self.port = probe.getsockname()[1]
        run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", f"{root}/host_key"])
        run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", f"{root}/client_key"])
        shutil.copy(f"{root}/client_key.pub", f"{root}/authorized_keys")
        with open(f"{root}/sshd_config", "w") as config:
            config.write(f"Port {self.port}\nListenAddress 127.0.0.1\nHostKey {root}/host_key\n"
                         f"AuthorizedKeysFile {root}/authorized_keys\nPermitRootLogin prohibit-password\n"
                         "PasswordAuthentication no\nKbdInteractiveAuthentication no\nUsePAM no\nStrictModes no\n"
                         f"Subsystem sftp {subsystem}\nPidFile {root}/sshd.pid\n")
        os.makedirs("/run/sshd", exist_ok=True)
        run(["/usr/sbin/sshd", "-f", f"{root}/sshd_config", "-E", f"{root}/sshd.log"])
        deadline = time.monotonic() + 5
        while not os.path.exists(f"{root}/sshd.pid") and time.monotonic() < deadline:
            time.sleep(0.05)

    def mount(self, inside, backing, at):
        # Mounted as a SysOp mounts it, with sshfs's own caches as they come.
        run([*inside, "sshfs", "-p", str(self.port), "-o",
             f"IdentityFile={self.root}/client_key,StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,"
             "allow_other,default_permissions",
             f"root@127.0.0.1:{backing}", at])

    def slowed_calls(self, folder):
        """How many fsyncs and writes to files in `folder` were held back."""
        counts = collections.Counter()
        for log in glob.glob(f"{self.root}/slowed.*"):
            with open(log, errors="replace") as lines:
                for line in lines:
                    found = re.match(r"(fsync|write)\(\d+<([^>]*)>", line)
                    if found and line.rstrip().endswith("(DELAYED)") and found[2].startswith(folder + "/"):
                        counts[found[1]] += 1
        return counts

    def stop(self):
        try:
            with open(f"{self.root}/sshd.pid") as pid:
                os.kill(int(pid.read()), 15)
        except (OSError, ValueError):
            pass


def run(command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def write(path, content):
    with open(path, "wb") as file:
        file.write(content)


def read(path):
    try:
        with open(path, "rb") as file:
            return file.read()
    except FileNotFoundError:
        return None


class Machine:
    """A mount namespace of its own with the share mounted at the one path
    that every machine of the board uses; commands run inside it."""

    def __init__(self, server, backing, mount_point):
        self.holder = subprocess.Popen(["unshare", "-m", "--propagation", "private", "sleep", "100000"])
        self.mount_point = mount_point
        time.sleep(0.1)
        server.mount(self.inside(), backing, mount_point)

    def inside(self, directory="/"):
        # nsenter's own --wd opens the folder before it enters: a shell does it inside.
        return ["nsenter", "-t", str(self.holder.pid), "-m", "--", "/bin/sh", "-c", 'cd "$0" && exec "$@"', directory]

    def stop(self):
        subprocess.run([*self.inside(), "fusermount3", "-u", "-z", self.mount_point], stderr=subprocess.DEVNULL)
        self.holder.kill()
        self.holder.wait()


def game_node(number, lord, lock_path, stop_path, board):
    """A game node: appends numbered news lines (and, posting on the board,
    numbered board lines) as the game does, the file opened by its name for
    each line, one write, closed, until told to stop; then says how many,
    and when each board line was begun and done with. The nodes take turns
    (a lock outside the share): lines that two nodes lose to each other are
    the share's doing, not the program's."""
    report = {"news": 0, "board": [], "refused": []}
    with open(lock_path, "a") as turn:
        def append(name, line):
            fcntl.flock(turn, fcntl.LOCK_EX)
            try:
                begun = time.time()
                descriptor = os.open(os.path.join(lord, name), os.O_WRONLY | os.O_APPEND)
                try:
                    os.write(descriptor, line)
                finally:
                    os.close(descriptor)
                return begun, time.time()
            finally:
                fcntl.flock(turn, fcntl.LOCK_UN)

        while not os.path.exists(stop_path):
            append("LOGNOW.TXT", b"`2Node %d line %05d of the game\r\n" % (number, report["news"] + 1))
            report["news"] += 1
            if board == "board":
                # A board that is not there for a moment (the rename) is
                # posted on the next time round, with the next number: the
                # refused line may have reached it, or not.
                line = b"  `0Node %d post %05d on the board\r\n" % (number, len(report["board"]) + 1)
                try:
                    report["board"].append(append("bar.txt", line))
                except OSError as error:
                    report["board"].append(None)
                    report["refused"].append(error.strerror)
            time.sleep(0.01)
    print(json.dumps(report))


def news_problems(content, written, announcement):
    problems = []
    lines = content.split(b"\r\n")
    if lines[-1] == b"":
        lines.pop()
    counts = collections.Counter((int(m[1]), int(m[2])) for m in map(NODE_LINE.fullmatch, lines) if m)
    for number, count in enumerate(written, 1):
        lost = [n for n in range(1, count + 1) if counts[(number, n)] == 0]
        if lost:
            problems.append(f"LOGNOW.TXT: {len(lost)} of node {number}'s {count} lines lost (first {lost[:5]})")
    doubled = [key for key, count in counts.items() if count > 1]
    if doubled:
        problems.append(f"LOGNOW.TXT: node lines there twice: {doubled[:5]}")
    others = [line for line in lines if not NODE_LINE.fullmatch(line)]
    wanted = NEWS.split(b"\r\n")[:-1] + announcement.split(b"\r\n")[:-1]
    if others != wanted:
        problems.append(f"LOGNOW.TXT: the lines besides the nodes' are {others!r}, not the news and one announcement")
    return problems


@dataclasses.dataclass
class Call:
    """One system call of the program's, from its trace."""
    start: float
    end: float
    name: str
    args: list
    result: str

    @property
    def ok(self):
        return not self.result.startswith("-1")

    def fd_path(self, index=0):
        """The path strace gives for the descriptor argument `index`."""
        found = re.fullmatch(r"(?:-?\d+|AT_FDCWD)<(.*)>(?:\(deleted\))?", self.args[index]) if len(self.args) > index else None
        return found[1] if found else None

    def path(self, at):
        """The path that the (folder, name) arguments from `at` name."""
        found = re.fullmatch(r'"(.*)"', self.args[at + 1]) if len(self.args) > at + 1 else None
        if not found:
            return None
        return os.path.normpath(os.path.join(self.fd_path(at) or "/", found[1]))

    def returned_fd(self):
        found = re.match(r"(\d+)<", self.result)
        return int(found[1]) if found else None

    def fd(self):
        found = re.match(r"(\d+)<", self.args[0]) if self.args else None
        return int(found[1]) if found else None


def split_arguments(text):
    """strace's argument list cut at its top-level commas."""
    parts, depth, quoted, escaped, current = [], 0, False, False, []
    for char in text:
        if quoted:
            escaped = not escaped and char == "\\"
            quoted = escaped or char != '"'
        elif char == '"':
            quoted = True
        elif char in "([{<":
            depth += 1
        elif char in ")]}>":
            depth -= 1
        elif char == "," and depth == 0:
            parts.append("".join(current).strip())
            current = []
            continue
        current.append(char)
    parts.append("".join(current).strip())
    return parts


def traced_calls(log):
    """The calls of `strace -f -ttt -T -y`, in the order they were made."""
    calls, unfinished = [], {}
    try:
        lines = open(log, errors="replace").read().splitlines()
    except FileNotFoundError:
        return calls
    for line in lines:
        found = re.match(r"(\d+)\s+(\d+\.\d+) (.*)$", line)
        if not found:
            continue
        pid, started, rest = found[1], float(found[2]), found[3]
        if rest.endswith("<unfinished ...>"):
            unfinished[pid] = (started, rest[:-len("<unfinished ...>")].rstrip())
            continue
        resumed = re.match(r"<\.\.\. \w+ resumed>(.*)$", rest)
        if resumed and pid in unfinished:
            started, begun = unfinished.pop(pid)
            rest = begun + resumed[1]
        call = re.match(r"(\w+)\((.*)\)\s+= (.*?)(?: <(\d+\.\d+)>)?$", rest)
        if call:
            calls.append(Call(started, started + float(call[4] or 0), call[1], split_arguments(call[2]), call[3]))
    return calls


def within(path, folder):
    return path is not None and (path == folder or path.startswith(folder + "/"))


def change_in(call, lord, existing):
    """What the call changes in LORD's folder (its add-on folder within it
    counting), or None."""
    if not call.ok:
        return None
    if call.name in ("write", "pwrite64", "writev", "ftruncate", "fallocate", "fchmod", "fchown"):
        return f"{call.name} to {call.fd_path()}" if within(call.fd_path(), lord) else None
    if call.name in ("openat", "open", "creat"):
        path = call.path(0) if call.name == "openat" else os.path.normpath(call.args[0].strip('"'))
        flags = {"openat": call.args[2], "open": call.args[1], "creat": "O_CREAT|O_TRUNC"}[call.name]
        if within(path, lord) and ("O_TRUNC" in flags or ("O_CREAT" in flags and path not in existing)):
            return f"{call.name} of {path} with {flags}"
        return None
    paths = {"renameat": (0, 2), "renameat2": (0, 2), "unlinkat": (0,), "mkdirat": (0,), "linkat": (0, 2),
             "fchmodat": (0,), "fchownat": (0,)}.get(call.name)
    if paths and any(within(call.path(at), lord) for at in paths):
        return f"{call.name} of {', '.join(str(call.path(at)) for at in paths)}"
    if call.name in ("rename", "unlink", "mkdir", "link") and any(
            within(os.path.normpath(arg.strip('"')), lord) for arg in call.args[:2] if arg.startswith('"')):
        return f"{call.name} of {call.args[:2]}"
    return None


def notice_problems(calls, lord, existing):
    """The share notice must be on standard error before the program's first
    change in LORD's folder."""
    notice = next((index for index, call in enumerate(calls)
                   if call.name in ("write", "writev") and call.args and re.match(r"2<", call.args[0])
                   and "FUSE (sshfs)" in call.args[1]), None)
    change = next(((index, found) for index, call in enumerate(calls)
                   for found in [change_in(call, lord, existing)] if found), None)
    if change is None:
        return []
    if notice is None or notice > change[0]:
        when = "not at all" if notice is None else f"{notice - change[0]} calls after"
        return [f"the share notice reached standard error {when} the first change in LORD's folder ({change[1]})"]
    return []


@dataclasses.dataclass
class Replacement:
    """When, in the program's own trace, the board was replaced: the length
    of the old board taken, the rename, and the program's last look at the
    old board (its descriptors, fresh opens and its name)."""
    measured: float
    renamed: float
    renamed_end: float
    last_look: float


# Calls that look at what a file holds or how long it is; an lseek only to
# its end, a hole or data.
LOOKS = ("read", "pread64", "lseek", "statx", "fstat", "newfstatat")
SIZES = ("statx", "fstat", "newfstatat")


def looks(call):
    return call.name in LOOKS and (call.name != "lseek" or re.search(r"SEEK_(?:END|HOLE|DATA)", call.args[-1]))


def board_replacement(calls, lord):
    board, temporary = os.path.join(lord, "bar.txt"), os.path.join(lord, "BAR1.BAK")
    renames = [index for index, call in enumerate(calls) if call.ok and call.name in ("renameat", "renameat2")
               and (call.path(0), call.path(2)) == (temporary, board)]
    if not renames:
        return None
    rename = calls[renames[-1]]
    creates = [index for index, call in enumerate(calls[:renames[-1]])
               if call.ok and call.name == "openat" and call.path(0) == temporary and "O_CREAT" in call.args[2]]
    old, seen, measured = set(), [], None
    opened_last = None
    for index, call in enumerate(calls):
        if call.name == "openat" and call.ok and call.path(0) == board and index < renames[-1] \
                and not re.search(r"O_WRONLY|O_RDWR", call.args[2]):
            old.add(call.returned_fd())
            if creates and index < creates[-1]:
                opened_last, measured = call.returned_fd(), None
        elif call.name in ("fcntl", "dup", "dup2", "dup3") and call.ok and call.fd() in old and call.returned_fd():
            old.add(call.returned_fd())
        elif call.name == "close" and call.fd() in old:
            old.discard(call.fd())
        elif looks(call) and call.ok and (call.fd() in old or (index < renames[-1] and call.path(0) == board)):
            seen.append(call.start)
            # The length that the program reads up to is taken on opening
            # the old board: the last look at its size before the new one
            # is made, at the latest.
            if call.fd() == opened_last and call.name in SIZES and (not creates or index < creates[-1]):
                measured = call.end
    if measured is None:
        measured = calls[creates[-1]].start if creates else rename.start
    return Replacement(measured, rename.start, rename.end, max(seen, default=rename.start))


def board_problems(content, reports, replacement, message):
    """Every node line posted on the board is there once, unless the share
    alone could lose it: it reached the old board after the program's last
    look at it. Lines on the board when the program took its length go with
    the rotation, as the board always had it. Gives problems and notes."""
    problems, notes = [], []
    lines = (content or b"").split(b"\r\n")
    if lines[-1] == b"":
        lines.pop()
    counts = collections.Counter((int(m[1]), int(m[2])) for m in map(BOARD_LINE.fullmatch, lines) if m)
    others = [line for line in lines if not BOARD_LINE.fullmatch(line)]
    wanted = rotated(BOARD, message).split(b"\r\n")[:-1]
    if others != wanted:
        first = next((index for index, (had, want) in enumerate(zip(others, wanted)) if had != want),
                     min(len(others), len(wanted)))
        problems.append(f"bar.txt: the lines besides the nodes' are not the board rotated once with the program's "
                        f"message: {len(others)} lines, not {len(wanted)}; from line {first + 1} "
                        f"{others[first:first + 3]!r}, not {wanted[first:first + 3]!r}")
    doubled = [key for key, count in counts.items() if count > 1]
    if doubled:
        problems.append(f"bar.txt: node lines there twice: {doubled[:5]}")
    fates = collections.defaultdict(list)
    for number, report in enumerate(reports, 1):
        for line, times in enumerate(report["board"], 1):
            if times is None or counts[(number, line)]:
                continue
            begun, done = times
            if replacement is None:
                fates["lost, though the program never replaced the board"].append((number, line))
            elif begun < replacement.measured:
                fates["rotated off: on the board when the program took its length"].append((number, line))
            elif begun > replacement.renamed_end:
                fates["posted on the new board after the rename, and gone from it"].append((number, line))
            elif done < replacement.last_look:
                fates["posted before the program's last look at the old board, and not carried over"].append(
                    (number, line))
            else:
                fates["posted on the old board after the program's last look at it (the share's to lose)"].append(
                    (number, line))
    for fate, lost in fates.items():
        said = f"bar.txt: {len(lost)} node lines {fate}: {lost[:6]}"
        (notes if fate.startswith(("rotated", "posted on the old")) else problems).append(said)
    return problems, notes


def leftovers(lord):
    return [name for name in os.listdir(lord)
            if name in ("ZORLACFG.LCK", "3RDPARTY.HOL", "BAR1.BAK") or name.startswith((".fuse_hidden", ".nfs"))]


def round_folders(root, mount_point, name):
    """The round's LORD folder as the server and as the machines see it,
    and the add-on's folder in it."""
    lord = os.path.join(mount_point, name, "LORD")
    return os.path.join(root, "backing", name, "LORD"), lord, os.path.join(lord, "ZORLA")


def entry_of(program):
    return (program + "/ZORLA.EXE *\r\n`5Zorla's Bistro`2\r\n").encode()


def prepare_round(root, mount_point, action, name):
    """Made on the server before the shares are mounted: sshfs caches what
    it has looked up, "not found" too, for 20 seconds."""
    served, lord, program = round_folders(root, mount_point, name)
    os.makedirs(os.path.join(served, "ZORLA"))
    shutil.copy2(os.environ["ZORLA_BINARY"], os.path.join(served, "ZORLA", "zorlacfg.exe"))
    write(os.path.join(served, "LORD.EXE"), b"MZ")
    write(os.path.join(served, "3RDPARTY.DAT"), LIST + (entry_of(program) if action == "uninstall" else b""))
    write(os.path.join(served, "LOGNOW.TXT"), NEWS)
    write(os.path.join(served, "bar.txt"), BOARD)
    write(os.path.join(served, "ZORLA", "ZORLACFG.CFG"),
          (program + "/\r\n" + lord + "/\r\nThe Dragon's Lair\r\nJoe Sysop\r\nON").encode())


def files_under(served, lord):
    """The files there are in the round's LORD folder, as the machines name them."""
    return {os.path.join(lord, os.path.relpath(os.path.join(folder, name), served))
            for folder, folders, names in os.walk(served) for name in names + folders}


@dataclasses.dataclass
class Round:
    """One round: what runs, on which machines, and how it is watched."""
    action: str
    name: str
    runners: tuple = (0, 1)   # the machines that run the program
    board: bool = False       # the nodes post on the board too
    traced: bool = False      # the program runs under strace
    held_back: bool = False   # its carry-over reads are held back too
    server: object = None     # the loaded server, whose slowing is checked


def one_round(root, machines, plan):
    """The program runs `plan.action` on each of the plan's machines at
    once against one LORD folder, the add-on's folder inside it, each
    through its own mount, while a node on every machine appends. Gives the
    problems found, and the notes."""
    action = plan.action
    served, lord, program = round_folders(root, machines[0].mount_point, plan.name)
    entry = entry_of(program)
    existing = files_under(served, lord)
    stop_path = os.path.join(root, "stop")
    if os.path.exists(stop_path):
        os.unlink(stop_path)
    nodes = [subprocess.Popen([*machine.inside(), sys.executable, __file__, "--node", str(number), lord,
                               os.path.join(root, "turns"), stop_path, "board" if plan.board else "news"],
                              stdout=subprocess.PIPE)
             for number, machine in enumerate(machines, 1)]
    time.sleep(0.3)
    words = [action, lord] + (["--bbs", "The Dragon's Lair", "--sysop", "Joe Sysop", "--clean"] if action == "install" else [])
    logs = {index: os.path.join(root, f"{plan.name}-machine{index + 1}.trace") for index in plan.runners}
    children = {index: subprocess.Popen(
        [*machines[index].inside(program),
         *(["strace", "-f", "-ttt", "-T", "-y", "-s", "1000", "-o", logs[index], "-e", f"trace={PROGRAM_CALLS}",
            *(["-e", f"inject=pread64:delay_enter={CARRY_DELAY}"] if plan.held_back else []), "--"]
           if plan.traced else []),
         os.path.join(program, "zorlacfg.exe"), *words],
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE) for index in plan.runners}
    outputs = {}
    for index, child in children.items():
        try:
            outputs[index] = child.communicate(timeout=180)
        except subprocess.TimeoutExpired:
            child.kill()
            outputs[index] = (b"", b"(stopped: still running after three minutes) " + child.communicate()[1])
    time.sleep(0.3)
    write(stop_path, b"")
    reports = []
    for node in nodes:
        said = node.communicate(timeout=60)[0]
        reports.append(json.loads(said) if said.strip() else {"news": 0, "board": [], "refused": ["the node failed"]})
    problems, notes = [], []
    for index, child in children.items():
        out, err = outputs[index]
        number = index + 1
        if child.returncode != 0:
            problems.append(f"machine {number}: exit code {child.returncode}: {err.decode(errors='replace').strip()}")
        if b"FUSE (sshfs)" not in err:
            problems.append(f"machine {number}: the share is not said on standard error: {err!r}")
        if plan.traced:
            problems += [f"machine {number}: {problem}" for problem in notice_problems(traced_calls(logs[index]), lord, existing)]
    listing = read(os.path.join(served, "3RDPARTY.DAT"))
    entries = len(re.findall(rb"ZORLA\.EXE", listing or b"", re.IGNORECASE))
    if action == "install" and listing != LIST + entry:
        problems.append(f"3RDPARTY.DAT holds {entries} entries of the add-on, not the list and one: {listing!r}")
    if action == "uninstall" and listing != LIST:
        problems.append(f"3RDPARTY.DAT is not the list without the add-on: {listing!r}")
    problems += news_problems(read(os.path.join(served, "LOGNOW.TXT")), [report["news"] for report in reports],
                              OPENING_NEWS if action == "install" else CLOSING_NEWS)
    if plan.board:
        # The last replacement of the board decides what it must hold.
        replacements = [found for found in (board_replacement(traced_calls(log), lord) for log in logs.values()) if found]
        found, said = board_problems(read(os.path.join(served, "bar.txt")), reports,
                                     max(replacements, key=lambda r: r.renamed, default=None),
                                     OPENING_MESSAGE if action == "install" else CLOSING_MESSAGE)
        problems += found
        notes += said
        posted = [sum(times is not None for times in report["board"]) for report in reports]
        notes.append(f"nodes posted {posted} board lines and {[report['news'] for report in reports]} news lines")
        for number, report in enumerate(reports, 1):
            if report["refused"]:
                notes.append(f"node {number}: {len(report['refused'])} posts refused: "
                             f"{sorted(collections.Counter(report['refused']).items())}")
    if plan.server is not None:
        slowed = plan.server.slowed_calls(served)
        if not slowed["fsync"] or not slowed["write"]:
            problems.append(f"the server held back {slowed['fsync']} fsyncs and {slowed['write']} writes: it is not "
                            "loaded as this round needs")
        notes.append(f"the server held back {slowed['fsync']} fsyncs and {slowed['write']} writes")
    left = leftovers(served)
    if left:
        problems.append(f"left in LORD's folder: {left}")
    return ([f"{action} round {plan.name}: {problem}" for problem in problems],
            [f"{action} round {plan.name}: {note}" for note in notes])


def run_rounds(root, machines, plans):
    passed = failed = 0
    for plan in plans:
        problems, notes = one_round(root, machines, plan)
        for note in notes:
            print(f"note {note}")
        for problem in problems:
            print(f"FAIL {problem}")
        passed, failed = passed + (not problems), failed + bool(problems)
    return passed, failed


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--node":
        game_node(int(sys.argv[2]), *sys.argv[3:7])
        return 0
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--binary", required=True)
    parser.add_argument("--keep", action="store_true", help="leave the servers' folders, traces and logs for a look")
    args = parser.parse_args()
    missing = missing_piece()
    if missing:
        print(f"skipped: {missing}")
        print("shares over sshfs: 0 passed, 0 failed")
        return 0
    os.environ["ZORLA_BINARY"] = os.path.abspath(args.binary)
    root = os.path.realpath(tempfile.mkdtemp(prefix="zorla-sshfs-", dir="/tmp"))
    os.chmod(root, 0o755)
    os.makedirs(os.path.join(root, "backing"))
    mount_point = os.path.join(root, "bbs")
    os.makedirs(mount_point)
    plain = [Round(action, f"R{number}{action[0]}") for action in ("install", "uninstall") for number in range(1, ROUNDS + 1)]
    # On the loaded share: Uninstall on one machine while the nodes of both
    # post on the board and append to the news; Install on both at once.
    # The program runs traced, for the order of its notice and its changes
    # and for when it replaced the board.
    loaded = [Round(action, f"S{number}{action[0]}", runners, board=True, traced=True, held_back=action == "uninstall")
              for action, runners, rounds in (("uninstall", (0,), LOADED_UNINSTALLS), ("install", (0, 1), LOADED_INSTALLS))
              for number in range(1, rounds + 1)]
    load_missing = missing_for_load()
    if load_missing:
        print(f"skipped the loaded share: {load_missing}")
        loaded = []
    servers, machines = [], []
    passed = failed = 0
    try:
        for plan in plain + loaded:
            prepare_round(root, mount_point, plan.action, plan.name)
        servers.append(Server(os.path.join(root, "server")))
        machines = [Machine(servers[0], os.path.join(root, "backing"), mount_point) for _ in (1, 2)]
        passed, failed = run_rounds(root, machines, plain)
        if loaded:
            for machine in machines:
                machine.stop()
            machines = []
            slowed = [os.path.join(root, "backing", plan.name, "LORD", name) for plan in loaded for name in WRITTEN_FILES]
            servers.append(Server(os.path.join(root, "loaded-server"), slowed))
            for plan in loaded:
                plan.server = servers[1]
            machines = [Machine(servers[1], os.path.join(root, "backing"), mount_point) for _ in (1, 2)]
            more = run_rounds(root, machines, loaded)
            passed, failed = passed + more[0], failed + more[1]
    finally:
        for machine in machines:
            machine.stop()
        for server in servers:
            server.stop()
        if args.keep:
            print(f"kept: {root}")
        else:
            shutil.rmtree(root, ignore_errors=True)
    print(f"shares over sshfs: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
