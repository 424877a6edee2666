#!/usr/bin/env bash
# The gate from outside, as a CI meets it (scripts/gate-blackbox): series
# that a store gates after every run; an 85 % slowdown fails at its third run
# and not before it.
#   gate_blackbox.sh ROOT BUILD_DIR
set -uo pipefail
root="$1" build="$2"
out="$(VELKOR_BUILD_DIR="$build" "$root/scripts/gate-blackbox" --series 3 --runs 24 --step -85 --at 19 2>&1 < /dev/null)"
status=$?
want="3 series, -85% at run 19: failed within 3 runs 100.0%, 9 100.0%, 20 100.0%; before the step 0.0%"
if [ "$status" != 0 ] || [ "$(printf '%s\n' "$out" | tail -n 1)" != "$want" ]; then
  echo "scripts/gate-blackbox: status $status, not the line: $want" >&2
  printf '%s\n' "$out" | sed 's/^/  | /' >&2
  exit 1
fi
