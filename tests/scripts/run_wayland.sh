#!/usr/bin/env bash
# scripts/run with VELKOR_PLATFORM=wayland on a machine with no display at
# all: it starts a private compositor, runs, summarises with the
# presented-frame figures, and ends the compositor and its folder with it.
#   run_wayland.sh ROOT BUILD_DIR
set -uo pipefail
root="$1" build="$2"
source "$root/tests/support/survivors.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() {
  echo "$1" >&2
  sed 's/^/  | /' "$work/out" >&2
  exit 1
}

env -u DISPLAY -u WAYLAND_DISPLAY -u VELKOR_TRACE VELKOR_PLATFORM=wayland VELKOR_BUILD_DIR="$build" \
  VELKOR_RUNS_DIR="$work/runs" TMPDIR="$work" "$root/scripts/run" 3 > "$work/out" 2>&1 < /dev/null
status=$?
[ "$status" = 0 ] || fail "scripts/run ended with $status"
grep -qx 'platform: wayland (weston), window surface' "$work/out" || fail "no Wayland platform line"
grep -q '^presented: [1-9][0-9]* frames\{0,1\}, ' "$work/out" || fail "no presented-frame figures"
grep -q '^swap to shown ' "$work/out" || fail "no time from swap to presentation"
ls "$work/runs"/*.trace.csv > /dev/null 2>&1 || fail "no trace kept"
left="$(survivors "VELKOR_RUNS_DIR=$work/runs")"
[ -z "$left" ] || fail "left running:$left"
if compgen -G "$work/velkor-wayland.*" > /dev/null; then
  fail "the compositor's runtime folder is left"
fi
echo "a run on a private compositor, summarised with its presentation"
