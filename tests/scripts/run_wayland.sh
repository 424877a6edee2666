#!/usr/bin/env bash
# scripts/run with VELKOR_PLATFORM=wayland on a machine with no display at
# all: it starts a private compositor, runs, keeps a trace with each frame's
# presentation, and ends the compositor and its folder with it. The run ends
# by its frame count, not its time; its summary is made again without the
# warm-up, which a fast machine's few frames may fall within.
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

env -u DISPLAY -u WAYLAND_DISPLAY -u VELKOR_TRACE VELKOR_PLATFORM=wayland VELKOR_FRAMES=6 VELKOR_BUILD_DIR="$build" \
  VELKOR_RUNS_DIR="$work/runs" TMPDIR="$work" "$root/scripts/run" 600 > "$work/out" 2>&1 < /dev/null
status=$?
[ "$status" = 0 ] || fail "scripts/run ended with $status"
grep -qx 'platform: wayland (weston), window surface' "$work/out" || fail "no Wayland platform line"
logs=("$work/runs"/*.log)
[ -f "${logs[0]}" ] && [ -f "${logs[0]%.log}.trace.csv" ] || fail "no log and trace kept"
"$build/velkor-report" --skip-seconds 0 "${logs[0]}" --trace "${logs[0]%.log}.trace.csv" > "$work/summary" 2>&1 ||
  fail "velkor-report failed: $(cat "$work/summary")"
grep -q '^presented: [1-9][0-9]* frames\{0,1\}, ' "$work/summary" || fail "no presented-frame figures: $(cat "$work/summary")"
grep -q '^swap to shown ' "$work/summary" || fail "no time from swap to presentation: $(cat "$work/summary")"
left="$(survivors "VELKOR_RUNS_DIR=$work/runs")"
[ -z "$left" ] || fail "left running:$left"
if compgen -G "$work/velkor-wayland.*" > /dev/null; then
  fail "the compositor's runtime folder is left"
fi
echo "a run on a private compositor, summarised with its presentation"
