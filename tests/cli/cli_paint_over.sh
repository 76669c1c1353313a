#!/usr/bin/env bash
# velumbra-cli apply --paint-over: the painting effects start from the input
# picture instead of a blank canvas; other effects are unchanged and say so.
# Usage: cli_paint_over.sh PATH/TO/velumbra-cli
source "$(dirname "${BASH_SOURCE[0]}")/common.bash" "$@"

# A 200 × 200 input: the preview region of the sample.
run apply --effect 101 --sample --preview -o "$work/in.png"

# Same seed: painting over the picture differs from painting on blank paper,
# and is itself repeatable.
for effect in 300 301 302; do
  run apply --effect "$effect" --seed 4 "$work/in.png" -o "$work/blank-$effect.png"
  run apply --effect "$effect" --seed 4 --paint-over "$work/in.png" -o "$work/over-$effect.png"
  run apply --effect "$effect" --seed 4 --paint-over "$work/in.png" -o "$work/over2-$effect.png"
  cmp -s "$work/blank-$effect.png" "$work/over-$effect.png" && fail "$effect: --paint-over changed nothing"
  cmp -s "$work/over-$effect.png" "$work/over2-$effect.png" || fail "$effect: --paint-over is not repeatable"
done

# An effect that does not honour the switch: same picture, and a note.
run apply --effect 101 --seed 4 "$work/in.png" -o "$work/p1.png"
run apply --effect 101 --seed 4 --paint-over "$work/in.png" -o "$work/p2.png"
cmp -s "$work/p1.png" "$work/p2.png" || fail "101: --paint-over changed the picture"
grep -q 'paint-over changes nothing' "$work/stderr" || fail "101: no note about --paint-over"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "cli paint-over: all passed"
