"""belrask against real TFTP servers on loopback: tftpd-hpa and dnsmasq.

Each server runs in the foreground from a private folder of test files and is stopped,
with every process it forked, when its tests end, whatever their outcome. Needs root
(chroot, the nobody user, port 69).
"""
import os
import tempfile
import unittest

import plugintest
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
        server = cls.server(cls.root).start()
        cls.addClassCleanup(server.stop)
        cls.address, cls.port = server.address, server.port

    def fetch(self, name, *limits):
        return run("-H", self.address, "-p", str(self.port), "-f", name, "-t", "5", *limits)

    def test_files_arrive_whole(self):
        for name in FILES:
            self.assertEqual(self.fetch(name),
                             (f"TFTP OK - {name} retrieved successfully\n".encode(), 0))

    def test_the_size_of_what_arrived(self):
        # A full block past the size ends the transfer there (test_strict_servers.py).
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
        port = plugintest.free_port("127.0.0.1")
        self.assertEqual(run("-H", "127.0.0.1", "-p", str(port), "-f", "empty", "-t", "1"),
                         (b"TFTP CRITICAL - Timeout occurred\n", 2))


class TftpdHpa(RealServer, unittest.TestCase):
    server = plugintest.TftpdHpa

    def errors(self):
        return [("missing", b"1: File not found"), ("folder", b"0: Is a directory")]


class Dnsmasq(RealServer, unittest.TestCase):
    server = plugintest.Dnsmasq

    def errors(self):
        root = self.root.encode()
        return [("missing", b"1: file " + root + b"/missing not found for 127.0.0.1"),
                ("folder", b"0: cannot read " + root + b"/folder: Is a directory")]


if __name__ == "__main__":
    plugintest.main()
