#!/usr/bin/env bash
# Run on a virtual display by the detached-window tests: starts the workstation, whose settings
# hold a detached browser, and measures the browser's own window. With "move" it then moves and
# resizes that window through the window manager and closes it; the main window is closed last.
# Everything lands in the output folder.
#   detached_window.sh <plix_host> <output folder> [move]
set -u
binary=$1
out=$2
mode=${3:-}
name="Browser - Detached Panel"
"$binary" >"$out/stdout.txt" 2>"$out/stderr.txt" &
pid=$!
# Generous: under the sanitizers on a busy machine the first window can take minutes to appear.
wait_for() {
  for _ in $(seq 1 1800); do
    if eval "$1"; then return 0; fi
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
if wait_for 'wmctrl -l 2>/dev/null | grep -q "$name"' && wait_for 'wmctrl -l 2>/dev/null | grep -q "Plix DAW"'; then
  sleep 1
  wmctrl -l >"$out/windows.txt" 2>&1
  xwininfo -name "$name" >"$out/opened.txt" 2>&1
  if [ "$mode" = "move" ]; then
    wmctrl -r "$name" -e 0,200,150,500,600
    wait_for 'xwininfo -name "$name" 2>/dev/null | grep -q "Width: 500"'
    sleep 1
    # Movement reaches the program as events of that window; a little pointer motion over it
    # is input too.
    xdotool mousemove 300 300 >/dev/null 2>&1 || true
    sleep 0.5
    xwininfo -name "$name" >"$out/moved.txt" 2>&1
    wmctrl -c "$name"
    wait_for '! wmctrl -l 2>/dev/null | grep -q "$name"'
    sleep 1
    wmctrl -l >"$out/after_close.txt" 2>&1
    cp "$out/config/plix/app_settings.json" "$out/after_close.json" 2>/dev/null || true
  fi
  xwd -root -silent >"$out/screenshot.xwd" 2>/dev/null || true
  wmctrl -c "Plix DAW"
fi
for _ in $(seq 1 300); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  kill -9 "$pid"
  echo "killed" >"$out/exit.txt"
else
  wait "$pid"
  echo $? >"$out/exit.txt"
fi
