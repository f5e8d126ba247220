"""vintrel run as a monitoring host runs it, against the scripted smartctl."""
import csv
import os
import resource
import shutil
import signal
import tempfile
import time
import unittest

import plugintest

HERE = os.path.dirname(os.path.abspath(__file__))
TABLES = os.path.join(HERE, "data", "smartctl")
VINTREL = plugintest.program("vintrel-scripted")


def table(rows):
    """A small attribute table in smartctl's old -A layout, rows given as (id, raw)."""
    lines = [
        "smartctl 7.3 2022-02-28 r5338 [x86_64-linux-6.1.0] (local build)",
        "",
        "=== START OF READ SMART DATA SECTION ===",
        "SMART Attributes Data Structure revision number: 16",
        "ID# ATTRIBUTE_NAME          FLAG     VALUE WORST THRESH TYPE      UPDATED  WHEN_FAILED RAW_VALUE",
    ]
    for ident, raw in rows:
        lines.append(f"{ident:>3} Some_Attribute          0x0033   100   100   010    Pre-fail  Always       -       {raw}")
    return "\n".join(lines) + "\n\n"


HEALTHY = table([(1, 0), (5, 0), (9, 1234), (197, 0), (198, 0)])
REALLOCATED = table([(5, 3), (197, 0), (198, 0)])
PENDING = table([(5, 0), (197, 1), (198, 0)])
NO_198 = table([(5, 0), (197, 0)])

HELP = (
    "vintrel v1.0\n\n"
    "Checks for pending, reallocated or uncorrectable sectors in disks using SMART\n"
    "WARNING: Requires the setuid bit to be set to run as root\n\n"
    "Usage: \nvintrel [-hVxspHlk -t SECONDS -j N -w LIST -c LIST -e NAME -g DAYS] [-d TYPE] DISKS...\n"
    "vintrel [-hVxspHlk -t SECONDS -j N -w LIST -c LIST -e NAME -g DAYS] -a\n\n"
    "Options:\n -h\n    Print detailed help screen\n -V\n    Print version information\n"
    " -x\n    Judge every kind of disk: NVMe, SAS and any ATA attribute table\n"
    " -s\n    Leave a disk in standby asleep and report it OK\n"
    " -t SECONDS\n    Kill smartctl after SECONDS for one disk and report that disk TIMEOUT\n"
    " -d TYPE\n    Device type for smartctl's -d for every disk named (sat, megaraid,N, ...)\n"
    " -a\n    Check every disk that smartctl --scan-open lists\n"
    " -j N\n    Run smartctl for up to N disks at once (1 to 64, default 1)\n"
    " -p\n    Add performance data: sector counts, wear and temperature of each disk\n"
    " -w LIST\n    WARNING where a metric lies outside its range; LIST is METRIC=RANGE,...\n"
    "    with METRIC reallocated, pending, uncorrectable, temperature,\n"
    "    media_errors, percentage_used, available_spare or grown_defects\n"
    " -c LIST\n    CRITICAL where a metric lies outside its range; LIST as for -w\n"
    " -H\n    Also read smartctl's health verdict; a disk that fails it is CRITICAL\n"
    " -e NAME\n    Leave out the disk of this name or scanned device (may be repeated)\n"
    " -l\n    One line a disk after the status line, those that are not OK first\n"
    " -g DAYS\n    Judge reallocated, uncorrectable, grown_defects and media_errors only while\n"
    "    they grow: a count that has not grown for DAYS days (1 to 3650) is OK\n"
    " -k\n    Label the performance data by each disk's WWN, or model and serial\n"
    " DISKS\n    Disks for which to retrieve S.M.A.R.T data\n\n"
)
USAGE = ("Usage: \nvintrel [-hVxspHlk -t SECONDS -j N -w LIST -c LIST -e NAME -g DAYS] [-d TYPE] DISKS...\n"
         "vintrel [-hVxspHlk -t SECONDS -j N -w LIST -c LIST -e NAME -g DAYS] -a\n\n")
READ_ERROR = "Error reading SMART data from disk\n"
WATCHDOG = "SMART CRITICAL - timeout occurred\n"
NO_SIGNAL = "0" * 16  # SigBlk and SigIgn of /proc/PID/status: no signal in the set
# Long enough that a run that waits for it shows, short enough not to linger.
HANG = 60


