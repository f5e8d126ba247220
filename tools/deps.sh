#!/bin/sh
# Installs, with apt-get, whatever packages from tools/packages.txt are missing.
# Safe to run again: it does nothing when everything is there.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
missing=
while read -r pkg; do
  case $pkg in '' | '#'*) continue ;; esac
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
    missing="$missing $pkg"
done < "$here/packages.txt"
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages:$missing (run this script as root to install them)" >&2
  exit 1
fi
# Package scripts must not start system services (a TFTP server on port 69, say).
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' > /usr/sbin/policy-rc.d
  chmod 755 /usr/sbin/policy-rc.d
  trap 'rm -f /usr/sbin/policy-rc.d' EXIT
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
# shellcheck disable=SC2086
apt-get install -y -qq --no-install-recommends $missing
