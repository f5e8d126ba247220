"""vintrel -g (counters judged only while they grow, remembered per disk) and -k (labels by
a disk's identity), run as a monitoring host runs it, against the scripted smartctl. The
test build keeps its state in a folder of the build (VINTREL_STATE_DIR here), made afresh
for each case; time past the days given comes from state files written with old times."""
import os
import shutil
import time
import unittest

import plugintest
from test_vintrel import Smartctl, ok_text, run, table
from test_vintrel_extended import line, published

STATE_DIR = os.environ.get("VINTREL_STATE_DIR", "")
DAY = 86400
WWN = "5 000c50 0a1b2c3d4"
ID_A = "wwn_5000c500a1b2c3d4"
ID_B = "wwn_5000c500b2c3d4e5"


def info(model="ST4000NM0033-9ZM170", serial="Z1Z3ABCD", wwn=WWN):
    lines = ["=== START OF INFORMATION SECTION ===", "Model Family:     Seagate Constellation ES.3",
             f"Device Model:     {model}", f"Serial Number:    {serial}"]
    if wwn:
        lines.append(f"LU WWN Device Id: {wwn}")
    return "\n".join(lines + ["Firmware Version: 0001", ""]) + "\n"


def disk(r5=0, r197=0, r198=0, **identity):
    """What smartctl -i -A prints of an ATA disk with an identity (none: no_identity=True)."""
    rows = table([(5, r5), (9, 1234), (197, r197), (198, r198)])
    if identity.pop("no_identity", False):
        return rows
    return rows.replace("\n\n", "\n\n" + info(**identity), 1)


def state_text(identity, *counters):
    """A state file: counters as (name, value, since, "grew" or "fell")."""
    return (f"vintrel-state 1\ndisk {identity}\n" +
            "".join(f"{n} {v} {s} {how}\n" for n, v, s, how in counters))


class StateTest(unittest.TestCase):
    def setUp(self):
        if not STATE_DIR:
            self.fail("set VINTREL_STATE_DIR to the test build's state folder (CTest does)")
        self.parent = os.path.dirname(STATE_DIR)
        shutil.rmtree(STATE_DIR, True)
        os.mkdir(STATE_DIR, 0o700)
        self.addCleanup(shutil.rmtree, STATE_DIR, True)
        self.smartctl = Smartctl(self)
        self.now = int(time.time())

    def write(self, identity, *counters):
        with open(os.path.join(STATE_DIR, identity + ".state"), "w") as f:
            f.write(state_text(identity, *counters))

    def read(self, identity):
        with open(os.path.join(STATE_DIR, identity + ".state")) as f:
            return f.read()

    def counters(self, identity):
        """{name: (value, seconds since it changed, grew or fell)} of the disk's state."""
        lines = self.read(identity).splitlines()
        self.assertEqual(lines[:2], ["vintrel-state 1", "disk " + identity])
        found = {}
        for entry in lines[2:]:
            name, value, since, how = entry.split(" ")
            found[name] = (int(value), self.now - int(since), how)
        return found

    def files(self):
        return sorted(n for n in os.listdir(STATE_DIR) if n != ".lock")

    def vintrel(self, args, *outputs):
        for n, out in enumerate(outputs, 1):
            self.smartctl.script(n, out=out)
        return run(args, self.smartctl)

    def day(self, seconds_ago):
        return time.strftime("%Y-%m-%d", time.gmtime(self.now - seconds_ago))


