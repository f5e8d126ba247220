#!/usr/bin/env python3
"""Times the plugins with hyperfine beside what a user would run instead and
beside the least their job can cost, and prints medians, ratios and goals.

    bench.py BUILD-DIR [--smoke] [--rounds N]      (bench/run.sh builds first)

A round runs every group once, the groups in a shuffled order. A group is one
hyperfine call that runs each of its cases a few times in a row, the cases in
an order shuffled anew each round. A case's figure in a round is the median of
its runs there; a ratio is the median over the rounds of case / reference in
the same round, so that both met the same machine. Peak memory is GNU time's
%M. A wrong exit status, a failing hyperfine or unreadable JSON ends the run
with status 1; a missed goal is reported, not failed.
"""
import argparse
import csv
import ctypes
import hashlib
import json
import os
import random
import shlex
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MEMORY_GOAL_KIB = 4096
PLUGINS = ("belrask", "quorlane", "vintrel")
SIZES = {"64K": 64 << 10, "1M": 1 << 20, "10M": 10 << 20}
PUBLISHED = TOP + "/vintrel/test/data/smartctl"
TABLES = sorted(name for name in os.listdir(PUBLISHED) if name.endswith(".txt"))
# The disk whose stand-in smartctl prints endless output, and the resident set vintrel may
# reach on it: a mebibyte above its goal on one table.
HUGE_DISK = "/dev/endless"
HUGE_OUTPUT_GOAL_KIB = 8192
SLOW_DISKS = [f"/dev/s{n:02d}" for n in range(1, 61)]
# Cases whose CPU time (user and system, the median over the rounds) has a goal in seconds.
CPU_GOALS = {"quorlane -C crafted mount table": 0.1}
SYSCTL_NAMES = ["hw.physmem", "hw.pagesize", "vm.stats.vm.v_inactive_count",
                "vm.stats.vm.v_cache_count", "vm.stats.vm.v_free_count"]


class Failure(Exception):
    pass


def peers(port, size, out):
    """The TFTP clients a user would run instead of belrask."""
    out = shlex.quote(out)
    return {f"tftp-hpa {size}": f"tftp 127.0.0.1 {port} -m binary -c get {size} {out}",
            f"atftp {size}": f"atftp -g -r {size} -l {out} 127.0.0.1 {port}",
            f"curl {size}": f"curl -sS --tftp-no-options --max-time 60 -o {out} "
                            f"tftp://127.0.0.1:{port}/{size}"}


def blksize_peer(port, size, out):
    """curl as a boot client asks: blocks of 1468 bytes (and the transfer size)."""
    return (f"curl --tftp-blksize 1468 -sS --max-time 60 -o {shlex.quote(out)} "
            f"tftp://127.0.0.1:{port}/{size}")


def window_peer(port, size, out):
    """The atftp client as a boot client with windows asks: 1468-byte blocks, 16 a window."""
    return (f"atftp --option 'blksize 1468' --option 'windowsize 16' -g -r {size} "
            f"-l {shlex.quote(out)} 127.0.0.1 {port}")


