#!/bin/sh
# Prints the commands of the README's quick start, one a line, as its sh block has them,
# comments included; fails when the block has none. CI and tools/fresh-machine.sh run
# them from here, so that they run what a reader of the README runs.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
commands=$(awk '/^## / { section = ($0 ~ /^## Quick start/) }
                section && /^```sh$/ { block = 1; next }
                block && /^```$/ { exit }
                block && NF { print }' "$top/README.md")
if [ -z "$commands" ]; then
  echo "$0: found no commands in the README's quick start" >&2
  exit 1
fi
printf '%s\n' "$commands"
