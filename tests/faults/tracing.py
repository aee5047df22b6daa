# The program's file system calls as strace sees them: which calls touch the
# program's folder and LORD's folder, in what order, and what each one is for.
import os
import re
from dataclasses import dataclass

# A line of `strace -y`: name(arguments) = result, descriptors shown as 3</path>.
LINE = re.compile(r"^(?P<name>\w+)\((?P<args>.*)\)\s+=\s+(?P<result>-?\d+|0x[0-9a-f]+|\?)(?P<rest>.*)$")
DESCRIPTOR = re.compile(r"(?<![\w<])(\d+)<([^>]*)>")
STRING = re.compile(r'"((?:[^"\\]|\\.)*)"')
DATA_CALLS = ("read", "pread64", "write", "pwrite64", "readlink")


@dataclass
class Call:
    number: int      # place in the trace
    name: str
    ordinal: int     # how many calls of this name up to this one: strace's count for when=
    args: str
    result: int
    paths: list      # paths named by the call, as strings or through descriptors
    fd: int | None   # the descriptor the call works on, if any
    fd_path: str | None
    opened: str | None = None  # for an openat that succeeded: the path of the new descriptor
    injected: bool = False     # strace made this call fail
    kind: str = "checked"      # see classify()
    direction: str = "write"   # "read" or "write": which DOS code an I/O error maps to

    @property
    def label(self):
        return f"{self.name}#{self.ordinal}"

    def describe(self, base):
        shown = self.args.replace(base + "/", "")
        shown = re.sub(r"AT_FDCWD<[^>]*>", "AT_FDCWD", shown)
        return f"{self.name}({shown[:110]}) = {self.result}  [{self.kind}]"


def strace_prefix(trace_file, paths=(), inject=None, user=None, environment=None, decode=True):
    # (No --seccomp-bpf: with it strace counts the calls for when= otherwise.)
    command = ["strace", "-qq", "-o", trace_file]
    if decode:
        command += ["-y", "-s", "48"]  # descriptors' paths: needed to find the calls, not to repeat them
    for path in paths:
        command += ["-P", path]
    if inject:
        command += ["-e", "inject=" + inject]
    if user:
        command += ["-u", user]
    for key, value in (environment or {}).items():
        command += ["-E", f"{key}={value}"]
    return command


def parse(trace_text):
    calls, counts = [], {}
    for line in trace_text.splitlines():
        match = LINE.match(line)
        if not match:
            continue
        name, args = match["name"], match["args"]
        counts[name] = counts.get(name, 0) + 1
        descriptors = DESCRIPTOR.findall(args)
        # A file renamed over or removed since shows as "9</path>(deleted)".
        first = re.match(r"^(\d+)(?:<([^>]*)>(?:\(deleted\))?)?(?:,|$)", args)
        fd, fd_path = (int(first[1]), first[2]) if first else (None, None)
        # Data read or written is no path, even when it looks like one.
        strings = [] if name in DATA_CALLS else [decode(s) for s in STRING.findall(args)]
        paths = [s for s in strings if s.startswith("/")] + [p for _, p in descriptors]
        opened = None
        result = int(match["result"], 0) if match["result"] != "?" else -1
        if name == "openat" and result >= 0:
            found = re.match(r"<([^>]*)>", match["rest"])
            opened = found.group(1) if found else None
        calls.append(Call(len(calls), name, counts[name], args, result, paths, fd, fd_path, opened,
                          injected="(INJECTED)" in match["rest"]))
    return calls


def decode(text):
    return re.sub(r"\\(.)", r"\1", text)


def inside(path, folders):
    return any(path == top or path.startswith(top + "/") for top in (folders.program, folders.lord))


def paths_touched(calls, folders):
    """Every path string of the two folders the program used, relative to the
    run's base folder, except the program file itself (its start)."""
    program_file = os.path.join(folders.program, "zorlacfg.exe")
    touched = set()
    for call in calls:
        for path in call.paths:
            if inside(path, folders) and path != program_file:
                touched.add(os.path.relpath(path, folders.base) + ("/" if path.endswith("/") else ""))
    return sorted(touched)


def absolute(relative_paths, folders):
    return [os.path.join(folders.base, path) for path in relative_paths]


