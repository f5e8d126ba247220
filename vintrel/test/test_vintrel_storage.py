"""vintrel on a storage server, run as a monitoring host runs it, against the scripted
smartctl: smartctl's device type (-d), every disk of smartctl's scan (-a), several runs at
once (-j), performance data (-p) and, under -x, the disks smartctl cannot read."""
import os
import signal
import time
import unittest

import plugintest
from test_vintrel import (HANG, HEALTHY, HELP, NO_198, PENDING, READ_ERROR, REALLOCATED,
                          VINTREL, Smartctl, ok_text, run, table)
from test_vintrel_children import LIMIT, assert_ends, signal_while_smartctl_runs
from test_vintrel_extended import (OWN, STATES, expected, fixture, line, published,
                                   published_tables)

SCANS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "scan")
STANDBY = ["-n", "standby,0"]
# Device types of every controller and bridge kind smartctl knows.
TYPES = ["sat", "sat,12", "sat+megaraid,3", "megaraid,8", "cciss,0", "areca,2/1", "3ware,5",
         "hpt,1/1/2", "aacraid,0,0,3", "nvme,0x1", "usbjmicron,p,0", "jmb39x-q,0", "a" * 64]
NVME_OK = published("19")
SAS_OK = published("20")
ASLEEP = fixture(OWN, "standby-sleep.txt")
NO_TABLE = "Read Device Identity failed: Invalid argument\n"
NVME_TEXT = "{} critical_warning:0x00 media_errors:0 available_spare:100% percentage_used:0%"
UNREADABLE = "{} status UNREADABLE"


def scan(name):
    return fixture(SCANS, name)


def standins(smartctl):
    """The processes that run with this stand-in's folder in their environment: its calls
    and whatever they started."""
    needle = ("SMARTCTL_STANDIN_DIR=" + smartctl.dir).encode()
    found = set()
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if needle in f.read().split(b"\0") and plugintest.running(int(entry)):
                    found.add(int(entry))
        except (OSError, ValueError):
            pass
    return found


def assert_none_left(test, smartctl):
    """No call of the stand-in, nor anything it started, runs a few seconds after vintrel
    ended, however far each call had come."""
    if not os.path.isdir("/proc/self"):
        test.skipTest("needs /proc to find the stand-in's processes")
    end = time.monotonic() + 5
    while standins(smartctl) and time.monotonic() < end:
        time.sleep(0.02)
    test.assertEqual(sorted(standins(smartctl)), [], "still running")


def with_figures(text, figures):
    """A status line with the performance data -p adds to it."""
    return text[:-1] + " |" + " ".join(figures) + "\n" if figures else text


class DeviceTypes(unittest.TestCase):
    def test_smartctl_gets_the_type_before_each_disk(self):
        disks = ["/dev/sda", "/dev/bus/0", "/dev/disk/by-id/ata-X Y"]
        for options, before in (([], []), (["-x"], []), (["-s"], STANDBY)):
            for device_type in TYPES:
                with self.subTest(device_type, options=options):
                    smartctl = Smartctl(self)
                    for n in (1, 2, 3):
                        smartctl.script(n, out=HEALTHY)
                    self.assertEqual(run(options + ["-d", device_type] + disks, smartctl),
                                     (line("OK", *(ok_text(d) for d in disks)), 0))
                    self.assertEqual(smartctl.calls(),
                                     [before + ["-A", "-d", device_type, d] for d in disks])

    def test_the_last_type_given_counts(self):
        smartctl = Smartctl(self)
        smartctl.script(1, out=HEALTHY)
        run(["-d", "sat", "-d", "megaraid,1", "/dev/bus/0"], smartctl)
        self.assertEqual(smartctl.calls(), [["-A", "-d", "megaraid,1", "/dev/bus/0"]])

    def test_values_that_are_no_device_type(self):
        values = ["", "SAT", "Sat", "sat ", " sat", "-sat", "sat,", ",12", "sat,,12", "sat+-12",
                  "a" * 65, "sat;id", "sat\n", "sat_12", "sat=1", "s\u00e4t", "--scan-open",
                  "sat -T permissive", "/dev/sda"]
        for value in values:
            with self.subTest(value=value):
                smartctl = Smartctl(self)
                smartctl.script(1, out=HEALTHY)
                self.assertEqual(run(["-d", value, "/dev/sda"], smartctl),
                                 ("Invalid device type\n", 3))
                self.assertEqual(smartctl.calls(), [])

    def test_the_first_option_that_ends_the_run_decides(self):
        cases = [(["-d", "X", "-h"], "Invalid device type\n", 3), (["-h", "-d", "X"], HELP, 0),
                 (["-d", "X", "-j", "0"], "Invalid device type\n", 3),
                 (["-j", "0", "-d", "X"], "Invalid number of parallel runs\n", 3),
                 (["-j", "65", "-h"], "Invalid number of parallel runs\n", 3),
                 (["-a", "-d", "X"], "Invalid device type\n", 3)]
        for args, out, status in cases:
            with self.subTest(args=args):
                smartctl = Smartctl(self)
                self.assertEqual(run(args + ["/dev/sda"], smartctl), (out, status))
                self.assertEqual(smartctl.calls(), [])


