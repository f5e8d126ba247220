"""belrask against real TFTP servers on loopback: tftpd-hpa and dnsmasq.

Usage: test_real_servers.py BELRASK [unittest arguments]

Each server runs in the foreground from a private folder of test files and
is stopped by its process id, with every process it forked, when its tests
end, whatever their outcome. Needs root (chroot, the nobody user, port 69).
"""
import os
import random
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

BELRASK = None

FILES = {"empty": 0, "f511": 511, "f512": 512, "f1000": 1000, "mebibyte": 1 << 20}


def run(*args):
    done = subprocess.run([BELRASK, *args], stdout=subprocess.PIPE, timeout=60, check=False)
    return done.stdout, done.returncode


def free_port(address):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
        sock.bind((address, 0))
        return sock.getsockname()[1]


def answers(address, port):
    """Whether a TFTP server answers a read request there within a second."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
        sock.settimeout(0.1)
        for _ in range(10):
            sock.sendto(b"\x00\x01readiness-probe\x00octet\x00", (address, port))
            try:
                sock.recvfrom(1024)
                return True
            except socket.timeout:
                pass
    return False


def proc_stat(pid):
    """(state, parent pid) of a live process, or None."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
    return fields[0], int(fields[1])


def family(pid):
    """pid and all its descendants."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            stat = proc_stat(entry)
            if stat:
                parents[int(entry)] = stat[1]
    members, grown = {pid}, True
    while grown:
        more = {p for p, parent in parents.items() if parent in members} - members
        members |= more
        grown = bool(more)
    return members


def stop(process):
    """Kills the server and everything it forked (tftpd-hpa's per-transfer
    children ignore SIGTERM) and waits until none of them runs."""
    members = family(process.pid)
    for pid in members:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    process.wait(timeout=10)
    deadline = time.monotonic() + 10
    left = members
    while left and time.monotonic() < deadline:
        left = {p for p in left if (proc_stat(p) or ("Z",))[0] != "Z"}
        time.sleep(0.05)
    if left:
        raise AssertionError(f"server processes still running: {sorted(left)}")


class RealServer:
    """Mixin: cls.start(address) -> (argv, port) names the server to run."""

    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest("real servers need root")
        folder = tempfile.TemporaryDirectory(prefix="belrask-")
        cls.addClassCleanup(folder.cleanup)
        cls.root = folder.name
        os.chmod(cls.root, 0o755)
        for name, size in FILES.items():
            path = os.path.join(cls.root, name)
            with open(path, "wb") as f:
                f.write(os.urandom(size))
            os.chmod(path, 0o644)
        os.mkdir(os.path.join(cls.root, "folder"), 0o755)

        for _ in range(5):
            address = cls.pick_address()
            argv, port = cls.command(address)
            process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
            if answers(address, port) and process.poll() is None:
                cls.addClassCleanup(stop, process)
                cls.address, cls.port = address, port
                return
            stop(process)  # the address or port was taken: try another
        raise AssertionError(f"{argv[0]} did not start")

    def fetch(self, name):
        return run("-H", self.address, "-p", str(self.port), "-f", name, "-t", "5")

    def test_files_arrive_whole(self):
        for name in FILES:
            self.assertEqual(self.fetch(name),
                             (f"TFTP OK - {name} retrieved successfully\n".encode(), 0))

    def test_the_servers_own_errors(self):
        for name, text in self.errors():
            self.assertEqual(self.fetch(name),
                             (b"TFTP WARNING - server answered with ERROR " + text + b"\n", 1))

    def test_a_port_where_nothing_listens(self):
        port = free_port("127.0.0.1")
        self.assertEqual(run("-H", "127.0.0.1", "-p", str(port), "-f", "empty", "-t", "1"),
                         (b"TFTP CRITICAL - Timeout occurred\n", 2))


class TftpdHpa(RealServer, unittest.TestCase):

    @staticmethod
    def pick_address():
        return "127.0.0.1"

    @classmethod
    def command(cls, address):
        port = free_port(address)
        return ["/usr/sbin/in.tftpd", "-L", "-4", "-a", f"{address}:{port}", "-u", "nobody",
                "-s", cls.root], port

    def errors(self):
        return [("missing", b"1: File not found"), ("folder", b"0: Is a directory")]


class Dnsmasq(RealServer, unittest.TestCase):

    @staticmethod
    def pick_address():
        # Its TFTP port is always 69: each instance gets an address of its own.
        return f"127.{random.randint(64, 254)}.{random.randint(0, 255)}.{random.randint(1, 254)}"

    @classmethod
    def command(cls, address):
        return ["/usr/sbin/dnsmasq", "-k", "--conf-file=/dev/null", "--port=0", "--pid-file=",
                "--log-facility=-", f"--listen-address={address}", "--bind-interfaces",
                "--enable-tftp", f"--tftp-root={cls.root}"], 69

    def errors(self):
        root = self.root.encode()
        return [("missing", b"1: file " + root + b"/missing not found for 127.0.0.1"),
                ("folder", b"0: cannot read " + root + b"/folder: Is a directory")]


if __name__ == "__main__":
    BELRASK = os.path.abspath(sys.argv.pop(1))
    unittest.main()