def ok_text(disk, r5="0", r197="0", r198="0"):
    return f"{disk} reallocated_count:{r5} current_pending:{r197} offline_uncorrectable:{r198}"


class Smartctl:
    """Scripts the calls of the stand-in: call N prints outputs[N-1], exits with its status."""

    def __init__(self, test):
        self.dir = tempfile.mkdtemp(prefix="vintrel-test-")
        test.addCleanup(shutil.rmtree, self.dir)

    def script(self, n, out=None, status=None, sig=None, sleep=None, fork=None, close=None):
        """Call N: out printed, status, killed by signal sig, sleep seconds first, a
        grandchild that sleeps fork seconds, its output closed (close=True) first."""
        self._write(f".{n}", out=out, status=status, signal=sig, sleep=sleep, fork=fork,
                    close=close)

    def answer(self, args, out=None, status=None, sig=None, sleep=None, fork=None):
        """The call with exactly these arguments, whichever number it gets, as script's."""
        key = "~".join(args).replace("/", "_")
        self._write(f"@{key}", out=out, status=status, signal=sig, sleep=sleep, fork=fork)

    def _write(self, suffix, **kinds):
        for name, value in kinds.items():
            if value is not None:
                with open(os.path.join(self.dir, name + suffix), "w", newline="") as f:
                    f.write(str(value))

    def barrier(self, count, tries=1000, started=False):
        """Every call waits until count calls run at once (with started: until count calls
        have started, the call itself among them), tries times 10 ms at most."""
        self._write("", barrier=f"{count} {tries}" + " started" * started)

    def peaks(self):
        """How many calls ran at once when each call had passed the barrier."""
        found = []
        for name in os.listdir(self.dir):
            if name.startswith("peak."):
                with open(os.path.join(self.dir, name)) as f:
                    found.append(int(f.read()))
        return sorted(found)

    def output(self, n, data):
        """Call N prints the bytes data."""
        with open(os.path.join(self.dir, f"out.{n}"), "wb") as f:
            f.write(data)

    def env(self):
        return dict(os.environ, SMARTCTL_STANDIN_DIR=self.dir)

    def calls(self):
        found, n = [], 1
        while os.path.exists(os.path.join(self.dir, f"call.{n}")):
            with open(os.path.join(self.dir, f"call.{n}"), "rb") as f:
                found.append([a.decode() for a in f.read().split(b"\0")[:-1]])
            n += 1
        return found

    def fd0(self, n):
        with open(os.path.join(self.dir, f"fds.{n}")) as f:
            return f.readline().strip()

    def signals(self, n):
        """{"SigBlk": mask, "SigIgn": mask} of call N, in hexadecimal."""
        with open(os.path.join(self.dir, f"sig.{n}")) as f:
            return dict((line.split(":")[0], line.split()[1]) for line in f)

    def pid(self, n, kind="pid", within=10.0):
        """The process ID of call N (kind "grandchild": of its grandchild), once written."""
        return written_pid(os.path.join(self.dir, f"{kind}.{n}"), within)


def written_pid(path, within=10.0):
    """The process ID a stand-in writes into path, waited for up to `within` seconds."""
    end = time.monotonic() + within
    while True:
        try:
            with open(path) as f:
                text = f.read()
            if text.endswith("\n"):
                return int(text)
        except FileNotFoundError:
            pass
        if time.monotonic() > end:
            raise AssertionError("%s was not written within %.0f s" % (path, within))
        time.sleep(0.01)


def run(args, smartctl=None, timeout=30, **popen):
    """(standard output as text, exit status) of a run against the scripted smartctl."""
    env = smartctl.env() if smartctl is not None else dict(os.environ)
    done = plugintest.run([VINTREL] + args, env, timeout, **popen)
    return done.stdout.decode(), done.status


class Options(unittest.TestCase):
    def test_option_texts_and_statuses(self):
        cases = [
            (["-h"], HELP, 0),
            (["-V"], "vintrel v1.0\n\n", 0),
            (["-h", "-V"], HELP, 0),
            (["-V", "-q"], "vintrel v1.0\n\n", 0),
            (["-q", "/dev/sda"], USAGE, 3),
            ([], "No disks checked\n", 3),
        ]
        for args, out, status in cases:
            with self.subTest(args=args):
                smartctl = Smartctl(self)
                self.assertEqual(run(args, smartctl), (out, status))
                self.assertEqual(smartctl.calls(), [])


