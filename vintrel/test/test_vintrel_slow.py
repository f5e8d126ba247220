"""Waiting for smartctl is not the plugin's own CPU time: the watchdog lets it wait."""
import unittest

from test_vintrel import HEALTHY, Smartctl, ok_text, run


class SlowSmartctl(unittest.TestCase):
    def test_an_eleven_second_smartctl_is_waited_for(self):
        smartctl = Smartctl(self)
        smartctl.script(1, out=HEALTHY, sleep=11)
        self.assertEqual(run(["/dev/sda"], smartctl, timeout=40),
                         ("SMART OK - disk status: " + ok_text("/dev/sda") + "\n", 0))


if __name__ == "__main__":
    unittest.main()
