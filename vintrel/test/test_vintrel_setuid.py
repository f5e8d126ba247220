"""A copy of vintrel made set-user-ID root and started by user nobody, as a monitoring host's
user starts the installed plugin: which disk names reach smartctl, as which path, from which
working directory, with which environment, IDs and signal state; what nobody can learn
through it; and that no root smartctl outlives it. Needs root (to make the copy and to run
as nobody) and Linux (setpriv, /proc); the rest of the machine is left as it was."""
import os
import resource
import shutil
import signal
import stat
import sys
import tempfile
import time
import unittest

import plugintest
from test_vintrel import (HEALTHY, NO_SIGNAL, READ_ERROR, WATCHDOG, ok_text, table,
                          written_pid)
from test_vintrel_children import (LIMIT, SLACK, assert_ends, block_and_ignore,
                                   ignore_every_signal, signal_while_smartctl_runs)

PROBE = plugintest.program("vintrel-setuid-probe")
RECORDER_DIR = os.environ.get("SETUID_SMARTCTL_DIR", "")
NOBODY_ID = 65534
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
FIXED_ENVIRONMENT = ["PATH=/usr/sbin:/usr/bin:/sbin:/bin"]

# The smartctl the probe build runs; it prints out.N where that exists, else out, and
# writes its process ID last. Where the files fork
# and hang exist, it leaves a grandchild sleeping (its process ID in grandchild.N) and then
# sleeps itself instead of ending; where linger exists, it closes its output and ends half
# a second later.
# -p keeps an effective user of root, should smartctl get one that is not its real one:
# bash would drop it, and could then neither read this script nor record anything here.
# bash, not sh: dash clears the signal mask it starts with; what bash starts gets the IDs
# and the signal state bash started with.
RECORDER = r"""#!/bin/bash -p
dir=${0%/*}
n=1
set -C  # the first call to create call.N is call N, whatever runs at once
while [ -e "$dir/call.$n" ] || ! { true > "$dir/call.$n"; } 2> /dev/null; do n=$((n + 1)); done
set +C
for arg in "$@"; do printf '%s\0' "$arg"; done > "$dir/args.$n"
tr '\0' '\n' < /proc/$$/environ > "$dir/env.$n"
readlink /proc/$$/cwd > "$dir/cwd.$n"
grep -E '^(Uid|Gid|Groups|SigBlk|SigIgn):' /proc/self/status > "$dir/status.$n"
cp /proc/$$/limits "$dir/limits.$n"
# Its process group and session, after the name that may hold blanks.
sed 's/.*) //' /proc/$$/stat | cut -d ' ' -f 3-4 > "$dir/session.$n"
if [ -f "$dir/out.$n" ]; then cat "$dir/out.$n"; else cat "$dir/out"; fi
if [ -f "$dir/fork" ]; then sleep 60 > /dev/null 2>&1 & echo $! > "$dir/grandchild.$n"; fi
if [ -f "$dir/linger" ]; then exec >&-; sleep 0.5; fi
echo $$ > "$dir/pid.$n"
if [ -f "$dir/hang" ]; then exec sleep 60; fi
"""
ROOT_IDS = {"Uid": ["0"] * 4, "Gid": ["0"] * 4, "Groups": []}

# The soft limits a root smartctl gets, in /proc/PID/limits' words, where its hard limit
# allows them; where that is lower and root cannot raise it, the soft limit is the hard one.
INFINITY = "unlimited"
CHOSEN_LIMITS = {"Max stack size": str(8 << 20), "Max cpu time": INFINITY,
                 "Max file size": INFINITY, "Max data size": INFINITY,
                 "Max address space": INFINITY, "Max processes": INFINITY,
                 "Max open files": "1024"}
# What a hostile caller sets before it starts vintrel: soft limits low, core dumps
# unbounded, and a hard limit lowered, which root may be unable to raise again.
CALLER_LIMITS = [(resource.RLIMIT_CORE, resource.RLIM_INFINITY, resource.RLIM_INFINITY),
                 (resource.RLIMIT_CPU, 5, None), (resource.RLIMIT_FSIZE, 1 << 20, None),
                 (resource.RLIMIT_NPROC, 500, None), (resource.RLIMIT_NOFILE, 16, 64)]
