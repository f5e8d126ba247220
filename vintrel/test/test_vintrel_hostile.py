"""vintrel against a smartctl that misbehaves yet exits 0: up to a mebibyte of output,
more than that, binary bytes, very long lines, no final newline, or nothing at all.
Whatever comes, vintrel prints exactly one line and the state its rules give, with every
byte of smartctl's that it shows as names are shown."""
import os
import random

import plugintest
from test_vintrel import HEALTHY, READ_ERROR, TABLES, VINTREL, Smartctl, table

with open(os.path.join(TABLES, "19-nvme-samsung-970evoplus.txt"), "rb") as f:
    NVME_LOG = f.read()
# The most output of smartctl's that vintrel reads; past it the disk is unreadable.
BOUND = 1024 * 1024

ROW = "Some_Attribute          0x0033   100   100   010    Pre-fail  Always       -       "


def row(ident, raw):
    return f"{ident:>3} {ROW}".encode() + raw + b"\n"


def healthy_rows():
    return row(5, b"0") + row(197, b"0") + row(198, b"0")


def shown(value):
    """A value as the status line shows it: control bytes, DEL and '|' as '?'."""
    return bytes(b"?"[0] if b < 0x20 or b == 0x7f or b == b"|"[0] else b for b in value)


def noise(rng, size, exclude=b"\n"):
    """size random bytes, NUL included, without the bytes in exclude."""
    keep = bytes(b for b in range(256) if b not in exclude)
    return bytes(rng.choice(keep) for _ in range(size))


