#!/bin/sh
# The package on a new Debian 12 machine with Debian's Nagios 4 and Icinga 2, as an operator
# sets it up: run as root in a fresh root (tools/fresh-machine.sh --package DEB runs it
# there), from the top of the tree.
#  1. installs the package, nagios4, icinga2 and man-db with apt (no service started);
#  2. copies the shipped examples with the README's own copy commands for Nagios 4 and
#     Icinga 2, run as the README writes them;
#  3. nagios4 -v and icinga2 daemon -C must pass with that configuration alone;
#  4. man -l renders each installed man page;
#  5. one check of each plugin runs through each engine from the packaged commands, on
#     loopback only: the examples' hosts and agent, whose addresses are of the documentation
#     range, are taken out again, and a file of this script's adds a MEMORY, a SMART and a
#     TFTP service on this host (Icinga 2 keeps the services example, whose MEMORY applies
#     here); each engine's status.dat must record the plugin's own line.
# Every engine it starts is stopped again, with what it left running; every wait is bounded.
#
#   tools/package-fresh-check.sh PACKAGE.deb
set -eu
deb=${1:?usage: tools/package-fresh-check.sh PACKAGE.deb}
top=$(cd "$(dirname "$0")/.." && pwd)
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

policy=/usr/sbin/policy-rc.d
nagios_pid=
icinga_pid=
# The processes of the engines' user in this root (a chroot shares the machine's processes:
# the same user's elsewhere are not ours).
leftovers() {
  uid=$(id -u nagios 2>/dev/null) || return 0
  here=$(stat -L -c %d:%i /proc/self/root)
  for entry in /proc/[0-9]*; do
    if [ "$(stat -L -c %d:%i "$entry/root" 2>/dev/null)" = "$here" ] &&
        [ "$(stat -c %u "$entry" 2>/dev/null)" = "$uid" ]; then
      printf '%s ' "${entry#/proc/}"
    fi
  done
}
stop_engines() {
  for pid in $nagios_pid $icinga_pid; do kill -TERM "$pid" 2>/dev/null || :; done
  for pid in $nagios_pid $icinga_pid; do
    tries=0
    while kill -0 "$pid" 2>/dev/null && [ "$tries" -lt 100 ]; do
      sleep 0.1
      tries=$((tries + 1))
    done
    kill -KILL "$pid" 2>/dev/null || :
    wait "$pid" 2>/dev/null || :
  done
  nagios_pid=''
  icinga_pid=''
  tries=0
  while pids=$(leftovers) && [ -n "$pids" ] && [ "$tries" -lt 50 ]; do
    # shellcheck disable=SC2086 # one pid a word
    kill -KILL $pids 2>/dev/null || :
    sleep 0.1
    tries=$((tries + 1))
  done
  rm -f "$policy"
}
trap stop_engines EXIT
trap 'exit 130' INT TERM

printf '#!/bin/sh\nexit 101\n' > "$policy" && chmod 755 "$policy"
export DEBIAN_FRONTEND=noninteractive
log=/var/log/package-fresh-check-apt.log
apt-get -q update >"$log" 2>&1
if apt-get -q -y install "$deb" nagios4 icinga2 man-db >>"$log" 2>&1; then
  pass "apt install $(basename "$deb") nagios4 icinga2 man-db"
else
  tail -n 30 "$log" >&2
  echo "$0: apt-get install failed (the whole log: $log)" >&2
  exit 1
fi

# The README's copy commands of the examples for Nagios 4 and Icinga 2, as it writes them.
copies=$(grep -E '^cp /usr/share/doc/quorlane-vintrel-belrask/examples/[^ ]+ /etc/(nagios4|icinga2)/' \
  "$top/README.md")
[ "$(echo "$copies" | grep -c .)" -eq 3 ] || fail "the README's example copy commands: '$copies'"
echo "$copies" | while IFS= read -r command; do
  echo "\$ $command"
  sh -c "$command"
done

status=0
out=$(nagios4 -v /etc/nagios4/nagios.cfg 2>&1) || status=$?
if [ "$status" -eq 0 ] && echo "$out" | grep -q '^Total Errors: *0$'; then
  pass "nagios4 -v: $(echo "$out" | grep -E '^Total (Warnings|Errors)' | tr -s ' \n' ' ')"
else
  echo "$out" >&2
  fail "nagios4 -v exited with $status"
fi
status=0
out=$(icinga2 daemon -C 2>&1) || status=$?
if [ "$status" -eq 0 ]; then
  pass "icinga2 daemon -C: $(echo "$out" | grep -c 'warning/') warnings"
  echo "$out" | grep 'warning/' || :
else
  echo "$out" >&2
  fail "icinga2 daemon -C exited with $status"
fi

for page in man1/quorlane.1 man8/vintrel.8 man1/belrask.1; do
  name=$(basename "$page" | cut -d. -f1)
  status=0
  out=$(MANWIDTH=80 man -l "/usr/share/man/$page.gz" 2>&1) || status=$?
  if [ "$status" -eq 0 ] && echo "$out" | grep -q "^NAME" &&
      echo "$out" | grep -q "^ *$name "; then
    pass "man -l /usr/share/man/$page.gz"
  else fail "man -l /usr/share/man/$page.gz exited with $status: $(echo "$out" | head -5)"; fi
done

