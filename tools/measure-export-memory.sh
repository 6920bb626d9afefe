#!/bin/sh
# The export's peak memory against the song's length and the thread count: plix_render_wav renders
# the 32-track song (bench/real_song.hpp) for 60 s and for 600 s, as it is and with a loudness
# target and a ceiling (the level of the whole song before its first sample is written), on 1 and
# on 8 threads, and each run's maximum resident set size is read from /usr/bin/time -v.
# Targets: a 600 s render peaks less than 10 MB above the 60 s one, 8 threads peak at most 1.3
# times one thread's, and 1 and 8 threads write the same file. Exits 1 when a target is missed.
#   tools/measure-export-memory.sh [path/to/plix_render_wav [path/to/bench_real_song_file]]
# Run it on processors of its own (taskset -c 8-14 tools/measure-export-memory.sh) and read the
# machine's load it prints beside the figures.
set -eu

cd "$(dirname "$0")/.."
render=${1:-}
writer=${2:-}
if [ -z "$render" ] || [ -z "$writer" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release -j 2 --target plix_render_wav bench_real_song_file >/dev/null
  render=${render:-./build/release/tools/plix_render_wav}
  writer=${writer:-./build/release/bench/bench_real_song_file}
fi
if [ ! -x /usr/bin/time ]; then
  echo "needs /usr/bin/time (package time)" >&2
  exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$writer" "$work/song.plix"

echo "export memory of the 32-track song ($render); $(uptime)"
# Peak kB of one render: SECONDS THREADS NAME [OPTIONS...]; the file stays as NAME.wav.
peak() {
  seconds=$1 threads=$2 name=$3
  shift 3
  /usr/bin/time -v "$render" "$work/song.plix" "$work/$name.wav" --end "${seconds}s" --threads "$threads" "$@" \
    >"$work/$name.out" 2>"$work/$name.time" || { echo "the render $name failed:" >&2; cat "$work/$name.time" >&2; exit 1; }
  awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/$name.time"
}

missed=0
for mode in plain levelled; do
  if [ $mode = plain ]; then set --; else set -- --lufs -14 --ceiling -1; fi
  a1=$(peak 60 1 "${mode}_60_1" "$@")
  a8=$(peak 60 8 "${mode}_60_8" "$@")
  b1=$(peak 600 1 "${mode}_600_1" "$@")
  b8=$(peak 600 8 "${mode}_600_8" "$@")
  label=$mode
  [ $mode = levelled ] && label="--lufs -14 --ceiling -1"
  printf '%s: peak MB   60 s: %.1f (1 thread) %.1f (8 threads)   600 s: %.1f (1 thread) %.1f (8 threads)\n' \
    "$label" "$(echo "$a1 / 1000" | bc -l)" "$(echo "$a8 / 1000" | bc -l)" "$(echo "$b1 / 1000" | bc -l)" \
    "$(echo "$b8 / 1000" | bc -l)"
  for threads in 1 8; do
    if [ $threads = 1 ]; then short=$a1 long=$b1; else short=$a8 long=$b8; fi
    growth=$(echo "($long - $short) / 1000" | bc -l)
    verdict=met
    if [ "$(echo "$growth >= 10" | bc -l)" = 1 ]; then verdict=MISSED; missed=1; fi
    printf '  %s thread(s): 600 s peaks %.1f MB above 60 s (target: less than 10) %s\n' "$threads" "$growth" "$verdict"
  done
  for seconds in 60 600; do
    if [ $seconds = 60 ]; then one=$a1 many=$a8; else one=$b1 many=$b8; fi
    ratio=$(echo "$many / $one" | bc -l)
    verdict=met
    if [ "$(echo "$ratio > 1.3" | bc -l)" = 1 ]; then verdict=MISSED; missed=1; fi
    same="the same file"
    if ! cmp -s "$work/${mode}_${seconds}_1.wav" "$work/${mode}_${seconds}_8.wav"; then same="FILES DIFFER"; missed=1; fi
    printf '  %s s: 8 threads peak %.2f times one thread'"'"'s (target: at most 1.3) %s; %s\n' "$seconds" "$ratio" \
      "$verdict" "$same"
  done
done
exit $missed
