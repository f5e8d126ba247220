"""quorlane on Linux as a monitoring host runs it: the kernel's own figures of this machine,
read from /proc/meminfo without a shell or any other program."""
import os
import re
import shlex
import subprocess
import sys
import time
import unittest

import plugintest
import zero_free

HERE = os.path.dirname(os.path.abspath(__file__))
MEMINFO_DATA = os.path.join(HERE, "data", "meminfo")
QUORLANE = plugintest.program("quorlane")
UNREADABLE = b"Memory figures could not be read\n"
LINE = re.compile(rb"MEMORY (OK|WARNING|CRITICAL) - (\d+)% free \((\d+) MB out of (\d+) MB\) "
                  rb"\|memory=(\d+)MB;(-?\d+);(-?\d+);0;(\d+)\n\Z")
STATES = {b"OK": 0, b"WARNING": 1, b"CRITICAL": 2}
DIRECTORY = object()  # a directory where a file is read: open succeeds, read does not
NO_ZFS = object()  # a /proc without spl/, as on a host without ZFS
# How far the free memory may move between reading /proc/meminfo before and after a run
# for the run to count: on a busy machine it is read again.
STEADY_MB = 32
SLACK_MB = 4
TRIES = 10

if not sys.platform.startswith("linux"):
    print("skipped: not Linux")
    sys.exit(plugintest.SKIPPED)


class Line:
    """A status line taken apart."""

    def __init__(self, run):
        match = LINE.match(run.stdout)
        if match is None:
            raise AssertionError("not a status line: %r (stderr %r)" % (run.stdout, run.stderr))
        self.state = match.group(1)
        (self.percent, self.free, self.total, self.perf_free, self.warning, self.critical,
         self.perf_total) = (int(g) for g in match.groups()[1:])


class LinuxTest(plugintest.PluginTest):
    def run_steady(self, args, program=QUORLANE, **popen):
        """Runs the program (quorlane or a copy) while the free memory holds still:
        (run, line, free MB before, free MB after, total MB). Other work on the machine
        may take memory for a moment during the run: a run whose free MB lies outside
        what the kernel said before and after is tried again, and the last try counts."""
        steady = None
        for _ in range(TRIES):
            free_before, total = plugintest.kernel_memory()
            run = plugintest.run([program] + list(args), **popen)
            free_after, total_after = plugintest.kernel_memory()
            if abs(free_after - free_before) > STEADY_MB or total_after != total:
                continue
            steady = run, Line(run), free_before, free_after, total
            low, high = sorted((free_before, free_after))
            if low - SLACK_MB <= steady[1].free <= high + SLACK_MB:
                break
        if steady is None:
            self.skipTest("the free memory did not hold still within %d MB" % STEADY_MB)
        return steady

    def assertAgreesWithKernel(self, run, line, before, after, total):
        self.assertEqual(run.stderr, b"")
        self.assertEqual(line.total, total)
        self.assertEqual(line.perf_total, total)
        self.assertEqual(line.perf_free, line.free)
        self.assertGreaterEqual(line.free, min(before, after) - SLACK_MB)
        self.assertLessEqual(line.free, max(before, after) + SLACK_MB)
        self.assertEqual(line.percent, int(line.free / line.total * 100.0))


