"""What the integration tests share: the mark by which every process that an engine starts
is found and ended, the scripted smartctl of a set-user-ID vintrel, a TFTP folder and a
silent server, Icinga 2's REST API, how quorlane's and belrask's lines are read, and
Nagios 4 and Icinga 2 run from a private folder: their configuration, its check, and a
run until their status.dat holds a result for every service.

Importing this module makes the test process the subreaper of everything it starts and
ends every marked process when the test run ends or is cut short."""
import atexit
import base64
import ctypes
import grp
import json
import os
import pwd
import re
import shutil
import signal
import socket
import ssl
import subprocess
import time
import unittest
import urllib.request

import plugintest

ICINGA2 = "/usr/sbin/icinga2"
# Where Debian packages are unpacked once, without being installed.
CACHE = os.path.abspath(os.environ.get("INTEGRATION_CACHE", "integration-cache"))

# Every process started here carries this variable, so whatever outlives its parent
# (check workers, plugins, tftpd-hpa's per-transfer children) can be found and ended.
MARK = "PLUGIN_INTEGRATION_RUN"
MARK_VALUE = "%d-%d" % (os.getpid(), time.time_ns())

# The scripted smartctl of a set-user-ID vintrel build, run as root. A privileged vintrel
# gives smartctl real disks only, so each disk's answer is in out.NAME (NAME: the disk's
# name in /dev); where sleep.NAME exists, it first sleeps that many seconds, and adds its
# own process ID and the sleep's to the file sleeping. Each call adds the disk and the
# user IDs it ran with (real, effective, saved, file system) to the file calls. -p keeps
# the effective user root.
RECORDER = r"""#!/bin/sh -p
dir=${0%/*}
for disk; do :; done
name=${disk##*/}
uids=$(sed -n 's/^Uid:[[:space:]]*//p' /proc/$$/status | tr -s '[:space:]' ' ')
printf '%s %s\n' "$disk" "$uids" >> "$dir/calls"
if [ -f "$dir/sleep.$name" ]; then
  sleep "$(cat "$dir/sleep.$name")" &
  echo "$$ $!" >> "$dir/sleeping"
  wait $!
fi
cat "$dir/out.$name"
"""

STATES = {"0": "OK", "1": "WARNING", "2": "CRITICAL", "3": "UNKNOWN"}
MEMORY_LINE = re.compile(r"MEMORY (OK|WARNING|CRITICAL) - (\d+)% free "
                         r"\((\d+) MB out of (\d+) MB\)\Z")
MEMORY_PERFDATA = re.compile(r"memory=(\d+)MB;(\d+);(\d+);0;(\d+)\Z")
# belrask's transfer time in its performance data, which differs from run to run.
TRANSFER_TIME = re.compile(r"(?<=time=)\d+\.\d{3}(?=s;)")


# NRPE runs its commands with an environment of its own, in process groups of their own,
# and a privileged vintrel gives smartctl none: those are found by a path that their
# command lines name, and their descendants with them.
UNMARKED_PATHS = []


def marked_pids():
    needle = ("%s=%s" % (MARK, MARK_VALUE)).encode()
    pids, parents, named = [], {}, set()
    paths = [path.encode() for path in UNMARKED_PATHS]
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        pid = int(entry)
        try:
            with open("/proc/%s/environ" % entry, "rb") as f:
                if needle in f.read().split(b"\0"):
                    pids.append(pid)
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                if any(path in f.read() for path in paths):
                    named.add(pid)
            with open("/proc/%s/stat" % entry) as f:
                parents[pid] = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            pass
    while True:
        children = {pid for pid, parent in parents.items() if parent in named} - named
        if not children:
            break
        named |= children
    return pids + sorted(named - set(pids))


