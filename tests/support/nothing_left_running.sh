#!/usr/bin/env bash
# Run after every other test: no X server, compositor, velkor or database
# that a test started is still running. Each test's processes carry
# VELKOR_TEST_SUITE, which CTest gives every test.
#   nothing_left_running.sh
set -uo pipefail
source "$(dirname "$0")/survivors.sh"
left="$(survivors "VELKOR_TEST_SUITE=$VELKOR_TEST_SUITE")"
if [ -n "$left" ]; then
  echo "left running after the suite:$left" >&2
  exit 1
fi
echo "nothing left running"