class Scan(plugintest.PluginTest):
    MEGARAID = [("/dev/sda", "scsi")] + [("/dev/bus/0", f"megaraid,{n}") for n in range(8, 12)] + [
        ("/dev/bus/0", f"sat+megaraid,{n}") for n in range(12, 16)]

    def test_a_megaraid_host_with_eight_members(self):
        smartctl = Smartctl(self)
        smartctl.script(1, out=scan("megaraid-eight.txt"))
        # The controller's virtual drive answers with no table, and "some command failed".
        answers = [dict(out=NO_TABLE, status=4)] + [dict(out=SAS_OK)] * 4 + [
            dict(out=HEALTHY), dict(out=REALLOCATED), dict(out=PENDING), dict(out=HEALTHY)]
        for n, answer in enumerate(answers, 2):
            smartctl.script(n, **answer)
        texts = (["/dev/sda status UNREADABLE"] +
                 [f"/dev/bus/0[megaraid,{n}] grown_defects:0" for n in range(8, 12)] +
                 [ok_text("/dev/bus/0[sat+megaraid,12]"),
                  ok_text("/dev/bus/0[sat+megaraid,13]", r5="3"),
                  ok_text("/dev/bus/0[sat+megaraid,14]", r197="1"),
                  ok_text("/dev/bus/0[sat+megaraid,15]")])
        self.assertEqual(run(["-a", "-x"], smartctl), (line("CRITICAL", *texts), 2))
        self.assertEqual(smartctl.calls(), [["--scan-open"]] + [["-A", "-d", t, d]
                                                                 for d, t in self.MEGARAID])

    def test_a_host_with_nvme_sata_and_a_device_that_could_not_be_opened(self):
        smartctl = Smartctl(self)
        smartctl.script(1, out=scan("nvme-sata-failed.txt"))
        for n, out in enumerate([HEALTHY, REALLOCATED, NVME_OK], 2):
            smartctl.script(n, out=out)
        self.assertEqual(run(["-a", "-x", "-s"], smartctl),
                         (line("WARNING", ok_text("/dev/sda"), ok_text("/dev/sdb", r5="3"),
                               NVME_TEXT.format("/dev/nvme0")), 1))
        self.assertEqual(smartctl.calls(), [["--scan-open"],
                                            STANDBY + ["-A", "-d", "sat", "/dev/sda"],
                                            STANDBY + ["-A", "-d", "sat", "/dev/sdb"],
                                            STANDBY + ["-A", "-d", "nvme", "/dev/nvme0"]])

    def test_members_of_a_controller_get_labels_of_their_own(self):
        smartctl = Smartctl(self)
        smartctl.script(1, out="/dev/bus/0 -d megaraid,8 # /dev/bus/0 [megaraid_disk_08], SCSI "
                               "device\n/dev/bus/0 -d megaraid,9 # /dev/bus/0 [megaraid_disk_09], "
                               "SCSI device\n")
        smartctl.script(2, out=HEALTHY)
        smartctl.script(3, out=REALLOCATED)
        figures = ["bus_0_megaraid_{0}__reallocated={1};0;;0; bus_0_megaraid_{0}__pending=0;;0;0; "
                   "bus_0_megaraid_{0}__uncorrectable=0;;0;0;".format(n, r5)
                   for n, r5 in ((8, 0), (9, 3))]
        self.assertEqual(run(["-a", "-p"], smartctl),
                         (with_figures(line("WARNING", ok_text("/dev/bus/0[megaraid,8]"),
                                            ok_text("/dev/bus/0[megaraid,9]", r5="3")), figures),
                          1))

    def test_a_scanned_name_shows_control_bytes_as_question_marks(self):
        smartctl = Smartctl(self)
        smartctl.script(1, out="/dev/s\x1b[2Jd|a -d sat # x\n")
        smartctl.script(2, out=HEALTHY)
        self.assertEqual(run(["-a"], smartctl), (line("OK", ok_text("/dev/s?[2Jd?a")), 0))
        self.assertEqual(smartctl.calls()[1], ["-A", "-d", "sat", "/dev/s\x1b[2Jd|a"])

    def test_a_scan_that_lists_no_disk(self):
        outputs = ["", "\n", "# /dev/sdc -d scsi # /dev/sdc, SCSI device, open failed: No such "
                   "device\n", "/dev/sda -d SAT # x\n-/dev/sdb -d sat # y\n/dev/sdc -d sat\n"]
        for output in outputs:
            with self.subTest(output=output):
                smartctl = Smartctl(self)
                smartctl.script(1, out=output)
                smartctl.script(2, out=HEALTHY)
                self.assertEqual(run(["-a", "-x"], smartctl), ("No disks checked\n", 3))
                self.assertEqual(smartctl.calls(), [["--scan-open"]])

    def test_a_scan_that_fails_gives_the_read_error(self):
        for what, answer in (("exit status 1", dict(status=1)), ("exit status 2", dict(status=2)),
                             ("exit status 4", dict(status=4)),
                             ("killed by a signal", dict(sig="KILL"))):
            with self.subTest(what):
                smartctl = Smartctl(self)
                smartctl.script(1, out=scan("nvme-sata-failed.txt"), **answer)
                smartctl.script(2, out=HEALTHY)
                self.assertEqual(run(["-a", "-x"], smartctl), (READ_ERROR, 3))
                self.assertEqual(smartctl.calls(), [["--scan-open"]])
        self.assertEqual(run(["-a", "-x"], None), (READ_ERROR, 3))

    def test_the_time_limit_bounds_the_scan(self):
        smartctl = Smartctl(self)
        smartctl.script(1, out=scan("nvme-sata-failed.txt"), sleep=HANG, fork=HANG)
        self.assertEqual(run(["-a", "-t", LIMIT], smartctl), (READ_ERROR, 3))
        self.assertEqual(smartctl.calls(), [["--scan-open"]])
        assert_ends(self, "the scan", smartctl.pid(1), smartctl.pid(1, "grandchild"))

    def test_disks_cannot_be_named_with_a(self):
        for args in (["-a", "/dev/sda"], ["-a", "-d", "sat"], ["-d", "sat", "-a"], ["-a", "--"],
                     ["-a", "-x", "-j", "2", "/dev/sda", "/dev/sdb"]):
            with self.subTest(args=args):
                smartctl = Smartctl(self)
                smartctl.script(1, out=scan("nvme-sata-failed.txt"))
                self.assertEqual(run(args, smartctl), ("Disks cannot be named with -a\n", 3))
                self.assertEqual(smartctl.calls(), [])


