# Hostile host files: odd line ends, Ctrl-Z, NUL and high bytes, long lines,
# empty and huge files, directories and dangling links where files belong.
# Each gives its documented result, every other line kept byte for byte, or a
# plain runtime error with nothing lost.
import os
import re

import verdict
from file_faults import finish
from fixture import IS_ROOT, NOBODY, Directory, HostFile, Link, faketime_environment, populate, run_program
from scenarios import (BOARD, CLOSING_MESSAGE, CLOSING_NEWS, LIST, NEWS, OPENING_MESSAGE, OPENING_NEWS, SPEAKER,
                       earlier_configuration, entry_lines, install_keys, normalised, uninstall_keys)

CTRL_Z = b"\x1a"
WINDOW = 64 * 1024  # the program reads in pieces of this size; a CR LF may straddle two


# The rules the results follow, as the SysOp's documentation states them.
def text_lines(content):
    """Lines as read: CR LF, CR or LF ends one; the text ends at a Ctrl-Z.
    Reading always gives at least one line, empty for an empty text."""
    lines = re.split(rb"\r\n|\r|\n", content.split(CTRL_Z, 1)[0])
    if len(lines) > 1 and lines[-1] == b"":
        lines.pop()
    return lines


def appended(content, added):
    """The text ends at the first Ctrl-Z in the last 128 bytes: what follows
    that mark is no part of the DOS text file, and the added lines go where
    the text ends; a last line without its line end is ended first."""
    tail = max(0, len(content) - 128)
    mark = content.find(CTRL_Z, tail)
    base = content if mark < 0 else content[:mark]
    if base and base[-1:] not in (b"\r", b"\n"):
        base += b"\r\n"
    return base + added


def removed(content):
    """Every line holding ZORLA.EXE goes, with the line after it."""
    kept, skip = [], False
    for line in text_lines(content):
        if b"ZORLA.EXE" in line.upper():
            skip = True
            continue
        if not skip:
            kept.append(line)
        skip = False
    return b"".join(line + b"\r\n" for line in kept)


def rotated(content, message):
    """Lines 3 to 18 of the old board, padded with empty lines, then the post."""
    kept = (text_lines(content)[2:18] + [b""] * 16)[:16]
    return b"".join(line + b"\r\n" for line in kept) + SPEAKER + message


def with_entry(content, folders, line_end=b"\r\n"):
    """The list with the add-on's entry after its first line."""
    entry = entry_lines(folders).replace(b"\r\n", line_end)
    first_end = re.search(rb"\r\n|\r|\n", content)
    if not first_end:
        return content + line_end + entry
    return content[:first_end.end()] + entry + content[first_end.end():]


LISTS = {
    "crlf": LIST,
    "lf": LIST.replace(b"\r\n", b"\n"),
    "cr": LIST.replace(b"\r\n", b"\r"),
    "mixed-ends": b";list\nC:\\A.EXE\r`2A\r\nC:\\B.EXE\n\r`2B\r\n",
    "no-last-line-end": LIST[:-2],
    "ctrl-z-at-start": CTRL_Z + LIST,
    "ctrl-z-in-middle": LIST[:40] + CTRL_Z + LIST[40:],
    "ctrl-z-at-end": LIST + CTRL_Z,
    "ctrl-z-early-in-long-list": LIST + CTRL_Z + b"after the end of the text\r\n" * 20,
    "nul-and-high-bytes": b";\x00\xff\xe9\r\nC:\\\x80\x00.EXE\r\n`2\xdb\xb2\x00 caf\xe9\r\n",
    "lines-of-255-and-256": b";" + b"a" * 254 + b"\r\nC:\\" + b"b" * 253 + b"\r\n`2" + b"c" * 254 + b"\r\n",
    "line-of-65536": b";comment\r\n" + b"L" * 65536 + b"\r\n`2Long one\r\n",
    "cr-lf-across-the-read-window": b"W" * (WINDOW - 1) + b"\r\n`2After the window\r\n",
    "empty": b"",
    "200000-lines": b"".join(b"C:\\DOOR%d.EXE\r\n`2Door %d\r\n" % (n, n) for n in range(100000)),
}

NEWS_FILES = {
    "crlf": NEWS,
    "lf-no-last-line-end": NEWS.replace(b"\r\n", b"\n")[:-1],
    "ctrl-z-at-end": NEWS + CTRL_Z,
    "ctrl-z-early": NEWS + CTRL_Z + b"x" * 300,
    "nul-and-high-bytes": b"\x00\xff news \xe9\r\n",
    "line-of-65536": b"N" * 65536 + b"\r\n",
    "empty": b"",
}

