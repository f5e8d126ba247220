"""The plugins under real monitoring engines: Nagios 4 and Icinga 2, each started from a
private folder with services that run belrask against a real tftpd-hpa on loopback,
quorlane on this machine's own memory figures, its sysctl build (quorlane-sysctl) with
the BSD-style sysctl stand-in and with this machine's sysctl, and vintrel's scripted
build with the scripted smartctl. Each engine's own status.dat must record the state,
the output and the performance data the plugins reported: for quorlane the figures of
/proc/meminfo while the engine ran; Icinga 2 must also parse belrask's performance data
into the values it means (asked through its REST API). The command definitions of contrib/ are
used as they are, and the engines run the plugins through NRPE too: Debian's
nagios-nrpe-server on loopback, running vintrel through a set-user-ID copy as NRPE's own
user. Every file of contrib/ is also loaded, where the package puts it and as the README
says to copy it, into Debian's own configuration of each engine, beside the stock files (taken
from the packages, not installed), where a clash with them would show.

The Debian packages (Nagios, the stock configurations) are unpacked once into the folder
INTEGRATION_CACHE; what the engines recorded is written to the file INTEGRATION_RECORD, if
set."""
import base64
import hashlib
import json
import os
import re
import shlex
import shutil
import socket
import stat
import struct
import subprocess
import threading
import time
import unittest

import plugintest
from enginetest import (ICINGA2, MARK_VALUE, MEMORY_LINE, MEMORY_PERFDATA, NAGIOS_OBJECTS,
                        OWN_CHILDREN, RECORDER, STATES, TRANSFER_TIME, UNMARKED_PATHS,
                        check_account, force_checks, free_tcp_port, icinga_api, icinga_args,
                        icinga_base, icinga_string, icinga_verify, kill_marked, marked_env,
                        marked_pids, memory_state, nagios_config, nagios_service, nagios_verify,
                        percent_of, run_engine, silent_server, start, tftp_root, unpacked,
                        user_and_group)

QUORLANE = plugintest.program("quorlane")
QUORLANE_SYSCTL = plugintest.program("quorlane-sysctl")
BELRASK = plugintest.program("belrask")
VINTREL_SCRIPTED = plugintest.program("vintrel-scripted")
VINTREL_INTEGRATION = plugintest.program("vintrel-integration")
# Where vintrel-integration runs smartctl: the test writes RECORDER there.
SMARTCTL_DIR = os.environ.get("INTEGRATION_SMARTCTL_DIR", "")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RECORD = os.environ.get("INTEGRATION_RECORD")
CONTRIB = os.path.join(SOURCE, "contrib")
SMART_DATA = os.path.join(SOURCE, "vintrel/test/data/smartctl")
SYSCTL_BIN = os.path.join(SOURCE, "quorlane/test/bin")
SYSCTL_FIGURES = os.path.join(SOURCE, "quorlane/test/data/example.sysctl")
SYSCTL_ZFS_FIGURES = os.path.join(SOURCE, "quorlane/test/data/freebsd-16g-zfs.sysctl")
NRPE = "/usr/sbin/nrpe"
CHECK_NRPE = "/usr/lib/nagios/plugins/check_nrpe"

# Icinga 2 sends SIGTERM at the check timeout and SIGKILL at 1.1 times it: 0.8 s for vintrel
# to end smartctl and itself, which a loaded machine has needed.
CHECK_TIMEOUT = 8
TFTP_WAIT = 2  # belrask's -t: well below the engines' check timeout
NRPE_COMMAND_TIMEOUT = 4  # NRPE's command_timeout: below the engines' check timeout
# Where the package puts the engines' commands: (source, destination folder).
PACKAGED = {
    "nagios": [("contrib/nagios/quorlane-vintrel-belrask.cfg", "/etc/nagios-plugins/config/")],
    "icinga": [("contrib/icinga2/quorlane-vintrel-belrask.conf",
                "/usr/share/icinga2/include/plugins-contrib.d/")],
}
# The README's copy commands of the package's examples: (source, the installed example's
# name, destination).
EXAMPLES = "/usr/share/doc/quorlane-vintrel-belrask/examples/"
DEBIAN_COPIES = {
    "nagios": [("contrib/nagios/quorlane-vintrel-belrask-services.cfg.example",
                "quorlane-vintrel-belrask-services.cfg.example",
                "/etc/nagios4/conf.d/quorlane-vintrel-belrask-services.cfg")],
    "icinga": [("contrib/icinga2/quorlane-vintrel-belrask-services.conf.example",
                "quorlane-vintrel-belrask-services.conf.example",
                "/etc/icinga2/conf.d/quorlane-vintrel-belrask-services.conf"),
               ("contrib/icinga2/quorlane-vintrel-belrask-agent.conf.example",
                "quorlane-vintrel-belrask-agent.conf.example",
                "/etc/icinga2/conf.d/quorlane-vintrel-belrask-agent.conf")],
    "nrpe": [("contrib/nrpe/quorlane-vintrel-belrask.cfg", "quorlane-vintrel-belrask-nrpe.cfg",
              "/etc/nagios/nrpe.d/quorlane-vintrel-belrask.cfg")],
}
# What the README runs for plugins installed from source: the commands copied from the tree
# (for Icinga 2 into conf.d, in place of the package's), then pointed at the plugins.
SOURCE_COPIES = {
    "nagios": [],
    "icinga": [("contrib/icinga2/quorlane-vintrel-belrask.conf", "/etc/icinga2/conf.d/")],
}
SOURCE_INSTALL = {
    "nagios": r"sed -i 's#\$USER1\$/\(quorlane\|vintrel\|belrask\) #"
              r"/usr/local/libexec/nagios/\1 #' "
              "/etc/nagios-plugins/config/quorlane-vintrel-belrask.cfg",
    "icinga": r"""sed -i 's|PluginDir + "/|"/usr/local/libexec/nagios/|' """
              "/etc/icinga2/conf.d/quorlane-vintrel-belrask.conf",
    "nrpe": "sed -i 's|/usr/lib/nagios/plugins/|/usr/local/libexec/nagios/|' "
            "/etc/nagios/nrpe.d/quorlane-vintrel-belrask.cfg",
}
# The cases the engines run through NRPE as well, as services named nrpe-CASE.
NRPE_CASES = ("tftp-present", "tftp-missing", "tftp-silent", "tftp-limits", "tftp-size",
              "memory-ok", "memory-sysctl-ok", "smart-ok", "smart-warning", "smart-unknown")
# What each engine records for a check that it ends at its check timeout: the state, the
# output and the long output (Icinga puts its note after what the plugin wrote so far:
# nothing here). Nagios, on a loaded machine, may end the check a second late.
ENGINE_TIMEOUT = {
    "nagios": ("2", re.compile(r"\(Service check timed out after [%d-%d]\.\d+ seconds\)\Z"
                               % (CHECK_TIMEOUT, CHECK_TIMEOUT + 1)), ""),
    "icinga": ("3", re.compile(r"<Timeout exceeded\.><Terminated by signal 15 \(Terminated\)\.>\Z"),
               ""),
}
# How far quorlane's free MB may lie below or above what /proc/meminfo said while the
# engine ran: the engine runs every check at once, and each check's processes (a few MB,
# more with the sanitizers) take from what is available while quorlane reads it.
MEMORY_SLACK_MB_PER_SERVICE = 16