class Parallel(plugintest.PluginTest):
    # What each disk answers: outcome, its text, how long it takes.
    PLAIN = [(dict(out=HEALTHY, sleep=0.4), ok_text("{}")),
             (dict(out=PENDING), ok_text("{}", r197="1")),
             (dict(out=NO_198, sleep=0.2), "{} status UNKNOWN"),
             (dict(out=HEALTHY, sleep=HANG), "{} status TIMEOUT"),
             (dict(out=REALLOCATED, sleep=0.1), ok_text("{}", r5="3")),
             (dict(out=HEALTHY), ok_text("{}"))]
    EXTENDED = [(dict(out=NVME_OK, sleep=0.3), NVME_TEXT),
                (dict(out=HEALTHY, status=2), UNREADABLE),
                (dict(out=SAS_OK, sleep=0.1), "{} grown_defects:0"),
                (dict(out=PENDING, status=4, sleep=0.2), ok_text("{}", r197="1")),
                (dict(out=NO_TABLE, status=4), UNREADABLE),
                (dict(out=ASLEEP), "{} status STANDBY")]

    def check_every_number_of_runs(self, options, disks, overall):
        want = line(overall, *(text.format(f"/dev/d{n}") for n, (_, text) in enumerate(disks)))
        names = [f"/dev/d{n}" for n in range(len(disks))]
        for jobs in ("1", "2", "3", "6", "64"):
            with self.subTest(options=options, jobs=jobs):
                smartctl = Smartctl(self)
                for name, (answer, _) in zip(names, disks):
                    smartctl.answer(STANDBY * ("-s" in options) + ["-A", name], **answer)
                self.assertEqual(run(options + ["-t", "2", "-j", jobs] + names, smartctl),
                                 (want, STATES.index(overall)))
                calls = smartctl.calls()
                self.assertEqual(sorted(c[-1] for c in calls), names)
                if jobs == "1":
                    self.assertEqual([c[-1] for c in calls], names)

    def test_the_line_is_that_of_the_run_one_after_another(self):
        self.check_every_number_of_runs([], self.PLAIN, "UNKNOWN")
        self.check_every_number_of_runs([], self.PLAIN[:2] + self.PLAIN[4:], "CRITICAL")
        self.check_every_number_of_runs(["-x", "-s"], self.EXTENDED, "UNKNOWN")

    def check_runs_at_once(self, jobs, disks, barrier, timeout=60):
        smartctl = Smartctl(self)
        smartctl.barrier(*barrier[:2], started=len(barrier) > 2)
        names = [f"/dev/d{n}" for n in range(disks)]
        for name in names:
            smartctl.answer(["-A", name], out=HEALTHY)
        self.assertEqual(run(["-j", str(jobs)] + names, smartctl, timeout=timeout),
                         (line("OK", *(ok_text(d) for d in names)), 0))
        return smartctl.peaks()

    def test_n_run_at_once(self):
        # Each call says it has started and waits until all of them have: each sees them
        # all only if none had to end first, however slowly they came. The wait is long
        # (60 s): on a loaded machine a call once took over 10 s to come as far as the
        # barrier; a vintrel that ran them one by one still fails, later.
        for jobs, disks in ((2, 2), (4, 4), (64, 3), (64, 64)):
            with self.subTest(jobs=jobs, disks=disks):
                self.assertEqual(self.check_runs_at_once(jobs, disks, (disks, 6000, "started"),
                                                         150), [disks] * disks)

    def test_more_disks_than_runs_can_be_at_once(self):
        # Every run that ends frees its place: the 65th and later disks find one.
        for jobs, disks in ((1, 66), (64, 130)):
            with self.subTest(jobs=jobs, disks=disks):
                smartctl = Smartctl(self)
                names = [f"/dev/d{n}" for n in range(disks)]
                for n in range(1, disks + 1):
                    smartctl.script(n, out=HEALTHY)
                self.assertEqual(run(["-j", str(jobs)] + names, smartctl, timeout=120),
                                 (line("OK", *(ok_text(d) for d in names)), 0))
                self.assertEqual(sorted(c[-1] for c in smartctl.calls()), sorted(names))

    def test_no_more_than_n_run_at_once(self):
        # Each call waits 1 s for one run more than -j allows, and sees no more than -j.
        peaks = self.check_runs_at_once(3, 7, (4, 100))
        self.assertEqual(max(peaks), 3, peaks)

    def test_a_failing_disk_ends_the_run_and_the_runs_it_started(self):
        names = [f"/dev/d{n}" for n in range(6)]
        for failure in (dict(status=2), dict(sig="KILL")):
            with self.subTest(failure=failure):
                smartctl = Smartctl(self)
                for name in names[:1] + names[2:]:
                    smartctl.answer(["-A", name], out=HEALTHY, sleep=HANG, fork=HANG)
                smartctl.answer(["-A", names[1]], out=HEALTHY, **failure)
                self.assertEqual(run(["-j", "4"] + names, smartctl), (READ_ERROR, 3))
                # A call killed early may not have come as far as to record itself.
                called = {c[-1] for c in smartctl.calls()}
                self.assertIn(names[1], called)
                self.assertLessEqual(called, set(names[:4]))
                assert_none_left(self, smartctl)

    def test_a_refused_name_ends_the_run_there(self):
        smartctl = Smartctl(self)
        smartctl.answer(["-A", "/dev/d0"], out=HEALTHY, sleep=HANG)
        smartctl.answer(["-A", "/dev/d2"], out=HEALTHY)
        self.assertEqual(run(["-x", "-j", "4", "/dev/d0", "-", "/dev/d2"], smartctl),
                         (READ_ERROR, 3))
        self.assertLessEqual(len(smartctl.calls()), 1)
        self.assertNotIn(["-A", "/dev/d2"], smartctl.calls())
        assert_none_left(self, smartctl)

    def test_what_ends_vintrel_ends_every_run(self):
        smartctl = Smartctl(self)
        names = ["/dev/d0", "/dev/d1", "/dev/d2"]
        for name in names:
            smartctl.answer(["-A", name], out=HEALTHY, sleep=HANG, fork=HANG)
        done, _ = signal_while_smartctl_runs(self, [VINTREL, "-j", "3"] + names, smartctl.env(),
                                             lambda: smartctl.pid(3), signal.SIGTERM)
        self.assertRun(done, b"", -signal.SIGTERM)
        assert_none_left(self, smartctl)

    def test_values_that_are_no_number_of_runs(self):
        for value in ("", "0", "00", "65", "100", "-1", "+8", " 8", "8 ", "1.5", "0x8", "8a",
                      "99999999999999999999"):
            with self.subTest(value=value):
                smartctl = Smartctl(self)
                self.assertEqual(run(["-j", value, "/dev/sda"], smartctl),
                                 ("Invalid number of parallel runs\n", 3))
                self.assertEqual(smartctl.calls(), [])
        for value in ("1", "08", "0064", "64"):
            with self.subTest(value=value):
                smartctl = Smartctl(self)
                smartctl.script(1, out=HEALTHY)
                self.assertEqual(run(["-j", value, "/dev/sda"], smartctl),
                                 (line("OK", ok_text("/dev/sda")), 0))


