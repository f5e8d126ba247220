#!/bin/sh
# Builds the Debian package of the plugins from debian/ with dpkg-buildpackage (binary
# packages only, unsigned) in a copy of the tree, so nothing is written beside the
# checkout: the package and its -dbgsym package end up in build-pkg/, the build's output in
# build-pkg/build.log. Prints the path of the package it made. Extra arguments go to
# dpkg-buildpackage.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
out=${PACKAGE_BUILD_DIR:-$top/build-pkg}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
name=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Source)
version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
src=$out/$name-$version

rm -rf "$src"
rm -f "$out/${name}"_* "$out/${name}-dbgsym"_*
mkdir -p "$src"
tar -C "$top" --exclude=./.git --exclude='./build*' --exclude='./obj-*' -cf - . |
  tar -C "$src" -xf -
echo "building $name $version in $src (log: $out/build.log)" >&2
if ! (cd "$src" && dpkg-buildpackage -us -uc -b -j"$jobs" "$@") >"$out/build.log" 2>&1; then
  tail -n 40 "$out/build.log" >&2
  echo "$0: dpkg-buildpackage failed; the whole log is $out/build.log" >&2
  exit 1
fi
ls "$out/${name}_${version}_$(dpkg-architecture -qDEB_HOST_ARCH).deb"
