"""What every Python test of the plugins shares: the programs under test, running one as a
monitoring host does, valgrind's memcheck, the sanitizer skip, real TFTP servers on loopback
and the test runner.

A test script ends with plugintest.main(). CTest runs it with the programs it needs in the
environment, one variable per program (QUORLANE, BELRASK, VINTREL_SCRIPTED, ...: the CMake
target's name in capitals, "-" as "_"), and the test classes to run as arguments. By hand:
  PYTHONPATH=tests/support BELRASK=build/belrask/belrask python3 belrask/test/test_belrask.py Options

Every program is started in a process group of its own, and the whole group is killed when
the run times out, when the test run reaches its time limit (TEST_TIME_LIMIT seconds) or is
sent SIGTERM or SIGINT: no test leaves a process behind.

A test that needs a program the project does not build looks for it first (needs()), and
one that runs a program as another user gives that user what it runs or reads in a folder
every user can reach (shared_folder(), share()).
"""
import atexit
import collections
import grp
import os
import random
import re
import resource
import shlex
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
import traceback
import unittest

NOBODY = 65534  # uid and gid of the user nobody
SKIPPED = 77  # the exit status CTest reads as "skipped" (SKIP_RETURN_CODE)
MEMCHECK_FAILED = 99
VALGRIND_FLAGS = ("-q", "--error-exitcode=%d" % MEMCHECK_FAILED, "--leak-check=full",
                  "--show-leak-kinds=definite,indirect,possible",
                  "--errors-for-leak-kinds=definite,indirect,possible")
SANITIZED = os.environ.get("SANITIZED", "").upper() in ("1", "ON", "TRUE", "YES")

# What a program wrote and how it ended: bytes, bytes, and its exit status (or minus the
# number of the signal that ended it).
Run = collections.namedtuple("Run", "stdout stderr status")

_groups = set()  # process groups started here and not yet ended


def program(name):
    """The full path of the program built by the CMake target name."""
    variable = name.upper().replace("-", "_")
    path = os.environ.get(variable)
    if not path:
        sys.exit("%s: set %s to the built %s (CTest does)" % (sys.argv[0], variable, name))
    return os.path.abspath(path)


def skip_if_sanitized(reason):
    return unittest.skipIf(SANITIZED, reason)


# ---- What a test needs of the machine ----------------------------------------------------

# The groups of tools/packages.txt installed for this run (tools/test.sh names them): a
# program of theirs that is missing is a fault of that list, not of the machine.
INSTALLED_GROUPS = frozenset(os.environ.get("PLUGINTEST_GROUPS", "").split())
SYSTEM_PATH = ("/usr/local/sbin", "/usr/local/bin", "/usr/sbin", "/usr/bin", "/sbin", "/bin")


def needs(program, package, group=None, path=None):
    """The path of program: a path, or a name looked up in the folders of path (by default
    those of PATH and the system's). Where it is missing, the test is skipped, saying which
    Debian package to install (and the group of tools/packages.txt that has it); but when
    this run installed that group, the test fails, since the group lacks the package."""
    if os.path.isabs(program):
        found = program if os.access(program, os.X_OK) else None
    else:
        folders = path or [os.environ.get("PATH", ""), *SYSTEM_PATH]
        found = shutil.which(program, path=os.pathsep.join(folders))
    if found:
        return found
    if group in INSTALLED_GROUPS:
        raise AssertionError("%s is missing, though this run installed the group %s of "
                             "tools/packages.txt: it must list %s" % (program, group, package))
    raise unittest.SkipTest("%s is missing: install %s%s" % (
        program, package, " (tools/deps.sh %s does)" % group if group else ""))


# Where folders for other users are made: the first of these that is root's, as is every
# folder above it, and that every user may search.
SHARED_BASES = ("/var/tmp", "/tmp")
_shared = []  # folders made by shared_folder()