class PerformanceData(unittest.TestCase):
    def check(self, options, output, state, text, figures, disk):
        smartctl = Smartctl(self)
        smartctl.script(1, out=output)
        label = os.path.basename(disk)
        want = with_figures(line(state, text.replace("DISK", disk)),
                            figures.replace("LABEL", label).split())
        self.assertEqual(run(options + ["-p", disk], smartctl), (want, STATES.index(state)))

    def test_published_tables(self):
        tables = published_tables()
        self.assertEqual(len(tables), 20)
        for row, disk, output, plain in tables:
            with self.subTest(row["file"]):
                self.check([], output, row["verdict"], plain, row["perf"], disk)
            with self.subTest(row["file"], options=["-x"]):
                self.check(["-x"], output, row["verdict_x"], row["text_x"], row["perf_x"], disk)

    def test_tables_of_our_own(self):
        for row in expected(OWN):
            options = row["options"].split()
            with self.subTest(row["file"], options=options):
                self.check(options, fixture(OWN, row["file"]), row["verdict"], row["text"],
                           row["perf"], "/dev/own")

    def test_a_line_of_several_disks(self):
        smartctl = Smartctl(self)
        disks = ["/dev/nvme0", "/dev/disk/by-id/ata-X Y", "/dev/sdc", "/dev/sdd", "/dev/sde",
                 "sas|x=1"]
        for disk, answer in zip(disks, [dict(out=NVME_OK), dict(out=REALLOCATED),
                                        dict(out="garbage\n"), dict(out=ASLEEP),
                                        dict(out=HEALTHY, status=2), dict(out=SAS_OK)]):
            smartctl.answer(STANDBY + ["-A", disk], **answer)
        texts = [NVME_TEXT.format(disks[0]), ok_text(disks[1], r5="3"), "/dev/sdc status UNKNOWN",
                 "/dev/sdd status STANDBY", "/dev/sde status UNREADABLE", "sas?x=1 grown_defects:0"]
        figures = ["nvme0_media_errors=0;;0;0;", "nvme0_percentage_used=0%;99;;0;",
                   "nvme0_available_spare=100%;;10:;0;100", "nvme0_temperature=41;;;;",
                   "disk_by-id_ata-X_Y_reallocated=3;0;;0;", "disk_by-id_ata-X_Y_pending=0;;0;0;",
                   "disk_by-id_ata-X_Y_uncorrectable=0;;0;0;", "sas_x_1_grown_defects=0;0;;0;",
                   "sas_x_1_temperature=40;;;;"]
        self.assertEqual(run(["-xsp", "-j", "3"] + disks, smartctl),
                         (with_figures(line("UNKNOWN", *texts), figures), 3))

    def test_no_figure_no_bar(self):
        for options, outputs in (([], [NO_198, "garbage\n"]), (["-x"], ["garbage\n"]),
                                 (["-x"], [table([(9, 1234)])]), (["-s"], [ASLEEP])):
            with self.subTest(options=options, outputs=outputs):
                smartctl = Smartctl(self)
                for n, output in enumerate(outputs, 1):
                    smartctl.script(n, out=output)
                out, _ = run(options + ["-p"] + [f"/dev/d{n}" for n in range(len(outputs))],
                             smartctl)
                self.assertTrue(out.startswith("SMART "), out)
                self.assertNotIn("|", out)