class OneDisk(unittest.TestCase):
    def check(self, output, line, status, disk="/dev/sda"):
        smartctl = Smartctl(self)
        smartctl.script(1, out=output)
        self.assertEqual(run([disk], smartctl), (line + "\n", status))
        self.assertEqual(smartctl.calls(), [["-A", disk]])

    def test_states(self):
        cases = [
            ("healthy", HEALTHY, "SMART OK - disk status: " + ok_text("/dev/sda"), 0),
            ("reallocated", REALLOCATED, "SMART WARNING - disk status: " + ok_text("/dev/sda", r5="3"), 1),
            ("pending", PENDING, "SMART CRITICAL - disk status: " + ok_text("/dev/sda", r197="1"), 2),
            ("uncorrectable and reallocated", table([(5, 3), (197, 0), (198, 1)]),
             "SMART CRITICAL - disk status: " + ok_text("/dev/sda", r5="3", r198="1"), 2),
            ("row 198 missing", NO_198, "SMART UNKNOWN - disk status: /dev/sda status UNKNOWN", 3),
            ("empty output", "", "SMART UNKNOWN - disk status: /dev/sda status UNKNOWN", 3),
        ]
        for name, output, line, status in cases:
            with self.subTest(name):
                self.check(output, line, status)

    def test_values_are_text(self):
        cases = [
            ("00 counts as not zero", table([(5, "00"), (197, 0), (198, 0)]), "00", "0", 1),
            ("the last row of an ID counts", table([(5, 7), (197, 0), (198, 0), (5, 0)]), "0", "0", 0),
            ("bracket group set aside", table([(5, "0 (2000 0)"), (197, 0), (198, 0)]), "0", "0", 0),
            ("count before a bracket group", table([(5, "9 (8 0)"), (197, 0), (198, 0)]), "9", "0", 1),
            ("huge raw value", table([(5, 0), (197, 4294967295), (198, 0)]), "0", "4294967295", 2),
        ]
        for name, output, r5, r197, status in cases:
            with self.subTest(name):
                word = ["OK", "WARNING", "CRITICAL"][status]
                self.check(output, f"SMART {word} - disk status: " + ok_text("/dev/sda", r5, r197), status)

    def test_trailing_blank_gives_an_empty_value(self):
        output = HEALTHY.replace("       0\n197", "       0 \n197", 1).replace(
            "  -       0\n198", "  -       0 \n198")
        self.check(output, "SMART CRITICAL - disk status: /dev/sda reallocated_count:0 "
                   "current_pending: offline_uncorrectable:0", 2)

    def test_rows_that_are_not_the_attribute(self):
        for name, bad_row in (("leading zero", "05"), ("suffix", "5x"), ("tab", "\t5")):
            with self.subTest(name):
                output = table([(197, 0), (198, 0)]) + f"{bad_row} Reallocated 0x0033 100 100 010 - 0\n"
                self.check(output, "SMART UNKNOWN - disk status: /dev/sda status UNKNOWN", 3)

    def test_last_line_without_newline_counts(self):
        self.check(table([(5, 0), (197, 0)]) + "198 Offline_Uncorrectable 0x0030 100 100 000 - 0",
                   "SMART OK - disk status: " + ok_text("/dev/sda"), 0)


