# Several nodes, one game folder on a network share. LORD's folder is served
# by sharefs (tests/faults/sharefs) twice, as NFS or SMB serves one folder to
# two machines; on each machine a copy of the program, in a program folder
# of its own and under a host name of its own, runs Install (or Uninstall)
# at the same moment as the other, while a game node on each machine appends
# to the news and posts on the board through that machine's mount. From the
# share's own log of every write, open and rename, in the server's order:
# one entry after two Installs, none after two Uninstalls, the list's other
# lines byte for byte, the program's announcements whole, no node line that
# reached a file before the program replaced it dropped by the replacement,
# no lock file, temporary file or .nfs name left, both copies ending with 0.
# Lines the share itself loses (two writers appending at stale sizes, a node
# writing to a file already replaced) are counted and reported, not failed.
# Then a lock file of another machine's: fresh, it is waited for; ten
# minutes old, it is taken over.
#
# Run as a script, this file is one case inside a mount namespace of its own
# ("case PLAN"), or a game node ("node PLAN").
import collections
import dataclasses
import errno
import fcntl
import json
import os
import random
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

from file_faults import finish
from fixture import IS_ROOT, HostFile, populate
from hostile_folders import StopFlag, guarded, hand_over
from scenarios import (BOARD, CLOSING_MESSAGE, CLOSING_NEWS, LIST, NEWS, OPENING_MESSAGE, OPENING_NEWS, SPEAKER,
                       entry_lines, listed)

HERE = os.path.dirname(os.path.abspath(__file__))
SKIPPED = []  # what this machine cannot try, for the summary
MODES = ("nfs", "smb")
REPEATS = 3
# The calls from the end of the carry-over to the rename, slowed so that
# the nodes surely post in between.
AROUND_RENAME = "fsync,fchown,fchmod,rename,renameat,renameat2:delay_enter=30000"
# How each mode keeps LORD's files on the server, and the names the game
# nodes use. An SMB server finds DOS's upper-case names in lower case.
STORED = {"nfs": {"list": "3RDPARTY.DAT", "news": "LOGNOW.TXT", "board": "bar.txt"},
          "smb": {"list": "3rdparty.dat", "news": "lognow.txt", "board": "bar.txt"}}
USED_BY_NODES = {"nfs": STORED["nfs"], "smb": {"list": "3RDPARTY.DAT", "news": "LOGNOW.TXT", "board": "BAR.TXT"}}
NODE_LINE = re.compile(rb"(?:`2|  `%|  `0)Node ([AB]) (news|speaker|message) (\d{6})\r\n")
PROGRAM_COMMAND = "zorlacfg.exe"
LEFT_BEHIND = re.compile(r"^(?:ZORLACFG\.LCK|3RDPARTY\.HOL|BAR1\.BAK)$|^\.(?:nfs|fuse_hidden|smbdelete)", re.IGNORECASE)
# A lock file of another machine's, as its program writes it.
FOREIGN_LOCK = "bbs-node-7 4242 {started}\n"
FRESH_LOCK_WAIT = 2.5
TIME_OUT = 30.0  # a run takes a few seconds at most; one that waits for ever is stopped then
# How often a node posts on the board: often, but on SMB seldom enough that
# a rename finds the board free of the other machine's deferred close.
POST_EVERY = {"nfs": 0.02, "smb": 0.1}
CLOSE_TIME_OUT = 30  # ms that the SMB client keeps a handle after its close
LOCK_TIME_OUT = 20.0  # a lock file never taken over holds the program this long


# ---------------------------------------------------------------- what this machine offers

def prerequisites(workspace_root):
    """The path of a freshly built sharefs, or None with the reason skipped."""
    def skip(reason):
        SKIPPED.append(f"several nodes on a share: {reason}")
        print(f"skipping the share nodes cases: {reason}")
        return None
    if not IS_ROOT:
        return skip("it needs root, to mount FUSE file systems in mount namespaces of its own")
    if not os.path.exists("/dev/fuse"):
        return skip("there is no /dev/fuse")
    for tool in ("unshare", "umount", "cc", "pkg-config", "hostname"):
        if not shutil.which(tool):
            return skip(f"{tool} is missing")
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "fuse3"], capture_output=True, text=True)
    if flags.returncode != 0:
        return skip("libfuse3 is missing (Debian: apt-get install libfuse3-dev fuse3)")
    binary = os.path.join(workspace_root, "sharefs")
    built = subprocess.run(["cc", "-O2", "-Wall", "-o", binary, os.path.join(HERE, "sharefs", "sharefs.c"),
                            *flags.stdout.split()], capture_output=True, text=True)
    if built.returncode != 0:
        return skip(f"sharefs does not build: {built.stderr.strip().splitlines()[-1:]}")
    probe = tempfile.mkdtemp(prefix="probe-", dir=workspace_root)
    plan = {"probe": True, "sharefs": binary, "mode": "nfs", "backing": probe, "state": os.path.join(probe, ".state"),
            "mounts": {"A": os.path.join(probe, "MNTA")}}
    os.mkdir(plan["mounts"]["A"])
    answer = in_namespace(plan, probe)
    shutil.rmtree(probe, ignore_errors=True)
    if not answer.get("mounted"):
        return skip(f"a FUSE file system cannot be mounted here ({answer.get('error', 'no answer')})")
    return binary


