"""cmake --install into a staging folder puts the plugins into the plugin directory,
vintrel set-user-ID, and says that vintrel must end up owned by root."""
import os
import stat
import subprocess

import plugintest

BUILD = os.environ.get("BUILD_DIR", "build")


class StagedInstall(plugintest.PluginTest):
    def test_plugins_land_in_the_plugin_directory(self):
        stage = self.scratch()
        run = plugintest.run(["cmake", "--install", BUILD, "--prefix", "/usr/local"],
                             dict(os.environ, DESTDIR=stage), stderr=subprocess.STDOUT)
        log = run.stdout.decode()
        self.assertEqual(run.status, 0, log)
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
        self.assertRun(plugintest.run([vintrel, "-V"], timeout=10), b"vintrel v1.0\n\n", 0)


if __name__ == "__main__":
    plugintest.main()
