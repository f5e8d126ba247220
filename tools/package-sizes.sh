#!/bin/sh
# Prints the sizes of the Debian package that tools/package.sh made (or of the .deb given):
# the package file, what it takes installed (its Installed-Size), its debug symbols'
# package, and its Depends as dpkg-shlibdeps computed them. The README quotes its output.
#
#   tools/package-sizes.sh [PACKAGE.deb]
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
name=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Source)
version=$(dpkg-parsechangelog -l "$top/debian/changelog" -S Version)
deb=${1:-$top/build-pkg/${name}_${version}_$(dpkg-architecture -qDEB_HOST_ARCH).deb}
if [ ! -f "$deb" ]; then
  echo "$0: no package $deb; make it with tools/package.sh" >&2
  exit 1
fi
dbgsym=$(dirname "$deb")/$(basename "$deb" | sed "s/^${name}_/${name}-dbgsym_/")
kb() { echo "$(( ($(stat -c %s "$1") + 512) / 1024 )) KiB"; }
echo "package: $(kb "$deb")"
echo "installed: $(dpkg-deb -f "$deb" Installed-Size) KiB"
if [ -f "$dbgsym" ]; then echo "debug symbols: $(kb "$dbgsym")"; fi
echo "Depends: $(dpkg-deb -f "$deb" Depends)"
