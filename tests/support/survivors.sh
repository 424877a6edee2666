# Sourced by the tests' scripts: which processes still carry a variable that
# a test gave everything it started.

# survivors NAME=VALUE: "pid (name)" of each process whose environment holds
# exactly that, but for this shell and zombies, which have ended.
survivors() {
  local marker="$1" environ pid found=""
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    [ "$pid" != $$ ] && [ "$pid" != "$BASHPID" ] || continue
    [ "$(cut -d ' ' -f 3 "/proc/$pid/stat" 2>/dev/null)" != Z ] || continue
    if { tr '\0' '\n' < "$environ"; } 2>/dev/null | grep -qxF "$marker"; then
      found+=" $pid ($(cat "/proc/$pid/comm" 2>/dev/null))"
    fi
  done
  echo "$found"
}
