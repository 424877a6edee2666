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
for script in run startup-time soak include-graph; do
  expect 0 "" "scripts/$script" --help
done
expect 0 "The include graph of src/" scripts/include-graph --help
[ "$failed" = 0 ] && echo "every script's arguments checked first"
exit "$failed"
