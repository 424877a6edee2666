#!/usr/bin/env bash
# scripts/run --repeat stopped by Ctrl-C as a terminal sends it (SIGINT to the
# foreground process group) at three moments: while the private X server
# starts, between two runs and in the middle of a run. Each time the script
# ends with status 130 once velkor has finished the frame in flight, keeps
# the runs that finished as the set, marks only a run that was cut short,
# and leaves no X server or velkor behind; the store takes the set and the
# cut run, each with its trace, in one add. Labels the store would refuse
# stop the script before any run.
#   run_interrupt.sh ROOT BUILD_DIR CASE
# CASE, one a test: x-server-start, between-runs, mid-run, bad-labels,
# untimed, untimed-q, quiet-terminal (with the progress of repeated runs);
# sweep-STOP-DELAY (Ctrl-C or SIGTERM, INT or TERM, DELAY seconds into the
# start of a run); trace-SETTING (the trace kept or not, at llvmpipe and at
# the no-op driver: default, VELKOR_TRACE=1, GALLIUM_NOOP=1, VELKOR_TRACE=0,
# GALLIUM_NOOP=1+VELKOR_TRACE=0).
set -uo pipefail
root="$1" build="$2" case_name="$3"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL ($scenario): $*" >&2; echo "--- output" >&2; cat "$work/$scenario.out" >&2; failures=$((failures + 1)); }

# Starts scripts/run ARGS in a process group of its own, as a terminal's
# foreground job, with no display so that each run starts a private Xvfb.
# run_env holds more VAR=VALUE for it.
run_env=()
start() {
  mkdir -p "$work/$scenario"
  set -m
  env -u DISPLAY -u VELKOR_TRACE VELKOR_BUILD_DIR="$build" VELKOR_RUNS_DIR="$work/$scenario" "${run_env[@]}" \
    "$root/scripts/run" "$@" > "$work/$scenario.out" 2>&1 < /dev/null &
  job=$!
  set +m
}

# Waits up to 120 s for a line of the output matching the pattern.
await() {
  local deadline=$((SECONDS + 120))
  until grep -qE "$1" "$work/$scenario.out"; do
    [ $SECONDS -lt $deadline ] || { fail "no line matching '$1'"; return 1; }
    sleep 0.05
  done
}

# Waits up to 120 s until the file has a timing line.
await_frame() {
  local deadline=$((SECONDS + 120))
  until [ -f "$1" ] && grep -q '^Times : ' "$1"; do
    [ $SECONDS -lt $deadline ] || { fail "no frame in $1"; return 1; }
    sleep 0.05
  done
}

source "$root/tests/support/survivors.sh"
# The processes that scripts/run started in this scenario and that are still
# there: each carries the scenario's runs folder in its environment.
left_by_scenario() { survivors "VELKOR_RUNS_DIR=$work/$scenario"; }

# Ctrl-C (or the signal named), then the script's status. velkor finishes
# the frame in flight first, which takes seconds on a loaded machine: only a
# hang is a failure.
interrupt() {
  local start=${EPOCHREALTIME/./}
  kill "-${1:-INT}" -- "-$job"
  # The guard in a group of its own, so that its sleep goes with it.
  set -m
  ( sleep 300; kill -KILL -- "-$job" ) 2>/dev/null &
  local guard=$!
  set +m
  wait "$job"
  status=$?
  kill -- "-$guard" 2>/dev/null
  wait "$guard" 2>/dev/null
  local took=$((${EPOCHREALTIME/./} - start))
  [ "$status" = 130 ] || fail "status $status, not 130"
  local left
  left="$(left_by_scenario)"
  [ -z "$left" ] || fail "left running:$left"
  echo "$scenario: ended $((took / 1000)) ms after Ctrl-C, status $status"
}

folder() { find "$work/$scenario" -mindepth 1 -maxdepth 1 -type d | head -n 1; }

