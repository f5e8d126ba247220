"""vintrel -l through Nagios 4 and Icinga 2: each engine records the state, the status line,
one line a disk as the long output, and every performance value, which vintrel prints after
the last disk's line, where both engines read them all."""
import os
import shlex
import shutil
import tempfile
import unittest

import plugintest
from enginetest import ICINGA2, kill_marked, marked_env, start
from test_engines import unpacked, user_and_group, wait_for_results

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
NAGIOS_OBJECTS = """define timeperiod {
  timeperiod_name always
  alias always
  sunday 00:00-24:00
  monday 00:00-24:00
  tuesday 00:00-24:00
  wednesday 00:00-24:00
  thursday 00:00-24:00
  friday 00:00-24:00
  saturday 00:00-24:00
}
define command {
  command_name notify-none
  command_line /bin/true
}
define contact {
  contact_name nobody
  host_notifications_enabled 0
  service_notifications_enabled 0
  host_notification_period always
  service_notification_period always
  host_notification_options n
  service_notification_options n
  host_notification_commands notify-none
  service_notification_commands notify-none
}
define host {
  host_name testhost
  address 127.0.0.1
  max_check_attempts 1
  check_period always
  notification_period always
  contacts nobody
}
define command {
  command_name per-disk
  command_line %s
}
define service {
  host_name testhost
  service_description per-disk
  check_command per-disk
  max_check_attempts 1
  check_interval 3600
  retry_interval 3600
  check_period always
  notification_period always
  notification_interval 0
  contacts nobody
}
"""
ICINGA_CONF = """object CheckerComponent "checker" { }
object StatusDataWriter "status" {
  status_path = "%(d)s/status.dat"
  objects_path = "%(d)s/objects.cache"
  update_interval = 1s
}
object CheckCommand "host-alive" { command = [ "/bin/true" ] }
object Host "testhost" { check_command = "host-alive"; check_interval = 1h }
object CheckCommand "per-disk" { command = [ "%(check)s" ] }
object Service "per-disk" {
  host_name = "testhost"
  check_command = "per-disk"
  check_interval = 1s
  max_check_attempts = 1
  check_timeout = 20s
}
"""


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

    def run_engine(self, argv, d):
        proc = start(argv, marked_env(), d)
        try:
            recorded = wait_for_results(os.path.join(d, "status.dat"), ["per-disk"],
                                        os.path.join(d, "status.copy"), proc)
        finally:
            plugintest.end(proc, grace=5)
            self.assertTrue(kill_marked(), "processes outlived the engine")
        return recorded["per-disk"]

    def test_nagios(self):
        nagios = os.path.join(unpacked("nagios4-core"), "usr/sbin/nagios4")
        d = os.path.join(self.scratch, "nagios")
        os.makedirs(os.path.join(d, "checkresults"))
        user, group = user_and_group()
        with open(os.path.join(d, "objects.cfg"), "w") as f:
            f.write(NAGIOS_OBJECTS % self.check)
        settings = {
            "cfg_file": d + "/objects.cfg", "log_file": d + "/nagios.log",
            "status_file": d + "/status.dat", "status_update_interval": "1",
            "object_cache_file": d + "/objects.cache",
            "precached_object_file": d + "/objects.precache", "temp_file": d + "/nagios.tmp",
            "temp_path": d, "lock_file": d + "/nagios.lock", "command_file": d + "/nagios.cmd",
            "query_socket": d + "/nagios.qh", "check_result_path": d + "/checkresults",
            "state_retention_file": d + "/retention.dat", "retain_state_information": "0",
            "use_retained_scheduling_info": "0", "nagios_user": user, "nagios_group": group,
            "check_external_commands": "0", "interval_length": "1",
            "service_inter_check_delay_method": "n", "host_inter_check_delay_method": "n",
            "check_result_reaper_frequency": "1", "service_check_timeout": "20",
            "enable_notifications": "0", "enable_flap_detection": "0",
            "enable_event_handlers": "0", "process_performance_data": "0", "use_syslog": "0",
            "log_rotation_method": "n", "illegal_macro_output_chars": "`~$&|'\"<>"}
        cfg = os.path.join(d, "nagios.cfg")
        with open(cfg, "w") as f:
            f.write("".join("%s=%s\n" % item for item in settings.items()))
        self.check_recorded(self.run_engine([nagios, cfg], d))

    def test_icinga(self):
        plugintest.needs(ICINGA2, "icinga2-bin", "engines")
        d = os.path.join(self.scratch, "icinga")
        for sub in ("lib", "log", "cache", "spool", "run"):
            os.makedirs(os.path.join(d, sub))
        conf = os.path.join(d, "icinga2.conf")
        with open(conf, "w") as f:
            f.write(ICINGA_CONF % {"d": d, "check": self.check})
        user, group = user_and_group()
        argv = [ICINGA2, "daemon", "-c", conf] + [
            "-DConfiguration.%s=%s/%s" % (name, d, sub) for name, sub in (
                ("DataDir", "lib"), ("LogDir", "log"), ("CacheDir", "cache"),
                ("SpoolDir", "spool"), ("InitRunDir", "run"))] + [
            "-DConfiguration.RunAsUser=" + user, "-DConfiguration.RunAsGroup=" + group]
        self.check_recorded(self.run_engine(argv, d))


if __name__ == "__main__":
    plugintest.main()
