#!/bin/sh
# Builds the fuzz targets with clang++ in their own build folder and runs each
# for the given number of seconds (default 60), all at once. Fails when any
# target finds a crash, a leak, a time-out or an input that breaks its checks.
# The committed seeds are only read; what the fuzzers find goes to the build folder.
set -eu
seconds=${1:-60}
case $seconds in '' | *[!0-9]*) echo "usage: $0 [seconds]" >&2; exit 2 ;; esac
top=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$top/build-fuzz}

cmake -S "$top" -B "$build" --preset fuzz >/dev/null
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake --build "$build" --target fuzz-targets -j "$jobs" >/dev/null

pids=
for program in "$build"/fuzz/fuzz_*; do
  [ -x "$program" ] || continue
  name=${program##*/fuzz_}
  mkdir -p "$build/fuzz-corpus/$name" "$build/fuzz-artifacts"
  # Larger inputs than the default for smartctl output, whose real tables run to several KB.
  max_len=4096
  case $name in judgeDisk | diskMetrics) max_len=65536 ;; esac
  dict=
  [ -f "$top/fuzz/$name.dict" ] && dict=-dict="$top/fuzz/$name.dict"
  # shellcheck disable=SC2086
  "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" $dict \
    -print_final_stats=1 -artifact_prefix="$build/fuzz-artifacts/$name-" \
    "$build/fuzz-corpus/$name" "$top/fuzz/corpus/$name" >"$build/fuzz-$name.log" 2>&1 &
  pids="$pids $!:$name"
done
[ -n "$pids" ] || { echo "no fuzz targets were built" >&2; exit 1; }

failed=0
for entry in $pids; do
  status=0
  wait "${entry%%:*}" || status=$?
  name=${entry#*:}
  log="$build/fuzz-$name.log"
  if [ "$status" -ne 0 ]; then
    failed=1
    echo "== $name FAILED (exit status $status); end of $log:"
    tail -n 40 "$log"
  else
    done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1)
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    echo "== $name: $execs runs, $rate exec/s; $done_line"
  fi
done
exit "$failed"
