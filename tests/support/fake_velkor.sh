#!/usr/bin/env bash
# A stand-in for velkor in the experiment runner's tests: a run in
# milliseconds. It prints VELKOR_FRAMES (5) timing lines of FAKE_MS (30) ms
# each and ends as velkor does. FAKE_MODE=hang ignores SIGINT and starts a
# child that would outlive it; FAKE_MODE=slow waits FAKE_SECONDS before its
# frames; FAKE_MODE=fail says it failed and exits 1; FAKE_MODE=spawn keeps
# starting short-lived children while it draws, and leaves one running;
# FAKE_MODE=orphan kills the process that started it, then draws.
frames=${VELKOR_FRAMES:-5} ms=${FAKE_MS:-30}
echo "gl.renderer : fake"
echo "done..."
case "${FAKE_MODE:-}" in
  hang)
    trap '' INT
    sleep 1000 &
    while :; do echo "Times : clr:0, bind:0, cpu:0, render:1, swap:1, tot:2"; sleep 0.1; done
    ;;
  slow) sleep "${FAKE_SECONDS:-1000}" ;;
  fail) echo "X failed to open display."; echo "Error initializing NVidia window system"; exit 1 ;;
  spawn)
    sleep 1000 &
    for ((i = 0; i < frames; i++)); do
      for ((j = 0; j < ms; j++)); do ( : ) & done
      echo "Times : clr:0, bind:0, cpu:0, render:$((ms / 2)), swap:$((ms - ms / 2)), tot:$ms"
    done
    echo "cleaning..."
    echo "done..."
    exit 0
    ;;
  orphan) kill -KILL "$PPID" ;;
esac
for ((i = 0; i < frames; i++)); do
  echo "Times : clr:0, bind:0, cpu:0, render:$((ms / 2)), swap:$((ms - ms / 2)), tot:$ms"
done
echo "cleaning..."
echo "done..."
