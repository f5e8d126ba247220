"""The watchdog ends a probe after 10 s of its own CPU time, never for waiting."""
import subprocess
import sys

probe, mode = sys.argv[1], sys.argv[2]
run = subprocess.run([probe, mode], stdout=subprocess.PIPE, timeout=50)
expected = {
    "spin": (b"SMART CRITICAL - timeout occurred\n", 2),
    "wait": (b"child 0: slept\n", 0),
}[mode]
got = (run.stdout, run.returncode)
if got != expected:
    sys.exit(f"{mode}: expected {expected!r}, got {got!r}")
print(f"{mode}: {got!r}")