def reap_orphans():
    """Reaps the zombies of processes that were orphaned and came to this process as
    their subreaper; those started here directly are left to their Popen objects."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) in OWN_CHILDREN:
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if fields[0] == "Z" and int(fields[1]) == os.getpid():
            try:
                os.waitpid(int(entry), os.WNOHANG)
            except ChildProcessError:
                pass


def kill_marked(deadline=10.0, keep=frozenset()):
    """Kills every process carrying the mark but those in keep, by pid; true when
    none of them is left."""
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        reap_orphans()
        pids = [p for p in marked_pids() if p not in keep]
        if not pids:
            return True
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.05)
        reap_orphans()
    return not [p for p in marked_pids() if p not in keep]


# Orphans of the engines and of tftpd-hpa (check workers, transfers) come to this
# process, which reaps them, rather than to an init that may not.
PR_SET_CHILD_SUBREAPER = 36
ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
OWN_CHILDREN = set()
atexit.register(kill_marked)
plugintest.on_abort(kill_marked)


def start(argv, env, cwd):
    proc = plugintest.start(argv, env, cwd=cwd, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    OWN_CHILDREN.add(proc.pid)
    return proc


def marked_env(extra=None):
    env = dict(os.environ)
    env[MARK] = MARK_VALUE
    env.update(extra or {})
    return env


def free_tcp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def tftp_root(parent):
    """The folder tftp in parent, for tftpd-hpa to serve to the user nobody, with one file:
    present.bin, 1000 random bytes (two blocks: 512 bytes and 488)."""
    root = os.path.join(parent, "tftp")
    os.mkdir(root)
    os.chmod(root, 0o755)
    with open(os.path.join(root, "present.bin"), "wb") as f:
        f.write(os.urandom(1000))
    os.chmod(os.path.join(root, "present.bin"), 0o644)
    return root


def silent_server():
    """A UDP socket bound on loopback that never answers: a silent TFTP server."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", 0))
    return sock


def check_account():
    """The user and group that Debian's NRPE and Icinga 2 run checks as: nagios, else
    nobody."""
    for name in ("nagios", "nobody"):
        try:
            user = pwd.getpwnam(name)
        except KeyError:
            continue
        return user.pw_uid, user.pw_name, grp.getgrgid(user.pw_gid).gr_name
    raise unittest.SkipTest("neither user nagios nor user nobody exists")


def icinga_api(port, user, password, path, body=None):
    """The results of a request to Icinga 2's REST API on the loopback port: a GET, or a
    POST of body as JSON."""
    request = urllib.request.Request(
        "https://127.0.0.1:%d/v1/%s" % (port, path),
        data=None if body is None else json.dumps(body).encode(),
        method="GET" if body is None else "POST",
        headers={"Accept": "application/json", "Authorization": "Basic " + base64.b64encode(
            ("%s:%s" % (user, password)).encode()).decode()})
    # The certificate is the test's own; nothing but loopback is involved.
    context = ssl.create_default_context()
    context.check_hostname, context.verify_mode = False, ssl.CERT_NONE
    with urllib.request.urlopen(request, timeout=10, context=context) as reply:
        return json.load(reply)["results"]


def percent_of(total, p):
    return int(total * (p / 100.0))


def memory_state(free, warning, critical):
    """The state quorlane gives free MB with plain ranges of these upper bounds."""
    return 2 if free < critical else 1 if free < warning else 0


# ---- Running Nagios 4 and Icinga 2 from a private folder -----------------------------

def user_and_group():
    """The names of this process's user and group, which the engines are to run as."""
    return pwd.getpwuid(os.getuid()).pw_name, grp.getgrgid(os.getgid()).gr_name


def unpacked(package):
    """The files of a Debian package, unpacked once into the cache folder without being
    installed (apt-get download, dpkg-deb -x); skips the test when apt cannot get it."""
    root = os.path.join(CACHE, package)
    if os.path.isdir(root):
        return root
    download = plugintest.shared_folder(prefix="%s-download-" % package)  # for apt's own user
    try:
        log = b""
        for attempt in ("download", "update first"):
            if attempt == "update first" and os.geteuid() == 0:
                plugintest.run(["apt-get", "update", "-qq"], timeout=300)
            run = plugintest.run(["apt-get", "download", package], cwd=download,
                                 stderr=subprocess.STDOUT, timeout=300)
            log += run.stdout
            debs = [f for f in os.listdir(download) if f.endswith(".deb")]
            if debs:
                break
        if not debs:
            raise unittest.SkipTest("%s is not to be had: apt-get download failed: %s"
                                    % (package, log.decode(errors="replace")))
        os.makedirs(CACHE, exist_ok=True)
        partial = root + ".partial"
        shutil.rmtree(partial, ignore_errors=True)
        run = plugintest.run(["dpkg-deb", "-x", os.path.join(download, debs[0]), partial])
        if run.status != 0:
            raise AssertionError("dpkg-deb -x %s: %s" % (debs[0], run.stderr.decode()))
        os.rename(partial, root)
        return root
    finally:
        shutil.rmtree(download, True)


