#!/usr/bin/env python3
"""Proves the DOS stand-ins for LORD and the add-on in DOSBox, without the
program under test: DOS names let LORD start the add-on and the add-on open
its files; host names do neither. The program's own tests stand on this."""

import struct
import sys

sys.dont_write_bytecode = True
import dosbox  # noqa: E402
from dosbox import DEFAULT_LIST, OTHER_DOOR, make_board, play_lord, run_in_lord_folder, write_dos_text  # noqa: E402

ZORLA_DOS = "C:\\ZORLA\\ZORLA.EXE"
ZORLA_ENTRY = f"{ZORLA_DOS} *\r\n`5Zorla's Bistro`2\r\n"
DOS_CFG = ["C:\\ZORLA\\", "C:\\LORD\\", "The Board", "The SysOp", "ON"]
OPENED_BOTH = ["ARGS *", "OPEN C:\\ZORLA\\ZORLA.EXE OK", "OPEN C:\\LORD\\3RDPARTY.DAT OK"]


def host_cfg(board):
    # As the program wrote it before the drive map: its own folder as the
    # host names it, LORD's in capitals.
    return [f"{board.zorla}/", f"{board.lord}/".upper(), "The Board", "The SysOp", "ON"]


def check_mz_header():
    exe = dosbox.stand_ins()["LORD.EXE"].read_bytes()
    last_page, pages, relocations, header_paras = struct.unpack_from("<4H", exe, 2)
    assert exe[:2] == b"MZ", "no MZ signature"
    assert struct.unpack_from("<I", exe, 0x3C)[0] == 0, "e_lfanew points to a new-style header"
    assert (pages - 1) * 512 + (last_page or 512) == len(exe), \
        f"header says {pages} pages, {last_page} in the last; the file has {len(exe)} bytes"
    assert header_paras * 16 == 0x40 and relocations == 0


def check_dos_names_run():
    board = make_board(list_text=DEFAULT_LIST + ZORLA_ENTRY)
    write_dos_text(board.lord / "ZORLA.CFG", DOS_CFG)
    play = play_lord(board.drive_c)
    assert play.results == [("RAN", OTHER_DOOR, 7), ("RAN", ZORLA_DOS, 0)], play.results
    assert play.log == OPENED_BOTH, play.log


def check_host_name_in_list():
    board = make_board()
    host_program = f"{board.zorla}/ZORLA.EXE"
    # ZORLA.CFG holds DOS names, so only the list's line can keep the add-on out.
    with open(board.lord / "3RDPARTY.DAT", "ab") as entry:
        entry.write(f"{host_program} *\r\n`5Zorla's Bistro`2\r\n".encode())
    write_dos_text(board.lord / "ZORLA.CFG", DOS_CFG)
    play = play_lord(board.drive_c)
    verb, code = play.outcome(host_program) or (None, None)
    assert verb == "FAILED" and code != 0, f"LORD's record for {host_program}: {play.results}"
    assert play.outcome(OTHER_DOOR) == ("RAN", 7), play.results
    assert play.log == [], f"the add-on ran: {play.log}"


def check_host_names_in_cfg():
    board = make_board()
    cfg = host_cfg(board)
    write_dos_text(board.lord / "ZORLA.CFG", cfg)
    play = run_in_lord_folder(board, f"{ZORLA_DOS} *")
    assert len(play.log) == 3 and play.log[0] == "ARGS *", play.log
    for line, name in zip(play.log[1:], (cfg[0] + "ZORLA.EXE", cfg[1] + "3RDPARTY.DAT")):
        assert line.startswith(f"OPEN {name} FAILED "), f"{line!r}, not a failed open of {name}"


def check_no_cfg():
    board = make_board(list_text=DEFAULT_LIST + ZORLA_ENTRY)
    play = play_lord(board.drive_c)
    assert play.outcome(ZORLA_DOS) == ("RAN", 1), play.results
    assert play.log == ["ARGS *", "NOCFG 2"], play.log


# How LORD's walk of 3RDPARTY.DAT must read each shape of list: (name, the
# list's text, LORD's records). Every row holds the add-on's entry, so a
# walk out of step shows as a record of a menu text or a missing run.
COMMENT = ";Add-ons of this board\r\n"
DOOR_ENTRY = f"{OTHER_DOOR} /N1\r\n`2Some Other Door\r\n"
RAN_DOOR, RAN_ZORLA = ("RAN", OTHER_DOOR, 7), ("RAN", ZORLA_DOS, 0)
LIST_SHAPES = [
    ("lone LF line ends", (COMMENT + DOOR_ENTRY + ZORLA_ENTRY).replace("\r\n", "\n"), [RAN_DOOR, RAN_ZORLA]),
    ("comments between and after entries", ZORLA_ENTRY + COMMENT + DOOR_ENTRY + ";end\r\n", [RAN_ZORLA, RAN_DOOR]),
    ("a menu text starting with ';' is no comment",
     f"{ZORLA_DOS} *\r\n;-) Zorla's Bistro\r\n" + DOOR_ENTRY, [RAN_ZORLA, RAN_DOOR]),
    ("Ctrl-Z ends the list", ZORLA_ENTRY + "\x1a" + DOOR_ENTRY, [RAN_ZORLA]),
    ("the last line has no line end", DOOR_ENTRY + ZORLA_ENTRY.rstrip("\r\n"), [RAN_DOOR, RAN_ZORLA]),
    ("a program that is not there fails, the walk goes on",
     "C:\\GONE\\GONE.EXE\r\nGone\r\n" + ZORLA_ENTRY, [("FAILED", "C:\\GONE\\GONE.EXE", 2), RAN_ZORLA]),
]


def check_list_shape(text, expected):
    def check():
        board = make_board(list_text=text)
        write_dos_text(board.lord / "ZORLA.CFG", DOS_CFG)
        play = play_lord(board.drive_c)
        assert play.results == expected, f"LORD recorded {play.results}, expected {expected}"
        assert play.log == OPENED_BOTH, play.log
    return check


def check_no_list():
    board = make_board(list_text=None)
    play = play_lord(board.drive_c)
    assert play.results == [("NOLIST", "", 2)], play.results


CASES = [
    ("LORD.EXE is an MZ program with no new-style header", check_mz_header),
    ("DOS names: LORD runs the add-on, which opens its own file and LORD's list", check_dos_names_run),
    ("host name in 3RDPARTY.DAT: LORD cannot start the add-on", check_host_name_in_list),
    ("host names in ZORLA.CFG: the add-on started anyway fails both opens", check_host_names_in_cfg),
    ("no ZORLA.CFG: the add-on says so and ends with 1", check_no_cfg),
    ("no 3RDPARTY.DAT: LORD says so", check_no_list),
] + [(f"list: {name}", check_list_shape(text, expected)) for name, text, expected in LIST_SHAPES]


if __name__ == "__main__":
    missing = dosbox.tools_missing()
    if missing:
        print(f"DOS emulator: cannot run, {' and '.join(missing)} missing")
        print("DOS emulator: 0 passed, 1 failed")
        sys.exit(1)
    sys.exit(1 if dosbox.run_cases("DOS emulator", CASES) else 0)