# The sanitizers' shadow memory needs the whole address space, their frames far more stack.
SANITIZERS_NEED_MORE = "the sanitizers need more stack and address space than that"
if not plugintest.SANITIZED:
    CALLER_LIMITS += [(resource.RLIMIT_STACK, 24 << 10, None),
                      (resource.RLIMIT_DATA, 256 << 20, None), (resource.RLIMIT_AS, 1 << 30, None)]


def lower_limits():
    for limit, soft, hard in CALLER_LIMITS:
        resource.setrlimit(limit, (soft, resource.getrlimit(limit)[1] if hard is None else hard))


def small_stack():
    """ulimit -s 24"""
    resource.setrlimit(resource.RLIMIT_STACK, (24 << 10, resource.getrlimit(resource.RLIMIT_STACK)[1]))


def limits_of(text):
    """{name: (soft, hard)} of a /proc/PID/limits."""
    found = {}
    for line in text.splitlines()[1:]:
        fields = line[26:].split()
        found[line[:26].strip()] = (fields[0], fields[1])
    return found


# Refused under privilege: each reaches a disk by writing, skips a check, or is no type.
REFUSED_TYPES = ["jmb39x,0", "jmb39x-q,4,s33,force+sat", "jms56x,0,force+scsi", "jms56x,1",
                 "intelliprop,1+sat", "intelliprop,0", "sat+intelliprop,1", "test",
                 "sat,auto,force", "usbcypress,0x24", "usbjmicron,x,0", "megaraid", "sata"]
ALLOWED_TYPES = ["ata", "scsi", "auto", "nvme", "nvme,0x1", "sat", "sat,auto", "sat,12",
                 "sat,auto,16", "sat+megaraid,3", "sat,auto+cciss,2", "scsi+aacraid,1,0,4",
                 "usbcypress", "usbjmicron", "usbjmicron,p,0", "usbprolific", "usbsunplus",
                 "sntasmedia", "sntjmicron,0x1", "sntrealtek", "marvell", "megaraid,8",
                 "areca,2/1", "3ware,5", "hpt,1/1/2", "cciss,0", "aacraid,0,0,3"]

# What a caller could hand a root smartctl through the environment.
CALLER_ENVIRONMENT = {"PATH": "/tmp/evil:/usr/bin:/bin", "IFS": "/", "TZ": ":/etc/shadow",
                      "LANG": "xx_XX.UTF-8", "LC_ALL": "C", "SMARTCTL_STANDIN_DIR": "/tmp",
                      "VINTREL_TEST": "caller"}


def setuid_copy():
    """A folder every user can reach, and in it the probe as root's set-user-ID vintrel."""
    plugintest.needs("setpriv", "util-linux")
    folder = plugintest.shared_folder(prefix="vintrel-setuid-", setuid=True)
    vintrel = os.path.join(folder, "vintrel")
    shutil.copyfile(PROBE, vintrel)
    os.chown(vintrel, 0, 0)
    os.chmod(vintrel, 0o4755)
    return folder, vintrel


def block_device():
    """A block device directly in /dev, loop devices first, or None."""
    names = sorted(os.listdir("/dev"), key=lambda n: (not n.startswith("loop"), n))
    for name in names:
        path = os.path.join("/dev", name)
        if not os.path.islink(path) and stat.S_ISBLK(os.lstat(path).st_mode):
            return path
    return None


class Recorder:
    """The recorder at the probe's smartctl path, in a folder only root may enter."""

    def __init__(self, test):
        if os.path.lexists(RECORDER_DIR):
            shutil.rmtree(RECORDER_DIR)
        os.makedirs(RECORDER_DIR, 0o700)
        test.addCleanup(shutil.rmtree, RECORDER_DIR, True)
        with open(os.path.join(RECORDER_DIR, "smartctl"), "w") as f:
            f.write(RECORDER)
        os.chmod(os.path.join(RECORDER_DIR, "smartctl"), 0o700)
        with open(os.path.join(RECORDER_DIR, "out"), "w") as f:
            f.write(HEALTHY)

    def behave(self, *kinds):
        """From now on: "fork", "hang", "linger" (see RECORDER)."""
        for kind in kinds:
            with open(os.path.join(RECORDER_DIR, kind), "w"):
                pass

    def read(self, kind, n):
        with open(os.path.join(RECORDER_DIR, f"{kind}.{n}"), "rb") as f:
            return f.read()

    def pid(self, n, kind="pid"):
        return written_pid(os.path.join(RECORDER_DIR, f"{kind}.{n}"))

    def calls(self):
        """Per call: its arguments, environment, working directory, and the fields of its
        Uid, Gid, Groups, SigBlk and SigIgn lines of /proc/PID/status."""
        found, n = [], 1
        while os.path.exists(os.path.join(RECORDER_DIR, f"call.{n}")):
            status = {}
            for line in self.read("status", n).decode().splitlines():
                key, _, fields = line.partition(":")
                status[key] = fields.split()
            found.append({"args": [a.decode() for a in self.read("args", n).split(b"\0")[:-1]],
                          "env": self.read("env", n).decode().splitlines(),
                          "cwd": self.read("cwd", n).decode().strip(),
                          "uid": status["Uid"], "status": status,
                          "limits": limits_of(self.read("limits", n).decode()),
                          "group_and_session": self.read("session", n).decode().split()})
            n += 1
        return found


