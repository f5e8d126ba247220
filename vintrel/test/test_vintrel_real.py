"""vintrel built against the real smartctl of smartmontools."""
import os
import unittest

from test_vintrel import run


class RealSmartctl(unittest.TestCase):
    def test_smartctl_is_installed_where_vintrel_runs_it(self):
        self.assertTrue(os.access(os.environ["SMARTCTL"], os.X_OK),
                        "install smartmontools: " + os.environ["SMARTCTL"])

    def test_a_device_that_does_not_exist(self):
        self.assertEqual(run(["/dev/vintrel-no-such-disk"]),
                         ("Error reading SMART data from disk\n", 3))


if __name__ == "__main__":
    unittest.main()
