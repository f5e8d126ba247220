"""vintrel built against the real smartctl of smartmontools."""
import os
import stat
import unittest

import plugintest

VINTREL = plugintest.program("vintrel")
SMARTCTL = os.environ.get("SMARTCTL", "")
HERE = os.path.dirname(os.path.abspath(__file__))
NO_DISK = "/dev/vintrel-no-such-disk"


class RealSmartctl(plugintest.PluginTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if not os.path.isabs(SMARTCTL):
            raise unittest.SkipTest("SMARTCTL names no smartctl (CTest sets it)")
        plugintest.needs(SMARTCTL, "smartmontools", "test")

    def test_a_device_that_does_not_exist(self):
        # smartctl cannot open it (exit status bit 1): under -x the disk is UNREADABLE.
        unreadable = b"SMART UNKNOWN - disk status: %s status UNREADABLE\n" % NO_DISK.encode()
        for options, out in (([], b"Error reading SMART data from disk\n"), (["-x"], unreadable),
                             (["-s"], b"Error reading SMART data from disk\n"),
                             (["-xs"], unreadable)):
            with self.subTest(options=options):
                self.assertRun(plugintest.run([VINTREL] + options + [NO_DISK]), out, 3)

    def test_smartctl_accepts_the_standby_arguments(self):
        refused = b"INVALID ARGUMENT TO -n"
        accepted = plugintest.run([SMARTCTL, "-n", "standby,0", "-A", NO_DISK])
        self.assertNotIn(refused, accepted.stdout)
        self.assertIn(NO_DISK.encode(), accepted.stdout)  # it went on to open the device
        wrong = plugintest.run([SMARTCTL, "-n", "standby,zero", "-A", NO_DISK])
        self.assertIn(refused, wrong.stdout)

    def test_smartctl_accepts_the_device_type_arguments(self):
        loop = "/dev/loop0"
        if not os.path.exists(loop) or not stat.S_ISBLK(os.stat(loop).st_mode):
            self.skipTest("needs the block device " + loop)
        # Exit status bit 0: smartctl did not take its command line.
        accepted = plugintest.run([SMARTCTL, "-A", "-d", "sat", loop])
        self.assertEqual(accepted.status & 1, 0, accepted.stdout)
        refused = plugintest.run([SMARTCTL, "-A", "-d", "bogus", loop])
        self.assertEqual(refused.status & 1, 1, refused.stdout)
        # A type of the right shape that smartctl does not know: the disk is UNREADABLE.
        self.assertRun(plugintest.run([VINTREL, "-x", "-d", "bogus", loop]),
                       b"SMART UNKNOWN - disk status: /dev/loop0 status UNREADABLE\n", 3)

    def test_smartctl_accepts_the_health_arguments_and_fails_on_a_loop_device_as_without(self):
        loop = "/dev/loop0"
        if not os.path.exists(loop) or not stat.S_ISBLK(os.stat(loop).st_mode):
            self.skipTest("needs the block device " + loop)
        # Exit status bit 0: smartctl did not take its command line.
        for args in (["-H", "-A"], ["-n", "standby,0", "-H", "-A"]):
            accepted = plugintest.run([SMARTCTL] + args + ["-d", "sat", loop])
            self.assertEqual(accepted.status & 1, 0, accepted.stdout)
        refused = plugintest.run([SMARTCTL, "-H", "-A", "-d", "bogus", loop])
        self.assertEqual(refused.status & 1, 1, refused.stdout)
        for options in ([], ["-x"], ["-d", "sat"], ["-x", "-d", "sat"], ["-x", "-s"]):
            with self.subTest(options=options):
                without = plugintest.run([VINTREL] + options + [loop])
                self.assertIn(without.status, (2, 3), without.stdout)
                self.assertRun(plugintest.run([VINTREL, "-H"] + options + [loop]),
                               without.stdout, without.status)
        # -l gives smartctl's own reason.
        self.assertRun(plugintest.run([VINTREL, "-x", "-H", "-l", "-d", "sat", loop]),
                       b"SMART UNKNOWN - disk status: /dev/loop0 status UNREADABLE\n"
                       b"/dev/loop0: UNKNOWN status UNREADABLE (Read Device Identity failed: "
                       b"Invalid argument)\n", 3)

    def test_smartctl_accepts_the_identity_arguments_and_fails_on_a_loop_device_as_without(self):
        loop = "/dev/loop0"
        if not os.path.exists(loop) or not stat.S_ISBLK(os.stat(loop).st_mode):
            self.skipTest("needs the block device " + loop)
        for args in (["-i", "-A"], ["-n", "standby,0", "-H", "-i", "-A"]):
            accepted = plugintest.run([SMARTCTL] + args + ["-d", "sat", loop])
            self.assertEqual(accepted.status & 1, 0, accepted.stdout)
        # Whether this machine has the installed build's state folder or not, the disk is
        # judged as without -g: it has no identity to remember.
        unusable = b" (state folder unusable)\n"
        for options in ([], ["-x"], ["-x", "-d", "sat"], ["-x", "-s", "-H"]):
            with self.subTest(options=options):
                without = plugintest.run([VINTREL] + options + [loop])
                run = plugintest.run([VINTREL, "-g", "7", "-k", "-p"] + options + [loop])
                self.assertEqual(run.status, without.status, run)
                self.assertIn(run.stdout, (without.stdout, without.stdout[:-1] + unusable))

    def test_the_scan_here_finds_no_disk(self):
        scan = plugintest.run([SMARTCTL, "--scan-open"])
        if any(line and not line.startswith(b"#") for line in scan.stdout.splitlines()):
            self.skipTest("smartctl finds devices on this machine: %r" % scan.stdout)
        for options in (["-a"], ["-a", "-x", "-p", "-j", "8", "-t", "8"]):
            with self.subTest(options=options):
                self.assertRun(plugintest.run([VINTREL] + options), b"No disks checked\n", 3)

    def test_smartctls_own_standby_line_is_the_recorded_one(self):
        loop = "/dev/loop0"
        if os.geteuid() != 0 or not os.path.exists(loop) or not stat.S_ISBLK(os.stat(loop).st_mode):
            self.skipTest("needs root and the block device " + loop)
        live = plugintest.run([SMARTCTL, "-d", "sat", "-n", "standby,0", "-A", loop])
        with open(os.path.join(HERE, "data", "own", "standby-sleep.txt"), "rb") as f:
            recorded = f.read()
        self.assertEqual(live.status, 0, live.stdout)
        # The banner names the version and the kernel; what follows it is smartctl's message.
        self.assertEqual(live.stdout.split(b"\n\n", 1)[1], recorded.split(b"\n\n", 1)[1])


if __name__ == "__main__":
    plugintest.main()
