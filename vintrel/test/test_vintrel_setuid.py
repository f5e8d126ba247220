"""A copy of vintrel made set-user-ID root and started by user nobody, as a monitoring host's
user starts the installed plugin: which disk names reach smartctl, as which path, from which
working directory and with which environment. Needs root (to make the copy and to run as
nobody) and Linux (setpriv, /proc); the rest of the machine is left as it was."""
import os
import shutil
import stat
import sys
import tempfile
import unittest

import plugintest
from test_vintrel import HEALTHY, READ_ERROR, ok_text

PROBE = plugintest.program("vintrel-setuid-probe")
RECORDER_DIR = os.environ.get("SETUID_SMARTCTL_DIR", "")
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
FIXED_ENVIRONMENT = ["PATH=/usr/sbin:/usr/bin:/sbin:/bin"]

# The smartctl the probe build runs. -p keeps the effective user root: /bin/sh would
# otherwise drop it, and could then neither read this script nor record anything here.
RECORDER = r"""#!/bin/sh -p
dir=${0%/*}
n=1
while [ -e "$dir/call.$n" ]; do n=$((n + 1)); done
: > "$dir/call.$n"
for arg in "$@"; do printf '%s\0' "$arg"; done > "$dir/args.$n"
tr '\0' '\n' < /proc/$$/environ > "$dir/env.$n"
readlink /proc/$$/cwd > "$dir/cwd.$n"
sed -n 's/^Uid:[[:space:]]*//p' /proc/$$/status | tr -s '[:space:]' ' ' > "$dir/uid.$n"
cat "$dir/out"
"""

# What a caller could hand a root smartctl through the environment.
CALLER_ENVIRONMENT = {"PATH": "/tmp/evil:/usr/bin:/bin", "IFS": "/", "TZ": ":/etc/shadow",
                      "LANG": "xx_XX.UTF-8", "LC_ALL": "C", "SMARTCTL_STANDIN_DIR": "/tmp",
                      "VINTREL_TEST": "caller"}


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

    def read(self, kind, n):
        with open(os.path.join(RECORDER_DIR, f"{kind}.{n}"), "rb") as f:
            return f.read()

    def calls(self):
        """Per call: its arguments, environment, working directory and user IDs."""
        found, n = [], 1
        while os.path.exists(os.path.join(RECORDER_DIR, f"call.{n}")):
            found.append({"args": [a.decode() for a in self.read("args", n).split(b"\0")[:-1]],
                          "env": self.read("env", n).decode().splitlines(),
                          "cwd": self.read("cwd", n).decode().strip(),
                          "uid": self.read("uid", n).decode().split()})
            n += 1
        return found


@unittest.skipUnless(sys.platform.startswith("linux") and os.geteuid() == 0,
                     "needs root on Linux to make a set-user-ID copy and run it as nobody")
class SetuidCopy(plugintest.PluginTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        plugintest.needs("setpriv", "util-linux")
        cls.folder = plugintest.shared_folder(prefix="vintrel-setuid-", setuid=True)
        cls.vintrel = os.path.join(cls.folder, "vintrel")
        shutil.copyfile(PROBE, cls.vintrel)
        os.chown(cls.vintrel, 0, 0)
        os.chmod(cls.vintrel, 0o4755)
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
            self.assertEqual(call["uid"][:2], ["65534", "0"])  # real nobody, effective root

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


if __name__ == "__main__":
    plugintest.main()