# Ends the scenario's current run as its own time would: SIGALRM is
# timeout's timer, so the script sees a run that ran its course. The runs are
# started long and ended so once what a check needs is there, however slow
# or fast the machine.
end_by_time() {
  local pid
  for pid in $(left_by_scenario | grep -o '[0-9]* (timeout)' | cut -d ' ' -f 1); do
    kill -ALRM "$pid"
  done
}

# Waits up to 300 s until the trace's frames span S seconds by its own clock
# (its rows go out once a second).
await_trace_span() {
  local deadline=$((SECONDS + 300))
  until [ -f "$1" ] && awk -F, -v s="$2" '/^[0-9]/ { if (first == "") first = $2; last = $2 }
      END { exit !(first != "" && last - first >= s * 1000000) }' "$1"; do
    [ $SECONDS -lt $deadline ] || { fail "the trace never spanned $2 s"; return 1; }
    sleep 0.1
  done
}

# Waits up to 300 s until the log holds N timing lines.
await_lines() {
  local deadline=$((SECONDS + 300))
  until [ -f "$1" ] && [ "$(grep -c '^Times : ' "$1")" -ge "$2" ]; do
    [ $SECONDS -lt $deadline ] || { fail "fewer than $2 frames in $1"; return 1; }
    sleep 0.1
  done
}

x_server_start() {
  scenario=x-server-start
  start --repeat 2 3
  await '^2 runs of 3 s into ' && interrupt
  grep -qx 'no run finished' "$work/$scenario.out" || fail "does not say that no run finished"
  grep -q '^phase\|^velkor-report' "$work/$scenario.out" && fail "prints a summary"
  [ -z "$(find "$(folder)" -name 'run-*.log')" ] || fail "kept a run: $(ls "$(folder)")"
}

between_runs() {
  scenario=between-runs
  start --repeat 3 2
  await '^run 1 of 3: [0-9]+ frames' && interrupt
  [ -f "$(folder)/run-01.log" ] || fail "run 1 not kept"
  [ -z "$(find "$(folder)" -name 'run-0[23].log')" ] || fail "a later run is in the set: $(ls "$(folder)")"
  grep -q '^velkor-report: a set of 1 run: ' "$work/$scenario.out" || fail "no summary of the run that finished"
}

# Run 1 ends by its time once it has a frame; run 2 is interrupted once it
# has one: the Ctrl-C lands inside it however slow its start-up.
mid_run() {
  scenario=mid-run
  start --repeat 2 600
  await '^2 runs of 600 s into ' && await_frame "$(folder)/run-01.log" && end_by_time &&
    await '^run 1 of 2: [0-9]+ frames' && await_frame "$(folder)/run-02.log" && interrupt
  [ -f "$(folder)/run-01.log" ] || fail "run 1 not kept"
  [ -f "$(folder)/run-02.log.interrupted" ] || fail "run 2 not marked interrupted: $(ls "$(folder)")"
  # The frame in flight finished, then velkor cleaned up.
  [ "$(tail -n 2 "$(folder)/run-02.log.interrupted" | tr '\n' ' ')" = "cleaning... done... " ] ||
    fail "run 2 did not end cleanly: $(tail -n 3 "$(folder)/run-02.log.interrupted")"
  grep -qx 'Caught signal 2' "$(folder)/run-02.log.interrupted" || fail "velkor did not catch the Ctrl-C"
  grep -qx 'run 2 of 2 interrupted; the set is the 1 runs that finished' "$work/$scenario.out" || fail "no interrupted line"
  grep -q '^velkor-report: a set of 1 run: ' "$work/$scenario.out" || fail "no summary of the run that finished"
  # Both runs went into the store with their traces in one add, the cut one
  # marked: adding the folder again adds nothing.
  grep -qx "store .*: 2 added, 0 already stored" "$work/$scenario.out" || fail "the folder's runs were not stored"
  again="$("$build/velkor-store" add --store "$work/$scenario/results.sqlite" "$(folder)")"
  grep -q '^already stored: .*run-02.log.interrupted with trace .*run-02.trace.csv.interrupted (.*, interrupted)$' \
    <<<"$again" || fail "the cut run was not stored with its trace: $again"
  grep -qx "store .*: 0 added, 2 already stored" <<<"$again" || fail "stored twice: $again"
}