def memory_figures(figures=SYSCTL_FIGURES):
    """quorlane's figures for a sysctl figures file of the stand-in, worked out here; a
    missing queue counts as empty."""
    queues = ("vm.stats.vm.v_%s_count" % q for q in ("inactive", "cache", "free"))
    values = dict.fromkeys(queues, 0)
    with open(figures) as f:
        for line in f:
            name, value = line.split(": ")
            values[name] = int(value)
    total_mb = int((values["hw.physmem"] // 1024) / 1024.0)
    free_kb = sum(values["vm.stats.vm.v_%s_count" % q] * float(values["hw.pagesize"])
                  for q in ("inactive", "cache", "free")) / 1024.0
    free_mb = int(free_kb / 1024.0)
    return free_mb, total_mb, int(free_mb / float(total_mb) * 100.0)


def readme():
    with open(os.path.join(SOURCE, "README.md")) as f:
        return f.read()


def install_as_package_does(engine, root):
    """Puts contrib's commands for the engine under root where the package installs them."""
    for source, folder in PACKAGED[engine]:
        os.makedirs(root + folder, exist_ok=True)
        shutil.copyfile(os.path.join(SOURCE, source), root + folder + os.path.basename(source))


def copy_as_readme_says(engine, root):
    """Copies the package's examples for the engine into the configuration under root as
    the README's copy commands do, which must name them so."""
    text = readme()
    for source, example, destination in DEBIAN_COPIES[engine]:
        command = "cp %s%s %s" % (EXAMPLES, example, destination)
        if command not in text:
            raise AssertionError("the README lacks: " + command)
        shutil.copyfile(os.path.join(SOURCE, source), root + destination)


def as_source_install(engine, root):
    """Runs the README's commands for a source install on the copies under root: the
    commands copied from the tree in place of the package's, pointed at the plugins."""
    text = readme()
    for source, folder in SOURCE_COPIES.get(engine, []):
        command = "cp %s %s" % (source, folder)
        if command not in text:
            raise AssertionError("the README lacks: " + command)
        for packaged, packaged_folder in PACKAGED[engine]:
            if packaged == source:
                os.remove(root + packaged_folder + os.path.basename(packaged))
        shutil.copyfile(os.path.join(SOURCE, source), root + folder + os.path.basename(source))
    if SOURCE_INSTALL[engine] not in text:
        raise AssertionError("the README lacks: " + SOURCE_INSTALL[engine])
    argv = shlex.split(SOURCE_INSTALL[engine])
    run = plugintest.run(argv[:-1] + [root + argv[-1]])
    if run.status != 0:
        raise AssertionError("%s: %s" % (SOURCE_INSTALL[engine], run.stderr.decode()))


def icinga_objects(path):
    """The objects of an Icinga 2 objects file (icinga2.debug: JSON records as netstrings)."""
    with open(path, "rb") as f:
        data = f.read()
    objects, at = [], 0
    while at < len(data):
        colon = data.index(b":", at)
        size = int(data[at:colon])
        objects.append(json.loads(data[colon + 1:colon + 1 + size]))
        at = colon + 1 + size + 1
    return objects


class TrickleServer:
    """A TFTP server on loopback that answers every read request with full blocks of 512
    bytes, each a second after the one before, and never the last one: a transfer that
    belrask's -t allows at every packet and that only the engine's own timeout ends."""

    def __init__(self, blocks=120):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.settimeout(0.1)
        self.port = self.sock.getsockname()[1]
        self.blocks = blocks
        self.stopping = threading.Event()
        self.threads = [threading.Thread(target=self.serve, daemon=True)]
        self.threads[0].start()

    def serve(self):
        while not self.stopping.is_set():
            try:
                request, client = self.sock.recvfrom(516)
            except socket.timeout:
                continue
            if request[:2] == b"\0\1":
                thread = threading.Thread(target=self.send, args=(client,), daemon=True)
                self.threads.append(thread)
                thread.start()

    def send(self, client):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as transfer:
            transfer.bind(("127.0.0.1", 0))
            for block in range(1, self.blocks + 1):
                transfer.sendto(struct.pack(">HH", 3, block) + bytes(512), client)
                if self.stopping.wait(1.0):
                    return

    def stop(self):
        self.stopping.set()
        for thread in self.threads:
            thread.join(timeout=5)
        self.sock.close()


def parsed_value(label, unit, value, warn=None, crit=None, minimum=None, maximum=None):
    """A performance data value as Icinga 2's parse_performance_data gives it."""
    return {"type": "PerfdataValue", "label": label, "unit": unit, "value": value,
            "warn": warn, "crit": crit, "min": minimum, "max": maximum, "counter": False}


# The Icinga 2 variables of belrask's and quorlane's options in contrib's CheckCommands.
# An option without a value is set with a boolean.
BELRASK_VARIABLES = {"-w": "belrask_warning", "-c": "belrask_critical", "-s": "belrask_size",
                     "-b": "belrask_blksize", "-T": "belrask_tsize", "-S": "belrask_digest",
                     "-W": "belrask_window"}
QUORLANE_VARIABLES = {"-C": "quorlane_cgroup", "-z": "quorlane_zfs"}


class Case:
    """One service: what it runs and what the engine must record for it. A quorlane
    service has its thresholds and, for quorlane-sysctl, the environment it runs in; the
    output of one on this machine's own figures is None: it is checked against the
    kernel's, and a quorlane-sysctl service may have flags (-C, -z) as options. A belrask
    service has its options -w, -c and -s; in its perfdata T stands
    for the transfer time, and parsed is what Icinga 2 must parse each value into, with
    the value "T" for the transfer time."""

    def __init__(self, name, plugin, state, output, perfdata="", thresholds=None, env=None,
                 timeout=False, options=(), parsed=()):
        self.name, self.plugin = name, plugin
        self.state, self.output, self.perfdata = state, output, perfdata
        self.thresholds, self.env = thresholds, env
        self.options, self.parsed = options, parsed
        # A check that the engine ends at its timeout; what it records is the engine's.
        self.timeout = timeout
        # A service that runs the case named here through NRPE.
        self.nrpe_of = None

    def through_nrpe(self):
        case = Case("nrpe-" + self.name, self.plugin, self.state, self.output, self.perfdata,
                    self.thresholds, self.env)
        case.nrpe_of = self.name
        return case


class Engines(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest("needs root: tftpd-hpa changes to user nobody")
        cls.addClassCleanup(cls.sweep)
        # NRPE's user runs the plugins from here, with what they read.
        cls.scratch = plugintest.shared_folder(prefix="plugin-integration-")
        cls.addClassCleanup(shutil.rmtree, cls.scratch, True)
        cls.records = []
        cls.start_tftp()
        cls.trickle = TrickleServer()
        cls.addClassCleanup(cls.trickle.stop)
        free_mb, total_mb, pct = memory_figures()
        line = "MEMORY {} - %d%% free (%d MB out of %d MB)" % (pct, free_mb, total_mb)
        perf = "memory=%dMB;{};{};0;%d" % (free_mb, total_mb)
        # OK: 10 % and 5 % of the total are below the free share; CRITICAL: 40 % is above.
        assert percent_of(total_mb, 10) < free_mb < percent_of(total_mb, 40)
        # The same machine on a FreeBSD 12 or later, whose sysctl lacks the cache queue.
        no_cache = os.path.join(cls.scratch, "no-cache.sysctl")
        with open(SYSCTL_FIGURES) as f:
            figures = dict(entry.strip().split(": ") for entry in f)
        inactive, cache = "vm.stats.vm.v_inactive_count", "vm.stats.vm.v_cache_count"
        figures[inactive] = str(int(figures[inactive]) + int(figures.pop(cache)))
        with open(no_cache, "w") as out:
            out.writelines("%s: %s\n" % item for item in figures.items())
        os.chmod(no_cache, 0o644)
        assert memory_figures(no_cache) == (free_mb, total_mb, pct)
        sysctl_bin = os.path.join(cls.scratch, "sysctl-bin")
        os.mkdir(sysctl_bin)
        plugintest.share(os.path.join(SYSCTL_BIN, "sysctl"), sysctl_bin)
        standin = {"PATH": sysctl_bin + ":/usr/bin:/bin",
                   "SYSCTL_FIGURES": plugintest.share(SYSCTL_FIGURES, cls.scratch)}
        # This machine's own sysctl (procps), whose complaints about the BSD names it lacks
        # must not become the recorded output.
        system_sysctl = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin"}
        zero = "reallocated_count:0 current_pending:0 offline_uncorrectable:0"
        cls.cases = [
            Case("tftp-present", "belrask", 0, "TFTP OK - present.bin retrieved successfully"),
            Case("tftp-missing", "belrask", 1,
                 "TFTP WARNING - server answered with ERROR 1: File not found"),
            Case("tftp-silent", "belrask", 2, "TFTP CRITICAL - Timeout occurred"),
            Case("tftp-limits", "belrask", 0, "TFTP OK - present.bin retrieved successfully",
                 "time=Ts;5.000;9.000;0; size=1000B;;;0;",
                 options=(("-w", "5"), ("-c", "9"), ("-s", "1000")),
                 parsed=(parsed_value("time", "seconds", "T", 5, 9, 0),
                         parsed_value("size", "bytes", 1000, minimum=0))),
            # A boot server's check: options as boot clients send them, the content's
            # digest.
            Case("tftp-pxe", "belrask", 0, "TFTP OK - present.bin retrieved successfully",
                 "time=Ts;5.000;9.000;0; size=1000B;;;0;",
                 options=(("-b", "1468"), ("-T", None), ("-S", cls.present_digest),
                          ("-w", "5"), ("-c", "9")),
                 parsed=(parsed_value("time", "seconds", "T", 5, 9, 0),
                         parsed_value("size", "bytes", 1000, minimum=0))),
            Case("tftp-size", "belrask", 2,
                 "TFTP CRITICAL - present.bin is 1000 bytes, expected 999",
                 "time=Ts;;;0; size=1000B;;;0;", options=(("-s", "999"),),
                 parsed=(parsed_value("time", "seconds", "T", minimum=0),
                         parsed_value("size", "bytes", 1000, minimum=0))),
            # This machine's figures: the state follows them for 10 % and 5 %; every
            # figure but the total lies below 100 % of the total, and above 1 % of it.
            Case("memory-ok", "quorlane", None, None, thresholds=("10%", "5%")),
            Case("memory-warning", "quorlane", 1, None, thresholds=("100%", "1%")),
            Case("memory-critical", "quorlane", 2, None, thresholds=("101%", "100%")),
            Case("memory-sysctl-ok", "quorlane-sysctl", 0, line.format("OK"),
                 perf.format(percent_of(total_mb, 10), percent_of(total_mb, 5)),
                 ("10%", "5%"), standin),
            Case("memory-sysctl-critical", "quorlane-sysctl", 2, line.format("CRITICAL"),
                 perf.format(percent_of(total_mb, 50), percent_of(total_mb, 40)),
                 ("50%", "40%"), standin),
            Case("memory-sysctl-no-cache", "quorlane-sysctl", 0, line.format("OK"),
                 perf.format(percent_of(total_mb, 10), percent_of(total_mb, 5)),
                 ("10%", "5%"), dict(standin, SYSCTL_FIGURES=no_cache)),
            Case("memory-sysctl-linux", "quorlane-sysctl", 3, "Memory figures could not be read",
                 "", ("10%", "5%"), system_sysctl),
            # A 16 GB ZFS machine: 4000 MB free and 6144 MB of ARC above its minimum; -C
            # changes nothing on a system without control groups.
            Case("memory-sysctl-zfs", "quorlane-sysctl", 0,
                 "MEMORY OK - 61% free (10144 MB out of 16384 MB)",
                 "memory=10144MB;1638;819;0;16384", ("10%", "5%"),
                 dict(standin, SYSCTL_FIGURES=SYSCTL_ZFS_FIGURES), options=("-C", "-z")),
            Case("smart-ok", "vintrel", 0,
                 "SMART OK - disk status: /dev/sda %s, /dev/sdb %s" % (zero, zero)),
            Case("smart-warning", "vintrel", 1, "SMART WARNING - disk status: /dev/sda "
                 "reallocated_count:9 current_pending:0 offline_uncorrectable:0"),
            Case("smart-unknown", "vintrel", 3,
                 "SMART UNKNOWN - disk status: /dev/nvme0 status UNKNOWN"),
            Case("smart-extended", "vintrel", 2,
                 "SMART CRITICAL - disk status: /dev/nvme0 critical_warning:0x00 media_errors:0 "
                 "available_spare:100% percentage_used:0%, /dev/sda " + zero +
                 " failing_now:Helium_Level"),
            Case("smart-standby", "vintrel", 0, "SMART OK - disk status: /dev/sda status STANDBY"),
            # Every disk of smartctl's scan, of several kinds, with their performance data.
            Case("smart-storage", "vintrel", 1,
                 "SMART WARNING - disk status: /dev/sda " + zero + ", /dev/sdb "
                 "reallocated_count:9 current_pending:0 offline_uncorrectable:0, /dev/nvme0 "
                 "critical_warning:0x00 media_errors:0 available_spare:100% percentage_used:0%",
                 "sda_reallocated=0;0;;0; sda_pending=0;;0;0; sda_uncorrectable=0;;0;0; "
                 "sda_temperature=38;;;; sdb_reallocated=9;0;;0; sdb_pending=0;;0;0; "
                 "sdb_uncorrectable=0;;0;0; sdb_temperature=38;;;; nvme0_media_errors=0;;0;0; "
                 "nvme0_percentage_used=0%;99;;0; nvme0_available_spare=100%;;10:;0;100 "
                 "nvme0_temperature=41;;;;",
                 parsed=tuple(
                     figure for disk, reallocated in (("sda", 0), ("sdb", 9)) for figure in (
                         parsed_value(disk + "_reallocated", "", reallocated, warn=0, minimum=0),
                         parsed_value(disk + "_pending", "", 0, crit=0, minimum=0),
                         parsed_value(disk + "_uncorrectable", "", 0, crit=0, minimum=0),
                         parsed_value(disk + "_temperature", "", 38))) + (
                     parsed_value("nvme0_media_errors", "", 0, crit=0, minimum=0),
                     parsed_value("nvme0_percentage_used", "percent", 0, warn=99, minimum=0),
                     # Icinga keeps a threshold that is a number only, not a range.
                     parsed_value("nvme0_available_spare", "percent", 100, minimum=0,
                                  maximum=100),
                     parsed_value("nvme0_temperature", "", 41))),
            # The disks as one text with blanks between them, as a Nagios command line has
            # them and as Icinga gets them from a string vintrel_disks.
            Case("smart-ok-blanks", "vintrel", 0,
                 "SMART OK - disk status: /dev/sda %s, /dev/sdb %s" % (zero, zero)),
            # smartctl that does not answer, and a TFTP transfer that goes on at one block
            # a second: only the engine's check timeout ends either.
            Case("smart-hang", "vintrel", None, None, timeout=True),
            Case("tftp-trickle", "belrask", None, None, timeout=True),
        ]
        cls.plugin_dir = os.path.join(cls.scratch, "plugins")
        os.mkdir(cls.plugin_dir)
        for path in (QUORLANE, BELRASK, QUORLANE_SYSCTL):
            plugintest.share(path, cls.plugin_dir)
        os.symlink(CHECK_NRPE, os.path.join(cls.plugin_dir, "check_nrpe"))
        cls.start_nrpe()

    @classmethod
    def start_tftp(cls):
        root = tftp_root(cls.scratch)
        with open(os.path.join(root, "present.bin"), "rb") as f:
            cls.present_digest = hashlib.sha256(f.read()).hexdigest()
        cls.silent = silent_server()
        cls.addClassCleanup(cls.silent.close)
        cls.silent_port = cls.silent.getsockname()[1]
        cls.tftpd = plugintest.TftpdHpa(root, env=marked_env()).start()
        cls.addClassCleanup(cls.tftpd.stop)
        OWN_CHILDREN.add(cls.tftpd.proc.pid)
        cls.tftp_port = cls.tftpd.port

    @classmethod
    def start_nrpe(cls):
        """Debian's NRPE server, configured from its package's own nrpe.cfg in a private
        folder, on 127.0.0.1 and a free port. Its nrpe.d holds contrib's commands, with this
        test's plugin folder for the package's, and one command for each of NRPE_CASES and
        for the direct tests of test_nrpe. vintrel there is a set-user-ID root copy of
        vintrel-integration, which NRPE's own user runs on block devices of this machine
        whose answers RECORDER gives. Where NRPE cannot run, cls.nrpe_skip says why and
        the engines run no NRPE service."""
        cls.nrpe, cls.nrpe_skip = None, None
        try:
            plugintest.needs(NRPE, "nagios-nrpe-server", "engines")
            plugintest.needs(CHECK_NRPE, "nagios-nrpe-plugin", "engines")
        except unittest.SkipTest as e:
            cls.nrpe_skip = str(e)
            return
        if os.statvfs(cls.scratch).f_flag & os.ST_NOSUID:
            cls.nrpe_skip = "the temporary folder lies on a file system mounted nosuid"
            return
        try:
            stock = os.path.join(unpacked("nagios-nrpe-server"), "etc/nagios")
        except unittest.SkipTest as e:
            cls.nrpe_skip = str(e)
            return
        cls.nrpe_uid, user, group = check_account()
        UNMARKED_PATHS.extend([cls.plugin_dir, SMARTCTL_DIR])
        vintrel = os.path.join(cls.plugin_dir, "vintrel")
        shutil.copyfile(VINTREL_INTEGRATION, vintrel)
        os.chown(vintrel, 0, 0)
        os.chmod(vintrel, 0o4755)
        try:
            cls.nrpe_disks = cls.recorder()
        except unittest.SkipTest as e:
            cls.nrpe_skip = str(e)
            return
        # The package's /etc/nagios, under a root of its own.
        root = os.path.join(cls.scratch, "nrpe")
        d = root + "/etc/nagios"
        shutil.copytree(stock, d)
        os.chown(d, cls.nrpe_uid, -1)  # for its pid file, written as that user
        copy_as_readme_says("nrpe", root)
        snippet = os.path.join(d, "nrpe.d/quorlane-vintrel-belrask.cfg")
        with open(snippet) as f:
            contrib = f.read().replace("/usr/lib/nagios/plugins/", cls.plugin_dir + "/")
        # Its TFTP server made this host's: the test's, with the test's file.
        if " -f pxelinux.0 " not in contrib:
            raise AssertionError("contrib's NRPE belrask command fetches no pxelinux.0")
        contrib = contrib.replace(" -f pxelinux.0 ", " -p %d -f present.bin " % cls.tftp_port)
        with open(snippet, "w") as f:
            f.write(contrib)
        commands = {name: cls.nrpe_argv(cls.case(name)) for name in NRPE_CASES + ("smart-hang",)}
        with open(os.path.join(d, "nrpe.d/cases.cfg"), "w") as f:
            for name, argv in commands.items():
                f.write("command[%s]=%s\n" % (name, " ".join(shlex.quote(a) for a in argv)))
        with open(os.path.join(d, "nrpe.cfg")) as f:
            stock_config = f.read().replace("/etc/nagios/", d + "/")
        for _ in range(3):
            port = free_tcp_port()
            settings = {"pid_file": d + "/nrpe.pid", "server_address": "127.0.0.1",
                        "server_port": str(port), "nrpe_user": user, "nrpe_group": group,
                        "command_timeout": str(NRPE_COMMAND_TIMEOUT)}
            config = stock_config
            for key, value in settings.items():
                config, found = re.subn(r"(?m)^#?%s=.*$" % key, "%s=%s" % (key, value), config,
                                        count=1)
                if not found:
                    config += "%s=%s\n" % (key, value)
            with open(os.path.join(d, "nrpe.cfg"), "w") as f:
                f.write(config)
            proc = start([NRPE, "-c", os.path.join(d, "nrpe.cfg"), "-f"], marked_env(), d)
            cls.nrpe, cls.nrpe_port = proc, port
            if cls.nrpe_answers(proc):
                cls.addClassCleanup(cls.stop_nrpe)
                cls.cases += [cls.nrpe_case(name) for name in NRPE_CASES]
                return
            cls.stop_nrpe()  # the port was taken meanwhile: try another
        raise AssertionError("nrpe did not answer on loopback")

    @classmethod
    def nrpe_answers(cls, proc, tries=50):
        """True once check_nrpe gets NRPE's version from the server; tries times 0.1 s."""
        for _ in range(tries):
            if proc.poll() is not None:
                return False
            if cls.check_nrpe().stdout.startswith(b"NRPE v"):
                return True
            time.sleep(0.1)
        return False

    @classmethod
    def check_nrpe(cls, *args):
        """The Run of check_nrpe against the test's NRPE server."""
        return plugintest.run([CHECK_NRPE, "-H", "127.0.0.1", "-p", str(cls.nrpe_port), *args])

    @classmethod
    def stop_nrpe(cls):
        proc, cls.nrpe = cls.nrpe, None
        if proc is not None and not plugintest.end(proc, grace=2):
            raise AssertionError("nrpe left processes running")

    @classmethod
    def case(cls, name):
        return next(case for case in cls.cases if case.name == name)

    @classmethod
    def tftp_target(cls, case):
        """The port and the file name that a belrask case fetches."""
        port = {"tftp-silent": cls.silent_port, "tftp-trickle": cls.trickle.port}.get(
            case.name, cls.tftp_port)
        return port, "missing.bin" if case.name == "tftp-missing" else "present.bin"

    @classmethod
    def nrpe_argv(cls, case):
        """The command line of NRPE's command for a case."""
        plugins = cls.plugin_dir
        if case.plugin == "belrask":
            port, name = cls.tftp_target(case)
            return [plugins + "/belrask", "-H", "127.0.0.1", "-p", str(port), "-f", name,
                    "-t", str(TFTP_WAIT)] + [a for option in case.options for a in option if a]
        if case.plugin == "quorlane":
            return [plugins + "/quorlane", "-w", case.thresholds[0], "-c", case.thresholds[1]]
        if case.plugin == "quorlane-sysctl":
            # NRPE gives its commands an environment of its own.
            return (["/usr/bin/env"] + ["%s=%s" % item for item in case.env.items()]
                    + [plugins + "/quorlane-sysctl", "-w", case.thresholds[0], "-c",
                       case.thresholds[1]])
        if case.plugin == "vintrel":
            return [plugins + "/vintrel"] + cls.nrpe_disks[case.name]
        raise AssertionError("no NRPE command for " + case.name)

    @classmethod
    def nrpe_case(cls, name):
        """The service that runs a case through NRPE; vintrel's disks are block devices of
        this machine instead of the case's names."""
        case = cls.case(name).through_nrpe()
        if case.plugin == "vintrel":
            for disk, device in zip(cls.disks(name), cls.nrpe_disks[name]):
                case.output = case.output.replace(disk + " ", device + " ")
        return case

    @classmethod
    def recorder(cls):
        """Writes RECORDER, with the answers for each vintrel case of NRPE_CASES and for
        smart-hang, into SMARTCTL_DIR; returns the block devices each case names, one for
        every disk of the case, each device for one case only."""
        cases = [name for name in NRPE_CASES if cls.case(name).plugin == "vintrel"]
        devices = [os.path.join("/dev", n) for n in sorted(os.listdir("/dev"))
                   if stat.S_ISBLK(os.lstat(os.path.join("/dev", n)).st_mode)]
        wanted = sum(len(cls.disks(name)) for name in cases + ["smart-hang"])
        if len(devices) < wanted:
            raise unittest.SkipTest("NRPE's vintrel needs %d block devices in /dev" % wanted)
        shutil.rmtree(SMARTCTL_DIR, ignore_errors=True)
        os.makedirs(SMARTCTL_DIR, 0o700)
        with open(os.path.join(SMARTCTL_DIR, "smartctl"), "w") as f:
            f.write(RECORDER)
        os.chmod(os.path.join(SMARTCTL_DIR, "smartctl"), 0o700)
        disks = {}
        for name in cases + ["smart-hang"]:
            tables = sorted(os.listdir(cls.smart_standin("nrpe", name)),
                            key=lambda f: int(f.split(".")[1]))
            disks[name] = []
            for table in [t for t in tables if t.startswith("out.")][:len(cls.disks(name))]:
                device = devices.pop(0)
                disks[name].append(device)
                base = os.path.basename(device)
                shutil.copyfile(os.path.join(cls.scratch, "smart-nrpe-" + name, table),
                                os.path.join(SMARTCTL_DIR, "out." + base))
                if name == "smart-hang":
                    with open(os.path.join(SMARTCTL_DIR, "sleep." + base), "w") as f:
                        f.write("60\n")
        return disks

    @classmethod
    def sweep(cls):
        if not kill_marked():
            raise AssertionError("processes left running: %s" % marked_pids())

    @classmethod
    def tearDownClass(cls):
        if RECORD and cls.records:
            with open(RECORD, "w") as f:
                f.write("\n".join(cls.records) + "\n")

    @classmethod
    def smart_standin(cls, engine, case, owner=None):
        """A folder of scripted smartctl answers; several rounds, in case an engine
        checks a service more than once. owner, a user ID, gets the folder: the scripted
        smartctl writes there as the user that runs it."""
        d = os.path.join(cls.scratch, "smart-%s-%s" % (engine, case))
        os.mkdir(d)
        ok = ["01-hdd-seagate-oos12000g-ok.txt", "02-hdd-wdc-hc550-ok.txt"]
        tables = {"smart-ok": ok, "smart-ok-blanks": ok, "smart-hang": ok[:1],
                  "smart-warning": ["13-hdd-seagate-realloc-9-paren.txt"],
                  "smart-unknown": ["19-nvme-samsung-970evoplus.txt"],
                  "smart-extended": ["19-nvme-samsung-970evoplus.txt",
                                     "15-hdd-hgst-helium-failing-now.txt"],
                  # smartctl's scan, then its three disks, in each round.
                  "smart-storage": ["../scan/nvme-sata-failed.txt", ok[0],
                                    "13-hdd-seagate-realloc-9-paren.txt",
                                    "19-nvme-samsung-970evoplus.txt"],
                  "smart-standby": ["../own/standby-sleep.txt"]}[case]
        for n in range(1, 8 * len(tables) + 1):
            shutil.copyfile(os.path.join(SMART_DATA, tables[(n - 1) % len(tables)]),
                            os.path.join(d, "out.%d" % n))
            if case == "smart-hang":
                with open(os.path.join(d, "sleep.%d" % n), "w") as f:
                    f.write("60\n")
        if owner is not None:
            os.chown(d, owner, -1)
        return d

    @staticmethod
    def disks(case):
        return {"smart-ok": ["/dev/sda", "/dev/sdb"], "smart-ok-blanks": ["/dev/sda", "/dev/sdb"],
                "smart-unknown": ["/dev/nvme0"],
                "smart-extended": ["/dev/nvme0", "/dev/sda"],
                "smart-storage": []}.get(case, ["/dev/sda"])

    def smart_options(self, case):
        """vintrel's -x and -s for each case, by the names of the Icinga 2 variables."""
        return {"smart-extended": ["vintrel_extended"],
                "smart-standby": ["vintrel_extended", "vintrel_standby"],
                "smart-storage": ["vintrel_scan", "vintrel_extended", "vintrel_perfdata"]
                }.get(case, [])

    def sample_memory(self):
        self.memory_seen.append(plugintest.kernel_memory())

    def check_memory(self, case, r):
        """What the engine recorded for quorlane on this machine: the figures that
        /proc/meminfo gave while the engine ran, and the state they call for."""
        line = MEMORY_LINE.match(r["plugin_output"])
        perf = MEMORY_PERFDATA.match(r["performance_data"])
        self.assertTrue(line and perf, r)
        state, percent, free, total = line.group(1), *(int(g) for g in line.groups()[1:])
        perf_free, warning, critical, perf_total = (int(g) for g in perf.groups())
        seen_free = [f for f, _ in self.memory_seen]
        slack = MEMORY_SLACK_MB_PER_SERVICE * len(self.cases)
        self.assertEqual({t for _, t in self.memory_seen}, {total}, r)
        self.assertGreaterEqual(free, min(seen_free) - slack, r)
        self.assertLessEqual(free, max(seen_free) + slack, r)
        self.assertEqual((perf_free, perf_total, percent),
                         (free, total, int(free / total * 100.0)), r)
        w, c = (int(t.rstrip("%")) for t in case.thresholds)
        self.assertEqual((warning, critical), (percent_of(total, w), percent_of(total, c)), r)
        expected = memory_state(free, warning, critical)
        self.assertEqual((r["current_state"], state), (str(expected), STATES[str(expected)]), r)
        # What the kernel said all along, where the figure leaves no doubt.
        possible = {memory_state(f, warning, critical) for f in seen_free}
        if case.state is not None:
            self.assertEqual(expected, case.state, r)
        elif len(possible) == 1:
            self.assertEqual({expected}, possible, r)

    def check_recorded(self, engine, recorded):
        for case in self.cases:
            with self.subTest(engine=engine, service=case.name):
                r = recorded[case.name]
                self.records.append("%s\t%s\t%s\t%s\t%s" % (
                    engine, case.name, STATES.get(r["current_state"], r["current_state"]),
                    r["plugin_output"], r["performance_data"]))
                if case.timeout:
                    state, output, long_output = ENGINE_TIMEOUT[engine]
                    self.assertEqual(r["current_state"], state, r)
                    self.assertRegex(r["plugin_output"], output)
                    self.assertEqual(r["long_plugin_output"], long_output, r)
                    self.assertEqual(r["performance_data"], "", r)
                    continue
                if case.output is None:
                    self.assertEqual(r["long_plugin_output"], "", r)
                    self.check_memory(case, r)
                    continue
                self.assertEqual(r["current_state"], str(case.state), r)
                self.assertEqual(r["plugin_output"], case.output, r)
                self.assertEqual(r["long_plugin_output"], "", r)
                self.assertEqual(TRANSFER_TIME.sub("T", r["performance_data"]), case.perfdata, r)
                if case.plugin == "quorlane-sysctl" and case.state != 3:
                    self.assertNotIn("|", r["plugin_output"])
                    self.assertTrue(r["performance_data"].startswith("memory="), r)

    def run_engine(self, engine, argv, d, started=None, recorded_then=None):
        """Runs the engine in the folder d until it has recorded a result for every
        service (started(proc) runs once it is started, recorded_then() once the results
        are in), stops it and all it left behind, and checks what it recorded."""
        self.memory_seen = [plugintest.kernel_memory()]

        def then():
            self.sample_memory()
            if recorded_then:
                recorded_then()

        recorded = run_engine(argv, d, [c.name for c in self.cases], started, then,
                              poll=self.sample_memory, sweep=kill_marked_except_servers)
        self.check_recorded(engine, recorded)

    # ---- Nagios 4 ---------------------------------------------------------------

    def nagios_binary(self):
        # The engine alone, unpacked: installing nagios4-core would bring other
        # projects' check plugins and a mail server along.
        return os.path.join(unpacked("nagios4-core"), "usr/sbin/nagios4")

    def nagios_config(self, d, objects):
        return nagios_config(d, objects, CHECK_TIMEOUT, {"$USER1$": self.plugin_dir},
                             [CONTRIB + "/nagios/quorlane-vintrel-belrask.cfg"])

    def nagios_verify(self, nagios, cfg):
        log = nagios_verify(nagios, cfg)
        self.assertIn("Total Warnings: 0", log)
        self.assertIn("Total Errors:   0", log)

    def test_nagios(self):
        nagios = self.nagios_binary()
        d = os.path.join(self.scratch, "nagios")
        os.mkdir(d)
        objects = [NAGIOS_OBJECTS]
        # A scripted build has its own smartctl answers for each service, and the sysctl
        # build its own PATH and figures; the commands of contrib/ cannot pass an
        # environment, so these do. The sysctl build's is contrib's quorlane with the
        # environment in front, in $ARG4$.
        with open(os.path.join(CONTRIB, "nagios/quorlane-vintrel-belrask.cfg")) as f:
            [quorlane_line] = re.findall(r"(?m)^ *command_line +\$USER1\$/quorlane (.*)$",
                                         f.read())
        objects.append("""
define command {
    command_name vintrel-scripted
    command_line /usr/bin/env SMARTCTL_STANDIN_DIR=$ARG1$ %s $ARG3$ $ARG2$
}
define command {
    command_name quorlane-sysctl
    command_line /usr/bin/env $ARG4$ %s %s
}
""" % (VINTREL_SCRIPTED, QUORLANE_SYSCTL, quorlane_line))
        for case in self.cases:
            if case.nrpe_of:
                command = "quorlane-vintrel-belrask-nrpe!%s!-p %d" % (case.nrpe_of, self.nrpe_port)
            elif case.plugin == "belrask":
                port, name = self.tftp_target(case)
                command = "belrask!%s!-p %d -t %d" % (name, port, TFTP_WAIT)
                command += "".join(" " + " ".join(filter(None, option)) for option in case.options)
            elif case.plugin == "quorlane":
                command = "quorlane!%s!%s" % case.thresholds
            elif case.plugin == "quorlane-sysctl":
                command = "quorlane-sysctl!%s!%s!%s!%s" % (
                    *case.thresholds, " ".join(case.options),
                    " ".join("%s=%s" % item for item in case.env.items()))
            else:
                options = {"vintrel_extended": "-x", "vintrel_standby": "-s",
                           "vintrel_scan": "-a", "vintrel_perfdata": "-p"}
                command = "vintrel-scripted!%s!%s!%s" % (
                    self.smart_standin("nagios", case.name), " ".join(self.disks(case.name)),
                    " ".join(options[o] for o in self.smart_options(case.name)))
            objects.append(nagios_service(case.name, command))
        cfg = self.nagios_config(d, "".join(objects))
        self.nagios_verify(nagios, cfg)

        self.run_engine("nagios", [nagios, cfg], d)

    # ---- Icinga 2 ---------------------------------------------------------------

    def icinga_validate(self, d, cfg, extra=()):
        log = icinga_verify(d, cfg, extra)
        self.assertNotIn("critical/", log)
        return log

    def test_icinga(self):
        plugintest.needs(ICINGA2, "icinga2-bin", "engines")
        d = os.path.join(self.scratch, "icinga")
        os.mkdir(d)
        q = icinga_string
        conf = ["const PluginDir = %s\n" % q(self.plugin_dir),
                "include <itl>\ninclude <plugins>\n",
                "include %s\n" % q(os.path.join(CONTRIB, "icinga2/quorlane-vintrel-belrask.conf")),
                self.icinga_api_config(d), icinga_base(d, CHECK_TIMEOUT),
                """
object CheckCommand "vintrel-scripted" {
  import "vintrel"
  command = [ %s ]
  env = { SMARTCTL_STANDIN_DIR = "$vintrel_standin_dir$" }
}
object CheckCommand "quorlane-sysctl" {
  import "quorlane"
  command = [ %s ]
  env = { PATH = "$quorlane_path$", SYSCTL_FIGURES = "$quorlane_figures$" }
}
""" % (q(VINTREL_SCRIPTED), q(QUORLANE_SYSCTL))]
        for case in self.cases:
            lines = ['object Service %s {' % q(case.name), '  import "fast"']
            if case.nrpe_of:
                # The command of the Icinga Template Library.
                lines += ['  check_command = "nrpe"', '  vars.nrpe_address = "127.0.0.1"',
                          "  vars.nrpe_port = %d" % self.nrpe_port,
                          "  vars.nrpe_command = %s" % q(case.nrpe_of)]
            elif case.plugin == "belrask":
                port, name = self.tftp_target(case)
                lines += ['  check_command = "belrask"', "  vars.belrask_file = %s" % q(name),
                          "  vars.belrask_port = %d" % port,
                          "  vars.belrask_timeout = %d" % TFTP_WAIT]
                lines += ["  vars.%s = %s" % (BELRASK_VARIABLES[option],
                                              "true" if value is None else q(value))
                          for option, value in case.options]
            elif case.plugin in ("quorlane", "quorlane-sysctl"):
                w, c = case.thresholds
                lines += ['  check_command = %s' % q(case.plugin),
                          "  vars.quorlane_warning = %s" % q(w),
                          "  vars.quorlane_critical = %s" % q(c)]
                if case.env:
                    lines += ["  vars.quorlane_path = %s" % q(case.env["PATH"]),
                              "  vars.quorlane_figures = %s"
                              % q(case.env.get("SYSCTL_FIGURES", ""))]
                lines += ["  vars.%s = true" % QUORLANE_VARIABLES[option]
                          for option in case.options]
            else:
                disks = [q(x) for x in self.disks(case.name)]
                lines += ['  check_command = "vintrel-scripted"',
                          "  vars.vintrel_standin_dir = %s"
                          % q(self.smart_standin("icinga", case.name)),
                          "  vars.vintrel_disks = %s"
                          % (q(" ".join(self.disks(case.name))) if case.name == "smart-ok-blanks"
                             else "[ %s ]" % ", ".join(disks))]
                lines += ["  vars.%s = true" % o for o in self.smart_options(case.name)]
            conf.append("\n".join(lines) + "\n}\n")
        cfg = os.path.join(d, "icinga2.conf")
        with open(cfg, "w") as f:
            f.write("".join(conf))
        self.icinga_validate(d, cfg)

        # Icinga spreads first checks over a minute; a forced check runs at once.
        parsed = {}
        self.run_engine("icinga", [ICINGA2, "daemon"] + icinga_args(d, cfg), d,
                        lambda proc: force_checks(os.path.join(d, "icinga2.cmd"), proc,
                                                     [c.name for c in self.cases]),
                        lambda: parsed.update(self.icinga_parsed_perfdata()))
        self.check_parsed(parsed)

    # Icinga's REST API: what it recorded for a service, and its own parser applied to that.
    API_NODE = "plugin-integration"
    API_USER = "plugin-integration"

    def icinga_api_config(self, d):
        """The API listener, on a free loopback port, with a certificate of its own."""
        certs = os.path.join(d, "lib", "certs")
        os.makedirs(certs)
        key = os.path.join(certs, self.API_NODE + ".key")
        cert = os.path.join(certs, self.API_NODE + ".crt")
        user, group = user_and_group()
        run = plugintest.run([ICINGA2, "pki", "new-cert", "--cn", self.API_NODE, "--key", key,
                              "--cert", cert, "-DConfiguration.RunAsUser=" + user,
                              "-DConfiguration.RunAsGroup=" + group],
                             marked_env(), stderr=subprocess.STDOUT)
        self.assertEqual(run.status, 0, run.stdout.decode(errors="replace"))
        shutil.copyfile(cert, os.path.join(certs, "ca.crt"))
        self.api_port = free_tcp_port()
        self.api_password = base64.b32encode(os.urandom(10)).decode()
        q = icinga_string
        return """
const NodeName = %s
object Endpoint NodeName { }
object Zone "master" { endpoints = [ NodeName ] }
object ApiListener "api" { bind_host = "127.0.0.1"; bind_port = %d }
object ApiUser %s { password = %s; permissions = [ "objects/query/Service", "console" ] }
""" % (q(self.API_NODE), self.api_port, q(self.API_USER), q(self.api_password))

    def icinga_api(self, path, body=None):
        return icinga_api(self.api_port, self.API_USER, self.api_password, path, body)

    def icinga_parsed_perfdata(self):
        """By service: the performance data as Icinga keeps it in the last check result,
        and each value as its parse_performance_data parses it."""
        results = {}
        for case in self.cases:
            if not case.parsed:
                continue
            found = self.icinga_api("objects/services?service=testhost!%s&attrs=last_check_result"
                                    % case.name)
            raw = found[0]["attrs"]["last_check_result"]["performance_data"]
            script = ('get_service("testhost", %s).last_check_result.performance_data'
                      '.map(value => parse_performance_data(value))' % json.dumps(case.name))
            executed = self.icinga_api("console/execute-script",
                                       {"command": script, "session": MARK_VALUE})
            self.assertEqual(executed[0]["code"], 200, executed)
            results[case.name] = raw, executed[0]["result"]
        return results

    def check_parsed(self, parsed):
        for case in self.cases:
            if not case.parsed:
                continue
            with self.subTest(engine="icinga", service=case.name, parsed=True):
                raw, values = parsed[case.name]
                self.records.append("icinga-parsed\t%s\t%s\t%s" % (
                    case.name, json.dumps(raw), json.dumps(values, sort_keys=True)))
                self.assertEqual([TRANSFER_TIME.sub("T", v) for v in raw], case.perfdata.split())
                took = TRANSFER_TIME.search(raw[0])
                expected = [dict(v, value=float(took.group()) if v["value"] == "T" else v["value"])
                            for v in case.parsed]
                self.assertEqual(values, expected)

    # ---- NRPE ---------------------------------------------------------------------

    def test_nrpe(self):
        """check_nrpe against Debian's NRPE: vintrel runs through its set-user-ID copy as
        root for NRPE's own user; contrib's commands are there and run the plugins; and what
        NRPE and check_nrpe answer when a plugin outlasts their timeouts."""
        if self.nrpe is None:
            self.skipTest(self.nrpe_skip)
        smart_ok = self.nrpe_case("smart-ok")
        run = self.check_nrpe("-c", "smart-ok")
        self.assertEqual((run.stdout, run.status), ((smart_ok.output + "\n").encode(), 0), run)
        with open(os.path.join(SMARTCTL_DIR, "calls")) as f:
            calls = [line.split() for line in f]
        self.assertIn(self.nrpe_disks["smart-ok"], [[c[0] for c in calls[i:i + 2]]
                                                   for i in range(len(calls) - 1)])
        # smartctl ran for NRPE's user wholly as root: real, effective, saved and file
        # system user.
        self.assertEqual({tuple(c[1:5]) for c in calls}, {("0", "0", "0", "0")}, calls)

        # contrib's own commands: quorlane on this machine's figures; vintrel on disks
        # that are not here, or that the scripted smartctl knows nothing of.
        run = self.check_nrpe("-c", "quorlane")
        line = MEMORY_LINE.match(run.stdout.decode().split(" |")[0])
        self.assertTrue(line, run)
        self.assertEqual(run.status, int({v: k for k, v in STATES.items()}[line.group(1)]), run)
        run = self.check_nrpe("-c", "vintrel")
        self.assertEqual((run.stdout, run.status), (b"Error reading SMART data from disk\n", 3))
        self.records.append("nrpe\tcontrib-vintrel\t%d\t%s"
                            % (run.status, run.stdout.decode().strip()))
        # belrask against the test's TFTP server, which the command names as the host's.
        run = self.check_nrpe("-c", "belrask")
        self.assertEqual((run.stdout, run.status),
                         (b"TFTP OK - present.bin retrieved successfully\n", 0), run)
        self.records.append("nrpe\tcontrib-belrask\t%d\t%s"
                            % (run.status, run.stdout.decode().strip()))
        # A storage server's: the disks of root's own scan, as listed, with their figures.
        # The controller's virtual drive, which the command leaves out, has no answer.
        answers = {"--scan-open": "/dev/sda -d scsi # /dev/sda, SCSI device\n"
                                  "/dev/bus/0 -d megaraid,8 # /dev/bus/0 [megaraid_disk_08], "
                                  "SCSI device\n/dev/vintrel-sat -d sat # /dev/vintrel-sat [SAT], "
                                  "ATA device\n",
                   "0": ("20-sas-hgst-hus726040al5210.txt", "SMART Health Status: OK\n\n"),
                   "vintrel-sat": ("01-hdd-seagate-oos12000g-ok.txt",
                                   "SMART overall-health self-assessment test result: PASSED\n\n")}
        section = "=== START OF READ SMART DATA SECTION ===\n"
        for name, answer in answers.items():
            if isinstance(answer, tuple):
                with open(os.path.join(SMART_DATA, answer[0])) as f:
                    answer = f.read().replace(section, section + answer[1], 1)
            with open(os.path.join(SMARTCTL_DIR, "out." + name), "w") as f:
                f.write(answer)
        with open(os.path.join(SMARTCTL_DIR, "calls")) as f:
            before = len(f.readlines())
        run = self.check_nrpe("-c", "vintrel-storage")
        with open(os.path.join(SMARTCTL_DIR, "calls")) as f:
            self.assertEqual(sorted(line.split()[0] for line in f.readlines()[before:]),
                             ["--scan-open", "/dev/bus/0", "/dev/vintrel-sat"])
        # Those of the check's thresholds, with the temperature each disk's line names; the
        # health verdicts are read, and the virtual drive is not asked about.
        self.assertEqual((run.stdout.decode(), run.status), (
            "SMART OK - disk status: 2 disks OK\n"
            "/dev/bus/0[megaraid,8]: OK grown_defects:0 temperature:40\n"
            "/dev/vintrel-sat: OK reallocated_count:0 current_pending:0 offline_uncorrectable:0 "
            "temperature:38 |bus_0_megaraid_8__grown_defects=0;0;;0; "
            "bus_0_megaraid_8__temperature=40;~:49;~:59;; vintrel-sat_reallocated=0;50;;0; "
            "vintrel-sat_pending=0;;0;0; vintrel-sat_uncorrectable=0;;0;0; "
            "vintrel-sat_temperature=38;~:49;~:59;;\n", 0))

        # smartctl that does not answer: NRPE ends the command at its command_timeout, and
        # check_nrpe gives up at its own -t when that comes first.
        answers = [("nrpe-timeout", "20", (b"NRPE: Command timed out after %d seconds\n"
                                           % NRPE_COMMAND_TIMEOUT, 3)),
                   ("check-nrpe-timeout", "2",
                    (b"CHECK_NRPE STATE CRITICAL: Socket timeout after 2 seconds.\n", 2))]
        for what, wait, expected in answers:
            with self.subTest(what):
                started = time.monotonic()
                run = self.check_nrpe("-t", wait, "-c", "smart-hang")
                self.records.append("nrpe\t%s\t%d\t%s\t%.1f s" % (
                    what, run.status, run.stdout.decode().strip(), time.monotonic() - started))
                self.assertEqual((run.stdout, run.status), expected)
        # What NRPE ended or check_nrpe left behind, still waiting for smartctl.
        self.assertTrue(kill_marked_except_servers(), "processes outlived the timeouts")

    # ---- Debian's own configuration ------------------------------------------------

    def nagios_debian(self, name, ours=False):
        """Runs nagios -v on Debian's configuration of nagios4 (nagios4-common's, with the
        check_nrpe commands of nagios-nrpe-plugin) in a private folder, with ours: the
        package's commands where it puts them and its examples copied in as the README
        says. Returns (problems, counts, root): the error and warning lines, and what Nagios
        counted ("services": 8, ...)."""
        root = os.path.join(self.scratch, "debian-nagios-" + name)
        shutil.copytree(os.path.join(unpacked("nagios4-common"), "etc"), root + "/etc")
        shutil.copytree(os.path.join(unpacked("nagios-nrpe-plugin"), "etc/nagios-plugins"),
                        root + "/etc/nagios-plugins")
        for folder in ("var/lib/nagios4/spool/checkresults", "var/lib/nagios4/rw",
                       "var/log/nagios4", "run/nagios4"):
            os.makedirs(os.path.join(root, folder))
        cfg = root + "/etc/nagios4/nagios.cfg"
        with open(cfg) as f:
            text = f.read()
        for path in ("/etc/nagios4", "/etc/nagios-plugins", "/var/lib/nagios4", "/var/log/nagios4"):
            text = text.replace("=" + path, "=" + root + path)
        user, group = user_and_group()
        for key, value in (("lock_file", root + "/run/nagios4/nagios4.pid"),
                           ("temp_path", root + "/run"), ("nagios_user", user),
                           ("nagios_group", group), ("use_syslog", "0"),
                           ("check_for_updates", "0")):
            text = re.sub(r"(?m)^%s=.*$" % key, "%s=%s" % (key, value), text)
        with open(cfg, "w") as f:
            f.write(text)
        if ours:
            install_as_package_does("nagios", root)
            copy_as_readme_says("nagios", root)
        return self.nagios_checks(cfg, root) + (root,)

    def nagios_checks(self, cfg, root):
        run = plugintest.run([self.nagios_binary(), "-v", cfg], marked_env(),
                             stderr=subprocess.STDOUT)
        log = run.stdout.decode(errors="replace").replace(root, "ROOT")
        self.assertIn("Total Errors:", log)
        problems = sorted(line for line in log.splitlines()
                          if line.startswith(("Error:", "Warning:")))
        counts = {what: int(n) for n, what in re.findall(r"Checked (\d+) ([a-z ]+)\.", log)}
        return problems, counts

    def test_nagios_debian_layout(self):
        """The package's Nagios commands where it puts them and its services example copied
        into Debian's nagios4 configuration as the README says, beside the stock files:
        Nagios loads all of them, the example with the hosts it defines, and they add no
        error and no warning to those of the stock files alone (here, without the
        monitoring-plugins package, the stock services lack their commands). So it is, too,
        after the README's command for plugins installed from source."""
        stock, stock_counts, _ = self.nagios_debian("stock")
        problems, counts, root = self.nagios_debian("contrib", ours=True)
        self.assertEqual(problems, stock)
        # Two commands, check_nrpe's, come from nagios-nrpe-plugin's configuration.
        self.assertEqual((counts["commands"], counts["services"], counts["hosts"]),
                         (stock_counts["commands"] + 4, stock_counts["services"] + 7,
                          stock_counts["hosts"] + 2), counts)
        as_source_install("nagios", root)
        with open(root + "/etc/nagios-plugins/config/quorlane-vintrel-belrask.cfg") as f:
            lines = re.findall(r"(?m)^ *command_line +(\S+)", f.read())
        self.assertEqual(lines, ["/usr/local/libexec/nagios/" + p
                                 for p in ("quorlane", "vintrel", "belrask")]
                         + ["$USER1$/check_nrpe"])
        self.assertEqual(self.nagios_checks(root + "/etc/nagios4/nagios.cfg", root),
                         (problems, counts))

    def icinga_debian(self, name, hosts=None):
        """Validates Debian's configuration of Icinga 2 (icinga2-common's, with its
        template library) in a private folder, with the package's CheckCommands where it
        puts them, among the template library's, and its examples copied in as the README
        says, unless hosts is None, and the given objects beside them. Returns (warnings,
        objects, root)."""
        plugintest.needs(ICINGA2, "icinga2-bin", "engines")
        package = unpacked("icinga2-common")
        root = os.path.join(self.scratch, "debian-icinga-" + name)
        shutil.copytree(package + "/etc/icinga2", root + "/etc/icinga2")
        shutil.copytree(package + "/usr/share/icinga2/include", root + "/usr/share/icinga2/include")
        if hosts is not None:
            install_as_package_does("icinga", root)
            copy_as_readme_says("icinga", root)
            with open(root + "/etc/icinga2/conf.d/test-hosts.conf", "w") as f:
                f.write(hosts)
        return self.icinga_checks(root, root) + (root,)

    def icinga_checks(self, root, package):
        cfg = root + "/etc/icinga2/icinga2.conf"
        log = self.icinga_validate(
            root, cfg, ["-DConfiguration.IncludeConfDir=%s/usr/share/icinga2/include" % package])
        warnings = sorted(re.sub(r"^\[[^]]*\] ", "", line).replace(root, "ROOT")
                          for line in log.splitlines() if "warning/" in line)
        return warnings, icinga_objects(root + "/cache/icinga2.debug")

    def test_icinga_debian_layout(self):
        """The package's CheckCommands where it puts them and its examples copied into
        Debian's configuration as the README says, beside the stock files: the configuration is valid and warns of nothing the
        stock files alone do not; our commands are there, and the example services apply to
        the hosts meant: memory and disks on the monitoring server's own host and, through
        command_endpoint, on an agent's, never on a host without one. So it is, too, after
        the README's command for plugins installed from source."""
        stock, stock_objects, _ = self.icinga_debian("stock")
        hosts = """
object Host "bootserver" {
  import "generic-host"
  address = "127.0.0.1"
  vars.tftp_file = "pxelinux.0"
}
object Host "no-agent" {
  import "generic-host"
  address = "127.0.0.1"
  vars.os = "Linux"
  vars.smart_disks = [ "/dev/sda" ]
}
object Host "nrpehost" {
  import "generic-host"
  address = "127.0.0.1"
  vars.nrpe = true
  vars.smart_scan = true
}
"""
        warnings, objects, root = self.icinga_debian("contrib", hosts)
        self.assertEqual(warnings, stock)
        [node] = [o["name"] for o in stock_objects if o["type"] == "Host"]
        ours = {"quorlane", "vintrel", "belrask"}
        self.assertEqual({o["name"] for o in objects if o["type"] == "CheckCommand"},
                         {o["name"] for o in stock_objects if o["type"] == "CheckCommand"} | ours)
        services = {(o["properties"]["host_name"], o["properties"]["name"]):
                    (o["properties"]["check_command"], o["properties"]["command_endpoint"])
                    for o in objects
                    if o["type"] == "Service" and o["properties"]["check_command"] in ours}
        agent = "storage1.example.org"
        self.assertEqual(services, {(node, "MEMORY"): ("quorlane", ""),
                                    (agent, "MEMORY"): ("quorlane", agent),
                                    (agent, "SMART"): ("vintrel", agent),
                                    ("bootserver", "TFTP"): ("belrask", "")})
        # Through NRPE, the storage command with a check_nrpe timeout that fits it.
        nrpe = {(o["properties"]["host_name"], o["properties"]["name"]):
                (o["properties"]["vars"]["nrpe_command"],
                 o["properties"]["vars"].get("nrpe_timeout"))
                for o in objects
                if o["type"] == "Service" and o["properties"]["check_command"] == "nrpe"}
        self.assertEqual(nrpe, {("nrpehost", "MEMORY"): ("quorlane", None),
                                ("nrpehost", "SMART"): ("vintrel-storage", 50)})
        as_source_install("icinga", root)
        _, objects = self.icinga_checks(root, root)
        commands = {o["name"]: o["properties"]["command"] for o in objects
                    if o["type"] == "CheckCommand" and o["name"] in ours}
        self.assertEqual(commands, {p: ["/usr/local/libexec/nagios/" + p] for p in ours})


def kill_marked_except_servers():
    """After an engine stops: ends what it left behind (a check still running, a
    worker), keeping the TFTP server and its transfers, and NRPE, for the next engine."""
    servers = plugintest.group_members(Engines.tftpd.proc.pid)
    if Engines.nrpe is not None:
        servers |= plugintest.group_members(Engines.nrpe.pid)
    return kill_marked(keep=servers)


if __name__ == "__main__":
    plugintest.main()
