#!/bin/sh
# Static analysis of all the project's C++ sources: clang-tidy (.clang-tidy), cppcheck and
# the format check (.clang-format). Runs all three and exits non-zero on any finding.
# The compilation database comes from a build folder of its own (the tidy preset).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${TIDY_BUILD_DIR:-$top/build-tidy}
clang_tidy=${CLANG_TIDY:-clang-tidy}
clang_format=${CLANG_FORMAT:-clang-format}
cppcheck=${CPPCHECK:-cppcheck}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

cmake -S "$top" -B "$build" --preset tidy >/dev/null

cd "$top"
dirs=
for dir in aux vintrel quorlane belrask fuzz; do
  [ -d "$dir" ] && dirs="$dirs $dir"
done
# shellcheck disable=SC2086
sources=$(find $dirs -name '*.cpp' | sort)
# shellcheck disable=SC2086
headers=$(find $dirs -name '*.h' | sort)

failed=
echo "== clang-tidy"
# shellcheck disable=SC2086
if ! printf '%s\n' $sources |
    xargs -P "$jobs" -n 1 "$clang_tidy" -p "$build" --quiet 2>/dev/null; then
  failed="$failed clang-tidy"
fi

echo "== cppcheck"
# passedByValue: strings are passed by value by the interfaces' design (as in .clang-tidy).
# useStlAlgorithm: a plain loop is the clearer form in this code.
if ! "$cppcheck" --project="$build/compile_commands.json" --std=c++17 -j "$jobs" --quiet \
    --enable=warning,style,performance,portability --inline-suppr --error-exitcode=1 \
    --suppress=missingIncludeSystem --suppress=passedByValue --suppress=useStlAlgorithm \
    --template='{file}:{line}: {severity} [{id}] {message}'; then
  failed="$failed cppcheck"
fi

echo "== format"
for file in $sources $headers; do
  if ! "$clang_format" --dry-run -Werror "$file" >/dev/null 2>&1; then
    echo "$file: not formatted as .clang-format says (clang-format -i $file)"
    failed="${failed% format} format"
  fi
done

if [ -n "$failed" ]; then
  echo "findings from:$failed" >&2
  exit 1
fi
echo "no findings"
