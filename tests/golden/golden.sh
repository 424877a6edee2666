#!/usr/bin/env bash
# A documented output, made again from its kept inputs and compared with its
# golden file: tests/golden/NAME.cmd holds the folder to run in (from the
# checkout) on its first line and the command on its second; NAME.golden is
# what the command prints, standard output and error together. A changed
# output fails and is written beside the golden file, as NAME.golden.new,
# for review; when it is right, it replaces the golden file.
#   golden.sh ROOT BUILD_DIR NAME
set -uo pipefail
root="$1" build="$2" name="$3"
case_file="$root/tests/golden/$name.cmd"
golden="$root/tests/golden/$name.golden"
{ read -r dir && read -r command; } < "$case_file" || { echo "no case $case_file" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# WORK: a folder of the case's own, for what the command makes on the way.
actual="$(cd "$root/$dir" && WORK="$work" PATH="$build:$PATH" bash -c "$command" 2>&1)"
if [ "$actual" = "$(cat "$golden" 2>/dev/null)" ]; then
  rm -f "$golden.new"
  echo "$name: as its golden file"
  exit 0
fi
printf '%s\n' "$actual" > "$golden.new"
echo "FAIL: $name: the output differs from tests/golden/$name.golden (written beside it as $name.golden.new):"
diff "$golden" "$golden.new" | head -n 40
exit 1
