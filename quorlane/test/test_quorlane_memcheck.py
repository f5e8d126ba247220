"""quorlane's main cases under valgrind's memcheck: no leak, no invalid access, and the
same line and status as without it. The sysctl pipelines run through sh, which is not
checked.

Usage: test_quorlane_memcheck.py QUORLANE
Exits with 77 (skipped) when valgrind is missing or the build has the sanitizers, which
memcheck cannot run.
"""
import os
import shutil
import subprocess
import sys
import unittest

import test_quorlane
from test_quorlane import (CONVERSION_ERROR, DATA, NAMES, RANGE_ERROR, STANDIN_DIR, UNREADABLE,
                           PluginTest)

SKIPPED = 77
MEMCHECK_FAILED = 99
VALGRIND = os.environ.get("VALGRIND", "valgrind")


class Memcheck(PluginTest):
    def check(self, args, figures, stdout, status):
        if isinstance(figures, dict):
            figures = self.figures_file(figures)
        env = dict(os.environ, SYSCTL_FIGURES=figures)
        env["PATH"] = os.pathsep.join([STANDIN_DIR, env.get("PATH", "/usr/bin:/bin")])
        command = [VALGRIND, "-q", "--error-exitcode=%d" % MEMCHECK_FAILED, "--leak-check=full",
                   "--errors-for-leak-kinds=definite,indirect", "--trace-children=no",
                   test_quorlane.QUORLANE] + args
        run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                             timeout=120, check=False)
        report = run.stderr.decode(errors="replace")
        self.assertNotEqual(run.returncode, MEMCHECK_FAILED, report)
        self.assertEqual((run.stdout, run.returncode), (stdout, status), report)

    def test_the_status_line(self):
        self.check(["-w", "10%", "-c", "5%"], os.path.join(DATA, "example.sysctl"),
                   b"MEMORY OK - 30% free (316 MB out of 1024 MB) "
                   b"|memory=316MB;102;51;0;1024\n", 0)

    def test_rejected_thresholds(self):
        for args, stdout in ((["-w", "10%", "-c", "1:2:3"], RANGE_ERROR),
                             (["-w", "abc", "-c", "5%"], CONVERSION_ERROR)):
            with self.subTest(args=args):
                self.check(args, os.path.join(DATA, "example.sysctl"), stdout, 3)

    def test_figures_that_cannot_be_read(self):
        self.check(["-w", "10%", "-c", "5%"], {name: None for name in NAMES}, UNREADABLE, 3)


if __name__ == "__main__":
    test_quorlane.QUORLANE = os.path.abspath(sys.argv[1])
    if os.environ.get("SANITIZED", "").upper() in ("1", "ON", "TRUE", "YES"):
        print("skipped: memcheck cannot run a program built with the sanitizers")
        sys.exit(SKIPPED)
    if shutil.which(VALGRIND) is None:
        print("skipped: valgrind is not installed")
        sys.exit(SKIPPED)
    unittest.main(argv=[sys.argv[0]], verbosity=2)
