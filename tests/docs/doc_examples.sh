#!/usr/bin/env bash
# The examples of the README and docs/ that come from fixtures, run again:
# each is marked by a line
#   <!-- example in DIR: COMMAND -->
# before its indented block; COMMAND runs in DIR (from the checkout) with the
# build's programs first on the PATH, and its standard output must be the
# block, line for line.
#   doc_examples.sh ROOT BUILD_DIR           checks every example
#   doc_examples.sh ROOT BUILD_DIR --changed checks that a changed example fails
set -uo pipefail
root="$1" build="$2"

# check DOCS_ROOT: 0 when every example holds; each that does not is shown.
check() {
  local docs="$1" failed=0 checked=0 file line dir command expected actual
  for file in "$docs/README.md" "$docs"/docs/*.md; do
    while IFS= read -r line; do
      dir="${line#*<!-- example in }"
      command="${dir#*: }"
      command="${command% -->}"
      dir="${dir%%: *}"
      # The block: the indented lines after the marker (a blank line may come first).
      expected="$(awk -v marker="$line" '
        found == 1 && /^    / { print substr($0, 5); started = 1; next }
        found == 1 && started { exit }
        found == 1 && /^$/ { next }
        found == 1 { exit }
        $0 == marker { found = 1 }' "$file")"
      actual="$(cd "$root/$dir" && PATH="$build:$PATH" bash -c "$command" 2>&1)"
      checked=$((checked + 1))
      if [ "$actual" != "$expected" ]; then
        echo "FAIL: ${file#"$docs"/}: $command (in $dir)"
        diff <(echo "$expected") <(echo "$actual") | head -n 20
        failed=1
      fi
    done < <(grep -h '^<!-- example in .*: .* -->$' "$file")
  done
  echo "$checked examples checked"
  [ "$checked" -gt 0 ] || failed=1
  return "$failed"
}

if [ "${3:-}" = --changed ]; then
  copy="$(mktemp -d)"
  trap 'rm -rf "$copy"' EXIT
  mkdir "$copy/docs"
  cp "$root/README.md" "$copy/"
  cp "$root"/docs/*.md "$copy/docs/"
  # One digit of the first example's block, changed.
  file="$(grep -l '^<!-- example in ' "$copy/README.md" "$copy"/docs/*.md | head -n 1)"
  awk 'found && /^    [^ ]/ && /[0-9]/ && !done { sub(/[0-9]/, "#"); done = 1 } /^<!-- example in / { found = 1 } { print }' \
    "$file" > "$file.new" && mv "$file.new" "$file"
  if check "$copy" >/dev/null; then
    echo "FAIL: a changed example passed"
    exit 1
  fi
  echo "a changed example fails"
  exit 0
fi
check "$root"
