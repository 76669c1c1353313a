#!/usr/bin/env bash
# velumbra-cli apply --paint-over and --over: the painting effects start from
# the input picture, or from another picture, instead of a blank canvas; other
# effects are unchanged and say so.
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

# Painting over the input itself: the effects that judge each stroke against
# the canvas lay none; the run says so instead of passing silently.
run apply --effect 301 --seed 4 --paint-over "$work/in.png" -o "$work/self-301.png"
grep -q 'changed nothing' "$work/stderr" || fail "301: no warning when painting over the input changes nothing"
grep -q -- '--over' "$work/stderr" || fail "301: the warning does not point to --over"

# --over PICTURE: the strokes go on another picture of the same size (here an
# earlier effect's result), as in the window with "Erase background" off.
run apply --effect 101 --seed 4 "$work/in.png" -o "$work/earlier.png"
for effect in 301 302 303 305; do
  run apply --effect "$effect" --seed 4 --over "$work/earlier.png" "$work/in.png" -o "$work/on-$effect.png"
  cmp -s "$work/on-$effect.png" "$work/earlier.png" && fail "$effect: --over laid no stroke"
  cmp -s "$work/on-$effect.png" "$work/blank-$effect.png" 2>/dev/null && fail "$effect: --over painted on blank paper"
  grep -q 'changed nothing' "$work/stderr" && fail "$effect: warned although strokes were laid"
done

# Wrong size, an effect that cannot paint over, a missing picture: clear
# errors and no output.
run apply --effect 101 --sample --preview -o "$work/small.png"
"$cli" apply --effect 301 --over "$work/earlier.png" --sample -o "$work/bad1.png" 2>"$work/stderr"
[ $? -eq 1 ] || fail "--over of another size: exit code"
grep -q "input's size" "$work/stderr" || fail "--over of another size: no message"
"$cli" apply --effect 101 --over "$work/earlier.png" "$work/in.png" -o "$work/bad2.png" 2>"$work/stderr"
[ $? -eq 2 ] || fail "--over with effect 101: exit code"
"$cli" apply --effect 301 --over "$work/missing.png" "$work/in.png" -o "$work/bad3.png" 2>"$work/stderr"
[ $? -eq 1 ] || fail "--over with a missing picture: exit code"
for f in bad1 bad2 bad3; do [ -e "$work/$f.png" ] && fail "$f: output written"; done

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "cli paint-over: all passed"