@unittest.skipUnless(sys.platform.startswith("linux") and os.geteuid() == 0,
                     "needs root on Linux to make a set-user-ID copy and run it as nobody")
class SetuidCopy(plugintest.PluginTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.folder, cls.vintrel = setuid_copy()
        cls.disk = block_device()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, True)
        super().tearDownClass()

    def setUp(self):
        self.recorder = Recorder(self)
        # A folder of nobody's own, holding what nobody can make anywhere.
        self.mine = self.shared_scratch()
        os.chown(self.mine, 65534, 65534)

    def as_nobody(self, args, cwd=None, **popen):
        return plugintest.run(NOBODY + [self.vintrel] + args, CALLER_ENVIRONMENT,
                              cwd=cwd or self.mine, **popen)

    def signal_as_nobody(self, args, signum, **popen):
        """signal_while_smartctl_runs for the copy run as nobody on args."""
        return signal_while_smartctl_runs(self, NOBODY + [self.vintrel] + args,
                                          CALLER_ENVIRONMENT, lambda: self.recorder.pid(1),
                                          signum, cwd=self.mine, **popen)

    def need_disk(self):
        if self.disk is None:
            self.skipTest("no block device in /dev")

    def test_names_that_are_no_disk_reached_through_roots_folders_are_refused(self):
        shm = tempfile.mkdtemp(prefix="vintrel-test-", dir="/dev/shm")
        self.addCleanup(shutil.rmtree, shm, True)
        os.chmod(shm, 0o755)  # root's own, yet inside a folder anyone may write to
        with open(os.path.join(shm, "file"), "w"):
            pass
        os.symlink(os.path.join(self.mine, "secret"), os.path.join(shm, "out-of-dev"))
        with open(os.path.join(self.mine, "secret"), "w"):
            pass
        os.symlink("/dev/null", os.path.join(self.mine, "to-null"))
        names = [(os.path.join(shm, "file"), "a file under /dev/shm"),
                 (os.path.join(shm, "out-of-dev"), "a symlink out of /dev"),
                 ("/dev/null", "a device that is no disk"),
                 (os.path.join(self.mine, "to-null"), "a symlink to one"),
                 ("/dev/vintrel-no-such-disk", "a name that does not exist"),
                 ("/dev/", "/dev itself"),
                 ("sda", "a relative name"),
                 ("./sda", "another relative name")]
        if self.disk is not None:
            os.symlink(self.disk, os.path.join(self.mine, "sda"))  # relative, yet a disk
            try:
                os.mknod(os.path.join(shm, "disk"), stat.S_IFBLK | 0o600,
                         os.lstat(self.disk).st_rdev)
                names.append((os.path.join(shm, "disk"), "a disk node under /dev/shm"))
            except PermissionError:
                pass
        for name, what in names:
            for options in ([], ["-xs"]):
                with self.subTest(what, name=name, options=options):
                    self.assertRun(self.as_nobody(options + [name]), READ_ERROR.encode(), 3)
                    self.assertEqual(self.recorder.calls(), [])

    def test_a_descriptor_of_the_caller_is_no_disk(self):
        with open(os.path.join(self.mine, "secret"), "w") as f:
            f.write("root's\n")
        with open(os.path.join(self.mine, "secret")) as f:
            self.assertRun(self.as_nobody(["/dev/stdin"], stdin=f), READ_ERROR.encode(), 3)
        self.assertEqual(self.recorder.calls(), [])

    def test_a_relative_name_from_dev_is_refused(self):
        self.need_disk()
        name = os.path.basename(self.disk)
        self.assertRun(self.as_nobody([name], cwd="/dev"), READ_ERROR.encode(), 3)
        self.assertEqual(self.recorder.calls(), [])

    def test_a_disk_reaches_smartctl_by_its_resolved_path_from_root_with_a_fixed_environment(self):
        self.need_disk()
        link = os.path.join(self.mine, "my disk")
        os.symlink(self.disk, link)
        run = self.as_nobody(["-s", self.disk, link])
        self.assertRun(run, ("SMART OK - disk status: %s, %s\n"
                             % (ok_text(self.disk), ok_text(link))).encode(), 0)
        calls = self.recorder.calls()
        self.assertEqual([c["args"] for c in calls],
                         [["-n", "standby,0", "-A", self.disk]] * 2)
        for call in calls:
            self.assertEqual(call["env"], FIXED_ENVIRONMENT)
            self.assertEqual(call["cwd"], "/")

    def test_smartctl_is_wholly_roots_with_every_signal_at_its_default(self):
        self.need_disk()
        # Its output ends before it does, as every run's may: only SIGCHLD tells vintrel,
        # which the caller blocked, when it has ended.
        for what, caller in (("some", block_and_ignore), ("all", ignore_every_signal)):
            with self.subTest(what):
                self.recorder = Recorder(self)
                self.recorder.behave("linger")
                run = self.as_nobody([self.disk], preexec_fn=caller, timeout=20)
                self.assertRun(run, ("SMART OK - disk status: %s\n"
                                     % ok_text(self.disk)).encode(), 0)
                [call] = self.recorder.calls()
                status = call["status"]
                self.assertEqual({key: status[key] for key in ROOT_IDS}, ROOT_IDS)
                self.assertEqual((status["SigBlk"], status["SigIgn"]),
                                 ([NO_SIGNAL], [NO_SIGNAL]))

    def test_a_smartctl_that_hangs_is_killed_with_all_it_started_at_the_limit(self):
        self.need_disk()
        self.recorder.behave("fork", "hang")
        started = time.monotonic()
        run = self.as_nobody(["-t", LIMIT, self.disk])
        took = time.monotonic() - started
        self.assertRun(run, b"SMART UNKNOWN - disk status: %s status TIMEOUT\n"
                       % self.disk.encode(), 3)
        self.assertGreaterEqual(took, float(LIMIT))
        self.assertLess(took, float(LIMIT) + SLACK)
        assert_ends(self, "smartctl", self.recorder.pid(1), self.recorder.pid(1, "grandchild"))

    def test_what_ends_vintrel_leaves_no_smartctl_running(self):
        self.need_disk()
        cases = [("SIGTERM", signal.SIGTERM, ("fork", "hang"), {}, b"", -signal.SIGTERM),
                 ("the watchdog, though the caller blocks it", signal.SIGVTALRM,
                  ("fork", "hang"), dict(preexec_fn=block_and_ignore), WATCHDOG.encode(), 2),
                 # Only smartctl has the parent-death signal, not what it started.
                 ("SIGKILL", signal.SIGKILL, ("hang",), {}, b"", -signal.SIGKILL)]
        for what, signum, behaviour, popen, out, status in cases:
            with self.subTest(what):
                self.recorder = Recorder(self)
                self.recorder.behave(*behaviour)
                done, pid = self.signal_as_nobody([self.disk], signum, **popen)
                self.assertRun(done, out, status)
                pids = [pid] + ([self.recorder.pid(1, "grandchild")] if "fork" in behaviour else [])
                assert_ends(self, what, *pids)

    def test_the_caller_cannot_signal_roots_smartctl(self):
        self.need_disk()
        self.recorder.behave("hang")
        proc = plugintest.start(NOBODY + [self.vintrel, self.disk], CALLER_ENVIRONMENT,
                                cwd=self.mine)
        self.addCleanup(plugintest.end, proc)
        pid = self.recorder.pid(1)
        self.addCleanup(plugintest.kill_group, pid)
        # SIGCONT reaches any process of the sender's session, whoever owns it.
        for signum in (signal.SIGCONT, signal.SIGSTOP, signal.SIGKILL):
            with self.subTest(signal=signum):
                tried = plugintest.run(NOBODY + [sys.executable, "-c",
                                                 "import os; os.kill(%d, %d)" % (pid, signum)])
                self.assertIn(b"PermissionError", tried.stderr)
                self.assertTrue(plugintest.running(pid))

    def test_refused_device_types_never_reach_smartctl(self):
        for device_type in REFUSED_TYPES:
            with self.subTest(device_type):
                self.assertRun(self.as_nobody(["-d", device_type, "/dev/bus/0"]),
                               b"Invalid device type\n", 3)
                self.assertEqual(self.recorder.calls(), [])

    def test_allowed_device_types_reach_smartctl(self):
        for device_type in ALLOWED_TYPES:
            with self.subTest(device_type):
                self.recorder = Recorder(self)
                run = self.as_nobody(["-d", device_type, "/dev/bus/0"])
                self.assertRun(run, ("SMART OK - disk status: %s\n"
                                     % ok_text("/dev/bus/0")).encode(), 0)
                self.assertEqual([c["args"] for c in self.recorder.calls()],
                                 [["-A", "-d", device_type, "/dev/bus/0"]])

    def test_a_scan_passes_over_the_disks_of_refused_types(self):
        types = REFUSED_TYPES + ALLOWED_TYPES
        with open(os.path.join(RECORDER_DIR, "out.1"), "w") as f:
            for n, device_type in enumerate(types):
                f.write("/dev/d%d -d %s # /dev/d%d, a device\n" % (n, device_type, n))
        run = self.as_nobody(["-a", "-j", "8"])
        self.assertEqual(run.status, 0, run)
        calls = self.recorder.calls()
        self.assertEqual(calls[0]["args"], ["--scan-open"])
        self.assertEqual(sorted(c["args"][2] for c in calls[1:]), sorted(ALLOWED_TYPES))

    def test_as_root_without_privilege_any_type_reaches_smartctl(self):
        run = plugintest.run([self.vintrel, "-d", "jmb39x,0", "/dev/sdz"], cwd=self.mine)
        self.assertRun(run, ("SMART OK - disk status: %s\n" % ok_text("/dev/sdz")).encode(), 0)
        self.assertEqual([c["args"] for c in self.recorder.calls()],
                         [["-A", "-d", "jmb39x,0", "/dev/sdz"]])

    def test_smartctl_gets_a_session_and_limits_of_its_own(self):
        self.need_disk()
        run = self.as_nobody([self.disk], preexec_fn=lower_limits)
        self.assertRun(run, ("SMART OK - disk status: %s\n" % ok_text(self.disk)).encode(), 0)
        [call] = self.recorder.calls()
        pid = str(self.recorder.pid(1))
        self.assertEqual(call["group_and_session"], [pid, pid])
        limits = call["limits"]
        self.assertEqual(limits["Max core file size"], ("0", "0"))
        for name, soft in CHOSEN_LIMITS.items():
            with self.subTest(name):
                hard = limits[name][1]
                fits = hard == INFINITY or (soft != INFINITY and int(soft) <= int(hard))
                self.assertEqual(limits[name][0], soft if fits else hard)
        # The caller lowered it to 64: raised again, or the soft limit went up to it.
        self.assertIn(limits["Max open files"][1], ["64", "1024"])

    @plugintest.skip_if_sanitized(SANITIZERS_NEED_MORE)
    def test_a_small_stack_still_gives_a_line(self):
        self.need_disk()
        run = self.as_nobody([self.disk], preexec_fn=small_stack)
        self.assertRun(run, ("SMART OK - disk status: %s\n" % ok_text(self.disk)).encode(), 0)
        [call] = self.recorder.calls()
        self.assertEqual(call["limits"]["Max stack size"][0], str(8 << 20))

    def test_what_only_root_may_look_at_gives_the_error_of_a_missing_name(self):
        self.need_disk()
        # A folder only root may enter, as /root is, and the same path without it.
        locked = os.path.realpath(self.scratch())
        up = "/.." * (locked.count("/") + 1)
        os.mkdir(os.path.join(locked, "X"))
        names = [(locked + "/X" + up + self.disk, "through a folder that is there"),
                 (locked + "/Y" + up + self.disk, "through one that is not"),
                 ("/dev/vintrel-no-such-disk", "a name that does not exist")]
        if os.path.isdir("/root") and not os.stat("/root").st_mode & stat.S_IXOTH:
            names.append(("/root/.." + self.disk, "through /root"))
        # A root process's working directory, "/" here.
        sleeper = plugintest.start(["sleep", "60"], cwd="/")
        self.addCleanup(plugintest.end, sleeper)
        names.append(("/proc/%d/cwd%s" % (sleeper.pid, self.disk), "a root process's folder"))
        for name, what in names:
            with self.subTest(what, name=name):
                self.recorder = Recorder(self)
                self.assertRun(self.as_nobody([name]), READ_ERROR.encode(), 3)
                self.assertEqual(self.recorder.calls(), [])

    def test_names_that_would_forge_a_line_show_their_bytes_as_question_marks(self):
        self.need_disk()
        names = ["a\nSMART OK - forged|x=1", "b\x1b[2J\x7f\r", "c|d"]
        links = [os.path.join(self.mine, name) for name in names]
        for link in links:
            os.symlink(self.disk, link)
        run = self.as_nobody(links)
        shown = [link.replace("\n", "?").replace("|", "?").replace("\x1b", "?")
                 .replace("\x7f", "?").replace("\r", "?") for link in links]
        self.assertRun(run, ("SMART OK - disk status: %s\n"
                             % ", ".join(ok_text(name) for name in shown)).encode(), 0)
        self.assertEqual([c["args"] for c in self.recorder.calls()],
                         [["-A", self.disk]] * len(links))

    def test_a_megaraid_bus_reaches_smartctl_as_named(self):
        run = self.as_nobody(["-d", "megaraid,8", "/dev/bus/0"])
        self.assertRun(run, ("SMART OK - disk status: %s\n" % ok_text("/dev/bus/0")).encode(), 0)
        [call] = self.recorder.calls()
        self.assertEqual(call["args"], ["-A", "-d", "megaraid,8", "/dev/bus/0"])
        self.assertEqual(call["uid"], ["0"] * 4)
        # Any other name under /dev/bus is checked as every other name is.
        for name in ("/dev/bus/", "/dev/bus/0x", "/dev/bus/0/../../sda", "/dev/bus/usb"):
            with self.subTest(name=name):
                self.assertRun(self.as_nobody(["-d", "megaraid,8", name]), READ_ERROR.encode(), 3)
                self.assertEqual(len(self.recorder.calls()), 1)

    def test_the_disks_of_roots_scan_reach_smartctl_as_listed(self):
        with open(os.path.join(RECORDER_DIR, "out.1"), "w") as f:
            f.write("/dev/bus/0 -d megaraid,8 # /dev/bus/0 [megaraid_disk_08], SCSI device\n"
                    "/dev/vintrel-no-such-disk -d sat # /dev/vintrel-no-such-disk [SAT], ATA "
                    "device\n")
        run = self.as_nobody(["-a", "-j", "2"])
        self.assertRun(run, ("SMART OK - disk status: %s, %s\n"
                             % (ok_text("/dev/bus/0[megaraid,8]"),
                                ok_text("/dev/vintrel-no-such-disk"))).encode(), 0)
        calls = self.recorder.calls()
        self.assertEqual(sorted(c["args"] for c in calls),
                         [["--scan-open"], ["-A", "-d", "megaraid,8", "/dev/bus/0"],
                          ["-A", "-d", "sat", "/dev/vintrel-no-such-disk"]])
        for call in calls:
            self.assertEqual((call["env"], call["cwd"], call["uid"]),
                             (FIXED_ENVIRONMENT, "/", ["0"] * 4))

    def test_a_refused_name_ends_the_run_at_that_disk(self):
        self.need_disk()
        self.assertRun(self.as_nobody([self.disk, "sda", self.disk]), READ_ERROR.encode(), 3)
        self.assertEqual([c["args"] for c in self.recorder.calls()], [["-A", self.disk]])

    def test_as_root_the_names_environment_and_folder_stay_the_callers(self):
        run = plugintest.run([self.vintrel, "sda"], CALLER_ENVIRONMENT, cwd=self.mine)
        self.assertRun(run, ("SMART OK - disk status: %s\n" % ok_text("sda")).encode(), 0)
        [call] = self.recorder.calls()
        self.assertEqual(call["args"], ["-A", "sda"])
        self.assertEqual(sorted(call["env"]),
                         sorted("%s=%s" % item for item in CALLER_ENVIRONMENT.items()))
        self.assertEqual(call["cwd"], self.mine)
        self.assertEqual(call["uid"][:2], ["0", "0"])


