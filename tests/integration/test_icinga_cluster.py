"""The plugins under Icinga 2's distributed monitoring: a master and an agent, two icinga2
daemons on one machine, each with folders of its own and running as the user Debian's
package runs it as (nagios), joined over loopback by certificates of a CA of the test's
own. The master's services run on the agent (command_endpoint): contrib's CheckCommands on
both sides as they are, contrib's example services and its agent example made this
agent's, as an operator makes them. For every check the master's REST API must show what
the plugin prints when run here with the same command line (the one the agent reports):
the state, the line and the performance data, and "agent" as the check's source. A hung
smartctl must be ended by the timeout that applies on the agent, with nothing of it left
running; when the agent stops, the master's cluster-zone check must tell. Nothing may be
written outside the test's folder.

What the master recorded, and when, goes to the file CLUSTER_RECORD, if set, and to
standard error."""
import grp
import json
import os
import pwd
import re
import shutil
import signal
import stat
import subprocess
import sys
import time
import unittest

import plugintest
from enginetest import (ICINGA2, MEMORY_LINE, MEMORY_PERFDATA, OWN_CHILDREN, RECORDER, STATES,
                        TRANSFER_TIME, UNMARKED_PATHS, check_account, free_tcp_port,
                        icinga_api, kill_marked, marked_env, marked_pids, memory_state,
                        percent_of, silent_server, tftp_root)

QUORLANE = plugintest.program("quorlane")
BELRASK = plugintest.program("belrask")
VINTREL_CLUSTER = plugintest.program("vintrel-cluster")
# Where vintrel-cluster runs smartctl: the test writes RECORDER there.
SMARTCTL_DIR = os.environ.get("CLUSTER_SMARTCTL_DIR", "")
RECORD = os.environ.get("CLUSTER_RECORD")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CONTRIB = os.path.join(SOURCE, "contrib/icinga2")
SMART_DATA = os.path.join(SOURCE, "vintrel/test/data")

# vintrel's options in every case but contrib's own SMART service, each with the Icinga 2
# variable of contrib's CheckCommand that sets it.
VINTREL_OPTIONS = {"-x": "vintrel_extended", "-p": "vintrel_perfdata"}
TFTP_WAIT = 1  # belrask's -t
# Icinga sends SIGTERM at a check's timeout and SIGKILL at 1.1 times it: these leave vintrel
# at least 0.8 s to end smartctl and itself, which a loaded machine has needed.
SERVICE_TIMEOUT = 8  # check_timeout of the master's service that hangs
# The timeouts of a CheckCommand that master and agent both define: the agent's applies.
MASTER_COMMAND_TIMEOUT, AGENT_COMMAND_TIMEOUT = 5, 10
TIMED_OUT = "<Timeout exceeded.><Terminated by signal 15 (Terminated).>"
# How far quorlane's free MB may lie from what /proc/meminfo said while the checks ran: they
# run side by side, and each takes a few MB from what quorlane reads.
MEMORY_SLACK_MB = 256
# What Debian's packages keep of Icinga 2 outside the test's folder: nothing there, nor in
# the home of Icinga's user, may change.
SYSTEM_FOLDERS = ("/etc/icinga2", "/var/lib/icinga2", "/var/log/icinga2", "/var/cache/icinga2",
                  "/var/spool/icinga2", "/run/icinga2")
# The disks the agent's vintrel reads, by role, and the scripted smartctl's answer for each.
DISK_TABLES = {"warning": "smartctl/13-hdd-seagate-realloc-9-paren.txt",
               "ok": "smartctl/01-hdd-seagate-oos12000g-ok.txt",
               "nvme": "own/nvme-media-errors.txt",
               "hang": "smartctl/01-hdd-seagate-oos12000g-ok.txt",
               "hang-command": "smartctl/01-hdd-seagate-oos12000g-ok.txt",
               "limit": "smartctl/01-hdd-seagate-oos12000g-ok.txt"}
# The disks whose smartctl does not answer.
HANGING = ("hang", "hang-command", "limit")
ZERO = "reallocated_count:0 current_pending:0 offline_uncorrectable:0"
NINE = "reallocated_count:9 current_pending:0 offline_uncorrectable:0"


