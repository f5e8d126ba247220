"""The watchdog ends a probe after 10 s of its own CPU time, never for waiting."""
import resource
import signal

import plugintest

PROBE = plugintest.program("watchdog_probe")


def user_cpu_of_children():
    return resource.getrusage(resource.RUSAGE_CHILDREN).ru_utime


def block_the_watchdog():
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGVTALRM})


class Computing(plugintest.PluginTest):
    def spin(self, **popen):
        before = user_cpu_of_children()
        run = plugintest.run([PROBE, "spin"], timeout=50, **popen)
        used = user_cpu_of_children() - before
        self.assertRun(run, b"SMART CRITICAL - timeout occurred\n", 2)
        # The probe spins in user mode until the watchdog fires: what it used is the limit.
        self.assertGreaterEqual(used, 9.5)
        self.assertLessEqual(used, 12.0)

    def test_ten_seconds_of_cpu_end_the_run(self):
        self.spin()

    def test_also_when_the_caller_blocks_the_signal(self):
        # A blocked SIGVTALRM survives exec; the plugin unblocks it.
        self.spin(preexec_fn=block_the_watchdog)


class Waiting(plugintest.PluginTest):
    def test_waiting_for_a_child_is_not_counted(self):
        self.assertRun(plugintest.run([PROBE, "wait"], timeout=50), b"child 0: slept\n", 0)


if __name__ == "__main__":
    plugintest.main()
