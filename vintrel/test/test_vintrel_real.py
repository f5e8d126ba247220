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
        for options in ([], ["-x"], ["-s"], ["-xs"]):
            with self.subTest(options=options):
                self.assertRun(plugintest.run([VINTREL] + options + [NO_DISK]),
                               b"Error reading SMART data from disk\n", 3)

    def test_smartctl_accepts_the_standby_arguments(self):
        refused = b"INVALID ARGUMENT TO -n"
        accepted = plugintest.run([SMARTCTL, "-n", "standby,0", "-A", NO_DISK])
        self.assertNotIn(refused, accepted.stdout)
        self.assertIn(NO_DISK.encode(), accepted.stdout)  # it went on to open the device
        wrong = plugintest.run([SMARTCTL, "-n", "standby,zero", "-A", NO_DISK])
        self.assertIn(refused, wrong.stdout)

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
