#!/usr/bin/env python3
# The real Windows zorlacfg.exe under wine in an 80 x 25 tmux window: the
# menu's characters and colours read back with capture-pane -e, Configure,
# Install and Uninstall on a temporary LORD folder with every file checked
# byte for byte, the exit code after Q, Ctrl-C as Ctrl-Break, Escape and
# Ctrl-C in the line editor, and the auto-deletion, the running program
# file included.
#
# Usage: tmux_session.py ZORLACFG.EXE WINE  (WINEPREFIX and WINEDEBUG from
# the environment)
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

EXE, WINE = sys.argv[1], sys.argv[2]
SOCKET = "zorla-windows-%d" % os.getpid()
WAIT = 60  # seconds for one screen to appear; wine's first start is slow

SAMPLE_LIST = (
    b";LORD 3rd party list\r\n"
    b"C:\\LORD\\IGM\\BARAK.EXE\r\n"
    b"`2Barak's House\r\n")
OPENING_NEWS = (
    b"  `5Zorla `2was seen hanging an '`%OPEN`2' sign on her bistro door today!\r\n"
    b"                                `2-`0=`2-`0=`2-`0=`2-\r\n")
CLOSING_NEWS = (
    b"  `5Zorla `2was seen hanging a '`%CLOSED`2' sign on her bistro door today!\r\n"
    b"                                `2-`0=`2-`0=`2-`0=`2-\r\n")
OPENING_MESSAGE = b"  `%Zorla:\r\n  `0Hey, `#everyone`0... Come visit my house sometime.. Mwah!\r\n"
CLOSING_MESSAGE = b"  `%Zorla:\r\n  `0My crazy cook, `%Brusko`0, smashed my place up today!\r\n"

failures = []


def check(condition, what):
    print(("  ok    " if condition else "  FAIL  ") + what)
    if not condition:
        failures.append(what)
    return condition


def tmux(*arguments, capture=False):
    result = subprocess.run(["tmux", "-L", SOCKET] + list(arguments), check=True, text=True,
                            stdout=subprocess.PIPE if capture else None)
    return result.stdout if capture else None


def screen(colours=False):
    return tmux("capture-pane", "-p", "-t", "z", *(["-e"] if colours else []), capture=True).split("\n")


def cursor():
    x, y = tmux("display-message", "-p", "-t", "z", "#{cursor_x} #{cursor_y}", capture=True).split()
    return int(x) + 1, int(y) + 1


def wait_for(text, what):
    deadline = time.time() + WAIT
    while time.time() < deadline:
        if any(text in row for row in screen()):
            return True
        time.sleep(0.2)
    check(False, what + " (waited for %r)\n%s" % (text, "\n".join(screen())))
    raise SystemExit(finish())


def keys(*names):
    # tmux key names (Enter, Space, BSpace, C-c) one at a time, so that wine
    # sees each as a key of its own.
    for name in names:
        tmux("send-keys", "-t", "z", name)
        time.sleep(0.05)


def typed(text):
    tmux("send-keys", "-t", "z", "-l", text)
    time.sleep(0.1)


def escape_sequence(final):
    # Wine knows Home and End only as ESC O H and ESC O F.
    tmux("send-keys", "-t", "z", "Escape", "O", final)
    time.sleep(0.2)


def start(work, exit_file, exe=None):
    # The shell outlives a Ctrl-C that the terminal also sends it, to write
    # the program's exit code down; the program itself keeps the default.
    command = "trap true INT; %s %s; echo $? > %s; sleep 600" % (shlex.quote(WINE), shlex.quote(exe or EXE),
                                                                 shlex.quote(exit_file))
    # A server that was just killed may still hold the socket for a moment.
    for attempt in range(20):
        started = subprocess.run(["tmux", "-L", SOCKET, "new-session", "-d", "-s", "z", "-x", "80", "-y", "25", "-c", work,
                                  "sh -c %s" % shlex.quote(command)], stderr=subprocess.PIPE, text=True)
        if started.returncode == 0:
            return
        time.sleep(0.25)
    raise RuntimeError("tmux did not start: " + started.stderr)


def appears(found, seconds=WAIT):
    # Unlike wait_for, a screen that never comes is a failed check, not the
    # end of the session: the sections after it still run.
    deadline = time.time() + seconds
    while time.time() < deadline:
        if found():
            return True
        time.sleep(0.2)
    return False


