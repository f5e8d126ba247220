"""vintrel's smartctl runs against the scripted smartctl: the time limit -t, the signal
state smartctl starts with, and that nothing of smartctl outlives vintrel however it
ends."""
import os
import resource
import signal
import time

import plugintest
from test_vintrel import (HANG, HEALTHY, NO_SIGNAL, PENDING, REALLOCATED, VINTREL, WATCHDOG,
                          Smartctl, ok_text, run)

# A run past its limit ends within SLACK seconds of it: a bound on correctness, generous
# beside the milliseconds that takes, never a measure of speed.
LIMIT = "1"
SLACK = 0.5


def block_and_ignore():
    """A hostile caller's signal state: SIGINT, SIGTERM and SIGVTALRM blocked, SIGHUP and
    SIGPIPE ignored, all of which survive exec."""
    default_signals()
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT, signal.SIGTERM, signal.SIGVTALRM})
    signal.signal(signal.SIGHUP, signal.SIG_IGN)
    signal.signal(signal.SIGPIPE, signal.SIG_IGN)


def ignore_every_signal():
    """Every signal that can be ignored ignored, the real-time ones to the last, and every
    signal blocked."""
    default_signals()
    for signum in signal.valid_signals():
        if signum not in (signal.SIGKILL, signal.SIGSTOP):
            signal.signal(signum, signal.SIG_IGN)
    signal.pthread_sigmask(signal.SIG_BLOCK, signal.valid_signals())


def descriptors_for(runs):
    """A caller's descriptor limit that leaves room for the given runs at once and no more:
    standard ones, the pipe of vintrel's notes, and each run's pipe while it starts."""
    def limit():
        resource.setrlimit(resource.RLIMIT_NOFILE, (5 + 2 * runs, 5 + 2 * runs))
    return limit


