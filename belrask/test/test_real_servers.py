"""belrask against real TFTP servers on loopback: tftpd-hpa (on 127.0.0.1 and on ::1) and
dnsmasq.

Each server runs in the foreground from a folder of test files of its own, which the user
it serves them as can reach, and is stopped, with every process it forked, when its tests
end, whatever their outcome. Needs root (chroot, the nobody user, port 69).
"""
import hashlib
import os
import select
import shutil
import socket
import threading
import unittest

import plugintest
from scripted_server import has_ipv6_loopback
from status_lines import timed

BELRASK = plugintest.program("belrask")

FILES = {"empty": 0, "f511": 511, "f512": 512, "f1000": 1000, "mebibyte": 1 << 20}


def run(*args):
    done = plugintest.run([BELRASK, *args])
    return done.stdout, done.status


class RealServer:
    """Mixin: cls.server(root) is the plugintest.TftpServer to run."""

    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest("real servers need root")
        # dnsmasq reads the files as nobody, by their full path.
        cls.root = plugintest.shared_folder(prefix="belrask-")
        cls.addClassCleanup(shutil.rmtree, cls.root, True)
        for name, size in FILES.items():
            path = os.path.join(cls.root, name)
            with open(path, "wb") as f:
                f.write(os.urandom(size))
            os.chmod(path, 0o644)
        os.mkdir(os.path.join(cls.root, "folder"), 0o755)
        server = cls.server(cls.root).start()
        cls.addClassCleanup(server.stop)
        cls.address, cls.port = server.address, server.port

    def fetch(self, name, *limits, port=None):
        return run("-H", self.address, "-p", str(port or self.port), "-f", name, "-t", "5",
                   *limits)

    def test_the_options_boot_clients_ask_for(self):
        # What the server acknowledges is seen on the way, through a relay.
        for name, size in FILES.items():
            with open(os.path.join(self.root, name), "rb") as f:
                digest = hashlib.sha256(f.read()).hexdigest()
            with Relay(self.address, self.port) as relay:
                out, status = self.fetch(name, "-b", "1468", "-T", "-S", digest, "-s", str(size),
                                         "-w", "5", "-c", "9", port=relay.port)
            self.assertEqual((timed(out)[0], status), (b"TFTP OK - %s retrieved successfully "
                                                       b"|time=Ts;5.000;9.000;0; size=%dB;;;0;\n"
                                                       % (name.encode(), size), 0))
            replies = relay.replies
            # In the server's order.
            self.assertEqual(acknowledged_options(replies[0]),
                             [(b"blksize", b"1468"), (b"tsize", b"%d" % size)], name)
            self.assertEqual([len(r) - 4 for r in replies[1:]],
                             [1468] * (size // 1468) + [size % 1468], name)
        # 131072 blocks of 8 bytes: the block numbers wrap twice.
        out, status = self.fetch("mebibyte", "-b", "8", "-s", str(1 << 20), "-c", "60")
        self.assertEqual((timed(out)[0], status), (b"TFTP OK - mebibyte retrieved successfully "
                                                   b"|time=Ts;;60.000;0; size=1048576B;;;0;\n", 0))

    def test_the_wrong_content_and_a_file_too_long(self):
        for name, args, line in [
            ("f1000", ["-T", "-S", "0" * 64], b"TFTP CRITICAL - f1000 content does not match the "
                                              b"digest\n"),
            ("f512", ["-s", "511"], b"TFTP CRITICAL - f512 is more than 511 bytes, expected 511\n"),
            ("f512", ["-s", "0"], b"TFTP CRITICAL - f512 is more than 0 bytes, expected 0\n"),
            ("mebibyte", ["-b", "1468", "-s", "100000"],
             b"TFTP CRITICAL - mebibyte is more than 100000 bytes, expected 100000\n"),
        ]:
            with Relay(self.address, self.port) as relay:
                got = self.fetch(name, *args, port=relay.port)
            self.assertEqual(got, (line, 2), (name, args))
            if "-s" in args:
                # The server heard that the transfer was over.
                self.assertEqual(relay.requests[-1], b"\x00\x05\x00\x00transfer ended by the "
                                                     b"client\x00")

    def test_a_window_of_16(self):
        # Where the server grants the window, one acknowledgement for each 16 blocks and the
        # last; elsewhere one a block.
        for name, size in FILES.items():
            with open(os.path.join(self.root, name), "rb") as f:
                digest = hashlib.sha256(f.read()).hexdigest()
            with Relay(self.address, self.port) as relay:
                out, status = self.fetch(name, "-b", "1468", "-W", "16", "-T", "-S", digest, "-s",
                                         str(size), "-w", "5", "-c", "9", port=relay.port)
            self.assertEqual((timed(out)[0], status), (b"TFTP OK - %s retrieved successfully "
                                                       b"|time=Ts;5.000;9.000;0; size=%dB;;;0;\n"
                                                       % (name.encode(), size), 0))
            blocks = size // 1468 + 1
            granted = (b"windowsize", b"16") in acknowledged_options(relay.replies[0])
            self.assertEqual(granted, self.windows, name)
            acknowledged = [int.from_bytes(r[2:], "big") for r in relay.requests[1:]]
            every = 16 if self.windows else 1
            self.assertEqual(acknowledged, [0] + list(range(every, blocks, every)) + [blocks],
                             name)

    def test_files_arrive_whole(self):
        for name in FILES:
            self.assertEqual(self.fetch(name),
                             (f"TFTP OK - {name} retrieved successfully\n".encode(), 0))

    def test_the_size_of_what_arrived(self):
        # A full block past the size ends the transfer there (test_the_options_...).
        for name, others in (("empty", (1, 512)), ("f512", (513,)), ("f1000", (999, 1001))):
            size = FILES[name]
            perf = b" |time=Ts;;;0; size=%dB;;;0;\n" % size
            out, status = self.fetch(name, "-s", str(size))
            self.assertEqual((timed(out)[0], status),
                             (b"TFTP OK - %s retrieved successfully" % name.encode() + perf, 0))
            for other in others:
                out, status = self.fetch(name, "-s", str(other))
                self.assertEqual((timed(out)[0], status),
                                 (b"TFTP CRITICAL - %s is %d bytes, expected %d"
                                  % (name.encode(), size, other) + perf, 2), other)

    def test_time_limits_that_a_healthy_server_meets(self):
        for name in FILES:
            out, status = self.fetch(name, "-w", "5", "-c", "9")
            self.assertEqual((timed(out)[0], status), (b"TFTP OK - %s retrieved successfully "
                                                       b"|time=Ts;5.000;9.000;0; size=%dB;;;0;\n"
                                                       % (name.encode(), FILES[name]), 0))

    def test_the_servers_own_errors(self):
        for name, text in self.errors():
            self.assertEqual(self.fetch(name),
                             (b"TFTP WARNING - server answered with ERROR " + text + b"\n", 1))

    def test_a_port_where_nothing_listens(self):
        port = plugintest.free_port(self.address)
        self.assertEqual(run("-H", self.address, "-p", str(port), "-f", "empty", "-t", "1"),
                         (b"TFTP CRITICAL - Timeout occurred\n", 2))


def acknowledged_options(reply):
    """An option acknowledgement's (name, value) pairs, sorted by name."""
    assert reply[:2] == b"\x00\x06" and reply.endswith(b"\x00"), reply
    texts = reply[2:-1].split(b"\x00")
    assert len(texts) % 2 == 0, reply
    return sorted(zip(texts[::2], texts[1::2]))


class Relay:
    """Passes belrask's datagrams to a TFTP server and the server's back, keeping both:
    belrask sends its request to relay.port and gets every reply from there."""

    def __init__(self, address, port):
        family = plugintest.family_of(address)
        self.front = socket.socket(family, socket.SOCK_DGRAM)
        self.front.bind((address, 0))
        self.back = socket.socket(family, socket.SOCK_DGRAM)
        self.back.bind((address, 0))
        self.server = (address, port)
        self.port = self.front.getsockname()[1]
        self.requests, self.replies = [], []
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._pass, daemon=True)

    def _pass(self):
        client = None
        while True:
            ready, _, _ = select.select([self.front, self.back], [], [], 0.05)
            # Stops only once nothing is queued: belrask's last datagram may still be
            # waiting when it has already ended.
            if not ready and self.stopping.is_set():
                break
            if self.front in ready:
                packet, client = self.front.recvfrom(65536)
                self.requests.append(packet)
                self.back.sendto(packet, self.server)
            if self.back in ready:
                packet, self.server = self.back.recvfrom(65536)  # its transfer port
                self.replies.append(packet)
                self.front.sendto(packet, client)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stopping.set()
        self.thread.join(10)
        self.front.close()
        self.back.close()


class TftpdHpa(RealServer, unittest.TestCase):
    server = plugintest.TftpdHpa
    windows = False

    def errors(self):
        return [("missing", b"1: File not found"), ("folder", b"0: Is a directory")]


@unittest.skipUnless(has_ipv6_loopback(), "no IPv6 loopback (::1) on this machine")
class TftpdHpa6(TftpdHpa):
    @staticmethod
    def server(root):
        return plugintest.TftpdHpa(root, "::1")


class Dnsmasq(RealServer, unittest.TestCase):
    server = plugintest.Dnsmasq
    windows = False

    def errors(self):
        root = self.root.encode()
        return [("missing", b"1: file " + root + b"/missing not found for 127.0.0.1"),
                ("folder", b"0: cannot read " + root + b"/folder: Is a directory")]


class Atftpd(RealServer, unittest.TestCase):
    windows = True

    @classmethod
    def server(cls, root):
        package = plugintest.shared_folder(prefix="atftpd-")
        cls.addClassCleanup(shutil.rmtree, package, True)
        return plugintest.Atftpd(root, plugintest.fetch_atftpd(package))

    def errors(self):
        # It sends a folder as the file it is.
        return [("missing", b"1: File not found")]


if __name__ == "__main__":
    plugintest.main()
