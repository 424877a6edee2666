# Shared by scripts/run and scripts/test: install what is missing, build, and
# give a command a display. Sourced, not run.

VELKOR_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# What velkor, velkor-report, velkor-store and velkor-experiment need to be
# built and run; then what the tests and benchmarks add: their libraries, a
# database server, a browser for the pages.
VELKOR_RUN_PACKAGES=(
  g++ cmake make pkg-config
  libegl-dev libgles-dev libx11-dev libx11-xcb-dev libegl-mesa0 libgl1-mesa-dri
  libglm-dev libstb-dev
  libcli11-dev nlohmann-json3-dev libboost-dev
  libsqlite3-dev libpq-dev libssl-dev
  libwayland-dev libwayland-bin wayland-protocols
  git
  xvfb
)
# A private compositor, for runs with VELKOR_PLATFORM=wayland and no
# WAYLAND_DISPLAY, and for the tests.
VELKOR_WAYLAND_PACKAGES=(weston)
VELKOR_TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  xauth libxml2-utils time
  postgresql chromium
)
# The targets a run needs: the programs, the texture, the scripts' formats;
# an experiment needs its runner too, a search over commits its program.
VELKOR_RUN_TARGETS=(velkor velkor-report velkor-store assets shell-formats)
VELKOR_EXPERIMENT_TARGETS=("${VELKOR_RUN_TARGETS[@]}" velkor-experiment)
VELKOR_BISECT_TARGETS=("${VELKOR_EXPERIMENT_TARGETS[@]}" velkor-bisect)

# velkor_install_missing [--run | --compositor]: installs what is missing, of
# everything, with --run of what building and running needs, with
# --compositor of a private compositor.
velkor_install_missing() {
  local missing=() package packages=()
  case "${1:-}" in
    --run) packages=("${VELKOR_RUN_PACKAGES[@]}") ;;
    --compositor) packages=("${VELKOR_WAYLAND_PACKAGES[@]}") ;;
    *) packages=("${VELKOR_RUN_PACKAGES[@]}" "${VELKOR_TEST_PACKAGES[@]}" "${VELKOR_WAYLAND_PACKAGES[@]}") ;;
  esac
  for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
}

# velkor_locked BUILD_DIR COMMAND...: COMMAND with the build folder's lock
# held, so that two scripts never build one folder at once (make's jobs of
# one would trip over the other's); the second says that it waits.
velkor_locked() {
  local dir="$1"
  shift
  mkdir -p "$dir"
  (
    if ! flock -n 9; then
      echo "waiting for another script's build of $dir" >&2
      flock 9
    fi
    "$@"
  ) 9>"$dir/.velkor-build.lock"
}

velkor_configure_and_build() {
  local dir="$1" configure=("${@:2}")
  cmake -S "$VELKOR_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Release "${configure[@]}" >/dev/null
  cmake --build "$dir" -j "$(nproc)" "${velkor_build_targets[@]}"
}

# velkor_build BUILD_DIR [CMAKE_ARGS...]: every target.
velkor_build() {
  local velkor_build_targets=()
  velkor_locked "$1" velkor_configure_and_build "$@"
}

