#!/usr/bin/env bash
# A job that measured nothing fails: scripts/run whose velkor draws no frame
# (a compositor that is not there), timed and repeated, and one whose store
# cannot be written, each with its status and its line.
#   run_nothing_measured.sh ROOT BUILD_DIR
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

# scripts/run ARGS... with ENV words before them, off any display.
run() {
  local words=()
  while [[ "$1" == *=* ]]; do words+=("$1"); shift; done
  env -u DISPLAY -u VELKOR_TRACE -u VELKOR_STORE VELKOR_BUILD_DIR="$build" VELKOR_RUNS_DIR="$work/runs" \
    TMPDIR="$work" "${words[@]}" "$root/scripts/run" "$@" > "$work/out" 2>&1 < /dev/null
}

nowhere=(VELKOR_PLATFORM=wayland "WAYLAND_DISPLAY=$work/no-compositor")
run "${nowhere[@]}" --repeat 2 5
status=$?
[ "$status" = 1 ] || fail "two runs without a frame: status $status, not 1"
grep -qx "nothing measured: no run drew a frame; their logs in $work/runs/.* say why" "$work/out" ||
  fail "no line that nothing was measured"

run "${nowhere[@]}" 5
status=$?
[ "$status" != 0 ] || fail "a run without a frame: status 0"

# A store that cannot be made: said before any run, with the store's status.
rm -rf "$work/runs"
run VELKOR_PLATFORM=surfaceless GALLIUM_NOOP=1 VELKOR_FRAMES=20 "VELKOR_STORE=$work/no/such/folder/r.sqlite" 600
status=$?
[ "$status" = 3 ] || fail "a store that cannot be made: status $status, not 3"
grep -qx "scripts/run: VELKOR_STORE=$work/no/such/folder/r.sqlite: its folder $work/no/such/folder does not exist; make it, or name another store" "$work/out" ||
  fail "no line that names the store's missing folder"
! compgen -G "$work/runs/*.log" > /dev/null || fail "a run was made for a store that cannot take it"

# A store that cannot be reached when the runs are added: measured, then 3.
run VELKOR_PLATFORM=surfaceless GALLIUM_NOOP=1 VELKOR_FRAMES=20 "VELKOR_STORE=postgresql:///velkor?host=$work/no-server" 600
status=$?
[ "$status" = 3 ] || fail "a store that cannot take the runs: status $status, not 3"
grep -qx "the runs stay in their logs; they were not all added to the store" "$work/out" ||
  fail "no line that the runs were not stored"

left="$(survivors "VELKOR_RUNS_DIR=$work/runs")"
[ -z "$left" ] || fail "left running:$left"
echo "no frame and no store each fail the job"
