"""How much of one check's output Nagios 4, Icinga 2 and NRPE (check_nrpe against nrpe) keep,
and what arrives of vintrel's report on a storage server.

A stand-in check prints outputs of chosen sizes, as long output lines, as one line or as
one line of performance data, and exits 1: each engine must keep the state, and Nagios every output of NAGIOS_KEEPS bytes
whole and at least that many bytes of a longer one, Icinga 2 ICINGA_WHOLE bytes whole, NRPE
the first NRPE_KEEPS bytes and no more. Then vintrel -a -x -p -l -H runs on the scripted
smartctl with 60 disks behind /dev/bus/0, as a MegaRAID controller's scan lists them, three
of them not OK: each engine must record the state, the first line, every disk line and every
performance value vintrel prints when run here with the same answers; where an engine cuts,
what it keeps must be the state, the first line and the lines of the disks that are not OK.
Icinga 2 runs vintrel through contrib's CheckCommand.

What the engines kept goes to the file OUTPUT_RECORD, if set."""
import os
import re
import shutil
import time
import unittest

import plugintest
from enginetest import (ICINGA2, NAGIOS_OBJECTS, check_account, force_checks, free_tcp_port,
                        icinga_args, icinga_base, icinga_string, icinga_verify, kill_marked,
                        marked_env, nagios_config, nagios_service, nagios_verify, run_engine,
                        start, unpacked)

VINTREL_SCRIPTED = plugintest.program("vintrel-scripted")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SMART_DATA = os.path.join(SOURCE, "vintrel/test/data/smartctl")
CONTRIB = os.path.join(SOURCE, "contrib")
RECORD = os.environ.get("OUTPUT_RECORD")
NRPE = "/usr/sbin/nrpe"
CHECK_NRPE = "/usr/lib/nagios/plugins/check_nrpe"

# Measured here: Nagios 4.4.6 kept a longer output whole, or its first 8192 bytes, or 8192
# more than a multiple of 4096 (12288, 61440, 73728), as the check and Nagios's worker
# happened to run: as if it read no more than 8192 bytes once the check had ended. NRPE 4.1
# sends at most 65504 bytes (check_nrpe adds a newline; an output of 65505 bytes and a
# newline came whole, with 30 stray bytes of itself after it, which no case here asks for).
# Icinga 2.13 kept 4 MB whole.
NAGIOS_KEEPS = 8192
NRPE_KEEPS = 65504
ICINGA_WHOLE = 1000000
CHECK_TIMEOUT = 30
# The stand-in's outputs, by engine: (bytes, shape, services).
SIZED = {"nagios": [(size, shape, 3) for size in (NAGIOS_KEEPS, 65536)
                    for shape in ("lines", "line", "perf")],
         "icinga": [(ICINGA_WHOLE, shape, 1) for shape in ("lines", "line", "perf")],
         "nrpe": [(NRPE_KEEPS, "lines", 1), (NRPE_KEEPS, "line", 1),
                  (NRPE_KEEPS + 1, "line", 1), (NRPE_KEEPS + 3, "line", 1),
                  (NRPE_KEEPS + 3, "perf", 1), (ICINGA_WHOLE, "lines", 1)]}

VINTREL_OPTIONS = ["-a", "-x", "-p", "-l", "-H"]
# The Icinga 2 variables of contrib's CheckCommand that give those options.
VINTREL_VARIABLES = ["vintrel_scan", "vintrel_extended", "vintrel_perfdata",
                     "vintrel_disk_lines", "vintrel_health"]
DISKS = 60
FIRST_ID = 8  # MegaRAID's device IDs of the disks begin here
# The published tables of the disks: two of every three ATA disks (SAT behind the
# controller), the third SAS; three ATA disks are not OK, spread over the list.
ATA_OK = ["01-hdd-seagate-oos12000g-ok.txt", "02-hdd-wdc-hc550-ok.txt",
          "07-ssd-crucial-mx500-ok.txt", "12-hdd-hp-realloc-0-paren.txt"]
SAS = "20-sas-hgst-hus726040al5210.txt"
NOT_OK = {5: ("13-hdd-seagate-realloc-9-paren.txt", "PASSED"),
          32: ("10-hdd-wd-red-pending.txt", "PASSED"),
          56: ("02-hdd-wdc-hc550-ok.txt", "FAILED!")}