# Labels that the store would refuse stop the script before any run: here a
# name given as set-up and as under test.
bad_labels() {
  scenario=bad-labels
  run_env=(VELKOR_LABELS="driver=1" VELKOR_UNDER_TEST="commit=a driver=2")
  start 3
  wait "$job"
  status=$?
  run_env=()
  [ "$status" = 2 ] || fail "status $status, not 2"
  grep -qx 'VELKOR_UNDER_TEST: driver is given twice: give each name once' "$work/$scenario.out" || fail "no reason"
  [ -z "$(ls "$work/$scenario")" ] || fail "made runs: $(ls "$work/$scenario")"
}

# Ctrl-C or SIGTERM at a moment of the start of a run: the X server
# starting, velkor starting, the first frames. Whatever it met, the script
# ends with 130 and takes its X server and velkor with it.
#   sweep STOP DELAY
sweep() {
  scenario="sweep-$1-$2"
  start --repeat 1 30
  await '^1 runs of 30 s into ' && sleep "$2" && interrupt "$1"
}

# A timed run's trace goes beside its log unless VELKOR_TRACE=0, whatever
# else VELKOR_TRACE says; the summary reads it and the store keeps the run
# with it. At the no-op driver, the fastest GPU there is, the summary is in
# microseconds, and its rate is the trace's frames over their time; there,
# without the trace, whole milliseconds carry no distribution of its
# frames, and the summary says so.
#   trace SETTING   (VAR=VALUE words joined by +, or default)
trace() {
  local setting="${1//+/ }"
  scenario="trace-${1//[^A-Za-z0-9]/-}"
  run_env=()
  [ "$setting" = default ] || read -ra run_env <<<"$setting"
  if [[ "$setting" == GALLIUM_NOOP* ]] && [ -n "${VELKOR_NOOP_LSAN_OPTIONS:-}" ]; then
    run_env+=("LSAN_OPTIONS=$VELKOR_NOOP_LSAN_OPTIONS")
  fi
  # A run long enough for frames past the 2-s warm-up, by the trace's own
  # clock where there is one, else by the frames in the log; ended then.
  start 600
  await '^Times : '
  log=$(find "$work/$scenario" -name 'velkor-*.log')
  if [[ "$setting" == *VELKOR_TRACE=0 ]]; then
    [[ "$setting" != GALLIUM_NOOP* ]] || await_lines "$log" 100000
  else
    await_trace_span "${log%.log}.trace.csv" 3
  fi
  end_by_time
  wait "$job" || fail "status $?"
  [ -z "$(left_by_scenario)" ] || fail "left running:$(left_by_scenario)"
  [ ! -e "$build/assets/1" ] || fail "a trace named 1 in the assets"
  [ ! -e "$build/assets/0" ] || fail "a trace named 0 in the assets"
  log=$(find "$work/$scenario" -name 'velkor-*.log')
  [ -n "$log" ] || { fail "no log: $(ls "$work/$scenario")"; return; }
  # Its time sends one signal, and the log says so once.
  [ "$(grep -c '^Caught signal 2$' "$log")" = 1 ] || fail "not one 'Caught signal 2' in the log"
  if [[ "$setting" == *VELKOR_TRACE=0 ]]; then
    [ ! -e "${log%.log}.trace.csv" ] || fail "a trace though VELKOR_TRACE=0"
    grep -q "^velkor-report: .*\.log$" "$work/$scenario.out" || fail "no summary of the log"
    if [[ "$setting" == GALLIUM_NOOP* ]]; then
      grep -q "^-: no median, percentiles or spread of .*tot: values under 20 ms" "$work/$scenario.out" ||
        fail "the summary gives a distribution that whole milliseconds cannot carry"
      grep -q "^lows: - " "$work/$scenario.out" || fail "the summary gives lows"
      # Under a millisecond a frame, the log's time is a least and its rate a most.
      grep -q "^time: .*, counted in whole milliseconds: at least that" "$work/$scenario.out" || fail "time not a least"
      grep -q "^average: .* at most (" "$work/$scenario.out" || fail "rate not a most"
    fi
    return
  fi
  trace="${log%.log}.trace.csv"
  [ -s "$trace" ] || fail "no trace beside the log: $(ls "$work/$scenario")"
  grep -q "^velkor-report: .* with trace .*\.trace\.csv$" "$work/$scenario.out" || fail "the summary did not read the trace"
  grep -q "^store .*: 1 added, 0 already stored$" "$work/$scenario.out" || fail "the run was not stored"
  # The store holds the run with its trace: adding both again adds nothing.
  grep -q "^already stored: .* with trace .*\.trace\.csv (" < <("$build/velkor-store" add \
    --store "$work/$scenario/results.sqlite" "$log") || fail "the store kept the log without its trace"
  # The rate is the trace's frames after the first 2 s over the time they
  # span by its clock, whatever the speed.
  expected="$(awk -F, '/^[0-9]/ { if (first == "") first = $2; if ($2 - first >= 2000000) {
      if (from == "") from = $2; n++; end = $2 + $8 } } END { if (n) printf "%.1f", n * 1e6 / (end - from) }' "$trace")"
  shown="$(sed -n 's/^average: \([0-9.]*\) frames\/s$/\1/p' "$work/$scenario.out")"
  [ -n "$expected" ] && [ "$shown" = "$expected" ] || fail "average $shown frames/s, the trace says $expected"
}

