"""vintrel -l through Nagios 4 and Icinga 2: each engine records the state, the status line,
one line a disk as the long output, and every performance value, which vintrel prints after
the last disk's line, where both engines read them all."""
import os
import shlex
import shutil
import tempfile
import unittest

import plugintest
from enginetest import (ICINGA2, NAGIOS_OBJECTS, force_checks, icinga_args, icinga_base,
                        icinga_string, nagios_config, nagios_service, run_engine, unpacked)

VINTREL = plugintest.program("vintrel-scripted")
DATA = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                    "vintrel", "test", "data")
# Each disk's answer: a file of the test data, and smartctl's exit status.
DISKS = [("/dev/sda", "health/02-ata-hdd-passed-wwn.txt", 0),
         ("/dev/sdb", "smartctl/10-hdd-wd-red-pending.txt", 0),
         ("/dev/sdc", "health/01-ata-hdd-failed-helium.txt", 8),
         ("/dev/sdd", None, 2),
         ("/dev/bus/0", "health/06-scsi-translated-nvme-ok.txt", 0),
         ("/dev/nvme0", "health/05-nvme-passed.txt", 0),
         ("sda", "smartctl/09-hdd-seagate-reallocated.txt", 0)]
OPTIONS = ["-x", "-p", "-l", "-H", "-w", "reallocated=8,temperature=45", "-c",
           "pending=0,uncorrectable=0,temperature=60"]
CHECK_TIMEOUT = 20


class LongOutput(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="vintrel-long-output-")
        cls.addClassCleanup(shutil.rmtree, cls.scratch, True)
        standin = os.path.join(cls.scratch, "smartctl")
        os.mkdir(standin)
        for disk, answer, status in DISKS:
            key = "~".join(["-H", "-A", disk]).replace("/", "_")
            if answer:
                shutil.copyfile(os.path.join(DATA, answer), os.path.join(standin, "out@" + key))
            else:
                with open(os.path.join(standin, "out@" + key), "w") as f:
                    f.write("smartctl 7.3\n\nRead Device Identity failed: Invalid argument\n")
            with open(os.path.join(standin, "status@" + key), "w") as f:
                f.write("%d\n" % status)
        # A command without shell metacharacters, which Nagios runs without a shell too.
        cls.check = os.path.join(cls.scratch, "per-disk")
        with open(cls.check, "w") as f:
            f.write("#!/bin/sh\nSMARTCTL_STANDIN_DIR=%s exec %s\n" % (
                shlex.quote(standin), " ".join(shlex.quote(a) for a in
                                               [VINTREL] + OPTIONS + [d for d, _, _ in DISKS])))
        os.chmod(cls.check, 0o755)
        done = plugintest.run([cls.check])
        cls.status = done.status
        lines = done.stdout.decode().splitlines()
        cls.text = lines[0]
        last, cls.perfdata = lines[-1].split(" |", 1)
        cls.long_output = "\\n".join(lines[1:-1] + [last])

    def test_the_run_has_every_kind_of_disk_line(self):
        self.assertEqual(self.status, 3)
        self.assertEqual(self.long_output.count("\\n"), len(DISKS) - 1)
        for word in (": OK ", ": WARNING ", ": CRITICAL ", ": UNKNOWN ", "health:FAILED!",
                     "(Read Device Identity failed: Invalid argument)"):
            self.assertIn(word, self.long_output)
        # Both disks named sda, their labels kept apart.
        self.assertIn(" sda_2_reallocated=9;8;;0;", self.perfdata)

    def check_recorded(self, r):
        self.assertEqual(r["current_state"], str(self.status), r)
        self.assertEqual(r["plugin_output"].rstrip(" "), self.text, r)
        # Both keep the blank before the performance data's |.
        self.assertEqual(r["long_plugin_output"].rstrip(" "), self.long_output, r)
        self.assertEqual(r["performance_data"].split(), self.perfdata.split(), r)

    def test_nagios(self):
        nagios = os.path.join(unpacked("nagios4-core"), "usr/sbin/nagios4")
        d = os.path.join(self.scratch, "nagios")
        os.mkdir(d)
        cfg = nagios_config(d, NAGIOS_OBJECTS + nagios_service("per-disk", "per-disk", self.check),
                            CHECK_TIMEOUT)
        self.check_recorded(run_engine([nagios, cfg], d, ["per-disk"])["per-disk"])

    def test_icinga(self):
        plugintest.needs(ICINGA2, "icinga2-bin", "engines")
        d = os.path.join(self.scratch, "icinga")
        os.mkdir(d)
        cfg = os.path.join(d, "icinga2.conf")
        with open(cfg, "w") as f:
            f.write(icinga_base(d, CHECK_TIMEOUT) + (
                'object CheckCommand "per-disk" { command = [ %s ] }\n'
                'object Service "per-disk" { import "fast"; check_command = "per-disk" }\n'
                % icinga_string(self.check)))
        recorded = run_engine([ICINGA2, "daemon"] + icinga_args(d, cfg), d, ["per-disk"],
                              lambda proc: force_checks(os.path.join(d, "icinga2.cmd"), proc,
                                                        ["per-disk"]))
        self.check_recorded(recorded["per-disk"])


if __name__ == "__main__":
    plugintest.main()
