#!/usr/bin/env bash
# Runs a command on a private virtual X display with a window manager, then removes both.
# The display number is chosen by Xvfb itself, so parallel runs never collide.
#   tools/run-in-xvfb.sh [--no-wm] [--size WxH] -- command args...
set -euo pipefail
wm=1
size=1920x1080
while [ $# -gt 0 ]; do
  case "$1" in
    --no-wm) wm=0; shift ;;
    --size) size="$2"; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: $0 [--no-wm] [--size WxH] -- command..." >&2; exit 2; }

workdir=$(mktemp -d)
cleanup() {
  [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$workdir"
}
trap cleanup EXIT INT TERM

exec 3>"$workdir/displayfd"
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp +extension GLX -noreset >"$workdir/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do
  [ -s "$workdir/displayfd" ] && break
  sleep 0.1
done
number=$(head -n1 "$workdir/displayfd" | tr -d '[:space:]')
[ -n "$number" ] || { echo "Xvfb did not start:" >&2; cat "$workdir/xvfb.log" >&2; exit 1; }
export DISPLAY=":$number"
if [ "$wm" = 1 ]; then
  openbox --sm-disable >"$workdir/openbox.log" 2>&1 &
  wm_pid=$!
  for _ in $(seq 1 50); do
    wmctrl -m >/dev/null 2>&1 && break
    sleep 0.1
  done
fi
set +e
"$@"
status=$?
exit $status
