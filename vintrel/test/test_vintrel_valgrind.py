"""vintrel's main cases under valgrind's memcheck: no leak, no invalid access, and the same
line and status as without it."""
import os
import subprocess
import unittest

from test_vintrel import (HEALTHY, NO_198, PENDING, READ_ERROR, REALLOCATED, VINTREL, Smartctl,
                          ok_text)

VALGRIND = os.environ.get("VALGRIND", "valgrind")
MEMCHECK_FAILED = 99


def memcheck(args, smartctl):
    env = dict(os.environ, SMARTCTL_STANDIN_DIR=smartctl.dir)
    command = [VALGRIND, "-q", "--error-exitcode=%d" % MEMCHECK_FAILED, "--leak-check=full",
               "--show-leak-kinds=definite,indirect,possible",
               "--errors-for-leak-kinds=definite,indirect,possible", VINTREL] + args
    proc = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                          timeout=120)
    return proc.stdout.decode(errors="replace"), proc.returncode, proc.stderr.decode(errors="replace")


class Memcheck(unittest.TestCase):
    def check(self, args, outputs, line, status):
        smartctl = Smartctl(self)
        for n, output in enumerate(outputs, 1):
            smartctl.script(n, out=output)
        out, code, report = memcheck(args, smartctl)
        self.assertNotEqual(code, MEMCHECK_FAILED, report)
        self.assertEqual((out, code), (line, status), report)

    def test_one_healthy_disk(self):
        self.check(["/dev/sda"], [HEALTHY], f"SMART OK - disk status: {ok_text('/dev/sda')}\n", 0)

    def test_several_disks_of_every_state(self):
        disks = ["/dev/sda", "/dev/sdb", "/dev/sdc", "/dev/sdd"]
        texts = [ok_text("/dev/sda"), ok_text("/dev/sdb", r5="3"), ok_text("/dev/sdc", r197="1"),
                 "/dev/sdd status UNKNOWN"]
        self.check(disks, [HEALTHY, REALLOCATED, PENDING, NO_198],
                   "SMART UNKNOWN - disk status: " + ", ".join(texts) + "\n", 3)

    def test_failed_read_ends_the_run(self):
        smartctl = Smartctl(self)
        smartctl.script(1, out=HEALTHY)
        smartctl.script(2, out=HEALTHY, status=2)
        out, code, report = memcheck(["/dev/sda", "/dev/sdb"], smartctl)
        self.assertNotEqual(code, MEMCHECK_FAILED, report)
        self.assertEqual((out, code), (READ_ERROR, 3), report)

    def test_large_output(self):
        filler = "".join(f"{i + 1000} Filler line with words 0\n" for i in range(40000))
        self.check(["/dev/sda"], [filler + REALLOCATED],
                   f"SMART WARNING - disk status: {ok_text('/dev/sda', r5='3')}\n", 1)

    def test_no_disks_and_help(self):
        self.check([], [], "No disks checked\n", 3)
        smartctl = Smartctl(self)
        out, code, report = memcheck(["-h"], smartctl)
        self.assertNotEqual(code, MEMCHECK_FAILED, report)
        self.assertEqual(code, 0, report)
        self.assertTrue(out.startswith("vintrel v1.0\n"), out)


if __name__ == "__main__":
    unittest.main()