def plan(build, tools, port, standin_dir, smoke, variants=(), digests=None, slow=None,
         windows=None, mounts=None):
    """What is timed and what is reported of it. variants: (label, {plugin: path}) of
    other builds whose start-up is timed beside this build's; digests: {size: SHA-256}
    of the files; slow: a build whose vintrel runs tools/smartctl-50ms; windows: the port
    of an atftpd, which grants windows, or None; mounts: the crafted mount table's file and
    the root to be found in it.

    groups: (name, runs per round, command run untimed before each run or None,
             [(case, command, exit status) or (case, {case: times}) for a sum of
              other cases' figures in the same round])
    ratios: (case, reference or a list of them meaning the fastest, goal or None)
    memory: (case with a command, goal in KiB or None)
    """
    q = shlex.quote
    belrask, quorlane, quorlane_sysctl, vintrel = (q(os.path.join(build, p)) for p in (
        "belrask/belrask", "quorlane/quorlane", "quorlane/quorlane-sysctl",
        "vintrel/vintrel-scripted"))
    floor, hello = q(tools + "/tftp-floor"), q(tools + "/hello")
    groups, ratios, memory = [], [], []
    for size in ["64K"] if smoke else ["1M", "10M"]:
        goal = size == "10M"
        cases = [(f"belrask {size}", f"{belrask} -H 127.0.0.1 -p {port} -f {size}", 0),
                 (f"floor {size}", f"{floor} 127.0.0.1 {port} {size}", 0)]
        ratios.append((f"belrask {size}", f"floor {size}", 1.25 if goal else None))
        # The time and size limits, which a transfer that meets them must not pay for.
        cases.append((f"belrask limits {size}",
                      f"{belrask} -H 127.0.0.1 -p {port} -f {size} -w 5 -c 9 -s {SIZES[size]}", 0))
        ratios.append((f"belrask limits {size}", f"belrask {size}", None if smoke else 1.02))
        # As a boot client fetches: 1468-byte blocks, the transfer size, the digest. The
        # digest must cost little beside the transfer, with 512-byte blocks and with 1468.
        plain, digest = f"{belrask} -H 127.0.0.1 -p {port} -f {size}", digests[size]
        cases += [(f"belrask -b 1468 {size}", f"{plain} -b 1468", 0),
                  (f"belrask -S {size}", f"{plain} -S {digest}", 0),
                  (f"belrask -b 1468 -T {size}", f"{plain} -b 1468 -T", 0),
                  (f"belrask -b 1468 -T -S {size}", f"{plain} -b 1468 -T -S {digest}", 0),
                  (f"curl --tftp-blksize 1468 {size}", blksize_peer(port, size, "/dev/null"), 0)]
        ratios += [(f"belrask -b 1468 {size}", f"curl --tftp-blksize 1468 {size}",
                    0.95 if goal else None),
                   (f"belrask -b 1468 {size}", f"belrask {size}", None),
                   (f"belrask -S {size}", f"belrask {size}", None if smoke else 1.05),
                   (f"belrask -b 1468 -T -S {size}", f"belrask -b 1468 -T {size}",
                    None if smoke else 1.05)]
        if not smoke:
            others = peers(port, size, "/dev/null")
            cases += [(name, command, 0) for name, command in others.items()]
            ratios.append((f"belrask {size}", list(others), 0.95 if goal else None))
            ratios += [(name, f"floor {size}", None) for name in others]
        if goal:
            cases.append((f"floor-spin {size}", f"{floor} 127.0.0.1 {port} {size} 50", 0))
            ratios.append((f"floor-spin {size}", f"floor {size}", None))
        groups.append((f"tftp {size}", 1, None, cases))
        if windows:
            # A window of 16 blocks against atftpd: beside the atftp client that asks for
            # the same, and beside curl, which has no windows.
            at = f"{belrask} -H 127.0.0.1 -p {windows} -f {size} -b 1468"
            groups.append((f"tftp windows {size}", 1, None, [
                (f"belrask -b 1468 -W 16 {size} atftpd", f"{at} -W 16", 0),
                (f"belrask -b 1468 -W 16 -T -S {size} atftpd", f"{at} -W 16 -T -S {digest}", 0),
                (f"belrask -b 1468 {size} atftpd", at, 0),
                (f"atftp -W 16 {size} atftpd", window_peer(windows, size, "/dev/null"), 0),
                (f"curl --tftp-blksize 1468 {size} atftpd",
                 blksize_peer(windows, size, "/dev/null"), 0)]))
            ratios += [(f"belrask -b 1468 -W 16 {size} atftpd", f"atftp -W 16 {size} atftpd",
                        1.0 if goal else None),
                       (f"belrask -b 1468 -W 16 {size} atftpd",
                        f"curl --tftp-blksize 1468 {size} atftpd", 0.25 if goal else None),
                       (f"belrask -b 1468 -W 16 {size} atftpd", f"belrask -b 1468 {size} atftpd",
                        None),
                       (f"belrask -b 1468 -W 16 -T -S {size} atftpd",
                        f"belrask -b 1468 -W 16 {size} atftpd", None)]
            memory.append((f"belrask -b 1468 -W 16 -T -S {size} atftpd", MEMORY_GOAL_KIB))
    memory.append((f"belrask {size}", MEMORY_GOAL_KIB))
    # quorlane -C's reading of a hostile mount table, on its own: the rest of quorlane -C
    # reads the files of this machine, whose table is short.
    crafted, root = mounts
    reader = q(os.path.join(build, "quorlane/mountinfo-root"))
    groups.append(("quorlane mount table", 3, None, [
        ("quorlane -C crafted mount table", f"{reader} {q(crafted)} /sys/fs/cgroup {q(root)}", 0)]))
    if smoke:
        return groups, ratios, memory

    pipes = [(f"sysctl {name}", "sh -c " + q(f"sysctl {name} | cut -d' ' -f 2"), 0)
             for name in SYSCTL_NAMES]
    sysctl_floor = {name: 1 for name, _, _ in pipes}
    # quorlane reads /proc/meminfo on Linux, as free -m does; quorlane-sysctl is the sysctl
    # path, here with the stand-in sysctl.
    # -C reads this machine's memory control group, -z looks for the ZFS ARC's figures: on
    # a machine without ZFS one more sysctl pipeline, whose name is unknown.
    groups.append(("quorlane", 5, None, [
        ("quorlane", f"{quorlane} -w 10% -c 5%", 0), ("free -m", "free -m", 0),
        ("quorlane -C", f"{quorlane} -C -w 10% -c 5%", 0),
        ("quorlane -z", f"{quorlane} -z -w 10% -c 5%", 0),
        ("quorlane-sysctl", f"{quorlane_sysctl} -w 10% -c 5%", 0), *pipes,
        ("quorlane-sysctl -z", f"{quorlane_sysctl} -z -w 10% -c 5%", 0),
        ("quorlane-sysctl floor", sysctl_floor),
        ("quorlane-sysctl floor+exec", {**sysctl_floor, "hello": 1})]))
    ratios += [("quorlane", "free -m", 1.00),
               ("quorlane -C", "quorlane", 1.10), ("quorlane -z", "quorlane", 1.10),
               ("quorlane-sysctl", "quorlane-sysctl floor", 1.10),
               ("quorlane-sysctl", "quorlane-sysctl floor+exec", None),
               ("quorlane-sysctl -z", "quorlane-sysctl", None)]

    standin = q(TOP + "/vintrel/test/smartctl-standin")
    clear = "sh -c " + q(f"rm -f {q(standin_dir)}/call.* {q(standin_dir)}/fds.*")
    cases = [("smartctl stand-in", f"{standin} -A /dev/sda", 0)]
    for disks in (1, 8):
        names = " ".join("/dev/sd" + letter for letter in "abcdefgh"[:disks])
        cases += [(f"vintrel {disks}", f"{vintrel} {names}", 0),
                  (f"vintrel {disks} floor", {"smartctl stand-in": disks}),
                  (f"vintrel {disks} floor+exec", {"smartctl stand-in": disks, "hello": 1})]
        ratios += [(f"vintrel {disks}", f"vintrel {disks} floor", 1.10),
                   (f"vintrel {disks}", f"vintrel {disks} floor+exec", None)]
    groups.append(("vintrel", 5, clear, cases))

    # The 20 published tables, one disk each, judged plain and with -x. They are the
    # stand-in's answers 9 to 28: the untimed step before each run leaves calls 1 to 8,
    # whose answers the group above uses, marked as made.
    skip = " ".join(f"{q(standin_dir)}/call.{n}" for n in range(1, 9))
    mark = "sh -c " + q(f"rm -f {q(standin_dir)}/call.* {q(standin_dir)}/fds.*; touch {skip}")
    names = " ".join(f"/dev/t{n:02d}" for n in range(1, len(TABLES) + 1))
    groups.append(("vintrel tables", 5, mark, [
        ("vintrel 20 tables", f"{vintrel} {names}", 3),
        ("vintrel -x 20 tables", f"{vintrel} -x {names}", 2)]))
    ratios.append(("vintrel -x 20 tables", "vintrel 20 tables", 1.05))
    # Performance data, from the same tables, must cost next to nothing.
    groups[-1][3].extend([("vintrel -p 20 tables", f"{vintrel} -p {names}", 3),
                          ("vintrel -x -p 20 tables", f"{vintrel} -x -p {names}", 2)])
    ratios += [("vintrel -p 20 tables", "vintrel 20 tables", 1.05),
               ("vintrel -x -p 20 tables", "vintrel -x 20 tables", 1.05)]

    # A broken or hostile smartctl that prints 200 MB: vintrel reads
    # 1 MiB of it and no more, so its resident set stays that of one table.
    groups.append(("vintrel endless output", 2, None, [
        ("vintrel -x endless output", f"{vintrel} -x {HUGE_DISK}", 3)]))
    memory.append(("vintrel -x endless output", HUGE_OUTPUT_GOAL_KIB))

    # A storage server: 60 disks on a smartctl that takes 50 ms a disk and does nothing
    # else, one after another and 8 and 60 at once, against that smartctl's time for one
    # disk: eight batches of it for -j 8, one for -j 60.
    if slow:
        slow_vintrel, names = q(os.path.join(slow, "vintrel/vintrel")), " ".join(SLOW_DISKS)
        one = "smartctl 50 ms"
        groups.append(("vintrel 60 disks", 2, None, [
            (one, f"{q(tools + '/smartctl-50ms')} -A {SLOW_DISKS[0]}", 0),
            ("vintrel 60 disks", f"{slow_vintrel} {names}", 0),
            ("vintrel -j 8 60 disks", f"{slow_vintrel} -j 8 {names}", 0),
            ("vintrel -j 60 60 disks", f"{slow_vintrel} -j 60 {names}", 0),
            # What remembering each disk costs: smartctl -i, the identity, the state files.
            ("vintrel -j 8 -p 60 disks", f"{slow_vintrel} -j 8 -p {names}", 0),
            ("vintrel -j 8 -p -g 7 -k 60 disks", f"{slow_vintrel} -j 8 -p -g 7 -k {names}", 0),
            ("8 batches", {one: 8}), ("60 one after another", {one: 60})]))
        ratios += [("vintrel -j 8 60 disks", "8 batches", 1.2),
                   ("vintrel -j 8 -p -g 7 -k 60 disks", "vintrel -j 8 -p 60 disks", 1.2),
                   ("vintrel 60 disks", "8 batches", None),
                   ("vintrel -j 60 60 disks", one, 2.0),
                   ("vintrel 60 disks", one, None),
                   ("vintrel 60 disks", "60 one after another", None)]
        memory.append(("vintrel -j 60 60 disks", MEMORY_GOAL_KIB))
        # The same storage server as smartctl's scan lists it, with every verdict an operator
        # would ask for against the plain run: thresholds, health, one line a disk.
        verdicts = ("-l -H -w reallocated=50,temperature=50 "
                    "-c pending=0,uncorrectable=0,temperature=60")
        groups.append(("vintrel 60 disks scanned", 2, None, [
            ("vintrel -a -x -p -j 8", f"{slow_vintrel} -a -x -p -j 8", 0),
            ("vintrel -a -x -p -j 8 verdicts", f"{slow_vintrel} -a -x -p -j 8 {verdicts}", 0)]))
        ratios.append(("vintrel -a -x -p -j 8 verdicts", "vintrel -a -x -p -j 8", 1.05))

    plugins = {"belrask": belrask, "quorlane": quorlane,
               "vintrel": q(os.path.join(build, "vintrel/vintrel"))}
    startup = [("hello", hello, 0)] + [(f"{name} -V", f"{path} -V", 0)
                                       for name, path in plugins.items()]
    ratios += [(f"{name} -V", "hello", None) for name in plugins]
    memory += [(name, MEMORY_GOAL_KIB)
               for name in ("quorlane", "quorlane -C", "quorlane -z", "quorlane-sysctl",
                            "vintrel 1", "vintrel 8")]
    memory += [(f"{name} -V", MEMORY_GOAL_KIB) for name in plugins]
    for label, paths in variants:
        for name, path in paths.items():
            startup.append((f"{name} -V {label}", f"{q(path)} -V", 0))
            if label == "baseline":
                # belrask's digest library must not slow its start-up down.
                ratios.append((f"{name} -V", f"{name} -V {label}",
                               1.02 if name == "belrask" else None))
            else:
                ratios.append((f"{name} -V {label}", f"{name} -V", None))
            memory.append((f"{name} -V {label}", MEMORY_GOAL_KIB))
    groups.append(("start-up", 20, None, startup))
    memory += [(name, None)
               for name in ("hello", "free -m", "floor 10M", *peers(port, "10M", ""))]
    return groups, ratios, memory


