#!/bin/sh
# Round trip of the Debian package, as root: builds it (tools/package.sh), checks its
# contents and control fields, installs it with dpkg, runs each plugin's -V from
# /usr/lib/nagios/plugins, checks that vintrel is set-user-ID root and, when a user starts
# it, runs /usr/sbin/smartctl as root for a disk only, from / and with a fixed environment,
# then purges the package again.
# Extra arguments go to the configure step of tools/package.sh.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
name=quorlane-vintrel-belrask
plugin_dir=/usr/lib/nagios/plugins
failures=0

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

if [ "$(id -u)" -ne 0 ]; then
  echo "$0: run as root (it installs and removes $name with dpkg)" >&2
  exit 1
fi
if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'installed'; then
  echo "$0: $name is installed already; remove it first (dpkg -P $name)" >&2
  exit 1
fi

deb=$("$top/tools/package.sh" "$@")
build=$(dirname "$deb")
plugins="vintrel quorlane belrask"
echo "package $deb; plugins: $plugins"

# dpkg would silently replace files that no package owns.
for p in $plugins; do
  if [ -e "$plugin_dir/$p" ]; then
    echo "$0: $plugin_dir/$p exists already; not touching it" >&2
    exit 1
  fi
done

# Contents: the plugins, and nothing outside the plugin directory but its parents.
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)
want=$(for p in $plugins; do echo ".$plugin_dir/$p"; done | sort)
if [ "$files" = "$want" ]; then pass "package holds $plugins in $plugin_dir"
else fail "package files: $(echo "$files" | tr '\n' ' ') (wanted: $(echo "$want" | tr '\n' ' '))"; fi

depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
# Every shared library the built programs need must come from a package it depends on.
needed=$(for p in $plugins; do readelf -d "$build/$p/$p" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; done |
  sort -u)
libs=$(for so in $needed; do dpkg -S "*/$so" 2>/dev/null | head -1 | cut -d: -f1; done | sort -u)
[ -n "$libs" ] || fail "no package found for the libraries the plugins need: $needed"
for lib in $libs; do
  case ", $depends" in
    *", $lib "*|*", $lib,"*|*", $lib") pass "depends on $lib" ;;
    *) fail "Depends '$depends' lacks $lib" ;;
  esac
done
if [ "$recommends" = smartmontools ]; then pass "recommends smartmontools"
else fail "Recommends is '$recommends', not smartmontools"; fi

# The parents of the plugin directory may be missing now; dpkg -P removes the ones it
# made, and they are made again here if it took one that was there before.
parents_before=
for d in /usr/lib/nagios $plugin_dir; do
  if [ -d "$d" ]; then parents_before="$parents_before $d"; fi
done

scratch=$(mktemp -d)
installed=no
cleanup() {
  if [ "$installed" = yes ]; then dpkg -P "$name" >/dev/null; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

dpkg -i "$deb" >/dev/null
installed=yes
pass "dpkg -i $deb"

for p in $plugins; do
  status=0
  out=$(timeout 10 "$plugin_dir/$p" -V) || status=$?
  if [ "$status" -eq 0 ] && [ "$out" = "$p v1.0" ]; then pass "$plugin_dir/$p -V: $out"
  else fail "$plugin_dir/$p -V printed '$out', exit status $status"; fi
  case "$p" in
    vintrel) want_mode="root root 4755" ;;
    *) want_mode="root root 755" ;;
  esac
  mode=$(stat -c '%U %G %a' "$plugin_dir/$p")
  if [ "$mode" = "$want_mode" ]; then pass "$p: owner, group, mode $mode"
  else fail "$p: owner, group, mode '$mode', wanted '$want_mode'"; fi
done

