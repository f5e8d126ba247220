#!/bin/sh
# Measures what one run of each plugin costs, side by side with what a user would
# run instead and with the least the job can cost, and prints medians and ratios.
#
#   bench/run.sh [--quick] [--out DIR]
#
# Installs what is missing (apt-get, as root), builds in Release in build-bench
# (BENCH_BUILD_DIR overrides), and writes time.csv and rss.csv (every run),
# summary.csv and results.json (medians, ratios, goals) to DIR, by default
# build-bench/results. --quick uses small files and few runs, to keep the
# benchmark working in CI; its figures mean little. A missed goal is reported,
# never turned into a failure; a plugin that misbehaves is.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD_DIR:-$top/build-bench}
quick=0
out=
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=1 ;;
    --out) out=${2:?--out needs a folder}; shift ;;
    -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench/run.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done
out=${out:-$build/results}
if [ "$quick" = 1 ]; then
  rounds=3 rss_rounds=1 small=65536 large=1048576
else
  rounds=31 rss_rounds=3 small=1048576 large=10485760
fi

# --- packages ---------------------------------------------------------------
"$top/tools/deps.sh"
missing=
for pkg in tftpd-hpa tftp-hpa atftp curl libc6-dev; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
    missing="$missing $pkg"
done
if [ -n "$missing" ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "bench/run.sh: missing packages:$missing (run as root to install them)" >&2
    exit 1
  fi
  # The packages' scripts must not start a TFTP server on port 69.
  made_policy=
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' > /usr/sbin/policy-rc.d
    chmod 755 /usr/sbin/policy-rc.d
    made_policy=1
  fi
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing ||
    { apt-get update -qq &&
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing; }
  [ -n "$made_policy" ] && rm -f /usr/sbin/policy-rc.d
fi

# --- build ------------------------------------------------------------------
jobs=$(nproc 2>/dev/null || echo 2)
plugins=
for p in vintrel quorlane belrask; do
  [ -f "$top/$p/CMakeLists.txt" ] && plugins="${plugins:+$plugins;}$p"
done
log=$build/bench-logs
mkdir -p "$build" "$log"
# configure_and_build DIR LINKER-FLAGS: builds what builds, sets $built.
configure_and_build() {
  dir=$1 ldflags=$2 tag=$(basename "$1") use=$plugins
  if ! cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON \
      "-DPLUGINS=$use" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" >"$log/configure-$tag.log" 2>&1; then
    echo "bench: configuring $tag with $use failed (see $log/configure-$tag.log); vintrel only" >&2
    use=vintrel
    cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON \
      -DPLUGINS=vintrel "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" >"$log/configure-$tag.log" 2>&1
  fi
  built=
  for p in $(echo "$use" | tr ';' ' '); do
    targets=$p
    [ "$p" = vintrel ] && targets="vintrel vintrel-scripted"
    # shellcheck disable=SC2086
    if cmake --build "$dir" -j "$jobs" --target $targets >"$log/build-$tag-$p.log" 2>&1; then
      built="$built $p"
    else
      echo "bench: $p does not build in $tag (see $log/build-$tag-$p.log); left out" >&2
    fi
  done
}
configure_and_build "$build" ""
main_built=$built
# The same sources linked two other ways, to show what start-up costs: all of
# the C++ runtime linked in, and everything linked in.
variants=
if [ "$quick" = 0 ]; then
  configure_and_build "$build/link-static-libstdc++" "-static-libstdc++ -static-libgcc"
  variants="$variants static-libstdc++:$build/link-static-libstdc++:$(echo "$built" | tr ' ' ,)"
  configure_and_build "$build/link-static" "-static"
  variants="$variants static:$build/link-static:$(echo "$built" | tr ' ' ,)"
fi
built=$main_built
tools=$build/bench-tools
mkdir -p "$tools" "$out"
cc -O2 -Wall -Wextra -o "$tools/measure" "$top/bench/measure.c"
cc -O2 -Wall -Wextra -static -o "$tools/hello" "$top/bench/hello.c"
cc -O2 -Wall -Wextra -static -o "$tools/tftp-floor" "$top/bench/tftp-floor.c"
has() { case " $built " in *" $1 "*) return 0 ;; esac; return 1; }

