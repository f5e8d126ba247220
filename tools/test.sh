#!/bin/sh
# Installs what the tests need (tools/packages.txt: the groups build, quickstart and test),
# builds in Release (the release preset) and runs the whole test suite. Extra arguments go
# to ctest (for example: -L unit, -LE slow). BUILD_DIR names another build folder, CMAKE_ARGS
# adds configure arguments (CI: -DWERROR=ON), JOBS sets the parallel jobs (default: one per
# CPU), TEST_GROUPS names more groups to install (CI: engines).
#
# A test skips itself where a program it needs is missing, but fails where that program
# belongs to a group installed here: the group lacks its package.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
groups="build quickstart test${TEST_GROUPS:+ $TEST_GROUPS}"
# shellcheck disable=SC2086 # one group a word
"$top/tools/deps.sh" $groups
export PLUGINTEST_GROUPS="$groups"
build=${BUILD_DIR:-$top/build}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
# shellcheck disable=SC2086 # CMAKE_ARGS holds several arguments
cmake -S "$top" -B "$build" --preset release ${CMAKE_ARGS:-}
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"