class StateCases(StateTest):
    def test_each_case_of_a_disks_history(self):
        old, recent = self.now - 30 * DAY, self.now - 6 * DAY
        quiet = self.now - 7 * DAY - 60
        sda_8 = ok_text("/dev/sda", "8")
        # (what, state files before, disks, outputs, line, exit status, -l lines,
        #  {identity: counters after}: value, at most how many seconds ago, grew or fell)
        cases = [
            ("first sight", [], ["/dev/sda"], [disk(8)],
             line("WARNING", sda_8), 1, [f"/dev/sda: WARNING {sda_8[9:]}"],
             {ID_A: {"reallocated": (8, 60, "grew"), "uncorrectable": (0, 60, "grew")}}),
            ("unchanged within the days", [(ID_A, ("reallocated", 8, recent, "grew"))],
             ["/dev/sda"], [disk(8)], line("WARNING", sda_8), 1,
             [f"/dev/sda: WARNING {sda_8[9:]}"],
             {ID_A: {"reallocated": (8, 6 * DAY + 60, "grew")}}),
            ("unchanged past the days", [(ID_A, ("reallocated", 8, quiet, "grew"))],
             ["/dev/sda"], [disk(8)], line("OK", sda_8), 0,
             [f"/dev/sda: OK {sda_8[9:]} (reallocated unchanged since {self.day(7 * DAY + 60)})"],
             {ID_A: {"reallocated": (8, 7 * DAY + 120, "grew")}}),
            ("grown", [(ID_A, ("reallocated", 8, old, "grew"))], ["/dev/sda"], [disk(9)],
             line("WARNING", ok_text("/dev/sda", "9")), 1,
             [f"/dev/sda: WARNING {ok_text('/dev/sda', '9')[9:]}"],
             {ID_A: {"reallocated": (9, 60, "grew")}}),
            ("gone down", [(ID_A, ("reallocated", 8, recent, "grew"))], ["/dev/sda"], [disk(5)],
             line("OK", ok_text("/dev/sda", "5")), 0,
             [f"/dev/sda: OK {ok_text('/dev/sda', '5')[9:]} "
              f"(reallocated unchanged since {self.day(0)})"],
             {ID_A: {"reallocated": (5, 60, "fell")}}),
            ("disk swapped", [(ID_A, ("reallocated", 8, old, "grew"))], ["/dev/sda"],
             [disk(8, wwn="5 000c50 0b2c3d4e5")], line("WARNING", sda_8), 1,
             [f"/dev/sda: WARNING {sda_8[9:]}"],
             {ID_A: {"reallocated": (8, 30 * DAY + 60, "grew")},
              ID_B: {"reallocated": (8, 60, "grew")}}),
            ("renamed", [(ID_A, ("reallocated", 8, old, "grew"))], ["/dev/sdq"], [disk(8)],
             line("OK", ok_text("/dev/sdq", "8")), 0,
             [f"/dev/sdq: OK {ok_text('/dev/sdq', '8')[9:]} "
              f"(reallocated unchanged since {self.day(30 * DAY)})"],
             {ID_A: {"reallocated": (8, 30 * DAY + 60, "grew")}}),
            ("no identity", [], ["/dev/sda"], [disk(8, no_identity=True)],
             line("WARNING", sda_8), 1, [f"/dev/sda: WARNING {sda_8[9:]} (no identity)"], {}),
            ("quiet uncorrectable, pending absolute",
             [(ID_A, ("uncorrectable", 2, old, "grew"))], ["/dev/sda"], [disk(0, 0, 2)],
             line("OK", ok_text("/dev/sda", "0", "0", "2")), 0,
             [f"/dev/sda: OK {ok_text('/dev/sda', '0', '0', '2')[9:]} "
              f"(uncorrectable unchanged since {self.day(30 * DAY)})"],
             {ID_A: {"uncorrectable": (2, 30 * DAY + 60, "grew")}}),
            ("pending stays absolute", [(ID_A, ("reallocated", 8, old, "grew"))], ["/dev/sda"],
             [disk(8, 1)], line("CRITICAL", ok_text("/dev/sda", "8", "1")), 2,
             [f"/dev/sda: CRITICAL {ok_text('/dev/sda', '8', '1')[9:]} "
              f"(reallocated unchanged since {self.day(30 * DAY)})"],
             {ID_A: {"reallocated": (8, 30 * DAY + 60, "grew")}}),
            ("model and serial", [], ["/dev/sda"], [disk(1, wwn=None)],
             line("WARNING", ok_text("/dev/sda", "1")), 1,
             [f"/dev/sda: WARNING {ok_text('/dev/sda', '1')[9:]}"],
             {"ST4000NM0033-9ZM170_Z1Z3ABCD": {"reallocated": (1, 60, "grew")}}),
        ]
        for what, before, disks, outputs, status_line, status, lines, after in cases:
            for per_disk in (False, True):
                with self.subTest(what, l=per_disk):
                    self.setUp()
                    for identity, *counters in before:
                        self.write(identity, *counters)
                    args = ["-g", "7"] + (["-l"] if per_disk else []) + disks
                    expected_line = status_line
                    if per_disk:
                        head = "1 disk OK" if status == 0 else status_line.split(": ", 1)[1][:-1]
                        expected_line = status_line.split(" - ")[0] + " - disk status: " + head + \
                            "\n" + "".join(entry + "\n" for entry in lines)
                    self.assertEqual(self.vintrel(args, *outputs), (expected_line, status))
                    self.assertEqual(self.smartctl.calls(), [["-i", "-A", d] for d in disks])
                    self.assertEqual(self.files(), sorted(i + ".state" for i in after))
                    for identity, counters in after.items():
                        found = self.counters(identity)
                        self.assertLessEqual(set(counters), set(found), identity)
                        for name, (value, within, how) in counters.items():
                            self.assertEqual((found[name][0], found[name][2]), (value, how), name)
                            self.assertTrue(0 <= found[name][1] <= within, (name, found[name]))

    def test_a_second_run_remembers_the_first(self):
        self.assertEqual(self.vintrel(["-g", "1", "/dev/sda"], disk(8))[1], 1)
        written = self.read(ID_A)
        self.smartctl = Smartctl(self)
        self.assertEqual(self.vintrel(["-g", "1", "/dev/sda"], disk(8))[1], 1)
        self.assertEqual(self.read(ID_A), written)
        self.write(ID_A, ("reallocated", 8, self.now - DAY, "grew"),
                   ("uncorrectable", 0, self.now - DAY, "grew"))
        self.smartctl = Smartctl(self)
        self.assertEqual(self.vintrel(["-g", "1", "/dev/sda"], disk(8)),
                         (line("OK", ok_text("/dev/sda", "8")), 0))

    def test_a_counter_missing_from_one_reading_keeps_its_history(self):
        self.write(ID_A, ("reallocated", 8, self.now - 30 * DAY, "grew"))
        no_5 = table([(197, 0), (198, 0)]).replace("\n\n", "\n\n" + info(), 1)
        self.assertEqual(self.vintrel(["-x", "-g", "7", "/dev/sda"], no_5)[1], 0)
        self.assertEqual(self.counters(ID_A)["reallocated"][0], 8)
        self.smartctl = Smartctl(self)
        self.assertEqual(self.vintrel(["-g", "7", "/dev/sda"], disk(8)),
                         (line("OK", ok_text("/dev/sda", "8")), 0))

    def test_the_other_kinds_counters(self):
        nvme = published("19").replace("=== START OF SMART DATA SECTION ===",
                                       "Model Number: Samsung SSD 970 EVO Plus 1TB\n"
                                       "Serial Number: S4EWNX0N123456\n"
                                       "Namespace 1 Size/Capacity: 1,000,204,886,016 [1.00 TB]\n"
                                       "\n=== START OF SMART DATA SECTION ===")
        nvme = nvme.replace("Media and Data Integrity Errors:    0",
                            "Media and Data Integrity Errors:    3")
        sas = published("20").replace("Elements in grown defect list: 0",
                                      "Elements in grown defect list: 4")
        sas = "Vendor: HGST\nProduct: HUS726040AL5210\nLogical Unit id: 0x5000cca0bc123456\n" + sas
        for identity, name, value, out in (("Samsung_SSD_970_EVO_Plus_1TB_S4EWNX0N123456_ns1",
                                             "media_errors", 3, nvme),
                                            ("lu_5000cca0bc123456", "grown_defects", 4, sas)):
            with self.subTest(name):
                self.setUp()
                first, status = self.vintrel(["-x", "-g", "7", "/dev/x"], out)
                self.assertNotEqual(status, 0, first)
                self.assertEqual(self.counters(identity)[name][:1], (value,))
                self.write(identity, (name, value, self.now - 8 * DAY, "grew"))
                self.smartctl = Smartctl(self)
                self.assertEqual(self.vintrel(["-x", "-g", "7", "/dev/x"], out),
                                 (first.replace(first.split(" ")[1], "OK", 1), 0))

    def test_thresholds_judge_what_grows_and_leave_quiet_counters_ok(self):
        self.write(ID_A, ("reallocated", 20, self.now - 30 * DAY, "grew"))
        sda_20 = ok_text("/dev/sda", "20")
        self.assertEqual(self.vintrel(["-g", "7", "-w", "reallocated=10", "/dev/sda"], disk(20)),
                         (line("OK", sda_20), 0))
        self.smartctl = Smartctl(self)
        self.assertEqual(self.vintrel(["-g", "7", "-w", "reallocated=10", "-p", "/dev/sda"],
                                      disk(21)),
                         (line("WARNING", ok_text("/dev/sda", "21"))[:-1] +
                          " |sda_reallocated=21;10;;0; sda_pending=0;;0;0; "
                          "sda_uncorrectable=0;;0;0;\n", 1))

    def test_a_quiet_counters_figure_carries_no_range(self):
        self.write(ID_A, ("reallocated", 8, self.now - 30 * DAY, "grew"))
        for args, fields in ((["-p"], ";;;0;"), (["-p", "-w", "reallocated=5"], ";;;0;"),
                             (["-p", "-w", "pending=5"], ";;;0;")):
            with self.subTest(args):
                self.smartctl = Smartctl(self)
                done = self.vintrel(["-g", "7"] + args + ["/dev/sda"], disk(8))
                self.assertEqual(done[1], 0, done[0])
                self.assertIn(" |sda_reallocated=8" + fields + " ", done[0])

    def test_an_unusable_folder_judges_every_disk_as_without(self):
        os.rmdir(STATE_DIR)
        for what, make in (("missing", lambda: None),
                           ("group-writable", lambda: os.mkdir(STATE_DIR, 0o770)),
                           ("a symlink", lambda: os.symlink(self.parent, STATE_DIR))):
            with self.subTest(what):
                make()
                os.chmod(STATE_DIR, 0o770) if what == "group-writable" else None
                self.smartctl = Smartctl(self)
                self.assertEqual(
                    self.vintrel(["-g", "7", "-p", "/dev/sda"], disk(8)),
                    (f"SMART WARNING - disk status: {ok_text('/dev/sda', '8')} (state folder "
                     "unusable) |sda_reallocated=8;0;;0; sda_pending=0;;0;0; "
                     "sda_uncorrectable=0;;0;0;\n", 1))
                self.assertFalse(os.path.exists(os.path.join(self.parent, ID_A + ".state")))
                if os.path.islink(STATE_DIR):
                    os.unlink(STATE_DIR)
                else:
                    shutil.rmtree(STATE_DIR, True)

    def test_days_given_are_checked_before_smartctl_runs(self):
        for days in ("0", "3651", "-1", "", "x", "7d", " 7", "1e3", "99999"):
            with self.subTest(days):
                self.assertEqual(self.vintrel(["-g", days, "/dev/sda"], disk()),
                                 ("Invalid number of days\n", 3))
                self.assertEqual(self.smartctl.calls(), [])
        for days in ("1", "3650", "0007"):
            with self.subTest(days):
                self.smartctl = Smartctl(self)
                self.assertEqual(self.vintrel(["-g", days, "/dev/sda"], disk())[1], 0)

    def test_smartctl_gets_minus_i_with_g_or_k_only(self):
        for options, call in (([], ["-A"]), (["-g", "7"], ["-i", "-A"]), (["-k"], ["-i", "-A"]),
                              (["-H", "-s", "-k", "-g", "3"],
                               ["-n", "standby,0", "-H", "-i", "-A"])):
            with self.subTest(options):
                self.setUp()
                self.vintrel(options + ["-d", "sat", "/dev/sda"], disk())
                self.assertEqual(self.smartctl.calls(), [call + ["-d", "sat", "/dev/sda"]])
                self.assertEqual(self.files(), [ID_A + ".state"] if "-g" in options else [])


