#!/bin/sh
# Builds the Debian package of the plugins in its own build folder, configured for
# the system layout: plugins in /usr/lib/nagios/plugins, vintrel running
# /usr/sbin/smartctl. Prints the path of the package it made.
# Extra arguments go to the configure step (for example -DCMAKE_BUILD_TYPE=RelWithDebInfo).
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${PACKAGE_BUILD_DIR:-$top/build-pkg}
cmake -S "$top" -B "$build" --preset package "$@" >&2
cmake --build "$build" -j "${JOBS:-$(nproc 2>/dev/null || echo 2)}" >&2
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >&2)
ls "$build"/*.deb