class SeveralDisks(unittest.TestCase):
    OUTPUTS = {"OK": HEALTHY, "WARNING": REALLOCATED, "CRITICAL": PENDING, "UNKNOWN": NO_198}
    TEXTS = {"OK": ok_text("{}"), "WARNING": ok_text("{}", r5="3"),
             "CRITICAL": ok_text("{}", r197="1"), "UNKNOWN": "{} status UNKNOWN"}

    def test_overall_state_is_the_last_unknown_or_critical(self):
        cases = [
            (["CRITICAL", "UNKNOWN"], "UNKNOWN", 3),
            (["UNKNOWN", "CRITICAL"], "CRITICAL", 2),
            (["UNKNOWN", "WARNING"], "UNKNOWN", 3),
            (["WARNING", "OK"], "WARNING", 1),
            (["OK", "OK", "OK"], "OK", 0),
            (["OK", "WARNING", "OK", "WARNING"], "WARNING", 1),
        ]
        for states, overall, status in cases:
            with self.subTest(states=states):
                smartctl = Smartctl(self)
                disks = [f"/dev/sd{chr(ord('a') + i)}" for i in range(len(states))]
                for n, state in enumerate(states, 1):
                    smartctl.script(n, out=self.OUTPUTS[state])
                texts = ", ".join(self.TEXTS[s].format(d) for s, d in zip(states, disks))
                self.assertEqual(run(disks, smartctl),
                                 (f"SMART {overall} - disk status: {texts}\n", status))
                self.assertEqual(smartctl.calls(), [["-A", d] for d in disks])

    def test_failed_read_ends_the_run_at_that_disk(self):
        failures = [("exit status 2", dict(status=2)), ("exit status 4", dict(status=4)),
                    ("killed by a signal", dict(sig="KILL"))]
        for name, failure in failures:
            with self.subTest(name):
                smartctl = Smartctl(self)
                smartctl.script(1, out=HEALTHY)
                smartctl.script(2, out=HEALTHY, **failure)
                smartctl.script(3, out=HEALTHY)
                self.assertEqual(run(["/dev/sda", "/dev/sdb", "/dev/sdc"], smartctl), (READ_ERROR, 3))
                self.assertEqual(len(smartctl.calls()), 2)

    def test_smartctl_that_cannot_be_run(self):
        # The stand-in exists but its directory is not set: the shell fails it.
        self.assertEqual(run(["/dev/sda"], None), (READ_ERROR, 3))


class DiskNames(unittest.TestCase):
    def test_special_characters_reach_smartctl_unchanged(self):
        disks = ["/dev/disk by id", "a'b\"c", "x;y $HOME `id`", "*"]
        smartctl = Smartctl(self)
        for n in range(1, len(disks) + 1):
            smartctl.script(n, out=HEALTHY)
        out, status = run(disks, smartctl)
        self.assertEqual((out, status), ("SMART OK - disk status: " +
                                         ", ".join(ok_text(d) for d in disks) + "\n", 0))
        self.assertEqual(smartctl.calls(), [["-A", d] for d in disks])

    def test_names_that_look_like_options_never_reach_smartctl(self):
        for disks in (["--"], ["--", "-d", "sat"], ["/dev/sda", "--", "/dev/sdb"], ["-"]):
            with self.subTest(disks=disks):
                smartctl = Smartctl(self)
                for n in (1, 2, 3):
                    smartctl.script(n, out=HEALTHY)
                self.assertEqual(run(disks, smartctl), (READ_ERROR, 3))
                for call in smartctl.calls():
                    self.assertEqual(call[0], "-A")
                    self.assertFalse(call[1].startswith("-"), call)


def close_stdin_and_stderr():
    os.close(0)
    os.close(2)


class Descriptors(unittest.TestCase):
    def test_closed_standard_descriptors_are_opened_on_dev_null(self):
        smartctl = Smartctl(self)
        smartctl.script(1, out=HEALTHY)
        # vintrel starts with descriptors 0 and 2 closed, its output on a pipe.
        self.assertEqual(run(["/dev/sda"], smartctl, preexec_fn=close_stdin_and_stderr),
                         ("SMART OK - disk status: " + ok_text("/dev/sda") + "\n", 0))
        self.assertEqual(smartctl.fd0(1), "/dev/null")


def four_descriptors_at_most():
    resource.setrlimit(resource.RLIMIT_NOFILE, (4, 4))


def ignore_sigchld():
    signal.signal(signal.SIGCHLD, signal.SIG_IGN)


class ChildProcess(unittest.TestCase):
    def test_a_caller_that_ignores_sigchld(self):
        # An ignored SIGCHLD survives exec; smartctl's status must still be read.
        smartctl = Smartctl(self)
        smartctl.script(1, out=HEALTHY)
        smartctl.script(2, out=REALLOCATED, status=2)
        self.assertEqual(run(["/dev/sda"], smartctl, preexec_fn=ignore_sigchld),
                         ("SMART OK - disk status: " + ok_text("/dev/sda") + "\n", 0))
        self.assertEqual(run(["/dev/sdb"], smartctl, preexec_fn=ignore_sigchld), (READ_ERROR, 3))
        self.assertEqual(len(smartctl.calls()), 2)

    @plugintest.skip_if_sanitized("the sanitizer runtime needs descriptors of its own")
    def test_no_descriptor_left_for_the_pipe(self):
        # With no run left to wait for, there is nothing to wait for: the error at once.
        for args in (["/dev/sda"], ["-j", "4", "-t", "5", "/dev/sda", "/dev/sdb"], ["-a"],
                     ["-x", "-j", "64", "/dev/sda"]):
            with self.subTest(args=args):
                smartctl = Smartctl(self)
                smartctl.script(1, out=HEALTHY)
                self.assertEqual(run(args, smartctl, preexec_fn=four_descriptors_at_most),
                                 ("Error opening child process\n", 3))
                self.assertEqual(smartctl.calls(), [])


