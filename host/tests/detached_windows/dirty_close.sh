#!/usr/bin/env bash
# Run on a virtual display: starts the workstation's window with a changed project (the test
# program in its harness mode), asks the window manager to close it, records that the window
# stays with its dialog, then clicks "Close Anyway" where the program said the button is.
#   dirty_close.sh <test program> <output folder>
set -u
binary=$1
out=$2
PLIX_TEST_HARNESS=dirty "$binary" --gtest_filter='ZoomTable.*' >"$out/stdout.txt" 2>"$out/stderr.txt" &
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
if wait_for 'wmctrl -l 2>/dev/null | grep -q "Plix DAW"'; then
  sleep 2
  wmctrl -l >"$out/before.txt" 2>&1
  wmctrl -c "Plix DAW"
  if wait_for 'grep -q "^\[harness\] dialog " "$out/stdout.txt"'; then
    sleep 1
    wmctrl -l >"$out/after_close_request.txt" 2>&1
    kill -0 "$pid" 2>/dev/null && echo alive >"$out/alive.txt"
    xwd -root -silent >"$out/screenshot.xwd" 2>/dev/null || true
    wid=$(xdotool search --name "Plix DAW" 2>/dev/null | head -n1)
    # The last place told is where the button stands; moving there draws frames, which may
    # tell a newer place, so the pointer follows once more.
    for _ in 1 2 3; do
      read -r x y < <(grep "^\[harness\] dialog " "$out/stdout.txt" | tail -n1 | awk '{print $3, $4}')
      xdotool mousemove --window "$wid" "$x" "$y"
      sleep 0.5
    done
    xdotool mousedown 1
    sleep 0.3
    xdotool mouseup 1
  fi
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
