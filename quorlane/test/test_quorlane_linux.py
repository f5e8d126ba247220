"""quorlane on Linux as a monitoring host runs it: the kernel's own figures of this machine,
read from /proc/meminfo without a shell or any other program."""
import os
import re
import subprocess
import sys
import unittest

import plugintest

HERE = os.path.dirname(os.path.abspath(__file__))
MEMINFO_DATA = os.path.join(HERE, "data", "meminfo")
QUORLANE = plugintest.program("quorlane")
UNREADABLE = b"Memory figures could not be read\n"
LINE = re.compile(rb"MEMORY (OK|WARNING|CRITICAL) - (\d+)% free \((\d+) MB out of (\d+) MB\) "
                  rb"\|memory=(\d+)MB;(-?\d+);(-?\d+);0;(\d+)\n\Z")
STATES = {b"OK": 0, b"WARNING": 1, b"CRITICAL": 2}
# How far the free memory may move between reading /proc/meminfo before and after a run
# for the run to count: on a busy machine it is read again.
STEADY_MB = 32
SLACK_MB = 4
TRIES = 10

if not sys.platform.startswith("linux"):
    print("skipped: not Linux")
    sys.exit(plugintest.SKIPPED)


class Line:
    """A status line taken apart."""

    def __init__(self, run):
        match = LINE.match(run.stdout)
        if match is None:
            raise AssertionError("not a status line: %r (stderr %r)" % (run.stdout, run.stderr))
        self.state = match.group(1)
        (self.percent, self.free, self.total, self.perf_free, self.warning, self.critical,
         self.perf_total) = (int(g) for g in match.groups()[1:])


class LinuxTest(plugintest.PluginTest):
    def run_steady(self, args, program=QUORLANE, **popen):
        """Runs the program (quorlane or a copy) while the free memory holds still:
        (run, line, free MB before, free MB after, total MB). Other work on the machine
        may take memory for a moment during the run: a run whose free MB lies outside
        what the kernel said before and after is tried again, and the last try counts."""
        steady = None
        for _ in range(TRIES):
            free_before, total = plugintest.kernel_memory()
            run = plugintest.run([program] + list(args), **popen)
            free_after, total_after = plugintest.kernel_memory()
            if abs(free_after - free_before) > STEADY_MB or total_after != total:
                continue
            steady = run, Line(run), free_before, free_after, total
            low, high = sorted((free_before, free_after))
            if low - SLACK_MB <= steady[1].free <= high + SLACK_MB:
                break
        if steady is None:
            self.skipTest("the free memory did not hold still within %d MB" % STEADY_MB)
        return steady

    def assertAgreesWithKernel(self, run, line, before, after, total):
        self.assertEqual(run.stderr, b"")
        self.assertEqual(line.total, total)
        self.assertEqual(line.perf_total, total)
        self.assertEqual(line.perf_free, line.free)
        self.assertGreaterEqual(line.free, min(before, after) - SLACK_MB)
        self.assertLessEqual(line.free, max(before, after) + SLACK_MB)
        self.assertEqual(line.percent, int(line.free / line.total * 100.0))


