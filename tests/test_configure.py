"""Configure runs of the project, each in a build folder of its own: which smartctl vintrel
is built for, and the protections the compile commands of every build carry."""
import json
import os
import platform
import re
import shutil
import subprocess
import tempfile

import plugintest

SOURCE = os.environ.get("SOURCE_DIR", ".")
CMAKE = os.environ.get("CMAKE", "cmake")
CXX = os.environ.get("CXX_COMPILER", "c++")
FALLBACK = "/usr/local/sbin/smartctl"
REFUSED = b"SMARTCTL_PATH must be an absolute path"


class ConfigureTest(plugintest.PluginTest):
    def setUp(self):
        # Under the build folder, not /tmp: a configure writes a whole build tree.
        top = os.environ.get("BUILD_DIR", tempfile.gettempdir())
        self.folder = tempfile.mkdtemp(prefix="configure-test-", dir=top)
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.build = os.path.join(self.folder, "build")

    def configure(self, *args, cwd=None):
        """One configure of the build folder; returns its Run, both outputs in stdout."""
        return plugintest.run([CMAKE, "-S", SOURCE, "-B", self.build, "-DBUILD_TESTING=OFF",
                               "-DCMAKE_CXX_COMPILER=" + CXX, *args],
                              cwd=cwd or self.folder, stderr=subprocess.STDOUT, timeout=120)

    def configured(self, *args, cwd=None):
        run = self.configure(*args, cwd=cwd)
        self.assertEqual(run.status, 0, run.stdout.decode(errors="replace"))
        return run.stdout.decode()

    def cached(self, name):
        with open(os.path.join(self.build, "CMakeCache.txt")) as f:
            for line in f:
                found = re.match(r"%s:[A-Z]+=(.*)$" % re.escape(name), line.rstrip("\n"))
                if found:
                    return found.group(1)
        return None


