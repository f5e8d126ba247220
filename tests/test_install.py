"""cmake --install into a staging folder puts the plugins into the plugin directory,
vintrel set-user-ID, and says that vintrel must end up owned by root."""
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

BUILD = sys.argv.pop(1) if len(sys.argv) > 1 else "build"


class StagedInstall(unittest.TestCase):
    def test_plugins_land_in_the_plugin_directory(self):
        stage = tempfile.mkdtemp(prefix="plugins-stage-")
        self.addCleanup(shutil.rmtree, stage)
        run = subprocess.run(["cmake", "--install", BUILD, "--prefix", "/usr/local"],
                             env=dict(os.environ, DESTDIR=stage), stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, timeout=60)
        log = run.stdout.decode()
        self.assertEqual(run.returncode, 0, log)
        plugin_dir = os.path.join(stage, "usr/local/libexec/nagios")
        vintrel = os.path.join(plugin_dir, "vintrel")
        mode = os.stat(vintrel).st_mode
        self.assertTrue(mode & stat.S_ISUID, oct(mode))
        self.assertEqual(stat.S_IMODE(mode) & 0o777, 0o755)
        self.assertIn("must end up owned by root", log)
        for name in os.listdir(plugin_dir):
            self.assertFalse(name.endswith("-scripted"), "a test build was installed: " + name)
            if name != "vintrel":
                self.assertFalse(os.stat(os.path.join(plugin_dir, name)).st_mode & stat.S_ISUID, name)
        version = subprocess.run([vintrel, "-V"], stdout=subprocess.PIPE, timeout=10)
        self.assertEqual((version.stdout, version.returncode), (b"vintrel v1.0\n\n", 0))


if __name__ == "__main__":
    unittest.main()