# vintrel, started by nobody, runs /usr/sbin/smartctl with root's rights, for disks only:
# a stand-in bound over it in a private mount namespace (the real one stays untouched)
# records each run (arguments, environment, working folder, effective user) and prints a
# recorded attribute table.
disk=
for node in /dev/loop0 /dev/*; do
  if [ -b "$node" ] && [ ! -L "$node" ]; then disk=$node; break; fi
done
# as_nobody ARGUMENTS...: vintrel run by nobody, from $scratch, with a caller's environment.
as_nobody() {
  # shellcheck disable=SC2016 # the inner shell expands them
  timeout 20 unshare -m sh -c 'mount --bind "$1/smartctl" /usr/sbin/smartctl && cd "$1" &&
    shift && exec env -i PATH=/tmp/bin:/usr/bin:/bin IFS=/ TZ=:/etc/shadow VINTREL=caller \
      setpriv --reuid=65534 --regid=65534 --clear-groups "$@"' \
    sh "$scratch" "$plugin_dir/vintrel" "$@"
}
runs() { find "$scratch" -name 'run.*' | wc -l | tr -d ' '; }
if [ ! -e /usr/sbin/smartctl ] || ! unshare -m true 2>/dev/null; then
  fail "cannot put a stand-in at /usr/sbin/smartctl (no smartctl, or no unshare -m)"
elif [ -z "$disk" ]; then
  fail "no block device in /dev to run vintrel on"
else
  {
    printf '#!/bin/sh -p\nrecord=%s\ntable=%s\n' "$scratch" \
      "$top/vintrel/test/data/smartctl/01-hdd-seagate-oos12000g-ok.txt"
    cat <<'STANDIN'
n=1
while [ -e "$record/run.$n" ]; do n=$((n + 1)); done
: > "$record/run.$n"
printf '%s\n' "$@" > "$record/args.$n"
tr '\0' '\n' < "/proc/$$/environ" > "$record/env.$n"
readlink "/proc/$$/cwd" > "$record/cwd.$n"
id -u > "$record/euid.$n"
cat "$table"
STANDIN
  } > "$scratch/smartctl"
  chmod 755 "$scratch" "$scratch/smartctl"
  zero="reallocated_count:0 current_pending:0 offline_uncorrectable:0"

  status=0
  out=$(as_nobody -s "$disk") || status=$?
  if [ "$status" -eq 0 ] && [ "$out" = "SMART OK - disk status: $disk $zero" ]; then
    pass "vintrel ran /usr/sbin/smartctl: $out"
  else fail "vintrel -s $disk as nobody printed '$out', exit status $status"; fi
  if [ "$(runs)" = 1 ]; then
    got="$(tr '\n' ' ' < "$scratch/args.1")| $(tr '\n' ' ' < "$scratch/env.1")|"
    got="$got $(cat "$scratch/cwd.1") $(cat "$scratch/euid.1")"
    want="-n standby,0 -A $disk | PATH=/usr/sbin:/usr/bin:/sbin:/bin | / 0"
    if [ "$got" = "$want" ]; then
      pass "smartctl ran as root for nobody: '-n standby,0 -A $disk', only PATH set, in /"
    else fail "smartctl's arguments | environment | folder and user: '$got', wanted '$want'"; fi
  else fail "smartctl ran $(runs) times for one disk"; fi

  # A relative name, a device that is no disk, a file: refused before smartctl starts.
  for refused in "${disk#/dev/}" /dev/null "$scratch/smartctl"; do
    status=0
    out=$(as_nobody -x "$refused") || status=$?
    if [ "$status" -eq 3 ] && [ "$out" = "Error reading SMART data from disk" ] &&
        [ "$(runs)" = 1 ]; then
      pass "vintrel refused '$refused' for nobody without starting smartctl"
    else
      fail "vintrel -x '$refused' as nobody printed '$out', exit status $status, $(runs) runs"
    fi
  done
fi

dpkg -P "$name" >/dev/null
installed=no
if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'installed'; then
  fail "$name still installed after dpkg -P"
else pass "dpkg -P $name"; fi
for p in $plugins; do
  if [ -e "$plugin_dir/$p" ]; then fail "$plugin_dir/$p left behind"; fi
done
for d in $parents_before; do
  if [ ! -d "$d" ]; then mkdir -m 755 "$d"; fi
done

if [ "$failures" -ne 0 ]; then
  echo "package check: $failures failure(s)" >&2
  exit 1
fi
echo "package check passed"
