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

# Runs the command on the current display, or on a private Xvfb when there is none.
velkor_with_display() {
  if [ -n "${DISPLAY:-}" ]; then
    "$@"
  else
    xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$@"
  fi
}