def read_status(path):
    """servicestatus blocks of a Nagios-format status.dat, by service description."""
    services = {}
    block = None
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.strip() == "servicestatus {":
                block = {}
            elif block is not None and line.strip() == "}":
                services[block.get("service_description")] = block
                block = None
            elif block is not None and "=" in line:
                key, value = line.strip("\t ").split("=", 1)
                block[key] = value
    return services


def wait_for_results(status_file, names, copy_to, proc, timeout=30.0, poll=None):
    """Waits until the engine has recorded a result for every service, then copies its
    status.dat (Nagios deletes it when it stops). Returns the parsed copy. poll() runs
    at every look."""
    end = time.monotonic() + timeout
    seen = {}
    while time.monotonic() < end:
        if poll:
            poll()
        if proc.poll() is not None:
            raise AssertionError("engine exited with status %s" % proc.returncode)
        if os.path.exists(status_file):
            shutil.copyfile(status_file, copy_to)
            seen = read_status(copy_to)
            if all(seen.get(n, {}).get("has_been_checked") == "1" for n in names):
                return seen
        time.sleep(0.1)
    missing = [n for n in names if seen.get(n, {}).get("has_been_checked") != "1"]
    raise AssertionError("no result after %.0f s for: %s" % (timeout, ", ".join(missing)))


# A Nagios configuration's objects that every private engine needs: a contact, the host
# testhost, which is never checked, and the template fast of services checked once.
NAGIOS_OBJECTS = """
define timeperiod {
    timeperiod_name always
    alias always
    sunday 00:00-24:00
    monday 00:00-24:00
    tuesday 00:00-24:00
    wednesday 00:00-24:00
    thursday 00:00-24:00
    friday 00:00-24:00
    saturday 00:00-24:00
}
define command {
    command_name notify-none
    command_line /bin/true
}
define contact {
    contact_name nobody
    host_notifications_enabled 0
    service_notifications_enabled 0
    host_notification_period always
    service_notification_period always
    host_notification_options n
    service_notification_options n
    host_notification_commands notify-none
    service_notification_commands notify-none
}
define host {
    host_name testhost
    address 127.0.0.1
    max_check_attempts 1
    check_period always
    notification_period always
    contacts nobody
}
define service {
    name fast
    register 0
    host_name testhost
    max_check_attempts 1
    check_interval 3600
    retry_interval 3600
    check_period always
    notification_period always
    notification_interval 0
    contacts nobody
}
"""


def nagios_config(d, objects, check_timeout, resources=None, cfg_files=()):
    """Writes a Nagios 4 configuration into the folder d: the objects, the resource macros
    given (name to value), the object files cfg_files and a check timeout in seconds.
    Returns the main configuration file."""
    user, group = user_and_group()
    os.makedirs(os.path.join(d, "checkresults"), exist_ok=True)
    with open(os.path.join(d, "resource.cfg"), "w") as f:
        f.writelines("%s=%s\n" % item for item in (resources or {}).items())
    with open(os.path.join(d, "objects.cfg"), "w") as f:
        f.write(objects)
    main = {
        "resource_file": d + "/resource.cfg",
        "log_file": d + "/nagios.log", "status_file": d + "/status.dat",
        "status_update_interval": "1", "object_cache_file": d + "/objects.cache",
        "precached_object_file": d + "/objects.precache", "temp_file": d + "/nagios.tmp",
        "temp_path": d, "lock_file": d + "/nagios.lock", "command_file": d + "/nagios.cmd",
        "query_socket": d + "/nagios.qh", "check_result_path": d + "/checkresults",
        "state_retention_file": d + "/retention.dat", "retain_state_information": "0",
        "use_retained_scheduling_info": "0", "nagios_user": user, "nagios_group": group,
        "check_external_commands": "0", "interval_length": "1",
        "service_inter_check_delay_method": "n", "host_inter_check_delay_method": "n",
        "check_result_reaper_frequency": "1", "service_check_timeout": str(check_timeout),
        "service_check_timeout_state": "c", "enable_notifications": "0",
        "enable_flap_detection": "0", "enable_event_handlers": "0",
        "process_performance_data": "0", "use_syslog": "0", "log_rotation_method": "n",
        "illegal_macro_output_chars": "`~$&|'\"<>",
    }
    cfg = os.path.join(d, "nagios.cfg")
    with open(cfg, "w") as f:
        f.writelines("cfg_file=%s\n" % path for path in list(cfg_files) + [d + "/objects.cfg"])
        f.writelines("%s=%s\n" % item for item in main.items())
    return cfg


