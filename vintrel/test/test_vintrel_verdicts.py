"""vintrel's verdicts on a storage server, run as a monitoring host runs it, against the
scripted smartctl: ranges for each metric (-w, -c), smartctl's health verdict (-H), disks
left out (-e), one line a disk (-l) and labels that stay unique."""
import os
import re
import unittest

import plugintest
from test_vintrel import (HANG, HEALTHY, PENDING, READ_ERROR, REALLOCATED, TABLES, VINTREL,
                          Smartctl, ok_text, run, table)
from test_vintrel_extended import STATES, expected, fixture, line, published_tables
from test_vintrel_storage import NO_TABLE, SAS_OK, scan, with_figures

HEALTH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "health")
INVALID = ("Invalid threshold\n", 3)
# The words the disk texts show the metrics behind, where they differ from the names.
SHOWN_AS = {"reallocated": "reallocated_count", "pending": "current_pending",
            "uncorrectable": "offline_uncorrectable"}
BANNER = ("smartctl 7.3 2022-02-28 r5338 [x86_64-linux-6.1.0] (local build)\n"
          "Copyright (C) 2002-22, Bruce Allen, Christian Franke, www.smartmontools.org\n\n")


def with_health(output, verdict):
    """A table with smartctl's health line before it; verdict None: no health line."""
    if verdict is None:
        return output
    head, rest = output.split("=== START OF READ SMART DATA SECTION ===\n", 1)
    return (head + "=== START OF READ SMART DATA SECTION ===\n"
            "SMART overall-health self-assessment test result: " + verdict + "\n\n" + rest)


def alerts(range_text, value):
    """Whether a value alerts under a range of the threshold syntax (a plain reading)."""
    inside = range_text.startswith("@")
    body = range_text[1:] if inside else range_text
    low, high = ("0", body) if ":" not in body else body.split(":")
    within = (low == "~" or value >= float(low or 0)) and (high == "" or value <= float(high))
    return within if inside else not within


def figures_of(perf):
    """{metric: value} of an EXPECTED.tsv perf column."""
    return {m.group(1): m.group(2) for m in re.finditer(r"LABEL_(\w+)=(-?[0-9]+)", perf)}


