# The three runs every fault is tried against (Install with a list, news and
# board; Install with no list; Uninstall), and what each host file may hold.
import os
import re
import stat
from dataclasses import dataclass, field

from fixture import HostFile

ENTRY_MENU_TEXT = b"`5Zorla's Bistro`2"
OPENING_NEWS = (b"  `5Zorla `2was seen hanging an '`%OPEN`2' sign on her bistro door today!\r\n"
                b"                                `2-`0=`2-`0=`2-`0=`2-\r\n")
CLOSING_NEWS = (b"  `5Zorla `2was seen hanging a '`%CLOSED`2' sign on her bistro door today!\r\n"
                b"                                `2-`0=`2-`0=`2-`0=`2-\r\n")
SPEAKER = b"  `%Zorla:\r\n"
OPENING_MESSAGE = b"  `0Hey, `#everyone`0... Come visit my house sometime.. Mwah!\r\n"
CLOSING_MESSAGE = b"  `0My crazy cook, `%Brusko`0, smashed my place up today!\r\n"
# The header of a list the program creates carries the date and time.
CREATED_HEADER = re.compile(rb";3RDPARTY\.DAT file created by Zorla'y Bistro v1\.5 \d\d/\d\d/\d+ \d\d:\d\d:\d\d\r\n")
HEADER_TOKEN = b"<created header>\r\n"

LIST = (b";LORD 3rd party list\r\n"
        b"C:\\LORD\\IGM\\BARAK.EXE\r\n"
        b"`2Barak's House\r\n"
        b"C:\\LORD\\IGM\\FLAG.EXE *\r\n"
        b"`0Capture the flag\r\n")
NEWS = b"`2Barak `0was seen in the forest.\r\n`0-=-=-\r\n"
BOARD = b"".join(b"  `%%Speaker %d:\r\n  `0Message %d\r\n" % (n, n) for n in range(1, 11))  # 20 lines


def entry_lines(folders):
    return folders.program_slash.encode() + b"ZORLA.EXE *\r\n" + ENTRY_MENU_TEXT + b"\r\n"


def rotated(board, message):
    lines = board.split(b"\r\n")[:-1]
    kept = (lines[2:18] + [b""] * 16)[:16]
    return b"".join(line + b"\r\n" for line in kept) + SPEAKER + message


def normalised(content):
    return CREATED_HEADER.sub(HEADER_TOKEN, content)


# What a host file may hold at any moment: before, after, or (for appended
# lines, which reach the file in one write) the old text with a prefix of
# the new lines, and never anything else.
@dataclass
class Replaced:
    old: bytes
    new: bytes

    def allows(self, content):
        return content in (self.old, self.new)


@dataclass
class Appended:
    old: bytes
    added: bytes

    @property
    def new(self):
        return self.old + self.added

    def allows(self, content):
        return content.startswith(self.old) and self.added.startswith(content[len(self.old):])


@dataclass
class Created:
    """A list made where there was none: created empty, given its header,
    then the entry; each step is a list LORD can read."""
    added: bytes

    @property
    def new(self):
        return HEADER_TOKEN + self.added

    def allows(self, content):
        content = normalised(content)
        return content in (b"", HEADER_TOKEN) or (
            content.startswith(HEADER_TOKEN) and self.added.startswith(content[len(HEADER_TOKEN):]))


@dataclass
class Scenario:
    name: str
    lord_files: callable     # folders -> {name: HostFile}
    program_files: callable  # folders -> {name: bytes}
    keys: callable           # folders -> bytes
    expectations: callable   # folders -> {host file name: Replaced | Appended | Created}


def configure_keys():
    return b"cthe dragon's lair\rjoe sysop\ry"


def install_keys(folders, list_missing=False):
    return (configure_keys() + b"i" + folders.lord_slash.encode() + b"\r" + (b" " if list_missing else b"")
            + b"\r" + b" ")


def uninstall_keys(folders):
    # The configuration names the program's own folder, so the list is asked
    # for; typing replaces the preset in the line editor.
    return b"u" + folders.lord_slash.encode() + b"\r" + b" " + b"n"


def earlier_configuration(folders):
    return {"ZORLACFG.CFG": (folders.program_slash + "\r\n" + folders.program_slash.upper()
                             + "\r\nThe Dragon's Lair\r\nJoe Sysop\r\nON").encode()}


HOST_FILES = {"LOGNOW.TXT": HostFile(NEWS, 0o664), "bar.txt": HostFile(BOARD, 0o640)}