def _searchable_by_all(path):
    path = os.path.realpath(path)
    while True:
        try:
            info = os.stat(path)
        except OSError:
            return False
        if not stat.S_ISDIR(info.st_mode) or info.st_uid != 0 or not info.st_mode & stat.S_IXOTH:
            return False
        if path == os.path.dirname(path):
            return True
        path = os.path.dirname(path)


def shared_folder(prefix="plugintest-", setuid=False):
    """A new folder (mode 0755) that every user can enter, wherever TMPDIR and the checkout
    are (a private TMPDIR, a checkout under a 0700 home): what a test runs or reads as
    another user (nobody, nagios) goes there. With setuid, it lies on a file system that
    honours set-user-ID programs. It is removed when the test run ends, also when the run
    is cut short; shutil.rmtree removes it sooner."""
    for base in SHARED_BASES:
        if not _searchable_by_all(base):
            continue
        if setuid and os.statvfs(base).f_flag & os.ST_NOSUID:
            continue
        folder = tempfile.mkdtemp(prefix=prefix, dir=base)
        _shared.append(folder)
        os.chmod(folder, 0o755)
        return folder
    raise unittest.SkipTest("no folder other users can reach: none of %s is root's and "
                            "searchable by all%s" % (", ".join(SHARED_BASES),
                                                     " and allows set-user-ID programs"
                                                     if setuid else ""))


def share(path, folder):
    """Copies the file at path into folder (a shared_folder()), readable by every user, and
    runnable by every user when it is a program; returns the copy's path."""
    copy = shutil.copy(path, folder)
    os.chmod(copy, 0o755 if os.stat(copy).st_mode & stat.S_IXUSR else 0o644)
    return copy


def has_ipv4_address(name):
    """Whether the system's resolver finds an IPv4 address for the host name, as belrask
    asks it: in a root without /etc/hosts, localhost has none."""
    try:
        return bool(socket.getaddrinfo(name, None, socket.AF_INET))
    except OSError:
        return False


def mount_namespace(script):
    """The command that runs the shell script in a mount namespace of its own (its further
    arguments as "$@"), whose mounts reach no other namespace. Where / is a mount point,
    unshare makes every mount private. In a chroot whose / is none, as a package build's,
    unshare cannot change the propagation of /, so the script first makes each mount
    there private itself; a mount it makes outside all of them, on a folder of / itself,
    is not its own."""
    points = []
    with open("/proc/self/mountinfo") as f:
        for line in f:
            fields = line.split(" ")
            if len(fields) > 4:
                points.append(re.sub(r"\\([0-3][0-7][0-7])",
                                     lambda code: chr(int(code.group(1), 8)), fields[4]))
    if "/" in points:
        return ["unshare", "--mount", "--propagation", "private", "--", "sh", "-c", script, "sh"]
    tops = []
    for point in sorted(set(points)):
        if not any(point.startswith(top.rstrip("/") + "/") for top in tops):
            tops.append(point)
    private = "".join("mount --make-rprivate %s && " % shlex.quote(top) for top in tops)
    return ["unshare", "--mount", "--propagation", "unchanged", "--", "sh", "-c",
            private + script, "sh"]


def _remove_shared():
    while _shared:
        shutil.rmtree(_shared.pop(), True)


atexit.register(_remove_shared)


def start(argv, env=None, **popen):
    """Starts argv in a process group of its own; standard input is /dev/null and both
    outputs are pipes unless popen says otherwise. End it with finish()."""
    popen.setdefault("stdin", subprocess.DEVNULL)
    popen.setdefault("stdout", subprocess.PIPE)
    popen.setdefault("stderr", subprocess.PIPE)
    proc = subprocess.Popen(list(argv), env=env, start_new_session=True, **popen)
    _groups.add(proc.pid)
    return proc


