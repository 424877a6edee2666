#!/usr/bin/env bash
# velkor piped live into velkor-report and interrupted as a terminal's Ctrl-C
# interrupts a pipeline: SIGINT to every process of the job. velkor must stop
# cleanly and velkor-report must still summarise every frame of the log. Once
# at llvmpipe, once at the no-op driver, the fastest GPU there is.
#   report_pipeline.sh ROOT VELKOR VELKOR_REPORT ASSETS_DIR
set -euo pipefail
source "$1/scripts/common.sh"
velkor="$2" report="$3" assets="$4"
# The rules by which a private X server is started, from velkor's build.
source "$(dirname "$velkor")/formats.sh"

work="$(mktemp -d)"
trap 'velkor_stop_display; rm -rf "$work"' EXIT
[ -n "${DISPLAY:-}" ] || velkor_start_display

for driver in llvmpipe noop; do
  mkdir "$work/$driver"
  cp "$assets/texture.jpg" "$work/$driver/"
  cd "$work/$driver"
  if [ "$driver" = noop ]; then
    export GALLIUM_NOOP=1
    [ -z "${VELKOR_NOOP_LSAN_OPTIONS:-}" ] || export LSAN_OPTIONS="$VELKOR_NOOP_LSAN_OPTIONS"
  fi

  # Job control puts the pipeline in a process group of its own, as a
  # terminal's foreground job is.
  set -m
  (
    set -o pipefail
    "$velkor" | tee -i velkor.log | "$report" --skip-seconds 0 --json summary.json > summary.txt
    echo $? > status
  ) &
  job=$!
  set +m

  deadline=$((SECONDS + 120))
  until [ "$("$report" velkor.log --skip-seconds 0 --json - 2>/dev/null | sed -n 's/^  "frames": \([0-9]*\),$/\1/p')" -ge 3 ] 2>/dev/null; do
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

  # The live summary is the summary of the whole log as saved: no frame was
  # lost in the pipeline.
  "$report" velkor.log --skip-seconds 0 --json saved.json > saved.txt || fail "the saved log has no frames"
  [ "$(sed 1d summary.txt)" = "$(sed 1d saved.txt)" ] || fail "the live summary differs from the saved log's"
  [ "$(grep -v '"source"' summary.json)" = "$(grep -v '"source"' saved.json)" ] || fail "the live JSON differs from the saved log's"
  grep -q '^frames: [1-9]' summary.txt || fail "no frames summarised"
  echo "$driver: velkor-report summarised every frame of the log after the interrupt: $(grep '^frames: ' summary.txt)"
done