def nagios_service(name, check_command, command_line=None):
    """A service of testhost from the template fast, and its command where command_line
    is given."""
    command = ("define command {\n    command_name %s\n    command_line %s\n}\n"
               % (check_command, command_line) if command_line is not None else "")
    return command + ("define service {\n    use fast\n    service_description %s\n"
                      "    check_command %s\n}\n" % (name, check_command))


def nagios_verify(nagios, cfg):
    """Has Nagios check the configuration cfg; returns what it said, which it must have
    accepted."""
    run = plugintest.run([nagios, "-v", cfg], marked_env(), stderr=subprocess.STDOUT)
    log = run.stdout.decode(errors="replace")
    if run.status != 0:
        raise AssertionError("nagios -v exited with status %d: %s" % (run.status, log))
    return log


def icinga_string(text):
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"')


def icinga_base(d, check_timeout):
    """An Icinga 2 configuration's objects that every private engine needs, with its files
    in the folder d: the checker, the command pipe icinga2.cmd, status.dat, the host
    testhost, which is never checked, and the template fast of services checked once (see
    force_checks), with a check timeout in seconds."""
    q = icinga_string
    return """
object CheckerComponent "checker" { }
object ExternalCommandListener "command" { command_path = %s }
object StatusDataWriter "status" {
  status_path = %s
  objects_path = %s
  update_interval = 1s
}
object CheckCommand "host-alive" { command = [ "/bin/true" ] }
object Host "testhost" {
  address = "127.0.0.1"
  check_command = "host-alive"
  check_interval = 1h
}
template Service "fast" {
  host_name = "testhost"
  check_interval = 1h
  retry_interval = 1h
  max_check_attempts = 1
  check_timeout = %ds
}
""" % (q(d + "/icinga2.cmd"), q(d + "/status.dat"), q(d + "/objects.cache"), check_timeout)


def icinga_args(d, cfg):
    """icinga2's arguments for the configuration cfg, with its folders in d."""
    for sub in ("lib", "log", "cache", "spool", "run"):
        os.makedirs(os.path.join(d, sub), exist_ok=True)
    user, group = user_and_group()
    return ["-c", cfg, "-DConfiguration.DataDir=%s/lib" % d, "-DConfiguration.LogDir=%s/log" % d,
            "-DConfiguration.CacheDir=%s/cache" % d, "-DConfiguration.SpoolDir=%s/spool" % d,
            "-DConfiguration.InitRunDir=%s/run" % d, "-DConfiguration.RunAsUser=" + user,
            "-DConfiguration.RunAsGroup=" + group]


def force_checks(fifo, proc, names, timeout=20.0):
    """Has Icinga 2 check the services of testhost named at once, through its command
    pipe: it spreads first checks over a minute."""
    end = time.monotonic() + timeout
    fd = None
    while fd is None:
        if proc.poll() is not None:
            raise AssertionError("icinga2 exited with status %s" % proc.returncode)
        try:
            fd = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
        except OSError:
            if time.monotonic() > end:
                raise AssertionError("icinga2 opened no command pipe in %.0f s" % timeout)
            time.sleep(0.05)
    try:
        now = int(time.time())
        for name in names:
            os.write(fd, ("[%d] SCHEDULE_FORCED_SVC_CHECK;testhost;%s;%d\n"
                          % (now, name, now)).encode())
    finally:
        os.close(fd)


def icinga_verify(d, cfg, extra=()):
    """Has Icinga 2 check the configuration cfg, with the extra arguments; returns what it
    said, which it must have accepted."""
    run = plugintest.run([ICINGA2, "daemon", "-C"] + icinga_args(d, cfg) + list(extra),
                         marked_env(), stderr=subprocess.STDOUT)
    log = run.stdout.decode(errors="replace")
    if run.status != 0:
        raise AssertionError("icinga2 daemon -C exited with status %d: %s" % (run.status, log))
    return log


def run_engine(argv, d, names, started=None, then=None, poll=None, timeout=30.0,
               sweep=kill_marked):
    """Runs an engine in the folder d until it has recorded a result for every service
    named (started(proc) runs once it is started, then() once the results are in), stops
    it and, with sweep, all it left behind. Returns what it recorded."""
    proc = start(argv, marked_env(), d)
    try:
        if started:
            started(proc)
        recorded = wait_for_results(os.path.join(d, "status.dat"), names,
                                    os.path.join(d, "status.copy"), proc, timeout, poll)
        if then:
            then()
    finally:
        plugintest.end(proc, grace=5)
        if not sweep():
            raise AssertionError("processes outlived %s" % os.path.basename(argv[0]))
    return recorded