def folder_state(root):
    """Every entry below root with its type, mode, size and modification time."""
    entries = {}
    for folder, dirs, files in os.walk(root):
        for path in [folder] + [os.path.join(folder, name) for name in dirs + files]:
            try:
                s = os.lstat(path)
            except OSError:
                continue
            entries[path] = (stat.S_IFMT(s.st_mode), s.st_mode, s.st_size, s.st_mtime_ns)
    return entries


def icinga_reading(stdout):
    """The output and the performance data that Icinga 2 takes from a plugin's line: the
    text before the first |, and the values after it, split at blanks."""
    text, _, perfdata = stdout.decode().rstrip("\n").partition("|")
    return text, perfdata.split()


def described(pids):
    """The state and command line of each process that has not ended."""
    found = []
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                found.append((pid, state, f.read().replace(b"\0", b" ").decode()))
        except OSError:
            pass
    return found


def quoted(text):
    return json.dumps(text)


class Case:
    """One service of the master, run on the agent: the Icinga 2 lines that say what it runs,
    and the state and text (before the performance data) the master must show; the text of
    a quorlane case is None: it follows the machine's memory. Where the plugin ends, the
    master must show what it prints here (plugin true); else what the agent says instead."""

    def __init__(self, name, state, text, lines, plugin=True):
        self.name, self.state, self.text, self.lines = name, state, text, lines
        self.plugin = plugin