# --- scratch, server, cleanup -----------------------------------------------
scratch=$(mktemp -d)
server=
children_of() {
  grep -l "^PPid:[[:space:]]*$1\$" /proc/[0-9]*/status 2>/dev/null |
    sed 's,^/proc/\([0-9]*\)/status$,\1,' || true
}
# tftpd-hpa forks a child per transfer; children ignore SIGTERM and retransmit
# for a minute when a client went away. Freeze the server so that it forks no
# more, then kill its children and itself by pid.
stop_server() {
  [ -n "$server" ] || return 0
  kill -STOP "$server" 2>/dev/null || true
  for kid in $(children_of "$server"); do kill -KILL "$kid" 2>/dev/null || true; done
  kill -KILL "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  server=
}
measuring=
cleanup() {
  if [ -n "$measuring" ]; then
    kill "$measuring" 2>/dev/null || true
    wait "$measuring" 2>/dev/null || true
  fi
  stop_server
  rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

root=$scratch/tftproot
mkdir -p "$root"
chmod 755 "$scratch" "$root"
head -c "$small" /dev/urandom > "$root/small"
head -c "$large" /dev/urandom > "$root/large"
chmod 644 "$root/small" "$root/large"

probe() {
  status=0
  curl -sS --tftp-no-options --max-time 2 -o /dev/null \
    "tftp://127.0.0.1:$1/nonexistent" 2>/dev/null || status=$?
  [ "$status" = 68 ]
}
port=
for _ in 1 2 3 4 5 6 7 8 9 10; do
  try=$((20000 + $(od -An -N2 -tu2 /dev/urandom) % 40000))
  /usr/sbin/in.tftpd -L -4 -a "127.0.0.1:$try" -u nobody -s "$root" </dev/null >/dev/null 2>&1 &
  server=$!
  for _ in $(seq 1 100); do
    probe "$try" && { port=$try; break; }
    kill -0 "$server" 2>/dev/null || break
    sleep 0.02
  done
  [ -n "$port" ] && break
  stop_server
done
[ -n "$port" ] || { echo "bench: tftpd-hpa did not start" >&2; exit 1; }

# Every client must fetch the file whole before its speed means anything.
for client in tftp-hpa atftp curl; do
  rm -f "$scratch/copy"
  case $client in
    tftp-hpa) tftp 127.0.0.1 "$port" -m binary -c get small "$scratch/copy" ;;
    atftp) atftp -g -r small -l "$scratch/copy" 127.0.0.1 "$port" >/dev/null ;;
    curl) curl -sS --tftp-no-options --max-time 30 -o "$scratch/copy" \
            "tftp://127.0.0.1:$port/small" ;;
  esac
  cmp -s "$scratch/copy" "$root/small" || { echo "bench: $client fetched a wrong file" >&2; exit 1; }
done
"$tools/tftp-floor" 127.0.0.1 "$port" large
if has belrask; then
  line=$("$build/belrask/belrask" -H 127.0.0.1 -p "$port" -f large) ||
    { echo "bench: belrask failed: $line" >&2; exit 1; }
  echo "belrask: $line"
fi

# --- the other plugins' stand-ins -------------------------------------------
PATH=$top/quorlane/test/bin:$PATH
SMARTCTL_STANDIN_DIR=$scratch/smartctl
export PATH SMARTCTL_STANDIN_DIR
standin=$top/vintrel/test/smartctl-standin
mkdir -p "$SMARTCTL_STANDIN_DIR"
for n in 1 2 3 4 5 6 7 8; do
  cp "$top/vintrel/test/data/smartctl/01-hdd-seagate-oos12000g-ok.txt" \
    "$SMARTCTL_STANDIN_DIR/out.$n"
done
clear_calls() { rm -f "$SMARTCTL_STANDIN_DIR"/call.* "$SMARTCTL_STANDIN_DIR"/fds.*; }
if has quorlane; then
  line=$("$build/quorlane/quorlane" -w 10% -c 5%) && quorlane_status=0 || quorlane_status=$?
  echo "quorlane: $line (exit status $quorlane_status)"
  [ "$quorlane_status" -le 2 ] || { echo "bench: quorlane could not measure" >&2; exit 1; }
fi
if has vintrel; then
  clear_calls
  line=$("$build/vintrel/vintrel-scripted" /dev/sda /dev/sdb /dev/sdc /dev/sdd /dev/sde \
    /dev/sdf /dev/sdg /dev/sdh) || { echo "bench: vintrel failed: $line" >&2; exit 1; }
  echo "vintrel: $(echo "$line" | cut -c1-100)..."
fi

