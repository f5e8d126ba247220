#!/bin/sh
# Tries the README's quick start as on a new Debian 12 machine. As root, it makes a fresh
# Debian 12 root with mmdebstrap (--variant=apt bookworm: the essential packages and apt),
# from Debian's archive as apt reaches it on this machine (its sources for Debian's own
# suites, its proxies), puts the committed tree of HEAD into /root/quorlane-vintrel-belrask
# there (never the working tree), and runs the two commands of the README's quick start
# exactly as its block has them, one after the other, as root through chroot, in a mount
# namespace of its own with /proc, /dev and /sys bound in and a tmpfs on /tmp.
#
# With --bare the root is as a package build's chroot has it: no /etc/hosts, and / no
# mount point of its own; and the command given runs there instead of the quick start. A
# package installed there may make /etc/hosts (netbase does), so the whole suite, whose
# root and build take about 1.5 GB under /var/tmp, runs there as
#   tools/fresh-machine.sh --bare \
#     'tools/deps.sh build quickstart test && rm -f /etc/hosts && tools/test.sh'
#
# It exits non-zero and says which command, when one fails or leaves a process or a file
# in /tmp or /var/tmp of the root behind. It leaves no mount, process or folder behind,
# also when it fails or is interrupted. It installs what it needs itself (the group fresh
# of tools/packages.txt); the root takes about 1 GB under /var/tmp while it runs.
#
# With --package, it puts the Debian package DEB into /root there and runs, instead of the
# quick start, tools/package-fresh-check.sh on it (the package with Debian's Nagios 4 and
# Icinga 2, set up as the README says).
#
#   tools/fresh-machine.sh
#   tools/fresh-machine.sh --bare COMMAND
#   tools/fresh-machine.sh --package DEB
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
me=tools/fresh-machine.sh
checkout=/root/quorlane-vintrel-belrask

# The processes whose root folder is the folder $1, one pid a word.
rooted_in() {
  folder=$(stat -L -c %d:%i "$1") || return 0
  stat -L -c '%d:%i %n' /proc/[0-9]*/root 2>/dev/null |
    awk -v folder="$folder" '$1 == folder { split($2, path, "/"); printf "%s ", path[3] }'
}

# Debian's archive as apt reaches it here: "deb URI SUITE COMPONENT..." for bookworm, its
# updates and its security suite, at the URIs of this machine's sources for Debian's own
# suites (of whichever release); nothing when apt knows of none.
debian_sources() {
  # shellcheck disable=SC2016 # apt's own placeholders
  apt-get indextargets --format '$(ORIGIN) $(REPO_URI) $(CODENAME) $(COMPONENT)' \
      'Identifier: Packages' 2>/dev/null |
    awk '$1 == "Debian" && NF == 4 {
           suite = $3; sub(/^[^-]*/, "bookworm", suite)
           if (suite !~ /^bookworm(-updates|-security)?$/) next
           key = $2 " " suite
           if (!(key in parts)) { keys[++n] = key; parts[key] = "" }
           if (index(parts[key] " ", " " $4 " ") == 0) parts[key] = parts[key] " " $4
         }
         END { for (i = 1; i <= n; i++) print "deb " keys[i] parts[keys[i]] }'
}

# What apt here is told about reaching the archive: proxies, and not to check the dates of
# a Release file (a mirror of a snapshot).
apt_options() {
  apt-config dump | grep -E '^Acquire::[a-z+]+::Proxy(::[^ ]+)? |^Acquire::Check-(Valid-Until|Date) ' ||
    :
}

# A mirror list file that this machine's sources name (mirror+file:PATH), which apt in the
# root reads at the same path.
mirror_files() {
  debian_sources | tr ' ' '\n' | sed -n 's#^mirror+file:\(//\)\{0,1\}\(/[^ ]*[^/]\)/*$#\2#p' |
    sort -u
}