# field FILE SERVICE KEY: KEY of the servicestatus block of SERVICE in a status.dat.
field() {
  awk -v service="$2" -v key="$3" '
    /servicestatus \{/ { block = 1; name = ""; value = ""; next }
    block && /^[ \t]*\}/ { if (name == service) { print value; exit } block = 0; next }
    block { sub(/^[ \t]+/, ""); i = index($0, "=")
            k = substr($0, 1, i - 1); v = substr($0, i + 1)
            if (k == "service_description") name = v
            if (k == key) value = v }' "$1" 2>/dev/null
}
# await FILE SERVICE...: waits up to 90 s until FILE records a check of every SERVICE.
await() {
  file=$1; shift
  tries=0
  while [ "$tries" -lt 900 ]; do
    done=yes
    for service; do
      [ "$(field "$file" "$service" has_been_checked)" = 1 ] || done=no
    done
    if [ "$done" = yes ]; then return 0; fi
    sleep 0.1
    tries=$((tries + 1))
  done
  return 1
}
# expect ENGINE FILE SERVICE PATTERN: the service's output must match PATTERN.
expect() {
  output=$(field "$2" "$3" plugin_output)
  if echo "$output" | grep -qE "$4"; then pass "$1 ran $3 from the packaged command: $output"
  else fail "$1: $3 recorded '$output'"; fi
}
lines='^(MEMORY (OK|WARNING|CRITICAL) - [0-9]+% free|SMART [A-Z]+ - disk status: |Error reading SMART data from disk|TFTP (OK|WARNING|CRITICAL) - )'

# Nagios 4 as Debian configures it, its checks forced at once, on this host only.
rm /etc/nagios4/conf.d/quorlane-vintrel-belrask-services.cfg
cat > /etc/nagios4/conf.d/package-fresh-check.cfg <<'CONF'
define service {
    use                     generic-service
    host_name               localhost
    service_description     MEMORY
    check_command           quorlane!10%!5%
}
define service {
    use                     generic-service
    host_name               localhost
    service_description     SMART
    check_command           vintrel!/dev/null!-x
}
define service {
    use                     generic-service
    host_name               localhost
    service_description     TFTP
    check_command           belrask!pxelinux.0!-p 9 -t 1
}
CONF
printf '#!/bin/sh\nexit 101\n' > "$policy" && chmod 755 "$policy"
mkdir -p /run/nagios4 && chown nagios:nagios /run/nagios4
rm -f /var/lib/nagios4/status.dat
nagios4 /etc/nagios4/nagios.cfg >/var/log/package-fresh-check-nagios.log 2>&1 &
nagios_pid=$!
tries=0
while [ ! -p /var/lib/nagios4/rw/nagios.cmd ] && [ "$tries" -lt 300 ]; do
  sleep 0.1
  tries=$((tries + 1))
done
now=$(date +%s)
for service in MEMORY SMART TFTP; do
  printf '[%s] SCHEDULE_FORCED_SVC_CHECK;localhost;%s;%s\n' "$now" "$service" "$now" \
    >/var/lib/nagios4/rw/nagios.cmd
done
if await /var/lib/nagios4/status.dat MEMORY SMART TFTP; then
  cp /var/lib/nagios4/status.dat /var/log/package-fresh-check-nagios.dat
  for service in MEMORY SMART TFTP; do
    expect "Nagios 4" /var/log/package-fresh-check-nagios.dat "$service" "$lines"
  done
else fail "Nagios 4 recorded no check of MEMORY, SMART and TFTP within 90 s"; fi
stop_engines

# Icinga 2 as Debian configures it, with its status.dat and command pipe: the services
# example's MEMORY on this host, and a SMART and a TFTP service of the packaged
# CheckCommands; not the agent example, whose agent is elsewhere.
rm /etc/icinga2/conf.d/quorlane-vintrel-belrask-agent.conf
printf '#!/bin/sh\nexit 101\n' > "$policy" && chmod 755 "$policy"
cat > /etc/icinga2/conf.d/package-fresh-check.conf <<'CONF'
object Service "SMART" {
  import "generic-service"
  host_name = NodeName
  check_command = "vintrel"
  vars.vintrel_disks = [ "/dev/null" ]
  vars.vintrel_extended = true
}
object Service "TFTP" {
  import "generic-service"
  host_name = NodeName
  check_command = "belrask"
  vars.belrask_file = "pxelinux.0"
  vars.belrask_port = 9
  vars.belrask_timeout = 1
}
CONF
icinga2 feature enable statusdata command >/dev/null
/usr/lib/icinga2/prepare-dirs /etc/default/icinga2
icinga2 daemon >/var/log/package-fresh-check-icinga.log 2>&1 &
icinga_pid=$!
pipe=/run/icinga2/cmd/icinga2.cmd
tries=0
while [ ! -p "$pipe" ] && [ "$tries" -lt 300 ]; do sleep 0.1; tries=$((tries + 1)); done
node=$(icinga2 variable get NodeName)
now=$(date +%s)
for service in MEMORY SMART TFTP; do
  printf '[%s] SCHEDULE_FORCED_SVC_CHECK;%s;%s;%s\n' "$now" "$node" "$service" "$now" >"$pipe"
done
status_dat=/var/cache/icinga2/status.dat
if await "$status_dat" MEMORY SMART TFTP; then
  cp "$status_dat" /var/log/package-fresh-check-icinga.dat
  for service in MEMORY SMART TFTP; do
    expect "Icinga 2" /var/log/package-fresh-check-icinga.dat "$service" "$lines"
  done
else fail "Icinga 2 recorded no check of MEMORY, SMART and TFTP within 90 s"; fi
stop_engines

if [ "$failures" -ne 0 ]; then
  echo "package in a fresh root: $failures failure(s)" >&2
  exit 1
fi
echo "package in a fresh root: passed"