def run(argv, timeout, status=0):
    """Runs argv to its end and fails unless it exits with status; returns its output."""
    try:
        done = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=timeout, check=False)
    except (OSError, subprocess.TimeoutExpired) as error:
        raise Failure(f"{shlex.join(argv)}: {error}") from None
    if done.returncode != status:
        raise Failure(f"{shlex.join(argv)}: exit status {done.returncode}\n"
                      f"{done.stdout.decode(errors='replace')}{done.stderr.decode(errors='replace')}")
    return done.stdout


def sweep():
    """Kills and reaps everything still running below this process: its own
    children and the orphans that come to it as their subreaper (tftpd-hpa's
    per-transfer children ignore SIGTERM)."""
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        me = str(os.getpid())
        for entry in os.listdir("/proc"):
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                if fields[1] == me and fields[0] != "Z":
                    os.kill(int(entry), signal.SIGKILL)
            except (OSError, IndexError, ValueError):
                pass
        try:
            while os.waitpid(-1, os.WNOHANG)[0]:
                pass
        except ChildProcessError:
            return
        time.sleep(0.01)
    print("bench: some processes could not be stopped", file=sys.stderr)


def start_server(name, argv):
    """A TFTP server started by argv(port) on a free loopback port that answers; returns
    the port."""
    for _ in range(5):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
            sock.bind(("127.0.0.1", 0))
            port = sock.getsockname()[1]
        server = subprocess.Popen(argv(port), stdin=subprocess.DEVNULL,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
            sock.settimeout(0.1)
            for _ in range(20):
                sock.sendto(b"\x00\x01readiness-probe\x00octet\x00", ("127.0.0.1", port))
                try:
                    sock.recvfrom(1024)
                    return port
                except socket.timeout:
                    if server.poll() is not None:
                        break
        server.kill()
        server.wait()
    raise Failure(name + " did not start")


def start_tftpd(root):
    """A tftpd-hpa on a free loopback port that answers; returns the port."""
    return start_server("tftpd-hpa", lambda port: [
        "/usr/sbin/in.tftpd", "-L", "-4", "-a", f"127.0.0.1:{port}", "-u", "nobody", "-s",
        root])


def crafted_mountinfo(path):
    """A hostile mount table of about 290 KB: 3,000 mounts each on the one before, and 3,000
    cgroup2 mounts at /sys/fs/cgroup beside each other on the last of them, the last listed
    under a tmpfs. Returns the root that quorlane -C must find there."""
    line = "{} {} 0:{} {} {} rw - {} {} rw\n"
    lines = [line.format(1, 0, 1, "/", "/", "ext4", "/dev/sda1")]
    lines += [line.format(n, n - 1, 40, "/", "/", "tmpfs", "tmpfs") for n in range(2, 3002)]
    lines += [line.format(3001 + n, 3001, 26, f"/g{n}", "/sys/fs/cgroup", "cgroup2", "cgroup2")
              for n in range(1, 3001)]
    lines.append(line.format(6002, 6001, 41, "/", "/sys/fs/cgroup", "tmpfs", "tmpfs"))
    with open(path, "w") as f:
        f.write("".join(lines))
    return "/g2999"


def start_atftpd(root, scratch):
    """atftpd 0.8 (its package conflicts with tftpd-hpa) unpacked from the package that
    apt-get download fetches, serving root as nobody on a free loopback port that answers;
    returns the port, or None where the package cannot be had."""
    folder = os.path.join(scratch, "atftpd")
    os.mkdir(folder)
    fetched = subprocess.run(["apt-get", "download", "atftpd"], cwd=folder,
                             capture_output=True, timeout=300)
    packages = [name for name in os.listdir(folder) if name.endswith(".deb")]
    if fetched.returncode != 0 or len(packages) != 1:
        print("bench: apt-get download atftpd failed: no windows timed", file=sys.stderr)
        return None
    run(["dpkg-deb", "-x", os.path.join(folder, packages[0]), folder], 60)
    return start_server("atftpd", lambda port: [
        folder + "/usr/sbin/atftpd", "--daemon", "--no-fork", "--user", "nobody", "--group",
        "nogroup", "--bind-address", "127.0.0.1", "--port", str(port), "--logfile",
        "/dev/null", root])


def prepare(scratch, smoke):
    """The files to fetch, the smartctl stand-in's outputs and the BSD-style sysctl."""
    root = os.path.join(scratch, "tftp")
    os.mkdir(root)
    os.chmod(scratch, 0o755)
    os.chmod(root, 0o755)
    digests = {}
    for size in ["64K"] if smoke else ["1M", "10M"]:
        content = os.urandom(SIZES[size])
        digests[size] = hashlib.sha256(content).hexdigest()
        with open(os.path.join(root, size), "wb") as f:
            f.write(content)
        os.chmod(os.path.join(root, size), 0o644)
    standin_dir = os.path.join(scratch, "smartctl")
    os.mkdir(standin_dir)
    for n in range(1, 9):
        shutil.copy(os.path.join(PUBLISHED, TABLES[0]), os.path.join(standin_dir, f"out.{n}"))
    for n, table in enumerate(TABLES, 9):
        shutil.copy(os.path.join(PUBLISHED, table), os.path.join(standin_dir, f"out.{n}"))
    with open(os.path.join(standin_dir, "out@-A~" + HUGE_DISK.replace("/", "_")), "wb") as f:
        for _ in range(2000 if smoke else 200000):
            f.write(b"x" * 999 + b"\n")
    os.environ["SMARTCTL_STANDIN_DIR"] = standin_dir
    os.environ["PATH"] = TOP + "/quorlane/test/bin:" + os.environ["PATH"]
    return root, standin_dir, digests


def check_peers(groups, port, root, scratch, windows=None):
    """Has every peer client of the smallest file fetch it whole: their exit
    statuses, checked in every timed run, do not prove that (tftp-hpa's is 0
    even after an error)."""
    size = groups[0][0].split()[-1]
    for case in groups[0][3]:
        copies = peers(port, size, scratch + "/copy")
        copies[f"curl --tftp-blksize 1468 {size}"] = blksize_peer(port, size, scratch + "/copy")
        if case[0] in copies:
            run(shlex.split(copies[case[0]]), 120)
            with open(scratch + "/copy", "rb") as a, open(f"{root}/{size}", "rb") as b:
                if a.read() != b.read():
                    raise Failure(f"{case[0]} fetched a wrong file")
    if windows:
        run(shlex.split(window_peer(windows, size, scratch + "/copy")), 120)
        with open(scratch + "/copy", "rb") as a, open(f"{root}/{size}", "rb") as b:
            if a.read() != b.read():
                raise Failure("atftp with windows fetched a wrong file")


def time_round(groups, number, raw, figures):
    """One round: each group once through hyperfine; adds every case's figure."""
    for name, runs, before, cases in random.sample(groups, len(groups)):
        commands = [case for case in cases if isinstance(case[1], str)]
        out = os.path.join(raw, f"{number:02d}-{name.replace(' ', '-')}.json")
        argv = ["hyperfine", "-N", "--style", "none", "-i", "--runs", str(runs),
                "--export-json", out]
        argv += ["--prepare", before] if before else []
        for case, command, _ in random.sample(commands, len(commands)):
            argv += ["-n", case, command]
        run(argv, 1800)
        try:
            with open(out) as f:
                results = {r["command"]: r for r in json.load(f)["results"]}
            for case, _, status in commands:
                r = results[case]
                if len(r["times"]) != runs or any(code != status for code in r["exit_codes"]):
                    raise Failure(f"{case}: exit statuses {r['exit_codes']}, expected {status}")
                figures.setdefault(case, []).append(
                    (statistics.median(r["times"]), r["user"] + r["system"]))
        except (OSError, ValueError, KeyError, TypeError) as error:
            raise Failure(f"{out}: unreadable hyperfine results ({error!r})") from None
    # Sums last: their parts may be in any group of the round.
    for case, parts in (c for g in groups for c in g[3] if isinstance(c[1], dict)):
        figures.setdefault(case, []).append(tuple(
            sum(figures[part][-1][i] * times for part, times in parts.items()) for i in (0, 1)))


def peak_memory(groups, memory, tries, out):
    """Each case's largest resident set over its tries, in KiB."""
    found = {}
    for name, goal in memory:
        before, command, status = next((g[2], c[1], c[2]) for g in groups for c in g[3]
                                       if c[0] == name)
        kib = 0
        for _ in range(tries):
            if before:
                run(shlex.split(before), 60)
            run(["/usr/bin/time", "-f", "%M", "-o", out, *shlex.split(command)], 120, status)
            with open(out) as f:
                kib = max(kib, int(f.read().split()[-1]))
        found[name] = {"peak_kib": kib, "goal_kib": goal, "met": None if goal is None else
                       kib <= goal}
    return found


def ratios_of(figures, ratios):
    results = []
    for case, reference, goal in ratios:
        label = reference
        if isinstance(reference, list):
            reference = min(reference, key=lambda r: statistics.median(w for w, _ in figures[r]))
            label = f"fastest peer ({reference})"
        pairs = list(zip(figures[case], figures[reference]))
        wall = statistics.median(a[0] / b[0] for a, b in pairs)
        cpu = statistics.median(a[1] / b[1] if b[1] > 0 else float("nan") for a, b in pairs)
        results.append({"case": case, "reference": reference, "label": label, "ratio": wall,
                        "cpu_ratio": cpu, "goal": goal,
                        "met": None if goal is None else wall <= goal})
    return results


def cpu_goals_of(figures):
    return [{"case": case, "cpu_s": statistics.median(c for _, c in figures[case]), "goal_s": goal,
             "met": statistics.median(c for _, c in figures[case]) <= goal}
            for case, goal in CPU_GOALS.items() if case in figures]


def report(figures, ratios, memory, header, out):
    width = max(map(len, figures))
    lines = header + ["", f"{'case':<{width}} {'wall s':>9} {'cpu s':>9}  rounds"]
    for case, rounds in figures.items():
        lines.append(f"{case:<{width}} {statistics.median(w for w, _ in rounds):9.5f} "
                     f"{statistics.median(c for _, c in rounds):9.5f}  {len(rounds)}")
    verdict = {None: "", True: "met", False: "MISSED"}
    lines += ["", f"{'case / reference':<50} {'wall':>6} {'cpu':>6}  goal"]
    for r in ratios:
        goal = f"<= {r['goal']:.2f}x {verdict[r['met']]}" if r["goal"] else ""
        lines.append(f"{r['case'] + ' / ' + r['label']:<50} {r['ratio']:5.2f}x "
                     f"{r['cpu_ratio']:5.2f}x  {goal}")
    cpu = cpu_goals_of(figures)
    lines += ["", "CPU time, s (user and system)"]
    for c in cpu:
        lines.append(f"{c['case']:<{width}} {c['cpu_s']:9.5f}  "
                     f"<= {c['goal_s']} {verdict[c['met']]}")
    lines += ["", "peak resident memory, KiB (GNU time's %M: the process or the largest child it"
              " waited for)"]
    for case, m in memory.items():
        goal = f"<= {m['goal_kib']} {verdict[m['met']]}" if m["goal_kib"] else ""
        lines.append(f"{case:<{width}} {m['peak_kib']:9d}  {goal}")
    goals = ([r["met"] for r in ratios] + [c["met"] for c in cpu] +
             [m["met"] for m in memory.values()])
    lines += ["", f"goals: {goals.count(True)} met, {goals.count(False)} missed"]
    text = "\n".join(lines) + "\n"
    sys.stdout.write(text)
    with open(os.path.join(out, "table.txt"), "w") as f:
        f.write(text)
    with open(os.path.join(out, "results.json"), "w") as f:
        json.dump({"header": header, "rounds": figures, "ratios": ratios, "cpu": cpu,
                   "memory": memory}, f, indent=1)
    with open(os.path.join(out, "summary.csv"), "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["case", "reference", "wall ratio", "cpu ratio", "peak KiB", "goal", "met"])
        for r in ratios:
            w.writerow([r["case"], r["reference"], f"{r['ratio']:.4f}", f"{r['cpu_ratio']:.4f}",
                        "", r["goal"] or "", r["met"]])
        for c in cpu:
            w.writerow([c["case"], "CPU seconds", "", f"{c['cpu_s']:.5f}", "", c["goal_s"],
                        c["met"]])
        for case, m in memory.items():
            w.writerow([case, "", "", "", m["peak_kib"], m["goal_kib"] or "", m["met"]])


def main(scratch):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("build")
    ap.add_argument("--smoke", action="store_true", help="one small case, three rounds (CI)")
    ap.add_argument("--rounds", type=int)
    ap.add_argument("--shared", metavar="BUILD",
                    help="a build with STATIC_RUNTIME=OFF, whose start-up is timed too")
    ap.add_argument("--package", metavar="ROOT",
                    help="the Debian package unpacked there, whose start-up is timed too")
    ap.add_argument("--slow", metavar="BUILD",
                    help="a build whose vintrel runs bench-tools/smartctl-50ms: 60 disks timed")
    ap.add_argument("--baseline", metavar="BUILD",
                    help="a build of another revision (main, say), whose start-up is timed too")
    args = ap.parse_args()
    rounds = args.rounds or (3 if args.smoke else 21)
    if os.geteuid() != 0:
        raise Failure("needs root (tftpd-hpa changes root and user)")
    if ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0) != 0:  # PR_SET_CHILD_SUBREAPER
        raise Failure("cannot become the subreaper of what it starts")
    out = os.path.join(args.build, "results")
    raw = os.path.join(out, "hyperfine")
    shutil.rmtree(raw, ignore_errors=True)
    os.makedirs(raw)
    root, standin_dir, digests = prepare(scratch, args.smoke)
    port = start_tftpd(root)
    windows = start_atftpd(root, scratch)
    if windows is None and not args.smoke:
        raise Failure("a full run times windows against atftpd: apt-get download atftpd "
                      "must work")
    variants = []
    if args.shared:
        variants.append(("shared", {p: os.path.join(args.shared, p, p) for p in PLUGINS}))
    if args.baseline:
        variants.append(("baseline", {p: os.path.join(args.baseline, p, p) for p in PLUGINS}))
    if args.package:
        variants.append(("packaged", {p: os.path.join(args.package, "usr/lib/nagios/plugins", p)
                                      for p in PLUGINS}))
    crafted = os.path.join(scratch, "crafted.mountinfo")
    mounts = (crafted, crafted_mountinfo(crafted))
    groups, ratios, memory = plan(args.build, args.build + "/bench-tools", port, standin_dir,
                                  args.smoke, variants, digests, args.slow, windows, mounts)
    check_peers(groups, port, root, scratch, windows)
    version = run(["hyperfine", "--version"], 10).decode().strip()
    header = [f"bench ({'smoke, figures indicative only' if args.smoke else 'full'}): "
              f"{rounds} rounds, {version}, load average {os.getloadavg()[0]:.1f} at start"]
    print(header[0] + " ...", flush=True)
    random.seed(1)
    figures = {}
    for number in range(rounds):
        time_round(groups, number, raw, figures)
    found = peak_memory(groups, memory, 1 if args.smoke else 3, scratch + "/rss")
    header[0] += f", {os.getloadavg()[0]:.1f} at end"
    report(figures, ratios_of(figures, ratios), found, header, out)
    print(f"written: {out}/table.txt, results.json, summary.csv, hyperfine/")


def stop(signum, _frame):
    raise SystemExit(128 + signum)


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGHUP, stop)
    status = 0
    folder = tempfile.mkdtemp(prefix="bench-")
    try:
        main(folder)
    except Failure as failure:
        print(f"bench: {failure}", file=sys.stderr)
        status = 1
    except KeyboardInterrupt:
        status = 130
    finally:
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        sweep()
        shutil.rmtree(folder, ignore_errors=True)
    sys.exit(status)
