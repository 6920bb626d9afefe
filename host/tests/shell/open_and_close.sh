#!/usr/bin/env bash
# Run on a virtual display by the shell tests: starts the workstation, waits for its window,
# saves a screenshot, lists the JACK ports when asked, closes the window through the window
# manager and records the exit status. Everything lands in the output folder.
#   open_and_close.sh <plix_host> <output folder> [--jack-ports]
set -u
binary=$1
out=$2
mode=${3:-}
# The big-endian 32-bit word at a byte offset of a file.
u32() { od -An -tu1 -j"$2" -N4 "$1" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 }'; }
# True when the pixel at the centre of a 1920x1080 XWD screenshot is not black.
centre_drawn() {
  local header bits line colours at
  header=$(u32 "$1" 0); bits=$(u32 "$1" 44); line=$(u32 "$1" 48); colours=$(u32 "$1" 76)
  [ -n "$header" ] && [ -n "$bits" ] && [ -n "$line" ] && [ -n "$colours" ] || return 1
  at=$((header + colours * 12 + 540 * line + 960 * bits / 8))
  [ "$(od -An -tu1 -j"$at" -N3 "$1" | tr -d ' \n')" != "000" ]
}
"$binary" >"$out/stdout.txt" 2>"$out/stderr.txt" &
pid=$!
title=""
for _ in $(seq 1 600); do
  if wmctrl -l 2>/dev/null | grep -q "Plix DAW"; then title="Plix DAW"; break; fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
echo "$title" >"$out/title.txt"
if [ -n "$title" ]; then
  # Wait until the window manager has maximised the window (generously: the machine may be
  # busy), then wake it once so that its last frame is drawn at the final size.
  for _ in $(seq 1 300); do
    xwininfo -name "$title" 2>/dev/null | grep -q "Width: 1920" && break
    sleep 0.1
  done
  sleep 1
  xdotool mousemove 5 5 >/dev/null 2>&1 || true
  sleep 1
  xdotool mousemove 7 7 >/dev/null 2>&1 || true
  sleep 1
  xwininfo -name "$title" >"$out/window.txt" 2>&1 || true
  # A slow build (a sanitizer, a software driver) may still be drawing that frame: take
  # screenshots until two in a row agree and the screen's centre is no longer black.
  xwd -root -silent >"$out/screenshot.xwd" 2>/dev/null || true
  for _ in $(seq 1 60); do
    sleep 1
    xwd -root -silent >"$out/screenshot.next" 2>/dev/null || true
    if cmp -s "$out/screenshot.next" "$out/screenshot.xwd" && centre_drawn "$out/screenshot.xwd"; then break; fi
    mv "$out/screenshot.next" "$out/screenshot.xwd"
  done
  rm -f "$out/screenshot.next"
  if [ "$mode" = "--jack-ports" ]; then jack_lsp >"$out/ports.txt" 2>/dev/null || true; fi
  wmctrl -c "$title"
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
