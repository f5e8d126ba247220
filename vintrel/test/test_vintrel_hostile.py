"""vintrel against a smartctl that misbehaves yet exits 0: megabytes of output, binary
bytes, very long lines, no final newline, or nothing at all. Whatever comes, vintrel
prints exactly one line and the state its rules give."""
import random

import plugintest
from test_vintrel import HEALTHY, VINTREL, Smartctl, table

ROW = "Some_Attribute          0x0033   100   100   010    Pre-fail  Always       -       "


def row(ident, raw):
    return f"{ident:>3} {ROW}".encode() + raw + b"\n"


def healthy_rows():
    return row(5, b"0") + row(197, b"0") + row(198, b"0")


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
        expected = f"SMART {word} - disk status: ".encode() + disk.encode() + expected_text + b"\n"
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

    def test_megabytes_of_text_around_the_table(self):
        filler = b"".join(b"%d Filler line %d with some words 0\n" % (i + 1000, i)
                          for i in range(150000))
        self.assertGreater(len(filler), 4 * 1024 * 1024)
        self.check(filler + HEALTHY.encode() + filler, self.values(), 0)

    def test_megabytes_of_short_lines_without_blanks(self):
        # Two million rows that all look like IDs: the table at the end still decides.
        self.check(b"5\n197\n198\nx\n" * 500000 + healthy_rows(), self.values(), 0)

    def test_megabytes_of_rows_for_one_id_the_last_counts(self):
        rows = b"".join(row(5, b"%d" % i) for i in range(1, 60001))
        self.assertGreater(len(rows), 4 * 1024 * 1024)
        self.check(rows + row(197, b"0") + row(198, b"0"), self.values(r5=b"60000"), 1)

    def test_one_line_of_megabytes_before_the_table(self):
        self.check(b"x" * (3 * 1024 * 1024) + b"\n" + HEALTHY.encode(), self.values(), 0)

    def test_megabyte_raw_value_is_shown_whole(self):
        huge = b"9" * (1024 * 1024)
        self.check(row(5, huge) + row(197, b"0") + row(198, b"0"), self.values(r5=huge), 1)

    def test_megabyte_of_blanks_before_the_id(self):
        padded = b" " * (1024 * 1024) + row(197, b"0")
        self.check(row(5, b"0") + padded + row(198, b"0"), self.values(), 0)

    def test_binary_noise_around_the_table(self):
        rng = random.Random(6)
        # Noise lines begin with a letter so that none of them can look like an ID.
        junk = b"".join(b"z" + noise(rng, rng.randrange(1, 3000)) + b"\n" for _ in range(300))
        self.assertIn(b"\0", junk)
        self.check(junk + HEALTHY.encode() + junk, self.values(), 0)

    def test_binary_raw_values_are_shown_unchanged(self):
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

    def test_no_final_newline_after_megabytes(self):
        output = b"filler words here\n" * 300000 + healthy_rows().rstrip(b"\n")
        self.check(output, self.values(), 0)

    def test_no_final_newline_mid_row_of_binary(self):
        self.check(row(5, b"0") + row(197, b"0") + row(198, b"\0"), self.values(r198=b"\0"), 2)

    def test_several_disks_each_hostile(self):
        smartctl = Smartctl(self)
        outputs = [b"", b"\0" * (2 * 1024 * 1024), table([(5, 0), (197, 0), (198, 0)]).encode()]
        for n, output in enumerate(outputs, 1):
            smartctl.output(n, output)
        run = plugintest.run([VINTREL, "/dev/sda", "/dev/sdb", "/dev/sdc"], smartctl.env())
        self.assertRun(run, b"SMART UNKNOWN - disk status: /dev/sda status UNKNOWN, /dev/sdb "
                            b"status UNKNOWN, /dev/sdc" + self.values() + b"\n", 3)


if __name__ == "__main__":
    plugintest.main()
