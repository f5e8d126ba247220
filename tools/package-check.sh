#!/bin/sh
# Round trip of the Debian package, as root: builds it (tools/package.sh), checks its
# contents and control fields, installs it with dpkg, runs each plugin's -V from
# /usr/lib/nagios/plugins, checks that vintrel is set-user-ID root and runs
# /usr/sbin/smartctl as root when a user starts it, then purges the package again.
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

# vintrel, started by nobody, runs /usr/sbin/smartctl with root's rights: a stand-in
# bound over it in a private mount namespace (the real one stays untouched) records
# its effective user and prints a recorded attribute table.
if [ ! -e /usr/sbin/smartctl ] || ! unshare -m true 2>/dev/null; then
  fail "cannot put a stand-in at /usr/sbin/smartctl (no smartctl, or no unshare -m)"
else
  cat > "$scratch/smartctl" <<EOF
#!/bin/sh -p
id -u > $scratch/euid
cat $top/vintrel/test/data/smartctl/01-hdd-seagate-oos12000g-ok.txt
EOF
  chmod 755 "$scratch" "$scratch/smartctl"
  status=0
  out=$(timeout 20 unshare -m sh -c \
    "mount --bind $scratch/smartctl /usr/sbin/smartctl &&
     setpriv --reuid=65534 --regid=65534 --clear-groups $plugin_dir/vintrel /dev/sdz") ||
    status=$?
  line="SMART OK - disk status: /dev/sdz reallocated_count:0 current_pending:0 offline_uncorrectable:0"
  if [ "$status" -eq 0 ] && [ "$out" = "$line" ]; then pass "vintrel ran /usr/sbin/smartctl: $out"
  else fail "vintrel as nobody printed '$out', exit status $status"; fi
  euid=$(cat "$scratch/euid" 2>/dev/null || echo none)
  if [ "$euid" = 0 ]; then pass "smartctl ran as root for user nobody"
  else fail "smartctl's effective user was '$euid', not root"; fi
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
