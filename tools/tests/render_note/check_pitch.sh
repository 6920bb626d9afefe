#!/bin/sh
# Renders note 69 of the piano, the guitar and the modal instrument with plix_render_note and
# checks with aubiopitch (yin, 4096-sample buffer, median of the track) that each sounds within
# 2 cents of 440 Hz. Skipped (77) where aubiopitch is not installed.
set -eu
program="$1"
command -v aubiopitch >/dev/null 2>&1 || exit 77
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
status=0
for spec in "piano-synth --set 13=0" "guitar-synth" "modal-synth"; do
    name=${spec%% *}
    extra=${spec#"$name"}
    # shellcheck disable=SC2086
    "$program" "builtin://$name" 69 2 "$dir/$name.wav" $extra
    cents=$(aubiopitch -i "$dir/$name.wav" -p yin -B 4096 -H 512 | awk '$2 > 0 {print $2}' | sort -n |
        awk '{a[NR] = $1} END {if (NR == 0) {print "none"; exit} m = a[int(NR / 2) + 1]; printf "%.3f", 1200 * log(m / 440) / log(2)}')
    echo "$name: $cents cents"
    if [ "$cents" = none ] || ! awk -v c="$cents" 'BEGIN {exit !(c >= -2 && c <= 2)}'; then status=1; fi
done
exit $status