class HostileSmartctl(plugintest.PluginTest):
    def check(self, output, expected_text, status, disk="/dev/sda"):
        """One disk; output is bytes, or None for a smartctl that prints nothing."""
        smartctl = Smartctl(self)
        if output is not None:
            smartctl.output(1, output)
        run = plugintest.run([VINTREL, disk], smartctl.env())
        word = ["OK", "WARNING", "CRITICAL", "UNKNOWN"][status]
        expected = (f"SMART {word} - disk status: ".encode() + disk.encode() + shown(expected_text)
                    + b"\n")
        self.assertEqual(run.stdout.count(b"\n"), 1, run.stdout[:200])
        self.assertRun(run, expected, status)
        self.assertEqual(smartctl.calls(), [["-A", disk]])

    def values(self, r5=b"0", r197=b"0", r198=b"0"):
        return (b" reallocated_count:" + r5 + b" current_pending:" + r197 +
                b" offline_uncorrectable:" + r198)

    def test_nothing_at_all(self):
        self.check(None, b" status UNKNOWN", 3)

    def test_only_newlines_and_blanks(self):
        self.check(b"\n" * 100000 + b" " * 100000, b" status UNKNOWN", 3)

    def test_text_around_the_table_up_to_the_bound(self):
        filler = b"".join(b"%d Filler line %d with some words 0\n" % (i + 1000, i)
                          for i in range(12000))
        output = filler + HEALTHY.encode() + filler
        output += b"y" * (BOUND - len(output) - 1) + b"\n"
        self.assertEqual(len(output), BOUND)
        self.check(output, self.values(), 0)

    def test_short_lines_without_blanks_up_to_the_bound(self):
        # Rows that all look like IDs: the table at the end still decides.
        rows = b"5\n197\n198\nx\n" * ((BOUND - 300) // 13)
        self.check(rows + healthy_rows(), self.values(), 0)

    def test_many_rows_for_one_id_the_last_counts(self):
        rows = b"".join(row(5, b"%d" % i) for i in range(1, 10001))
        self.assertGreater(len(rows), BOUND * 8 // 10)
        self.check(rows + row(197, b"0") + row(198, b"0"), self.values(r5=b"10000"), 1)

    def test_one_long_line_before_the_table(self):
        self.check(b"x" * (BOUND - 1000) + b"\n" + HEALTHY.encode(), self.values(), 0)

    def test_long_raw_value_is_shown_whole(self):
        huge = b"9" * (BOUND - 1000)
        self.check(row(5, huge) + row(197, b"0") + row(198, b"0"), self.values(r5=huge), 1)

    def test_long_run_of_blanks_before_the_id(self):
        padded = b" " * (BOUND - 1000) + row(197, b"0")
        self.check(row(5, b"0") + padded + row(198, b"0"), self.values(), 0)

    def test_binary_noise_around_the_table(self):
        rng = random.Random(6)
        # Noise lines begin with a letter so that none of them can look like an ID.
        junk = b"".join(b"z" + noise(rng, rng.randrange(1, 3000)) + b"\n" for _ in range(300))
        self.assertIn(b"\0", junk)
        self.check(junk + HEALTHY.encode() + junk, self.values(), 0)

    def test_binary_raw_values_are_shown_as_names_are(self):
        rng = random.Random(7)
        weird = noise(rng, 300, exclude=b"\n ")
        weird = weird.rstrip(b")") + b"\0\x01\xff"
        self.check(row(5, b"0") + row(197, weird) + row(198, b"0"), self.values(r197=weird), 2)

    def test_nul_inside_an_id_is_not_that_id(self):
        self.check(row(5, b"0") + b"197\0 Current_Pending 0x0012 - 0\n" + row(198, b"0"),
                   b" status UNKNOWN", 3)

    def test_carriage_returns_belong_to_the_value(self):
        crlf = HEALTHY.replace("\n", "\r\n").encode()
        self.check(crlf, self.values(b"0\r", b"0\r", b"0\r"), 2)

    def test_no_final_newline_after_a_long_output(self):
        output = b"filler words here\n" * 55000 + healthy_rows().rstrip(b"\n")
        self.check(output, self.values(), 0)

    def test_no_final_newline_mid_row_of_binary(self):
        self.check(row(5, b"0") + row(197, b"0") + row(198, b"\0"), self.values(r198=b"\0"), 2)

    def test_several_disks_each_hostile(self):
        smartctl = Smartctl(self)
        outputs = [b"", b"\0" * BOUND, table([(5, 0), (197, 0), (198, 0)]).encode()]
        for n, output in enumerate(outputs, 1):
            smartctl.output(n, output)
        run = plugintest.run([VINTREL, "/dev/sda", "/dev/sdb", "/dev/sdc"], smartctl.env())
        self.assertRun(run, b"SMART UNKNOWN - disk status: /dev/sda status UNKNOWN, /dev/sdb "
                            b"status UNKNOWN, /dev/sdc" + self.values() + b"\n", 3)


    def assert_safe(self, line):
        """One line: no control byte but its newline, no DEL, '|' only before the data."""
        self.assertTrue(line.endswith(b"\n"), line[-200:])
        self.assertFalse(any(b < 0x20 or b == 0x7f for b in line[:-1]), line[:400])
        self.assertLessEqual(line.count(b"|"), 1, line[:400])
        if b"|" in line:
            self.assertIn(b" |", line)

    def test_hostile_values_give_one_safe_line(self):
        nines = b"9" * 10000
        # The raw value of row 5, and its figure as -p reads it: the digits it begins with.
        cases = [(b"|x=1;2;3", b""), (b"1|x=1;2;3", b"1"), (b"3\r", b"3"), (b"0\0", b"0"),
                 (b"\x1b[2J\x1b]0;x\x07", b""), (b"\x7f1", b""), (nines, nines)]
        for raw, figure in cases:
            with self.subTest(raw=raw[:20]):
                smartctl = Smartctl(self)
                smartctl.output(1, row(5, raw) + row(197, b"0") + row(198, b"0") +
                                row(194, b"36\x1b[0m"))
                done = plugintest.run([VINTREL, "-p", "/dev/sda"], smartctl.env())
                figures = ([b"sda_reallocated=" + figure + b";0;;0;"] if figure else []) + [
                    b"sda_pending=0;;0;0;", b"sda_uncorrectable=0;;0;0;",
                    b"sda_temperature=36;;;;"]
                self.assertRun(done, b"SMART WARNING - disk status: /dev/sda" +
                               self.values(r5=shown(raw)) + b" |" + b" ".join(figures) + b"\n", 1)
                self.assert_safe(done.stdout)

    def test_hostile_values_of_an_nvme_log(self):
        smartctl = Smartctl(self)
        log = NVME_LOG.replace(b"Media and Data Integrity Errors:    0",
                               b"Media and Data Integrity Errors:    0|x=1;2;3\r")
        log = log.replace(b"Percentage Used:                    0%",
                          b"Percentage Used:                    0%\x1b[2J\0")
        smartctl.output(1, log)
        done = plugintest.run([VINTREL, "-x", "-p", "/dev/nvme0"], smartctl.env())
        self.assertRun(done, b"SMART CRITICAL - disk status: /dev/nvme0 critical_warning:0x00 "
                             b"media_errors:0?x=1;2;3? available_spare:100% "
                             b"percentage_used:0%?[2J? |nvme0_media_errors=0;;0;0; "
                             b"nvme0_percentage_used=0%;99;;0; "
                             b"nvme0_available_spare=100%;;10:;0;100 nvme0_temperature=41;;;;\n",
                       2)
        self.assert_safe(done.stdout)

    def test_past_the_bound_the_disk_is_unreadable(self):
        unreadable = b"SMART UNKNOWN - disk status: /dev/sda status UNREADABLE, /dev/sdb"
        for what, size, options, want in (
                ("one byte past", BOUND + 1, [], READ_ERROR.encode()),
                ("one byte past", BOUND + 1, ["-x"], unreadable + self.values() + b"\n"),
                ("200 MB", 200 * 1000 * 1000, ["-x"], unreadable + self.values() + b"\n")):
            with self.subTest(what, options=options):
                smartctl = Smartctl(self)
                # A table at the end, which comes too late to count.
                with open(smartctl.dir + "/out.1", "wb") as f:
                    body = size - len(healthy_rows())
                    for _ in range(body // 1000):
                        f.write(b"x" * 999 + b"\n")
                    f.write(b"y" * (body % 1000) + healthy_rows())
                    self.assertEqual(f.tell(), size)
                smartctl.output(2, healthy_rows())
                done = plugintest.run([VINTREL] + options + ["/dev/sda", "/dev/sdb"],
                                      smartctl.env())
                self.assertRun(done, want, 3)
                self.assertEqual(len(smartctl.calls()), 2 if options else 1)

    def test_a_scan_past_the_bound_gives_the_read_error(self):
        smartctl = Smartctl(self)
        listed = b"/dev/sda -d sat # /dev/sda [SAT], ATA device\n"
        smartctl.output(1, listed * (BOUND // len(listed) + 1))
        smartctl.output(2, healthy_rows())
        self.assertRun(plugintest.run([VINTREL, "-a"], smartctl.env()), READ_ERROR.encode(), 3)
        self.assertEqual(smartctl.calls(), [["--scan-open"]])


if __name__ == "__main__":
    plugintest.main()