# An untimed run ended by Ctrl-C: its log kept, its summary printed, 130.
untimed() {
  scenario=untimed
  start
  await '^Times : ' && interrupt
  local log
  log="$(find "$work/$scenario" -maxdepth 1 -name 'velkor-*.log' | head -n 1)"
  [ -n "$log" ] || fail "no log kept"
  grep -qx 'Caught signal 2' "$log" || fail "velkor did not catch the Ctrl-C"
  grep -q "^velkor-report: $log" "$work/$scenario.out" || fail "no summary"
  [ -s "${log%.log}.trace.csv" ] || fail "no trace kept beside the log"
}

# q on the terminal (a pseudo-terminal, as script(1) gives one) ends an
# untimed run at the no-op driver, whose frames the log's milliseconds cannot
# time: the summary comes from the trace kept beside the log, after the
# warm-up, and the script ends with velkor's 0.
untimed_q() {
  scenario=untimed-q
  mkdir -p "$work/$scenario"
  mkfifo "$work/keys"
  exec 3<>"$work/keys"
  script -qec "env -u DISPLAY -u VELKOR_TRACE GALLIUM_NOOP=1 VELKOR_PLATFORM=surfaceless \
    VELKOR_BUILD_DIR='$build' VELKOR_RUNS_DIR='$work/$scenario' bash '$root/scripts/run'" /dev/null \
    < "$work/keys" > "$work/$scenario.out" 2>&1 &
  local job=$!
  local trace deadline=$((SECONDS + 120))
  until trace="$(find "$work/$scenario" -name '*.trace.csv' | head -n 1)" && [ -n "$trace" ]; do
    [ $SECONDS -lt $deadline ] || break
    sleep 0.05
  done
  await_trace_span "$trace" 3
  printf q >&3
  wait "$job"
  local status=$?
  exec 3>&-
  [ "$status" = 0 ] || fail "status $status after q"
  local log="${trace%.trace.csv}.log"
  [ "$(tail -n 2 "$log" | tr '\n' ' ')" = "cleaning... done... " ] || fail "the run did not end with its closing lines"
  grep -qx 'Caught signal 2' "$log" && fail "q is no signal"
  tr -d '\r' < "$work/$scenario.out" | grep -qE "[0-9.]+ frames/s" || fail "no rate in the summary"
  grep -q 'no frames' "$work/$scenario.out" && fail "a summary without frames"
  return 0
}

