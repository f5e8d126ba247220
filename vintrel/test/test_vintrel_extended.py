"""vintrel -x (every kind of disk judged) and -s (sleeping disks left asleep), run as a
monitoring host runs it, against the scripted smartctl."""
import csv
import os
import unittest

import plugintest
from test_vintrel import (HANG, HEALTHY, HELP, NO_198, PENDING, READ_ERROR, REALLOCATED, TABLES,
                          USAGE, Smartctl, four_descriptors_at_most, ok_text, run, table)

OWN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "own")
STATES = ["OK", "WARNING", "CRITICAL", "UNKNOWN"]
STANDBY = ["-n", "standby,0"]


def expected(folder):
    with open(os.path.join(folder, "EXPECTED.tsv"), newline="") as f:
        return list(csv.DictReader(f, delimiter="\t"))


def fixture(folder, name):
    with open(os.path.join(folder, name), newline="") as f:
        return f.read()


def published(number):
    """The published table whose file name begins with the two digits."""
    name = next(n for n in sorted(os.listdir(TABLES)) if n.startswith(number))
    return fixture(TABLES, name)


def published_tables():
    """Each published table's row of EXPECTED.tsv, disk name, output and, as it is without
    -x, disk text."""
    found = []
    for row in expected(TABLES):
        disk = "/dev/t" + row["file"][:2]
        plain = (f"{disk} status UNKNOWN" if row["verdict"] == "UNKNOWN" else
                 ok_text(disk, row["raw_5"], row["raw_197"], row["raw_198"]))
        found.append((row, disk, fixture(TABLES, row["file"]), plain))
    return found


ASLEEP = fixture(OWN, "standby-sleep.txt")
NVME_OK = published("19")
NVME_MEDIA_ERRORS = fixture(OWN, "nvme-media-errors.txt")
SAS_DEFECTS = fixture(OWN, "sas-grown-defects.txt")
SAS_SSD_WORN = fixture(OWN, "sas-ssd-worn-out.txt")
HELIUM_FAILING = published("15")
BOGUS_PENDING = published("08")
NVME_TEXT = "{} critical_warning:0x00 media_errors:0 available_spare:100% percentage_used:0%"


def line(state, *texts):
    return f"SMART {state} - disk status: " + ", ".join(texts) + "\n"


class ExtendedOptions(unittest.TestCase):
    def test_options_combine_and_help_version_and_rejects_still_end_the_run(self):
        cases = [
            (["-x", "-h"], HELP, 0),
            (["-s", "-x", "-h", "/dev/sda"], HELP, 0),
            (["-xs", "-V"], "vintrel v1.0\n\n", 0),
            (["-sxh"], HELP, 0),
            (["-x", "-q"], USAGE, 3),
            (["-s", "-x", "-q", "/dev/sda"], USAGE, 3),
            (["-x"], "No disks checked\n", 3),
            (["-s"], "No disks checked\n", 3),
            (["-s", "-x"], "No disks checked\n", 3),
            # -t's value: the first option that ends the run decides.
            (["-t", "x", "-h"], "Invalid time limit\n", 3),
            (["-h", "-t", "x"], HELP, 0),
            (["-t", "0", "-q"], "Invalid time limit\n", 3),
            (["-q", "-t", "0"], USAGE, 3),
            (["-t"], USAGE, 3),
            (["-t", "5"], "No disks checked\n", 3),
            (["-xst", "5", "-V"], "vintrel v1.0\n\n", 0),
            # --help and --version count as -h and -V where getopt reads an option.
            (["-x", "--help", "/dev/sda"], HELP, 0),
            (["-t", "x", "--help"], "Invalid time limit\n", 3),
            (["--version", "-t", "x"], "vintrel v1.0\n\n", 0),
            (["-x", "--helpx"], USAGE, 3),
            (["-x", "--", "--help"], "Error reading SMART data from disk\n", 3),
        ]
        for args, out, status in cases:
            with self.subTest(args=args):
                smartctl = Smartctl(self)
                self.assertEqual(run(args, smartctl), (out, status))
                self.assertEqual(smartctl.calls(), [])

    def test_double_dash_stays_a_disk_name(self):
        for args in (["--"], ["--", "/dev/sda"], ["-x", "--"], ["-s", "--", "/dev/sda"],
                     ["-xs", "--", "/dev/sda"], ["-x", "/dev/sda", "--", "/dev/sdb"]):
            with self.subTest(args=args):
                smartctl = Smartctl(self)
                for n in (1, 2):
                    smartctl.script(n, out=HEALTHY)
                self.assertEqual(run(args, smartctl), (READ_ERROR, 3))
                self.assertEqual(smartctl.calls(), [])


