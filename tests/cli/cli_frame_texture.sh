#!/usr/bin/env bash
# velumbra-cli frame and texture: the embedded lists, frames from the list and
# from files, the brushstrokes frame, textures, and bad input that must change
# nothing.
# Usage: cli_frame_texture.sh PATH/TO/velumbra-cli
source "$(dirname "${BASH_SOURCE[0]}")/common.bash" "$@"
# ImageMagick reads sizes and pixels independently of the program.
size() { identify -format '%w %h' "$1"; }
pixel() { convert "$1" -format "%[hex:p{$2,$3}]" info:; }
same_pixels() { [ "$(compare -metric AE "$1" "$2" null: 2>&1)" = 0 ]; }
# Runs a command that must fail with the given status and one line on stderr.
fails() {
  local status=$1
  shift
  "$cli" "$@" >"$work/stdout" 2>"$work/stderr"
  local got=$?
  [ "$got" -eq "$status" ] || fail "$* exited $got, expected $status"
  [ "$(wc -l <"$work/stderr")" -ge 1 ] || fail "$* printed no message"
}

run list --frames
grep -q '^1  Frame1$' "$work/stdout" || fail "list --frames lacks 1  Frame1"
grep -q '^6  Frame 6$' "$work/stdout" || fail "list --frames lacks 6  Frame 6"
run list --textures
grep -q '^1  Canvas$' "$work/stdout" || fail "list --textures lacks 1  Canvas"
grep -q '^6  fabric$' "$work/stdout" || fail "list --textures lacks 6  fabric"
run list
[ "$(grep -c '^[0-9][0-9][0-9]  ' "$work/stdout")" -eq 15 ] || fail "plain list no longer shows the 15 effects"

# A 200 × 200 input, and a 60 × 60 frame with a 10-pixel border around a clear middle.
run apply --effect 101 --sample --preview -o "$work/a.png"
convert -size 40x40 xc:none -bordercolor '#402010' -compose Copy -border 10 \
  -define png:exclude-chunks=date,time,gAMA,cHRM,sRGB,bKGD PNG32:"$work/frame.png"
cp "$work/a.png" "$work/a-copy.png"

# A frame file: 200 + 2 × 5 margin + 2 × 10 border, red margin, the frame's corner.
run frame --frame "$work/frame.png" --margin 5 --color FF0000 "$work/a.png" -o "$work/f.png"
[ "$(size "$work/f.png")" = '230 230' ] || fail "framed size $(size "$work/f.png"), expected 230 230"
[ "$(pixel "$work/f.png" 12 12)" = 'FF0000FF' ] || fail "margin is $(pixel "$work/f.png" 12 12), not red"
[ "$(pixel "$work/f.png" 0 0)" = '402010FF' ] || fail "corner is $(pixel "$work/f.png" 0 0), not the frame's"
# An embedded frame by number and by name gives the same picture.
run frame --frame 2 --margin 10 "$work/a.png" -o "$work/f2.png"
run frame --frame frame2 --margin 10 "$work/a.png" -o "$work/f2-name.png"
cmp -s "$work/f2.png" "$work/f2-name.png" || fail "--frame 2 and --frame frame2 differ"
read -r w h <<<"$(size "$work/f2.png")"
[ "$w" -gt 220 ] && [ "$h" -gt 220 ] || fail "embedded frame gave ${w}×${h}"

# The brushstrokes frame: (W + 2B) × (H + 2B), border colour at the corner,
# the same seed the same picture.
run frame --brushstrokes --margin 30 --color 336699 --seed 4 "$work/a.png" -o "$work/b1.png"
run frame --brushstrokes --margin 30 --color '#336699' --seed 4 "$work/a.png" -o "$work/b2.png"
[ "$(size "$work/b1.png")" = '260 260' ] || fail "brushstrokes size $(size "$work/b1.png"), expected 260 260"
[ "$(pixel "$work/b1.png" 0 0)" = '336699FF' ] || fail "brushstrokes border is $(pixel "$work/b1.png" 0 0)"
cmp -s "$work/b1.png" "$work/b2.png" || fail "same seed, different brushstrokes frames"

# Textures: strength 0 changes nothing; a seed repeats the tile placement.
run texture --texture 1 --strength 0 "$work/a.png" -o "$work/t0.png"
same_pixels "$work/a.png" "$work/t0.png" || fail "strength 0 changed the picture"
run texture --texture Paper --strength 80 --scale 0.5 --seed 3 "$work/a.png" -o "$work/t1.png"
run texture --texture 2 --strength 80 --scale 0.5 --seed 3 "$work/a.png" -o "$work/t2.png"
cmp -s "$work/t1.png" "$work/t2.png" || fail "same texture and seed, different pictures"
same_pixels "$work/a.png" "$work/t1.png" && fail "strength 80 changed nothing"
[ "$(size "$work/t1.png")" = '200 200' ] || fail "texture changed the size"
# A texture file, batch into a folder.
run texture --texture "$work/frame.png" --strength 40 "$work/a.png" "$work/f.png" --out-dir "$work/tex"
[ -f "$work/tex/a.png" ] && [ -f "$work/tex/f.png" ] || fail "texture --out-dir did not write both"

# Bad input: a clear message, nothing written, existing outputs kept.
printf 'old' >"$work/keep.png"
printf 'not a picture' >"$work/bad.png"
convert -size 30x30 xc:black "$work/opaque.png"
fails 1 frame --frame "$work/missing.png" "$work/a.png" -o "$work/keep.png"
fails 1 frame --frame "$work/bad.png" "$work/a.png" -o "$work/keep.png"
fails 1 frame --frame "$work/opaque.png" "$work/a.png" -o "$work/keep.png"
grep -q 'opening' "$work/stderr" || fail "an opaque frame is not explained: $(cat "$work/stderr")"
fails 1 texture --texture "$work/bad.png" "$work/a.png" -o "$work/keep.png"
fails 2 frame --frame 99 "$work/a.png" -o "$work/keep.png"
fails 2 frame --frame 1 --margin 2501 "$work/a.png" -o "$work/keep.png"
fails 2 frame --frame 1 --color red "$work/a.png" -o "$work/keep.png"
fails 2 frame --frame 1 --brushstrokes "$work/a.png" -o "$work/keep.png"
fails 2 frame "$work/a.png" -o "$work/keep.png"
fails 2 texture --texture 1 --scale 20 "$work/a.png" -o "$work/keep.png"
fails 2 texture --texture 1 --strength 101 "$work/a.png" -o "$work/keep.png"
fails 2 texture --texture 7 "$work/a.png" -o "$work/keep.png"
fails 2 texture --texture "$work/frame.png" "$work/frame.png" -o "$work/frame.png"
[ "$(cat "$work/keep.png")" = 'old' ] || fail "a failed command touched an existing output"
cmp -s "$work/a.png" "$work/a-copy.png" || fail "the input changed"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "cli frame and texture: all passed"
