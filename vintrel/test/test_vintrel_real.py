"""vintrel built against the real smartctl of smartmontools."""
import os
import unittest

import plugintest

VINTREL = plugintest.program("vintrel")
SMARTCTL = os.environ.get("SMARTCTL", "")


class RealSmartctl(plugintest.PluginTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if not os.access(SMARTCTL, os.X_OK):
            raise unittest.SkipTest(
                "smartctl is not installed where vintrel runs it (%s): install smartmontools"
                % SMARTCTL)

    def test_a_device_that_does_not_exist(self):
        self.assertRun(plugintest.run([VINTREL, "/dev/vintrel-no-such-disk"]),
                       b"Error reading SMART data from disk\n", 3)


if __name__ == "__main__":
    plugintest.main()
