#!/usr/bin/env bash
# Every script checks its arguments before it installs, builds or runs
# anything: a bad one is one line and status 2, --help its usage and 0.
#   script_arguments.sh ROOT
set -uo pipefail
root="$1"
failed=0
# expect STATUS FIRST-LINE-START SCRIPT ARG...
expect() {
  local status="$1" start="$2" actual output
  shift 2
  output="$(cd "$root" && bash "$@" 2>&1 </dev/null)"
  actual=$?
  if [ "$actual" != "$status" ] || [[ "$(head -n 1 <<<"$output")" != "$start"* ]]; then
    echo "FAIL: $*: status $actual, first line: $(head -n 1 <<<"$output")"
    failed=1
  fi
}
for bad in abc 0 -1 "1 2"; do
  # shellcheck disable=SC2086
  expect 2 "usage: scripts/startup-time [RUNS]" scripts/startup-time $bad
done
expect 2 "usage: scripts/run [SECONDS]" scripts/run 0
expect 2 "usage: scripts/run [SECONDS]" scripts/run --repeat 2
expect 2 "usage: scripts/soak [MINUTES] [INTERVAL]" scripts/soak x
expect 2 "usage: scripts/include-graph [--dot | --check]" scripts/include-graph --bogus
for bad in "--series x" "--step" "--ar 0.5x" "--bogus"; do
  # shellcheck disable=SC2086
  expect 2 "usage: scripts/gate-blackbox [--series N]" scripts/gate-blackbox $bad
done
for script in run startup-time soak include-graph compare bisect gate-blackbox; do
  expect 0 "" "scripts/$script" --help
done
expect 0 "The include graph of src/" scripts/include-graph --help

# Two builds of one folder: the second waits for the first, and says so.
lockdir="$(mktemp -d)"
(
  source "$root/scripts/common.sh"
  velkor_locked "$lockdir" bash -c 'touch "$1/held"; until [ -f "$1/release" ]; do sleep 0.05; done' - "$lockdir"
) &
first=$!
until [ -f "$lockdir/held" ]; do sleep 0.05; done
( source "$root/scripts/common.sh"; velkor_locked "$lockdir" touch "$lockdir/second" ) 2>"$lockdir/said" &
second=$!
until grep -q . "$lockdir/said"; do sleep 0.05; done
[ -f "$lockdir/second" ] && { echo "FAIL: the second build did not wait"; failed=1; }
touch "$lockdir/release"
wait "$first" "$second"
[ -f "$lockdir/second" ] || { echo "FAIL: the second build never ran"; failed=1; }
[ "$(cat "$lockdir/said")" = "waiting for another script's build of $lockdir" ] ||
  { echo "FAIL: said: $(cat "$lockdir/said")"; failed=1; }
rm -rf "$lockdir"

[ "$failed" = 0 ] && echo "every script's arguments checked first; one build of a folder at a time"
exit "$failed"
