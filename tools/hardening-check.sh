#!/bin/sh
# Checks the protections of built programs (the package check and the install test run it):
# - hardening-check (devscripts): position independent executable, stack protector,
#   read-only relocations, immediate binding, and control flow protection where the C
#   library's start files carry its mark (Debian 12's lack it, so no program linked there
#   has it). Fortified calls are not required: hardening-check cannot tell a call whose
#   size the compiler proved within bounds from an unchecked one, and each call of these
#   plugins has such a size or writes to memory whose size the compiler cannot see there
#   (std::string storage, a buffer passed in from another source file).
# - on x86-64, that every stack frame larger than a page probes each page it skips:
#   hardening-check knows only the probe loop of variable-size allocations and says
#   "unknown" for programs without them.
#
#   tools/hardening-check.sh PROGRAM...
set -eu
[ "$#" -gt 0 ] || { echo "usage: $0 PROGRAM..." >&2; exit 2; }

skip_cf=--nocfprotection
if readelf -n "$(cc -print-file-name=Scrt1.o)" 2>/dev/null | grep -q 'x86 feature: IBT, SHSTK'; then
  skip_cf=
fi
status=0
# shellcheck disable=SC2086 # skip_cf is one option or none
hardening-check --nofortify $skip_cf "$@" || status=1

if [ "$(uname -m)" = x86_64 ]; then
  for program in "$@"; do
    # A frame of more than 0x1000 bytes made at once, or a page not touched right after
    # the stack pointer moved over it, is a gap another mapping could sit in. GCC touches
    # the page with "or", clang with "mov".
    unprobed=$(objdump -d --no-show-raw-insn -M intel "$program" | awk '
      expect_probe { if ($0 !~ /\t(or|mov) +QWORD PTR \[rsp\],0x0$/) n++; expect_probe = 0 }
      /\tsub +rsp,0x[0-9a-f]+$/ {
        size = $0; sub(/.*rsp,0x0*/, "", size)
        if (length(size) > 4 || (length(size) == 4 && size > "1000")) n++
        else if (size == "1000") expect_probe = 1
      }
      END { print n + 0 }')
    if [ "$unprobed" -eq 0 ]; then
      echo "$program: every stack frame larger than a page is probed"
    else
      echo "$program: $unprobed stack frame(s) larger than a page without probes"
      status=1
    fi
  done
fi
exit "$status"
