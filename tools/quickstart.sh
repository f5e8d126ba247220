#!/bin/sh
# Installs what is missing, builds in Release and runs each plugin once the way a
# monitoring host would, printing its status line and exit status.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
"$top/tools/deps.sh"
cmake -S "$top" -B "$build" --preset release >/dev/null
cmake --build "$build" -j "${JOBS:-$(nproc 2>/dev/null || echo 2)}" >/dev/null

show() {
  printf '$ %s\n' "$*"
  status=0
  "$@" || status=$?
  printf '(exit status %s)\n\n' "$status"
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

echo "== quorlane on this machine: the kernel's own figures, from /proc/meminfo"
show "$build/quorlane/quorlane" -w 10% -c 5%
echo "== the BSD path (quorlane-sysctl, built for the tests) with a BSD-style sysctl stand-in"
PATH="$top/quorlane/test/bin:$PATH" show "$build/quorlane/quorlane-sysctl" -w 10% -c 5%

echo "== vintrel on a recorded smartctl output (a disk with 9 reallocated sectors)"
cp "$top/vintrel/test/data/smartctl/13-hdd-seagate-realloc-9-paren.txt" "$scratch/out.1"
SMARTCTL_STANDIN_DIR=$scratch show "$build/vintrel/vintrel-scripted" /dev/sda

disks=$(smartctl --scan 2>/dev/null | cut -d' ' -f1 || true)
if [ -n "$disks" ]; then
  echo "== vintrel on this machine's disks (smartctl needs root)"
  # shellcheck disable=SC2086
  show "$build/vintrel/vintrel" $disks
else
  echo "== smartctl finds no SMART disks on this machine; vintrel on them is skipped"
  echo
fi

echo "== belrask against tftpd-hpa on 127.0.0.1 (a file, a missing file, a port where nothing listens)"
mkdir -m 755 "$scratch/tftp"
head -c 1000 /dev/zero > "$scratch/tftp/hello.bin" && chmod 644 "$scratch/tftp/hello.bin"
free_port() {
  python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
tftp_port=$(free_port)
silent_port=$(free_port)
/usr/sbin/in.tftpd -L -4 -a "127.0.0.1:$tftp_port" -u nobody -s "$scratch/tftp" &
tftpd=$!
trap 'kill -9 "$tftpd" 2>/dev/null; rm -rf "$scratch"' EXIT
sleep 0.2
show "$build/belrask/belrask" -H 127.0.0.1 -p "$tftp_port" -f hello.bin
show "$build/belrask/belrask" -H 127.0.0.1 -p "$tftp_port" -f missing.bin
show "$build/belrask/belrask" -H 127.0.0.1 -p "$silent_port" -f hello.bin -t 1
kill -9 "$tftpd"
wait "$tftpd" 2>/dev/null || true
