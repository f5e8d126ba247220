#!/bin/sh
# Static analysis of the whole tree; runs every check and exits non-zero on any finding.
#  - C++ (plugins, aux, tests, fuzz targets): clang-tidy (.clang-tidy) and cppcheck, on the
#    compilation database of a build folder of its own (the tidy preset);
#  - the C programs of bench/: the same two, with the flags given below;
#  - every C and C++ source and header: the format check (.clang-format);
#  - every shell script, found by its #! line: shellcheck; every Python file: pyflakes3.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${TIDY_BUILD_DIR:-$top/build-tidy}
clang_tidy=${CLANG_TIDY:-clang-tidy}
clang_format=${CLANG_FORMAT:-clang-format}
cppcheck=${CPPCHECK:-cppcheck}
shellcheck=${SHELLCHECK:-shellcheck}
pyflakes=${PYFLAKES:-pyflakes3}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

cmake -S "$top" -B "$build" --preset tidy >/dev/null

cd "$top"
# The tree's files: those git tracks or would add; without git, all but the build folders.
files=$(git ls-files --cached --others --exclude-standard 2>/dev/null) ||
  files=$(find . -path ./.git -prune -o -path './build*' -prune -o -type f -print | sed 's|^\./||')
cpp='' c='' headers='' scripts='' python=''
for file in $files; do
  [ -f "$file" ] || continue
  case $file in
    *.cpp) cpp="$cpp $file" ;;
    *.c) c="$c $file" ;;
    *.h) headers="$headers $file" ;;
    *.py) python="$python $file" ;;
    *)
      case $(sed -n '1{/^#!/p;q;}' "$file") in
        '#!/bin/sh'* | '#!/bin/dash'* | '#!/bin/bash'* | '#!/usr/bin/env sh'* | \
          '#!/usr/bin/env bash'*) scripts="$scripts $file" ;;
        '#!'*python*) python="$python $file" ;;
      esac ;;
  esac
done

failed=
found() {
  case " $failed " in *" $1 "*) ;; *) failed="$failed $1" ;; esac
}

# passedByValue: strings are passed by value by the interfaces' design (as in .clang-tidy).
# useStlAlgorithm: a plain loop is the clearer form in this code.
run_cppcheck() {
  "$cppcheck" -j "$jobs" --quiet --enable=warning,style,performance,portability --inline-suppr \
    --error-exitcode=1 --suppress=missingIncludeSystem --suppress=passedByValue \
    --suppress=useStlAlgorithm --template='{file}:{line}: {severity} [{id}] {message}' "$@"
}

# bench/run.sh compiles the C programs with cc, outside CMake, so no compile command names
# them: they are checked as C17 with glibc's extensions. The check that asks for C11's
# Annex K functions (memcpy_s and the like) is left out: glibc has none of them.
c_flags="-std=gnu17 -Wall -Wextra"
c_tidy_checks=-clang-analyzer-security.insecureAPI.DeprecatedOrUnsafeBufferHandling

echo "== clang-tidy"
# A source that includes headers only another system has is checked on that system.
tidy=$cpp
# shellcheck disable=SC2086 # the lists hold one file name a word
[ "$(uname -s)" = FreeBSD ] || tidy=$(printf '%s\n' $cpp | grep -v '^aux/parentdeath_freebsd\.cpp$')
# shellcheck disable=SC2086
if ! printf '%s\n' $tidy | xargs -P "$jobs" -n 1 "$clang_tidy" -p "$build" --quiet 2>/dev/null; then
  found clang-tidy
fi
for file in $c; do
  # shellcheck disable=SC2086
  "$clang_tidy" --quiet --checks="$c_tidy_checks" "$file" -- $c_flags 2>/dev/null ||
    found clang-tidy
done

echo "== cppcheck"
run_cppcheck --project="$build/compile_commands.json" --std=c++17 || found cppcheck
# shellcheck disable=SC2086
if [ -n "$c" ] && ! run_cppcheck --std=c11 $c; then found cppcheck; fi

echo "== format"
for file in $cpp $c $headers; do
  if ! "$clang_format" --dry-run -Werror "$file" >/dev/null 2>&1; then
    echo "$file: not formatted as .clang-format says (clang-format -i $file)"
    found format
  fi
done

echo "== shellcheck"
# shellcheck disable=SC2086
"$shellcheck" $scripts || found shellcheck

echo "== pyflakes3"
# shellcheck disable=SC2086
"$pyflakes" $python || found pyflakes3

if [ -n "$failed" ]; then
  echo "findings from:$failed" >&2
  exit 1
fi
echo "no findings"
