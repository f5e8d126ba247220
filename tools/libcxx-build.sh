#!/bin/sh
# Builds the project with clang++ and LLVM's libc++ instead of libstdc++, and runs the unit
# and end-to-end tests, so that code only glibc's C++ library accepts shows up here first
# (FreeBSD's compiler and library are these). Debian's GoogleTest is built against
# libstdc++, so GoogleTest is first built from its sources with libc++ into the build folder.
# Extra arguments go to ctest in place of the default "-L unit|e2e".
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${LIBCXX_BUILD_DIR:-$top/build-libcxx}
gtest_src=${GTEST_SOURCE_DIR:-/usr/src/googletest}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
flags="-stdlib=libc++"

if [ ! -f "$build/gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
  cmake -S "$gtest_src" -B "$build/gtest-build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -DCMAKE_INSTALL_PREFIX="$build/gtest" >/dev/null
  cmake --build "$build/gtest-build" -j "$jobs" >/dev/null
  cmake --install "$build/gtest-build" >/dev/null
fi

# shellcheck disable=SC2086 # CMAKE_ARGS holds several arguments
cmake -S "$top" -B "$build" --preset libcxx -DGTest_DIR="$build/gtest/lib/cmake/GTest" \
  ${CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$jobs"

# Every program and test must really use libc++: one that pulled in libstdc++ as well would
# prove nothing.
if command -v ldd >/dev/null 2>&1; then
  for program in "$build"/*/vintrel "$build"/*/quorlane "$build"/*/belrask \
                 "$build"/*/test/*_test; do
    [ -x "$program" ] || continue
    if ! ldd "$program" | grep -q 'libc++\.so' || ldd "$program" | grep -q 'libstdc++'; then
      echo "$program is not linked against libc++ alone:" >&2
      ldd "$program" >&2
      exit 1
    fi
  done
fi

if [ "$#" -eq 0 ]; then set -- -L 'unit|e2e'; fi
ctest --test-dir "$build" --output-on-failure -j "$jobs" "$@"
