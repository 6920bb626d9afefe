#!/bin/sh
# Where an export's processor time goes, thread by thread: runs the export tool once on a project
# and reads each of its threads' processor time and context switches from /proc while it runs
# (the last reading of each thread counts, so one that ends early keeps what it had). A thread
# that spins shows processor time with few voluntary switches while the threads it waits for
# are busy; one that wakes needlessly shows many voluntary switches for little processor time.
#   bench/export_threads.sh PROJECT.plix THREADS PROGRAM
# Prints per thread: id, name, user and system time in clock ticks, voluntary and involuntary
# switches; then the totals and the export's wall time.
set -eu

if [ $# -ne 3 ]; then
    echo "usage: $0 PROJECT.plix THREADS PROGRAM" >&2
    exit 2
fi
project=$1
threads=$2
program=$3
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

echo "export of $project on $threads threads ($program); $(uptime)"
echo "clock ticks of $(getconf CLK_TCK) a second"
start=$(date +%s.%N)
"$program" "$project" "$out/out.wav" --threads "$threads" >/dev/null 2>&1 &
pid=$!
while kill -0 "$pid" 2>/dev/null; do
    for task in /proc/"$pid"/task/*; do
        # A thread may end between the listing and the reads: it keeps its last reading.
        stat=$(cat "$task/stat" 2>/dev/null) || continue
        status=$(cat "$task/status" 2>/dev/null) || continue
        tid=${task##*/}
        # The name sits between the first "(" and the last ")"; user and system time are the
        # 12th and 13th fields after it.
        name=${stat#*\(}
        name=${name%\)*}
        times=$(echo "${stat##*\) }" | awk -v OFS='\t' '{ print $12, $13 }')
        switches=$(echo "$status" | awk -v OFS='\t' '/^voluntary_ctxt_switches/ { v = $2 } /^nonvoluntary_ctxt_switches/ { n = $2 }
                                         END { print v, n }')
        printf '%s\t%s\t%s\n' "$name" "$times" "$switches" >"$out/$tid"
    done
    sleep 0.05
done
wait "$pid" || echo "the export failed"
end=$(date +%s.%N)

for f in "$out"/[0-9]*; do printf '%s\t%s\n' "${f##*/}" "$(cat "$f")"; done | sort -t "$(printf '\t')" -k2,2 -k1,1n |
    awk -F '\t' '{ printf "%-8s %-16s user %6d sys %5d voluntary %8d involuntary %7d\n", $1, $2, $3, $4, $5, $6
                   u += $3; s += $4; v += $5; n += $6 }
                 END { printf "total: user %d, sys %d ticks; %d voluntary, %d involuntary switches\n", u, s, v, n }'
echo "$start $end" | awk '{ printf "wall: %.2f s\n", $2 - $1 }'
