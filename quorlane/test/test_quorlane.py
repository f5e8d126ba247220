"""quorlane's sysctl path (the program quorlane-sysctl) run as a monitoring host runs it,
with the BSD-style sysctl first on PATH."""
import os
import resource
import sys
import tempfile
import time

import plugintest
import zero_free

HERE = os.path.dirname(os.path.abspath(__file__))
STANDIN_DIR = os.path.join(HERE, "bin")
RAW_STANDIN_DIR = os.path.join(HERE, "raw")
DATA = os.path.join(HERE, "data")
QUORLANE = plugintest.program("quorlane")

NAMES = ("hw.physmem", "hw.pagesize", "vm.stats.vm.v_inactive_count",
         "vm.stats.vm.v_cache_count", "vm.stats.vm.v_free_count")
MIB = 1048576

VERSION = b"quorlane v1.0\n\n"
USAGE = (b"Usage: \n"
         b"quorlane [-hVCz] -w <percent_free>% -c <percent_free>%\n"
         b"quorlane [-hVCz] -w <megabytes_free> -c <megabytes_free>\n"
         b"\n")
HELP = (VERSION
        + b"Check free memory space on local machine.\n\n"
        + USAGE
        + b"Options:\n"
          b" -h\n"
          b"    Print detailed help screen\n"
          b" -V\n"
          b"    Print version information\n"
          b" -w INTEGER\n"
          b"    Exit with WARNING status if less than INTEGER megabytes of memory space are free\n"
          b" -w PERCENT%\n"
          b"    Exit with WARNING status if less than PERCENT of memory space is free\n"
          b" -c INTEGER\n"
          b"    Exit with CRITICAL status if less than INTEGER megabytes of memory space are free\n"
          b" -c PERCENT%\n"
          b"    Exit with CRITICAL status if less than PERCENT of memory space is free\n"
          b" -C\n"
          b"    Use the memory limit and use of this process's control group where the limit is "
          b"below the machine's memory (Linux only; elsewhere the machine's memory is used)\n"
          b" -z\n"
          b"    Count the ZFS ARC's size above its minimum as free memory space\n"
          b"\n")
UNREADABLE = b"Memory figures could not be read\n"
RANGE_ERROR = b"Wrong range format or maximum and minimum are unsatisfiable\n"
CONVERSION_ERROR = b"Integer conversion error\n"


