# Sourced, not run, by the tests that drive the window on a virtual display as a desktop would: each
# waits for what it needs by asking the X server, never by sleeping, and gives up after a limit.

# Starts openbox on $DISPLAY and waits up to 20 s until it manages windows (it has set the root
# window's _NET_SUPPORTING_WM_CHECK). Sets window_manager to its process ID. Its messages go to
# $1, and are shown if it does not come up.
start_openbox() {
  local log=$1 _
  openbox >"$log" 2>&1 &
  window_manager=$!
  for _ in $(seq 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    kill -0 "$window_manager" 2>/dev/null || break
    sleep 0.1
  done
  echo "FAIL: openbox did not start managing windows on $DISPLAY: $(tail -n 5 "$log")" >&2
  return 1
}

# Waits up to 20 s for a visible window titled exactly $1, gives it the focus through the window
# manager, and waits until it is the active window. Prints the window's ID.
focus_window() {
  local pattern="^$(printf '%s' "$1" | sed 's/[][\.*^$?+(){}|]/\\&/g')\$" window _
  if ! window=$(timeout 20 xdotool search --sync --onlyvisible --name "$pattern" | head -n 1) ||
    [ -z "$window" ]; then
    echo "FAIL: no window titled '$1' appeared within 20 s" >&2
    return 1
  fi
  for _ in $(seq 100); do
    xdotool windowactivate "$window" 2>/dev/null
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$window" ] && {
      echo "$window"
      return 0
    }
    sleep 0.1
  done
  echo "FAIL: the window titled '$1' never took the focus" >&2
  return 1
}