# On a terminal (a pseudo-terminal, as script(1) gives one) the timing lines
# are counted on one line rewritten in place; the log keeps every one, and
# VELKOR_QUIET=0 shows them all.
quiet_terminal() {
  local quiet
  for quiet in 1 0; do
    scenario="quiet-terminal-$quiet"
    mkdir -p "$work/$scenario"
    script -qec "env -u DISPLAY GALLIUM_NOOP=1 VELKOR_PLATFORM=surfaceless VELKOR_QUIET=$quiet \
      VELKOR_BUILD_DIR='$build' VELKOR_RUNS_DIR='$work/$scenario' bash '$root/scripts/run' 3" /dev/null \
      > "$work/$scenario.out" 2>&1 < /dev/null || fail "status $?"
    local frames shown
    frames="$(cat "$work/$scenario"/velkor-*.log | grep -c '^Times : ')"
    shown="$(tr '\r' '\n' < "$work/$scenario.out" | grep -c '^Times : ')"
    [ "$frames" -gt 0 ] || fail "no frame in the log"
    if [ "$quiet" = 1 ]; then
      [ "$shown" = 0 ] || fail "$shown timing lines on the terminal"
      tr '\r' '\n' < "$work/$scenario.out" | grep -qx "$frames frames" || fail "no count of the $frames frames"
    else
      [ "$shown" = "$frames" ] || fail "$shown of $frames timing lines shown with VELKOR_QUIET=0"
    fi
  done
  # Repeated runs: each run's progress on one line, erased when the run's
  # own line says how it ended; the logs keep every line.
  scenario="quiet-terminal-repeat"
  mkdir -p "$work/$scenario"
  script -qec "env -u DISPLAY GALLIUM_NOOP=1 VELKOR_PLATFORM=surfaceless VELKOR_TRACE=0 \
    VELKOR_BUILD_DIR='$build' VELKOR_RUNS_DIR='$work/$scenario' VELKOR_STORE='$work/$scenario/s.sqlite' \
    bash '$root/scripts/run' --repeat 2 3" /dev/null > "$work/$scenario.out" 2>&1 < /dev/null || fail "status $?"
  local run
  for run in 1 2; do
    frames="$(grep -c '^Times : ' "$work/$scenario"/*/run-0$run.log)"
    tr '\r' '\n' < "$work/$scenario.out" | grep -q "^run $run of 2: [0-9]* frames$" || fail "no progress of run $run"
    tr '\r' '\n' < "$work/$scenario.out" | grep -qF "$(printf '\033[K')run $run of 2: $frames frames, status 0" ||
      fail "run $run's line is not where its progress was, or not its $frames frames"
  done
  shown="$(tr '\r' '\n' < "$work/$scenario.out" | grep -c '^Times : ')"
  [ "$shown" = 0 ] || fail "$shown timing lines of repeated runs on the terminal"
}

case "$case_name" in
  x-server-start | between-runs | mid-run | bad-labels | untimed | untimed-q | quiet-terminal) "${case_name//-/_}" ;;
  sweep-INT-* | sweep-TERM-*)
    rest="${case_name#sweep-}"
    sweep "${rest%%-*}" "${rest#*-}"
    ;;
  trace-*) trace "${case_name#trace-}" ;;
  *)
    echo "usage: $0 ROOT BUILD_DIR CASE (see the head of this file)" >&2
    exit 2
    ;;
esac

[ "$failures" = 0 ] || exit 1
echo "the case holds"
