# Sourced, not run. start_xvfb GEOMETRY starts a virtual display on a number the server picks
# itself (never a guessed one, which may belong to someone else's server), exports DISPLAY and sets
# xvfb to the server's process ID. -noreset: the server would otherwise reset each time its last
# client leaves, and refuse the clients that connect meanwhile.
start_xvfb() {
  local file
  file=$(mktemp)
  Xvfb -displayfd 3 -noreset -screen 0 "$1" -nolisten tcp 3>"$file" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$file" ] && break; sleep 0.1; done
  if ! [ -s "$file" ]; then
    rm -f "$file"
    echo "Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=:$(head -n 1 "$file")
  rm -f "$file"
}