def exit_code(exit_file):
    deadline = time.time() + WAIT
    while time.time() < deadline:
        if os.path.exists(exit_file) and open(exit_file).read().strip():
            return int(open(exit_file).read())
        time.sleep(0.2)
    return None


def windows_path(path):
    return "Z:" + path.replace("/", "\\") + "\\"


def finish():
    subprocess.run(["tmux", "-L", SOCKET, "kill-server"], stderr=subprocess.DEVNULL)
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    print("all checks passed")
    return 0


def field_row(rows):
    return next((row for row in rows if row.startswith("  Directory :")), None)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    work = tempfile.mkdtemp(prefix="zorla-windows-")
    try:
        return session(work)
    finally:
        subprocess.run(["tmux", "-L", SOCKET, "kill-server"], stderr=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)


def session(work):
    program = os.path.join(work, "Door")
    lord = os.path.join(work, "Lord")
    os.makedirs(program)
    os.makedirs(lord)
    global EXE
    EXE = shutil.copy(EXE, os.path.join(program, "zorlacfg.exe"))
    with open(os.path.join(lord, "LORD.EXE"), "wb") as f:
        f.write(b"MZ")
    with open(os.path.join(lord, "3rdparty.dat"), "wb") as f:
        f.write(SAMPLE_LIST)
    with open(os.path.join(lord, "LOGNOW.TXT"), "wb") as f:
        f.write(b"old news\r\n")
    board = b"".join(b"line %d\r\n" % n for n in range(1, 19))
    with open(os.path.join(lord, "Bar.Txt"), "wb") as f:
        f.write(board)
    program_dir = windows_path(program)
    lord_typed = windows_path(lord).lower()
    exit_file = os.path.join(work, "exit-code")

    print("-- the menu")
    start(work, exit_file)
    wait_for("Your Choice?", "the menu appears")
    rows = screen()
    check(rows[2] == "              -=-=-=-= Zorla's Bistro CONFIG V1.2 =-=-=-=-", "banner on row 3: %r" % rows[2])
    check(rows[4] == "  (I)nstall Zorla's Bistro to LORD", "row 5: %r" % rows[4])
    check(rows[7] == "  (Q)uit To Dos", "row 8: %r" % rows[7])
    check(rows[9] == "  Current Directory is :" + program_dir, "row 10 names the program's folder: %r" % rows[9])
    coloured = screen(colours=True)
    check("\x1b[32m-=-=-=-= \x1b[35mZorla's Bistro \x1b[92mCONFIG \x1b[97mV1.2\x1b[32m =-=-=-=-" in coloured[2],
          "banner colours green, magenta, bright green, bright white: %r" % coloured[2])
    check("\x1b[92m(\x1b[97mI\x1b[92m)\x1b[32mnstall" in coloured[4],
          "choice colours bright green, bright white, green: %r" % coloured[4])
    check(cursor() == (len("  Your Choice? ") + 1, 13), "cursor after the prompt: %s" % (cursor(),))

    print("-- Configure")
    keys("c")
    wait_for("BBS", "the setup dialog asks for the BBS name")
    typed("the dragon's lair")
    keys("Enter")
    time.sleep(0.5)
    typed("joe sysop")
    keys("Enter")
    time.sleep(0.5)
    keys("y")
    wait_for("Your Choice?", "the menu comes back after Configure")

    print("-- Install")
    keys("i")
    wait_for("Directory :", "Install asks for the LORD directory")
    typed(lord_typed)
    keys("Enter")
    wait_for("Choice [Y]", "Install asks to announce the opening")
    keys("y")
    wait_for("<MORE>", "Install ends with <MORE>")
    keys("Space")
    wait_for("Your Choice?", "the menu comes back after Install")
    entry = (program_dir + "ZORLA.EXE *\r\n`5Zorla's Bistro`2\r\n").encode()
    # LORD's folder kept as spelled on disk, whatever case it was typed in.
    lord_dir = windows_path(lord)
    config = (program_dir + "\r\n" + lord_dir + "\r\nThe Dragon's Lair\r\nJoe Sysop\r\nON").encode()
    check(read(os.path.join(lord, "3rdparty.dat")) == SAMPLE_LIST + entry, "3rdparty.dat has the entry")
    check(read(os.path.join(lord, "ZORLA.CFG")) == config, "ZORLA.CFG: %r" % read(os.path.join(lord, "ZORLA.CFG")))
    check(read(os.path.join(program, "ZORLACFG.CFG")) == config, "ZORLACFG.CFG in the program's folder")
    check(read(os.path.join(lord, "LOGNOW.TXT")) == b"old news\r\n" + OPENING_NEWS, "LOGNOW.TXT has the opening")
    opened_board = b"".join(b"line %d\r\n" % n for n in range(3, 19)) + OPENING_MESSAGE
    check(read(os.path.join(lord, "Bar.Txt")) == opened_board, "Bar.Txt rolled with the opening message")
    check(sorted(os.listdir(lord)) == ["3rdparty.dat", "Bar.Txt", "LOGNOW.TXT", "LORD.EXE", "ZORLA.CFG"],
          "no temporary file or second spelling in LORD's folder: %s" % sorted(os.listdir(lord)))

    print("-- Uninstall, the directory edited with End, Backspace, Home")
    # The configuration's second line is LORD's folder, where the list is
    # found at once; naming the program's folder there, the list is asked for.
    with open(os.path.join(program, "ZORLACFG.CFG"), "wb") as f:
        f.write(config.replace(lord_dir.encode(), program_dir.encode(), 1))
    keys("u")
    wait_for("Directory :", "Uninstall asks for the folder of 3RDPARTY.DAT")
    time.sleep(0.5)
    field = cursor()
    escape_sequence("F")
    preset = [row for row in screen() if "Directory :" in row][0].split("Directory :", 1)[1].rstrip()
    check(preset == program_dir, "the preset is the program's folder: %r" % preset)
    check(cursor() == (field[0] + len(preset), field[1]), "End goes to the end of the text: %s" % (cursor(),))
    keys(*["BSpace"] * len(preset))
    typed(lord_typed)
    escape_sequence("H")
    check(cursor() == field, "Home goes to the start of the field: %s" % (cursor(),))
    escape_sequence("F")
    keys("Enter")
    wait_for("successfully un-installed", "the entry is removed")
    wait_for("<MORE>", "the farewell ends with <MORE>")
    keys("Space")
    wait_for("Any other key to abort", "the auto-deletion question")
    keys("n")
    wait_for("Your Choice?", "the menu comes back after Uninstall")
    check(read(os.path.join(lord, "3rdparty.dat")) == SAMPLE_LIST, "3rdparty.dat without the entry, as before")
    check(read(os.path.join(lord, "LOGNOW.TXT")) == b"old news\r\n" + OPENING_NEWS + CLOSING_NEWS,
          "LOGNOW.TXT has the closing")
    closed_board = b"".join(b"line %d\r\n" % n for n in range(5, 19)) + OPENING_MESSAGE + CLOSING_MESSAGE
    check(read(os.path.join(lord, "Bar.Txt")) == closed_board, "Bar.Txt rolled with the closing message")
    check(sorted(os.listdir(lord)) == ["3rdparty.dat", "Bar.Txt", "LOGNOW.TXT", "LORD.EXE", "ZORLA.CFG"],
          "no temporary file left: %s" % sorted(os.listdir(lord)))

    print("-- Quit")
    keys("q")
    code = exit_code(exit_file)
    check(code == 0, "exit code 0 after Q (got %r)" % code)
    rows = screen()
    check(rows[0] == "loading.......", "the loading line stays readable after the end: %r" % rows[0])
    check(all(not row.strip() for row in rows[1:]), "nothing of the program's screen left below it")
    tmux("kill-server")

    print("-- Ctrl-C")
    os.remove(exit_file)
    start(work, exit_file)
    wait_for("Your Choice?", "the menu appears again")
    keys("C-c")
    code = exit_code(exit_file)
    check(code == 255, "exit code 255 after Ctrl-C (got %r)" % code)
    check(any(row == "  Your Choice? ^C" for row in screen()), "^C shown after the prompt")
    tmux("kill-server")

    print("-- Escape and Ctrl-C in the line editor")
    os.remove(exit_file)
    start(work, exit_file)
    wait_for("Your Choice?", "the menu appears for the line editor")
    keys("u")
    wait_for("Directory :", "Uninstall asks for the folder of 3RDPARTY.DAT again")
    time.sleep(0.5)
    keys("x")
    wait_for("Directory :x", "x replaces the preset")
    # Wine's console gives a lone Escape as a key without a character.
    keys("Escape")
    check(appears(lambda: any(row.startswith("  That path is") for row in screen()), 10)
          and field_row(screen()) == "  Directory :" + program_dir,
          "Escape gives the preset back and ends the edit: %r" % field_row(screen()))
    keys("C-c")
    exit_code(exit_file)
    rows = screen()
    check(field_row(rows) == "  Directory :" + program_dir, "Ctrl-C leaves the field's text as it was: %r" % field_row(rows))
    check(any(row.startswith("  That path is.") and row.endswith("^C") for row in rows),
          "^C where the cursor was, after the dots:\n%s" % "\n".join(rows))
    tmux("kill-server")

    print("-- Auto Deletion, the running program file included")
    door = os.path.join(work, "Gone")
    host = os.path.join(work, "Lord2")
    os.makedirs(door)
    os.makedirs(host)
    running = shutil.copy(EXE, os.path.join(door, "zorlacfg.exe"))
    for name in ("zorla.exe", "zorla.doc", "file_id.diz"):
        with open(os.path.join(door, name), "wb") as f:
            f.write(b"the add-on's " + name.encode())
    host_dir = windows_path(host)
    # The configuration presets the folder of the list: no line editor here.
    with open(os.path.join(door, "ZORLACFG.CFG"), "wb") as f:
        f.write((host_dir + "\r\n" + host_dir + "\r\nThe Dragon's Lair\r\nJoe Sysop\r\nON").encode())
    with open(os.path.join(host, "LORD.EXE"), "wb") as f:
        f.write(b"MZ")
    with open(os.path.join(host, "3rdparty.dat"), "wb") as f:
        f.write(SAMPLE_LIST + (windows_path(door) + "ZORLA.EXE *\r\n`5Zorla's Bistro`2\r\n").encode())
    for name in ("zorla.dat", "ZORLA.CFG"):
        with open(os.path.join(host, name), "wb") as f:
            f.write(b"the add-on's " + name.encode())
    os.remove(exit_file)
    start(work, exit_file, running)
    wait_for("Your Choice?", "the menu appears in the add-on's folder")
    keys("u")
    wait_for("<MORE>", "the farewell ends with <MORE>")
    keys("Space")
    wait_for("Any other key to abort", "the auto-deletion question")
    typed("$")
    code = exit_code(exit_file)
    check(code == 0, "exit code 0 after the auto-deletion (got %r)" % code)
    rows = screen()
    deleting = ['  Deleting "%s"....Ok!' % name for name in
                ("zorla.exe", "zorla.doc", "file_id.diz", "zorlacfg.exe", "zorlacfg.cfg",
                 host_dir + "zorla.dat", host_dir + "zorla.cfg")]
    first = rows.index(deleting[0]) if deleting[0] in rows else len(rows)
    check(rows[first:first + 9] == deleting + ["", "  ALL DONE.  Goodbye. <SNIFF>"],
          "every file deleted with Ok!, then the goodbye:\n%s" % "\n".join(rows))
    left = [name for name in os.listdir(door)
            if name.lower() in ("zorla.exe", "zorla.doc", "file_id.diz", "zorlacfg.exe", "zorlacfg.cfg")]
    check(left == [], "the add-on's files are gone from its folder: %s" % left)
    # The program file's own remains go once the program has ended.
    check(appears(lambda: os.listdir(door) == [], 20), "nothing at all left in the add-on's folder: %s" % os.listdir(door))
    check(sorted(os.listdir(host)) == ["3rdparty.dat", "LORD.EXE"],
          "zorla.dat and zorla.cfg gone from LORD's folder: %s" % sorted(os.listdir(host)))
    tmux("kill-server")

    print("-- Keys from a pipe, the screen to a file")
    for keys_in, code, last in ((b"q", 0, b"loading.......\r\n"), (b"", 255, b"  Your Choice? ^C\r\n")):
        run = subprocess.run([WINE, EXE], input=keys_in, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=WAIT)
        check(run.returncode == code, "input %r ends with exit code %d (got %d)" % (keys_in, code, run.returncode))
        check(run.stdout.endswith(last), "and the final rows %r (got %r)" % (last, run.stdout[-40:]))
    return finish()


if __name__ == "__main__":
    sys.exit(main())
