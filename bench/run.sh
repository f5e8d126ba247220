#!/bin/sh
# Builds the plugins in Release in build-bench and times them beside their
# peers and floors (bench/bench.py; bench/README.md says what each figure means).
#
#   bench/run.sh [--smoke] [--rounds N] [--baseline REVISION]      as root
#
# --smoke times one small case for three rounds: CI runs it to prove that the
# benchmark works; it fails on a wrong exit status or a broken measurement,
# never on a figure. A full run also times the start-up of a build with the
# shared C++ runtime (build-bench/shared) and of the Debian package
# (tools/package.sh, unpacked in build-bench/package/root), and vintrel built to run a
# smartctl that takes 50 ms a disk (build-bench/slow); --baseline also that of the
# plugins built from another revision of this repository (main, say) in
# build-bench/baseline. Results go to build-bench/results.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build-bench
case ${1:-} in
  -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
esac
baseline=
set -- "$@" --
while [ "$1" != -- ]; do
  case $1 in
    --baseline) baseline=${2:?--baseline needs a revision}; shift 2 ;;
    *) set -- "$@" "$1"; shift ;;
  esac
done
shift

"$top/tools/deps.sh" build quickstart bench
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j 8 --target vintrel vintrel-scripted quorlane quorlane-sysctl mountinfo-root \
  belrask >/dev/null
mkdir -p "$build/bench-tools"
for program in hello tftp-floor smartctl-50ms; do
  cc -O2 -Wall -Wextra -Werror -static -o "$build/bench-tools/$program" "$top/bench/$program.c"
done
case " $* " in
  *" --smoke "*) ;;
  *)
    cmake -S "$top" -B "$build/shared" -DCMAKE_BUILD_TYPE=Release -DSTATIC_RUNTIME=OFF \
      -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$build/shared" -j 8 --target vintrel quorlane belrask >/dev/null
    # vintrel on a smartctl that takes 50 ms a disk, for the runs of many disks at once,
    # with a state folder of its own.
    cmake -S "$top" -B "$build/slow" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
      -DSMARTCTL_PATH="$build/bench-tools/smartctl-50ms" \
      -DVINTREL_STATE_DIR="$build/slow/state" >/dev/null
    rm -rf "$build/slow/state"
    mkdir -m 700 "$build/slow/state"
    cmake --build "$build/slow" -j 8 --target vintrel >/dev/null
    deb=$(PACKAGE_BUILD_DIR="$build/package" JOBS=8 "$top/tools/package.sh")
    rm -rf "$build/package/root"
    dpkg-deb -x "$deb" "$build/package/root"
    set -- "$@" --shared "$build/shared" --package "$build/package/root" \
      --slow "$build/slow"
    ;;
esac
if [ -n "$baseline" ]; then
  rm -rf "$build/baseline"
  mkdir -p "$build/baseline/source"
  git -C "$top" archive "$baseline" | tar -x -C "$build/baseline/source"
  cmake -S "$build/baseline/source" -B "$build/baseline" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$build/baseline" -j 8 --target vintrel quorlane belrask >/dev/null
  set -- "$@" --baseline "$build/baseline"
fi
exec python3 "$top/bench/bench.py" "$build" "$@"