def cpu_of_run(args, smartctl, **popen):
    """(output, status, CPU seconds of vintrel and what it waited for) of a run."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    out, status = run(args, smartctl, **popen)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return out, status, (after.ru_utime + after.ru_stime) - (before.ru_utime + before.ru_stime)


def default_signals():
    """SIGTERM, SIGINT and SIGHUP at their defaults, whatever ran the tests ignored."""
    for signum in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(signum, signal.SIG_DFL)


def signal_while_smartctl_runs(test, argv, env, smartctl_pid, signum, **popen):
    """Starts argv (with default_signals unless popen has a preexec_fn), sends signum to
    it once smartctl_pid() gives the process ID of the smartctl it started, and returns
    its Run and that process ID."""
    popen.setdefault("preexec_fn", default_signals)
    proc = plugintest.start(argv, env, **popen)
    try:
        pid = smartctl_pid()
        test.addCleanup(plugintest.kill_group, pid)
        os.kill(proc.pid, signum)
    except AssertionError as e:
        plugintest.end(proc)
        raise AssertionError("%s; the run wrote %r and ended with %r"
                             % (e, proc.stdout.read(), proc.returncode)) from None
    except BaseException:
        plugintest.end(proc)
        raise
    return plugintest.finish(proc, timeout=30), pid


def assert_ends(test, what, *pids):
    """None of the processes, nor any other of their process groups, is left running within a
    few seconds of the end of vintrel."""
    for pid in pids:
        left = sorted({pid} | plugintest.group_members(pid))
        test.assertTrue(plugintest.process_ends(pid) and plugintest.group_ends(pid),
                        "%s: still running: %s" % (what, left))


class TimeLimit(plugintest.PluginTest):
    def test_values_that_are_no_time_limit(self):
        values = ["", "0", "0.0", "000.000", "0.0000000001", "-1", "+1", " 1", "1 ", "1e3",
                  ".5", "5.", "1,5", "0x10", "2147483648", "1s", "1\n"]
        for value in values:
            with self.subTest(value=value):
                smartctl = Smartctl(self)
                self.assertEqual(run(["-t", value, "/dev/sda"], smartctl),
                                 ("Invalid time limit\n", 3))
                self.assertEqual(smartctl.calls(), [])

    def test_within_the_limit_a_disk_is_judged_as_without_it(self):
        for value in ("30", "30.5", "0030", "9.75", "2147483647.999999999"):
            with self.subTest(value=value):
                smartctl = Smartctl(self)
                smartctl.script(1, out=REALLOCATED)
                self.assertEqual(run(["-t", value, "/dev/sda"], smartctl),
                                 ("SMART WARNING - disk status: %s\n"
                                  % ok_text("/dev/sda", r5="3"), 1))
                self.assertEqual(smartctl.calls(), [["-A", "/dev/sda"]])

    def test_a_disk_past_the_limit_is_timeout_and_the_run_goes_on(self):
        outputs = {"OK": HEALTHY, "WARNING": REALLOCATED, "CRITICAL": PENDING}
        texts = {"OK": ok_text("{}"), "WARNING": ok_text("{}", r5="3"),
                 "CRITICAL": ok_text("{}", r197="1"), "TIMEOUT": "{} status TIMEOUT"}
        cases = [(["TIMEOUT"], "UNKNOWN", 3), (["TIMEOUT", "OK"], "UNKNOWN", 3),
                 (["WARNING", "TIMEOUT", "OK"], "UNKNOWN", 3),
                 (["TIMEOUT", "CRITICAL"], "CRITICAL", 2), (["CRITICAL", "TIMEOUT"], "UNKNOWN", 3),
                 (["TIMEOUT", "TIMEOUT", "WARNING"], "UNKNOWN", 3)]
        for states, overall, status in cases:
            with self.subTest(states=states):
                smartctl = Smartctl(self)
                disks = ["/dev/sd" + "abc"[i] for i in range(len(states))]
                for n, state in enumerate(states, 1):
                    if state == "TIMEOUT":
                        # Its table would come too late; its grandchild must go with it.
                        smartctl.script(n, out=HEALTHY, sleep=HANG, fork=HANG)
                    else:
                        smartctl.script(n, out=outputs[state])
                line = ", ".join(texts[s].format(d) for s, d in zip(states, disks))
                self.assertEqual(run(["-t", "0.2"] + disks, smartctl),
                                 (f"SMART {overall} - disk status: {line}\n", status))
                self.assertEqual(smartctl.calls(), [["-A", d] for d in disks])
                for n, state in enumerate(states, 1):
                    if state == "TIMEOUT":
                        assert_ends(self, "call %d" % n, smartctl.pid(n),
                                    smartctl.pid(n, "grandchild"))

    def test_the_limit_bounds_the_wait_for_each_disk(self):
        # Output that ends early does not end the run: the process must end too.
        for what, script in (("sleeping", dict(sleep=HANG)),
                             ("output closed", dict(close=True, sleep=HANG))):
            with self.subTest(what):
                smartctl = Smartctl(self)
                smartctl.script(1, **script)
                started = time.monotonic()
                self.assertEqual(run(["-t", LIMIT, "/dev/sda"], smartctl),
                                 ("SMART UNKNOWN - disk status: /dev/sda status TIMEOUT\n", 3))
                took = time.monotonic() - started
                self.assertGreaterEqual(took, float(LIMIT))
                self.assertLess(took, float(LIMIT) + SLACK)
                assert_ends(self, what, smartctl.pid(1))

    @plugintest.skip_if_sanitized("the sanitizer runtime needs descriptors of its own")
    def test_runs_past_the_limit_leave_no_descriptor_open(self):
        # Each run that a limit ends must give its pipe back, or the next finds none left.
        for jobs, disks in ((1, 10), (3, 9)):
            with self.subTest(jobs=jobs, disks=disks):
                smartctl = Smartctl(self)
                names = [f"/dev/d{n}" for n in range(disks)]
                for n in range(1, disks + 1):
                    smartctl.script(n, sleep=HANG)
                self.assertEqual(run(["-t", "0.1", "-j", str(jobs)] + names, smartctl,
                                     preexec_fn=descriptors_for(jobs)),
                                 ("SMART UNKNOWN - disk status: %s\n"
                                  % ", ".join(n + " status TIMEOUT" for n in names), 3))
                self.assertEqual(len(smartctl.calls()), disks)

    def test_vintrel_does_not_spin_while_it_waits(self):
        # One run has ended and left its note; the other takes 3 s. A wait that returned
        # at once would cost vintrel those seconds of CPU.
        smartctl = Smartctl(self)
        smartctl.answer(["-A", "/dev/sda"], out=HEALTHY)
        smartctl.answer(["-A", "/dev/sdb"], out=HEALTHY, sleep=3)
        out, status, cpu = cpu_of_run(["-t", "20", "-j", "2", "/dev/sda", "/dev/sdb"], smartctl)
        self.assertEqual((out, status), ("SMART OK - disk status: %s, %s\n"
                                         % (ok_text("/dev/sda"), ok_text("/dev/sdb")), 0))
        self.assertLess(cpu, 1.0)

    def test_what_smartctl_leaves_running_ends_with_it(self):
        smartctl = Smartctl(self)
        smartctl.script(1, out=HEALTHY, fork=HANG)
        self.assertEqual(run(["/dev/sda"], smartctl),
                         ("SMART OK - disk status: %s\n" % ok_text("/dev/sda"), 0))
        assert_ends(self, "the grandchild", smartctl.pid(1, "grandchild"))


class Signals(plugintest.PluginTest):
    def test_smartctl_starts_with_no_signal_blocked_or_ignored(self):
        for what, caller in (("some", block_and_ignore), ("all", ignore_every_signal)):
            with self.subTest(what):
                smartctl = Smartctl(self)
                smartctl.script(1, out=HEALTHY)
                self.assertEqual(run(["/dev/sda"], smartctl, preexec_fn=caller),
                                 ("SMART OK - disk status: %s\n" % ok_text("/dev/sda"), 0))
                self.assertEqual(smartctl.signals(1), {"SigBlk": NO_SIGNAL, "SigIgn": NO_SIGNAL})

    def test_what_ends_vintrel_ends_smartctl_and_all_it_started(self):
        cases = [("SIGTERM", signal.SIGTERM, {}, "", -signal.SIGTERM),
                 ("SIGINT", signal.SIGINT, {}, "", -signal.SIGINT),
                 ("SIGHUP", signal.SIGHUP, {}, "", -signal.SIGHUP),
                 ("the watchdog, though the caller blocks it", signal.SIGVTALRM,
                  dict(preexec_fn=block_and_ignore), WATCHDOG, 2)]
        for what, signum, popen, out, status in cases:
            with self.subTest(what):
                smartctl = Smartctl(self)
                smartctl.script(1, out=HEALTHY, sleep=HANG, fork=HANG)
                done, pid = signal_while_smartctl_runs(
                    self, [VINTREL, "/dev/sda"], smartctl.env(), lambda: smartctl.pid(1), signum,
                    **popen)
                self.assertRun(done, out.encode(), status)
                assert_ends(self, what, pid, smartctl.pid(1, "grandchild"))

    def test_a_signal_the_caller_ignores_ends_nothing(self):
        smartctl = Smartctl(self)
        smartctl.script(1, out=HEALTHY, sleep=1)
        done, pid = signal_while_smartctl_runs(
            self, [VINTREL, "/dev/sda"], smartctl.env(), lambda: smartctl.pid(1), signal.SIGHUP,
            preexec_fn=lambda: (default_signals(), signal.signal(signal.SIGHUP, signal.SIG_IGN)))
        self.assertRun(done, b"SMART OK - disk status: %s\n" % ok_text("/dev/sda").encode(), 0)

    def test_sigkill_of_vintrel_ends_smartctl(self):
        smartctl = Smartctl(self)
        smartctl.script(1, out=HEALTHY, sleep=HANG)
        done, pid = signal_while_smartctl_runs(self, [VINTREL, "/dev/sda"], smartctl.env(),
                                               lambda: smartctl.pid(1), signal.SIGKILL)
        self.assertEqual(done.status, -signal.SIGKILL)
        assert_ends(self, "smartctl", pid)


if __name__ == "__main__":
    plugintest.main()