class ArgumentVectors(unittest.TestCase):
    def test_smartctl_gets_exactly_these_arguments(self):
        disks = ["/dev/sda", "/dev/disk/by-id/ata-X Y"]
        cases = [([], ["-A"]), (["-x"], ["-A"]), (["-s"], STANDBY + ["-A"]),
                 (["-xs"], STANDBY + ["-A"]), (["-s", "-x"], STANDBY + ["-A"]),
                 (["-x", "-s", "-x"], STANDBY + ["-A"])]
        for options, before in cases:
            with self.subTest(options=options):
                smartctl = Smartctl(self)
                for n in (1, 2):
                    smartctl.script(n, out=HEALTHY)
                self.assertEqual(run(options + disks, smartctl),
                                 (line("OK", *(ok_text(d) for d in disks)), 0))
                self.assertEqual(smartctl.calls(), [before + [d] for d in disks])


class ExtendedTables(unittest.TestCase):
    def check(self, options, output, state, text, disk):
        smartctl = Smartctl(self)
        smartctl.script(1, out=output)
        self.assertEqual(run(options + [disk], smartctl),
                         (line(state, text.replace("DISK", disk)), STATES.index(state)))
        self.assertEqual(len(smartctl.calls()), 1)

    def test_published_tables(self):
        tables = published_tables()
        self.assertEqual(len(tables), 20)
        for row, disk, output, plain in tables:
            # A disk that is awake is judged as without -s.
            for options in (["-x"], ["-xs"]):
                with self.subTest(row["file"], options=options):
                    self.check(options, output, row["verdict_x"], row["text_x"], disk)
            with self.subTest(row["file"], options=["-s"]):
                self.check(["-s"], output, row["verdict"], plain, disk)

    def test_tables_of_our_own(self):
        for row in expected(OWN):
            options = row["options"].split()
            with self.subTest(row["file"], options=options):
                self.check(options, fixture(OWN, row["file"]), row["verdict"], row["text"],
                           "/dev/own")

    def test_attribute_rows_judged_only_with_x(self):
        failing_old_age = table([(5, 0), (197, 0), (198, 0)]) + (
            "190 Airflow_Temperature_Cel 0x0022   030   020   045    Old_age   Always   "
            "FAILING_NOW 70\n")
        cases = [
            ("raw24/raw32 counts by its first number",
             table([(5, "0/5280540"), (197, 0), (198, 0)]),
             "WARNING",
             "DISK reallocated_count:0/5280540 current_pending:0 offline_uncorrectable:0",
             "OK", "DISK reallocated_count:0/5280540 current_pending:0 offline_uncorrectable:0"),
            ("an old-age attribute failing now", failing_old_age,
             "OK", "DISK reallocated_count:0 current_pending:0 offline_uncorrectable:0",
             "WARNING", "DISK reallocated_count:0 current_pending:0 offline_uncorrectable:0 "
                        "failing_now:Airflow_Temperature_Cel"),
            ("one row missing", NO_198, "UNKNOWN", "DISK status UNKNOWN",
             "OK", "DISK reallocated_count:0 current_pending:0 offline_uncorrectable:-"),
            ("00 is not zero", table([(5, "00")]), "UNKNOWN", "DISK status UNKNOWN",
             "WARNING", "DISK reallocated_count:00 current_pending:- offline_uncorrectable:-"),
        ]
        for name, output, plain_state, plain_text, x_state, x_text in cases:
            with self.subTest(name):
                self.check([], output, plain_state, plain_text, "/dev/sda")
                self.check(["-x"], output, x_state, x_text, "/dev/sda")

    def test_standby_line_only_with_s(self):
        other_modes = [("Device is in STANDBY mode, exit(0)\n", "STANDBY"),
                       ("Device is in STANDBY_Y mode, exit(0)\n", "STANDBY_Y"),
                       ("Device is in IDLE_B mode, exit(0)\n", "IDLE_B")]
        for output, mode in other_modes:
            with self.subTest(mode):
                self.check(["-s"], output, "OK", "DISK status STANDBY", "/dev/sda")
                self.check([], output, "UNKNOWN", "DISK status UNKNOWN", "/dev/sda")
        # A status other than 0 is a line smartctl writes only when told to fail.
        self.check(["-s"], "Device is in STANDBY mode, exit(2)\n", "UNKNOWN",
                   "DISK status UNKNOWN", "/dev/sda")


