#!/usr/bin/env python3
"""The set-up program end to end under a DOS emulator: it installs Zorla's
Bistro on a board laid out as DOSBox's drive C:, then LORD (a stand-in) is
played in DOSBox, to prove that what the program wrote is what DOS can use.

    program_test.py --binary PATH/zorlacfg.exe
"""

import argparse
import os
import subprocess
import sys
from pathlib import Path

sys.dont_write_bytecode = True
import dosbox  # noqa: E402
from dosbox import OTHER_DOOR, make_board, play_lord  # noqa: E402

ZORLA_DOS = "C:\\ZORLA\\ZORLA.EXE"
ZORLA_ENTRY = f"{ZORLA_DOS} *"
OPENED_BOTH = ["ARGS *", "OPEN C:\\ZORLA\\ZORLA.EXE OK", "OPEN C:\\LORD\\3RDPARTY.DAT OK"]
ANSWERS = ["--bbs", "The Board", "--sysop", "The SysOp", "--clean", "--no-announce"]
PROGRAM_TIMEOUT = 30

BINARY = None


def zorlacfg(board, *words, keys=None):
    """Runs the board's copy of the program from its own folder. Without
    keys it gets no standard input, as from a script."""
    env = {key: value for key, value in os.environ.items() if key != "TERM"}
    with dosbox.spawn_lock:
        process = subprocess.Popen([str(board.program), *map(str, words)], cwd=board.zorla, env=env,
                                   stdin=subprocess.PIPE if keys is not None else subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        stdout, stderr = process.communicate(keys, timeout=PROGRAM_TIMEOUT)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        raise AssertionError(f"zorlacfg.exe {' '.join(map(str, words))} still ran after {PROGRAM_TIMEOUT} s")
    return subprocess.CompletedProcess(process.args, process.returncode, stdout, stderr)


def ran(result, *words, code=0):
    """Asserts that the run ended with code, telling its words and output."""
    if result.returncode != code:
        raise AssertionError(
            f"zorlacfg.exe {' '.join(map(str, words))}: exit {result.returncode}, expected {code}\n"
            f"  stdout: {result.stdout.decode(errors='replace')[-600:]!r}\n"
            f"  stderr: {result.stderr.decode(errors='replace')[-600:]!r}")
    return result


def command(board, *words, code=0):
    return ran(zorlacfg(board, *words), *words, code=code)


def new_board(**layout):
    return make_board(binary=BINARY, **layout)


def host(folder):
    return f"{folder}/"


def dos_lines(path):
    return path.read_bytes().decode("cp437").split("\r\n") if path.exists() else []


def snapshot(folder):
    """Every file below folder with its bytes: what a refusal must leave."""
    return {str(path.relative_to(folder)): path.read_bytes()
            for path in sorted(Path(folder).rglob("*")) if path.is_file()}


def saved_drives(board):
    # ZORLACFG.DRV is the program's own file: any line end will do.
    saved = board.zorla / "ZORLACFG.DRV"
    return [line for line in saved.read_text().splitlines() if line] if saved.exists() else []


def listed_drives(board):
    out = command(board, "drive").stdout.decode()
    return [line.strip() for line in out.splitlines() if line.strip()]


def assert_dos_names_written(board):
    """What LORD and the add-on read holds the DOS names of the board."""
    listed = dos_lines(board.lord / "3RDPARTY.DAT")
    assert ZORLA_ENTRY in listed, f"3RDPARTY.DAT has no line {ZORLA_ENTRY!r}: {listed}"
    cfg = dos_lines(board.lord / "ZORLA.CFG")
    assert cfg[:2] == ["C:\\ZORLA\\", "C:\\LORD\\"], f"ZORLA.CFG begins {cfg[:2]}"


def assert_lord_runs_the_add_on(board):
    play = play_lord(board.drive_c)
    assert play.outcome(ZORLA_DOS) == ("RAN", 0), \
        f"LORD did not run the add-on: {play.results} (3RDPARTY.DAT: {dos_lines(board.lord / '3RDPARTY.DAT')})"
    assert play.log == OPENED_BOTH, \
        f"the add-on logged {play.log} (ZORLA.CFG: {dos_lines(board.lord / 'ZORLA.CFG')})"
    assert play.outcome(OTHER_DOOR) == ("RAN", 7), f"the other door is lost: {play.results}"


def install(board, lord_folder, *extra, code=0):
    return command(board, "install", lord_folder, *ANSWERS, *extra, code=code)


# ------------------------------------------------------------ the drive map

def check_drive_saved_then_install(lord_folder_of):
    def check():
        board = new_board()
        command(board, "drive", "C:", board.drive_c)
        assert saved_drives(board) == [f"C:={host(board.drive_c)}"], saved_drives(board)
        assert listed_drives(board) == [f"C: {host(board.drive_c)}"], listed_drives(board)
        install(board, lord_folder_of(board))
        assert_dos_names_written(board)
        assert_lord_runs_the_add_on(board)
    return check


def check_menu_install():
    board = new_board()
    command(board, "drive", "C:", board.drive_c)
    # The list is there already, so no <MORE> for a new one: the keys below
    # are the whole session, Configure then Install then Quit.
    keys = (b"c" + b"The Board\r" + b"The SysOp\r" + b"y" + b"i" + host(board.lord).encode() + b"\r"
            + b"n" + b" " + b"q")
    ran(zorlacfg(board, keys=keys), "(menu)", code=0)
    assert_dos_names_written(board)
    assert_lord_runs_the_add_on(board)


def dosbox_conf_of(board):
    # The very configuration the harness runs DOSBox with for this board.
    return dosbox.dosbox_conf(board.mounts, ["C:", "CD \\LORD", "LORD.EXE"])


def dosemu2_autoexec_of(board):
    return ("@echo off\r\npath c:\\;z:\\bin\r\n"
            f"lredir2 c: linux\\fs{host(board.drive_c)}\r\nc:\r\ncd \\lord\r\n")


def check_drive_from(file_name, text_of, **layout):
    def check():
        board = new_board(**layout)
        conf = board.drive_c.parent / file_name
        conf.write_bytes(text_of(board).encode())
        command(board, "drive", "--from", conf)
        assert listed_drives(board) == [f"C: {host(board.drive_c)}"], listed_drives(board)
        install(board, board.lord)
        assert_dos_names_written(board)
        assert_lord_runs_the_add_on(board)
    return check


def check_drive_for_one_run():
    board = new_board()
    install(board, board.lord, "--drive", f"C:={board.drive_c}")
    assert_dos_names_written(board)
    assert saved_drives(board) == [], f"--drive was saved: {saved_drives(board)}"
    assert listed_drives(board) == [], f"--drive was saved: {listed_drives(board)}"
    assert_lord_runs_the_add_on(board)


def check_drive_remove():
    board = new_board()
    other = board.drive_c.parent / "d"
    other.mkdir()
    command(board, "drive", "C:", board.drive_c)
    command(board, "drive", "D:", other)
    command(board, "drive", "C:", "--remove")
    assert listed_drives(board) == [f"D: {host(other)}"], listed_drives(board)
    assert saved_drives(board) == [f"D:={host(other)}"], saved_drives(board)


# A command that fails must leave the saved map as it was: (name, words
# after "drive" given the board, exit code).
DRIVE_ERRORS = [
    ("drive letter without a folder", lambda board: ["C:"], 64),
    ("no drive letter", lambda board: ["CC", board.drive_c], 64),
    ("an option it does not know", lambda board: ["--frm", board.drive_c], 64),
    ("a folder that is not there", lambda board: ["D:", board.drive_c / "gone"], 66),
    ("--from a file that is no configuration", lambda board: ["--from", garbage_file(board)], 65),
]


def garbage_file(board):
    garbage = board.drive_c.parent / "garbage.conf"
    garbage.write_bytes(b"\x00\x01MZ\xff not a configuration\n")
    return garbage


def check_drive_error(words_of, code):
    def check():
        board = new_board()
        command(board, "drive", "C:", board.drive_c)
        before = snapshot(board.zorla)
        result = command(board, "drive", *words_of(board), code=code)
        assert result.stderr.strip(), "it failed without saying why on standard error"
        assert snapshot(board.zorla) == before, "the failed command changed the add-on's folder"
    return check


# -------------------------------------------------------------- uninstall

def check_uninstall(folder_words_of):
    def check():
        board = new_board()
        command(board, "drive", "C:", board.drive_c)
        install(board, board.lord)
        command(board, "uninstall", *folder_words_of(board), "--no-announce")
        listed = dos_lines(board.lord / "3RDPARTY.DAT")
        assert not any("ZORLA" in line.upper() for line in listed), f"3RDPARTY.DAT still lists it: {listed}"
        play = play_lord(board.drive_c)
        assert [entry for entry in play.results if entry[1] != OTHER_DOOR] == [] and play.log == [], \
            f"LORD still started the add-on: {play.results}, {play.log}"
        assert play.outcome(OTHER_DOOR) == ("RAN", 7), f"the other door is lost: {play.results}"
    return check


# ------------------------------------------------- folders DOS cannot name

def outside_lord(board):
    # LORD where no mapped drive reaches it.
    lord = board.drive_c.parent / "elsewhere" / "lord"
    lord.mkdir(parents=True)
    for entry in board.lord.iterdir():
        (lord / entry.name).write_bytes(entry.read_bytes())
    return lord


# (name, the board's layout, the LORD folder given the board)
REFUSED = [
    ("LORD under 'my games/'", {"lord_under": ("my games", "lord")}, lambda board: board.lord),
    ("a folder name longer than 8 characters", {"lord_under": ("legendofred", "lord")}, lambda board: board.lord),
    ("an extension longer than 3 characters", {"lord_under": ("lord.game",)}, lambda board: board.lord),
    ("LORD under no mapped drive", {}, outside_lord),
]


def check_refused(layout, lord_of):
    def check():
        board = new_board(**layout)
        command(board, "drive", "C:", board.drive_c)
        lord = lord_of(board)
        lord_before, zorla_before = snapshot(lord), snapshot(board.zorla)
        result = install(board, lord, code=65)
        assert result.stderr.strip(), "it refused without saying why on standard error"
        assert snapshot(lord) == lord_before, "the LORD folder was changed"
        assert snapshot(board.zorla) == zorla_before, "the add-on's folder was changed"
    return check


CASES = [
    ("drive C: saved, install LORD's host folder: LORD runs the add-on",
     check_drive_saved_then_install(lambda board: board.lord)),
    ("drive C: saved, install by the DOS name C:\\LORD\\: LORD runs the add-on",
     check_drive_saved_then_install(lambda board: "C:\\LORD\\")),
    ("drive C: saved, install from the menu (keys on standard input): LORD runs the add-on", check_menu_install),
    ("drive --from the harness's DOSBox configuration: LORD runs the add-on",
     check_drive_from("dosbox.conf", dosbox_conf_of)),
    ("drive --from a DOSBox configuration mounting a folder with a blank: LORD runs the add-on",
     check_drive_from("dosbox.conf", dosbox_conf_of, drive_c_under=("my board",))),
    ("drive --from dosemu2's AUTOEXEC.BAT (lredir2): LORD runs the add-on",
     check_drive_from("AUTOEXEC.BAT", dosemu2_autoexec_of)),
    ("install --drive C:=FOLDER: DOS names for that run, nothing saved", check_drive_for_one_run),
    ("drive C: --remove takes out C: only", check_drive_remove),
] + [(f"drive refused, map kept: {name} (exit {code})", check_drive_error(words_of, code))
     for name, words_of, code in DRIVE_ERRORS] + [
    ("uninstall from the folder ZORLACFG.CFG names: LORD no longer runs the add-on", check_uninstall(lambda b: [])),
    ("uninstall LORD's host folder: LORD no longer runs the add-on", check_uninstall(lambda b: [b.lord])),
    ("uninstall C:\\LORD\\: LORD no longer runs the add-on", check_uninstall(lambda b: ["C:\\LORD\\"])),
] + [(f"install refused with 65, nothing written: {name}", check_refused(layout, lord_of))
     for name, layout, lord_of in REFUSED]


def main():
    global BINARY
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True, type=Path, help="the zorlacfg.exe to test")
    parser.add_argument("--jobs", type=int, default=None, help="cases at once")
    options = parser.parse_args()
    BINARY = options.binary.resolve()
    if not BINARY.is_file():
        print(f"program_test.py: no program at {options.binary}")
        print("DOS program: 0 passed, 1 failed")
        return 1
    missing = dosbox.tools_missing()
    if missing:
        print(f"DOS program: cannot run, {' and '.join(missing)} missing")
        print("DOS program: 0 passed, 1 failed")
        return 1
    return 1 if dosbox.run_cases("DOS program", CASES, options.jobs) else 0


if __name__ == "__main__":
    sys.exit(main())
