#!/usr/bin/env bash
# Whole-command timing, alternating the commands so that they share the
# machine's state: runs each command ROUNDS times (default 3) and prints, for
# each, the median wall time, user and system CPU and the largest peak memory.
#
#   bench/time_commands.sh [-n ROUNDS] LABEL 'COMMAND' [LABEL 'COMMAND']...
#
# Example (felt-tip pen against an earlier build and G'MIC's felt pen):
#   bench/time_commands.sh -n 3 \
#     before './velumbra-cli-before apply --effect 202 --seed 3 p12.jpg -o b.jpg' \
#     after  'build/velumbra-cli apply --effect 202 --seed 3 p12.jpg -o a.jpg' \
#     gmic   'gmic p12.jpg fx_feltpen 300,50,1,0.1,20,5,0 -o g.jpg'
set -euo pipefail
rounds=3
if [[ ${1:-} == -n ]]; then
    rounds=$2
    shift 2
fi
if (($# < 2 || $# % 2)); then
    echo "usage: $0 [-n ROUNDS] LABEL 'COMMAND' [LABEL 'COMMAND']..." >&2
    exit 2
fi
labels=() commands=()
while (($#)); do
    labels+=("$1")
    commands+=("$2")
    shift 2
done
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for ((r = 0; r < rounds; ++r)); do
    for i in "${!labels[@]}"; do
        /usr/bin/time -f "%e %U %S %M" -o "$out/$i.$r" bash -c "${commands[$i]}" >/dev/null 2>&1 ||
            { echo "${labels[$i]} failed: ${commands[$i]}" >&2; exit 1; }
    done
done
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
printf '%-10s %8s %8s %8s %10s\n' command wall user sys 'peak MB'
for i in "${!labels[@]}"; do
    wall=$(cat "$out/$i".* | awk '{print $1}' | median)
    user=$(cat "$out/$i".* | awk '{print $2}' | median)
    sys=$(cat "$out/$i".* | awk '{print $3}' | median)
    peak=$(cat "$out/$i".* | awk '{print $4}' | sort -g | tail -1)
    printf '%-10s %7ss %7ss %7ss %10d\n' "${labels[$i]}" "$wall" "$user" "$sys" $((peak / 1024))
done
