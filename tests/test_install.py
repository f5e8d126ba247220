"""cmake --install: the plugins land in the plugin directory, vintrel set-user-ID root at
the path known when installing (--prefix and DESTDIR included), never through a symbolic
link, and every installed plugin has the protections tools/hardening-check.sh checks."""
import os
import shutil
import stat
import subprocess
import tempfile

import plugintest

BUILD = os.environ.get("BUILD_DIR", "build")
SOURCE = os.environ.get("SOURCE_DIR", ".")
CMAKE = os.environ.get("CMAKE", "cmake")
CXX = os.environ.get("CXX_COMPILER", "c++")
PLUGINS = ("vintrel", "quorlane", "belrask")
ROOT = os.geteuid() == 0
NOBODY = 65534


def install(build, prefix, destdir=None):
    """cmake --install of the build with the prefix; returns its Run, both outputs in
    stdout."""
    env = dict(os.environ)
    env.pop("DESTDIR", None)
    if destdir:
        env["DESTDIR"] = destdir
    return plugintest.run([CMAKE, "--install", build, "--prefix", prefix], env,
                          stderr=subprocess.STDOUT, timeout=120)


class StagedInstall(plugintest.PluginTest):
    def staged(self):
        stage = self.scratch()
        run = install(BUILD, "/usr/local", stage)
        self.assertEqual(run.status, 0, run.stdout.decode(errors="replace"))
        return run.stdout.decode(), os.path.join(stage, "usr/local/libexec/nagios")

    def test_plugins_land_in_the_plugin_directory(self):
        log, plugin_dir = self.staged()
        vintrel = os.path.join(plugin_dir, "vintrel")
        mode = os.stat(vintrel).st_mode
        self.assertTrue(mode & stat.S_ISUID, oct(mode))
        self.assertEqual(stat.S_IMODE(mode) & 0o777, 0o755)
        self.assertIn(vintrel + " is set-user-ID; it must end up owned by root", log)
        for name in os.listdir(plugin_dir):
            self.assertFalse(name.endswith("-scripted"), "a test build was installed: " + name)
            if name != "vintrel":
                self.assertFalse(os.stat(os.path.join(plugin_dir, name)).st_mode & stat.S_ISUID, name)
        self.assertRun(plugintest.run([vintrel, "-V"], timeout=10), b"vintrel v1.0\n\n", 0)

    def test_operator_files_land_where_debian_reads_them(self):
        stage = self.scratch()
        run = install(BUILD, "/usr/local", stage)
        self.assertEqual(run.status, 0, run.stdout.decode(errors="replace"))
        doc = "share/doc/quorlane-vintrel-belrask/"
        # Each installed file and the file of the tree it is.
        files = {
            "etc/nagios-plugins/config/quorlane-vintrel-belrask.cfg":
                "contrib/nagios/quorlane-vintrel-belrask.cfg",
            "share/icinga2/include/plugins-contrib.d/quorlane-vintrel-belrask.conf":
                "contrib/icinga2/quorlane-vintrel-belrask.conf",
            "share/man/man1/quorlane.1": "man/quorlane.1",
            "share/man/man1/belrask.1": "man/belrask.1",
            "share/man/man8/vintrel.8": "man/vintrel.8",
            doc + "README.md": "README.md",
            doc + "examples/quorlane-vintrel-belrask-services.cfg.example":
                "contrib/nagios/quorlane-vintrel-belrask-services.cfg.example",
            doc + "examples/quorlane-vintrel-belrask-services.conf.example":
                "contrib/icinga2/quorlane-vintrel-belrask-services.conf.example",
            doc + "examples/quorlane-vintrel-belrask-agent.conf.example":
                "contrib/icinga2/quorlane-vintrel-belrask-agent.conf.example",
            doc + "examples/quorlane-vintrel-belrask-nrpe.cfg":
                "contrib/nrpe/quorlane-vintrel-belrask.cfg",
        }
        prefix = os.path.join(stage, "usr/local")
        installed = sorted(os.path.relpath(os.path.join(folder, name), prefix)
                           for folder, _, names in os.walk(prefix) for name in names)
        self.assertEqual(installed, sorted(list(files) + ["libexec/nagios/" + p for p in PLUGINS]))
        for path, source in files.items():
            with open(os.path.join(prefix, path), "rb") as f, \
                    open(os.path.join(SOURCE, source), "rb") as g:
                self.assertEqual(f.read(), g.read(), path)
            self.assertEqual(stat.S_IMODE(os.stat(os.path.join(prefix, path)).st_mode), 0o644, path)

    @plugintest.skip_if_sanitized("the sanitizers' runtime and the protections are checked apart")
    def test_installed_plugins_are_hardened(self):
        plugintest.needs("hardening-check", "devscripts", "test")
        _, plugin_dir = self.staged()
        run = plugintest.run([os.path.join(SOURCE, "tools", "hardening-check.sh")] +
                             [os.path.join(plugin_dir, name) for name in PLUGINS],
                             stderr=subprocess.STDOUT, timeout=120)
        self.assertEqual(run.status, 0, run.stdout.decode(errors="replace"))