BOARDS = {
    "crlf-20-lines": BOARD,
    "lf-5-lines": b"".join(b"line %d\n" % n for n in range(1, 6)),
    "cr": BOARD.replace(b"\r\n", b"\r"),
    "mixed-ends": b"one\rtwo\nthree\r\nfour\n\rfive\r\n",
    "no-last-line-end": BOARD[:-2],
    "ctrl-z-at-start": CTRL_Z + BOARD,
    "ctrl-z-in-middle": BOARD[:100] + CTRL_Z + BOARD[100:],
    "nul-and-high-bytes": b"a\r\nb\r\n\x00\xff\xe9\r\n\xb0\xb1\xb2\r\n",
    "lines-of-255-256-65536": b"1\r\n2\r\n" + b"x" * 255 + b"\r\n" + b"y" * 256 + b"\r\n" + b"z" * 65536 + b"\r\n",
    "empty": b"",
    "200000-lines": b"".join(b"line %d\r\n" % n for n in range(200000)),
}


class Case:
    """`error`: None, the run ends well; a code, it ends with that runtime
    error; "either", only the files matter."""

    def __init__(self, name, action, lord_files, expect, error=None, user=None, list_missing=False, lord_mode=None):
        self.name, self.action, self.lord_files, self.expect = name, action, lord_files, expect
        self.error, self.user, self.list_missing, self.lord_mode = error, user, list_missing, lord_mode


def standard(**changes):
    files = {"3RDPARTY.DAT": HostFile(LIST), "LOGNOW.TXT": HostFile(NEWS), "bar.txt": HostFile(BOARD, 0o640)}
    files.update(changes)
    return files


def corpus():
    """Each case: its files, and the contents expected by name (None: unchanged)."""
    cases = []
    for name, content in LISTS.items():
        cases.append(Case(f"install/list/{name}", "install", lambda f, c=content: standard(**{"3RDPARTY.DAT": HostFile(c)}),
                          lambda f, c=content: {"3RDPARTY.DAT": appended(c, entry_lines(f)),
                                                "LOGNOW.TXT": NEWS + OPENING_NEWS,
                                                "bar.txt": rotated(BOARD, OPENING_MESSAGE)}))
        if name != "empty":
            ends = b"\n" if name == "lf" else b"\r" if name == "cr" else b"\r\n"
            cases.append(Case(f"uninstall/list/{name}", "uninstall",
                              lambda f, c=content, e=ends: standard(**{"3RDPARTY.DAT": HostFile(with_entry(c, f, e))}),
                              lambda f, c=content, e=ends: uninstall_result(with_entry(c, f, e))))
    cases.append(Case("uninstall/list/empty", "uninstall", lambda f: standard(**{"3RDPARTY.DAT": HostFile(b"")}),
                      lambda f: {"3RDPARTY.DAT": b"\r\n", "LOGNOW.TXT": None, "bar.txt": None}))
    already = b";list\nC:\\BBS\\ZORLA\\zorla.exe *\n`5zorla's `%bistro\n"
    cases.append(Case("install/list/already-listed-lf-lower-case", "install",
                      lambda f: standard(**{"3RDPARTY.DAT": HostFile(already)}),
                      lambda f: {"3RDPARTY.DAT": None, "LOGNOW.TXT": None, "bar.txt": None}))
    for name, content in NEWS_FILES.items():
        cases.append(Case(f"install/news/{name}", "install", lambda f, c=content: standard(**{"LOGNOW.TXT": HostFile(c)}),
                          lambda f, c=content: {"LOGNOW.TXT": appended(c, OPENING_NEWS)}))
    for name, content in BOARDS.items():
        cases.append(Case(f"install/board/{name}", "install", lambda f, c=content: standard(**{"bar.txt": HostFile(c)}),
                          lambda f, c=content: {"bar.txt": rotated(c, OPENING_MESSAGE)}))
        cases.append(Case(f"uninstall/board/{name}", "uninstall",
                          lambda f, c=content: standard(**{"3RDPARTY.DAT": HostFile(with_entry(LIST, f)),
                                                           "bar.txt": HostFile(c)}),
                          lambda f, c=content: {"bar.txt": rotated(c, CLOSING_MESSAGE)}))

    # Something else where a file belongs: never written through, never
    # replaced; a directory is no file (access denied, 5).
    others = {"directory": Directory(), "dangling-link": Link("../ELSEWHERE/GONE")}
    for name, other in others.items():
        cases.append(Case(f"install/list/{name}", "install", lambda f, o=other: standard(**{"3RDPARTY.DAT": HostFile(o)}),
                          lambda f: {"3RDPARTY.DAT": None, "LOGNOW.TXT": None, "bar.txt": None},
                          error=5, list_missing=True))
        cases.append(Case(f"uninstall/list/{name}", "uninstall",
                          lambda f, o=other: standard(**{"3RDPARTY.DAT": HostFile(o)}),
                          lambda f: {"3RDPARTY.DAT": None, "LOGNOW.TXT": None, "bar.txt": None}))
        for host_file in ("LOGNOW.TXT", "bar.txt"):
            cases.append(Case(f"install/{'news' if host_file == 'LOGNOW.TXT' else 'board'}/{name}", "install",
                              lambda f, o=other, h=host_file: standard(**{h: HostFile(o)}),
                              lambda f, h=host_file: {h: None, "3RDPARTY.DAT": LIST + entry_lines(f)}))
    # A list the SysOp's account may write but not read, and a LORD folder it
    # may enter and write but not list: the list is there all the same, so
    # it must not be taken for missing and emptied.
    if IS_ROOT:
        cases.append(Case("install/list/write-only-for-the-user", "install",
                          lambda f: standard(**{"3RDPARTY.DAT": HostFile(LIST, 0o200)}),
                          lambda f: {"3RDPARTY.DAT": None}, error="either", user=NOBODY, list_missing=True))
        # Names are found as spelled where the folder cannot be listed.
        cases.append(Case("install/list/folder-not-listable-for-the-user", "install", lambda f: standard(),
                          lambda f: {"3RDPARTY.DAT": LIST + entry_lines(f)}, error="either", user=NOBODY,
                          lord_mode=0o300))
    return cases


