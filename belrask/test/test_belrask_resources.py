"""belrask's memory and its socket: the main cases under valgrind's memcheck, and every
way out of a run traced, the failures injected with strace, to show the socket is closed.

Usage: test_belrask_resources.py BELRASK Memcheck|Socket
Exits with 77 (skipped) when the group's tool is missing, or for memcheck on a build
with the sanitizers, which memcheck cannot run.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

from scripted_server import ScriptedServer, answer, error, serve, silent

BELRASK = None
SKIPPED = 77
MEMCHECK_FAILED = 99
HOST_THAT_DOES_NOT_RESOLVE = "x" * 64

OK = b"TFTP OK - file retrieved successfully\n"
TIMEOUT = b"TFTP CRITICAL - Timeout occurred\n"
NOT_FOUND = b"TFTP WARNING - server answered with ERROR 1: File not found\n"
UNRESOLVED = b"Client could not get host address information\n"


def target(server, *extra):
    return ["-H", "127.0.0.1", "-p", str(server.port), "-f", "file", *extra]


def run(command, env=None):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                          timeout=120, check=False)
    return done.stdout, done.returncode, done.stderr.decode(errors="replace")


class Memcheck(unittest.TestCase):
    def memcheck(self, args):
        command = [os.environ.get("VALGRIND", "valgrind"), "-q",
                   "--error-exitcode=%d" % MEMCHECK_FAILED, "--leak-check=full",
                   "--errors-for-leak-kinds=definite,indirect", BELRASK, *args]
        return run(command)

    def check(self, script, args, line, status):
        with ScriptedServer(script) as server:
            out, code, report = self.memcheck(target(server, *args) if args is not None
                                              else ["-H", HOST_THAT_DOES_NOT_RESOLVE,
                                                    "-p", str(server.port), "-f", "file"])
        self.assertNotEqual(code, MEMCHECK_FAILED, report)
        self.assertEqual((out, code), (line, status), report)

    def test_a_transfer_of_several_blocks(self):
        self.check(serve(b"m" * 1500), ["-t", "5"], OK, 0)

    def test_a_server_error(self):
        self.check(answer(error(1, b"File not found")), ["-t", "5"], NOT_FOUND, 1)

    def test_a_timeout(self):
        self.check(silent, ["-t", "1"], TIMEOUT, 2)

    def test_a_host_that_does_not_resolve(self):
        self.check(silent, None, UNRESOLVED, 3)


SOCKET = re.compile(r"^(?:\d+ +)?socket\(AF_INET, SOCK_DGRAM, IPPROTO_UDP\) = (-?\d+)", re.M)


class Socket(unittest.TestCase):
    """Every socket the plugin makes is closed before it exits, whichever way it ends."""

    def traced(self, args, inject=()):
        with tempfile.TemporaryDirectory() as tmp:
            log = os.path.join(tmp, "trace")
            # A failure is only injected into a call that is traced.
            calls = ["socket", "close"] + [fault.split(":")[0] for fault in inject]
            command = [os.environ.get("STRACE", "strace"), "-f", "-o", log,
                       "-e", "trace=" + ",".join(calls)]
            for fault in inject:
                command += ["-e", "inject=" + fault]
            # LeakSanitizer cannot work under ptrace.
            env = dict(os.environ)
            env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
            out, code, stderr = run(command + [BELRASK, *args], env)
            with open(log) as f:
                trace = f.read()
        return out, code, trace, stderr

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


def skip_reason(group):
    if group == "Memcheck":
        if os.environ.get("SANITIZED", "").upper() in ("1", "ON", "TRUE", "YES"):
            return "memcheck cannot run a program built with the sanitizers"
        if shutil.which(os.environ.get("VALGRIND", "valgrind")) is None:
            return "valgrind is not installed"
    if group == "Socket":
        strace = os.environ.get("STRACE", "strace")
        if shutil.which(strace) is None:
            return "strace is not installed"
        probe = subprocess.run([strace, "-o", os.devnull, "true"], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=60, check=False)
        if probe.returncode != 0:
            return "strace cannot trace here"
    return None


if __name__ == "__main__":
    BELRASK = os.path.abspath(sys.argv[1])
    reason = skip_reason(sys.argv[2])
    if reason:
        print("skipped:", reason)
        sys.exit(SKIPPED)
    unittest.main(argv=[sys.argv[0], sys.argv[2]], verbosity=2)
