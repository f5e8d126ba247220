"""What the integration tests share: the mark by which every process that an engine starts
is found and ended, the scripted smartctl of a set-user-ID vintrel, a TFTP folder and a
silent server, Icinga 2's REST API and how quorlane's and belrask's lines are read.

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
import signal
import socket
import ssl
import subprocess
import time
import unittest
import urllib.request

import plugintest

ICINGA2 = "/usr/sbin/icinga2"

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