def finish(proc, timeout=60):
    """Waits for a program started by start() to end and its outputs to close. After
    timeout seconds its whole process group is killed and subprocess.TimeoutExpired
    raised, with what it had written."""
    try:
        stdout, stderr = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired as expired:
        kill_group(proc.pid)
        try:
            expired.output, expired.stderr = proc.communicate(timeout=5)
        except subprocess.TimeoutExpired:
            pass
        raise
    except BaseException:
        kill_group(proc.pid)
        raise
    finally:
        _groups.discard(proc.pid)
    return Run(stdout, stderr, proc.returncode)


def run(argv, env=None, timeout=60, **popen):
    """Runs argv to its end, as finish() does; returns its Run."""
    return finish(start(argv, env, **popen), timeout)


def memcheck(argv, env=None, timeout=120, **popen):
    """Runs argv under valgrind's memcheck; a status of MEMCHECK_FAILED means memcheck
    found an error, which its report on standard error describes."""
    return run(["valgrind", *VALGRIND_FLAGS, *argv], env, timeout, **popen)


def group_members(pgid):
    """The processes of the group that have not ended (zombies have). Without /proc, the
    group counts as running while any process of it, zombies too, can be signalled."""
    if not os.path.isdir("/proc/self"):
        try:
            os.killpg(pgid, 0)
            return {pgid}
        except ProcessLookupError:
            return set()
    members = set()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                state, _, group = f.read().rsplit(")", 1)[1].split()[:3]
        except (OSError, ValueError):
            continue
        if int(group) == pgid and state not in "ZX":
            members.add(int(entry))
    return members


def running(pid):
    """Whether the process runs (a zombie has ended); without /proc, whether it can be
    signalled."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] not in "ZX"
    except FileNotFoundError:
        return False
    except OSError:
        pass
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False


def group_ends(pgid, within=5.0):
    """True once no process of the group runs, within the given seconds."""
    return _within(within, lambda: not group_members(pgid))


def process_ends(pid, within=5.0):
    """True once the process does not run, within the given seconds."""
    return _within(within, lambda: not running(pid))


def _within(seconds, done):
    end = time.monotonic() + seconds
    while not done():
        if time.monotonic() > end:
            return False
        time.sleep(0.02)
    return True


def kill_group(pgid, within=10.0):
    """Kills every process of the group and waits until none of them runs; true when none
    is left within the given seconds."""
    end = time.monotonic() + within
    while True:
        try:
            os.killpg(pgid, signal.SIGKILL)
        except ProcessLookupError:
            return True
        if not group_members(pgid):
            return True
        if time.monotonic() > end:
            return False
        time.sleep(0.02)


def end(proc, grace=0.0):
    """Ends a program started by start() and every process of its group: SIGTERM and
    grace seconds to end, if grace is given, then SIGKILL. True when none is left."""
    if grace and proc.poll() is None:
        try:
            os.killpg(proc.pid, signal.SIGTERM)
            proc.wait(timeout=grace)
        except (ProcessLookupError, subprocess.TimeoutExpired):
            pass
    ended = kill_group(proc.pid)
    proc.wait(timeout=10)
    _groups.discard(proc.pid)
    return ended


def kill_all():
    """Ends every process group started here that has not ended yet."""
    for pgid in list(_groups):
        kill_group(pgid)
        _groups.discard(pgid)


def kernel_memory():
    """(MemAvailable, MemTotal) of this machine's /proc/meminfo, in whole MB."""
    figures = {}
    with open("/proc/meminfo") as f:
        for line in f:
            name, _, value = line.partition(":")
            figures[name] = int(value.split()[0])
    return figures["MemAvailable"] // 1024, figures["MemTotal"] // 1024


def without_new_processes(program, folder):
    """(program to run, preexec_fn) for a run that may start no process of its own. Root is
    exempt from the process limit, so as root a copy of program in folder (a folder that
    nobody can reach: PluginTest.shared_scratch()) runs as nobody; the user is changed
    before the limit is set, or the program itself could not start."""
    as_root = os.getuid() == 0
    if as_root:
        program = share(program, folder)

    def limit():
        if as_root:
            os.setgroups([])
            os.setgid(NOBODY)
            os.setuid(NOBODY)
        resource.setrlimit(resource.RLIMIT_NPROC, (0, 0))

    return program, limit


