#!/usr/bin/env bash
# The mistakes a person new to velkor makes, one a row: each ends in one line
# that says what to do, with its status, and runs nothing it should not.
#   newcomer_mistakes.sh ROOT BUILD_DIR
set -uo pipefail
root="$1" build="$2"
source "$root/tests/support/survivors.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

# row NAME STATUS LINE COMMAND: COMMAND (a bash line, run in $work with the
# build first on the PATH and no display) ends with STATUS, and LINE is
# among what it printed (a pattern where match=-E).
match=-F
row() {
  local name="$1" status="$2" line="$3" command="$4" got
  rm -rf "$work/runs"
  (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY -u VELKOR_STORE -u VELKOR_TRACE PATH="$build:$PATH" \
    VELKOR_BUILD_DIR="$build" VELKOR_RUNS_DIR="$work/runs" TMPDIR="$work" bash -c "$command") \
    > "$work/out" 2>&1 < /dev/null
  got=$?
  if [ "$got" != "$status" ] || ! tr -d '\r' < "$work/out" | grep -qx "$match" -- "$line"; then
    echo "FAIL ($name): status $got (not $status), or no line: $line" >&2
    sed 's/^/  | /' "$work/out" >&2
    failures=$((failures + 1))
    return 1
  fi
  echo "ok: $name"
}

# Nothing was measured: no log in the runs folder.
nothing_run() {
  if compgen -G "$work/runs/*.log" > /dev/null; then
    echo "FAIL ($1): a run was made" >&2
    failures=$((failures + 1))
  fi
}

row "velkor-report on a terminal, nothing named" 2 \
  "velkor-report: no input: name a log, a trace or a folder of runs, or pipe velkor into it (velkor | velkor-report)" \
  "script -qec velkor-report /dev/null"
row "a misspelt command" 2 "velkor-store: no command histroy: did you mean history?" "velkor-store histroy"
row "a misspelt option" 2 "velkor-store: unknown option --wher: did you mean --where?" \
  "velkor-store history --wher board=x"
row "a misspelt variable" 2 "scripts/run: VELKOR_PLATFROM is no variable velkor reads: did you mean VELKOR_PLATFORM?" \
  "VELKOR_PLATFROM=device '$root/scripts/run' 3" && nothing_run "a misspelt variable"
row "a misspelt platform" 2 \
  "scripts/run: VELKOR_PLATFORM=devic names no platform (x11 wayland device surfaceless): did you mean device?" \
  "VELKOR_PLATFORM=devic '$root/scripts/run' 2" && nothing_run "a misspelt platform"
row "a store in no folder" 3 \
  "scripts/run: VELKOR_STORE=/no/such/folder/r.sqlite: its folder /no/such/folder does not exist; make it, or name another store" \
  "VELKOR_STORE=/no/such/folder/r.sqlite '$root/scripts/run' 3" && nothing_run "a store in no folder"
row "the same store through velkor-store" 3 \
  "velkor-store: store /no/such/folder/r.sqlite cannot be made: its folder /no/such/folder does not exist; make it, or name another store" \
  "velkor-store add --store /no/such/folder/r.sqlite '$root/tests/report/fixtures/llvmpipe-40s.log'"
row "a misspelt option of scripts/compare" 2 "velkor-experiment: unknown option --block: did you mean --blocks?" \
  "'$root/scripts/compare' --block 6 --baseline '' --candidate ''"
match=-E row "a run that cannot start" 1 \
  "nothing measured: velkor drew no frame; its lines above, kept in $work/runs/velkor-[-0-9]*\\.log, say why" \
  "VELKOR_PLATFORM=wayland WAYLAND_DISPLAY='$work/no-compositor' '$root/scripts/run' 2"
row "the store of the scripts, found by velkor-store" 0 \
  "velkor-store: the store is the scripts' $work/runs/results.sqlite (--store or VELKOR_STORE names another)" \
  "VELKOR_PLATFORM=surfaceless GALLIUM_NOOP=1 '$root/scripts/run' 3 > /dev/null 2>&1 &&
   velkor-store history"

# Two scripts/run at once into one folder of runs: the second says for which
# it waits, and measures only once the first has ended.
two_at_once() {
  local name="two runs at once" first second
  rm -rf "$work/runs"
  export_env=(env -u DISPLAY VELKOR_PLATFORM=surfaceless GALLIUM_NOOP=1 VELKOR_BUILD_DIR="$build"
    VELKOR_RUNS_DIR="$work/runs" TMPDIR="$work")
  set -m
  "${export_env[@]}" "$root/scripts/run" 600 > "$work/first.out" 2>&1 < /dev/null &
  first=$!
  set +m
  local deadline=$((SECONDS + 120))
  until compgen -G "$work/runs/*.log" > /dev/null && grep -q '^Times : ' "$work"/runs/*.log; do
    [ $SECONDS -lt $deadline ] || break
    sleep 0.05
  done
  "${export_env[@]}" "$root/scripts/run" 1 > "$work/second.out" 2>&1 < /dev/null &
  second=$!
  deadline=$((SECONDS + 120))
  until grep -q "^scripts/run: waiting for the run measuring into $work/runs to end (scripts/run, process $first): two at once would disturb each other$" "$work/second.out"; do
    [ $SECONDS -lt $deadline ] || break
    sleep 0.05
  done
  local logs
  logs="$(compgen -G "$work/runs/*.log" | wc -l)"
  kill -INT -- "-$first"
  wait "$first"
  wait "$second"
  local status=$?
  if ! grep -q "^scripts/run: waiting for the run measuring into" "$work/second.out" || [ "$logs" != 1 ] ||
    [ "$status" != 0 ] || [ "$(compgen -G "$work/runs/*.log" | wc -l)" != 2 ]; then
    echo "FAIL ($name): a log while the first ran: $logs (not 1); the second's status $status" >&2
    sed 's/^/  | /' "$work/second.out" >&2
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
}
two_at_once

left="$(survivors "VELKOR_RUNS_DIR=$work/runs")"
[ -z "$left" ] || { echo "FAIL: left running:$left" >&2; failures=$((failures + 1)); }
[ "$failures" = 0 ] || exit 1
echo "each mistake ends in its line"