class Thresholds(unittest.TestCase):
    # What the tables' rules find besides their metrics: attributes failing now under -x.
    OTHER_RULES = {"15": "CRITICAL", "16": "CRITICAL"}
    LISTS = [
        # Every metric named and never alerting: only the other rules are left.
        (["-w", "reallocated=100000,pending=4294967295", "-c",
          "uncorrectable=100,temperature=-40:100,media_errors=1000,grown_defects=~:,"
          "percentage_used=@101:200,available_spare=5:"],
         {"reallocated": ("100000", ""), "pending": ("4294967295", ""),
          "uncorrectable": ("", "100"), "temperature": ("", "-40:100"),
          "media_errors": ("", "1000"), "grown_defects": ("", "~:"),
          "percentage_used": ("", "@101:200"), "available_spare": ("", "5:")}),
        # What an operator starts from, given in two lists of each kind.
        (["-w", "reallocated=8", "-c", "pending=0,uncorrectable=0", "-w", "temperature=35",
          "-c", "temperature=60"],
         {"reallocated": ("8", ""), "pending": ("", "0"), "uncorrectable": ("", "0"),
          "temperature": ("35", "60")}),
        # A metric of one kind of table only.
        (["-w", "temperature=@30:40"], {"temperature": ("@30:40", "")}),
    ]

    def want(self, row, text, extended, ranges):
        """The state and text a published table gives under these ranges: its verdict and
        text, UNKNOWN staying so, each metric named judged by its ranges alone, and shown
        where the text lacks it. Every list names all metrics the tables judge, or none."""
        verdict = row["verdict_x" if extended else "verdict"]
        if verdict == "UNKNOWN":
            return "UNKNOWN", text
        if set(ranges) == {"temperature"}:  # a metric no table judges: the rest stands
            state = STATES.index(verdict)
        else:
            state = STATES.index(self.OTHER_RULES.get(row["file"][:2], "OK") if extended else "OK")
        figures = figures_of(row["perf_x" if extended else "perf"])
        for metric, (warn, crit) in ranges.items():
            if metric not in figures:
                continue
            value = float(figures[metric])
            if crit and alerts(crit, value):
                state = max(state, 2)
            elif warn and alerts(warn, value):
                state = max(state, 1)
            if f" {SHOWN_AS.get(metric, metric)}:" not in text:
                text += f" {metric}:{figures[metric]}"
        return STATES[state], text

    def test_the_published_tables_with_and_without_x(self):
        judged = set()
        for row, disk, output, plain in published_tables():
            for extended in (False, True):
                text = row["text_x"].replace("DISK", disk) if extended else plain
                for args, ranges in self.LISTS:
                    with self.subTest(row["file"], extended=extended, args=args):
                        smartctl = Smartctl(self)
                        smartctl.script(1, out=output)
                        state, want = self.want(row, text, extended, ranges)
                        judged.add(state)
                        self.assertEqual(run(["-x"] * extended + args + [disk], smartctl),
                                         (line(state, want), STATES.index(state)))
        self.assertEqual(judged, set(STATES))

    def test_the_ranges_given_replace_the_fields_of_the_performance_data(self):
        smartctl = Smartctl(self)
        smartctl.script(1, out=fixture(TABLES, "09-hdd-seagate-reallocated.txt"))
        self.assertEqual(
            run(["-p", "-w", "pending=5", "/dev/sda"], smartctl),
            (with_figures(line("WARNING", ok_text("/dev/sda", r5="9")),
                          ["sda_reallocated=9;0;;0;", "sda_pending=0;5;;0;",
                           "sda_uncorrectable=0;;0;0;", "sda_temperature=32;;;;"]), 1))
        smartctl = Smartctl(self)
        smartctl.script(1, out=SAS_OK)
        self.assertEqual(
            run(["-x", "-p", "-c", "grown_defects=@0", "-w", "temperature=~:39", "/dev/sdb"],
                smartctl),
            (with_figures(line("CRITICAL", "/dev/sdb grown_defects:0 temperature:40"),
                          ["sdb_grown_defects=0;;@0;0;", "sdb_temperature=40;~:39;;;"]), 2))

    def test_a_negative_temperature_is_a_figure_and_judged(self):
        cold = table([(5, 0), (194, "-11 (Min/Max -11/44)"), (197, 0), (198, 0)])
        for args, state, text in (([], "OK", ""), (["-c", "temperature=-10:60"], "CRITICAL",
                                                   " temperature:-11"),
                                  (["-w", "temperature=-20:"], "OK", " temperature:-11")):
            with self.subTest(args=args):
                smartctl = Smartctl(self)
                smartctl.script(1, out=cold)
                crit = "-10:60" if args[:1] == ["-c"] else ""
                warn = "-20:" if args[:1] == ["-w"] else ""
                figures = (["sda_reallocated=0;0;;0;", "sda_pending=0;;0;0;",
                            "sda_uncorrectable=0;;0;0;", f"sda_temperature=-11;{warn};{crit};;"])
                self.assertEqual(run(["-p"] + args + ["/dev/sda"], smartctl),
                                 (with_figures(line(state, ok_text("/dev/sda") + text), figures),
                                  STATES.index(state)))

    def test_anything_else_is_refused_before_smartctl_runs(self):
        lists = ["", ",", "pending", "pending=", "=5", "pending=5,", ",pending=5", "Pending=5",
                 "pending =5", "pending= 5", "pending=5 ", "pending=5;6", "pending=10:5",
                 "pending=-1", "pending=1e3", "pending=+1", "pending=~", "pending=@",
                 "pending=5,foo=1", "health=1", "reallocated_count=5", "temperature=1:2:3",
                 "pending=5=6"]
        for option in ("-w", "-c"):
            for value in lists:
                for scanned in (False, True):
                    with self.subTest(option=option, value=value, scanned=scanned):
                        smartctl = Smartctl(self)
                        args = ["-a"] if scanned else ["/dev/sda"]
                        self.assertEqual(run([option, value] + args, smartctl), INVALID)
                        self.assertEqual(smartctl.calls(), [])


