#!/usr/bin/env bash
# Measures the workstation on a virtual display (1920x1080, the renderer PLIX_RENDERER names,
# OpenGL by default: llvmpipe without a graphics card) with its engine on a private JACK server
# of the dummy driver: the time to the first frame, then for 20 s idle with an empty project, 20 s
# idle with the 32-track song (bench/real_song.hpp) loaded and 20 s playing it, the processor time
# of all its threads as a share of one core, the frames drawn per second and the resident memory
# with what holds it, and the most it held so far. Targets: idle below 1 % of a core, playing below
# 45 % with the window's own thread below 10 %; an empty project at most 170 MB resident, the song
# at most 250 MB, idle or playing. It says
# whether the program carries the icon font, since drawing without it is cheaper and the figures
# would flatter. Builds the optimised programs unless named. With --panels it walks every panel and
# window instead, with the song playing, and prints each one's frame times on the window thread
# against 16 ms (tools/measure_workstation.py says how); PLIX_MEASURE_ONLY=REGEX walks only some,
# PLIX_MEASURE_HOLD=SECONDS holds each open that long (4 s). PLIX_MEASURE_BESIDE="COMMAND" runs a
# load beside the program (PLIX_MEASURE_BESIDE="stress-ng --cpu 15"), from the moment the run holds
# the JACK test slots to its end, so that runs queued for them do not each load the others' runs.
#   tools/measure-workstation.sh [--period FRAMES] [--panels] [path/to/plix_host [path/to/bench_real_song_file]]
set -euo pipefail
cd "$(dirname "$0")/.."
period=512
if [ "${1:-}" = "--period" ]; then
  period=${2:?--period needs a frame count}
  shift 2
fi
panels=
if [ "${1:-}" = "--panels" ]; then
  panels=--panels
  shift
fi
case "$period" in
  ''|*[!0-9]*) echo "measure-workstation: the period must be a whole number of frames" >&2; exit 2 ;;
esac
binary=${1:-}
writer=${2:-}
if [ -z "$binary" ] || [ -z "$writer" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release -j 3 --target plix_host bench_real_song_file >/dev/null
  binary=${binary:-./build/release/host/plix_host}
  writer=${writer:-./build/release/bench/bench_real_song_file}
fi
binary=$(realpath "$binary")
for tool in jackd jack_lsp Xvfb openbox xdotool xwininfo wmctrl python3 flock; do
  command -v "$tool" >/dev/null || { echo "measure-workstation: $tool is missing" >&2; exit 2; }
done

work=$(mktemp -d)
jack_pid=
beside_pid=
cleanup() {
  if [ -n "$beside_pid" ]; then
    kill -- -"$beside_pid" 2>/dev/null || true
    wait "$beside_pid" 2>/dev/null || true
  fi
  if [ -n "$jack_pid" ]; then
    kill "$jack_pid" 2>/dev/null || true
    for _ in $(seq 1 50); do kill -0 "$jack_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$jack_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

"$writer" "$work/real_song.plix"

# Every one of the JACK tests' machine-wide slots (kJackSlots in engine/tests/backend/jack_server.hpp),
# so that no test's server and window run beside the program measured.
for slot in 0 1 2 3; do
  eval "exec $((6 + slot))>/tmp/plix-jack-tests.slot$slot.lock"
  flock -w 300 $((6 + slot)) || { echo "measure-workstation: the JACK test slots stayed taken" >&2; exit 1; }
done
if [ -n "${PLIX_MEASURE_BESIDE:-}" ]; then
  # A process group of its own: the load's workers end with it.
  setsid bash -c "exec $PLIX_MEASURE_BESIDE" >"$work/beside.log" 2>&1 6>&- 7>&- 8>&- 9>&- &
  beside_pid=$!
  echo "beside: $PLIX_MEASURE_BESIDE"
  sleep 2
fi
export JACK_DEFAULT_SERVER="plixmeasure-$$" JACK_NO_AUDIO_RESERVATION=1
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p "$period" >"$work/jackd.log" 2>&1 &
jack_pid=$!
for _ in $(seq 1 100); do
  timeout 5 jack_lsp >/dev/null 2>&1 && break
  sleep 0.1
done
timeout 5 jack_lsp >/dev/null 2>&1 || { echo "measure-workstation: jackd did not start:" >&2; cat "$work/jackd.log" >&2; exit 1; }

echo "load: $(uptime)"
echo "period: $period frames at 48000 Hz"
export PLIX_RENDERER=${PLIX_RENDERER:-opengl}
status=0
./tools/run-in-xvfb.sh --size 1920x1080 -- python3 tools/measure_workstation.py --binary "$binary" \
  --song "$work/real_song.plix" $panels ${PLIX_MEASURE_ONLY:+--only "$PLIX_MEASURE_ONLY"} ${PLIX_MEASURE_HOLD:+--hold "$PLIX_MEASURE_HOLD"} ${PLIX_MEASURE_KEEP:+--keep "$PLIX_MEASURE_KEEP"} ${PLIX_MEASURE_VERBOSE:+--verbose} || status=$?
echo "load: $(uptime)"
exit $status