def in_namespace(plan, folder, timeout=TIME_OUT + 30):
    """Runs this file's "case" in a mount namespace of its own and returns its JSON answer."""
    path = os.path.join(folder, "plan.json")
    with open(path, "w") as file:
        json.dump(plan, file)
    try:
        done = subprocess.run(["unshare", "--mount", "--propagation", "private", sys.executable, "-B", __file__, "case",
                               path], capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return {"error": "the case did not end in time"}
    try:
        return json.loads(done.stdout.decode().strip().splitlines()[-1])
    except (ValueError, IndexError):
        return {"error": done.stderr.decode(errors="replace").strip().splitlines()[-1:] or f"exit {done.returncode}"}


# ---------------------------------------------------------------- the fixture

@dataclasses.dataclass
class Machine:
    letter: str
    folders: object   # program: its own program folder; lord: its mount of the share
    host: str


def share_fixture(context, mode, action):
    """LORD's folder on the server side (the backing folder), two mount
    points, and two program folders, each with its copy of the program."""
    folders = context.workspace.folders()
    names = STORED[mode]
    lord_files = {names["list"]: HostFile(LIST),
                  names["news"]: HostFile(NEWS), names["board"]: HostFile(BOARD, 0o640)}
    populate(folders, lord_files)
    hand_over(folders, (folders.lord,))
    machines = []
    for letter in "AB":
        program = os.path.join(folders.base, f"PROG{letter}")
        mount = os.path.join(folders.base, f"MNT{letter}")
        os.mkdir(program)
        os.mkdir(mount)
        os.link(os.path.join(folders.program, "zorlacfg.exe"), os.path.join(program, "zorlacfg.exe"))
        machines.append(Machine(letter, dataclasses.replace(folders, program=program, lord=mount), f"node{letter.lower()}"))
    if action == "uninstall":
        for machine in machines:
            with open(os.path.join(machine.folders.program, "ZORLACFG.CFG"), "wb") as file:
                file.write((machine.folders.program_slash + "\r\n" + machine.folders.lord_slash.upper()
                            + "\r\nThe Dragon's Lair\r\nJoe Sysop\r\nON").encode())
    return folders, machines


def command_of(machine, action, slowed=None):
    """The program on `machine`: a host name of its own, started from its
    folder, its calls slowed as strace's `slowed` injection says."""
    words = (["install", machine.folders.lord, "--bbs", "The Dragon's Lair", "--sysop", "Joe Sysop", "--clean",
              "--announce"] if action == "install" else ["uninstall", machine.folders.lord, "--announce"])
    slowing = ["strace", "-qq", "-o", "/dev/null", "-e", "inject=" + slowed] if slowed else []
    return ["unshare", "--uts", "sh", "-c", 'hostname "$0" && exec "$@"', machine.host, *slowing,
            os.path.join(machine.folders.program, "zorlacfg.exe"), *words]


def backing_state(lord):
    """Every entry of the server's folder: name -> (inode, bytes)."""
    state = {}
    for name in os.listdir(lord):
        path = os.path.join(lord, name)
        if os.path.isfile(path) and not os.path.islink(path):
            with open(path, "rb") as file:
                state[name] = (os.stat(path).st_ino, file.read())
    return state


def named(state, name):
    """The bytes of `name` in `state`, whatever its case, or None."""
    for stored, (_, content) in state.items():
        if stored.upper() == name.upper():
            return content
    return None


# ---------------------------------------------------------------- the share's log

@dataclasses.dataclass
class Event:
    seq: int
    mount: str
    pid: int
    comm: str
    kind: str
    fields: list

    @property
    def by_program(self):
        return self.comm == PROGRAM_COMMAND


def read_log(path):
    events = []
    if not os.path.exists(path):
        return events
    with open(path) as file:
        for line in file:
            words = line.split()
            if len(words) >= 5:
                events.append(Event(int(words[0]), words[1], int(words[2]), words[3], words[4], words[5:]))
    events.sort(key=lambda e: e.seq)
    return events


@dataclasses.dataclass
class Occurrence:
    """One node line as one write put it into one file."""
    line: bytes
    ino: int
    start: int
    seq: int
    fate: str = ""        # why it is not in its file at the end, once known
    by: str = ""


def writer(event, data):
    if event.by_program:
        return f"the program on {event.mount}"
    found = NODE_LINE.search(data)
    return f"node {found[1].decode()}" if found else f"{event.comm} on {event.mount}"


class Replay:
    """The server's files rebuilt from the log, write by write, with every
    node line followed: overwritten, rotated off the board, carried over by
    a replacement or dropped by it, or written after its file was replaced."""

    def __init__(self, events, initial, renames_need_closed=False):
        # SMB will not rename over a file that anyone holds open: the
        # program must let go of the old file before the rename, and a line
        # a node writes in the moment between the program's last look at it
        # and the rename has nowhere to go.
        self.events = events
        self.content = {ino: bytearray(data) for ino, data in initial.values()}
        self.occurrences = []
        self.replacements = []   # (rename event, old bytes, new bytes, seq of the program's look at the old file)
        self.refusals = collections.Counter()
        live = collections.defaultdict(list)   # ino -> its intact occurrences
        replaced_at = {}                        # ino -> seq of the rename that replaced it
        handles = {}                            # (mount, fh) -> open event
        reads = collections.defaultdict(list)   # (mount, fh) -> (seq, end) of the program's reads through it
        read_of = collections.defaultdict(list) # ino -> (seq, end) of the program's reads of it
        read_by = collections.defaultdict(list) # (pid, ino) -> (seq, end) of one copy's reads of it
        looks = collections.defaultdict(list)   # (pid, ino) -> seqs of one copy's looks at it
        last_by = {}                            # pid -> seq of that copy's latest call
        first_write = {}                        # ino -> seq of the program's first write to it
        pending = []                            # occurrences in a replaced file, and its replacement
        for event in events:
            f = event.fields
            if event.kind == "O":
                ino, fh, created = int(f[0]), (event.mount, f[1]), f[4] == "1"
                handles[fh] = event
                reads.pop(fh, None)
                if created:  # the backing file system may give a freed inode number again
                    self.content[ino] = bytearray()
                    live.pop(ino, None)
                    replaced_at.pop(ino, None)
                    first_write.pop(ino, None)
            elif event.kind == "C":
                handles.pop((event.mount, f[1]), None)
            elif event.kind == "D" and event.by_program:
                reads[(event.mount, f[1])].append((event.seq, int(f[2]) + int(f[3])))
                read_of[int(f[0])].append((event.seq, int(f[2]) + int(f[3])))
                read_by[(event.pid, int(f[0]))].append((event.seq, int(f[2]) + int(f[3])))
                looks[(event.pid, int(f[0]))].append(event.seq)
            elif event.kind == "A" and event.by_program:
                looks[(event.pid, int(f[0]))].append(event.seq)
            elif event.kind == "T":
                ino, size = int(f[0]), int(f[1])
                content = self.content.setdefault(ino, bytearray())
                del content[size:]
                for occurrence in [o for o in live[ino] if o.start + len(o.line) > size]:
                    self._break(live, occurrence, "cut off by a truncation", writer(event, b""))
            elif event.kind == "W":
                ino, start, data = int(f[0]), int(f[1]), bytes.fromhex(f[3]) if len(f) > 3 else b""
                content = self.content.setdefault(ino, bytearray())
                if len(content) < start:
                    content.extend(b"\0" * (start - len(content)))
                content[start:start + len(data)] = data
                for occurrence in [o for o in live[ino] if o.start < start + len(data) and start < o.start + len(o.line)]:
                    if content[occurrence.start:occurrence.start + len(occurrence.line)] != occurrence.line:
                        by = writer(event, data)
                        # NFS has no append: a line that a node writes after
                        # the program's last look at the size, and before its
                        # write, is lost to the share, as between two nodes.
                        # One written before that look the program wrote over
                        # at a size it should not have taken.
                        seen = [seq for seq in looks.get((event.pid, ino), []) if seq < event.seq]
                        if event.by_program and seen and seen[-1] < occurrence.seq:
                            by = "the share (no append), in the moment after the program's look"
                        self._break(live, occurrence, "overwritten at a stale size", by)
                if event.by_program:
                    first_write.setdefault(ino, event.seq)
                for found in NODE_LINE.finditer(data):
                    occurrence = Occurrence(found[0], ino, start + found.start(), event.seq)
                    if ino in replaced_at and not event.by_program:
                        occurrence.fate = "written to the file after it was replaced"
                        occurrence.by = writer(event, data)
                    else:
                        live[ino].append(occurrence)
                    self.occurrences.append(occurrence)
            elif event.kind == "R" and event.by_program and f[2] != "0":
                moved, old = int(f[0]), int(f[2])
                # What the program read of the old file before it wrote the
                # new one, through whichever of its opens (one it may have
                # closed before the rename, where the share will not rename
                # over an open file): lines past that must be carried over.
                seen = [(end, seq) for seq, end in read_by.get((event.pid, old), []) if seq < first_write.get(moved, event.seq)]
                length, read_from = max(seen) if seen else (0, 0)
                before, after = bytes(self.content.get(old, b"")), bytes(self.content.get(moved, b""))
                self.replacements.append((event, before, after, read_from))
                replaced_at[old] = event.seq
                # Carried over, before the rename or after it: its copy in the
                # new file is followed from the program's write. Known at the
                # end; a node writing over it meanwhile still breaks it.
                # The program's last look at the old file while it commits
                # the new one; the rename's own look-up of its target (the
                # call just before it) is no look of the program's.
                seqs = [seq for seq in looks.get((event.pid, old), []) if seq > first_write.get(moved, event.seq)]
                if seqs and seqs[-1] == last_by.get(event.pid):
                    seqs.pop()
                looked = seqs[-1] if seqs and renames_need_closed else event.seq
                pending += [(occurrence, event, moved, read_from, length, looked) for occurrence in live[old]]
            elif event.kind == "E":
                self.refusals[(event.comm, event.mount, " ".join(f[1:]))] += 1
            if event.by_program:
                last_by[event.pid] = event.seq
        carried = collections.defaultdict(set)
        for event in events:
            if event.kind == "W" and event.by_program:
                carried[event.fields[0]].update(found[0] for found in NODE_LINE.finditer(bytes.fromhex(event.fields[3])))
        for occurrence, event, moved, read_from, length, looked in pending:
            if occurrence.fate or occurrence.line in carried[str(moved)]:
                continue
            if occurrence.seq > looked:
                occurrence.fate = "written after the program's last look at the old file, just before the rename"
                occurrence.by = "the share (no rename over an open file)"
                continue
            # How far the program had read the old file when the line came.
            read = max([end for seq, end in read_of[occurrence.ino] if seq < occurrence.seq], default=0)
            if occurrence.start < length and occurrence.seq < read_from:
                occurrence.fate, occurrence.by = "rotated off the board with the lines read", "by design"
            elif occurrence.start < read:
                occurrence.fate, occurrence.by = "written at a stale size over lines the program had read", "a node"
            else:
                occurrence.fate, occurrence.by = "dropped by the replacement", f"the program on {event.mount}"

    def _break(self, live, occurrence, fate, by):
        live[occurrence.ino].remove(occurrence)
        occurrence.fate, occurrence.by = fate, by

    def overwritten_after_check(self, block):
        """Who overwrote the program's last write of `block`, when that came
        after the program had last opened the file to look (its read-back)
        and closed it again: NFS has no append, and nothing the program does
        then can keep a node's stale write off its lines. None otherwise."""
        writes = [e for e in self.events if e.kind == "W" and e.by_program and block in bytes.fromhex(e.fields[3])]
        if not writes:
            return None
        last = writes[-1]
        ino = last.fields[0]
        start = int(last.fields[1]) + bytes.fromhex(last.fields[3]).index(block)
        later = [e for e in self.events if e.seq > last.seq and e.fields and e.fields[0] == ino]
        looks = [e for e in later if e.kind == "O" and e.pid == last.pid]
        closes = [e for e in later if e.kind == "C" and e.pid == last.pid and looks and e.fields[1] == looks[0].fields[1]]
        checked = closes[0].seq if closes else None
        for event in later:
            if event.kind == "W" and int(event.fields[1]) < start + len(block) and start < int(event.fields[1]) + int(event.fields[2]):
                return writer(event, bytes.fromhex(event.fields[3])) if checked and event.seq > checked else None
        return None

    def program_lines_overwritten(self):
        """Who wrote over bytes the program had just written, once per write."""
        found = []
        for index, event in enumerate(self.events):
            if event.kind != "W" or not event.by_program:
                continue
            ino, start, end = event.fields[0], int(event.fields[1]), int(event.fields[1]) + int(event.fields[2])
            for later in self.events[index + 1:]:
                if later.kind == "O" and later.fields[0] == ino and later.fields[4] == "1":
                    break  # a new file under a reused number
                if (later.kind == "W" and not later.by_program and later.fields[0] == ino
                        and int(later.fields[1]) < end and start < int(later.fields[1]) + int(later.fields[2])):
                    found.append(writer(later, bytes.fromhex(later.fields[3])))
                    break
        return found

    def node_lines(self, final_files):
        """Each node line's fate: "kept" when it is in its file at the end,
        else the fate of the last place it was written to, unless some
        replacement dropped it on the way."""
        fates = {}
        by_line = collections.defaultdict(list)
        for occurrence in self.occurrences:
            by_line[occurrence.line].append(occurrence)
        for line, occurrences in by_line.items():
            kind = NODE_LINE.fullmatch(line)[2]
            final = final_files["news" if kind == b"news" else "board"] or b""
            if line in final:
                fates[line] = ("kept", "")
                continue
            dropped = [o for o in occurrences if o.fate == "dropped by the replacement"]
            last = dropped[0] if dropped else occurrences[-1]
            fates[line] = (last.fate or "lost, and the log cannot tell how", last.by)
        return fates


# ---------------------------------------------------------------- the cases

def share_run(context, case_id, sharefs, mode, action, slowed, order, earlier=False):
    """Two copies of the program, one per machine, started one right after
    the other in `order`, with a game node writing through each machine's
    mount meanwhile. `earlier`: LORD's folder holds the ZORLA.CFG of an
    earlier install, which each copy writes over."""
    folders, machines = share_fixture(context, mode, action)
    if earlier:
        with open(os.path.join(folders.lord, "ZORLA.CFG"), "wb") as file:
            file.write(b"C:\\ZORLA\\\r\nC:\\LORD\\\r\nAn Old Board\r\nAn Old Sysop\r\nOFF\r\n")
        if IS_ROOT:
            os.chown(os.path.join(folders.lord, "ZORLA.CFG"), *[os.stat(folders.lord).st_uid, os.stat(folders.lord).st_gid])
    if action == "uninstall":
        # Installed once, from the first machine's folder.
        with open(os.path.join(folders.lord, STORED[mode]["list"]), "wb") as file:
            file.write(listed(machines[0].folders))
    initial = backing_state(folders.lord)
    plan = case_plan(sharefs, mode, folders, machines)
    plan["nodes"] = [{"name": m.letter, "mount": m.folders.lord, "names": USED_BY_NODES[mode],
                      # On SMB one node keeps the news locked for a while once
                      # a program is at work, as a DOS game under SHARE may.
                      "hold": 1.5 if mode == "smb" and m.letter == "A" else 0,
                      "post_every": POST_EVERY[mode]} for m in machines]
    plan["runs"] = [run_plan(folders, m, command_of(m, action, AROUND_RENAME if slowed else None))
                    for m in sorted(machines, key=lambda m: order.index(m.letter))]
    return judged(context, case_id, folders, machines, plan, initial, mode, action)


def stale_append_run(context, case_id, sharefs):
    """NFS: another machine's node that opened the news before the program
    appended writes its line at the end it saw then, over the program's
    first line, before the program reads its lines back (its flush slowed)."""
    folders, machines = share_fixture(context, "nfs", "install")
    initial = backing_state(folders.lord)
    plan = case_plan(sharefs, "nfs", folders, machines)
    plan["nodes"] = [{"name": "B", "mount": machines[1].folders.lord, "names": USED_BY_NODES["nfs"],
                      "ambush": {"server": os.path.join(folders.lord, STORED["nfs"]["news"]),
                                 "after": OPENING_NEWS[:40].hex()}}]
    plan["actimeo"] = 20000  # the node's view of the news stays the one from before the program, however slow the run
    plan["runs"] = [run_plan(folders, machines[0], command_of(machines[0], "install", "fsync:delay_enter=50000"))]
    result = judged(context, case_id, folders, machines[:1], plan, initial, "nfs", "install")
    if not any(key.startswith("program lines overwritten") for key in result.notes.get("share", {})):
        # Without it the case shows nothing.
        result.problems.append(("share: the proof's stale append missed the program's lines",
                                f"{case_id}: {result.notes.get('share')}"))
    return result


def run_plan(folders, machine, command):
    return {"tag": machine.letter, "command": command, "cwd": machine.folders.program,
            "out": os.path.join(folders.base, f"stdout-{machine.letter}"),
            "err": os.path.join(folders.base, f"stderr-{machine.letter}")}


def changes_outside_the_lock(events):
    """The program's changes in LORD's folder that a copy made while it did
    not hold the share's lock file: what it wrote there before it took the
    lock, or after it let go. Each as (copy's mount, what)."""
    lock_inodes = set()
    holding = {}          # pid -> whether it holds the lock file now
    found = []
    for event in events:
        if not event.by_program or not event.fields:
            continue
        f = event.fields
        if event.kind == "O" and len(f) > 5 and f[5].upper() == "ZORLACFG.LCK":
            lock_inodes.add(f[0])
            if int(f[2], 8) & 3:
                holding[event.pid] = True
            continue
        if event.kind == "U" and len(f) > 1 and f[1].upper() == "ZORLACFG.LCK":
            holding[event.pid] = False
            continue
        if f[0] in lock_inodes:
            continue
        changes = (event.kind in ("W", "T", "U", "R")
                   or (event.kind == "O" and (int(f[2], 8) & 3 or f[4] == "1")))
        if changes and not holding.get(event.pid):
            name = f[5] if event.kind == "O" and len(f) > 5 else f[1] if event.kind in ("U", "R") else f"inode {f[0]}"
            found.append((event.mount, f"{event.kind} {name}"))
    return found


def judged(context, case_id, folders, machines, plan, initial, mode, action):
    """Every property of a run of several nodes, from the server's folder
    and its log; what the share lost by itself goes to the notes."""
    names = STORED[mode]
    answer = in_namespace(plan, folders.base)
    problems, notes = [], collections.Counter()
    command = " & ".join(" ".join(r["command"]) for r in plan["runs"])
    if "runs" not in answer:
        problems.append(("share: the case could not run", str(answer.get("error"))))
        return finish(context, folders, case_id, problems, command)
    final = backing_state(folders.lord)
    problems += ending_problems(answer, folders)
    problems += list_problems(final, names, action, machines)
    problems += leftover_problems(final)
    replay = Replay(read_log(os.path.join(folders.base, "log")), initial, renames_need_closed=mode == "smb")
    problems += announcement_problems(final, names, action, replay, notes)
    # Every change goes under the lock file, and so after the share's notice
    # (said as the lock is taken): ZORLA.CFG of an earlier run as well.
    outside = changes_outside_the_lock(replay.events)
    if outside:
        problems.append(("share: a copy changed LORD's folder without holding the lock file",
                         "; ".join(f"the program on {mount}: {what}" for mount, what in outside[:4])))
    finals = {"news": named(final, names["news"]), "board": named(final, names["board"])}
    faults = collections.defaultdict(list)
    for line, (fate, by) in sorted(replay.node_lines(finals).items()):
        if (fate == "dropped by the replacement" or fate.startswith("lost, and")
                or (fate == "overwritten at a stale size" and by.startswith("the program"))):
            faults[(fate, by)].append(line.strip().decode())
        elif fate != "kept":
            notes[f"node lines {fate}" + (f" ({by})" if by.startswith("the program") else "")] += 1
    for (fate, by), lines in sorted(faults.items()):
        if fate == "dropped by the replacement":
            problems.append(("share: node lines that reached a file before its replacement were dropped by it",
                             f"{by} replaced it without {len(lines)} of them: {', '.join(lines[:3])}"))
        elif fate == "overwritten at a stale size":
            # Whatever the share's caches say, the program's own writes go
            # where nobody else's bytes stand.
            problems.append(("share: node lines written over by the program",
                             f"{by} wrote over {len(lines)} of them: {', '.join(lines[:3])}"))
        else:
            problems.append(("share: node lines lost, unexplained", f"{len(lines)}: {', '.join(lines[:3])}"))
    for overwriter in replay.program_lines_overwritten():
        notes[f"program lines overwritten at a stale size by {overwriter}"] += 1
    for (comm, mount, what), count in replay.refusals.items():
        who = "the program" if comm == PROGRAM_COMMAND else "a game node"
        notes[f"the share refused {who} on {mount}: {what}"] += count
    for node in answer.get("nodes", {}).values():
        for key, count in node.get("refused", {}).items():
            notes[f"node writes refused: {key}"] += count
    result = finish(context, folders, case_id, problems, command)
    result.notes["share"] = dict(notes)
    return result


def case_plan(sharefs, mode, folders, machines):
    return {"sharefs": sharefs, "mode": mode, "backing": folders.lord, "state": os.path.join(folders.base, "state"),
            "log": os.path.join(folders.base, "log"), "mounts": {m.letter: m.folders.lord for m in machines},
            "nodes": [], "timeout": TIME_OUT}


def ending_problems(answer, folders, timeout=TIME_OUT):
    problems = []
    for tag, run in sorted(answer["runs"].items()):
        with open(os.path.join(folders.base, f"stderr-{tag}"), "rb") as file:
            said = [line for line in file.read().decode(errors="replace").splitlines()
                    if "note:" not in line and "warning:" not in line]
        if run["hung"]:
            problems.append(("share: the program hung", f"copy {tag} still ran after {timeout:.0f} s"))
        elif run["code"] != 0:
            problems.append(("share: a copy did not end with exit code 0",
                             f"copy {tag}: exit code {run['code']} signal {run['signal']}: {' / '.join(said)[:300]}"))
    return problems


def list_problems(final, names, action, machines):
    content = named(final, names["list"])
    if content is None:
        return [("share: 3RDPARTY.DAT is missing", "")]
    problems = []
    entries = [line for line in content.split(b"\r\n") if b"ZORLA.EXE" in line.upper()]
    wanted = 1 if action == "install" else 0
    if len(entries) != wanted:
        problems.append(("share: not one Zorla entry in 3RDPARTY.DAT after installing, or some after uninstalling",
                         f"{len(entries)} after {len(machines)} {action}{'s' if len(machines) > 1 else ''}: {entries}"))
    allowed = [LIST + entry_lines(m.folders) for m in machines] if action == "install" else [LIST]
    if content not in allowed:
        problems.append(("share: 3RDPARTY.DAT is not its other lines byte for byte and the entry",
                         f"{len(content)} bytes: {content[:200]!r}"))
    return problems


def leftover_problems(final):
    left = sorted(name for name in final if LEFT_BEHIND.search(name))
    return [("share: files left in LORD's folder", ", ".join(left))] if left else []


def announcement_problems(final, names, action, replay, notes):
    news_lines = OPENING_NEWS if action == "install" else CLOSING_NEWS
    message = SPEAKER + (OPENING_MESSAGE if action == "install" else CLOSING_MESSAGE)
    problems = []
    for key, block, what in (("news", news_lines, "the news announcement"), ("board", message, "the board's message")):
        content = named(final, names[key]) or b""
        if block in content:
            continue
        after = replay.overwritten_after_check(block)
        if after:
            notes[f"{what} overwritten at a stale size after the program had read it back ({after})"] += 1
            continue
        torn = [line for line in block.split(b"\r\n") if line and line not in content]
        problems.append((f"share: {what} is not there whole",
                         f"missing {torn or 'its lines together'}; {names[key]} ends {content[-120:]!r}"))
    for event, before, after, _ in replay.replacements:
        if event.fields[1].upper() != names["board"].upper():
            continue
        lines = [line + b"\r\n" for line in before.split(b"\r\n")[:-1]]
        rotated = b"".join((lines[2:18] + [b"\r\n"] * 16)[:16]) + message
        rest = after[len(rotated):]
        if not after.startswith(rotated) or NODE_LINE.sub(b"", rest):
            problems.append(("share: the board was not rotated as read",
                             f"by the program on {event.mount}: {after[:120]!r}... against {rotated[:120]!r}..."))
    return problems


def lock_run(context, case_id, sharefs, mode, age, slowed_look=False):
    """A lock file of another machine's in LORD's folder: `age` seconds old.
    `slowed_look`: each look of the program's at it is slowed between its
    open and its read, so that the other machine removes it in the middle
    of one (SMB names the file gone at once, and its open file with it)."""
    folders, machines = share_fixture(context, mode, "install")
    lock = os.path.join(folders.lord, "ZORLACFG.LCK")
    started = int(time.time()) - age
    with open(lock, "w") as file:
        file.write(FOREIGN_LOCK.format(started=started))
    os.utime(lock, (started, started))
    if IS_ROOT:
        os.chown(lock, 65534, 65534)
    plan = case_plan(sharefs, mode, folders, machines[:1])
    command = command_of(machines[0], "install")
    if slowed_look:
        at = command.index("strace") if "strace" in command else command.index(
            os.path.join(machines[0].folders.program, "zorlacfg.exe"))
        command[at:at] = ["strace", "-qq", "-o", "/dev/null", "-P", os.path.join(machines[0].folders.lord, "ZORLACFG.LCK"),
                          "-e", "inject=read:delay_enter=200000"]
    plan["runs"] = [run_plan(folders, machines[0], command)]
    plan["timeout"] = LOCK_TIME_OUT
    fresh = age < 600
    if fresh:
        # The other machine finishes after a while and removes its lock file.
        plan["release"] = {"after": FRESH_LOCK_WAIT, "lock": lock}
    before = backing_state(folders.lord)
    answer = in_namespace(plan, folders.base)
    problems = []
    if "runs" not in answer:
        return finish(context, folders, case_id, [("share: the case could not run", str(answer.get("error")))],
                      "the lock case")
    run = answer["runs"]["A"]
    with open(os.path.join(folders.base, "stderr-A"), "rb") as file:
        said = file.read().decode(errors="replace")
    if fresh:
        seen = answer.get("release", {})
        if not seen.get("running"):
            problems.append(("share: a fresh lock file of another machine's was not waited for",
                             f"the program had ended within {FRESH_LOCK_WAIT} s, with exit code {run['code']}"))
        changed = sorted(name for name in set(before) | set(seen.get("state", {}))
                         if before.get(name, (0, b""))[1].hex() != seen.get("state", {}).get(name))
        if changed:
            problems.append(("share: a fresh lock file of another machine's was not waited for",
                             f"while it stood, these changed: {changed}"))
        if run["wall"] > FRESH_LOCK_WAIT + 10:
            problems.append(("share: the program did not go on once the lock file was gone",
                             f"it ended {run['wall'] - FRESH_LOCK_WAIT:.1f} s after"))
    else:
        if run["wall"] > 8:
            problems.append(("share: a lock file ten minutes old was not taken over", f"the run took {run['wall']:.1f} s"))
        if "took over the lock file" not in said:
            problems.append(("share: taking over an old lock file was not said", said.strip()[-200:]))
    final = backing_state(folders.lord)
    problems += ending_problems(answer, folders, LOCK_TIME_OUT)
    problems += list_problems(final, STORED[mode], "install", machines[:1])
    problems += leftover_problems(final)
    return finish(context, folders, case_id, problems, " ".join(plan["runs"][0]["command"]))


def fifo_lock_run(context, case_id, sharefs, mode):
    """The BBS user's named pipe where the share's lock file goes: an open
    of it would wait for a writer for ever. The program, as root, refuses
    it at once, names it, and changes nothing."""
    folders, machines = share_fixture(context, mode, "install")
    lock = os.path.join(folders.lord, "ZORLACFG.LCK")
    os.mkfifo(lock, 0o666)
    if IS_ROOT:
        os.chown(lock, 65534, 65534)
    plan = case_plan(sharefs, mode, folders, machines[:1])
    plan["runs"] = [run_plan(folders, machines[0], command_of(machines[0], "install"))]
    plan["timeout"] = 10.0
    before = backing_state(folders.lord)
    answer = in_namespace(plan, folders.base)
    if "runs" not in answer:
        return finish(context, folders, case_id, [("share: the case could not run", str(answer.get("error")))],
                      "the named pipe case")
    run = answer["runs"]["A"]
    with open(os.path.join(folders.base, "stderr-A"), "rb") as file:
        said = file.read().decode(errors="replace")
    problems = []
    if run["hung"] or run["wall"] > 8:
        problems.append(("share: a named pipe as the lock file held the program", f"it ran {run['wall']:.1f} s"))
    elif run["code"] == 0 or "ZORLACFG.LCK" not in said:
        problems.append(("share: a named pipe as the lock file was not refused and named",
                         f"exit code {run['code']}: {said.strip()[-200:]}"))
    after = backing_state(folders.lord)
    changed = sorted(name for name in set(before) | set(after) if before.get(name, (0, b""))[1] != after.get(name, (0, b""))[1])
    if changed:
        problems.append(("share: a refused lock file let the program change files", f"changed: {changed}"))
    if not stat.S_ISFIFO(os.lstat(lock).st_mode):
        problems.append(("share: the user's named pipe was not left as it stood", lock))
    return finish(context, folders, case_id, problems, " ".join(plan["runs"][0]["command"]))


def cases(context):
    sharefs = prerequisites(context.workspace.root)
    if not sharefs:
        return
    for mode in MODES:
        for action in ("install", "uninstall"):
            for pace in ("plain", "slowed"):
                for repeat in range(1, REPEATS + 1):
                    # Either machine may start first.
                    order = "AB" if repeat % 2 else "BA"
                    case_id = f"share/{mode}/two-{action}s/{pace}/{order[0]}-first-{repeat}"
                    yield case_id, guarded(case_id, lambda c=case_id, m=mode, a=action, s=pace == "slowed", o=order:
                                           share_run(context, c, sharefs, m, a, s, o))
        case_id = f"share/{mode}/two-installs/over-an-earlier-ZORLA.CFG"
        yield case_id, guarded(case_id, lambda c=case_id, m=mode: share_run(context, c, sharefs, m, "install", False, "AB",
                                                                          earlier=True))
        for age, name in ((5, "fresh"), (11 * 60, "ten-minutes-old")):
            case_id = f"share/{mode}/foreign-lock-file/{name}"
            yield case_id, guarded(case_id, lambda c=case_id, m=mode, a=age: lock_run(context, c, sharefs, m, a))
        case_id = f"share/{mode}/foreign-lock-file/removed-while-looked-at"
        yield case_id, guarded(case_id, lambda c=case_id, m=mode: lock_run(context, c, sharefs, m, 5, True))
        case_id = f"share/{mode}/lock-file-a-named-pipe"
        yield case_id, guarded(case_id, lambda c=case_id, m=mode: fifo_lock_run(context, c, sharefs, m))
    case_id = "share/nfs/news-overwritten-before-its-read-back"
    yield case_id, guarded(case_id, lambda: stale_append_run(context, case_id, sharefs))


def summary(results):
    """What the shares did themselves, over all runs: reported, not failed."""
    totals = collections.Counter()
    for result in results:
        totals.update(result.notes.get("share", {}))
    return [f"  share: {count} {what}" for what, count in sorted(totals.items())]


# ---------------------------------------------------------------- inside the namespace

def mounted(path):
    return os.stat(path).st_dev != os.stat(os.path.dirname(path)).st_dev


def mount_share(plan, letter, path):
    options = (f"mode={plan['mode']},mount={letter},state={plan['state']},actimeo={plan.get('actimeo', 2000)},"
               f"closetimeo={CLOSE_TIME_OUT},"
               "allow_other,default_permissions,"
               f"fsname=sharefs,subtype=sharefs" + (f",log={plan['log']}" if plan.get("log") else ""))
    daemon = subprocess.Popen([plan["sharefs"], plan["backing"], path, "-f", "-s", "-o", options],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline and daemon.poll() is None and not mounted(path):
        time.sleep(0.02)
    if not mounted(path):
        daemon.kill()
        raise RuntimeError(f"sharefs did not mount {path}: {daemon.stderr.read().decode(errors='replace').strip()}")
    return daemon


def unmount(path, daemon):
    if subprocess.run(["umount", path], capture_output=True).returncode != 0:
        subprocess.run(["umount", "-l", path], capture_output=True)
    try:
        daemon.wait(timeout=5)
    except subprocess.TimeoutExpired:
        daemon.kill()
        daemon.wait()


def run_case(plan_path):
    with open(plan_path) as file:
        plan = json.load(file)
    answer = {}
    daemons = {}
    try:
        for letter, path in plan["mounts"].items():
            daemons[letter] = mount_share(plan, letter, path)
        answer["mounted"] = True
        if plan.get("probe"):
            return answer
        nodes = {node["name"]: subprocess.Popen([sys.executable, "-B", __file__, "node", json.dumps(node)],
                                                stdout=subprocess.PIPE, stderr=subprocess.PIPE) for node in plan["nodes"]}
        for node in nodes.values():
            node.stdout.readline()  # ready: its stop is reported from now on
        time.sleep(0.15)  # some node lines before the programs read
        runs = {}
        for run in plan["runs"]:
            with open(run["out"], "wb") as out, open(run["err"], "wb") as err:
                runs[run["tag"]] = (subprocess.Popen(run["command"], cwd=run["cwd"], stdin=subprocess.DEVNULL,
                                                     stdout=out, stderr=err, env={"PATH": "/usr/bin:/bin", "LANG": "C"},
                                                     start_new_session=True), time.monotonic())
        if plan.get("release"):
            time.sleep(plan["release"]["after"])
            answer["release"] = {"running": all(p.poll() is None for p, _ in runs.values()),
                                 "state": {name: content.hex() for name, (_, content) in
                                           backing_state(plan["backing"]).items()}}
            try:
                os.unlink(plan["release"]["lock"])
            except FileNotFoundError:
                pass  # taken over already: the judge says so
        answer["runs"] = {}
        for tag, (process, started) in runs.items():
            hung = False
            try:
                process.wait(timeout=max(1, plan["timeout"] - (time.monotonic() - started)))
            except subprocess.TimeoutExpired:
                hung = True
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
            code = process.returncode
            answer["runs"][tag] = {"code": code if code >= 0 else None, "signal": -code if code < 0 else None,
                                   "hung": hung, "wall": time.monotonic() - started}
        time.sleep(0.1)  # and some after
        answer["nodes"] = {}
        for name, node in nodes.items():
            node.send_signal(signal.SIGTERM)
            out, err = node.communicate(timeout=20)
            try:
                answer["nodes"][name] = json.loads(out.decode().strip().splitlines()[-1])
            except (ValueError, IndexError):
                answer["nodes"][name] = {"failed": err.decode(errors="replace").strip().splitlines()[-1:]}
        # The last closes reach the servers a moment after the processes end.
        deadline = time.monotonic() + 2
        while time.monotonic() < deadline and any(n.startswith(".nfs") for n in os.listdir(plan["backing"])):
            time.sleep(0.05)
    except Exception as problem:  # the proof's own fault, said in the answer
        answer["error"] = f"{type(problem).__name__}: {problem}"
    finally:
        for letter, daemon in daemons.items():
            unmount(plan["mounts"][letter], daemon)
        print(json.dumps(answer), flush=True)


# ---------------------------------------------------------------- a game node

def stale_appender(plan):
    """A node of another machine that opened the news before the program
    appended to it: once the server's file shows the program's lines, it
    appends one line through that descriptor, at the end it saw, over them.
    The server's file is watched only to time the write."""
    stop = StopFlag()
    handle = os.open(os.path.join(plan["mount"], plan["names"]["news"]), os.O_WRONLY | os.O_APPEND)
    wanted = bytes.fromhex(plan["ambush"]["after"])
    report = {"news": 0, "refused": collections.Counter()}
    while not stop.raised and not report["news"]:
        with open(plan["ambush"]["server"], "rb") as file:
            if wanted in file.read():
                try:
                    os.write(handle, b"`2Node B news 000001\r\n")
                    report["news"] = 1
                except OSError as error:
                    report["refused"][f"news {errno.errorcode.get(error.errno, error.errno)}"] += 1
                    break
        time.sleep(0.001)
    os.close(handle)
    while not stop.raised:
        time.sleep(0.01)
    print(json.dumps(report))


def game_node(plan_text):
    """A node of the game on one machine: appends numbered news lines with
    O_APPEND under a lock of the whole news file, posts two-line messages on
    the board as DOS programs append (open, seek to the end, write the lines
    a moment apart), and reads the list, until stopped. With "hold", once a
    program's lock file shows, it keeps the news locked for that long."""
    plan = json.loads(plan_text)
    if plan.get("ambush"):
        return stale_appender(plan)
    stop = StopFlag()
    me, mount, names = plan["name"], plan["mount"], plan["names"]
    news, board, the_list = (os.path.join(mount, names[key]) for key in ("news", "board", "list"))
    report = {"news": 0, "board": 0, "reads": 0, "refused": collections.Counter(), "holds": 0}
    numbers = {"news": 0, "board": 0}
    held, hold_until, armed = None, 0.0, True
    next_post = time.monotonic() + random.uniform(0, plan["post_every"])
    next_read = time.monotonic()

    def refused(what, error):
        report["refused"][f"{what} {errno.errorcode.get(error.errno, error.errno)}"] += 1

    while not stop.raised:
        now = time.monotonic()
        if plan.get("hold"):
            if held is None and armed and "ZORLACFG.LCK" in (n.upper() for n in os.listdir(mount)):
                try:
                    held = os.open(news, os.O_WRONLY | os.O_APPEND)
                    for attempt in range(100):  # the other node's lock is short
                        try:
                            fcntl.lockf(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
                            break
                        except OSError:
                            if attempt == 99:
                                raise
                            time.sleep(0.001)
                    hold_until, armed = time.monotonic() + plan["hold"], False
                    report["holds"] += 1
                except OSError as error:
                    refused("hold", error)
                    if held is not None:
                        os.close(held)
                    held = None
            elif held is not None and now >= hold_until:
                os.close(held)  # the lock goes with the close
                held = None
            elif held is None and not armed and "ZORLACFG.LCK" not in (n.upper() for n in os.listdir(mount)):
                armed = True
        numbers["news"] += 1
        line = b"`2Node %s news %06d\r\n" % (me.encode(), numbers["news"])
        try:
            if held is not None:
                os.write(held, line)
            else:
                handle = os.open(news, os.O_WRONLY | os.O_APPEND)
                try:
                    for _ in range(20):
                        try:
                            fcntl.lockf(handle, fcntl.LOCK_EX | fcntl.LOCK_NB)
                            break
                        except OSError:
                            time.sleep(0.001)
                    os.write(handle, line)
                finally:
                    os.close(handle)
            report["news"] += 1
        except OSError as error:
            refused("news", error)
        if now >= next_post:
            next_post = now + plan["post_every"]
            numbers["board"] += 1
            try:
                handle = os.open(board, os.O_RDWR)
                try:
                    os.lseek(handle, 0, os.SEEK_END)
                    os.write(handle, b"  `%%Node %s speaker %06d\r\n" % (me.encode(), numbers["board"]))
                    time.sleep(0.008)
                    os.write(handle, b"  `0Node %s message %06d\r\n" % (me.encode(), numbers["board"]))
                finally:
                    os.close(handle)
                report["board"] += 1
            except OSError as error:
                refused("board", error)
        if now >= next_read:
            next_read = now + 0.03
            try:
                with open(the_list, "rb") as file:
                    if not file.read():
                        report["refused"]["list read empty"] += 1
                report["reads"] += 1
            except OSError as error:
                refused("list read", error)
        time.sleep(0.003)
    if held is not None:
        os.close(held)
    print(json.dumps(report))


if __name__ == "__main__":
    role, argument = sys.argv[1:3]
    {"case": run_case, "node": game_node}[role](argument)