def uninstall_result(listed):
    """The list is rewritten in any case; the closing is announced only when
    the entry stood in the text (not behind a Ctrl-Z)."""
    if any(b"ZORLA.EXE" in line.upper() for line in text_lines(listed)):
        return {"3RDPARTY.DAT": removed(listed), "LOGNOW.TXT": NEWS + CLOSING_NEWS,
                "bar.txt": rotated(BOARD, CLOSING_MESSAGE)}
    return {"3RDPARTY.DAT": removed(listed), "LOGNOW.TXT": None, "bar.txt": None}


def cases(context):
    for case in corpus():
        case_id = f"hostile/{case.name}"
        yield case_id, lambda case=case, case_id=case_id: run(context, case, case_id)


def snapshot_of(path):
    if os.path.islink(path):
        return ("link", os.readlink(path))
    if os.path.isdir(path):
        return ("directory", None)
    with open(path, "rb") as file:
        return ("file", file.read())


def run(context, case, case_id):
    folders = context.workspace.folders()
    files = case.lord_files(folders)
    populate(folders, files, earlier_configuration(folders) if case.action == "uninstall" else {},
             owner_everything=case.user)
    before = {name: snapshot_of(os.path.join(folders.lord, name)) for name in files}
    if case.lord_mode is not None:
        os.chmod(folders.lord, case.lord_mode)
    modes = {name: os.lstat(os.path.join(folders.lord, name)) for name in files}
    keys = (install_keys(folders, case.list_missing) if case.action == "install" else uninstall_keys(folders)) + b"q"
    prefix = ["setpriv", f"--reuid={case.user}", f"--regid={case.user}", "--clear-groups"] if case.user else []
    outcome = run_program(folders, keys, prefix, faketime_environment(context.faketime), timeout=context.timeout)
    problems = []
    report = verdict.runtime_error(outcome.stdout)
    if case.error is None and (outcome.code != 0 or report):
        problems.append(("hostile file: run did not end well", f"{outcome.describe()}, last lines "
                                                                f"{verdict.final_lines(outcome.stdout)[-2:]}"))
    if case.error == "either":
        if outcome.hung or (report is None and outcome.code not in (0, 255)) or (report and outcome.code != report[0]):
            problems.append(("hostile file: run ended badly", outcome.describe()))
    elif case.error is not None:
        if not report or outcome.code != report[0] or report[0] != case.error:
            problems.append(("hostile file: not the plain runtime error expected",
                             f"expected {case.error}, {outcome.describe()}, last lines "
                             f"{verdict.final_lines(outcome.stdout)[-2:]}"))
        problems += [("terminal not restored", p) for p in verdict.terminal_problems(outcome.stdout)]
    for name, expected in case.expect(folders).items():
        path = os.path.join(folders.lord, name)
        if not os.path.lexists(path):
            problems.append(("hostile file: host file missing", name))
            continue
        now = snapshot_of(path)
        wanted = before[name] if expected is None else ("file", expected)
        if normalise(now) != normalise(wanted):
            problems.append(("hostile file: wrong result", f"{name}: {describe_difference(now, wanted)}"))
        info = os.lstat(path)
        if expected is not None and (info.st_mode, info.st_uid, info.st_gid) != (
                modes[name].st_mode, modes[name].st_uid, modes[name].st_gid):
            problems.append(("hostile file: host file lost its owner or permissions", name))
    if os.listdir(folders.elsewhere):
        problems.append(("hostile file: a file was made through a link", ", ".join(os.listdir(folders.elsewhere))))
    if case.lord_mode is not None:
        os.chmod(folders.lord, 0o755)
    if case.error is None:
        left = [t for t in ("3RDPARTY.HOL", "BAR1.BAK") if os.path.lexists(os.path.join(folders.lord, t))]
        if left:
            problems.append(("hostile file: temporary file left", ", ".join(left)))
    return finish(context, folders, case_id, problems, " ".join(prefix + ["zorlacfg.exe"]))


def normalise(entry):
    kind, value = entry
    return (kind, normalised(value) if kind == "file" else value)


def describe_difference(now, wanted):
    if now[0] != wanted[0]:
        return f"a {now[0]} instead of a {wanted[0]}"
    a, b = normalise(now)[1], normalise(wanted)[1]
    at = next((i for i in range(min(len(a), len(b))) if a[i] != b[i]), min(len(a), len(b)))
    return f"{len(a)} bytes instead of {len(b)}, first difference at byte {at}: {a[at:at + 40]!r} instead of {b[at:at + 40]!r}"