class PublishedTables(unittest.TestCase):
    """Real smartctl outputs and the verdict each must get."""

    def test_verdicts(self):
        with open(os.path.join(TABLES, "EXPECTED.tsv"), newline="") as f:
            rows = list(csv.DictReader(f, delimiter="\t"))
        self.assertEqual(len(rows), 20)
        for row in rows:
            with self.subTest(row["file"]):
                smartctl = Smartctl(self)
                with open(os.path.join(TABLES, row["file"]), newline="") as f:
                    smartctl.script(1, out=f.read())
                disk = "/dev/" + row["file"][:2]
                if row["verdict"] == "UNKNOWN":
                    text = f"{disk} status UNKNOWN"
                else:
                    text = ok_text(disk, row["raw_5"], row["raw_197"], row["raw_198"])
                self.assertEqual(run([disk], smartctl),
                                 (f"SMART {row['verdict']} - disk status: {text}\n",
                                  ["OK", "WARNING", "CRITICAL", "UNKNOWN"].index(row["verdict"])))


class Waiting(unittest.TestCase):
    """Waiting for smartctl is not the plugin's own CPU time: the watchdog lets it wait."""

    def test_an_eleven_second_smartctl_is_waited_for(self):
        smartctl = Smartctl(self)
        smartctl.script(1, out=HEALTHY, sleep=11)
        self.assertEqual(run(["/dev/sda"], smartctl, timeout=40),
                         ("SMART OK - disk status: " + ok_text("/dev/sda") + "\n", 0))


class Memcheck(plugintest.MemcheckTest):
    """The main cases under memcheck: no leak, no invalid access, and the same line and
    status as without it."""

    def memcheck_run(self, args, outputs):
        """outputs: what each call prints, or a dict of Smartctl.script's arguments."""
        smartctl = Smartctl(self)
        for n, output in enumerate(outputs, 1):
            smartctl.script(n, **(output if isinstance(output, dict) else dict(out=output)))
        return self.memcheck([VINTREL] + args, smartctl.env())

    def check(self, args, outputs, line, status):
        self.assertRun(self.memcheck_run(args, outputs), line.encode(), status)

    def test_one_healthy_disk(self):
        self.check(["/dev/sda"], [HEALTHY], f"SMART OK - disk status: {ok_text('/dev/sda')}\n", 0)

    def test_several_disks_of_every_state(self):
        disks = ["/dev/sda", "/dev/sdb", "/dev/sdc", "/dev/sdd"]
        texts = [ok_text("/dev/sda"), ok_text("/dev/sdb", r5="3"), ok_text("/dev/sdc", r197="1"),
                 "/dev/sdd status UNKNOWN"]
        self.check(disks, [HEALTHY, REALLOCATED, PENDING, NO_198],
                   "SMART UNKNOWN - disk status: " + ", ".join(texts) + "\n", 3)

    def test_failed_read_ends_the_run(self):
        self.check(["/dev/sda", "/dev/sdb"], [HEALTHY, dict(out=HEALTHY, status=2)], READ_ERROR, 3)

    def test_large_output(self):
        filler = "".join(f"{i + 1000} Filler line with words 0\n" for i in range(30000))
        self.check(["/dev/sda"], [filler + REALLOCATED],
                   f"SMART WARNING - disk status: {ok_text('/dev/sda', r5='3')}\n", 1)

    def test_output_past_the_bound(self):
        self.check(["-x", "/dev/sda", "/dev/sdb"], ["x" * (3 << 20), REALLOCATED],
                   f"SMART UNKNOWN - disk status: /dev/sda status UNREADABLE, "
                   f"{ok_text('/dev/sdb', r5='3')}\n", 3)

    def test_no_disks_and_help(self):
        self.check([], [], "No disks checked\n", 3)
        run = self.memcheck_run(["-h"], [])
        self.assertEqual(run.status, 0, run.stderr)
        self.assertTrue(run.stdout.startswith(b"vintrel v1.0\n"), run.stdout)


if __name__ == "__main__":
    plugintest.main()
