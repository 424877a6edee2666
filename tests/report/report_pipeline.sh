#!/usr/bin/env bash
# velkor piped live into velkor-report and interrupted as a terminal's Ctrl-C
# interrupts a pipeline: SIGINT to every process of the job. velkor must stop
# cleanly and velkor-report must still summarise every frame of the log.
#   report_pipeline.sh VELKOR VELKOR_REPORT ASSETS_DIR
set -euo pipefail
velkor="$1" report="$2" assets="$3"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$assets/texture.jpg" "$work/"
cd "$work"

# Job control puts the pipeline in a process group of its own, as a
# terminal's foreground job is.
set -m
(
  set -o pipefail
  "$velkor" | tee -i velkor.log | "$report" --json summary.json > summary.txt
  echo $? > status
) &
job=$!
set +m

deadline=$((SECONDS + 120))
until [ "$(grep -c '^Times : ' velkor.log 2>/dev/null || true)" -ge 3 ]; do
  if [ $SECONDS -ge $deadline ]; then
    echo "no frames within 120 s" >&2
    kill -KILL -- "-$job" || true
    exit 1
  fi
  sleep 0.2
done
kill -INT -- "-$job"
wait "$job" || true

fail() { echo "FAIL: $*" >&2; echo "--- velkor.log" >&2; cat velkor.log >&2; echo "--- summary" >&2; cat summary.txt >&2; exit 1; }
[ "$(cat status)" = 0 ] || fail "pipeline status $(cat status)"
grep -qx 'Caught signal 2' velkor.log || fail "velkor did not catch the interrupt"
[ "$(tail -n 1 velkor.log)" = "done..." ] || fail "velkor did not finish its run"

frames=$(grep -cE '^Times : clr:[0-9]+, bind:[0-9]+, cpu:[0-9]+, render:[0-9]+, swap:[0-9]+, tot:[0-9]+$' velkor.log)
total=$(awk -F'tot:' '/^Times : /{sum += $2} END{print sum + 0}' velkor.log)
grep -qx "frames: $frames" summary.txt || fail "expected frames: $frames"
grep -Eq "\"frames\": $frames(,|$)" summary.json || fail "JSON frames differ from $frames"
grep -Eq "\"total_ms\": $total(,|$)" summary.json || fail "JSON total_ms differs from $total"
echo "velkor-report summarised all $frames frames ($total ms) after the interrupt"