class Unreadable(unittest.TestCase):
    def test_under_x_by_the_exit_status_and_the_table(self):
        cases = [
            ("the command line not taken", dict(out=HEALTHY, status=1), UNREADABLE, "UNKNOWN"),
            ("the device not opened", dict(out=NO_TABLE, status=2), UNREADABLE, "UNKNOWN"),
            ("both, with a table", dict(out=PENDING, status=3), UNREADABLE, "UNKNOWN"),
            ("127, not run", dict(out=HEALTHY, status=127), UNREADABLE, "UNKNOWN"),
            ("some command failed, a table", dict(out=PENDING, status=4), ok_text("{}", r197="1"),
             "CRITICAL"),
            ("some command failed, an NVMe log", dict(out=NVME_OK, status=4), NVME_TEXT, "OK"),
            ("some command failed, a defect list", dict(out=SAS_OK, status=4),
             "{} grown_defects:0", "OK"),
            ("some command failed, no table", dict(out=NO_TABLE, status=4), UNREADABLE, "UNKNOWN"),
            ("some command failed, the standby line", dict(out=ASLEEP, status=4), UNREADABLE,
             "UNKNOWN"),
            ("attributes below threshold", dict(out=REALLOCATED, status=16),
             ok_text("{}", r5="3"), "WARNING"),
            ("bits 7 and 2, not a signal", dict(out=HEALTHY, status=132), ok_text("{}"), "OK"),
            ("killed by a signal", dict(out=HEALTHY, sig="KILL"), UNREADABLE, "UNKNOWN"),
            ("ended by SIGTERM", dict(out=HEALTHY, sig="TERM"), UNREADABLE, "UNKNOWN"),
            # 128 + 12 as an exit status would have bits 2 and 3 only.
            ("ended by SIGUSR2 after a table", dict(out=HEALTHY, sig="USR2"), UNREADABLE,
             "UNKNOWN"),
            ("a table of an unknown kind, exit status 0", dict(out=NO_TABLE),
             "{} status UNKNOWN", "UNKNOWN"),
        ]
        for what, answer, text, state in cases:
            with self.subTest(what):
                smartctl = Smartctl(self)
                smartctl.script(1, out=HEALTHY)
                smartctl.script(2, **answer)
                smartctl.script(3, out=HEALTHY)
                disks = ["/dev/a", "/dev/b", "/dev/c"]
                # The run goes on past the disk, and the disks around it are OK.
                self.assertEqual(run(["-xs"] + disks, smartctl),
                                 (line(state, ok_text("/dev/a"), text.format("/dev/b"),
                                       ok_text("/dev/c")), STATES.index(state)))
                self.assertEqual(len(smartctl.calls()), 3)