class IcingaCluster(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest("needs root: Icinga 2 changes to its own user")
        plugintest.needs(ICINGA2, "icinga2-bin", "engines")
        plugintest.needs(plugintest.TftpdHpa.binary, plugintest.TftpdHpa.package,
                         plugintest.TftpdHpa.group)
        cls.uid, cls.user, cls.group = check_account()
        home = pwd.getpwnam(cls.user).pw_dir  # nagios: /var/lib/nagios
        cls.system_before = {root: folder_state(root) for root in SYSTEM_FOLDERS + (home,)}
        cls.records = []
        cls.daemons = {}
        cls.scratch = plugintest.shared_folder("icinga-cluster-", setuid=True)
        cls.addClassCleanup(cls.remove_folders)
        cls.addClassCleanup(cls.stop_all)
        plugintest.on_abort(cls.abort)
        cls.write_recorder()
        cls.install_plugins()
        cls.start_tftp()
        cls.certificates()
        cls.configure()
        started = time.monotonic()
        for node in ("agent", "master"):
            cls.start_daemon(node)
        cls.wait_connected()
        cls.note("timing", "connected", "%.1f s after start" % (time.monotonic() - started))
        cls.memory_seen = [plugintest.kernel_memory()]
        forced = time.monotonic()
        cls.force([case.name for case in cls.cases] + ["AGENT"])
        cls.results = cls.wait_for_results([case.name for case in cls.cases] + ["AGENT"])
        cls.memory_seen.append(plugintest.kernel_memory())
        with open(os.path.join(SMARTCTL_DIR, "calls")) as f:
            cls.agent_calls = f.readlines()
        cls.agent_sleeping = cls.sleeping()
        cls.note("timing", "results", "%.1f s after the forced checks"
                 % (time.monotonic() - forced))

    # ---- the folder, the plugins, the TFTP server --------------------------------------

    @classmethod
    def write_recorder(cls):
        """RECORDER with the answers of DISK_TABLES, each disk a block device of this
        machine; cls.disks gives the device of each role."""
        devices = [os.path.join("/dev", n) for n in sorted(os.listdir("/dev"))
                   if stat.S_ISBLK(os.lstat(os.path.join("/dev", n)).st_mode)]
        if len(devices) < len(DISK_TABLES):
            raise unittest.SkipTest("the agent's vintrel needs %d block devices in /dev"
                                    % len(DISK_TABLES))
        cls.disks = dict(zip(DISK_TABLES, devices))
        shutil.rmtree(SMARTCTL_DIR, ignore_errors=True)
        os.makedirs(SMARTCTL_DIR, 0o700)
        UNMARKED_PATHS.append(SMARTCTL_DIR)
        with open(os.path.join(SMARTCTL_DIR, "smartctl"), "w") as f:
            f.write(RECORDER)
        os.chmod(os.path.join(SMARTCTL_DIR, "smartctl"), 0o700)
        for role, table in DISK_TABLES.items():
            name = os.path.basename(cls.disks[role])
            shutil.copyfile(os.path.join(SMART_DATA, table),
                            os.path.join(SMARTCTL_DIR, "out." + name))
        for role in HANGING:
            with open(os.path.join(SMARTCTL_DIR, "sleep." + os.path.basename(cls.disks[role])),
                      "w") as f:
                f.write("60\n")

    @classmethod
    def install_plugins(cls):
        """The agent's plugin folder, as a package installs it: vintrel set-user-ID root.
        The master's PluginDir is an empty folder: only the agent runs the plugins."""
        cls.plugin_dir = os.path.join(cls.scratch, "plugins")
        os.mkdir(cls.plugin_dir)
        os.chmod(cls.plugin_dir, 0o755)
        for name, path in (("quorlane", QUORLANE), ("belrask", BELRASK),
                           ("vintrel", VINTREL_CLUSTER)):
            shutil.copyfile(path, os.path.join(cls.plugin_dir, name))
            os.chmod(os.path.join(cls.plugin_dir, name), 0o755)
        os.chmod(os.path.join(cls.plugin_dir, "vintrel"), 0o4755)
        cls.master_plugin_dir = os.path.join(cls.scratch, "no-plugins")
        os.mkdir(cls.master_plugin_dir)
        os.chmod(cls.master_plugin_dir, 0o755)

    @classmethod
    def start_tftp(cls):
        cls.tftpd = plugintest.TftpdHpa(tftp_root(cls.scratch)).start()
        cls.addClassCleanup(cls.tftpd.stop)
        cls.silent = silent_server()
        cls.addClassCleanup(cls.silent.close)

    # ---- the two nodes -----------------------------------------------------------------

    @classmethod
    def node_dir(cls, node, sub=""):
        return os.path.join(cls.scratch, node, sub)

    @classmethod
    def node_args(cls, node):
        d = cls.node_dir(node)
        return ["-DConfiguration.DataDir=%s/lib" % d, "-DConfiguration.LogDir=%s/log" % d,
                "-DConfiguration.CacheDir=%s/cache" % d, "-DConfiguration.SpoolDir=%s/spool" % d,
                "-DConfiguration.InitRunDir=%s/run" % d, "-DConfiguration.ConfigDir=%s/etc" % d,
                "-DConfiguration.ZonesDir=%s/etc/zones.d" % d,
                "-DConfiguration.RunAsUser=" + cls.user, "-DConfiguration.RunAsGroup=" + cls.group]

    @classmethod
    def icinga(cls, node, *args):
        """Runs an icinga2 command for the node; every one of them changes to its user."""
        run = plugintest.run([ICINGA2, *args, *cls.node_args(node)], marked_env(),
                             stderr=subprocess.STDOUT)
        if run.status != 0:
            raise AssertionError("icinga2 %s: %s" % (" ".join(args),
                                                     run.stdout.decode(errors="replace")))
        return run.stdout.decode(errors="replace")

    @classmethod
    def certificates(cls):
        """A CA in the master's data folder; each node's key and certificate, signed by it,
        in the node's certs folder with the CA's certificate."""
        for node in ("master", "agent"):
            for sub in ("lib/certs", "log", "cache", "spool", "run", "etc"):
                os.makedirs(cls.node_dir(node, sub))
        cls.own_node_files()
        cls.icinga("master", "pki", "new-ca")
        for node in ("master", "agent"):
            certs = cls.node_dir(node, "lib/certs/")
            cls.icinga(node, "pki", "new-cert", "--cn", node, "--key", certs + node + ".key",
                       "--csr", certs + node + ".csr")
            cls.icinga("master", "pki", "sign-csr", "--csr", certs + node + ".csr",
                       "--cert", certs + node + ".crt")
            shutil.copyfile(cls.node_dir("master", "lib/ca/ca.crt"), certs + "ca.crt")

    @classmethod
    def configure(cls):
        cls.ports = {"master": free_tcp_port(), "agent": free_tcp_port()}
        cls.api_password = os.urandom(12).hex()
        cls.cases = cls.make_cases()
        for node in ("master", "agent"):
            shutil.copyfile(os.path.join(CONTRIB, "quorlane-vintrel-belrask.conf"),
                            cls.node_dir(node, "etc/quorlane-vintrel-belrask.conf"))
        shutil.copyfile(os.path.join(CONTRIB, "quorlane-vintrel-belrask-services.conf.example"),
                        cls.node_dir("master", "etc/quorlane-vintrel-belrask-services.conf"))
        with open(cls.node_dir("master", "etc/quorlane-vintrel-belrask-agent.conf"), "w") as f:
            f.write(cls.agent_example())
        files = {"master": cls.master_config(), "agent": cls.agent_config()}
        for node, text in files.items():
            with open(cls.node_dir(node, "etc/icinga2.conf"), "w") as f:
                f.write(text)
        cls.own_node_files()
        for node in files:
            cfg = cls.node_dir(node, "etc/icinga2.conf")
            log = cls.icinga(node, "daemon", "-C", "-c", cfg)
            # The examples' TFTP service is for hosts with a boot server; the agent has none.
            problems = [line for line in log.splitlines() if re.search(r"(warning|critical)/", line)
                        and not re.search(r"Apply rule 'TFTP' .* does not match anywhere", line)]
            if problems:
                raise AssertionError("icinga2 daemon -C for the %s: %s" % (node, log))

    @classmethod
    def own_node_files(cls):
        """Gives the node's user all of its folder, whatever the umask made of it."""
        for node in ("master", "agent"):
            for folder, _, files in os.walk(cls.node_dir(node)):
                for path in [folder] + [os.path.join(folder, f) for f in files]:
                    os.chown(path, cls.uid, -1)

    @classmethod
    def agent_example(cls):
        """contrib's agent example, made this agent's as its comment asks: its names, its
        address and port, and its disks."""
        with open(os.path.join(CONTRIB, "quorlane-vintrel-belrask-agent.conf.example")) as f:
            text = f.read()
        disks = "[ %s, %s ]" % (quoted(cls.disks["warning"]), quoted(cls.disks["ok"]))
        for old, new in (("storage1.example.org", "agent"), ("192.0.2.10", "127.0.0.1"),
                         ("port = 5665", "port = %d" % cls.ports["agent"]),
                         ('[ "/dev/sda", "/dev/sdb" ]', disks)):
            if old not in text:
                raise AssertionError("the agent example lacks %r" % old)
            text = text.replace(old, new)
        return text

    @classmethod
    def make_cases(cls):
        disks = cls.disks
        options = ["  vars.%s = true" % variable for variable in VINTREL_OPTIONS.values()]
        vintrel = ['  check_command = "vintrel"'] + options

        def vintrel_disks(*roles):
            return "  vars.vintrel_disks = [ %s ]" % ", ".join(quoted(disks[r]) for r in roles)

        def belrask(name, port):
            return ['  check_command = "belrask"', "  vars.belrask_file = %s" % quoted(name),
                    "  vars.belrask_port = %d" % port, "  vars.belrask_timeout = %d" % TFTP_WAIT,
                    "  vars.belrask_warning = 5", "  vars.belrask_critical = 9",
                    "  vars.belrask_size = 1000"]

        silent = cls.silent.getsockname()[1]
        return [
            # contrib's example services, on the host of its agent example.
            Case("MEMORY", None, None, []),
            Case("SMART", 1, "SMART WARNING - disk status: %s %s, %s %s"
                 % (disks["warning"], NINE, disks["ok"], ZERO), []),
            Case("memory-critical", 2, None,
                 ['  check_command = "quorlane"', '  vars.quorlane_warning = "101%"',
                  '  vars.quorlane_critical = "100%"']),
            Case("smart-warning", 1, "SMART WARNING - disk status: %s %s"
                 % (disks["warning"], NINE), vintrel + [vintrel_disks("warning")]),
            # Without -x, the NVMe disk would be UNKNOWN.
            Case("smart-critical", 2, "SMART CRITICAL - disk status: %s critical_warning:0x00 "
                 "media_errors:17 available_spare:100%% percentage_used:0%%, %s %s"
                 % (disks["nvme"], disks["warning"], NINE),
                 vintrel + [vintrel_disks("nvme", "warning")]),
            Case("tftp-present", 0, "TFTP OK - present.bin retrieved successfully",
                 belrask("present.bin", cls.tftpd.port)),
            Case("tftp-missing", 1, "TFTP WARNING - server answered with ERROR 1: File not found",
                 belrask("missing.bin", cls.tftpd.port)),
            Case("tftp-silent", 2, "TFTP CRITICAL - Timeout occurred",
                 belrask("present.bin", silent)),
            # smartctl hangs: the service's check_timeout ends it, and in the other the
            # agent's own CheckCommand's timeout, not the master's.
            Case("smart-hang", 3, TIMED_OUT,
                 vintrel + [vintrel_disks("hang"), "  check_timeout = %ds" % SERVICE_TIMEOUT],
                 plugin=False),
            # vintrel's own limit for each disk, within the agent's: its own line.
            Case("smart-limit", 3, "SMART UNKNOWN - disk status: %s status TIMEOUT"
                 % disks["limit"],
                 vintrel + [vintrel_disks("limit"), "  vars.vintrel_timeout = 1"]),
            Case("smart-hang-command", 3, TIMED_OUT,
                 ['  check_command = "vintrel-bounded"'] + options
                 + [vintrel_disks("hang-command")], plugin=False),
            # A CheckCommand that only the master knows.
            Case("master-only", 3, "Check command 'quorlane-master-only' does not exist.",
                 ['  check_command = "quorlane-master-only"'], plugin=False),
        ]

    @classmethod
    def master_config(cls):
        services = []
        for case in cls.cases:
            if case.lines:
                services.append("object Service %s {\n  import \"agent-check\"\n%s\n}\n"
                                % (quoted(case.name), "\n".join(case.lines)))
        return """
const NodeName = "master"
const ZoneName = "master"
const PluginDir = %(plugins)s
include <itl>
object Endpoint "master" { }
object Zone "master" { endpoints = [ "master" ] }
include "quorlane-vintrel-belrask.conf"
include "quorlane-vintrel-belrask-services.conf"
include "quorlane-vintrel-belrask-agent.conf"

object ApiListener "api" {
  bind_host = "127.0.0.1"
  bind_port = %(port)d
}
object ApiUser "test" {
  password = %(password)s
  permissions = [ "objects/query/Service", "objects/query/Endpoint", "actions/reschedule-check" ]
}
object CheckerComponent "checker" { }
object FileLogger "log" {
  path = %(log)s
  severity = "information"
}

/* Debian's templates, which the examples import; no check runs but the forced ones. */
template Host "generic-host" {
  check_command = "dummy"
  max_check_attempts = 1
  enable_active_checks = false
}
template Service "generic-service" {
  max_check_attempts = 1
  check_interval = 1h
  retry_interval = 1h
  enable_active_checks = false
}
template Service "agent-check" {
  import "generic-service"
  host_name = "agent"
  zone = "master"
  command_endpoint = "agent"
}
object CheckCommand "vintrel-bounded" {
  import "vintrel"
  timeout = %(master_timeout)ds
}
object CheckCommand "quorlane-master-only" {
  import "quorlane"
}
""" % {"plugins": quoted(cls.master_plugin_dir), "port": cls.ports["master"],
       "password": quoted(cls.api_password),
       "log": quoted(cls.node_dir("master", "log/icinga2.log")),
       "master_timeout": MASTER_COMMAND_TIMEOUT} + "".join(services)

    @classmethod
    def agent_config(cls):
        return """
const NodeName = "agent"
const ZoneName = "agent"
const PluginDir = %(plugins)s
object Endpoint "master" {
  host = "127.0.0.1"
  port = %(master_port)d
}
object Zone "master" { endpoints = [ "master" ] }
object Endpoint "agent" { }
object Zone "agent" {
  endpoints = [ "agent" ]
  parent = "master"
}
object ApiListener "api" {
  bind_host = "127.0.0.1"
  bind_port = %(port)d
  accept_commands = true
}
object FileLogger "log" {
  path = %(log)s
  severity = "information"
}
include "quorlane-vintrel-belrask.conf"
object CheckCommand "vintrel-bounded" {
  import "vintrel"
  timeout = %(agent_timeout)ds
}
""" % {"plugins": quoted(cls.plugin_dir), "master_port": cls.ports["master"],
       "port": cls.ports["agent"], "log": quoted(cls.node_dir("agent", "log/icinga2.log")),
       "agent_timeout": AGENT_COMMAND_TIMEOUT}

    @classmethod
    def start_daemon(cls, node):
        proc = plugintest.start([ICINGA2, "daemon", "-c", cls.node_dir(node, "etc/icinga2.conf"),
                                 *cls.node_args(node)], marked_env(), cwd=cls.node_dir(node),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        OWN_CHILDREN.add(proc.pid)
        cls.daemons[node] = proc

    @classmethod
    def stop_daemon(cls, node, grace=5):
        """Ends the node's daemon and every process of its group; returns what is left of
        them (the state and command line of each), nothing when all ended."""
        proc = cls.daemons.pop(node, None)
        if proc is None or plugintest.end(proc, grace):
            return []
        return described(plugintest.group_members(proc.pid))

    @classmethod
    def stop_all(cls, grace=5):
        """Both daemons and everything they started, the scripted smartctl's sleeps too."""
        for node in list(cls.daemons):
            cls.stop_daemon(node, grace)
        kill_marked()
        for pid in cls.sleeping():
            try:
                with open("/proc/%d/cmdline" % pid, "rb") as f:
                    if f.read().split(b"\0")[0] in (b"sleep", b"/bin/sh"):
                        os.kill(pid, signal.SIGKILL)
            except (FileNotFoundError, ProcessLookupError):
                pass

    @classmethod
    def remove_folders(cls):
        shutil.rmtree(cls.scratch, True)
        shutil.rmtree(SMARTCTL_DIR, True)

    @classmethod
    def abort(cls):
        cls.stop_all(grace=0)
        cls.remove_folders()

    @classmethod
    def sleeping(cls):
        """The process IDs of the scripted smartctl runs that hang, and of their sleeps."""
        try:
            with open(os.path.join(SMARTCTL_DIR, "sleeping")) as f:
                return [int(pid) for line in f for pid in line.split()]
        except FileNotFoundError:
            return []

    @classmethod
    def log_tail(cls, node, lines=30):
        try:
            with open(cls.node_dir(node, "log/icinga2.log"), errors="replace") as f:
                return "".join(f.readlines()[-lines:])
        except FileNotFoundError:
            return "(no log)"

    # ---- the master's REST API ---------------------------------------------------------

    @classmethod
    def api(cls, path, body=None):
        return icinga_api(cls.ports["master"], "test", cls.api_password, path, body)

    @classmethod
    def wait_until(cls, what, condition, timeout):
        """condition()'s first true value, looked for every 0.1 s; either daemon ending, or
        timeout seconds passing, fails the test with both logs."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for node, proc in cls.daemons.items():
                if proc.poll() is not None:
                    raise AssertionError("the %s's icinga2 exited with status %s:\n%s"
                                         % (node, proc.returncode, cls.log_tail(node)))
            value = condition()
            if value:
                return value
            time.sleep(0.1)
        raise AssertionError("%s: not within %d s\nmaster:\n%s\nagent:\n%s" % (
            what, timeout, cls.log_tail("master"), cls.log_tail("agent")))

    @classmethod
    def wait_connected(cls):
        def connected():
            try:
                return cls.api("objects/endpoints/agent?attrs=connected")[0]["attrs"]["connected"]
            except OSError:  # the API is not listening yet
                return False
        cls.wait_until("the master connected to the agent", connected, 30)

    @classmethod
    def force(cls, names):
        """A check of each of the agent host's services now."""
        done = cls.api("actions/reschedule-check", {
            "type": "Service", "force": True,
            "filter": "host.name == \"agent\" && service.name in %s" % json.dumps(names)})
        if sorted(r["code"] for r in done) != [200] * len(names):
            raise AssertionError("checks not rescheduled: %s" % done)

    @classmethod
    def services(cls):
        return {s["attrs"]["name"]: s["attrs"] for s in cls.api(
            "objects/services?attrs=name&attrs=last_check_result&attrs=force_next_check")}

    @classmethod
    def wait_for_results(cls, names, timeout=30):
        def all_in():
            cls.memory_seen.append(plugintest.kernel_memory())
            found = cls.services()
            return found if all(found[n]["last_check_result"] for n in names) else None
        return cls.wait_until("a result for every service", all_in, timeout)

    @classmethod
    def note(cls, *fields):
        cls.records.append("\t".join(str(f) for f in fields))

    @classmethod
    def tearDownClass(cls):
        text = "".join(line + "\n" for line in cls.records)
        print("\nwhat the master recorded:\n" + text, file=sys.stderr)
        if RECORD:
            with open(RECORD, "w") as f:
                f.write(text)

    # ---- the tests: unittest runs them in the order of their names, test_lost_agent last ----

    def run_here(self, command):
        """The Run of the command as the agent's user runs it."""
        gid = grp.getgrnam(self.group).gr_gid

        def as_check_user():
            os.setgroups([])
            os.setgid(gid)
            os.setuid(self.uid)
        return plugintest.run(command, marked_env(), timeout=30, preexec_fn=as_check_user)

    def result(self, name):
        r = self.results[name]["last_check_result"]
        # The master's own checks give their performance data parsed already.
        perfdata = [v if isinstance(v, str) else "%s=%s%s" % (v["label"], v["value"], v["unit"])
                    for v in r["performance_data"]]
        self.note(name, STATES.get(str(r["state"]), r["state"]), r["output"], " ".join(perfdata),
                  r["check_source"])
        return r

    def test_checks_through_agent(self):
        """Each plugin, run by the agent: the master shows the state, the line and the
        performance data that the same command line gives here, and the agent as the
        source; the agent ran vintrel set-user-ID root."""
        for case in self.cases:
            if not case.plugin:
                continue
            with self.subTest(case.name):
                r = self.result(case.name)
                self.assertEqual(r["check_source"], "agent", r)
                command = r["command"]
                self.assertEqual(os.path.dirname(command[0]), self.plugin_dir, r)
                here = self.run_here(command)
                text, perfdata = icinga_reading(here.stdout)
                if case.text is None:
                    self.check_memory(case, r, text, perfdata)
                    continue
                self.assertEqual((here.status, text.rstrip(" ")), (case.state, case.text), here)
                self.assertEqual((r["state"], r["exit_status"], r["output"]),
                                 (here.status, here.status, text), r)
                self.assertEqual([TRANSFER_TIME.sub("T", v) for v in r["performance_data"]],
                                 [TRANSFER_TIME.sub("T", v) for v in perfdata], r)
        # smartctl as root for the agent's user, as contrib's README says vintrel must run.
        calls = [line.split() for line in self.agent_calls]
        # The disks of SMART, smart-warning, smart-critical and the three that hang.
        self.assertEqual(len(calls), 2 + 1 + 2 + 3, calls)
        self.assertEqual({c[2] for c in calls}, {"0"}, calls)

    def memory_figures(self, output, perfdata):
        line = MEMORY_LINE.match(output.rstrip(" "))
        perf = MEMORY_PERFDATA.match(perfdata[0]) if len(perfdata) == 1 else None
        self.assertTrue(line and perf, (output, perfdata))
        free, warning, critical, total = (int(g) for g in perf.groups())
        self.assertEqual((int(line.group(3)), int(line.group(4))), (free, total), output)
        return {"word": line.group(1), "percent": int(line.group(2)), "free": free,
                "total": total, "warning": warning, "critical": critical}

    def check_memory(self, case, r, text, perfdata):
        """quorlane on the agent: this machine's figures of /proc/meminfo, within what the
        checks themselves take, and otherwise the line that quorlane prints here."""
        master, here = (self.memory_figures(r["output"], r["performance_data"]),
                        self.memory_figures(text, perfdata))
        for key in ("total", "warning", "critical"):
            self.assertEqual(master[key], here[key], (r, text))
        seen_free = [free for free, _ in self.memory_seen]
        self.assertEqual({total for _, total in self.memory_seen}, {master["total"]})
        self.assertGreaterEqual(master["free"], min(seen_free) - MEMORY_SLACK_MB, r)
        self.assertLessEqual(master["free"], max(seen_free) + MEMORY_SLACK_MB, r)
        self.assertEqual(master["percent"], int(master["free"] / master["total"] * 100.0), r)
        command = r["command"]
        w, c = (int(command[command.index(o) + 1].rstrip("%")) for o in ("-w", "-c"))
        if case.name == "MEMORY":
            self.assertEqual((w, c), (10, 5), command)  # contrib's example service
        self.assertEqual((master["warning"], master["critical"]),
                         (percent_of(master["total"], w), percent_of(master["total"], c)), r)
        state = memory_state(master["free"], master["warning"], master["critical"])
        self.assertEqual((r["state"], r["exit_status"], master["word"]),
                         (state, state, STATES[str(state)]), r)
        if case.state is not None:
            self.assertEqual(state, case.state, r)

        def figures_as_here(output, performance):
            old = "%d%% free (%d MB" % (master["percent"], master["free"])
            new = "%d%% free (%d MB" % (here["percent"], here["free"])
            return (output.replace(old, new), [performance[0].replace(
                "memory=%dMB" % master["free"], "memory=%dMB" % here["free"])])
        self.assertEqual(figures_as_here(r["output"], r["performance_data"]), (text, perfdata))

    def test_agent_lacks_command(self):
        """A CheckCommand that only the master defines: the agent answers UNKNOWN."""
        case = next(case for case in self.cases if case.name == "master-only")
        r = self.result(case.name)
        self.assertEqual((r["state"], r["output"], r["check_source"]),
                         (case.state, case.text, "agent"), r)

    def test_check_timeout(self):
        """smartctl hangs on the agent: the service's check_timeout, which the master sends,
        ends vintrel, and where the service sets none, the timeout of the agent's own
        CheckCommand, not the master's; nothing of smartctl is left running."""
        pattern = (r"warning/Process: Terminating process \d+ \(%s[^)]* '(%s)'\) "
                   r"after timeout of (\d+) seconds" % (
                       re.escape("'%s'" % os.path.join(self.plugin_dir, "vintrel")),
                       "|".join(re.escape(self.disks[r]) for r in ("hang", "hang-command"))))

        def ended():  # Icinga writes its log a little later
            with open(self.node_dir("agent", "log/icinga2.log"), errors="replace") as f:
                found = re.findall(pattern, f.read())
            return found if len(found) == 2 else None
        found = dict(self.wait_until("the agent's log of its timeouts", ended, 10))
        for name, role in (("smart-hang", "hang"), ("smart-hang-command", "hang-command")):
            r = self.result(name)
            self.assertEqual((r["state"], r["output"], r["performance_data"], r["check_source"]),
                             (3, TIMED_OUT, [], "agent"), r)
            self.note(name, "ended by the agent after", "%s s" % found[self.disks[role]])
        self.assertEqual(found, {self.disks["hang"]: str(SERVICE_TIMEOUT),
                                 self.disks["hang-command"]: str(AGENT_COMMAND_TIMEOUT)})
        # Each hung run started one sleep, and neither it nor its smartctl outlived vintrel,
        # nor did they where vintrel's own -t ended them.
        sleeping = self.agent_sleeping
        self.assertEqual(len(sleeping), 2 * len(HANGING), sleeping)
        started = time.monotonic()
        self.wait_until("no smartctl left running",
                        lambda: not [pid for pid in sleeping if plugintest.running(pid)], 10)
        self.note("smart-hang", "smartctl and its sleep ended",
                  "%.1f s after the results" % (time.monotonic() - started))

    def test_lost_agent(self):
        """The agent stops: the master's cluster-zone check turns CRITICAL at once, while a
        forced check of the agent's own services leaves their last result as it was."""
        r = self.result("AGENT")
        self.assertEqual((r["state"], r["check_source"]), (0, "master"), r)
        self.assertRegex(r["output"], r"\AZone 'agent' is connected\.")
        before = self.services()["MEMORY"]
        self.assertEqual(self.stop_daemon("agent"), [], "the agent left processes running")
        stopped = time.monotonic()

        def zone_critical():
            self.force(["AGENT"])
            found = self.services()
            return found if found["AGENT"]["last_check_result"]["state"] == 2 else None
        found = self.wait_until("cluster-zone CRITICAL", zone_critical, 10)
        r = found["AGENT"]["last_check_result"]
        self.note("AGENT", STATES[str(r["state"])], r["output"], "",
                  "%.1f s after the agent stopped" % (time.monotonic() - stopped))
        self.assertRegex(r["output"], r"\AZone 'agent' is not connected\. Log lag: ")
        # A forced check of MEMORY is taken (the checker clears the flag) and records nothing.
        self.force(["MEMORY"])
        self.wait_until("MEMORY's forced check taken",
                        lambda: not self.services()["MEMORY"]["force_next_check"], 10)
        self.assertEqual(self.services()["MEMORY"]["last_check_result"],
                         before["last_check_result"])
        self.note("MEMORY", "kept its last result", "after a forced check without the agent")

        self.assertEqual(self.stop_daemon("master"), [], "the master left processes running")
        self.assertEqual(described(marked_pids()), [], "processes outlived both daemons")
        self.assertEqual([pid for pid in self.sleeping() if plugintest.running(pid)], [])
        for root, entries in self.system_before.items():
            self.assertEqual(folder_state(root), entries, "%s changed" % root)


if __name__ == "__main__":
    plugintest.main()
