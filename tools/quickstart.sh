#!/bin/sh
# Installs what building and this demo need (quietly: apt's output goes to
# BUILD_DIR/apt.log), builds in Release and runs each plugin once the way a monitoring host
# would, printing its status line and exit status. Exits with 0 when every plugin ran,
# whatever state each check reported, and leaves no process or temporary folder behind.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
mkdir -p "$build"
"$top/tools/deps.sh" --log "$build/apt.log" build quickstart

buildlog=$build/quickstart-build.log
if ! { cmake -S "$top" -B "$build" --preset release && cmake --build "$build" -j "$jobs"; } \
  >"$buildlog" 2>&1; then
  tail -n 30 "$buildlog" >&2
  echo "quickstart.sh: the build failed; its whole output is in $buildlog" >&2
  exit 1
fi

# What ran is counted: a run that ends without a plugin state (0 to 3) is a failure.
failed=0
show() {
  printf '$ %s\n' "$*"
  status=0
  "$@" || status=$?
  printf '(exit status %s)\n\n' "$status"
  if [ "$status" -gt 3 ]; then failed=$((failed + 1)); fi
}

# The TFTP server runs under the test suite's fixture, which starts tftpd-hpa in a process
# group of its own, says where it listens once the server answers a read request, and on
# SIGTERM stops the server with every transfer it forked (those ignore SIGTERM themselves).
scratch=
server=
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || :
    wait "$server" 2>/dev/null || :
  fi
  if [ -n "$scratch" ]; then rm -rf "$scratch"; fi
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
scratch=$(mktemp -d)

echo "== quorlane on this machine: the kernel's own figures, from /proc/meminfo"
show "$build/quorlane/quorlane" -w 10% -c 5%
echo "== the BSD path (quorlane-sysctl, built for the tests) with a BSD-style sysctl stand-in"
PATH="$top/quorlane/test/bin:$PATH" show "$build/quorlane/quorlane-sysctl" -w 10% -c 5%

echo "== vintrel on a recorded smartctl output (a disk with 9 reallocated sectors)"
mkdir "$scratch/smartctl"
cp "$top/vintrel/test/data/smartctl/13-hdd-seagate-realloc-9-paren.txt" "$scratch/smartctl/out.1"
SMARTCTL_STANDIN_DIR=$scratch/smartctl show "$build/vintrel/vintrel-scripted" /dev/sda

smartctl=$(sed -n 's/^SMARTCTL_PATH:[A-Z]*=//p' "$build/CMakeCache.txt")
if [ ! -x "$smartctl" ]; then
  echo "== vintrel runs $smartctl, which is not there (install smartmontools, configure again);"
  echo "   its run on this machine's disks is skipped"
  echo
else
  disks=$("$smartctl" --scan 2>/dev/null | cut -d' ' -f1) || disks=
  if [ -n "$disks" ]; then
    echo "== vintrel on this machine's disks (smartctl needs root)"
    # shellcheck disable=SC2086 # one disk a word
    show "$build/vintrel/vintrel" $disks
  else
    echo "== smartctl finds no SMART disks on this machine; vintrel on them is skipped"
    echo
  fi
fi

echo "== belrask against tftpd-hpa on 127.0.0.1"
echo "   (a file, a missing file, a port where nothing listens)"
mkdir -m 755 "$scratch/tftp"
head -c 1000 /dev/zero >"$scratch/tftp/hello.bin"
chmod 644 "$scratch/tftp/hello.bin"
mkfifo "$scratch/ready"
python3 "$top/tests/support/plugintest.py" tftpd-hpa "$scratch/tftp" >"$scratch/ready" &
server=$!
if ! read -r address port <"$scratch/ready"; then
  echo "quickstart.sh: tftpd-hpa did not start, so belrask was not run" >&2
  exit 1
fi
silent=$(PYTHONPATH="$top/tests/support" python3 -c 'import plugintest; print(plugintest.free_port())')
show "$build/belrask/belrask" -H "$address" -p "$port" -f hello.bin
show "$build/belrask/belrask" -H "$address" -p "$port" -f missing.bin
show "$build/belrask/belrask" -H "$address" -p "$silent" -f hello.bin -t 1

if [ "$failed" -ne 0 ]; then
  echo "quickstart.sh: $failed run(s) ended without a plugin state" >&2
  exit 1
fi