class Health(unittest.TestCase):
    def test_the_published_health_lines(self):
        for row in expected(HEALTH):
            for options, kind in (([], "h"), (["-x"], "xh")):
                with self.subTest(row["file"], options=options):
                    smartctl = Smartctl(self)
                    smartctl.script(1, out=fixture(HEALTH, row["file"]))
                    state = row["verdict_" + kind]
                    self.assertEqual(run(options + ["-H", "/dev/sda"], smartctl),
                                     (line(state, row["text_" + kind].replace("DISK", "/dev/sda")),
                                      STATES.index(state)))
                    self.assertEqual(smartctl.calls(), [["-H", "-A", "/dev/sda"]])

    def test_each_kind_of_verdict_beside_a_table(self):
        scsi = "SMART Health Status: LOGICAL UNIT FAILURE PREDICTION THRESHOLD EXCEEDED [asc=5d]\n"
        cases = [
            (with_health(HEALTHY, "PASSED"), "OK", ok_text("/dev/sda")),
            (with_health(REALLOCATED, "PASSED"), "WARNING", ok_text("/dev/sda", r5="3")),
            (with_health(HEALTHY, "FAILED!"), "CRITICAL", ok_text("/dev/sda") + " health:FAILED!"),
            (with_health(HEALTHY, "FA\x1bIL|ED"), "CRITICAL", ok_text("/dev/sda") + " health:FA?IL?ED"),
            (HEALTHY, "OK", ok_text("/dev/sda") + " health:unavailable"),
            (REALLOCATED, "WARNING", ok_text("/dev/sda", r5="3") + " health:unavailable"),
            (table([(5, 0)]), "UNKNOWN", "/dev/sda status UNKNOWN health:unavailable"),
            (BANNER + "SMART Health Status: OK\n\n" + HEALTHY, "OK", ok_text("/dev/sda")),
            # At most 40 bytes of what smartctl says.
            (BANNER + scsi + HEALTHY, "CRITICAL",
             ok_text("/dev/sda") + " health:LOGICAL UNIT FAILURE PREDICTION THRESHOL"),
        ]
        for output, state, text in cases:
            with self.subTest(text=text):
                smartctl = Smartctl(self)
                smartctl.script(1, out=output)
                self.assertEqual(run(["-H", "/dev/sda"], smartctl),
                                 (line(state, text), STATES.index(state)))

    def test_exit_bits_3_to_7_are_the_disks_condition_and_0_to_2_a_failed_read(self):
        good = with_health(HEALTHY, "PASSED")
        for status in (8, 16, 32, 64, 128, 8 | 16 | 32):
            for options in ([], ["-x"], ["-s"]):
                with self.subTest(status=status, options=options):
                    smartctl = Smartctl(self)
                    smartctl.script(1, out=good, status=status)
                    self.assertEqual(run(options + ["-H", "/dev/sda"], smartctl),
                                     (line("OK", ok_text("/dev/sda")), 0))
        cases = [(1, ["-H"], READ_ERROR), (2, ["-H"], READ_ERROR), (4, ["-H"], READ_ERROR),
                 (4 | 8, ["-H"], READ_ERROR),
                 (8, [], READ_ERROR),  # without -H, as before
                 (2, ["-x", "-H"], line("UNKNOWN", "/dev/sda status UNREADABLE")),
                 (4, ["-x", "-H"], line("OK", ok_text("/dev/sda")))]
        for status, options, want in cases:
            with self.subTest(status=status, options=options):
                smartctl = Smartctl(self)
                smartctl.script(1, out=good, status=status)
                self.assertEqual(run(options + ["/dev/sda"], smartctl)[0], want)

    def test_a_signal_or_no_smartctl_is_a_failed_read(self):
        smartctl = Smartctl(self)
        smartctl.script(1, out=with_health(HEALTHY, "PASSED"), sig=9)
        self.assertEqual(run(["-H", "/dev/sda"], smartctl), (READ_ERROR, 3))
        smartctl = Smartctl(self)
        smartctl.script(1, out=with_health(HEALTHY, "PASSED"), status=127)
        self.assertEqual(run(["-H", "/dev/sda"], smartctl), (READ_ERROR, 3))

    def test_the_call_with_standby_and_device_type(self):
        smartctl = Smartctl(self)
        smartctl.script(1, out=with_health(HEALTHY, "PASSED"))
        run(["-s", "-H", "-d", "sat", "/dev/sda"], smartctl)
        self.assertEqual(smartctl.calls(), [["-n", "standby,0", "-H", "-A", "-d", "sat", "/dev/sda"]])