ATA_HEALTH = "SMART overall-health self-assessment test result: %s\n\n"
SAS_HEALTH = "SMART Health Status: OK\n\n"
SECTION = "=== START OF READ SMART DATA SECTION ===\n"


def sized_output(size, shape):
    """size bytes, ending in a newline: a first line and lines of 100 bytes ("lines"), one
    line ("line"), or one line that is mostly performance data, values of 10 bytes and a blank ("perf")."""
    first = "SIZED WARNING - %d bytes" % size
    if shape == "line":
        text = first + " " + "y" * size
    elif shape == "perf":
        room = size - 1 - len(first) - len(" |")
        values = (room + 1) // 11
        text = first + "y" * (room + 1 - 11 * values) + " |" + " ".join(
            "v%07d=1" % n for n in range(values))
    else:
        text = first + "\n" + "".join("%07d %s\n" % (n, "x" * 91) for n in range(size // 100 + 1))
    return (text[:size - 1] + "\n").encode()


def plugin_reading(text):
    """The first line, the long output lines and the performance values of a plugin's output,
    as the plugin convention has them: the values after the first line's |, after the | of the
    first long output line that has one, and on every line after that."""
    lines = text.rstrip("\n").split("\n")
    first, _, values = lines[0].partition("|")
    values = values.split()
    long_lines = []
    for at, line in enumerate(lines[1:], 1):
        if "|" in line:
            before, _, after = line.partition("|")
            long_lines.append(before.rstrip())
            values += " ".join([after] + lines[at + 1:]).split()
            break
        long_lines.append(line.rstrip())
    return first.rstrip(), long_lines, values


def recorded_reading(r):
    """The same three of what an engine's status.dat holds for a service."""
    long_output = r["long_plugin_output"]
    return (r["plugin_output"].rstrip(),
            [line.rstrip() for line in long_output.split("\\n")] if long_output else [],
            r["performance_data"].split())


def kept_text(r):
    """The output an engine kept of a stand-in's check, from its status.dat."""
    text = r["plugin_output"].rstrip()
    if r["performance_data"]:
        text += " |" + r["performance_data"]
    if r["long_plugin_output"]:
        text += "\n" + r["long_plugin_output"].replace("\\n", "\n")
    return text


def table(name, health):
    with open(os.path.join(SMART_DATA, name)) as f:
        text = f.read()
    if SECTION not in text:
        raise AssertionError("%s has no %s" % (name, SECTION.strip()))
    return text.replace(SECTION, SECTION + health, 1)


def storage_answers(d):
    """Writes into the folder d the scripted smartctl's answers for a MegaRAID controller
    with DISKS disks: its scan and each disk's health verdict and attribute table, as
    smartctl -H -A prints them. Returns the disks' device types, in the scan's order."""
    types, scan = [], []
    for n in range(DISKS):
        ata = n % 3 != 2 or n in NOT_OK
        kind = ("sat+megaraid,%d" if ata else "megaraid,%d") % (FIRST_ID + n)
        types.append(kind)
        scan.append("/dev/bus/0 -d %s # /dev/bus/0 [megaraid_disk_%02d]%s, %s device\n"
                    % (kind, FIRST_ID + n, " [SAT]" if ata else "", "ATA" if ata else "SCSI"))
        if n in NOT_OK:
            name, verdict = NOT_OK[n]
            answer = table(name, ATA_HEALTH % verdict)
        elif ata:
            answer = table(ATA_OK[n % len(ATA_OK)], ATA_HEALTH % "PASSED")
        else:
            answer = table(SAS, SAS_HEALTH)
        with open(os.path.join(d, "out@-H~-A~-d~%s~_dev_bus_0" % kind), "w") as f:
            f.write(answer)
    with open(os.path.join(d, "out@--scan-open"), "w") as f:
        f.writelines(scan)
    return types


class EngineOutput(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.addClassCleanup(cls.sweep)
        # NRPE's user runs the checks from here, with what they read.
        cls.scratch = plugintest.shared_folder(prefix="engine-output-")
        cls.addClassCleanup(shutil.rmtree, cls.scratch, True)
        cls.records = []
        cls.sized_check = os.path.join(cls.scratch, "sized-check")
        with open(cls.sized_check, "w") as f:
            f.write('#!/bin/sh\ncat "$1"\nexit 1\n')
        os.chmod(cls.sized_check, 0o755)
        for sizes in SIZED.values():
            for size, shape, _ in sizes:
                with open(cls.sized_file(size, shape), "wb") as f:
                    f.write(sized_output(size, shape))
                os.chmod(cls.sized_file(size, shape), 0o644)
        cls.vintrel = plugintest.share(VINTREL_SCRIPTED, cls.scratch)
        cls.answers = os.path.join(cls.scratch, "answers")
        os.mkdir(cls.answers)
        cls.types = storage_answers(cls.answers)
        run = plugintest.run([cls.vintrel] + VINTREL_OPTIONS,
                             dict(os.environ, SMARTCTL_STANDIN_DIR=cls.standin("here")))
        cls.report = run.stdout.decode()
        cls.report_status = run.status
        cls.whole = plugin_reading(cls.report)

    @classmethod
    def sized_file(cls, size, shape):
        return os.path.join(cls.scratch, "sized-%d-%s" % (size, shape))

    @classmethod
    def standin(cls, engine, owner=None):
        """A folder of the scripted smartctl with the storage server's answers, for one
        engine; owner, a user ID, gets it: the scripted smartctl writes there."""
        d = os.path.join(cls.scratch, "smartctl-" + engine)
        shutil.copytree(cls.answers, d)
        if owner is not None:
            for path in [d] + [os.path.join(d, name) for name in os.listdir(d)]:
                os.chown(path, owner, -1)
        return d

    @classmethod
    def sweep(cls):
        if not kill_marked():
            raise AssertionError("processes outlived the engines")

    @classmethod
    def tearDownClass(cls):
        if RECORD and cls.records:
            with open(RECORD, "w") as f:
                f.write("\n".join(cls.records) + "\n")

    def sized_services(self, engine):
        """The stand-in's services for an engine: name, file and bytes."""
        return [("sized-%d-%s-%d" % (size, shape, copy), self.sized_file(size, shape), size)
                for size, shape, copies in SIZED[engine] for copy in range(copies)]

    def test_report(self):
        """What vintrel prints here for the storage server, which the engines must pass
        on: the state, a first line naming the three disks that are not OK, a line for
        every disk, those three first, and two performance values or more a disk; more
        than Nagios keeps for certain, less than NRPE sends. The part Nagios keeps for
        certain holds the first line and the lines of the three disks."""
        first, lines, values = self.whole
        self.assertEqual(self.report_status, 2, self.report)
        self.assertEqual(len(lines), DISKS, self.report)
        self.assertTrue(first.startswith("SMART CRITICAL - disk status: "), first)
        for line, n in zip(lines, sorted(NOT_OK)):
            self.assertIn("[%s]" % self.types[n], line)
            self.assertIn("[%s]" % self.types[n], first)
        self.assertGreaterEqual(len(values), 2 * DISKS, self.report)
        self.assertEqual(len({v.split("=")[0] for v in values}), len(values), values)
        report = self.report.encode()
        self.assertTrue(NAGIOS_KEEPS < len(report) < NRPE_KEEPS, len(report))
        kept = plugin_reading(report[:NAGIOS_KEEPS].decode())
        self.assertEqual((kept[0], kept[1][:len(NOT_OK)]), (first, lines[:len(NOT_OK)]))

    def check_report(self, engine, r):
        """What an engine recorded of vintrel's report: all of it, or the state, the first
        line and the lines of the disks that are not OK."""
        kept = recorded_reading(r)
        first, lines, values = self.whole
        whole = kept == self.whole
        self.records.append("%s\tvintrel\t%s\t%d of %d disk lines\t%d of %d values" % (
            engine, "whole" if whole else "cut", len(kept[1]), len(lines), len(kept[2]),
            len(values)))
        self.assertEqual(r["current_state"], str(self.report_status), r)
        self.assertEqual(kept[0], first, r)
        if engine != "nagios":
            self.assertTrue(whole, (kept, self.whole))
            return
        # Nagios: the lines it kept, the last perhaps cut within, come first in the report.
        self.assertLessEqual(len(kept[1]), len(lines), r)
        complete = kept[1][:-1] if kept[2] == [] else kept[1]
        self.assertEqual(complete, lines[:len(complete)], r)
        if len(kept[1]) > len(complete):
            self.assertTrue(lines[len(complete)].startswith(kept[1][-1]), r)
        self.assertGreaterEqual(len(complete), len(NOT_OK), r)
        if kept[2]:
            self.assertEqual(kept[1], lines, r)
            self.assertEqual(kept[2][:-1], values[:len(kept[2]) - 1], r)
            self.assertTrue(values[len(kept[2]) - 1].startswith(kept[2][-1]), r)

    def check_sized(self, engine, recorded):
        for name, path, size in self.sized_services(engine):
            with self.subTest(engine=engine, service=name):
                r = recorded[name]
                with open(path) as f:
                    text = f.read().rstrip("\n")
                kept = kept_text(r)
                self.records.append("%s\t%s\tkept %d of %d bytes" % (
                    engine, name, len(kept) + (kept == text), len(text) + 1))
                self.assertEqual(r["current_state"], "1", r)
                self.assertEqual(bool(r["performance_data"]), "-perf-" in name, r)
                self.assertTrue(text.startswith(kept), (len(kept), len(text)))
                wanted = len(text) if engine == "icinga" else min(len(text), NAGIOS_KEEPS - 1)
                self.assertGreaterEqual(len(kept), wanted, (len(kept), len(text)))

    def test_nagios(self):
        nagios = os.path.join(unpacked("nagios4-core"), "usr/sbin/nagios4")
        d = os.path.join(self.scratch, "nagios")
        os.mkdir(d)
        services = [(name, "%s %s" % (self.sized_check, path))
                    for name, path, _ in self.sized_services("nagios")]
        services.append(("vintrel", "/usr/bin/env SMARTCTL_STANDIN_DIR=%s %s %s" % (
            self.standin("nagios"), self.vintrel, " ".join(VINTREL_OPTIONS))))
        objects = [NAGIOS_OBJECTS] + [nagios_service(name, name, command)
                                      for name, command in services]
        cfg = nagios_config(d, "".join(objects), CHECK_TIMEOUT)
        nagios_verify(nagios, cfg)
        recorded = run_engine([nagios, cfg], d, [n for n, _ in services], timeout=60)
        self.check_sized("nagios", recorded)
        self.check_report("nagios", recorded["vintrel"])

    def test_icinga(self):
        plugintest.needs(ICINGA2, "icinga2-bin", "engines")
        d = os.path.join(self.scratch, "icinga")
        os.mkdir(d)
        q = icinga_string
        conf = ["const PluginDir = %s\n" % q(self.scratch),
                "include %s\n" % q(os.path.join(CONTRIB, "icinga2/quorlane-vintrel-belrask.conf")),
                icinga_base(d, CHECK_TIMEOUT), """
object CheckCommand "vintrel-scripted" {
  import "vintrel"
  command = [ %s ]
  env = { SMARTCTL_STANDIN_DIR = %s }
}
object Service "vintrel" {
  import "fast"
  check_command = "vintrel-scripted"
%s
}
""" % (q(self.vintrel), q(self.standin("icinga")),
       "\n".join("  vars.%s = true" % v for v in VINTREL_VARIABLES))]
        names = ["vintrel"]
        for name, path, _ in self.sized_services("icinga"):
            names.append(name)
            conf.append('object CheckCommand %s { command = [ %s, %s ] }\n'
                        'object Service %s { import "fast"; check_command = %s }\n'
                        % (q(name), q(self.sized_check), q(path), q(name), q(name)))
        cfg = os.path.join(d, "icinga2.conf")
        with open(cfg, "w") as f:
            f.write("".join(conf))
        icinga_verify(d, cfg)
        recorded = run_engine(
            [ICINGA2, "daemon"] + icinga_args(d, cfg), d, names,
            lambda proc: force_checks(os.path.join(d, "icinga2.cmd"), proc, names), timeout=60)
        self.check_sized("icinga", recorded)
        self.check_report("icinga", recorded["vintrel"])

    def test_nrpe(self):
        """check_nrpe against Debian's NRPE on loopback, running the checks as NRPE's own
        user: it prints the first NRPE_KEEPS bytes of an output, and a newline."""
        if os.geteuid() != 0:
            self.skipTest("needs root: NRPE changes to its own user")
        plugintest.needs(NRPE, "nagios-nrpe-server", "engines")
        plugintest.needs(CHECK_NRPE, "nagios-nrpe-plugin", "engines")
        uid, user, group = check_account()
        commands = {name: "%s %s" % (self.sized_check, path)
                    for name, path, _ in self.sized_services("nrpe")}
        commands["vintrel"] = "/usr/bin/env SMARTCTL_STANDIN_DIR=%s %s %s" % (
            self.standin("nrpe", uid), self.vintrel, " ".join(VINTREL_OPTIONS))
        port = self.start_nrpe(commands, user, group, uid)
        for name, path, size in self.sized_services("nrpe"):
            with self.subTest(service=name):
                with open(path, "rb") as f:
                    text = f.read()
                run = self.check_nrpe(port, name)
                kept = len(run.stdout) - 1 + (run.stdout == text)
                self.records.append("nrpe\t%s\tkept %d of %d bytes" % (name, kept, size))
                self.assertEqual(run.status, 1, run)
                self.assertEqual(run.stdout, text[:NRPE_KEEPS].rstrip(b"\n") + b"\n")
        run = self.check_nrpe(port, "vintrel")
        self.assertEqual((run.stdout.decode(), run.status), (self.report, self.report_status))
        self.check_report("nrpe", self.as_recorded(run))

    @staticmethod
    def as_recorded(run):
        first, lines, values = plugin_reading(run.stdout.decode())
        return {"current_state": str(run.status), "plugin_output": first,
                "long_plugin_output": "\\n".join(lines), "performance_data": " ".join(values)}

    def check_nrpe(self, port, command):
        return plugintest.run([CHECK_NRPE, "-H", "127.0.0.1", "-p", str(port), "-t",
                               str(CHECK_TIMEOUT), "-c", command], timeout=CHECK_TIMEOUT + 10)

    def start_nrpe(self, commands, user, group, uid):
        """Debian's NRPE, configured from its package's nrpe.cfg in a folder of its own, on
        127.0.0.1 and a free port, with the commands given. Returns the port."""
        d = os.path.join(self.scratch, "nrpe")
        shutil.copytree(os.path.join(unpacked("nagios-nrpe-server"), "etc/nagios"), d)
        os.chown(d, uid, -1)  # for its pid file, written as that user
        with open(os.path.join(d, "nrpe.d/output.cfg"), "w") as f:
            f.writelines("command[%s]=%s\n" % item for item in commands.items())
        with open(os.path.join(d, "nrpe.cfg")) as f:
            stock = f.read().replace("/etc/nagios/", d + "/")
        for _ in range(3):
            port = free_tcp_port()
            config = stock
            for key, value in {"pid_file": d + "/nrpe.pid", "server_address": "127.0.0.1",
                               "server_port": str(port), "nrpe_user": user,
                               "nrpe_group": group, "command_timeout": str(CHECK_TIMEOUT)
                               }.items():
                config, found = re.subn(r"(?m)^#?%s=.*$" % key, "%s=%s" % (key, value),
                                        config, count=1)
                if not found:
                    config += "%s=%s\n" % (key, value)
            with open(os.path.join(d, "nrpe.cfg"), "w") as f:
                f.write(config)
            proc = start([NRPE, "-c", os.path.join(d, "nrpe.cfg"), "-f"], marked_env(), d)
            self.addCleanup(plugintest.end, proc, 2)
            for _ in range(50):
                if proc.poll() is not None:
                    break
                if plugintest.run([CHECK_NRPE, "-H", "127.0.0.1", "-p", str(port)]
                                  ).stdout.startswith(b"NRPE v"):
                    return port
                time.sleep(0.1)
            plugintest.end(proc, grace=2)  # the port was taken meanwhile: try another
        raise AssertionError("nrpe did not answer on loopback")


if __name__ == "__main__":
    plugintest.main()