class InstallDestination(plugintest.PluginTest):
    """A build of its own, configured for the prefix CONFIGURED, installed elsewhere."""

    @classmethod
    def setUpClass(cls):
        # Under the build folder, not /tmp: this is a whole build tree.
        cls.folder = tempfile.mkdtemp(prefix="install-test-", dir=os.path.abspath(BUILD))
        os.chmod(cls.folder, 0o755)
        cls.build = os.path.join(cls.folder, "build")
        cls.configured_at = os.path.join(cls.folder, "configured")
        for argv in ([CMAKE, "-S", SOURCE, "-B", cls.build, "-DBUILD_TESTING=OFF",
                      "-DCMAKE_CXX_COMPILER=" + CXX, "-DCMAKE_INSTALL_PREFIX=" + cls.configured_at],
                     [CMAKE, "--build", cls.build, "-j", "2"]):
            run = plugintest.run(argv, stderr=subprocess.STDOUT, timeout=200)
            if run.status != 0:
                shutil.rmtree(cls.folder, True)
                raise AssertionError(run.stdout.decode(errors="replace"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, True)

    def setUp(self):
        self.addCleanup(shutil.rmtree, self.configured_at, True)

    def decoy(self, path):
        """A file of an ordinary user's at path, which no install may touch."""
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write("decoy\n")
        os.chmod(path, 0o644)
        if ROOT:
            os.chown(path, NOBODY, NOBODY)
        return path

    def assertUntouched(self, decoy):
        info = os.lstat(decoy)
        with open(decoy) as f:
            self.assertEqual(f.read(), "decoy\n")
        self.assertEqual(stat.S_IMODE(info.st_mode), 0o644)
        if ROOT:
            self.assertEqual((info.st_uid, info.st_gid), (NOBODY, NOBODY))

    def assertSetuidRoot(self, path):
        info = os.lstat(path)
        self.assertTrue(stat.S_ISREG(info.st_mode), path)
        self.assertEqual(stat.S_IMODE(info.st_mode), 0o4755, path)
        if ROOT:
            self.assertEqual(info.st_uid, 0, path)

    def test_the_file_installed_is_the_one_made_setuid(self):
        # A file at the configured path must stay as it is when installing elsewhere.
        decoy = self.decoy(os.path.join(self.configured_at, "libexec/nagios/vintrel"))
        # Each case: the --prefix, DESTDIR or None, where vintrel lands.
        other = self.scratch()
        stage = self.scratch()
        cases = [
            (other, None, os.path.join(other, "libexec/nagios/vintrel")),
            ("/opt/plugins", stage, os.path.join(stage, "opt/plugins/libexec/nagios/vintrel")),
            (self.configured_at, stage,
             os.path.join(stage, self.configured_at.lstrip("/"), "libexec/nagios/vintrel")),
        ]
        for prefix, destdir, vintrel in cases:
            with self.subTest(prefix=prefix, destdir=destdir):
                run = install(self.build, prefix, destdir)
                log = run.stdout.decode(errors="replace")
                self.assertEqual(run.status, 0, log)
                self.assertSetuidRoot(vintrel)
                self.assertUntouched(decoy)
                if destdir or not ROOT:
                    self.assertIn(vintrel + " is set-user-ID; it must end up owned by root", log)

    def test_a_symbolic_link_at_the_destination_is_refused(self):
        # Each case: the --prefix, DESTDIR or None, and the folder vintrel goes to.
        other = self.scratch()
        stage = self.scratch()
        cases = [(other, None, os.path.join(other, "libexec/nagios")),
                 ("/opt/plugins", stage, os.path.join(stage, "opt/plugins/libexec/nagios"))]
        for prefix, destdir, plugin_dir in cases:
            with self.subTest(prefix=prefix, destdir=destdir):
                decoy = self.decoy(os.path.join(self.scratch(), "file"))
                link = os.path.join(plugin_dir, "vintrel")
                os.makedirs(plugin_dir, exist_ok=True)
                os.symlink(decoy, link)
                run = install(self.build, prefix, destdir)
                self.assertNotEqual(run.status, 0, run.stdout.decode(errors="replace"))
                # CMake wraps the lines of its error messages.
                self.assertIn(link + " is a symbolic link", " ".join(run.stdout.decode().split()))
                self.assertTrue(os.path.islink(link))
                self.assertUntouched(decoy)


if __name__ == "__main__":
    plugintest.main()
