# Shared by scripts/run and scripts/test: install what is missing, build, and
# give a command a display. Sourced, not run.

VELKOR_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

VELKOR_PACKAGES=(
  g++ cmake make pkg-config
  libegl-dev libgles-dev libx11-dev libx11-xcb-dev libegl-mesa0 libgl1-mesa-dri
  libglm-dev libstb-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev nlohmann-json3-dev libboost-dev
  xvfb xauth libxml2-utils time
)

velkor_install_missing() {
  local missing=() package
  for package in "${VELKOR_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
}

# velkor_build BUILD_DIR [CMAKE_ARGS...]
velkor_build() {
  local dir="$1"
  shift
  cmake -S "$VELKOR_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}

# Whether velkor needs an X server: not when VELKOR_PLATFORM takes it off-screen.
velkor_needs_x() {
  [ -z "${VELKOR_PLATFORM:-}" ] || [ "$VELKOR_PLATFORM" = x11 ]
}

# Runs the command on the current display, or on a private Xvfb when there is none.
velkor_with_display() {
  if [ -n "${DISPLAY:-}" ]; then
    "$@"
  else
    xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp -noreset" "$@"
  fi
}

# velkor_run LOG COMMAND...: runs COMMAND (velkor, maybe behind env and
# timeout) on the display, or on a private Xvfb when there is none, in a
# session of its own, and hands a Ctrl-C to velkor alone: a private X server
# in the terminal's process group would die under the frame that velkor is
# finishing. With LOG, the output is also kept there. Sets velkor_interrupted
# to 1 when Ctrl-C came.
velkor_run() {
  local log="$1" session status=0
  shift
  local display=()
  if [ -z "${DISPLAY:-}" ] && velkor_needs_x; then
    display=(xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp -noreset")
  fi
  velkor_interrupted=0
  if [ -n "$log" ]; then
    setsid "${display[@]}" "$@" > >(tee -i "$log") &
  else
    setsid "${display[@]}" "$@" &
  fi
  session=$!
  trap 'velkor_interrupted=1; pkill -INT -s "$session" -x velkor || true' INT
  # A trapped Ctrl-C ends the wait, not the run: wait again until it is over.
  while :; do
    wait "$session" && status=0 || status=$?
    kill -0 "$session" 2>/dev/null || break
  done
  trap 'true' INT
  wait
  return "$status"
}