# --- the plan ---------------------------------------------------------------
plan=$out/plan.tsv
T=$(printf '\t')
# The stand-in's directory is expanded when the preparation runs.
# shellcheck disable=SC2016
clear=$(printf 'prep\tsh\t-c\trm -f "$SMARTCTL_STANDIN_DIR"/call.* "$SMARTCTL_STANDIN_DIR"/fds.*')
# plugin_cases PREFIX BUILD-DIR PLUGINS: the plugins' own cases for one build,
# and for the plain build (no prefix) their floors.
plugin_cases() {
  case " $3 " in *" quorlane "*)
    printf 'case\t%squorlane\nexpect\t%s\nrun\t%s\t-w\t10%%\t-c\t5%%\n' \
      "$1" "$quorlane_status" "$2/quorlane/quorlane"
    # floor-exec: the floor plus one start of a static program, the least a
    # plugin process of its own adds.
    if [ -z "$1" ]; then
      for floor in floor floor-exec; do
        printf 'case\tquorlane.%s\n' "$floor"
        [ "$floor" = floor-exec ] && printf 'run\t%s\n' "$tools/hello"
        for name in hw.physmem hw.pagesize vm.stats.vm.v_inactive_count vm.stats.vm.v_cache_count \
            vm.stats.vm.v_free_count; do
          printf "run${T}sh${T}-c${T}sysctl %s | cut -d' ' -f 2\n" "$name"
        done
      done
    fi ;;
  esac
  case " $3 " in *" vintrel "*)
    for disks in 1 8; do
      printf 'case\t%svintrel.%s\n%s\nrun\t%s' "$1" "$disks" "$clear" "$2/vintrel/vintrel-scripted"
      for d in $(seq 1 "$disks"); do printf '\t/dev/sd%s' "$(echo abcdefgh | cut -c"$d")"; done
      printf '\n'
      [ -n "$1" ] && continue
      for floor in floor floor-exec; do
        printf 'case\tvintrel.%s.%s\n%s\n' "$disks" "$floor" "$clear"
        [ "$floor" = floor-exec ] && printf 'run\t%s\n' "$tools/hello"
        for d in $(seq 1 "$disks"); do
          printf 'run\t%s\t-A\t/dev/sd%s\n' "$standin" "$(echo abcdefgh | cut -c"$d")"
        done
      done
    done ;;
  esac
  for p in $3; do
    printf 'case\t%sstartup.%s\nrun\t%s\t-V\n' "$1" "$p" "$2/$p/$p"
  done
  [ -z "$1" ] && printf 'case\tstartup.hello\nrun\t%s\n' "$tools/hello"
  case " $3 " in *" belrask "*)
    [ -n "$1" ] && printf 'case\t%stftp.large.belrask\nrun\t%s\t-H\t127.0.0.1\t-p\t%s\t-f\tlarge\n' \
      "$1" "$2/belrask/belrask" "$port" ;;
  esac
  return 0
}
{
  for size in small large; do
    has belrask &&
      printf 'case\ttftp.%s.belrask\nrun\t%s\t-H\t127.0.0.1\t-p\t%s\t-f\t%s\n' \
        "$size" "$build/belrask/belrask" "$port" "$size"
    printf 'case\ttftp.%s.floor\nrun\t%s\t127.0.0.1\t%s\t%s\n' "$size" "$tools/tftp-floor" "$port" "$size"
    printf 'case\ttftp.%s.tftp-hpa\nrun\ttftp\t127.0.0.1\t%s\t-m\tbinary\t-c\tget\t%s\t/dev/null\n' \
      "$size" "$port" "$size"
    printf 'case\ttftp.%s.atftp\nrun\tatftp\t-g\t-r\t%s\t-l\t/dev/null\t127.0.0.1\t%s\n' "$size" "$size" "$port"
    printf 'case\ttftp.%s.curl\nrun\tcurl\t-sS\t--tftp-no-options\t--max-time\t60\t-o\t/dev/null\ttftp://127.0.0.1:%s/%s\n' \
      "$size" "$port" "$size"
  done
  printf 'case\ttftp.large.floor-spin\nrun\t%s\t127.0.0.1\t%s\tlarge\t50\n' "$tools/tftp-floor" "$port"
  plugin_cases "" "$build" "$built"
  for v in $variants; do
    name=${v%%:*} rest=${v#*:}
    plugin_cases "$name." "${rest%%:*}" "$(echo "${rest#*:}" | tr , ' ')"
  done
} > "$plan"

# --- measure and report -----------------------------------------------------
echo "bench: $rounds rounds of $(grep -c '^case' "$plan") cases (plugins:$built)..."
# In the background, so that a signal reaches the traps at once and not only
# after the whole measurement.
measure() {
  "$tools/measure" "$@" &
  measuring=$!
  status=0
  wait "$measuring" || status=$?
  measuring=
  return "$status"
}
measure -r "$rounds" -w 1 -t 60 "$plan" "$out/time.csv"
measure -m rss -r "$rss_rounds" -t 60 "$plan" "$out/rss.csv"
stop_server
quick_flag=
[ "$quick" = 1 ] && quick_flag=--quick
python3 "$top/bench/report.py" --out "$out" --rounds "$rounds" --small "$small" \
  --large "$large" --plugins "$built" --variants "$(for v in $variants; do echo "${v%%:*}"; done)" \
  ${quick_flag:+"$quick_flag"}