def machine(total_mb, free_mb, pagesize=4096):
    """Figures of a machine with whole megabytes, the free pages spread over the queues."""
    pages = free_mb * MIB // pagesize
    return {"hw.physmem": total_mb * MIB, "hw.pagesize": pagesize,
            "vm.stats.vm.v_inactive_count": pages // 2,
            "vm.stats.vm.v_cache_count": pages // 8,
            "vm.stats.vm.v_free_count": pages - pages // 2 - pages // 8}


class QuorlaneTest(plugintest.PluginTest):
    def setUp(self):
        self.tmp = self.scratch()

    def figures_file(self, figures):
        """A sysctl figures file; a value of None leaves the name out."""
        path = os.path.join(self.tmp, "figures-%d.sysctl" % len(os.listdir(self.tmp)))
        with open(path, "w") as f:
            for name, value in figures.items():
                if value is not None:
                    f.write("%s: %s\n" % (name, value))
        return path

    def environment(self, figures=None, path_dirs=(STANDIN_DIR,)):
        """The environment of a run: path_dirs first on PATH, and the figures (a file, or
        a dict for figures_file) for the stand-in."""
        env = dict(os.environ)
        env["PATH"] = os.pathsep.join(list(path_dirs) + [env.get("PATH", "/usr/bin:/bin")])
        env.pop("SYSCTL_FIGURES", None)
        if isinstance(figures, dict):
            figures = self.figures_file(figures)
        if figures is not None:
            env["SYSCTL_FIGURES"] = figures
        return env

    def run_plugin(self, args, figures=None, path_dirs=(STANDIN_DIR,), timeout=60, **popen):
        return plugintest.run([QUORLANE] + list(args), self.environment(figures, path_dirs),
                              timeout, **popen)


class Options(QuorlaneTest):
    def test_version_and_help_end_the_run_at_once(self):
        cases = [
            (["-V"], VERSION, 0),
            (["-V", "-w", "5"], VERSION, 0),
            (["-w", "5", "-c", "2", "-V"], VERSION, 0),
            (["-h"], HELP, 0),
            (["-h", "-V"], HELP, 0),
            (["-V", "-h"], VERSION, 0),
            (["-V", "-x"], VERSION, 0),
            (["-C", "-z", "-h"], HELP, 0),
            (["-Cz", "-x", "-w", "5", "-c", "2"], USAGE, 3),
            (["-x", "-V"], USAGE, 3),
            (["-x", "-w", "5", "-c", "2"], USAGE, 3),
            (["-w"], USAGE, 3),
            (["-w", "5", "-c"], USAGE, 3),
            (["--help"], HELP, 0),
            (["-C", "--version", "-x"], VERSION, 0),
            (["-x", "--help"], USAGE, 3),
            (["--hel"], USAGE, 3),
        ]
        for args, stdout, status in cases:
            with self.subTest(args=args):
                run = self.run_plugin(args, figures=os.path.join(DATA, "example.sysctl"))
                self.assertRun(run, stdout, status, args)

    def test_a_rejected_option_leaves_only_getopt_on_stderr(self):
        run = self.run_plugin(["-x"])
        self.assertRun(run, USAGE, 3)
        self.assertRegex(run.stderr, rb"\A[^\n]*option -- '?x'?\n\Z")

    def test_both_thresholds_are_required_warning_first(self):
        # Checked before any figure is read: unreadable figures do not change the message.
        unreadable = {name: None for name in NAMES}
        warning = b"Warning limit (-w) wasn't set. Exiting.\n"
        critical = b"Critical limit (-c) wasn't set. Exiting.\n"
        for figures in (os.path.join(DATA, "example.sysctl"), unreadable):
            for args, stdout in ([[], warning], [["-c", "5"], warning], [["-w", "5"], critical],
                                 [["-c", "abc"], warning], [["-w", "abc"], critical]):
                with self.subTest(args=args, figures=figures):
                    self.assertRun(self.run_plugin(args, figures=figures), stdout, 3, args)

    def test_a_later_threshold_replaces_an_earlier_one(self):
        run = self.run_plugin(["-w", "abc", "-c", "5%", "-w", "10%", "-c", "1:2:3", "-c", "5%"],
                              figures=os.path.join(DATA, "example.sysctl"))
        self.assertRun(run, b"MEMORY OK - 30% free (316 MB out of 1024 MB) "
                            b"|memory=316MB;102;51;0;1024\n", 0)


class Status(QuorlaneTest):
    def test_the_example_machine(self):
        line = b"MEMORY OK - 30% free (316 MB out of 1024 MB) |memory=316MB;102;51;0;1024\n"
        # The default figures of the stand-in are that machine's, for the quick start.
        for figures in (os.path.join(DATA, "example.sysctl"), None):
            with self.subTest(figures=figures):
                run = self.run_plugin(["-w", "10%", "-c", "5%"], figures=figures)
                self.assertRun(run, line, 0)
                self.assertEqual(run.stderr, b"")

    def test_state_and_performance_data(self):
        cases = [
            # (total MB, free MB, -w, -c, expected line, status)
            (1024, 100, "200", "100", b"WARNING - 9% free (100 MB out of 1024 MB) "
                                      b"|memory=100MB;200;100;0;1024", 1),
            (1024, 200, "200", "100", b"OK - 19% free (200 MB out of 1024 MB) "
                                      b"|memory=200MB;200;100;0;1024", 0),
            (1024, 99, "200", "100", b"CRITICAL - 9% free (99 MB out of 1024 MB) "
                                     b"|memory=99MB;200;100;0;1024", 2),
            (1024, 1, "200", "100", b"CRITICAL - 0% free (1 MB out of 1024 MB) "
                                    b"|memory=1MB;200;100;0;1024", 2),
            # Inside both ranges: critical is tested first.
            (1024, 300, "500", "400", b"CRITICAL - 29% free (300 MB out of 1024 MB) "
                                      b"|memory=300MB;500;400;0;1024", 2),
            # A critical range above the warning one still wins.
            (1024, 300, "100:350", "250:320", b"CRITICAL - 29% free (300 MB out of 1024 MB) "
                                              b"|memory=300MB;350;320;0;1024", 2),
            (1024, 300, "100:350", "310:320", b"WARNING - 29% free (300 MB out of 1024 MB) "
                                              b"|memory=300MB;350;320;0;1024", 1),
            # 10% of 1024 is 102: a value equal to the bound lies outside.
            (1024, 102, "10%", "5%", b"OK - 9% free (102 MB out of 1024 MB) "
                                     b"|memory=102MB;102;51;0;1024", 0),
            (1024, 101, "10%", "5%", b"WARNING - 9% free (101 MB out of 1024 MB) "
                                     b"|memory=101MB;102;51;0;1024", 1),
            (1024, 51, "10%", "5%", b"WARNING - 4% free (51 MB out of 1024 MB) "
                                    b"|memory=51MB;102;51;0;1024", 1),
            (1024, 50, "10%", "5%", b"CRITICAL - 4% free (50 MB out of 1024 MB) "
                                    b"|memory=50MB;102;51;0;1024", 2),
            # 29% of 100 is 28.
            (100, 28, "29%", "10%", b"OK - 28% free (28 MB out of 100 MB) "
                                    b"|memory=28MB;28;10;0;100", 0),
            (100, 27, "29%", "10%", b"WARNING - 27% free (27 MB out of 100 MB) "
                                    b"|memory=27MB;28;10;0;100", 1),
            # So is 29 / 100.0 * 100 (28.999...): the percentage free is not worked out
            # in integers.
            (100, 29, "29%", "10%", b"OK - 28% free (29 MB out of 100 MB) "
                                    b"|memory=29MB;28;10;0;100", 0),
            # The inclusive marker takes in both written ends.
            (1024, 100, "@100:200", "@0:50", b"WARNING - 9% free (100 MB out of 1024 MB) "
                                             b"|memory=100MB;201;51;0;1024", 1),
            (1024, 50, "@100:200", "@0:50", b"CRITICAL - 4% free (50 MB out of 1024 MB) "
                                            b"|memory=50MB;201;51;0;1024", 2),
            (1024, 201, "@100:200", "@0:50", b"OK - 19% free (201 MB out of 1024 MB) "
                                             b"|memory=201MB;201;51;0;1024", 0),
            (1024, 300, "~:30%", "~:-5", b"WARNING - 29% free (300 MB out of 1024 MB) "
                                         b"|memory=300MB;307;-5;0;1024", 1),
            (1024, 1024, "2000", "1500", b"CRITICAL - 100% free (1024 MB out of 1024 MB) "
                                         b"|memory=1024MB;2000;1500;0;1024", 2),
            (1024, 500, "0", "0", b"OK - 48% free (500 MB out of 1024 MB) "
                                  b"|memory=500MB;0;0;0;1024", 0),
        ]
        for total, free, warning, critical, line, status in cases:
            with self.subTest(free=free, w=warning, c=critical):
                run = self.run_plugin(["-w", warning, "-c", critical], machine(total, free))
                self.assertRun(run, b"MEMORY " + line + b"\n", status)
                self.assertEqual(run.stderr, b"")

    def test_no_free_memory(self):
        # 255 pages of 4096 bytes: less than 1 MB free is 0 MB.
        figures = {"hw.physmem": 1024 * MIB, "hw.pagesize": 4096,
                   "vm.stats.vm.v_inactive_count": 0, "vm.stats.vm.v_cache_count": 0,
                   "vm.stats.vm.v_free_count": 255}
        for warning, critical, line, status in zero_free.CASES:
            with self.subTest(w=warning, c=critical):
                self.assertRun(self.run_plugin(["-w", warning, "-c", critical], figures), line,
                               status)


class Figures(QuorlaneTest):
    def test_figures_beyond_32_bits(self):
        run = self.run_plugin(["-w", "10%", "-c", "5%"],
                              os.path.join(DATA, "freebsd-16g.sysctl"))
        self.assertRun(run, b"MEMORY OK - 24% free (4000 MB out of 16384 MB) "
                            b"|memory=4000MB;1638;819;0;16384\n", 0)

    def test_the_largest_figures_that_fit(self):
        top = 2147483647
        run = self.run_plugin(["-w", "10%", "-c", "5%"], machine(top, top))
        self.assertRun(run, b"MEMORY OK - 100% free (2147483647 MB out of 2147483647 MB) "
                            b"|memory=2147483647MB;214748364;107374182;0;2147483647\n", 0)
        # More free than total: the percentage is written whole.
        run = self.run_plugin(["-w", "10", "-c", "5"], machine(1, top))
        self.assertRun(run, b"MEMORY OK - 214748364700% free (2147483647 MB out of 1 MB) "
                            b"|memory=2147483647MB;10;5;0;1\n", 0)

    def test_a_missing_queue_counts_as_empty(self):
        # FreeBSD 12 and later have no cache queue.
        figures = machine(1024, 316)
        figures["vm.stats.vm.v_inactive_count"] += figures["vm.stats.vm.v_cache_count"]
        figures["vm.stats.vm.v_cache_count"] = None
        run = self.run_plugin(["-w", "10%", "-c", "5%"], figures)
        self.assertRun(run, b"MEMORY OK - 30% free (316 MB out of 1024 MB) "
                            b"|memory=316MB;102;51;0;1024\n", 0)
        # sysctl's complaint about the name stays out of what the host records.
        self.assertEqual(run.stderr, b"")

    def test_figures_that_cannot_be_read(self):
        def altered(changes):
            figures = machine(1024, 316)
            figures.update(changes)
            return figures

        inactive, cache, free = NAMES[2:]
        cases = {
            "no names at all": {name: None for name in NAMES},
            "no vm.stats names": altered({inactive: None, cache: None, free: None}),
            "no hw.physmem": altered({"hw.physmem": None}),
            "no hw.pagesize": altered({"hw.pagesize": None}),
            "total below 1 MB": altered({"hw.physmem": MIB - 1}),
            "page size 0": altered({"hw.pagesize": 0}),
            "no pages in any queue": altered({inactive: 0, cache: 0, free: 0}),
            "negative physmem": altered({"hw.physmem": -1073741824}),
            "negative page size": altered({"hw.pagesize": -4096}),
            "negative inactive": altered({inactive: -1}),
            "negative cache": altered({cache: -1}),
            "negative free": altered({free: -1}),
            "not a number": altered({"hw.physmem": "unknown"}),
            "beyond 64 bits": altered({"hw.physmem": "99999999999999999999"}),
            "pages beyond 64 bits": altered({free: "1" + "0" * 25}),
            "free MB beyond 31 bits": machine(1024, 2147483648),
            "total MB beyond 31 bits": machine(2147483648, 316),
        }
        for what, figures in cases.items():
            with self.subTest(what):
                # The figures are judged before the thresholds are parsed.
                for args in (["-w", "10%", "-c", "5%"], ["-w", "1:2:3", "-c", "abc"]):
                    self.assertRun(self.run_plugin(args, figures), UNREADABLE, 3, what)

    def test_the_figure_is_the_number_the_output_starts_with(self):
        cases = {
            "1073741824 bytes": b"316 MB out of 1024 MB",
            "+1073741824": b"316 MB out of 1024 MB",
            "1073741824.9": b"316 MB out of 1024 MB",
            # cut keeps the second blank-separated field only.
            "1073741824 2147483648": b"316 MB out of 1024 MB",
            "2147483648x": b"316 MB out of 2048 MB",
        }
        for physmem, expected in cases.items():
            with self.subTest(physmem):
                figures = machine(1024, 316)
                figures["hw.physmem"] = physmem
                run = self.run_plugin(["-w", "1", "-c", "1"], figures)
                self.assertEqual(run.status, 0, run.stdout)
                self.assertIn(expected, run.stdout)

    def test_a_long_output_gives_the_number_it_starts_with(self):
        # 8 MB after the number, on the same line, passed through cut.
        path = os.path.join(self.tmp, "long.sysctl")
        with open(path, "w") as f:
            f.write("hw.physmem: 1073741824" + "x" * (8 * MIB) + "\n")
            for name, value in list(machine(1024, 316).items())[1:]:
                f.write("%s: %s\n" % (name, value))
        run = self.run_plugin(["-w", "10%", "-c", "5%"], path)
        self.assertRun(run, b"MEMORY OK - 30% free (316 MB out of 1024 MB) "
                            b"|memory=316MB;102;51;0;1024\n", 0)

    def test_a_pipeline_that_cannot_be_started(self):
        # No new process may be made, so the first command cannot be started.
        program, no_processes = plugintest.without_new_processes(QUORLANE,
                                                                 self.shared_scratch())

        env = dict(os.environ)
        # The leak check would need a process of its own.
        if "ASAN_OPTIONS" in env:
            env["ASAN_OPTIONS"] += ":detect_leaks=0"
        run = plugintest.run([program, "-w", "10%", "-c", "5%"], env, preexec_fn=no_processes)
        self.assertRun(run, b"Error opening child process\n", 3)


class HostileSysctl(QuorlaneTest):
    """A sysctl whose output is anything at all: the run still ends with one line."""

    OK_LINE = b"MEMORY OK - 30% free (316 MB out of 1024 MB) |memory=316MB;102;51;0;1024\n"

    def run_raw(self, args, changes):
        """Runs with each name's output the bytes the machine(1024, 316) sysctl writes,
        but for the names in changes; a change of None makes the name unknown."""
        outputs = {name: b"%s: %d\n" % (name.encode(), value)
                   for name, value in machine(1024, 316).items()}
        outputs.update(changes)
        raw = tempfile.mkdtemp(dir=self.tmp)
        for name, output in outputs.items():
            if output is not None:
                with open(os.path.join(raw, name), "wb") as f:
                    f.write(output)
        env = dict(os.environ, SYSCTL_RAW_DIR=raw)
        env["PATH"] = os.pathsep.join([RAW_STANDIN_DIR, env.get("PATH", "/usr/bin:/bin")])
        return plugintest.run([QUORLANE] + list(args), env)

    @staticmethod
    def physmem(tail):
        return {"hw.physmem": b"hw.physmem: " + tail}

    def test_the_figure_is_read_from_what_follows_the_name(self):
        no_newline = {name: b"%s: %d" % (name.encode(), value)
                      for name, value in machine(1024, 316).items()}
        figures = machine(1024, 316)
        inactive = figures["vm.stats.vm.v_inactive_count"] + figures["vm.stats.vm.v_cache_count"]
        cases = {
            "no final newline anywhere": no_newline,
            "a zero byte after the number": self.physmem(b"1073741824\x00garbage\n"),
            # Digits after the zero byte must not join the number, wherever a read ends.
            "digits after a zero byte": self.physmem(b"1073741824\x00" + b"7" * 100000 + b"\n"),
            "binary bytes after the number": self.physmem(b"1073741824\xff\xfe\x01\x7f"
                                                          + bytes(range(256)) * 64),
            "megabytes after the number, no newline": self.physmem(b"1073741824"
                                                                   + b"x" * (4 * MIB)),
            "megabytes of lines after the figure": self.physmem(b"1073741824\n"
                                                                + b"junk line\n" * 400000),
            "leading zeros within the first 4 KiB": self.physmem(b"0" * 4000
                                                                 + b"1073741824\n"),
            "a negative zero queue": {
                "vm.stats.vm.v_inactive_count": b"vm.stats.vm.v_inactive_count: %d\n" % inactive,
                "vm.stats.vm.v_cache_count": b"vm.stats.vm.v_cache_count: -0\n"},
        }
        for what, changes in cases.items():
            with self.subTest(what):
                run = self.run_raw(["-w", "10%", "-c", "5%"], changes)
                self.assertRun(run, self.OK_LINE, 0, what)
                self.assertEqual(run.stderr, b"", what)

    def test_outputs_that_give_no_figure(self):
        inactive, cache, free = NAMES[2:]
        cases = {
            "physmem beyond 64 bits": self.physmem(b"1" * 40 + b"\n"),
            "megabytes of digits": self.physmem(b"9" * (4 * MIB)),
            "physmem below -2^63": self.physmem(b"-" + b"9" * 30 + b"\n"),
            "negative physmem": self.physmem(b"-1073741824\n"),
            "page size beyond 64 bits": {"hw.pagesize": b"hw.pagesize: 4" + b"0" * 30 + b"\n"},
            "free pages beyond 64 bits": {free: b"%s: %s\n" % (free.encode(), b"3" * 25)},
            "free pages below -2^63": {free: b"%s: -%s\n" % (free.encode(), b"3" * 25)},
            "inactive pages of 2^62": {inactive: b"%s: %d\n" % (inactive.encode(), 2 ** 62)},
            "a zero byte before the number": self.physmem(b"\x001073741824\n"),
            "binary bytes only": self.physmem(bytes(range(128, 256)) + bytes(range(0, 128))),
            "megabytes of zero bytes": self.physmem(b"\x00" * (2 * MIB)),
            "megabytes of text without a number": self.physmem(b"x" * (4 * MIB)),
            # Only the first 4 KiB are read, and they hold zeros only.
            "a megabyte of leading zeros": self.physmem(b"0" * MIB + b"1073741824\n"),
            "nothing at all, status 0": {"hw.physmem": b""},
            "nothing from any name": {name: b"" for name in NAMES},
            "zero bytes from every name": {name: b"\x00" * 1000 for name in NAMES},
            "no queue figures, megabytes instead": {inactive: b"\xff" * MIB, cache: None,
                                                    free: b"\n" * MIB},
        }
        for what, changes in cases.items():
            for args in (["-w", "10%", "-c", "5%"], ["-w", "1:2:3", "-c", "abc"]):
                with self.subTest(what, args=args):
                    run = self.run_raw(args, changes)
                    self.assertRun(run, UNREADABLE, 3, what)


class EndlessSysctl(QuorlaneTest):
    """A sysctl that writes far more than a figure, or never stops: the run ends at once with
    the figure its output starts with, and the plugin's memory stays small."""

    PEAK_LIMIT_KIB = 64 * 1024
    OK_LINE = b"MEMORY OK - 30% free (316 MB out of 1024 MB) |memory=316MB;102;51;0;1024\n"

    def standin(self, physmem_command):
        """A folder with a sysctl that runs the shell command for hw.physmem and is the
        stand-in of bin/ for the other names."""
        folder = tempfile.mkdtemp(dir=self.tmp)
        path = os.path.join(folder, "sysctl")
        with open(path, "w") as f:
            f.write('#!/bin/sh\n[ "$1" = hw.physmem ] && { %s; }\nexec "%s" "$@"\n'
                    % (physmem_command, os.path.join(STANDIN_DIR, "sysctl")))
        os.chmod(path, 0o755)
        return folder

    def run_measured(self, folder, timeout=30):
        """(run, the largest resident memory in KiB of the plugin and what it waited for)."""
        def limit_memory():
            # A plugin that keeps everything it reads fails fast instead of filling the
            # machine. The sanitizers' shadow memory needs the address space unlimited.
            if not plugintest.SANITIZED:
                resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))

        proc = plugintest.start([QUORLANE, "-w", "10%", "-c", "5%"],
                                self.environment(machine(1024, 316), (folder,)),
                                preexec_fn=limit_memory)
        deadline = time.monotonic() + timeout
        pid = 0
        while pid == 0 and time.monotonic() < deadline:
            time.sleep(0.01)
            pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
        plugintest.end(proc)  # and what is left of its process group
        stdout, stderr = proc.stdout.read(), proc.stderr.read()
        proc.stdout.close()
        proc.stderr.close()
        if pid == 0:
            self.fail("still running after %d s; stdout %r" % (timeout, stdout))
        return plugintest.Run(stdout, stderr, os.waitstatus_to_exitcode(status)), usage.ru_maxrss

    def test_only_the_start_of_the_output_is_read(self):
        cases = {
            "lines without end": "exec yes 'hw.physmem: 1073741824'",
            "zero bytes without end": "printf 'hw.physmem: 1073741824'; exec cat /dev/zero",
            "256 MiB after the number": "printf 'hw.physmem: 1073741824'; "
                                        "head -c 268435456 /dev/zero | tr '\\0' x; echo",
        }
        for what, command in cases.items():
            with self.subTest(what):
                run, peak = self.run_measured(self.standin(command))
                self.assertRun(run, self.OK_LINE, 0, what)
                self.assertLess(peak, self.PEAK_LIMIT_KIB, what)


