#!/bin/sh
# Round trip of the Debian package, as root: builds it (tools/package.sh), runs lintian,
# checks its contents, control fields, stripped binaries and debug symbols, installs it
# with dpkg, runs hardening-check and each plugin's -V from /usr/lib/nagios/plugins,
# checks that vintrel is set-user-ID root and, when a user starts it, runs
# /usr/sbin/smartctl as root for a disk only, from / and with a fixed environment, then
# purges the package again.
# Extra arguments go to dpkg-buildpackage (through tools/package.sh).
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
dbgsym=$(dirname "$deb")/$(basename "$deb" | sed "s/^${name}_/${name}-dbgsym_/")
version=$(dpkg-deb -f "$deb" Version)
plugins="vintrel quorlane belrask"
echo "package $deb; plugins: $plugins"

# dpkg would silently replace files that no package owns.
for p in $plugins; do
  if [ -e "$plugin_dir/$p" ]; then
    echo "$0: $plugin_dir/$p exists already; not touching it" >&2
    exit 1
  fi
done

scratch=$(mktemp -d)
installed=no
cleanup() {
  if [ "$installed" = yes ]; then dpkg -P "$name" >/dev/null; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# lintian on both packages: not one tag, info and pedantic ones included, but the ones
# debian/quorlane-vintrel-belrask.lintian-overrides explains.
status=0
lintian --info --pedantic --fail-on error,warning,info,pedantic "${deb%.deb}.changes" ||
  status=$?
if [ "$status" -eq 0 ]; then pass "lintian: no tags"
else fail "lintian found the tags above (exit status $status)"; fi

# Contents: the plugins, the engines' commands, the man pages, the README and the
# examples, Debian's copyright and changelog, the lintian overrides.
doc=/usr/share/doc/$name
nagios_commands=/etc/nagios-plugins/config/$name.cfg
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)
want=$(for f in $plugin_dir/vintrel $plugin_dir/quorlane $plugin_dir/belrask \
                 $nagios_commands /usr/share/icinga2/include/plugins-contrib.d/$name.conf \
                 /usr/share/man/man1/quorlane.1.gz /usr/share/man/man1/belrask.1.gz \
                 /usr/share/man/man8/vintrel.8.gz $doc/README.md.gz \
                 $doc/examples/$name-services.cfg.example $doc/examples/$name-services.conf.example \
                 $doc/examples/$name-agent.conf.example $doc/examples/$name-nrpe.cfg \
                 $doc/changelog.gz $doc/copyright /usr/share/lintian/overrides/$name; do
         echo ".$f"; done | sort)
if [ "$files" = "$want" ]; then
  pass "package holds $plugins in $plugin_dir, their commands, man pages, README, examples"
else fail "package files: $(echo "$files" | tr '\n' ' ') (wanted: $(echo "$want" | tr '\n' ' '))"; fi
conffiles=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles 2>/dev/null || :)
if [ "$conffiles" = "$nagios_commands" ]; then pass "conffiles: $conffiles"
else fail "conffiles are '$conffiles', not $nagios_commands"; fi
section=$(dpkg-deb -f "$deb" Section)
if [ "$section" = net ]; then pass "section net"; else fail "section is '$section', not net"; fi

# Stripped plugins; their debug symbols in the -dbgsym package, found by build ID.
dpkg-deb -x "$deb" "$scratch/deb"
dpkg-deb -x "$dbgsym" "$scratch/dbgsym"
for p in $plugins; do
  binary=$scratch/deb$plugin_dir/$p
  if readelf -SW "$binary" | grep -q -e ' \.symtab ' -e ' \.debug_'; then fail "$p is not stripped"
  else pass "$p is stripped"; fi
  id=$(readelf -n "$binary" | sed -n 's/.*Build ID: *//p')
  debug=$scratch/dbgsym/usr/lib/debug/.build-id/$(echo "$id" | cut -c1-2)/$(echo "$id" | cut -c3-).debug
  if [ -n "$id" ] && readelf -SW "$debug" 2>/dev/null | grep -q ' \.debug_info '; then
    pass "$p: debug symbols in $(basename "$dbgsym")"
  else fail "$p: no debug symbols for build ID '$id' in $dbgsym"; fi
done

depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
# Every shared library the packaged programs need (the C++ runtime among them) must come
# from a package it depends on.
needed=$(for p in $plugins; do
  readelf -d "$scratch/deb$plugin_dir/$p" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; done | sort -u)
