#!/bin/sh
# The processor time an export takes, as cores' worth of its wall time ((user + system) / wall),
# of the export tool on one project: one build, or two in turn (A B A B ...) so that a shared
# machine's drifting load falls on both alike. LOAD=N runs `stress-ng --cpu N` beside every run,
# as a busy desktop would. Prints each run and the median of each build.
#   bench/export_cores.sh PROJECT.plix RUNS THREADS PROGRAM [PROGRAM_B]
# The real song's project file: build/release/bench/bench_real_song_file OUT.plix
set -eu

if [ $# -lt 4 ]; then
    echo "usage: $0 PROJECT.plix RUNS THREADS PROGRAM [PROGRAM_B]" >&2
    exit 2
fi
project=$1
runs=$2
threads=$3
shift 3
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

load_pid=
if [ -n "${LOAD:-}" ]; then
    stress-ng --cpu "$LOAD" --quiet >/dev/null 2>&1 &
    load_pid=$!
    trap 'kill "$load_pid" 2>/dev/null || true; wait "$load_pid" 2>/dev/null || true; rm -rf "$out"' EXIT
    sleep 1
fi

load=none
if [ -n "${LOAD:-}" ]; then load="stress-ng --cpu $LOAD"; fi
echo "export of $project on $threads threads, $runs runs each, load: $load; $(uptime)"
run=1
while [ "$run" -le "$runs" ]; do
    label=A
    for program in "$@"; do
        /usr/bin/time -f "%e %U %S" -o "$out/time" "$program" "$project" "$out/$label.wav" --threads "$threads" \
            >/dev/null 2>&1
        read -r wall user sys <"$out/time"
        echo "$wall $user $sys" | awk -v l="$label" -v r="$run" -v p="$program" \
            '{ printf "%s run %d: %.2f s wall, %.2f s processor, %.2f cores'"'"' worth (%s)\n", l, r, $1, $2 + $3, ($2 + $3) / $1, p }'
        echo "$wall $user $sys" | awk '{ print ($2 + $3) / $1 }' >>"$out/$label.cores"
        echo "$wall $user $sys" | awk '{ print $2 + $3 }' >>"$out/$label.cpu"
        label=$(echo "$label" | tr AB BA)
    done
    run=$((run + 1))
done

# The median, least and most of a file of numbers, one a line.
spread() {
    sort -n "$1" | awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
                                             printf "%.2f (min %.2f, max %.2f)", m, v[1], v[NR] }'
}
label=A
for program in "$@"; do
    echo "$label median over $runs runs: $(spread "$out/$label.cores") cores' worth," \
        "$(spread "$out/$label.cpu") s of processor time ($program)"
    label=$(echo "$label" | tr AB BA)
done
if [ $# -eq 2 ] && ! cmp -s "$out/A.wav" "$out/B.wav"; then echo "THE OUTPUTS DIFFER"; fi