class Thresholds(QuorlaneTest):
    def test_a_rejected_threshold_ends_the_run_with_one_message(self):
        cases = [
            (["-w", "abc", "-c", "1:2:3"], CONVERSION_ERROR),
            (["-w", "1:2:3", "-c", "abc"], RANGE_ERROR),
            (["-w", "10%", "-c", "1:2:3"], RANGE_ERROR),
            (["-w", "10%", "-c", "%"], CONVERSION_ERROR),
            (["-w", "-5", "-c", "5"], RANGE_ERROR),
            (["-w", "500:100", "-c", "5"], RANGE_ERROR),
            (["-w", "~10", "-c", "5"], RANGE_ERROR),
            (["-w", "@~:5", "-c", "5"], CONVERSION_ERROR),
            (["-w", "", "-c", "5"], CONVERSION_ERROR),
            # The product is beyond the int range before the upper text is read.
            (["-w", "2147483647%:x", "-c", "5"], RANGE_ERROR),
            (["-w", "10", "-c", "@2147483647"], RANGE_ERROR),
        ]
        for args, stdout in cases:
            with self.subTest(args=args):
                run = self.run_plugin(args, os.path.join(DATA, "example.sysctl"))
                self.assertRun(run, stdout, 3, args)
                self.assertEqual(run.stderr, b"")

    def test_percentages_are_of_the_total_megabytes(self):
        cases = [
            (["-w", "50%", "-c", "~:25%"], b"|memory=4000MB;8192;4096;0;16384\n", 2),
            (["-w", "10%:50%", "-c", "@0:10%"], b"|memory=4000MB;8192;1639;0;16384\n", 1),
            (["-w", "200%", "-c", "1%"], b"|memory=4000MB;32768;163;0;16384\n", 1),
        ]
        for args, tail, status in cases:
            with self.subTest(args=args):
                run = self.run_plugin(args, os.path.join(DATA, "freebsd-16g.sysctl"))
                self.assertEqual(run.status, status, run.stdout)
                self.assertTrue(run.stdout.endswith(tail), run.stdout)


