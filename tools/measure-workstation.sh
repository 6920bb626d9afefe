#!/usr/bin/env bash
# Measures the workstation on a virtual display: the time from the program's start to its
# first drawn frame, and its CPU use over 10 seconds while idle with nothing animating (the
# target: below 1 % of one core). Builds the optimised program unless one is named.
#   tools/measure-workstation.sh [path/to/plix_host]
set -euo pipefail
cd "$(dirname "$0")/.."
binary=${1:-}
if [ -z "$binary" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release -j "$(nproc 2>/dev/null || echo 4)" --target plix_host >/dev/null
  binary=./build/release/host/plix_host
fi
binary=$(realpath "$binary")
export PLIX_MEASURE_BINARY="$binary"

measure() {
  set -euo pipefail
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  export XDG_CONFIG_HOME="$work/config" HOME="$work" SPDLOG_LEVEL=debug NO_COLOR=1 ASAN_OPTIONS=detect_leaks=0
  unset DBUS_SESSION_BUS_ADDRESS
  start=$(date +%s.%N)
  "$PLIX_MEASURE_BINARY" >"$work/log.txt" 2>&1 &
  pid=$!
  for _ in $(seq 1 600); do
    grep -q "\[UI\] First frame drawn" "$work/log.txt" && break
    sleep 0.05
  done
  stamp=$(grep "\[UI\] First frame drawn" "$work/log.txt" | head -n1 | cut -d' ' -f1)
  [ -n "$stamp" ] || { echo "no frame was drawn:"; cat "$work/log.txt"; kill "$pid"; exit 1; }
  first=$(date -d "$stamp" +%s.%N)
  renderer=$(grep -o "Trying renderer: [a-z]*" "$work/log.txt" | tail -n1 | cut -d' ' -f3)
  # Let the window settle (maximise, first frames), then sample the process's CPU time.
  sleep 3
  ticks=$(getconf CLK_TCK)
  read_cpu() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
  before=$(read_cpu)
  sleep 10
  after=$(read_cpu)
  wmctrl -c "Plix DAW" || kill "$pid"
  wait "$pid" || true
  awk -v s="$start" -v f="$first" -v b="$before" -v a="$after" -v t="$ticks" -v r="$renderer" 'BEGIN {
    cpu = (a - b) / t / 10 * 100
    printf "renderer %s: start to first frame %.0f ms; idle CPU over 10 s %.2f %% of one core\n", r, (f - s) * 1000, cpu
    if (cpu >= 1.0) { print "idle CPU is above the 1 % target"; exit 1 }
  }'
}
export -f measure
status=0
for renderer in opengl vulkan; do
  PLIX_RENDERER=$renderer ./tools/run-in-xvfb.sh -- bash -c measure || status=1
done
exit $status
