"""belrask's socket: every way out of a run traced, the failures injected with strace, to
show the socket is closed. Skipped where strace is missing or cannot trace."""
import os
import re
import tempfile
import unittest

import plugintest
from scripted_server import ScriptedServer, answer, error, serve, silent
from test_belrask import BELRASK, HOST_THAT_DOES_NOT_RESOLVE, TIMEOUT, UNRESOLVED, ok, warning

STRACE = os.environ.get("STRACE", "strace")
OK = ok(b"file")
NOT_FOUND = warning(b"1: File not found")


def target(server, *extra):
    return ["-H", "127.0.0.1", "-p", str(server.port), "-f", "file", *extra]


SOCKET = re.compile(r"^(?:\d+ +)?socket\(AF_INET, SOCK_DGRAM, IPPROTO_UDP\) = (-?\d+)", re.M)


class Socket(unittest.TestCase):
    """Every socket the plugin makes is closed before it exits, whichever way it ends."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        plugintest.needs(STRACE, "strace", "test")
        if plugintest.run([STRACE, "-o", os.devnull, "true"]).status != 0:
            raise unittest.SkipTest("strace cannot trace here")

    def traced(self, args, inject=()):
        with tempfile.TemporaryDirectory() as tmp:
            log = os.path.join(tmp, "trace")
            # A failure is only injected into a call that is traced.
            calls = ["socket", "close"] + [fault.split(":")[0] for fault in inject]
            command = [STRACE, "-f", "-o", log,
                       "-e", "trace=" + ",".join(calls)]
            for fault in inject:
                command += ["-e", "inject=" + fault]
            # LeakSanitizer cannot work under ptrace.
            env = dict(os.environ)
            env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
            done = plugintest.run(command + [BELRASK, *args], env, timeout=120)
            with open(log) as f:
                trace = f.read()
        return done.stdout, done.status, trace, done.stderr.decode(errors="replace")

    def check(self, script, args, line, status, inject=(), sockets=1):
        with ScriptedServer(script) as server:
            if args is None:
                args = ["-H", HOST_THAT_DOES_NOT_RESOLVE, "-p", str(server.port), "-f", "file"]
            else:
                args = target(server, *args)
            out, code, trace, stderr = self.traced(args, inject)
        self.assertEqual((out, code), (line, status), stderr + trace)
        made = [int(fd) for fd in SOCKET.findall(trace)]
        self.assertEqual(len(made), sockets, trace)
        for match in SOCKET.finditer(trace):
            fd = int(match.group(1))
            if fd < 0:
                continue
            after = trace[match.end():]
            self.assertRegex(after, r"(?m)^(?:\d+ +)?close\(%d\) += 0" % fd,
                             "socket %d left open:\n%s" % (fd, trace))

    def test_a_transfer(self):
        self.check(serve(b"t" * 1100), ["-t", "5"], OK, 0)

    def test_a_server_error(self):
        self.check(answer(error(1, b"File not found")), ["-t", "5"], NOT_FOUND, 1)

    def test_a_timeout(self):
        self.check(silent, ["-t", "1"], TIMEOUT, 2)

    def test_a_request_that_cannot_be_sent(self):
        self.check(silent, ["-f", "n" * 70000],
                   b"TFTP CRITICAL - Socket error while sending RRQ\n", 2)

    def test_an_acknowledgement_that_cannot_be_sent(self):
        self.check(serve(b"abc"), ["-t", "5"], b"TFTP CRITICAL - Socket error while sending ACK\n",
                   2, inject=["sendto:error=ENOBUFS:when=2"])

    def test_a_receive_that_fails(self):
        self.check(serve(b"abc"), ["-t", "5"], TIMEOUT, 2, inject=["recvfrom:error=EIO"])

    def test_a_host_that_does_not_resolve(self):
        self.check(silent, None, UNRESOLVED, 3)

    def test_a_time_limit_that_cannot_be_set(self):
        self.check(silent, ["-t", "5"], b"Error setting socket timeout\n", 3,
                   inject=["setsockopt:error=EINVAL"])

    def test_no_socket_to_be_had(self):
        self.check(silent, ["-t", "5"], b"Couldn't create socket\n", 3,
                   inject=["socket:error=EMFILE:when=1"])

    def test_a_time_limit_refused_before_any_socket(self):
        self.check(silent, ["-t", "0"], b"Error setting socket timeout\n", 3, sockets=0)


if __name__ == "__main__":
    plugintest.main()