def classify(calls):
    """Marks what each call is for, following each descriptor from its open.
    Names are walked through open folders, so each operation first looks its
    name up (a run of calls on folders: a look-up), then acts on it.

    presence  - a presence test: opened for reading and closed unread, or a
                name looked up and found missing. Its failure means "the file
                is not there", by design.
    walk      - the look-up of a name for any other operation: its failure
                must stop the program as the operation's own would.
    harmless  - fcntl on an open file, a lock given back, a folder closed,
                a file read and since replaced closed, root's look at its
                own program file: none of them can lose anything.
    checked   - every other call: its failure must stop the program with the
                runtime error of the mapped DOS code."""
    files = {}       # descriptor -> role of the file open it came from
    names = {}       # descriptor -> (folder descriptor, name) it was opened by
    superseded = set()  # descriptors of files read whose name a rename has since given another file
    seen = set()     # folder descriptors seen so far
    lookup = None    # the look-up being traced
    lookups = []

    def start():
        nonlocal lookup
        lookup = {"calls": [], "latest": None, "upper": {}, "next": None}
        lookups.append(lookup)

    for index, call in enumerate(calls):
        if call.name == "openat" and "O_DIRECTORY" in call.args:
            listing = (STRING.findall(call.args) or [""])[0] == "."
            if call.args.startswith("AT_FDCWD") or lookup is None:
                start()
            lookup["calls"].append(call)
            if call.result >= 0:
                seen.add(call.result)
                if not listing:
                    lookup["latest"] = call.result
            continue
        if call.fd is not None and call.fd not in files and call.name in LOOKUP_CALLS:
            if call.name == "newfstatat" and "AT_EMPTY_PATH" in call.args and call.fd not in seen:
                start()  # a folder opened outside the watched paths, seen for the first time
                lookup["latest"] = call.fd
                seen.add(call.fd)
            elif call.name == "newfstatat" and "AT_SYMLINK_NOFOLLOW" in call.args:
                name = (STRING.findall(call.args) or [""])[0]
                # The entry found by listing a folder, or the name as spelled
                # in a folder that cannot be listed, follows its upper-case
                # try; a walk goes on in the folder it has just entered.
                goes_on = lookup is not None and (call.fd == lookup["latest"] or (
                    name != name.upper() and lookup["upper"].get(call.fd) == name.upper()))
                if not goes_on:
                    start()
                lookup["upper"][call.fd] = name.upper()
                lookup["latest"] = None
            elif lookup is None:
                start()
            lookup["calls"].append(call)
            if call.name == "close":
                seen.discard(call.fd)
            continue
        if call.name == "flock" and "LOCK_UN" in call.args:
            call.kind = "harmless"  # a lock given back, at the end of an action: no look-up's purpose
            continue
        if (call.name == "newfstatat" and call.args.startswith("AT_FDCWD") and "AT_SYMLINK_NOFOLLOW" in call.args) or \
                call.name == "lgetxattr":
            # Root's look at who could replace the program file, its path
            # from "/" and the ACLs on it: it decides a warning alone, and
            # no file's fate.
            call.kind = "harmless"
            continue
        if call.name == "close" and call.fd in superseded:
            # The old file of a replacement, let go of once the new one has
            # its name (and the screen shows it): nothing of it is kept, and
            # it tells nothing of a look-up that came before it.
            call.kind = "harmless"
            del files[call.fd]
            names.pop(call.fd, None)
            superseded.discard(call.fd)
            continue
        if lookup is not None:
            lookup["next"] = call  # the call that ends a look-up tells what it was for
            lookup = None
        if call.name == "openat":
            role = open_role(call, calls[index + 1:])
            call.kind = "presence" if role == "presence" else "checked"
            call.direction = "read" if role in ("presence", "read") else "write"
            if call.result >= 0:
                files[call.result] = role
                names[call.result] = (call.fd, (STRING.findall(call.args) or [""])[0])
            continue
        if call.name == "renameat" and call.result == 0:
            target = re.match(r"\s*\d+[^,]*,\s*\"[^\"]*\",\s*(\d+)[^,]*,\s*\"([^\"]*)\"", call.args)
            if target:
                place = (int(target.group(1)), target.group(2))
                superseded |= {fd for fd, opened in names.items() if opened == place and files.get(fd) == "read"}
        role = files.get(call.fd)
        if call.name == "close" and call.fd in files:
            del files[call.fd]
            names.pop(call.fd, None)
        if call.name == "fcntl" and "F_DUPFD" in call.args and role is not None and call.result >= 0:
            files[call.result] = role  # a second descriptor of the same open file
            names[call.result] = names.get(call.fd)
        if role == "presence":
            call.kind = "presence"
        elif call.name == "fcntl" and role is not None and "F_DUPFD" not in call.args:
            call.kind = "harmless"
        elif call.name == "flock" and "LOCK_UN" in call.args:
            call.kind = "harmless"
        if call.name in ("read", "pread64") or role in ("presence", "read"):
            call.direction = "read"
    for found in lookups:
        following = found["next"]
        presence = following is None or following.kind == "presence"
        for call in found["calls"]:
            call.kind = "presence" if presence else ("harmless" if call.name == "close" else "walk")
            call.direction = "read" if presence else following.direction
    return calls


# fstatfs: what a folder lives on, asked while a name is looked up there (a
# share is asked once more before a name counts as missing).
LOOKUP_CALLS = ("newfstatat", "getdents64", "readlinkat", "fcntl", "close", "fstatfs")


def open_role(call, later):
    if "O_WRONLY" in call.args or "O_RDWR" in call.args:
        return "write"
    if call.result < 0:
        return "presence"  # not there in this run: only a presence test opens a missing file
    for other in later:
        if other.fd == call.result:
            if other.name in ("read", "pread64") or (other.name == "fcntl" and "F_DUPFD" in other.args):
                return "read"
            if other.name == "close":
                return "presence"
    return "read"
