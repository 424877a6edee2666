#!/usr/bin/env bash
# Stands in for an X server that starts and never answers: it names no
# display. It marks the file SILENT_SERVER_STARTED names once it runs.
: > "${SILENT_SERVER_STARTED:?}"
exec sleep 1000