SCENARIOS = [
    Scenario("install", lambda folders: {"3RDPARTY.DAT": HostFile(LIST, 0o600), **HOST_FILES},
             lambda folders: {}, lambda folders: install_keys(folders) + b"q",
             lambda folders: {"3RDPARTY.DAT": Appended(LIST, entry_lines(folders)),
                              "LOGNOW.TXT": Appended(NEWS, OPENING_NEWS),
                              "bar.txt": Replaced(BOARD, rotated(BOARD, OPENING_MESSAGE))}),
    Scenario("install-no-list", lambda folders: dict(HOST_FILES),
             lambda folders: {}, lambda folders: install_keys(folders, list_missing=True) + b"q",
             lambda folders: {"3RDPARTY.DAT": Created(entry_lines(folders)),
                              "LOGNOW.TXT": Appended(NEWS, OPENING_NEWS),
                              "bar.txt": Replaced(BOARD, rotated(BOARD, OPENING_MESSAGE))}),
    Scenario("uninstall", lambda folders: {"3RDPARTY.DAT": HostFile(listed(folders), 0o600), **HOST_FILES},
             earlier_configuration, lambda folders: uninstall_keys(folders) + b"q",
             lambda folders: {"3RDPARTY.DAT": Replaced(listed(folders), LIST),
                              "LOGNOW.TXT": Appended(NEWS, CLOSING_NEWS),
                              "bar.txt": Replaced(BOARD, rotated(BOARD, CLOSING_MESSAGE))}),
]


def listed(folders):
    """The sample list with the add-on's entry between the two others."""
    head, tail = LIST.split(b"C:\\LORD\\IGM\\FLAG.EXE")
    return head + entry_lines(folders) + b"C:\\LORD\\IGM\\FLAG.EXE" + tail


@dataclass
class Snapshot:
    """Names, bytes and metadata of every entry of both folders."""
    entries: dict = field(default_factory=dict)  # relative path -> (kind, content or target, mode, uid, gid)

    @classmethod
    def take(cls, folders, skip=("zorlacfg.exe",)):
        snapshot = cls()
        for top in (folders.program, folders.lord):
            for name in sorted(os.listdir(top)):
                if name in skip:
                    continue
                path = os.path.join(top, name)
                info = os.lstat(path)
                if stat.S_ISLNK(info.st_mode):
                    value = ("link", os.readlink(path))
                elif stat.S_ISDIR(info.st_mode):
                    value = ("directory", None)
                else:
                    with open(path, "rb") as file:
                        # Runs differ by their folder's name, which the files name.
                        content = normalised(file.read()).replace(folders.base.encode(), b"<run>")
                        value = ("file", content.replace(folders.base.upper().encode(), b"<RUN>"))
                rel = os.path.relpath(path, folders.base)
                snapshot.entries[rel] = (*value, stat.S_IMODE(info.st_mode), info.st_uid, info.st_gid)
        return snapshot

    def differences(self, expected):
        lines = []
        for name in sorted(set(self.entries) | set(expected.entries)):
            mine, theirs = self.entries.get(name), expected.entries.get(name)
            if mine != theirs:
                lines.append(f"{name}: {summary(mine)} instead of {summary(theirs)}")
        return lines


def summary(entry):
    if entry is None:
        return "absent"
    kind, value, mode, uid, gid = entry
    shown = f"{len(value)} bytes" if kind == "file" else kind
    return f"{shown}, mode {mode:o}, owner {uid}:{gid}"


def host_file_problems(folders, expectations, before):
    """Each host file holds an allowed state, is never missing, keeps its
    owner and permission bits; no second file differs from one only in case."""
    problems = []
    for name, expectation in expectations.items():
        path = os.path.join(folders.lord, name)
        old = before.entries.get(os.path.relpath(path, folders.base))
        if not os.path.lexists(path):
            if not isinstance(expectation, Created):
                problems.append(("host file missing", f"{name} is missing"))
            continue
        info = os.lstat(path)
        if not stat.S_ISREG(info.st_mode):
            problems.append(("host file replaced by something else", f"{name} is no longer a regular file"))
            continue
        with open(path, "rb") as file:
            content = file.read()
        if not expectation.allows(content):
            problems.append(("host file cut or corrupted",
                             f"{name} holds {len(content)} bytes that are neither its old nor its new content: "
                             f"{content[:120]!r}{'...' if len(content) > 120 else ''}"))
        if old is not None and old[0] == "file" and (stat.S_IMODE(info.st_mode), info.st_uid, info.st_gid) != old[2:]:
            problems.append(("host file lost its owner or permissions",
                             f"{name} has mode {stat.S_IMODE(info.st_mode):o} owner {info.st_uid}:{info.st_gid}, "
                             f"was mode {old[2]:o} owner {old[3]}:{old[4]}"))
    seen = {}
    for name in os.listdir(folders.lord):
        if name.upper() in seen:
            problems.append(("second file differing only in case", f"{seen[name.upper()]} and {name} side by side"))
        seen[name.upper()] = name
    return problems