class SeveralKinds(unittest.TestCase):
    def check(self, options, outputs, overall, texts):
        smartctl = Smartctl(self)
        disks = [f"/dev/d{n}" for n in range(1, len(outputs) + 1)]
        for n, output in enumerate(outputs, 1):
            smartctl.script(n, out=output)
        self.assertEqual(run(options + disks, smartctl),
                         (line(overall, *(t.format(d) for t, d in zip(texts, disks))),
                          STATES.index(overall)))
        self.assertEqual(len(smartctl.calls()), len(disks))

    def test_every_kind_in_one_run(self):
        self.check(["-xs"], [NVME_OK, SAS_DEFECTS, BOGUS_PENDING, ASLEEP, REALLOCATED],
                   "WARNING",
                   [NVME_TEXT, "{} grown_defects:12",
                    "{} reallocated_count:0 current_pending:1(bogus) offline_uncorrectable:0",
                    "{} status STANDBY", ok_text("{}", r5="3")])
        self.check(["-x"], [HELIUM_FAILING, NVME_OK, SAS_DEFECTS, SAS_SSD_WORN],
                   "CRITICAL",
                   [ok_text("{}") + " failing_now:Helium_Level", NVME_TEXT, "{} grown_defects:12",
                    "{} percentage_used:100%"])

    def test_overall_state_is_still_the_last_unknown_or_critical(self):
        unknown = "Read SMART Data failed: scsi error\n"
        nvme_bad = ("{} critical_warning:0x00 media_errors:17 available_spare:100% "
                    "percentage_used:0%")
        self.check(["-x"], [NVME_MEDIA_ERRORS, unknown], "UNKNOWN", [nvme_bad, "{} status UNKNOWN"])
        self.check(["-x"], [unknown, NVME_MEDIA_ERRORS], "CRITICAL",
                   ["{} status UNKNOWN", nvme_bad])
        self.check(["-x"], [SAS_DEFECTS, NVME_OK], "WARNING", ["{} grown_defects:12", NVME_TEXT])
        self.check(["-xs"], [ASLEEP, ASLEEP], "OK", ["{} status STANDBY", "{} status STANDBY"])
        self.check(["-s"], [ASLEEP, PENDING, NVME_OK], "UNKNOWN",
                   ["{} status STANDBY", ok_text("{}", r197="1"), "{} status UNKNOWN"])


    def test_names_show_control_bytes_del_and_bars_as_question_marks(self):
        # One disk of each kind of text, each name with bytes that would forge a line.
        cases = [("/dev/a\nSMART OK - forged|x=1", dict(out=NVME_OK), NVME_TEXT),
                 ("/dev/b\x1b[2J", dict(out=SAS_DEFECTS), "{} grown_defects:12"),
                 ("/dev/c\x7f\t", dict(out=REALLOCATED), ok_text("{}", r5="3")),
                 ("/dev/d\r", dict(out=ASLEEP), "{} status STANDBY"),
                 ("/dev/e|\x01", dict(out="garbage\n"), "{} status UNKNOWN"),
                 ("/dev/f\x1f", dict(sleep=HANG), "{} status TIMEOUT")]
        smartctl = Smartctl(self)
        for n, (_, script, _) in enumerate(cases, 1):
            smartctl.script(n, **script)
        disks = [disk for disk, _, _ in cases]
        shown = [disk.translate({c: "?" for c in [*range(0x20), 0x7f, ord("|")]})
                 for disk in disks]
        self.assertEqual(run(["-xs", "-t", "0.2"] + disks, smartctl),
                         (line("UNKNOWN", *(text.format(name) for (_, _, text), name
                                            in zip(cases, shown))), 3))
        self.assertEqual(smartctl.calls(), [STANDBY + ["-A", disk] for disk in disks])
        # Without -x and -s: the sector counts and UNKNOWN.
        smartctl = Smartctl(self)
        smartctl.script(1, out=PENDING)
        self.assertEqual(run(disks[:2], smartctl),
                         (line("UNKNOWN", ok_text(shown[0], r197="1"),
                               f"{shown[1]} status UNKNOWN"), 3))
        self.assertEqual(smartctl.calls(), [["-A", disk] for disk in disks[:2]])