class SmartctlPath(ConfigureTest):
    def fake_smartctl_dir(self):
        """A folder to search for smartctl instead of the system's, empty for now."""
        sbin = os.path.join(self.folder, "sbin")
        os.mkdir(sbin)
        return sbin

    def add_smartctl(self, sbin):
        path = os.path.join(sbin, "smartctl")
        with open(path, "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(path, 0o755)
        return path

    def assertRuns(self, output, path):
        """Configuring said which smartctl vintrel runs, and the cache holds it."""
        # CMake wraps the lines of its warnings.
        self.assertIn("vintrel runs " + path, " ".join(output.split()))
        self.assertEqual(self.cached("SMARTCTL_PATH"), path)

    def test_a_relative_path_is_refused_however_it_is_given(self):
        # Each case: configure runs that succeed, then the one that must be refused. CMake
        # makes an untyped relative FILEPATH absolute against the current folder, where a
        # smartctl of the caller's lies here.
        cases = [
            ("untyped, first configure", [], ["-DSMARTCTL_PATH=smartctl"]),
            ("FILEPATH, first configure", [], ["-DSMARTCTL_PATH:FILEPATH=smartctl"]),
            ("STRING, first configure", [], ["-DSMARTCTL_PATH:STRING=sbin/smartctl"]),
            ("untyped, later configure", [[]], ["-DSMARTCTL_PATH=smartctl"]),
            ("FILEPATH, later configure", [[]], ["-DSMARTCTL_PATH:FILEPATH=./smartctl"]),
            ("untyped, after a given path", [["-DSMARTCTL_PATH=/usr/sbin/smartctl"]],
             ["-DSMARTCTL_PATH=sbin/smartctl"]),
            ("empty", [], ["-DSMARTCTL_PATH="]),
        ]
        self.add_smartctl(self.folder)
        for what, before, refused in cases:
            with self.subTest(what):
                shutil.rmtree(self.build, ignore_errors=True)
                for args in before:
                    self.configured(*args)
                run = self.configure(*refused)
                self.assertNotEqual(run.status, 0, run.stdout.decode(errors="replace"))
                self.assertIn(REFUSED, run.stdout)
                self.assertNotIn(b"vintrel runs", run.stdout)
                # The value stays in the cache, and stays refused.
                again = self.configure()
                self.assertNotEqual(again.status, 0)
                self.assertIn(REFUSED, again.stdout)

    def test_the_fallback_is_looked_up_again(self):
        sbin = self.fake_smartctl_dir()
        search = "-DSMARTCTL_SEARCH_DIRS=" + sbin
        output = self.configured(search)
        self.assertRuns(output, FALLBACK)
        self.assertIn("which is not there", " ".join(output.split()))
        self.assertRuns(self.configured(), FALLBACK)
        found = self.add_smartctl(sbin)
        self.assertRuns(self.configured(), found)
        # Once found, it is kept: it is no fallback any more.
        os.remove(found)
        self.assertRuns(self.configured(), found)

    def test_a_given_path_is_kept(self):
        # Each case: the configure runs before smartctl appears in the searched folder; the
        # path vintrel must still run after one more configure.
        cases = [
            ("the fallback's path given first",
             [["-DSMARTCTL_PATH=" + FALLBACK]], FALLBACK),
            ("the fallback's path given later, untyped",
             [[], ["-DSMARTCTL_PATH=" + FALLBACK]], FALLBACK),
            ("the fallback's path given later, FILEPATH",
             [[], ["-DSMARTCTL_PATH:FILEPATH=" + FALLBACK]], FALLBACK),
            ("another path given later", [[], ["-DSMARTCTL_PATH=/opt/smart/smartctl"]],
             "/opt/smart/smartctl"),
        ]
        for what, runs, kept in cases:
            with self.subTest(what):
                shutil.rmtree(self.build, ignore_errors=True)
                shutil.rmtree(os.path.join(self.folder, "sbin"), ignore_errors=True)
                sbin = self.fake_smartctl_dir()
                for args in runs:
                    self.configured("-DSMARTCTL_SEARCH_DIRS=" + sbin, *args)
                self.add_smartctl(sbin)
                self.assertRuns(self.configured(), kept)


class Hardening(ConfigureTest):
    def compile_command(self, *args):
        """The command that compiles vintrel's main source in a build configured so."""
        self.configured("-DCMAKE_EXPORT_COMPILE_COMMANDS=ON", *args)
        with open(os.path.join(self.build, "compile_commands.json")) as f:
            commands = json.load(f)
        source = os.path.join(os.path.realpath(SOURCE), "vintrel", "vintrel.cpp")
        for entry in commands:
            if os.path.realpath(entry["file"]) == source:
                return entry["command"].split()
        self.fail("no compile command for " + source)

    def test_every_build_has_the_protections(self):
        protections = ["-fstack-protector-strong", "-fstack-clash-protection"]
        if platform.machine() in ("x86_64", "i686", "i386"):
            protections.append("-fcf-protection")
        # Each case: the configure arguments, and the _FORTIFY_SOURCE options the command
        # must carry (only when optimising, never with the sanitizers, the builder's own kept).
        cases = [
            (["-DCMAKE_BUILD_TYPE=Release"], ["-D_FORTIFY_SOURCE=2"]),
            (["-DCMAKE_BUILD_TYPE=RelWithDebInfo"], ["-D_FORTIFY_SOURCE=2"]),
            (["-DCMAKE_BUILD_TYPE=MinSizeRel"], ["-D_FORTIFY_SOURCE=2"]),
            (["-DCMAKE_BUILD_TYPE=", "-DCMAKE_CXX_FLAGS=-O2"], ["-D_FORTIFY_SOURCE=2"]),
            (["-DCMAKE_BUILD_TYPE=Debug", "-DCMAKE_CXX_FLAGS=-O2"], ["-D_FORTIFY_SOURCE=2"]),
            (["-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_CXX_FLAGS_RELEASE=-O0 -DNDEBUG"], []),
            (["-DCMAKE_BUILD_TYPE=Debug"], []),
            (["-DCMAKE_BUILD_TYPE="], []),
            (["-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DSANITIZE=ON"], []),
            (["-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_CXX_FLAGS=-D_FORTIFY_SOURCE=3"],
             ["-D_FORTIFY_SOURCE=3"]),
        ]
        for args, fortify in cases:
            with self.subTest(" ".join(args)):
                shutil.rmtree(self.build, ignore_errors=True)
                command = self.compile_command(*args)
                for flag in protections:
                    self.assertIn(flag, command)
                self.assertEqual([f for f in command if "_FORTIFY_SOURCE" in f], fortify)



class DigestLibrary(ConfigureTest):
    def linked(self, *args):
        """The libraries belrask is linked with in a build configured so, and what
        configuring said."""
        output = self.configured(*args)
        with open(os.path.join(self.build, "belrask/CMakeFiles/belrask.dir/link.txt")) as f:
            words = f.read().split()
        names = [os.path.basename(w) for w in words]
        return [n for n in names if re.match(r"lib(nettle|md)\.(a|so)", n)], output

    def test_nettle_where_it_is_found_its_archive_only_with_the_runtime_linked_in(self):
        for header, package in (("nettle/sha2.h", "nettle-dev"), ("sha256.h", "libmd-dev")):
            if not os.path.exists(os.path.join("/usr/include", header)):
                self.skipTest("needs /usr/include/%s: install %s" % (header, package))
        cases = [([], "nettle", "libnettle.a"),
                 (["-DSTATIC_RUNTIME=OFF"], "nettle", "libnettle.so"),
                 (["-DDIGEST_LIBRARY=libmd"], "libmd", "libmd.a"),
                 (["-DDIGEST_LIBRARY=libmd", "-DSTATIC_RUNTIME=OFF"], "libmd", "libmd.so")]
        for args, backend, library in cases:
            with self.subTest(" ".join(args)):
                shutil.rmtree(self.build, ignore_errors=True)
                libraries, output = self.linked(*args)
                self.assertIn("belrask's SHA-256: %s\n" % backend, output)
                self.assertEqual(libraries, [library])

    def test_another_library_is_refused(self):
        run = self.configure("-DDIGEST_LIBRARY=openssl")
        self.assertNotEqual(run.status, 0)
        self.assertIn(b"DIGEST_LIBRARY must be auto, nettle or libmd, not 'openssl'",
                      run.stdout.replace(b"\n  ", b" "))


if __name__ == "__main__":
    plugintest.main()
