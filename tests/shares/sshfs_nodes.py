#!/usr/bin/env python3
# LORD's folder on a real share: an SFTP server (sshd on loopback) seen
# through two sshfs mounts, standing for two machines of one board. On each
# machine a copy of the program installs or uninstalls at the same moment,
# while a game node on each appends its lines to the news. Nothing of the
# game's is lost, the list holds one entry, and nothing is left behind.
#
# Needs root, sshd, sshfs and /dev/fuse; says why and passes when a piece is
# missing. Ends with "shares over sshfs: N passed, N failed".
import argparse
import collections
import fcntl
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

from scenarios import CLOSING_NEWS, LIST, NEWS, OPENING_NEWS, BOARD  # noqa: E402

NODE_LINE = re.compile(rb"`2Node (\d) line (\d{5}) of the game")
ROUNDS = 3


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
    """An sshd of its own on loopback that serves SFTP to root by a key."""

    def __init__(self, root):
        self.root = root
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
                         f"Subsystem sftp internal-sftp\nPidFile {root}/sshd.pid\n")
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


def game_node(number, lord, lock_path, stop_path):
    """A game node: appends numbered news lines, one write a line, opened
    anew for each as the game does, until told to stop; then says how many.
    The nodes take turns (a lock outside the share): lines that two nodes
    lose to each other are the share's doing, not the program's."""
    written = 0
    with open(lock_path, "a") as turn:
        while not os.path.exists(stop_path):
            line = b"`2Node %d line %05d of the game\r\n" % (number, written + 1)
            fcntl.flock(turn, fcntl.LOCK_EX)
            try:
                descriptor = os.open(os.path.join(lord, "LOGNOW.TXT"), os.O_WRONLY | os.O_APPEND)
                try:
                    os.write(descriptor, line)
                finally:
                    os.close(descriptor)
            finally:
                fcntl.flock(turn, fcntl.LOCK_UN)
            written += 1
            time.sleep(0.01)
    print(written)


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


def leftovers(lord):
    return [name for name in os.listdir(lord)
            if name in ("ZORLACFG.LCK", "3RDPARTY.HOL", "BAR1.BAK") or name.startswith((".fuse_hidden", ".nfs"))]


def round_folders(root, mount_point, action, round_number):
    """The round's LORD folder as the server and as the machines see it,
    and the add-on's folder in it."""
    name = f"R{round_number}{action[0]}"
    lord = os.path.join(mount_point, name, "LORD")
    return os.path.join(root, "backing", name, "LORD"), lord, os.path.join(lord, "ZORLA")


def entry_of(program):
    return (program + "/ZORLA.EXE *\r\n`5Zorla's Bistro`2\r\n").encode()


def prepare_round(root, mount_point, action, round_number):
    """Made on the server before the shares are mounted: sshfs caches what
    it has looked up, "not found" too, for 20 seconds."""
    served, lord, program = round_folders(root, mount_point, action, round_number)
    os.makedirs(os.path.join(served, "ZORLA"))
    shutil.copy2(os.environ["ZORLA_BINARY"], os.path.join(served, "ZORLA", "zorlacfg.exe"))
    write(os.path.join(served, "LORD.EXE"), b"MZ")
    write(os.path.join(served, "3RDPARTY.DAT"), LIST + (entry_of(program) if action == "uninstall" else b""))
    write(os.path.join(served, "LOGNOW.TXT"), NEWS)
    write(os.path.join(served, "bar.txt"), BOARD)
    write(os.path.join(served, "ZORLA", "ZORLACFG.CFG"),
          (program + "/\r\n" + lord + "/\r\nThe Dragon's Lair\r\nJoe Sysop\r\nON").encode())


def one_round(root, machines, action, round_number):
    """Both machines run `action` at once against one LORD folder, the
    add-on's folder inside it, each through its own mount. Gives the
    problems found."""
    served, lord, program = round_folders(root, machines[0].mount_point, action, round_number)
    entry = entry_of(program)
    stop_path = os.path.join(root, "stop")
    if os.path.exists(stop_path):
        os.unlink(stop_path)
    nodes = [subprocess.Popen([*machine.inside(), sys.executable, __file__, "--node", str(number), lord,
                               os.path.join(root, "turns"), stop_path], stdout=subprocess.PIPE)
             for number, machine in enumerate(machines, 1)]
    time.sleep(0.3)
    words = [action, lord] + (["--bbs", "The Dragon's Lair", "--sysop", "Joe Sysop", "--clean"] if action == "install" else [])
    children = [subprocess.Popen([*machine.inside(program), os.path.join(program, "zorlacfg.exe"), *words],
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                for machine in machines]
    outputs = [child.communicate(timeout=120) for child in children]
    time.sleep(0.3)
    write(stop_path, b"")
    written = [int(node.communicate(timeout=30)[0] or b"0") for node in nodes]
    problems = []
    for number, (child, (out, err)) in enumerate(zip(children, outputs), 1):
        if child.returncode != 0:
            problems.append(f"machine {number}: exit code {child.returncode}: {err.decode(errors='replace').strip()}")
        if b"FUSE (sshfs)" not in err:
            problems.append(f"machine {number}: the share is not said on standard error: {err!r}")
    listing = read(os.path.join(served, "3RDPARTY.DAT"))
    entries = len(re.findall(rb"ZORLA\.EXE", listing or b"", re.IGNORECASE))
    if action == "install" and listing != LIST + entry:
        problems.append(f"3RDPARTY.DAT holds {entries} entries of the add-on, not the list and one: {listing!r}")
    if action == "uninstall" and listing != LIST:
        problems.append(f"3RDPARTY.DAT is not the list without the add-on: {listing!r}")
    problems += news_problems(read(os.path.join(served, "LOGNOW.TXT")), written,
                              OPENING_NEWS if action == "install" else CLOSING_NEWS)
    left = leftovers(served)
    if left:
        problems.append(f"left in LORD's folder: {left}")
    return [f"{action} round {round_number}: {problem}" for problem in problems]


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--node":
        game_node(int(sys.argv[2]), *sys.argv[3:6])
        return 0
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--binary", required=True)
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
    os.makedirs(os.path.join(root, "bbs"))
    server = Server(root)
    machines = []
    passed = failed = 0
    try:
        rounds = [(action, number) for action in ("install", "uninstall") for number in range(1, ROUNDS + 1)]
        for action, number in rounds:
            prepare_round(root, os.path.join(root, "bbs"), action, number)
        machines = [Machine(server, os.path.join(root, "backing"), os.path.join(root, "bbs")) for _ in (1, 2)]
        for action, number in rounds:
            problems = one_round(root, machines, action, number)
            for problem in problems:
                print(f"FAIL {problem}")
            passed, failed = passed + (not problems), failed + bool(problems)
    finally:
        for machine in machines:
            machine.stop()
        server.stop()
        shutil.rmtree(root, ignore_errors=True)
    print(f"shares over sshfs: {passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