class LinuxSysctl(QuorlaneTest):
    """The system's own sysctl, which lacks the BSD names."""

    def test_figures_cannot_be_read(self):
        if not sys.platform.startswith("linux"):
            self.skipTest("a BSD sysctl knows the names")
        system_path = [d for d in os.environ.get("PATH", "").split(os.pathsep)
                       if d and os.path.realpath(d) != os.path.realpath(STANDIN_DIR)]
        system_path += ["/sbin", "/usr/sbin"]
        sysctl = plugintest.needs("sysctl", "procps", "test", path=system_path)
        run = self.run_plugin(["-w", "10%", "-c", "5%"], path_dirs=(os.path.dirname(sysctl),))
        self.assertRun(run, UNREADABLE, 3)
        # What sysctl says about the names it lacks stays out of what the host records.
        self.assertEqual(run.stderr, b"")


class ZfsArc(QuorlaneTest):
    """-z: the ARC's figures through two more sysctl pipelines; -C, which reads the figures of
    a Linux control group, leaves a BSD system's own."""

    ZFS = os.path.join(DATA, "freebsd-16g-zfs.sysctl")
    LINE = b"MEMORY OK - 61% free (10144 MB out of 16384 MB) |memory=10144MB;3276;2457;0;16384\n"
    LINE_WITHOUT_ARC = (b"MEMORY WARNING - 24% free (4000 MB out of 16384 MB) "
                        b"|memory=4000MB;8192;2457;0;16384\n")

    def figures(self, **arc):
        """The 16 GB machine of freebsd-16g-zfs.sysctl with other ARC figures (None: the name
        is unknown)."""
        with open(self.ZFS) as f:
            figures = dict(line.rstrip("\n").split(": ") for line in f)
        for name, value in arc.items():
            figures["kstat.zfs.misc.arcstats." + name] = value
        return figures

    def test_the_arc_above_its_minimum_is_free(self):
        cases = [
            # 6656 MB of ARC that may shrink to 512 MB: 6144 MB more free.
            ("the recorded machine", ["-z", "-w", "20%", "-c", "15%"], self.ZFS, self.LINE, 0),
            ("without -z", ["-w", "50%", "-c", "15%"], self.ZFS, self.LINE_WITHOUT_ARC, 1),
            ("an ARC below its minimum", ["-z", "-w", "50%", "-c", "15%"],
             self.figures(size=268435456), self.LINE_WITHOUT_ARC, 1),
            ("up to the total", ["-z", "-w", "20%", "-c", "15%"],
             self.figures(size=20 * 1024 * MIB),
             b"MEMORY OK - 100% free (16384 MB out of 16384 MB) "
             b"|memory=16384MB;3276;2457;0;16384\n", 0),
            ("no ZFS", ["-z", "-w", "50%", "-c", "15%"], self.figures(size=None, c_min=None),
             self.LINE_WITHOUT_ARC, 1),
            ("-C has no control group here", ["-C", "-z", "-w", "20%", "-c", "15%"], self.ZFS,
             self.LINE, 0),
            ("a negative size", ["-z", "-w", "20%", "-c", "15%"], self.figures(size=-1),
             UNREADABLE, 3),
            ("a negative minimum", ["-z", "-w", "20%", "-c", "15%"], self.figures(c_min=-1),
             UNREADABLE, 3),
        ]
        for what, args, figures, line, status in cases:
            with self.subTest(what):
                run = self.run_plugin(args, figures)
                self.assertRun(run, line, status, what)
                self.assertEqual(run.stderr, b"", what)

    def test_the_machine_without_zfs_or_groups(self):
        # The quick start's machine has neither: every option gives the same line.
        line = b"MEMORY OK - 30% free (316 MB out of 1024 MB) |memory=316MB;102;51;0;1024\n"
        for options in (["-C"], ["-z"], ["-Cz"], ["-z", "-C"]):
            with self.subTest(options=options):
                run = self.run_plugin(options + ["-w", "10%", "-c", "5%"],
                                      os.path.join(DATA, "example.sysctl"))
                self.assertRun(run, line, 0)
                self.assertEqual(run.stderr, b"")