class ExtendedErrors(unittest.TestCase):
    def test_failed_read_ends_the_run_at_that_disk_without_x(self):
        failures = [("exit status 2", dict(status=2)), ("exit status 1 after the standby line",
                                                        dict(status=1, out=ASLEEP)),
                    ("exit status 4 after a table", dict(status=4)),
                    ("killed by a signal", dict(sig="KILL"))]
        for name, failure in failures:
            with self.subTest(name):
                smartctl = Smartctl(self)
                smartctl.script(1, out=HEALTHY)
                smartctl.script(2, **dict(dict(out=HEALTHY), **failure))
                smartctl.script(3, out=HEALTHY)
                self.assertEqual(run(["-s", "/dev/a", "/dev/b", "/dev/c"], smartctl),
                                 (READ_ERROR, 3))
                self.assertEqual(len(smartctl.calls()), 2)

    def test_smartctl_that_cannot_be_run(self):
        for options, out in ((["-x"], line("UNKNOWN", "/dev/sda status UNREADABLE")),
                             (["-xs"], line("UNKNOWN", "/dev/sda status UNREADABLE")),
                             (["-s"], READ_ERROR)):
            with self.subTest(options=options):
                self.assertEqual(run(options + ["/dev/sda"], None), (out, 3))

    def test_a_name_beginning_with_a_dash_ends_the_run_there(self):
        smartctl = Smartctl(self)
        for n in (1, 2):
            smartctl.script(n, out=NVME_OK)
        self.assertEqual(run(["-xs", "/dev/nvme0", "-", "/dev/nvme1"], smartctl), (READ_ERROR, 3))
        self.assertEqual(smartctl.calls(), [STANDBY + ["-A", "/dev/nvme0"]])

    @plugintest.skip_if_sanitized("the sanitizer runtime needs descriptors of its own")
    def test_no_descriptor_left_for_the_pipe(self):
        smartctl = Smartctl(self)
        smartctl.script(1, out=NVME_OK)
        self.assertEqual(run(["-xs", "/dev/nvme0"], smartctl, preexec_fn=four_descriptors_at_most),
                         ("Error opening child process\n", 3))
        self.assertEqual(smartctl.calls(), [])


class ExtendedMemcheck(plugintest.MemcheckTest):
    def test_every_kind_of_disk(self):
        smartctl = Smartctl(self)
        outputs = [NVME_OK, SAS_DEFECTS, HELIUM_FAILING, ASLEEP, "garbage\n"]
        for n, output in enumerate(outputs, 1):
            smartctl.script(n, out=output)
        disks = ["/dev/a", "/dev/b", "/dev/c", "/dev/d", "/dev/e"]
        texts = [NVME_TEXT.format("/dev/a"), "/dev/b grown_defects:12",
                 ok_text("/dev/c") + " failing_now:Helium_Level", "/dev/d status STANDBY",
                 "/dev/e status UNKNOWN"]
        self.assertRun(self.memcheck([plugintest.program("vintrel-scripted"), "-xs"] + disks,
                                     smartctl.env()),
                       line("UNKNOWN", *texts).encode(), 3)


if __name__ == "__main__":
    plugintest.main()