class Excludes(unittest.TestCase):
    def test_left_out_of_the_recorded_megaraid_scan(self):
        members = [("/dev/bus/0", f"megaraid,{n}") for n in range(8, 12)] + [
            ("/dev/bus/0", f"sat+megaraid,{n}") for n in range(12, 16)]
        cases = [
            (["-e", "/dev/sda"], members),
            (["-e", "/dev/bus/0[megaraid,9]", "-e", "/dev/bus/0[sat+megaraid,15]", "-e", "/dev/sdz"],
             [("/dev/sda", "scsi")] + members[:1] + members[2:7]),
            (["-e", "/dev/bus/0"], [("/dev/sda", "scsi")]),
        ]
        for args, left in cases:
            with self.subTest(args=args):
                smartctl = Smartctl(self)
                smartctl.script(1, out=scan("megaraid-eight.txt"))
                for n in range(2, 2 + len(left)):
                    smartctl.script(n, out=SAS_OK)
                shown = [d + (f"[{t}]" if "," in t else "") for d, t in left]
                self.assertEqual(run(["-a", "-x"] + args, smartctl),
                                 (line("OK", *(f"{s} grown_defects:0" for s in shown)), 0))
                self.assertEqual(smartctl.calls(), [["--scan-open"]] +
                                 [["-A", "-d", t, d] for d, t in left])

    def test_every_disk_left_out(self):
        smartctl = Smartctl(self)
        smartctl.script(1, out=scan("megaraid-eight.txt"))
        self.assertEqual(run(["-a", "-e", "/dev/sda", "-e", "/dev/bus/0"], smartctl),
                         ("No disks checked\n", 3))
        self.assertEqual(smartctl.calls(), [["--scan-open"]])
        smartctl = Smartctl(self)
        self.assertEqual(run(["-e", "/dev/sda", "/dev/sda", "/dev/sda"], smartctl),
                         ("No disks checked\n", 3))
        self.assertEqual(smartctl.calls(), [])

    def test_named_disks_left_out(self):
        smartctl = Smartctl(self)
        smartctl.script(1, out=HEALTHY)
        smartctl.script(2, out=PENDING)
        self.assertEqual(run(["-e", "/dev/sdb", "-e", "sdz", "/dev/sda", "/dev/sdb", "/dev/sdc"],
                             smartctl),
                         (line("CRITICAL", ok_text("/dev/sda"), ok_text("/dev/sdc", r197="1")), 2))
        self.assertEqual([c[-1] for c in smartctl.calls()], ["/dev/sda", "/dev/sdc"])


class PerDisk(unittest.TestCase):
    def test_all_ok(self):
        smartctl = Smartctl(self)
        for n in (1, 2, 3):
            smartctl.script(n, out=HEALTHY)
        disks = ["/dev/sda", "/dev/sdb", "/dev/sdc"]
        self.assertEqual(run(["-l"] + disks, smartctl), (
            "SMART OK - disk status: 3 disks OK\n" +
            "".join(ok_text(d).replace(d, d + ": OK", 1) + "\n" for d in disks), 0))

    def test_a_mix_puts_the_disks_that_are_not_ok_first(self):
        smartctl = Smartctl(self)
        answers = [HEALTHY, PENDING, HEALTHY, REALLOCATED, with_health(HEALTHY, "FAILED!")]
        for n, out in enumerate(answers, 1):
            smartctl.script(n, out=with_health(out, "PASSED") if n < 5 else out)
        disks = [f"/dev/sd{c}" for c in "abcde"]
        figures = [f"sd{c}_reallocated={r5};0;;0; sd{c}_pending={p};;0;0; sd{c}_uncorrectable=0;;0;0;"
                   for c, r5, p in zip("abcde", "00030", "01000")]
        bad = [ok_text("/dev/sdb", r197="1"), ok_text("/dev/sdd", r5="3"),
               ok_text("/dev/sde") + " health:FAILED!"]
        lines = ["/dev/sdb: CRITICAL" + bad[0][8:], "/dev/sdd: WARNING" + bad[1][8:],
                 "/dev/sde: CRITICAL" + bad[2][8:], "/dev/sda: OK" + ok_text("")[0:],
                 "/dev/sdc: OK" + ok_text("")]
        self.assertEqual(run(["-l", "-p", "-H"] + disks, smartctl),
                         (line("CRITICAL", *bad) + "".join(x + "\n" for x in lines[:-1]) +
                          with_figures(lines[-1] + "\n", figures), 2))

    def test_unreadable_and_timeout_say_why(self):
        smartctl = Smartctl(self)
        smartctl.answer(["-A", "/dev/sda"], out=BANNER + NO_TABLE, status=2)
        smartctl.answer(["-A", "/dev/sdb"], out="\n  \nOpen failed: \x1b[1m|" + "x" * 200 + "\n",
                        status=2)
        smartctl.answer(["-A", "/dev/sdc"], out=HEALTHY, sleep=HANG)
        smartctl.answer(["-A", "/dev/sdd"], status=1)
        smartctl.answer(["-A", "/dev/sde"], out=SAS_OK)
        disks = [f"/dev/sd{c}" for c in "abcde"]
        reason = "Open failed: ?[1m?" + "x" * 82
        self.assertEqual(run(["-x", "-l", "-t", "1.5", "-j", "5"] + disks, smartctl), (
            line("UNKNOWN", "/dev/sda status UNREADABLE", "/dev/sdb status UNREADABLE",
                 "/dev/sdc status TIMEOUT", "/dev/sdd status UNREADABLE") +
            "/dev/sda: UNKNOWN status UNREADABLE (Read Device Identity failed: Invalid argument)\n"
            f"/dev/sdb: UNKNOWN status UNREADABLE ({reason})\n"
            "/dev/sdc: UNKNOWN status TIMEOUT (smartctl took longer than 1.5 s)\n"
            "/dev/sdd: UNKNOWN status UNREADABLE (no output)\n"
            "/dev/sde: OK grown_defects:0\n", 3))