class IdentityLabels(StateTest):
    def test_labels_follow_the_disk_and_stay_unique(self):
        outputs = [disk(1), disk(0, wwn=None), disk(0, no_identity=True), disk(2)]
        text, status = self.vintrel(["-k", "-p", "/dev/sda", "/dev/sdb", "/dev/sdc", "/dev/sdd"],
                                    *outputs)
        self.assertEqual(status, 1)
        labels = [figure.split("=")[0] for figure in text.split(" |")[1].split()]
        self.assertEqual(labels, [
            f"{ID_A}_reallocated", f"{ID_A}_pending", f"{ID_A}_uncorrectable",
            "ST4000NM0033-9ZM170_Z1Z3ABCD_reallocated", "ST4000NM0033-9ZM170_Z1Z3ABCD_pending",
            "ST4000NM0033-9ZM170_Z1Z3ABCD_uncorrectable",
            "sdc_reallocated", "sdc_pending", "sdc_uncorrectable",
            f"{ID_A}_2_reallocated", f"{ID_A}_2_pending", f"{ID_A}_2_uncorrectable"])
        self.assertEqual(self.files(), [])


class StateMemcheck(plugintest.MemcheckTest, StateTest):
    def test_disks_remembered_and_labelled_by_identity(self):
        self.write(ID_A, ("reallocated", 8, self.now - 30 * DAY, "grew"))
        for n, out in enumerate([disk(8), disk(1, wwn=None), disk(0, no_identity=True)], 1):
            self.smartctl.script(n, out=out)
        done = self.memcheck([plugintest.program("vintrel-scripted"), "-g", "7", "-k", "-l", "-p",
                              "/dev/sda", "/dev/sdb", "/dev/sdc"], self.smartctl.env())
        self.assertEqual(done.status, 1, done)
        self.assertIn(b"(reallocated unchanged since %s)" % self.day(30 * DAY).encode(),
                      done.stdout)
        self.assertIn(b"ST4000NM0033-9ZM170_Z1Z3ABCD_reallocated=1;", done.stdout)
        self.assertEqual(self.files(),
                         sorted([ID_A + ".state", "ST4000NM0033-9ZM170_Z1Z3ABCD.state"]))


if __name__ == "__main__":
    plugintest.main()