case " $(echo "$needed" | tr '\n' ' ')" in
  *" libstdc++.so."*) pass "the plugins use the shared C++ runtime" ;;
  *) fail "the plugins do not use the shared C++ runtime (they need: $needed)" ;;
esac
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

# The README quotes tools/package-sizes.sh: its Depends as they are, its sizes within a fifth
# of today's (they move with every change; a figure that far off is stale).
measured=$("$top/tools/package-sizes.sh" "$deb")
quoted=$(grep -E '^(package|installed|debug symbols|Depends): ' "$top/README.md" || :)
if [ "$(echo "$quoted" | grep '^Depends: ')" = "$(echo "$measured" | grep '^Depends: ')" ]; then
  pass "the README quotes the Depends: $depends"
else fail "the README quotes '$(echo "$quoted" | grep '^Depends: ')', not '$(echo "$measured" | grep '^Depends: ')'"; fi
for figure in package installed "debug symbols"; do
  was=$(echo "$quoted" | sed -n "s/^$figure: \([0-9]*\) KiB$/\1/p")
  now=$(echo "$measured" | sed -n "s/^$figure: \([0-9]*\) KiB$/\1/p")
  if [ -n "$was" ] && [ -n "$now" ] && [ $((was * 5)) -ge $((now * 4)) ] &&
      [ $((was * 4)) -le $((now * 5)) ]; then
    pass "the README's $figure size, $was KiB, is near the measured $now KiB"
  else fail "the README quotes $figure '${was:-nothing}' KiB, measured $now KiB: paste tools/package-sizes.sh's output"; fi
done

# The package's folders that exist now; dpkg -P removes the ones it made, and any that was
# here before is made again if dpkg took it.
dirs=$(dpkg-deb -c "$deb" | awk '$1 ~ /^d/ { print substr($6, 2) }' | sed 's,/$,,' | grep .)
dirs_before=
for d in $dirs; do
  if [ -d "$d" ]; then dirs_before="$dirs_before $d:$(stat -c %a "$d")"; fi
done

dpkg -i "$deb" >/dev/null
installed=yes
pass "dpkg -i $deb"

# The protections of the installed plugins (tools/hardening-check.sh says which).
status=0
"$top/tools/hardening-check.sh" "$plugin_dir/vintrel" "$plugin_dir/quorlane" \
  "$plugin_dir/belrask" || status=$?
if [ "$status" -eq 0 ]; then pass "hardening-check"
else fail "the installed plugins lack the protections above"; fi

for p in $plugins; do
  status=0
  out=$(timeout 10 "$plugin_dir/$p" -V) || status=$?
  if [ "$status" -eq 0 ] && [ "$out" = "$p v$version" ]; then pass "$plugin_dir/$p -V: $out"
  else fail "$plugin_dir/$p -V printed '$out', exit status $status"; fi
  case "$p" in
    vintrel) want_mode="root root 4755" ;;
    *) want_mode="root root 755" ;;
  esac
  mode=$(stat -c '%U %G %a' "$plugin_dir/$p")
  if [ "$mode" = "$want_mode" ]; then pass "$p: owner, group, mode $mode"
  else fail "$p: owner, group, mode '$mode', wanted '$want_mode'"; fi
done
# vintrel -g uses its state folder only while it is root's alone.
mode=$(stat -c '%U %G %a %F' /var/lib/vintrel 2>/dev/null || echo missing)
if [ "$mode" = "root root 700 directory" ]; then pass "/var/lib/vintrel: $mode"
else fail "/var/lib/vintrel: '$mode', wanted 'root root 700 directory'"; fi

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
for f in $files; do
  if [ -e "${f#.}" ]; then fail "${f#.} left behind"; fi
done
for d in $dirs; do
  case " $dirs_before " in
    *" $d:"*)
      # Made again as it was: a purge removes /var/lib/vintrel with its state files.
      mode=${dirs_before##*" $d:"}
      if [ ! -d "$d" ]; then mkdir -m "${mode%% *}" "$d"; fi ;;
    *) if [ -e "$d" ]; then fail "$d left behind"; fi ;;
  esac
done

if [ "$failures" -ne 0 ]; then
  echo "package check: $failures failure(s)" >&2
  exit 1
fi
echo "package check passed"