class PluginTest(unittest.TestCase):
    """A test case that compares runs without diffing megabytes of output."""

    def assertRun(self, run, stdout, status, what=""):
        """The run wrote stdout and ended with status; on failure its standard error is
        shown too."""
        if (run.stdout, run.status) == (stdout, status):
            return
        lines = [str(what)] if what else []
        if run.status != status:
            lines.append("exit status %r, expected %r" % (run.status, status))
        if run.stdout != stdout:
            lines.append(describe_difference(run.stdout, stdout))
        lines.append("stderr: %r" % run.stderr[-2000:])
        self.fail("\n".join(lines))

    def scratch(self):
        """A folder of the test's own, removed when the test ends."""
        folder = tempfile.mkdtemp(prefix="plugintest-")
        self.addCleanup(shutil.rmtree, folder, True)
        return folder

    def shared_scratch(self, setuid=False):
        """A folder of the test's own that every user can reach (shared_folder()), removed
        when the test ends."""
        folder = shared_folder(setuid=setuid)
        self.addCleanup(shutil.rmtree, folder, True)
        return folder


def describe_difference(got, expected, context=80):
    """Says where two outputs differ: in full when both are short; else their lengths and
    the bytes around the first difference, found by comparing prefixes, never by a diff."""
    if len(got) + len(expected) <= 4000:
        return "stdout   %r\nexpected %r" % (got, expected)
    same, differ = 0, min(len(got), len(expected)) + 1
    while differ - same > 1:  # got[:same] == expected[:same], and not so at differ
        middle = (same + differ) // 2
        if got[:middle] == expected[:middle]:
            same = middle
        else:
            differ = middle
    window = slice(max(0, same - context), same + context)
    return ("stdout of %d bytes, expected %d; the first %d are the same, then\n"
            "stdout   ...%r...\nexpected ...%r..." % (len(got), len(expected), same,
                                                    got[window], expected[window]))


