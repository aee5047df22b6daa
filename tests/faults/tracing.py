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
        first = re.match(r"^(\d+)(?:<([^>]*)>)?(?:,|$)", args)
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
    """Marks what each call is for, following each descriptor from its open:

    presence  - a presence test: opened for reading and closed unread. Its
                failure means "the file is not there", by design.
    lookup    - a name looked up without regard to case: lstat of the exact
                spelling, then a directory listing. Its failure may only
                leave the result unchanged.
    harmless  - fcntl clearing O_NONBLOCK after an open, and closing a
                directory after its flush: neither can lose anything.
    checked   - every other call: its failure must stop the program with the
                runtime error of the mapped DOS code."""
    roles = {}  # descriptor -> role of the open it came from
    for index, call in enumerate(calls):
        if call.name == "openat":
            role = open_role(call, calls[index + 1:])
            call.kind = {"presence": "presence", "scan": "lookup"}.get(role, "checked")
            call.direction = "read" if role in ("presence", "read", "scan") else "write"
            if call.result >= 0:
                roles[call.result] = role
            continue
        role = roles.get(call.fd)
        if call.name == "close" and call.fd in roles:
            del roles[call.fd]
        if call.name == "newfstatat" and "AT_SYMLINK_NOFOLLOW" in call.args:
            call.kind, call.direction = "lookup", "read"
        elif role == "presence":
            call.kind = "presence"
        elif role == "scan" or (role is None and call.fd is not None and call.name in ("newfstatat", "getdents64", "close")):
            # A descriptor whose open was not watched is a directory being
            # listed above the two folders: every file open in them is watched.
            call.kind = "lookup"
        elif call.name == "fcntl" or (call.name == "close" and role == "directory flush"):
            call.kind = "harmless"
        if call.name in ("read", "pread64", "getdents64") or role in ("presence", "read", "scan"):
            call.direction = "read"
    # The look-up of a name belongs to the operation that follows it: failing
    # on the way to a presence test, it too may only mean "not there".
    following = None
    for call in reversed(calls):
        if call.kind == "lookup":
            if following == "presence":
                call.kind = "presence"
        else:
            following = call.kind if call.name == "openat" else None
    return calls


def open_role(call, later):
    flags = call.args
    if "O_DIRECTORY" in flags:
        return "scan" if "O_NONBLOCK" in flags else "directory flush"
    if "O_WRONLY" in flags or "O_RDWR" in flags:
        return "write"
    if call.result < 0:
        return "presence"  # not there in this run: only a presence test opens a missing file
    for other in later:
        if other.fd == call.result:
            if other.name in ("read", "pread64"):
                return "read"
            if other.name == "close":
                return "presence"
    return "read"