class Labels(unittest.TestCase):
    def test_a_label_that_would_repeat_gets_a_number(self):
        smartctl = Smartctl(self)
        for n in range(1, 6):
            smartctl.script(n, out=table([(5, n), (197, 0), (198, 0)]))
        disks = ["/dev/sda", "sda", "/dev/sda", "sda_2", "/dev/sdb"]
        labels = ["sda", "sda_2", "sda_3", "sda_2_2", "sdb"]
        figures = [f"{label}_reallocated={n};0;;0; {label}_pending=0;;0;0; "
                   f"{label}_uncorrectable=0;;0;0;" for n, label in enumerate(labels, 1)]
        self.assertEqual(run(["-p"] + disks, smartctl),
                         (with_figures(line("WARNING", *(ok_text(d, r5=str(n)) for n, d in
                                                         enumerate(disks, 1))), figures), 1))


class SameAtOnce(plugintest.PluginTest):
    def test_eight_at_once_print_what_one_at_a_time_print(self):
        answers = [dict(out=with_health(HEALTHY, "PASSED"), sleep=0.3),
                   dict(out=with_health(PENDING, "PASSED")),
                   dict(out=with_health(HEALTHY, "FAILED!"), sleep=0.2),
                   dict(out=BANNER + NO_TABLE, status=2),
                   dict(out=HEALTHY, sleep=HANG),
                   dict(out=with_health(REALLOCATED, "PASSED"), sleep=0.1),
                   dict(out=SAS_OK, status=32),
                   dict(out=table([(5, 40), (194, "55"), (197, 0), (198, 0)])),
                   dict(out=HEALTHY), dict(out=HEALTHY, sleep=0.1)]
        disks = [f"/dev/d{n}" for n in range(len(answers))] + ["d1"]
        options = ["-x", "-p", "-l", "-H", "-t", "2", "-w", "reallocated=30,temperature=50",
                   "-c", "pending=0,uncorrectable=0,temperature=60", "-e", "/dev/d8"]
        outputs = []
        for jobs in ("1", "8"):
            smartctl = Smartctl(self)
            for name, answer in zip(disks, answers + answers[1:2]):
                smartctl.answer(["-H", "-A", name], **answer)
            outputs.append(run(options + ["-j", jobs] + disks, smartctl))
        self.assertEqual(outputs[0], outputs[1])
        self.assertEqual(outputs[0][1], 2)  # the last disk that is CRITICAL or UNKNOWN
        self.assertEqual(len(outputs[0][0].splitlines()), 11)


class VerdictsMemcheck(plugintest.MemcheckTest):
    def test_every_new_option_on_a_scanned_host(self):
        smartctl = Smartctl(self)
        smartctl.script(1, out=scan("nvme-sata-failed.txt"))
        smartctl.answer(["-H", "-A", "-d", "sat", "/dev/sda"], out=with_health(PENDING, "FAILED!"))
        smartctl.answer(["-H", "-A", "-d", "sat", "/dev/sdb"], out=BANNER + NO_TABLE, status=2)
        smartctl.answer(["-H", "-A", "-d", "nvme", "/dev/nvme0"], out=fixture(HEALTH, "05-nvme-passed.txt"))
        want = ("SMART UNKNOWN - disk status: /dev/sda reallocated_count:0 current_pending:1 "
                "offline_uncorrectable:0 health:FAILED!, /dev/sdb status UNREADABLE\n"
                "/dev/sda: CRITICAL reallocated_count:0 current_pending:1 offline_uncorrectable:0"
                " health:FAILED!\n/dev/sdb: UNKNOWN status UNREADABLE (Read Device Identity "
                "failed: Invalid argument) |sda_reallocated=0;~:;;0; sda_pending=1;;0;0; "
                "sda_uncorrectable=0;;0;0;\n")
        self.assertRun(self.memcheck([VINTREL, "-a", "-x", "-p", "-l", "-H", "-j", "3", "-e",
                                      "/dev/nvme0", "-w", "reallocated=~:", "-c", "pending=0"],
                                     smartctl.env()), want.encode(), 3)


if __name__ == "__main__":
    plugintest.main()