class MemcheckTest(PluginTest):
    """Runs under valgrind's memcheck; skipped without valgrind and on a sanitizer build,
    whose programs memcheck cannot run."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if SANITIZED:
            raise unittest.SkipTest("memcheck cannot run a program built with the sanitizers")
        needs("valgrind", "valgrind", "test")

    def memcheck(self, argv, env=None, **popen):
        """The Run of argv under memcheck, which must have found no error."""
        run = memcheck(argv, env, **popen)
        if run.status == MEMCHECK_FAILED:
            self.fail("memcheck found errors:\n" + run.stderr.decode(errors="replace"))
        return run


# ---- Real TFTP servers on loopback -------------------------------------------------------

def family_of(address):
    return socket.AF_INET6 if ":" in address else socket.AF_INET


def free_port(address="127.0.0.1"):
    """A UDP port that is free on the address (IPv4 or IPv6) now."""
    with socket.socket(family_of(address), socket.SOCK_DGRAM) as sock:
        sock.bind((address, 0))
        return sock.getsockname()[1]


def tftp_answers(address, port, tries=50):
    """True once a TFTP server there answers a read request for a file it lacks with an
    ERROR packet; tries times 0.1 s at most."""
    request = b"\x00\x01readiness-probe\x00octet\x00"
    with socket.socket(family_of(address), socket.SOCK_DGRAM) as sock:
        sock.settimeout(0.1)
        for _ in range(tries):
            sock.sendto(request, (address, port))
            try:
                reply = sock.recv(516)
            except socket.timeout:
                continue
            return reply[:2] == b"\x00\x05"
    return False


class TftpServer:
    """A TFTP server run in the foreground in a process group of its own, stopped with
    every process it forked. Subclasses give its program, the Debian package and the group
    of tools/packages.txt it comes from, and its command line."""

    binary = package = group = None

    def __init__(self, root, env=None):
        self.root, self.env = root, env
        self.proc = None
        self.address = self.port = None

    def command(self):
        """(argv, address, port) of one attempt to start the server."""
        raise NotImplementedError

    def start(self, attempts=5):
        needs(self.binary, self.package, self.group)
        for _ in range(attempts):
            argv, address, port = self.command()
            self.proc = start(argv, self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
            if tftp_answers(address, port) and self.proc.poll() is None:
                self.address, self.port = address, port
                return self
            self.stop()  # the address or port was taken meanwhile: try another
        raise AssertionError("%s did not answer on loopback" % self.binary)

    def stop(self):
        if self.proc is None:
            return
        proc, self.proc = self.proc, None
        if not end(proc):
            raise AssertionError("%s left processes running" % self.binary)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


class TftpdHpa(TftpServer):
    """tftpd-hpa serving the folder root (the user nobody must be able to enter it, and its
    files must be world-readable) on a free port of the address, IPv4 or IPv6. It forks a
    child per transfer, which ignores SIGTERM and would retransmit for a minute: the group is
    killed."""

    binary, package, group = "/usr/sbin/in.tftpd", "tftpd-hpa", "quickstart"

    def __init__(self, root, address="127.0.0.1", env=None):
        super().__init__(root, env)
        self.at = address

    def command(self):
        port = free_port(self.at)
        if family_of(self.at) == socket.AF_INET6:
            family, listen = "-6", "[%s]:%d" % (self.at, port)
        else:
            family, listen = "-4", "%s:%d" % (self.at, port)
        return ([self.binary, "-L", family, "-a", listen, "-u", "nobody", "-s", self.root],
                self.at, port)


class Atftpd(TftpServer):
    """atftpd (0.8 in Debian 12, with windowsize) serving the folder root as nobody on a free
    port of 127.0.0.1. Its package conflicts with tftpd-hpa, so it is not installed: its
    program comes from the package fetched with apt-get download and unpacked into a folder
    of its own (fetch_atftpd)."""

    package, group = "atftpd", None

    def __init__(self, root, program, env=None):
        super().__init__(root, env)
        self.binary = program

    def command(self):
        port = free_port()
        group = "nogroup" if _group_exists("nogroup") else "nobody"
        return ([self.binary, "--daemon", "--no-fork", "--user", "nobody", "--group", group,
                 "--bind-address", "127.0.0.1", "--port", str(port), "--logfile", "-",
                 self.root], "127.0.0.1", port)


def _group_exists(name):
    try:
        grp.getgrnam(name)
        return True
    except KeyError:
        return False


def fetch_atftpd(folder):
    """The path of atftpd unpacked from Debian's package into folder, fetched with apt-get
    download; skips the test, saying why, where apt-get or dpkg-deb is missing or fails."""
    apt = needs("apt-get", "apt")
    unpack = needs("dpkg-deb", "dpkg")
    fetched = subprocess.run([apt, "download", "atftpd"], cwd=folder, capture_output=True,
                             timeout=120)
    packages = [name for name in os.listdir(folder) if name.endswith(".deb")]
    if fetched.returncode != 0 or len(packages) != 1:
        raise unittest.SkipTest("apt-get download atftpd failed: " +
                                fetched.stderr.decode(errors="replace").strip()[-300:])
    unpacked = os.path.join(folder, "atftpd")
    subprocess.run([unpack, "-x", os.path.join(folder, packages[0]), unpacked], check=True,
                   timeout=60)
    return os.path.join(unpacked, "usr", "sbin", "atftpd")


class Dnsmasq(TftpServer):
    """dnsmasq's TFTP server for the folder root. Its port is always 69, so each instance
    gets a loopback address of its own, picked at random: test runs side by side never
    meet."""

    binary, package, group = "/usr/sbin/dnsmasq", "dnsmasq-base", "test"

    def command(self):
        address = "127.%d.%d.%d" % (random.randint(64, 254), random.randint(0, 255),
                                    random.randint(1, 254))
        return ([self.binary, "-k", "--conf-file=/dev/null", "--port=0", "--pid-file=",
                 "--log-facility=-", "--listen-address=" + address, "--bind-interfaces",
                 "--enable-tftp", "--tftp-root=" + self.root], address, 69)


# ---- The test runner ---------------------------------------------------------------------

_abort_hooks = []


def on_abort(hook):
    """hook() runs when the test run is cut short (time limit, SIGTERM), before every
    process group started here is killed; for processes this module did not start."""
    _abort_hooks.append(hook)


class Aborted(KeyboardInterrupt):
    """Ends the test run at once: unittest lets it through to main()."""


def _abort(signum, _frame):
    if signum == signal.SIGALRM and os.environ.get("TEST_TIME_LIMIT"):
        reason = "the time limit of %s s was reached" % os.environ["TEST_TIME_LIMIT"]
    else:
        reason = "stopped by signal %d" % signum
    # Should the unwinding itself hang, a second signal or this alarm ends the run hard.
    signal.signal(signal.SIGALRM, _abort_hard)
    signal.signal(signal.SIGTERM, _abort_hard)
    signal.setitimer(signal.ITIMER_REAL, 10)
    raise Aborted(reason)


def _cleanup_after_abort():
    for hook in _abort_hooks:
        try:
            hook()
        except Exception:  # the processes must be ended all the same
            traceback.print_exc()
    kill_all()
    _remove_shared()


def _abort_hard(_signum, _frame):
    _cleanup_after_abort()
    os._exit(1)


class _Result(unittest.TextTestResult):
    passed = 0

    def addSuccess(self, test):
        super().addSuccess(test)
        self.passed += 1


def main():
    """Runs the calling script's tests (all, or those named on the command line, as
    unittest takes them) and exits with 0 when they pass, 77 when every one was skipped,
    1 otherwise."""
    signal.signal(signal.SIGTERM, _abort)
    signal.signal(signal.SIGALRM, _abort)
    limit = float(os.environ.get("TEST_TIME_LIMIT") or 0)
    if limit > 0:
        signal.setitimer(signal.ITIMER_REAL, limit)
    runner = unittest.TextTestRunner(resultclass=_Result, verbosity=2)
    try:
        result = unittest.main(module="__main__", testRunner=runner, exit=False).result
    except KeyboardInterrupt as e:
        traceback.print_exc(limit=-10)  # where the run was when it was cut short
        print("test run aborted: %s" % (e or "interrupted"), file=sys.stderr)
        _cleanup_after_abort()
        sys.exit(1)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
    kill_all()
    if not result.wasSuccessful():
        sys.exit(1)
    if result.passed == 0:
        print("no test passed" + (" (all skipped)" if result.skipped else ""), file=sys.stderr)
        sys.exit(SKIPPED if result.skipped else 1)
    sys.exit(0)


def serve_tftpd_hpa(root):
    """Serves root with tftpd-hpa until SIGTERM or SIGINT comes, then stops it with its
    transfers; prints "ADDRESS PORT" once it answers. For scripts, without a fixed wait:
        mkfifo "$tmp/ready"
        python3 tests/support/plugintest.py tftpd-hpa DIR > "$tmp/ready" & server=$!
        read -r address port < "$tmp/ready"
        ...
        kill "$server"; wait "$server"
    """
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    with TftpdHpa(root) as server:
        print(server.address, server.port, flush=True)
        try:
            while True:
                signal.pause()
        except KeyboardInterrupt:
            pass


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] != "tftpd-hpa":
        sys.exit("usage: plugintest.py tftpd-hpa DIR")
    serve_tftpd_hpa(sys.argv[2])