class Waiting(QuorlaneTest):
    """Waiting for a command is not computing: the watchdog leaves it alone."""

    def test_a_slow_sysctl_is_waited_for(self):
        slow = os.path.join(self.tmp, "slow")
        os.mkdir(slow)
        with open(os.path.join(slow, "sysctl"), "w") as f:
            f.write('#!/bin/sh\n[ "$1" = hw.physmem ] && sleep 11\nexec "%s" "$@"\n'
                    % os.path.join(STANDIN_DIR, "sysctl"))
        os.chmod(os.path.join(slow, "sysctl"), 0o755)
        run = self.run_plugin(["-w", "10%", "-c", "5%"], os.path.join(DATA, "example.sysctl"),
                              path_dirs=(slow,), timeout=50)
        self.assertRun(run, b"MEMORY OK - 30% free (316 MB out of 1024 MB) "
                            b"|memory=316MB;102;51;0;1024\n", 0)


class Memcheck(plugintest.MemcheckTest, QuorlaneTest):
    """The main cases under memcheck: no leak, no invalid access, and the same line and
    status as without it. The sysctl pipelines run through sh, which is not checked."""

    def check(self, args, figures, stdout, status):
        run = self.memcheck([QUORLANE] + args, self.environment(figures))
        self.assertRun(run, stdout, status)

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
    plugintest.main()