STATE_DIR = os.path.join(os.environ.get("SETUID_STATE_DIR", ""), "vintrel")
# The smartctl of the state cases: root's scan lists eight disks behind /dev/bus/0; each
# disk K answers with an identity of its own and its process ID as the raw value of row 5
# and, where that is odd, of row 198 (under -x a table without it is judged), appending
# "K VALUE" to the file written.
STATE_RECORDER = r"""#!/bin/bash -p
dir=${0%/*}
if [ "$1" = --scan-open ]; then
  for k in 0 1 2 3 4 5 6 7; do echo "/dev/bus/0 -d megaraid,$k # /dev/bus/0, SCSI device"; done
  exit 0
fi
for arg in "$@"; do case $arg in megaraid,*) k=${arg#megaraid,} ;; esac; done
echo "$k $$" >> "$dir/written"
if [ $(($$ % 2)) -eq 1 ]; then drop=x; else drop=198; fi
sed -e "s/@K@/$k/g" -e "s/@V@/$$/g" -e "/^$drop /d" "$dir/table"
"""


def state_table():
    rows = table([(5, "@V@"), (197, 0), (198, "@V@")])
    return rows.replace("\n\n", "\n\nDevice Model:     M\nSerial Number:    S\n"
                        "LU WWN Device Id: 5 000c50 0a1b2c3d@K@\n\n", 1)