# velkor_build_to_run BUILD_DIR [TARGET...]: only what a run needs (or the
# targets named).
velkor_build_to_run() {
  local dir="$1" targets=("${VELKOR_RUN_TARGETS[@]}")
  shift
  [ $# -eq 0 ] || targets=("$@")
  local velkor_build_targets=(--target "${targets[@]}")
  velkor_locked "$dir" velkor_configure_and_build "$dir"
}

# Whether velkor needs an X server: not when VELKOR_PLATFORM takes it off-screen
# or to Wayland.
# The rule is velkor's own (velkor_platform_server, in the build's formats.sh).
velkor_needs_x() {
  [ "$(velkor_platform_server "${VELKOR_PLATFORM:-}")" = x ]
}

velkor_needs_wayland() {
  [ "$(velkor_platform_server "${VELKOR_PLATFORM:-}")" = compositor ]
}

# velkor_start_display: a private Xvfb, in a session of its own so that a
# terminal's Ctrl-C never reaches it (it would die under the frame velkor is
# finishing), on the display it picks itself and names once it takes
# clients: no two scripts or tests can pick one number. Exports DISPLAY.
# velkor_stop_display ends it; the scripts also call it on their way out, so
# that no X server outlives the script that started it.
velkor_display_pid=""

#
# The server names its display through a pipe that the script reads in
# 0.1-s steps, giving up when the server is gone, a stop was asked for
# (status 130), or it has not named its display in 60 s (seen once, with
# many servers starting at once: it ran, listening nowhere). No program runs
# in the foreground on the way: bash skips its INT trap when a Ctrl-C comes
# as a foreground program exits, taking it for the program's own, and the
# Ctrl-C would be lost. Servers that start at the same moment can also take
# one display number and the loser exits: a server that ends without naming
# its display is tried again, three times.
velkor_start_display() {
  local attempt status
  for attempt in 1 2 3; do
    velkor_try_display && return 0
    status=$?
    [ "$status" = 130 ] && return 130
  done
  echo "no X server could be started (Xvfb)" >&2
  return 1
}

# One server started and asked for its display; 1 when it did not name one.
velkor_try_display() {
  local number="" fd deadline=$((SECONDS + VELKOR_SERVER_START_SECONDS))
  exec {fd}< <(exec setsid "${VELKOR_XSERVER_COMMAND[@]}" </dev/null 2>/dev/null)
  velkor_display_pid=$!
  until read -r -t 0.1 -u "$fd" number; do
    number=""
    [ "$velkor_stop_requested" = 0 ] && [ "$SECONDS" -lt "$deadline" ] && kill -0 "$velkor_display_pid" 2>/dev/null ||
      break
  done
  exec {fd}<&-
  if [ "$velkor_stop_requested" = 1 ]; then
    velkor_stop_display
    return 130
  fi
  if [ -z "$number" ]; then
    velkor_stop_display
    return 1
  fi
  export DISPLAY=":$number"
}

velkor_stop_display() {
  [ -n "$velkor_display_pid" ] || return 0
  kill -TERM "$velkor_display_pid" 2>/dev/null || true
  wait "$velkor_display_pid" 2>/dev/null || true
  velkor_display_pid=""
  unset DISPLAY
}

# velkor_start_compositor: a private weston on its headless backend, in a
# session of its own and a runtime folder of its own (XDG_RUNTIME_DIR, made
# for it, removed with it), as velkor_start_display starts an X server.
# Exports WAYLAND_DISPLAY and XDG_RUNTIME_DIR. It is ready when its socket
# exists, waited for in 0.1-s steps that a Ctrl-C (status 130), the server's
# end or 60 s stop. velkor_stop_compositor ends it.
velkor_compositor_pid=""
velkor_compositor_dir=""
velkor_compositor_saved_runtime=""

velkor_start_compositor() {
  local deadline=$((SECONDS + VELKOR_SERVER_START_SECONDS)) socket="$VELKOR_COMPOSITOR_SOCKET" pause
  velkor_compositor_dir="$(mktemp -d "${TMPDIR:-/tmp}/velkor-wayland.XXXXXX")" || return 1
  chmod 700 "$velkor_compositor_dir"
  velkor_compositor_saved_runtime="${XDG_RUNTIME_DIR-unset}"
  XDG_RUNTIME_DIR="$velkor_compositor_dir" setsid "${VELKOR_COMPOSITOR_COMMAND[@]}" \
    </dev/null >"$velkor_compositor_dir/weston.log" 2>&1 &
  velkor_compositor_pid=$!
  # A pipe that holds both its ends never ends: a read from it waits its time out.
  exec {pause}<> <(:)
  until [ -S "$velkor_compositor_dir/$socket" ]; do
    if [ "$velkor_stop_requested" = 1 ] || ! kill -0 "$velkor_compositor_pid" 2>/dev/null ||
      [ "$SECONDS" -ge "$deadline" ]; then
      break
    fi
    read -r -t 0.1 -u "$pause" || true
  done
  exec {pause}<&-
  if [ "$velkor_stop_requested" = 1 ]; then
    velkor_stop_compositor
    return 130
  fi
  if [ ! -S "$velkor_compositor_dir/$socket" ]; then
    echo "no Wayland compositor could be started (weston):" >&2
    tail -n 5 "$velkor_compositor_dir/weston.log" >&2
    velkor_stop_compositor
    return 1
  fi
  export XDG_RUNTIME_DIR="$velkor_compositor_dir" WAYLAND_DISPLAY="$socket"
}

# weston ends the clients it launched (its shell's helpers) with itself.
velkor_stop_compositor() {
  [ -n "$velkor_compositor_pid" ] || return 0
  kill -TERM "$velkor_compositor_pid" 2>/dev/null || true
  wait "$velkor_compositor_pid" 2>/dev/null || true
  rm -rf "$velkor_compositor_dir"
  velkor_compositor_pid=""
  velkor_compositor_dir=""
  unset WAYLAND_DISPLAY
  if [ "$velkor_compositor_saved_runtime" = unset ]; then
    unset XDG_RUNTIME_DIR
  else
    export XDG_RUNTIME_DIR="$velkor_compositor_saved_runtime"
  fi
}

# Whatever private server a script started: called on its way out.
velkor_stop_servers() {
  velkor_stop_display
  velkor_stop_compositor
}

# velkor_run LOG COMMAND...: runs COMMAND (velkor, maybe behind env and
# timeout) on the display, or on a private Xvfb of its own when there is
# none, in a session of its own, and hands a Ctrl-C to velkor alone. With
# LOG, the output is also kept there. A Ctrl-C that comes before velkor
# exists (the private X server starting) ends the run at once: there is no
# frame to finish. With velkor_keys=1, velkor keeps the script's standard
# input where it is a terminal (q ends the run); otherwise, as any command in
# the background, it reads nothing.
#
# The caller traps INT with velkor_interrupt, so that a Ctrl-C at any moment
# (between runs too) is kept in velkor_stop_requested, and calls
# velkor_stop_display on its way out.
velkor_stop_requested=0
velkor_session=""
velkor_keys=0

velkor_interrupt() {
  velkor_stop_requested=1
  [ -n "$velkor_session" ] || return 0
  if pgrep -s "$velkor_session" -x velkor >/dev/null; then
    pkill -INT -s "$velkor_session" -x velkor || true
  else
    # Nothing to finish yet: the session ends at once, and so does its first
    # process if it has not made the session yet.
    pkill -TERM -s "$velkor_session" || true
    kill -TERM "$velkor_session" 2>/dev/null || true
  fi
}

velkor_run() {
  local log="$1" status=0 own_display=0
  shift
  if [ -z "${DISPLAY:-}" ] && velkor_needs_x; then
    velkor_start_display || return
    own_display=1
  elif [ -z "${WAYLAND_DISPLAY:-}" ] && velkor_needs_wayland; then
    velkor_start_compositor || return
    own_display=1
  fi
  # A Ctrl-C while the server started: no run.
  if [ "$velkor_stop_requested" = 1 ]; then
    velkor_stop_servers
    return 130
  fi
  local keys=/dev/null
  [ "$velkor_keys" = 1 ] && [ -t 0 ] && keys=/dev/stdin
  if [ -n "$log" ]; then
    setsid "$@" <"$keys" > >(tee -i "$log" | velkor_console) &
  else
    setsid "$@" <"$keys" > >(velkor_console) &
  fi
  velkor_session=$!
  # A Ctrl-C that came while the session was being started is handed on now.
  [ "$velkor_stop_requested" = 1 ] && velkor_interrupt
  # A trapped Ctrl-C ends the wait, not the run: wait again until it is over.
  while :; do
    wait "$velkor_session" && status=0 || status=$?
    kill -0 "$velkor_session" 2>/dev/null || break
  done
  velkor_session=""
  [ "$own_display" = 0 ] || velkor_stop_servers
  # The log's tee, which has the run's last lines still to write.
  wait
  return "$status"
}

# velkor_console: velkor's lines on their way to a terminal: each line but
# the timing lines as it comes, the timing lines counted on one line that is
# rewritten in place once a second (tens of thousands a second would only
# scroll by); anywhere else, or with VELKOR_QUIET=0, every line. A log keeps
# every line whatever the terminal shows.
# With velkor_progress set (one run of several, its log kept), only a
# progress line on standard error, "$velkor_progress: N frames", on a
# terminal, cleared when the run ends; nothing elsewhere: the caller says
# how each run ended.
velkor_progress=""
velkor_console() {
  # A Ctrl-C is velkor's to end the run with: this filter, like the log's
  # tee, outlives it to pass on the closing lines.
  trap '' INT TERM HUP
  if [ -n "$velkor_progress" ]; then
    if [ -t 2 ] && [ -n "${VELKOR_TIMING_PREFIX:-}" ]; then
      awk -v prefix="$VELKOR_TIMING_PREFIX" -v label="$velkor_progress" '
        index($0, prefix) == 1 {
          frames++
          srand(); now = srand()
          if (now != last) { printf "\r%s: %d frames", label, frames > "/dev/stderr"; fflush("/dev/stderr"); last = now }
        }
        END { printf "\r\033[K" > "/dev/stderr" }'
    else
      cat >/dev/null
    fi
    return
  fi
  if [ ! -t 1 ] || [ "${VELKOR_QUIET:-1}" = 0 ] || [ -z "${VELKOR_TIMING_PREFIX:-}" ]; then
    cat
    return
  fi
  awk -v prefix="$VELKOR_TIMING_PREFIX" '
    function shown() { printf "\r%d frames", frames; fflush() }
    index($0, prefix) == 1 {
      frames++
      # srand() answers with the seed before: the second call, the time in seconds.
      srand(); now = srand()
      if (now != last) { shown(); last = now }
      counting = 1
      next
    }
    {
      if (counting) { shown(); printf "\n"; counting = 0 }
      print; fflush()
    }
    END { if (counting) { shown(); printf "\n" } }'
}

# velkor_help_first SCRIPT ARGS...: with --help or -h, the script's usage
# (its head comment, down to "set -euo") and status 0, before anything is
# installed or built.
velkor_help_first() {
  if [ "${2:-}" = "--help" ] || [ "${2:-}" = "-h" ]; then
    sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "$1"
    exit 0
  fi
}

# velkor_is_count TEXT: digits only, no leading zero, small enough for the
# shell's arithmetic (1 to 999999999): the scripts' counts and seconds.
velkor_is_count() { [[ "$1" =~ ^[1-9][0-9]{0,8}$ ]]; }

# The NAME=VALUE words of VELKOR_LABELS (the set-up: a board, a power mode;
# they split series) and VELKOR_UNDER_TEST (what is under test: a commit, a
# driver's version; they vary along a series), split at blanks and never
# expanded as file names, into the array velkor_labels as the store's
# options. A word that is no label, or a name given twice, is said before any
# run (status 2): the runs would otherwise be made and then refused by the
# store.
velkor_labels=()
velkor_read_labels() {
  local words=() word names=" " variable option
  velkor_labels=()
  for variable in VELKOR_LABELS VELKOR_UNDER_TEST; do
    option=--label
    [ "$variable" = VELKOR_LABELS ] || option=--under-test
    read -ra words <<<"${!variable:-}"
    for word in "${words[@]}"; do
      if [[ "$word" != ?*=* ]]; then
        echo "$variable: $word is not NAME=VALUE" >&2
        exit 2
      fi
      if [[ "$names" == *" ${word%%=*} "* ]]; then
        echo "$variable: ${word%%=*} is given twice: give each name once" >&2
        exit 2
      fi
      names+="${word%%=*} "
      velkor_labels+=("$option" "$word")
    done
  done
}

# velkor_store_add BUILD_DIR [--interrupted] PATH...: keeps runs in the store,
# VELKOR_STORE or runs/results.sqlite, labelled with velkor_labels (each
# run with its trace, a folder's runs cut short marked so). A store that
# cannot take them is said, and its status returned (3: the store, 1: a
# run); the runs' logs stay. The store goes to velkor-store in its
# environment, never on its command line, where any user of the machine
# could read a password in it.
velkor_store_add() {
  local build="$1" status=0
  shift
  VELKOR_STORE="${VELKOR_STORE:-${VELKOR_RUNS_DIR:-$VELKOR_ROOT/runs}/results.sqlite}" \
    "$build/velkor-store" add --executable "$build/velkor" "${velkor_labels[@]}" "$@" || status=$?
  [ "$status" = 0 ] || echo "the runs stay in their logs; they were not all added to the store" >&2
  return "$status"
}

# velkor_new_path PATH: the first of PATH, PATH-2, PATH-3 ... that did not
# exist, made (a folder when PATH ends in /, else an empty file) so that no
# other run started in the same second takes it. Prints it.
velkor_new_path() {
  local path="${1%/}" stem extension="" candidate n=1
  stem="$path"
  if [[ "$1" != */ && "$(basename "$path")" == *.* ]]; then
    extension=".${path##*.}"
    stem="${path%.*}"
  fi
  while :; do
    candidate="$stem$([ "$n" = 1 ] || echo "-$n")$extension"
    if [[ "$1" == */ ]]; then
      mkdir "$candidate" 2>/dev/null && break
    else
      (set -o noclobber; : > "$candidate") 2>/dev/null && break
    fi
    # Taken by another run, or not to be made at all.
    [ -e "$candidate" ] || return 1
    n=$((n + 1))
  done
  echo "$candidate"
}

# velkor_one_edit A B: whether A and B, case aside, differ by one letter
# added, dropped or changed, or by two neighbours swapped: the programs'
# did-you-mean rule.
velkor_one_edit() {
  local a="${1,,}" b="${2,,}" i
  [ "$a" != "$b" ] || return 1
  if [ ${#a} -eq ${#b} ]; then
    for ((i = 0; i < ${#a}; i++)); do
      [ "${a:i:1}" = "${b:i:1}" ] && continue
      [ "${a:i+1}" = "${b:i+1}" ] && return 0
      [ "${a:i:1}${a:i+1:1}" = "${b:i+1:1}${b:i:1}" ] && [ "${a:i+2}" = "${b:i+2}" ]
      return
    done
  fi
  [ ${#a} -ge ${#b} ] || { local t="$a"; a="$b"; b="$t"; }
  [ $((${#a} - ${#b})) -eq 1 ] || return 1
  for ((i = 0; i < ${#a}; i++)); do
    [ "${a:0:i}${a:i+1}" = "$b" ] && return 0
  done
  return 1
}

# velkor_nearest WORD CANDIDATE...: the first candidate that WORD misspells
# (or differs from by case); nothing where WORD is one of them or near none.
velkor_nearest() {
  local word="$1" candidate
  shift
  for candidate in "$@"; do [ "$candidate" != "$word" ] || return 0; done
  for candidate in "$@"; do
    if [ "${candidate,,}" = "${word,,}" ] || velkor_one_edit "$word" "$candidate"; then
      echo "$candidate"
      return 0
    fi
  done
}

# velkor_check_environment SCRIPT: before anything is run, a variable that
# misspells one of velkor's (VELKOR_PLATFROM) or a VELKOR_PLATFORM that names
# no platform ends the script with status 2, and a store file in a folder
# that does not exist with the store's status, 3, each in one line that
# says what was meant. Needs the build's formats.sh.
velkor_check_environment() {
  local script="$1" name nearest
  for name in $(compgen -e); do
    [[ "${name^^}" == VELKOR_* ]] || continue
    nearest="$(velkor_nearest "$name" "${VELKOR_OWN_VARIABLES[@]}")"
    if [ -n "$nearest" ]; then
      echo "$script: $name is no variable velkor reads: did you mean $nearest?" >&2
      exit 2
    fi
  done
  local platform="${VELKOR_PLATFORM:-}"
  if [ -n "$platform" ] && ! printf '%s\n' "${VELKOR_PLATFORMS[@]}" | grep -qxF -- "$platform"; then
    nearest="$(velkor_nearest "$platform" "${VELKOR_PLATFORMS[@]}")"
    echo "$script: VELKOR_PLATFORM=$platform names no platform (${VELKOR_PLATFORMS[*]})${nearest:+: did you mean $nearest?}" >&2
    exit 2
  fi
  # A file (not a postgresql:// URL or a keyword connection string) is made
  # by the store, but never its folder.
  local store="${VELKOR_STORE:-}"
  if [ -n "$store" ] && [[ "$store" != *://* && "$store" != *=* ]] && [ ! -d "$(dirname -- "$store")" ]; then
    echo "$script: VELKOR_STORE=$store: its folder $(dirname -- "$store") does not exist; make it, or name another store" >&2
    exit 3
  fi
}

# velkor_measure_alone SCRIPT RUNS: one measurement at a time with a folder
# of runs: a second scripts/run or scripts/compare would disturb the first
# and be disturbed by it. It says which holds the folder and waits until
# that one ends (Ctrl-C stops the wait, 130). The lock goes with the script.
velkor_measure_alone() {
  local script="$1" lock="$2/.measuring"
  exec {velkor_lock_fd}>>"$lock" || return 1
  if ! flock -n "$velkor_lock_fd"; then
    echo "$script: waiting for the run measuring into $2 to end ($(cat "$lock" 2>/dev/null || echo "another run")): two at once would disturb each other" >&2
    flock "$velkor_lock_fd" || exit 130
    [ "$velkor_stop_requested" = 0 ] || exit 130
  fi
  printf '%s, process %s\n' "$script" "$$" > "$lock"
}