class KernelFigures(LinuxTest):
    def test_the_figures_are_the_kernels(self):
        run, line, before, after, total = self.run_steady(["-w", "10%", "-c", "5%"])
        self.assertAgreesWithKernel(run, line, before, after, total)
        self.assertEqual((line.warning, line.critical), (int(total * (10 / 100.0)),
                                                         int(total * (5 / 100.0))))
        state = b"OK" if line.free >= line.warning else b"WARNING" if line.free >= line.critical \
            else b"CRITICAL"
        self.assertEqual((line.state, run.status), (state, STATES[state]))

    def test_thresholds_around_the_real_figure(self):
        free, total = plugintest.kernel_memory()
        margin = max(STEADY_MB + SLACK_MB, free // 8)
        if free < 3 * margin:
            self.skipTest("too little memory free for thresholds below it")
        percent = free * 100 // total
        cases = [
            (["-w", str(free + margin), "-c", str(free - margin)], b"WARNING"),
            (["-w", str(free + 2 * margin), "-c", str(free + margin)], b"CRITICAL"),
            (["-w", str(free - margin), "-c", str(free - 2 * margin)], b"OK"),
            (["-w", "%d%%" % (percent + 5), "-c", "1%"], b"WARNING"),
            (["-w", "%d%%" % (percent + 10), "-c", "%d%%" % (percent + 5)], b"CRITICAL"),
            (["-w", "@%d:%d" % (free - margin, free + margin), "-c", "1"], b"WARNING"),
        ]
        for args, state in cases:
            with self.subTest(args=args):
                run, line, before, after, total = self.run_steady(args)
                self.assertAgreesWithKernel(run, line, before, after, total)
                self.assertEqual((line.state, run.status), (state, STATES[state]))

    def test_no_other_program_is_started(self):
        # No new process may be made: the figures are read all the same.
        program, no_processes = plugintest.without_new_processes(QUORLANE,
                                                                 self.shared_scratch())

        env = {"PATH": "/nonexistent"}
        if "ASAN_OPTIONS" in os.environ:  # the leak check would need a process of its own
            env["ASAN_OPTIONS"] = os.environ["ASAN_OPTIONS"] + ":detect_leaks=0"
        run, line, before, after, total = self.run_steady(["-w", "10%", "-c", "5%"], program,
                                                          env=env, preexec_fn=no_processes)
        self.assertAgreesWithKernel(run, line, before, after, total)


class PrivateMounts(plugintest.PluginTest):
    """Runs in a mount namespace of the run's own, with other files in the kernel's place."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if os.geteuid() != 0:
            raise unittest.SkipTest("a mount namespace of its own needs root")
        for program, package, group in (("unshare", "util-linux", None), ("mount", "mount", "test"),
                                        ("setpriv", "util-linux", None)):
            plugintest.needs(program, package, group)
        probe = subprocess.run(
            plugintest.mount_namespace("mount --bind /proc/meminfo /proc/meminfo"),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        if probe.returncode != 0:
            raise unittest.SkipTest("no mount namespace here")

    def run_with(self, setup, user=None, env=None, args=("-w", "10%", "-c", "5%")):
        """Runs quorlane with args (-w 10% -c 5%) after the shell commands of setup have
        changed /proc in the run's own mount namespace; as the given uid when there is one."""
        command = [QUORLANE] + list(args)
        if user is not None:
            program = plugintest.share(QUORLANE, self.shared_scratch())
            command = ["setpriv", "--reuid=%d" % user, "--regid=%d" % user, "--clear-groups",
                       program] + list(args)
        return plugintest.run(plugintest.mount_namespace(setup + ' && exec "$@"') + command,
                              env=env)

    def meminfo(self, content):
        path = os.path.join(self.scratch(), "meminfo")
        with open(path, "wb") as f:
            f.write(content)
        return path

    def run_recorded(self, args, meminfo, cgroup=None, tree=None, mountinfo=None, arcstats=None):
        """Runs quorlane with args on recorded files: meminfo (bytes) as /proc/meminfo;
        cgroup and mountinfo as its /proc/self files; tree (a path under /sys/fs/cgroup for
        each file's bytes, DIRECTORY for a directory in a file's place) as a tmpfs on
        /sys/fs/cgroup; arcstats as /proc/spl/kstat/zfs/arcstats, of a tmpfs on /proc that
        links everything else to the kernel's /proc (NO_ZFS: without spl/). None leaves the
        kernel's."""
        folder = self.scratch()

        def written(name, content):
            path = os.path.join(folder, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            if content is DIRECTORY:
                os.makedirs(path)
            else:
                with open(path, "wb") as f:
                    f.write(content)
            return shlex.quote(path)

        meminfo_path = written("meminfo", meminfo)
        steps = ["mount --bind %s /proc/meminfo" % meminfo_path]
        for name, content in (("cgroup", cgroup), ("mountinfo", mountinfo)):
            if content is not None:
                steps.append('mount --bind %s "/proc/$$/%s"' % (written(name, content), name))
        if tree is not None:
            os.mkdir(os.path.join(folder, "tree"))
            for name, content in tree.items():
                written(os.path.join("tree", name), content)
            steps.append("mount -t tmpfs none /sys/fs/cgroup && cp -R %s/. /sys/fs/cgroup/"
                         % shlex.quote(os.path.join(folder, "tree")))
        if arcstats is not None:
            # The kernel's /proc, with what is bound over its files, stays reachable for the
            # links: the run's own files in /proc/self among them.
            kernel = os.path.join(folder, "kernel-proc")
            os.mkdir(kernel)
            kernel = shlex.quote(kernel)
            steps += ["mount --rbind /proc %s" % kernel, "mount -t tmpfs none /proc",
                      'for entry in %s/*; do case ${entry##*/} in [0-9]*|meminfo|spl) ;; '
                      '*) ln -s "$entry" /proc/; esac; done' % kernel,
                      # The leak checker reads the run's own directory by its number.
                      'ln -s %s/$$ /proc/$$' % kernel,
                      "cp %s /proc/meminfo" % meminfo_path]
            if arcstats is not NO_ZFS:
                steps += ["mkdir -p /proc/spl/kstat/zfs", "cp -R %s /proc/spl/kstat/zfs/arcstats"
                          % written("arcstats", arcstats)]
        return self.run_with(" && ".join(steps), args=args)


class OtherMeminfo(PrivateMounts):
    """Another file in the place of /proc/meminfo."""

    def run_on(self, content):
        return self.run_with('mount --bind "%s" /proc/meminfo' % self.meminfo(content))

    def test_the_figures_of_the_file(self):
        run = self.run_on(b"MemTotal:       16396116 kB\nMemAvailable:    7795608 kB\n")
        self.assertRun(run, b"MEMORY OK - 47% free (7612 MB out of 16011 MB) "
                            b"|memory=7612MB;1601;800;0;16011\n", 0)

    def test_no_free_memory(self):
        # 500 kB available of 1 GiB: a host about to end processes.
        path = self.meminfo(b"MemTotal:       1048576 kB\nMemAvailable:        500 kB\n")
        for warning, critical, line, status in zero_free.CASES:
            with self.subTest(w=warning, c=critical):
                run = self.run_with('mount --bind "%s" /proc/meminfo' % path,
                                    args=["-w", warning, "-c", critical])
                self.assertRun(run, line, status)

    def test_files_without_the_figures(self):
        with open(os.path.join(MEMINFO_DATA, "linux-3.2-no-available.meminfo"), "rb") as f:
            old_kernel = f.read()
        cases = {
            "empty": b"",
            "a kernel before MemAvailable": old_kernel,
            "a total below 1 MB": b"MemTotal: 1023 kB\nMemAvailable: 512 kB\n",
            "a number beyond 64 bits": b"MemTotal: %s kB\nMemAvailable: 7795608 kB\n"
                                       % (b"9" * 40),
            "garbage": bytes(range(256)) * 16,
        }
        for what, content in cases.items():
            with self.subTest(what):
                self.assertRun(self.run_on(content), UNREADABLE, 3, what)

    def test_a_file_it_may_not_read(self):
        path = self.meminfo(b"MemTotal: 16396116 kB\nMemAvailable: 7795608 kB\n")
        os.chmod(path, 0o600)
        run = self.run_with('mount --bind "%s" /proc/meminfo' % path, user=65534)
        self.assertRun(run, UNREADABLE, 3)

    @plugintest.skip_if_sanitized("the sanitizers cannot start without /proc")
    def test_no_file(self):
        self.assertRun(self.run_with("mount -t tmpfs none /proc"), UNREADABLE, 3)


def data(*path):
    with open(os.path.join(HERE, "data", *path), "rb") as f:
        return f.read()


def with_rows(text, **rows):
    """text with the figure of each named row ("name value" or "name  type  value") changed."""
    for name, value in rows.items():
        text, found = re.subn(rb"(?m)^(%s(?: +\d+)? +)-?\d+$" % name.encode(),
                              rb"\g<1>%d" % value, text)
        assert found == 1, name
    return text


MIB = 1048576
# A 16 GB host with 7612 MB available, and the line -w 10% -c 5% gives for it.
HOST_MEMINFO = b"MemTotal:       16396116 kB\nMemAvailable:    7795608 kB\n"
HOST_LINE = b"MEMORY OK - 47% free (7612 MB out of 16011 MB) |memory=7612MB;1601;800;0;16011\n"
MEMTOTAL_BYTES = 16396116 * 1024
V2_STAT = data("cgroup", "v2-linux-6.8.memory.stat")
V1_STAT = data("cgroup", "v1-linux-7.3.memory.stat")
HYBRID = data("cgroup", "hybrid-linux-7.3.cgroup")
NRPE_SERVICE = b"0::/system.slice/nrpe.service\n"
CONTROLLERS = b"cpuset cpu io memory hugetlb pids rdma misc\n"


def v2_group(directory, limit, current=0, inactive=0):
    """The files of a cgroup v2 group with the memory controller: limit is bytes or "max"."""
    limit = b"max\n" if limit == "max" else b"%d\n" % limit
    prefix = directory + "/" if directory else ""
    return {prefix + "cgroup.controllers": CONTROLLERS, prefix + "memory.max": limit,
            prefix + "memory.current": b"%d\n" % current,
            prefix + "memory.stat": with_rows(V2_STAT, inactive_file=inactive)}


def v2_tree(*groups):
    """A cgroup v2 hierarchy: its top, which has no memory.max, and the groups."""
    tree = {"cgroup.controllers": CONTROLLERS}
    for group in groups:
        tree.update(group)
    return tree


def v1_group(directory, limit=9223372036854771712, usage=0, inactive=0):
    """The files of a group of the cgroup v1 memory hierarchy: inactive is the group's and
    its subtree's (total_inactive_file); its own inactive_file is less."""
    prefix = "memory/" + directory + "/" if directory else "memory/"
    return {prefix + "memory.limit_in_bytes": b"%d\n" % limit,
            prefix + "memory.usage_in_bytes": b"%d\n" % usage,
            prefix + "memory.stat": with_rows(V1_STAT, inactive_file=inactive // 4,
                                              total_inactive_file=inactive)}


def v1_tree(*groups):
    tree = v1_group("")
    for group in groups:
        tree.update(group)
    return tree


class ControlGroups(PrivateMounts):
    """-C on recorded control group trees: cgroup v2, v1 on a host with both hierarchies and
    in a container, in the place of /sys/fs/cgroup and /proc/self/cgroup."""

    def check(self, cases):
        for what, cgroup, tree, expected, status, *mountinfo in cases:
            with self.subTest(what):
                run = self.run_recorded(["-C", "-w", "10%", "-c", "5%"], HOST_MEMINFO, cgroup,
                                        tree, *mountinfo)
                self.assertRun(run, expected, status, what)

    def test_the_limit_that_counts(self):
        service = "system.slice/nrpe.service"
        self.check([
            ("a service's own limit", NRPE_SERVICE,
             v2_tree(v2_group("system.slice", "max", 900 * MIB),
                     v2_group(service, 512 * MIB, 330825728, 41943040)),
             b"MEMORY OK - 46% free (236 MB out of 512 MB) |memory=236MB;51;25;0;512\n", 0),
            # The slice's use takes in its other services'.
            ("the limit of the slice above", NRPE_SERVICE,
             v2_tree(v2_group("system.slice", 1024 * MIB, 960 * MIB),
                     v2_group(service, "max", 100 * MIB)),
             b"MEMORY WARNING - 6% free (64 MB out of 1024 MB) |memory=64MB;102;51;0;1024\n",
             1),
            ("a smaller limit below", NRPE_SERVICE,
             v2_tree(v2_group("system.slice", 1024 * MIB, 960 * MIB),
                     v2_group(service, 256 * MIB, 255 * MIB)),
             b"MEMORY CRITICAL - 0% free (1 MB out of 256 MB) |memory=1MB;25;12;0;256\n", 2),
            # A container with a cgroup namespace of its own sees its group as the top.
            ("the top of the mounted hierarchy", b"0::/\n",
             v2_group("", 2048 * MIB, 512 * MIB),
             b"MEMORY OK - 75% free (1536 MB out of 2048 MB) |memory=1536MB;204;102;0;2048\n", 0),
            ("inactive file pages are free", NRPE_SERVICE,
             v2_tree(v2_group("system.slice", "max"), v2_group(service, 512 * MIB, 512 * MIB,
                                                               412 * MIB)),
             b"MEMORY OK - 80% free (412 MB out of 512 MB) |memory=412MB;51;25;0;512\n", 0),
            ("more used than the limit", NRPE_SERVICE,
             v2_tree(v2_group("system.slice", "max"), v2_group(service, 512 * MIB, 600 * MIB)),
             b"MEMORY CRITICAL - 0% free (0 MB out of 512 MB) |memory=0MB;51;25;0;512\n", 2),
            ("a byte below MemTotal", NRPE_SERVICE,
             v2_tree(v2_group("system.slice", "max"),
                     v2_group(service, MEMTOTAL_BYTES - 1)),
             b"MEMORY OK - 100% free (16011 MB out of 16011 MB) "
             b"|memory=16011MB;1601;800;0;16011\n", 0),
            ("cgroup v1 on a host with both", HYBRID,
             v1_tree(v1_group("lxc"), v1_group("lxc/ci-runner", 2048 * MIB, 1536 * MIB,
                                               512 * MIB)),
             b"MEMORY OK - 50% free (1024 MB out of 2048 MB) |memory=1024MB;204;102;0;2048\n", 0),
            ("cgroup v1, the limit above", HYBRID,
             v1_tree(v1_group("lxc", 1024 * MIB, 924 * MIB),
                     v1_group("lxc/ci-runner", usage=10 * MIB)),
             b"MEMORY WARNING - 9% free (100 MB out of 1024 MB) |memory=100MB;102;51;0;1024\n",
             1),
            # Docker on cgroup v1 without a cgroup namespace mounts the container's group as
            # the top: /proc/self/cgroup names it, mountinfo says it is mounted there.
            ("a container on cgroup v1", data("cgroup", "docker-v1.cgroup"),
             v1_group("", 1024 * MIB, 256 * MIB),
             b"MEMORY OK - 75% free (768 MB out of 1024 MB) |memory=768MB;102;51;0;1024\n", 0,
             data("cgroup", "docker-v1.mountinfo")),
        ])

    def test_no_limit_below_the_machines_memory_leaves_its_figures(self):
        service = "system.slice/nrpe.service"
        self.check([
            ("max all the way up", NRPE_SERVICE,
             v2_tree(v2_group("system.slice", "max"), v2_group(service, "max", 100 * MIB)),
             HOST_LINE, 0),
            ("a limit above MemTotal", NRPE_SERVICE,
             v2_tree(v2_group("system.slice", "max"), v2_group(service, 32768 * MIB)),
             HOST_LINE, 0),
            ("a limit of MemTotal", NRPE_SERVICE,
             v2_tree(v2_group("system.slice", "max"), v2_group(service, MEMTOTAL_BYTES)),
             HOST_LINE, 0),
            ("no memory controller given to the group", NRPE_SERVICE,
             v2_tree({service + "/cgroup.controllers": b"cpu io pids\n"}), HOST_LINE, 0),
            ("cgroup v1 without limits", HYBRID,
             v1_tree(v1_group("lxc"), v1_group("lxc/ci-runner", usage=100 * MIB)), HOST_LINE, 0),
            ("no memory control group", b"1:name=systemd:/\n2:cpu:/x\n", {}, HOST_LINE, 0),
        ])

    def test_files_that_cannot_be_read(self):
        service = "system.slice/nrpe.service"
        limited = v2_tree(v2_group("system.slice", "max"), v2_group(service, 512 * MIB))

        def without(tree, name):
            return {path: content for path, content in tree.items() if path != name}

        service_files = "system.slice/nrpe.service/memory"
        self.check([(what, cgroup, tree, UNREADABLE, 3) for what, cgroup, tree in [
            ("memory.current cannot be read", NRPE_SERVICE,
             dict(limited, **{service_files + ".current": DIRECTORY})),
            ("memory.stat cannot be read", NRPE_SERVICE,
             dict(limited, **{service_files + ".stat": DIRECTORY})),
            ("memory.stat without inactive_file", NRPE_SERVICE,
             dict(limited, **{service_files + ".stat": b"anon 1\nfile 2\n"})),
            ("memory.max of another kind", NRPE_SERVICE,
             dict(limited, **{service_files + ".max": b"lots\n"})),
            ("memory.max above cannot be read", NRPE_SERVICE,
             dict(limited, **{"system.slice/memory.max": DIRECTORY})),
            ("no group of that name", b"0::/gone\n", v2_tree()),
            ("no cgroup hierarchy there", b"0::/\n", {}),
            ("a group outside this namespace", b"0::/../outside\n", v2_tree()),
            ("a path not from the top", b"0::system.slice\n", limited),
            ("cgroup v1 without a limit file", HYBRID,
             without(v1_tree(v1_group("lxc"), v1_group("lxc/ci-runner")),
                     "memory/lxc/memory.limit_in_bytes")),
            ("a container's group where it is not mounted", data("cgroup", "docker-v1.cgroup"),
             v1_group("", 1024 * MIB, 256 * MIB)),
        ]])


# A 16 GB ZFS host: 1800 MB available besides the ARC, which holds 6656 MB and may shrink to
# 512 MB; and what -w 20% -c 15% give for it with and without the ARC's part.
ZFS_MEMINFO = b"MemTotal:       16396116 kB\nMemAvailable:    1843200 kB\n"
ARCSTATS = data("arcstats", "openzfs-2.1-16g.arcstats")
ZFS_LINE = b"MEMORY OK - 49% free (7944 MB out of 16011 MB) |memory=7944MB;3202;2401;0;16011\n"
ZFS_LINE_WITHOUT_ARC = (b"MEMORY CRITICAL - 11% free (1800 MB out of 16011 MB) "
                        b"|memory=1800MB;3202;2401;0;16011\n")


class ZfsArc(PrivateMounts):
    """-z on recorded arcstats, in a tmpfs on /proc that holds them."""

    def check(self, cases):
        for what, args, arcstats, expected, status, *cgroup in cases:
            with self.subTest(what):
                run = self.run_recorded(args + ["-w", "20%", "-c", "15%"], ZFS_MEMINFO,
                                        *cgroup, arcstats=arcstats)
                self.assertRun(run, expected, status, what)

    def test_the_arc_above_its_minimum_is_free(self):
        self.check([
            ("the recorded host", ["-z"], ARCSTATS, ZFS_LINE, 0),
            ("without -z", [], ARCSTATS, ZFS_LINE_WITHOUT_ARC, 2),
            ("an ARC below its minimum", ["-z"], with_rows(ARCSTATS, size=268435456),
             ZFS_LINE_WITHOUT_ARC, 2),
            ("up to the total", ["-z"], with_rows(ARCSTATS, size=20480 * MIB),
             b"MEMORY OK - 100% free (16011 MB out of 16011 MB) "
             b"|memory=16011MB;3202;2401;0;16011\n", 0),
            # With -C the ARC, which no control group is charged for, only counts where
            # the machine's figures are used.
            ("-C without a limit", ["-C", "-z"], ARCSTATS, ZFS_LINE, 0, NRPE_SERVICE,
             v2_tree(v2_group("system.slice", "max"), v2_group("system.slice/nrpe.service",
                                                               "max"))),
            ("-C with a limit", ["-C", "-z"], ARCSTATS,
             b"MEMORY OK - 46% free (236 MB out of 512 MB) |memory=236MB;102;76;0;512\n", 0,
             NRPE_SERVICE,
             v2_tree(v2_group("system.slice", "max"),
                     v2_group("system.slice/nrpe.service", 512 * MIB, 330825728, 41943040))),
        ])

    def test_arcstats_that_cannot_be_read(self):
        self.check([(what, ["-z"], arcstats, UNREADABLE, 3) for what, arcstats in [
            ("a directory", DIRECTORY),
            ("no size row", re.sub(rb"(?m)^size .*\n", b"", ARCSTATS)),
            ("no c_min row", re.sub(rb"(?m)^c_min .*\n", b"", ARCSTATS)),
            ("a figure of another kind", ARCSTATS.replace(b"6979321856", b"6979321856 kB")),
            ("empty", b""),
        ]])

    def test_a_host_without_zfs(self):
        run = self.run_recorded(["-z", "-w", "20%", "-c", "15%"], ZFS_MEMINFO, arcstats=NO_ZFS)
        self.assertRun(run, ZFS_LINE_WITHOUT_ARC, 2)


def memory_group():
    """(the directory of this process's memory control group under /sys/fs/cgroup, its
    version): the cgroup v1 hierarchy that has the memory controller, else cgroup v2."""
    with open("/proc/self/cgroup") as f:
        lines = [line.split(":", 2) for line in f.read().splitlines()]
    for _, controllers, path in lines:
        if "memory" in controllers.split(","):
            return "/sys/fs/cgroup/memory" + path.rstrip("/"), 1
    for number, _, path in lines:
        if number == "0":
            return "/sys/fs/cgroup" + path.rstrip("/"), 2
    return None, None


def read_number(path):
    with open(path) as f:
        text = f.read().strip()
    return None if text == "max" or int(text) >= 9223372036854771712 else int(text)


def remove_group(path, within=10.0):
    """Removes a control group once the kernel has seen its last process end."""
    deadline = time.monotonic() + within
    while True:
        try:
            os.rmdir(path)
            return
        except FileNotFoundError:
            return
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)


class RealControlGroup(LinuxTest):
    """-C on this machine's own control groups."""

    def test_the_group_this_test_runs_in(self):
        group, version = memory_group()
        if group is None or not os.path.isdir(group):
            self.skipTest("no memory control group to be seen under /sys/fs/cgroup")
        name = "memory.limit_in_bytes" if version == 1 else "memory.max"
        limits = []
        level = group
        while True:
            if os.path.exists(os.path.join(level, name)):
                limits.append(read_number(os.path.join(level, name)))
            if level == ("/sys/fs/cgroup/memory" if version == 1 else "/sys/fs/cgroup"):
                break
            level = os.path.dirname(level)
        limit = min((m for m in limits if m is not None), default=None)
        _, total = plugintest.kernel_memory()
        if limit is None or limit // MIB >= total:
            run, line, before, after, total = self.run_steady(["-C", "-w", "10%", "-c", "5%"])
            self.assertAgreesWithKernel(run, line, before, after, total)
        else:
            run = plugintest.run([QUORLANE, "-C", "-w", "10%", "-c", "5%"])
            line = Line(run)
            self.assertEqual((line.total, line.perf_total), (limit // MIB, limit // MIB))
            self.assertLessEqual(line.free, line.total)

    def test_a_child_group_with_memory_max(self):
        top = "/sys/fs/cgroup"
        if os.geteuid() != 0:
            self.skipTest("needs root to make control groups")
        _, version = memory_group()
        if version != 2:
            self.skipTest("the memory controller is not on cgroup v2 here, so no group can "
                          "have a memory.max (see /proc/self/cgroup)")
        try:
            with open(os.path.join(top, "cgroup.subtree_control")) as f:
                given = f.read().split()
        except OSError as e:
            self.skipTest("no cgroup v2 hierarchy at %s: %s" % (top, e))
        if "memory" not in given:
            self.skipTest("%s gives its groups no memory controller (cgroup.subtree_control)"
                          % top)
        # A group with a limit, and a group below without one, which the run is moved into:
        # the limit above counts.
        group = os.path.join(top, "quorlane-test-%d" % os.getpid())
        try:
            os.mkdir(group)
        except OSError as e:
            self.skipTest("no group can be made in %s: %s" % (top, e))
        self.addCleanup(remove_group, group)
        for name, value in (("memory.max", "536870912"), ("cgroup.subtree_control", "+memory")):
            with open(os.path.join(group, name), "w") as f:
                f.write(value)
        inner = os.path.join(group, "inner")
        os.mkdir(inner)
        self.addCleanup(remove_group, inner)
        run = plugintest.run(["sh", "-c", 'echo $$ > "$0/cgroup.procs" && exec "$@"', inner,
                              QUORLANE, "-C", "-w", "10%", "-c", "5%"])
        line = Line(run)
        self.assertEqual(run.stderr, b"")
        self.assertEqual((line.total, line.perf_total, line.warning, line.critical),
                         (512, 512, 51, 25))
        # The group is charged only for what the run itself takes once moved there, a few
        # MB (tens with the sanitizers).
        self.assertGreaterEqual(line.free, 512 - 128)
        self.assertLessEqual(line.free, 512)
        self.assertEqual((line.state, run.status), (b"OK", 0))


class Memcheck(plugintest.MemcheckTest):
    def test_the_status_line(self):
        for options in ([], ["-C", "-z"]):
            with self.subTest(options=options):
                run = self.memcheck([QUORLANE] + options + ["-w", "10%", "-c", "5%"])
                self.assertEqual(run.status, STATES[Line(run).state])


if __name__ == "__main__":
    plugintest.main()