def identity(k):
    return "wwn_5000c500a1b2c3d%d" % k


@unittest.skipUnless(sys.platform.startswith("linux") and os.geteuid() == 0,
                     "needs root on Linux to make a set-user-ID copy and run it as nobody")
class SetuidState(plugintest.PluginTest):
    """vintrel -g in the copy run as nobody: which folder it uses, what it makes of what
    root finds in it, and runs at once."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.folder, cls.vintrel = setuid_copy()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, True)
        super().tearDownClass()

    def setUp(self):
        Recorder(self)
        with open(os.path.join(RECORDER_DIR, "smartctl"), "w") as f:
            f.write(STATE_RECORDER)
        with open(os.path.join(RECORDER_DIR, "table"), "w") as f:
            f.write(state_table())
        self.parent = os.path.dirname(STATE_DIR)
        shutil.rmtree(self.parent, True)
        os.makedirs(STATE_DIR, 0o700)
        os.chmod(self.parent, 0o700)
        self.addCleanup(shutil.rmtree, self.parent, True)
        self.mine = self.shared_scratch()
        os.chown(self.mine, 65534, 65534)

    def as_nobody(self, args, umask=None):
        def caller():
            if umask is not None:
                os.umask(umask)
        return plugintest.run(NOBODY + [self.vintrel] + args, CALLER_ENVIRONMENT,
                              cwd=self.mine, preexec_fn=caller)

    def one_disk(self, umask=None):
        return self.as_nobody(["-x", "-g", "7", "-d", "megaraid,0", "/dev/bus/0"], umask)

    def written(self):
        """{disk: values its smartctl printed}."""
        found = {}
        with open(os.path.join(RECORDER_DIR, "written")) as f:
            for entry in f:
                k, value = entry.split()
                found.setdefault(int(k), set()).add(int(value))
        return found

    def state(self, k):
        """{counter: value} of disk K's state file, which must be in the format."""
        path = os.path.join(STATE_DIR, identity(k) + ".state")
        info = os.lstat(path)
        self.assertEqual((stat.S_IFMT(info.st_mode), info.st_mode & 0o7777, info.st_uid),
                         (stat.S_IFREG, 0o600, 0))
        with open(path) as f:
            lines = f.read().split("\n")
        self.assertEqual(lines[:2] + lines[-1:], ["vintrel-state 1", "disk " + identity(k), ""])
        found = {}
        for entry in lines[2:-1]:
            name, value, since, how = entry.split(" ")
            self.assertTrue(int(since) <= time.time() and how in ("grew", "fell"), entry)
            found[name] = int(value)
        return found

    def outside(self):
        """What lies beside the state folder and in the caller's folder."""
        return (sorted(os.listdir(self.parent)), sorted(os.listdir(self.mine)))

    def test_the_folder_is_used_only_while_it_is_roots_alone(self):
        def symlink():
            os.rename(STATE_DIR, STATE_DIR + "-real")
            os.symlink(STATE_DIR + "-real", STATE_DIR)
        cases = [("root's, 0700", lambda: None, True),
                 ("root's, 0755", lambda: os.chmod(STATE_DIR, 0o755), True),
                 ("a symlink to root's", symlink, False),
                 ("nobody's", lambda: os.chown(STATE_DIR, NOBODY_ID, NOBODY_ID), False),
                 ("group-writable", lambda: os.chmod(STATE_DIR, 0o770), False),
                 ("writable by all", lambda: os.chmod(STATE_DIR, 0o1777), False),
                 ("missing", lambda: os.rmdir(STATE_DIR), False)]
        for what, make, usable in cases:
            with self.subTest(what):
                self.setUp()
                make()
                before = self.outside()
                run = self.one_disk()
                self.assertIn(run.status, (1, 2), run)
                self.assertEqual(run.stdout.endswith(b" (state folder unusable)\n"), not usable,
                                 run.stdout)
                self.assertEqual(self.outside(), before)
                if usable:
                    self.assertEqual(sorted(os.listdir(STATE_DIR)),
                                     [".lock", identity(0) + ".state"])
                    self.assertEqual(set(self.state(0)), {"reallocated", "uncorrectable"}
                                     if max(self.written()[0]) % 2 else {"reallocated"})
                elif os.path.isdir(STATE_DIR):
                    self.assertEqual(os.listdir(STATE_DIR), [])

    def test_what_root_finds_in_the_folder_is_replaced_never_followed(self):
        name = os.path.join(STATE_DIR, identity(0) + ".state")
        target = os.path.join(self.parent, "target")

        def symlink():
            with open(target, "w") as f:
                f.write("root's own\n")
            os.symlink(target, name)

        def huge():
            with open(name, "w") as f:
                f.write("vintrel-state 1\ndisk %s\n" % identity(0) + "#" * (1 << 20))
        for what, make in (("a symlink", symlink), ("a fifo", lambda: os.mkfifo(name, 0o600)),
                           ("a huge file", huge)):
            with self.subTest(what):
                self.setUp()
                make()
                run = self.one_disk()
                self.assertEqual((run.status in (1, 2), run.stdout.count(b"unusable")), (True, 0), run)
                self.assertIn("reallocated", self.state(0))
                if what == "a symlink":
                    with open(target) as f:
                        self.assertEqual(f.read(), "root's own\n")

    def test_the_callers_umask_and_environment_change_nothing(self):
        for umask in (0, 0o777, 0o022):
            with self.subTest(umask=oct(umask)):
                self.setUp()
                before = self.outside()
                run = self.one_disk(umask)
                self.assertEqual((run.status in (1, 2), run.stdout.count(b"unusable")), (True, 0), run)
                self.assertIn("reallocated", self.state(0))
                lock = os.lstat(os.path.join(STATE_DIR, ".lock"))
                self.assertEqual((lock.st_mode & 0o777, lock.st_uid), (0o600, 0))
                self.assertEqual(self.outside(), before)

    def test_runs_at_once_lose_no_update_and_tear_no_file(self):
        before = self.outside()
        args = NOBODY + [self.vintrel, "-x", "-a", "-g", "7", "-j", "8"]
        procs = [plugintest.start(args, CALLER_ENVIRONMENT, cwd=self.mine) for _ in range(200)]
        # While they run, every state file read is whole.
        reads = 0
        end = time.monotonic() + 60
        while any(p.poll() is None for p in procs) and time.monotonic() < end:
            for k in range(8):
                try:
                    self.state(k)
                    reads += 1
                except FileNotFoundError:
                    pass
        runs = [plugintest.finish(p, timeout=60) for p in procs]
        for run in runs:
            # A value below the one before went down and is OK.
            self.assertIn(run.status, (0, 1, 2), run)
            self.assertEqual(run.stdout.count(b"unusable"), 0, run)
        written = self.written()
        self.assertEqual(sorted(written), list(range(8)))
        for k in range(8):
            with self.subTest(disk=k):
                self.assertEqual(len(written[k]), 200)
                found = self.state(k)
                self.assertIn(found["reallocated"], written[k])
                # Where a run's reading lacked row 198, the counter kept its history, which
                # a run that read an older state and wrote after it would have dropped.
                odd = {v for v in written[k] if v % 2}
                if odd:
                    self.assertIn(found["uncorrectable"], odd)
        self.assertEqual(sorted(os.listdir(STATE_DIR)),
                         sorted([".lock"] + [identity(k) + ".state" for k in range(8)]))
        self.assertEqual(self.outside(), before)
        self.assertGreater(reads, 0)


if __name__ == "__main__":
    plugintest.main()