class StorageMemcheck(plugintest.MemcheckTest):
    def test_a_scanned_host_at_once_with_figures(self):
        smartctl = Smartctl(self)
        smartctl.script(1, out=scan("nvme-sata-failed.txt"))
        smartctl.answer(["-A", "-d", "sat", "/dev/sda"], out=HEALTHY)
        smartctl.answer(["-A", "-d", "sat", "/dev/sdb"], out=NO_TABLE, status=2)
        smartctl.answer(["-A", "-d", "nvme", "/dev/nvme0"], out=NVME_OK)
        figures = ["sda_reallocated=0;0;;0;", "sda_pending=0;;0;0;", "sda_uncorrectable=0;;0;0;",
                   "nvme0_media_errors=0;;0;0;", "nvme0_percentage_used=0%;99;;0;",
                   "nvme0_available_spare=100%;;10:;0;100", "nvme0_temperature=41;;;;"]
        want = with_figures(line("UNKNOWN", ok_text("/dev/sda"), "/dev/sdb status UNREADABLE",
                                 NVME_TEXT.format("/dev/nvme0")), figures)
        self.assertRun(self.memcheck([VINTREL, "-a", "-x", "-p", "-j", "3"], smartctl.env()),
                       want.encode(), 3)


if __name__ == "__main__":
    plugintest.main()