# In the mount namespace: makes the root in $1 from the tree in the tar file $2, puts the
# file $5 (if not empty) into /root there, then runs the commands of $3, one a line; a bare
# root when $4 is "bare".
inside() {
  root=$1 tree=$2 commands=$3 bare=$4 extra=$5
  set -- --mode=root --variant=apt
  if [ "$bare" != bare ]; then
    set -- "$@" \
      "--customize-hook=printf '127.0.0.1\\tlocalhost\\n::1\\tlocalhost ip6-localhost ip6-loopback\\n' > \"\$1/etc/hosts\""
  fi
  while IFS= read -r option; do
    if [ -n "$option" ]; then set -- "$@" "--aptopt=$option"; fi
  done <<EOF
$(apt_options)
EOF
  while IFS= read -r file; do
    if [ -n "$file" ]; then
      set -- "$@" "--setup-hook=mkdir -p \"\$1$(dirname "$file")\" && cp '$file' \"\$1$file\""
    fi
  done <<EOF
$(mirror_files)
EOF
  set -- "$@" bookworm "$root"
  sources=$(debian_sources)
  while IFS= read -r source; do
    if [ -n "$source" ]; then set -- "$@" "$source"; fi
  done <<EOF
$sources
EOF
  if [ -n "$sources" ]; then
    printf '== the fresh root, from:\n%s\n' "$sources"
  else
    echo "== the fresh root, from the Debian archive mmdebstrap chooses"
  fi
  started=$(date +%s)
  if ! mmdebstrap "$@"; then
    echo "$me: mmdebstrap could not make the fresh root" >&2
    exit 1
  fi
  echo "== made in $(($(date +%s) - started)) s"
  mkdir -p "$root$checkout"
  tar -x -f "$tree" -C "$root$checkout"
  if [ -n "$extra" ]; then cp "$extra" "$root/root/"; fi

  # As on a machine, / is a mount of its own (unshare in the root changes its propagation).
  if [ "$bare" != bare ]; then mount --bind "$root" "$root"; fi
  for dir in proc dev sys; do mount --rbind "/$dir" "$root/$dir"; done
  mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
  # root's environment on a new machine, and this one's proxies, as apt may need them.
  set -- HOME=/root LOGNAME=root USER=root SHELL=/bin/sh \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
  while IFS= read -r variable; do
    if [ -n "$variable" ]; then set -- "$@" "$variable"; fi
  done <<EOF
$(env | grep -i -E '^(https?|ftp|no|all)_proxy=' || :)
EOF
  while IFS= read -r command; do
    echo "== in the fresh root, in $checkout: \$ $command"
    started=$(date +%s)
    status=0
    chroot "$root" /usr/bin/env -i -C "$checkout" "$@" /bin/sh -c "$command" </dev/null ||
      status=$?
    echo "== ended with status $status after $(($(date +%s) - started)) s"
    if [ "$status" -ne 0 ]; then
      echo "$me: '$command' failed with status $status in the fresh root" >&2
      exit 1
    fi
    left=$(find "$root/tmp" "$root/var/tmp" -mindepth 1 -maxdepth 1 | sed "s#^$root##")
    running=
    for pid in $(rooted_in "$root"); do
      running="$running $pid: $(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline");"
    done
    if [ -n "$left$running" ]; then
      echo "$me: '$command' left behind in the fresh root:${left:+ files: $left;}${running:+ processes:$running}" |
        tr '\n' ' ' >&2
      echo >&2
      exit 1
    fi
  done <<EOF
$commands
EOF
}

if [ "${1:-}" = --inside ]; then
  inside "$2" "$3" "$4" "$5" "$6"
  exit 0
fi
bare=
if [ "${1:-}" = --bare ]; then
  if [ -z "${2:-}" ]; then
    echo "usage: $me [--bare COMMAND]" >&2
    exit 2
  fi
  bare=bare
fi
package=
if [ "${1:-}" = --package ]; then
  package=$(realpath "${2:?--package needs a Debian package}")
  [ -f "$package" ] || { echo "$me: no package $package" >&2; exit 1; }
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "$me: run it as root (mmdebstrap, mount and chroot need root)" >&2
  exit 1
fi
"$top/tools/deps.sh" fresh
if [ -n "$bare" ]; then
  commands=$2
elif [ -n "$package" ]; then
  commands="tools/package-fresh-check.sh /root/$(basename "$package")"
else
  commands=$("$top/tools/quickstart-commands.sh")
fi

# The namespace's processes share one session, ended as a whole; what ran in the root may
# have made sessions of its own, so whatever has the root as its root folder is ended too.
# Only then are the root's mounts gone with the namespace, and the folder is removed
# without crossing into a mount in any case.
work=
job=
cleanup() {
  if [ -n "$job" ]; then kill -KILL -- "-$job" 2>/dev/null || :; fi
  if [ -z "$work" ]; then return; fi
  tries=0
  while pids=$(rooted_in "$work/root") && [ -n "$pids" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ]; then
      echo "$me: could not end the processes $pids; $work is left" >&2
      return
    fi
    # shellcheck disable=SC2086 # one pid a word
    kill -KILL $pids 2>/dev/null || :
    sleep 0.1
  done
  if [ -n "$job" ]; then wait "$job" 2>/dev/null || :; fi
  if awk -v w="$work" '$5 == w || index($5, w "/") == 1 { found = 1 } END { exit !found }' \
      /proc/self/mountinfo; then
    echo "$me: something is mounted under $work; it is left" >&2
    return
  fi
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT
trap 'echo "$me: stopped by SIGHUP" >&2; exit 129' HUP
trap 'echo "$me: stopped by SIGINT" >&2; exit 130' INT
trap 'echo "$me: stopped by SIGTERM" >&2; exit 143' TERM

started=$(date +%s)
work=$(mktemp -d /var/tmp/fresh-machine.XXXXXX)
git -C "$top" archive --format=tar -o "$work/tree.tar" HEAD
echo "== $me: $(git -C "$top" log -1 --format='%h %s' HEAD), in a fresh Debian 12 root${bare:+ (bare)} under $work"
setsid unshare --mount --propagation private -- \
  "$top/tools/fresh-machine.sh" --inside "$work/root" "$work/tree.tar" "$commands" "$bare" \
  "$package" </dev/null &
job=$!
status=0
wait "$job" || status=$?
job=
if [ "$status" -ne 0 ]; then exit "$status"; fi
what="both commands"
if [ -n "$bare$package" ]; then what="the command"; fi
echo "== $me: $what passed in the fresh root, $(($(date +%s) - started)) s in all"