class KernelFigures(LinuxTest):
    def test_the_figures_are_the_kernels(self):
        run, line, before, after, total = self.run_steady(["-w", "10%", "-c", "5%"])
        self.assertAgreesWithKernel(run, line, before, after, total)
        self.assertEqual((line.warning, line.critical), (int(total * (10 / 100.0)),
                                                         int(total * (5 / 100.0))))
        state = b"OK" if line.free >= line.warning else b"WARNING" if line.free >= line.critical \
            else b"CRITICAL"
        self.assertEqual((line.state, run.status), (state, STATES[state]))

    def test_thresholds_around_the_real_figure(self):
        free, total = plugintest.kernel_memory()
        margin = max(STEADY_MB + SLACK_MB, free // 8)
        if free < 3 * margin:
            self.skipTest("too little memory free for thresholds below it")
        percent = free * 100 // total
        cases = [
            (["-w", str(free + margin), "-c", str(free - margin)], b"WARNING"),
            (["-w", str(free + 2 * margin), "-c", str(free + margin)], b"CRITICAL"),
            (["-w", str(free - margin), "-c", str(free - 2 * margin)], b"OK"),
            (["-w", "%d%%" % (percent + 5), "-c", "1%"], b"WARNING"),
            (["-w", "%d%%" % (percent + 10), "-c", "%d%%" % (percent + 5)], b"CRITICAL"),
            (["-w", "@%d:%d" % (free - margin, free + margin), "-c", "1"], b"WARNING"),
        ]
        for args, state in cases:
            with self.subTest(args=args):
                run, line, before, after, total = self.run_steady(args)
                self.assertAgreesWithKernel(run, line, before, after, total)
                self.assertEqual((line.state, run.status), (state, STATES[state]))

    def test_no_other_program_is_started(self):
        # No new process may be made: the figures are read all the same.
        program, no_processes = plugintest.without_new_processes(QUORLANE,
                                                                 self.shared_scratch())

        env = {"PATH": "/nonexistent"}
        if "ASAN_OPTIONS" in os.environ:  # the leak check would need a process of its own
            env["ASAN_OPTIONS"] = os.environ["ASAN_OPTIONS"] + ":detect_leaks=0"
        run, line, before, after, total = self.run_steady(["-w", "10%", "-c", "5%"], program,
                                                          env=env, preexec_fn=no_processes)
        self.assertAgreesWithKernel(run, line, before, after, total)


class OtherMeminfo(plugintest.PluginTest):
    """Another file in the place of /proc/meminfo, in a mount namespace of the run's own."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if os.geteuid() != 0:
            raise unittest.SkipTest("a mount namespace of its own needs root")
        for program, package, group in (("unshare", "util-linux", None), ("mount", "mount", "test"),
                                        ("setpriv", "util-linux", None)):
            plugintest.needs(program, package, group)
        probe = subprocess.run(["unshare", "--mount", "--propagation", "private", "--",
                                "mount", "--bind", "/proc/meminfo", "/proc/meminfo"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        if probe.returncode != 0:
            raise unittest.SkipTest("no mount namespace here")

    def run_with(self, setup, user=None, env=None):
        """Runs quorlane -w 10% -c 5% after the shell commands of setup have changed /proc
        in the run's own mount namespace; as the given uid when there is one."""
        command = [QUORLANE, "-w", "10%", "-c", "5%"]
        if user is not None:
            program = plugintest.share(QUORLANE, self.shared_scratch())
            command = ["setpriv", "--reuid=%d" % user, "--regid=%d" % user, "--clear-groups",
                       program, "-w", "10%", "-c", "5%"]
        return plugintest.run(["unshare", "--mount", "--propagation", "private", "--", "sh",
                               "-c", setup + ' && exec "$@"', "sh"] + command, env=env)

    def meminfo(self, content):
        path = os.path.join(self.scratch(), "meminfo")
        with open(path, "wb") as f:
            f.write(content)
        return path

    def run_on(self, content):
        return self.run_with('mount --bind "%s" /proc/meminfo' % self.meminfo(content))

    def test_the_figures_of_the_file(self):
        run = self.run_on(b"MemTotal:       16396116 kB\nMemAvailable:    7795608 kB\n")
        self.assertRun(run, b"MEMORY OK - 47% free (7612 MB out of 16011 MB) "
                            b"|memory=7612MB;1601;800;0;16011\n", 0)

    def test_files_without_the_figures(self):
        with open(os.path.join(MEMINFO_DATA, "linux-3.2-no-available.meminfo"), "rb") as f:
            old_kernel = f.read()
        cases = {
            "empty": b"",
            "a kernel before MemAvailable": old_kernel,
            "a total below 1 MB": b"MemTotal: 1023 kB\nMemAvailable: 512 kB\n",
            "a number beyond 64 bits": b"MemTotal: %s kB\nMemAvailable: 7795608 kB\n"
                                       % (b"9" * 40),
            "garbage": bytes(range(256)) * 16,
        }
        for what, content in cases.items():
            with self.subTest(what):
                self.assertRun(self.run_on(content), UNREADABLE, 3, what)

    def test_a_file_it_may_not_read(self):
        path = self.meminfo(b"MemTotal: 16396116 kB\nMemAvailable: 7795608 kB\n")
        os.chmod(path, 0o600)
        run = self.run_with('mount --bind "%s" /proc/meminfo' % path, user=65534)
        self.assertRun(run, UNREADABLE, 3)

    @plugintest.skip_if_sanitized("the sanitizers cannot start without /proc")
    def test_no_file(self):
        self.assertRun(self.run_with("mount -t tmpfs none /proc"), UNREADABLE, 3)


class Memcheck(plugintest.MemcheckTest):
    def test_the_status_line(self):
        run = self.memcheck([QUORLANE, "-w", "10%", "-c", "5%"])
        self.assertEqual(run.status, STATES[Line(run).state])


if __name__ == "__main__":
    plugintest.main()
