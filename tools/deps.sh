#!/bin/sh
# Installs, with apt-get, the missing packages of the groups of tools/packages.txt that are
# named as arguments; does nothing when every one of them is there.
#
#   tools/deps.sh [--log FILE] GROUP...      for example: tools/deps.sh build quickstart
#
# With --log, apt's and dpkg's output goes to FILE and one line says what was installed.
# Another apt run holding its locks (an unattended upgrade on a fresh machine) is waited for,
# up to 5 minutes.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
log=
if [ "${1:-}" = --log ]; then
  log=${2:?--log needs a file}
  shift 2
fi
if [ "$#" -eq 0 ]; then
  echo "usage: tools/deps.sh [--log FILE] GROUP... (groups: $(sed -n 's/^\[\(.*\)\]$/\1/p' \
    "$here/packages.txt" | tr '\n' ' '))" >&2
  exit 2
fi

wanted=$(awk -v groups=" $* " '
  /^[ \t]*(#|$)/ { next }
  /^\[.*\]$/ { name = substr($0, 2, length($0) - 2); on = index(groups, " " name " ") > 0
               if (on) known[name] = 1; next }
  on && !($1 in seen) { seen[$1] = 1; print $1 }
  END { n = split(groups, asked, " ")
        for (i = 1; i <= n; i++)
          if (!(asked[i] in known)) {
            print "tools/deps.sh: no group " asked[i] > "/dev/stderr"
            exit 2
          } }
' "$here/packages.txt")
missing=
for pkg in $wanted; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
    missing="$missing $pkg"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages:$missing (run this script as root to install them)" >&2
  exit 1
fi

# Package scripts must not start system services (a TFTP server on port 69, NRPE, Icinga 2):
# while apt runs, a policy-rc.d of this script's refuses every start. It is removed on every
# way out, and only when it is this script's: a policy-rc.d that was there stays. Runs of this
# script wait for each other, so that none removes the file while another still installs.
policy=/usr/sbin/policy-rc.d
mark='# made by tools/deps.sh while it installs packages'
made=
errors=
cleanup() {
  if [ -n "$made" ] && grep -qxF "$mark" "$policy" 2>/dev/null; then rm -f "$policy"; fi
  if [ -n "$errors" ]; then rm -f "$errors"; fi
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
if command -v flock >/dev/null 2>&1 && [ -d /run/lock ]; then
  exec 9>/run/lock/quorlane-vintrel-belrask-deps.lock
  flock -w 600 9 || { echo "tools/deps.sh: another run held its lock for 10 minutes" >&2; exit 1; }
fi
errors=$(mktemp)
made=1
(set -C && printf '#!/bin/sh\n%s\nexit 101\n' "$mark" > "$policy") 2>/dev/null || made=
[ -z "$made" ] || chmod 755 "$policy"

# apt-get's output goes to the log, or is shown; what it writes to standard error is kept
# as well, to tell a held lock from other failures. DPkg::Lock::Timeout makes apt wait for
# dpkg's lock; the lock of the package lists (apt-get update) and of the download folder
# are waited for here, by trying again.
apt_get() {
  give_up=$(($(date +%s) + 300))
  while :; do
    status=0
    if [ -n "$log" ]; then
      apt-get -o DPkg::Lock::Timeout=300 "$@" >>"$log" 2>"$errors" || status=$?
      cat "$errors" >>"$log"
    else
      apt-get -o DPkg::Lock::Timeout=300 "$@" 2>"$errors" || status=$?
      cat "$errors" >&2
    fi
    [ "$status" -ne 0 ] || return 0
    if ! grep -q 'Could not get lock' "$errors" || [ "$(date +%s)" -ge "$give_up" ]; then
      if [ -n "$log" ]; then
        echo "tools/deps.sh: apt-get $* failed (status $status); the end of $log:" >&2
        tail -n 20 "$log" >&2
      fi
      return "$status"
    fi
    sleep 5
  done
}

export DEBIAN_FRONTEND=noninteractive
apt_get -q update
# shellcheck disable=SC2086 # one package a word
apt_get -q -y install --no-install-recommends $missing
if [ -n "$log" ]; then
  echo "installed:$missing (apt's output: $log)"
fi
