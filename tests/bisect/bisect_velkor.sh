#!/usr/bin/env bash
# velkor's own history as a subject: a clone of this source with three
# commits on top, the second adding a known cost (30 us of busy CPU) to every
# frame; velkor-bisect builds each commit with the real build and measures it
# at the no-op driver off-screen, and must name that commit.
#   bisect_velkor.sh ROOT BUILD_DIR
set -euo pipefail
root="$1" build="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

git clone -q "$root" "$work/repo"
cd "$work/repo"
commit() { git -c user.name=t -c user.email=t@t commit -qam "$1"; git rev-parse HEAD; }
good="$(git rev-parse HEAD)"
echo "<!-- a line -->" >> README.md
commit "a line in the README" > /dev/null
file=src/workloads/cube/Benchmark_0002.cpp
sed -i '0,/^#include </s//#include <chrono>\n#include </' "$file"
sed -i 's|^    glUseProgram(program);$|    glUseProgram(program);\n    for (const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(30); std::chrono::steady_clock::now() < until;)\n        ;|' "$file"
grep -q "microseconds(30)" "$file" || fail "the cost was not put in"
culprit="$(commit "30 us more a frame")"
echo "<!-- another -->" >> README.md
bad="$(commit "another line in the README")"
cd "$work"

"$build/velkor-bisect" --repo "$work/repo" --good "$good" --bad "$bad" --runs "$work/runs" --seed 1 \
  --build 'cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null && cmake --build build -j2 --target velkor assets' \
  --arm 'GALLIUM_NOOP=1 VELKOR_PLATFORM=surfaceless {build}/build/velkor' --frames 20000 > "$work/out" 2>&1 ||
  { tail -n 30 "$work/out"; fail "status $?"; }
grep -q "^first changed commit: $culprit 30 us more a frame$" "$work/out" ||
  { grep -v "^block\|^  run" "$work/out" | tail -n 20; fail "not the commit that added the cost"; }
grep -q "^  against its parent: .*slower" "$work/out" || fail "its own change is not measured as slower"
echo "named $culprit"
