#!/usr/bin/env bash
# velumbra-cli text and combine: captions and blends of a batch as the window
# makes them, and the inputs they refuse without writing anything.
# Usage: cli_text_combine.sh PATH/TO/velumbra-cli
source "$(dirname "${BASH_SOURCE[0]}")/common.bash" "$@"
# Pixel (x, y) of a picture as hexadecimal RRGGBB, through ImageMagick when present.
have_magick=0; command -v convert >/dev/null 2>&1 && have_magick=1
pixel() { convert "$1" -format "%[hex:p{$2,$3}]" info:- 2>/dev/null | cut -c1-6; }
size_of() { convert "$1" -format '%wx%h' info:- 2>/dev/null; }
expect_status() {  # expect_status CODE MESSAGE-PATTERN ARGS...
  local code=$1 pattern=$2; shift 2
  "$cli" "$@" >"$work/stdout" 2>"$work/stderr"; local got=$?
  [ "$got" -eq "$code" ] || fail "$* exited $got, expected $code ($(cat "$work/stderr"))"
  grep -qi -- "$pattern" "$work/stderr" || fail "$*: no message matching '$pattern' ($(cat "$work/stderr"))"
}

run apply --effect 101 --sample --preview -o "$work/in.png"   # a 200 × 200 picture
cp "$work/in.png" "$work/in2.png"

# Text: the picture changes where the text is, keeps its size, shadow darkens.
run text --text "Velumbra" --size 40 --color FF0000 --at 10,100 "$work/in.png" -o "$work/t.png"
cmp -s "$work/in.png" "$work/t.png" && fail "text changed nothing"
run text --text "Velumbra" --size 40 --color FF0000 --at 10,100 --shadow --bold --italic "$work/in.png" -o "$work/ts.png"
cmp -s "$work/t.png" "$work/ts.png" && fail "--shadow, --bold and --italic changed nothing"
run text --text "Hi" --color 00FF0080 "$work/in.png" "$work/in2.png" --out-dir "$work/captions" --format jpg
[ -f "$work/captions/in.jpg" ] && [ -f "$work/captions/in2.jpg" ] || fail "text --out-dir did not write both pictures"
# An unknown family falls back with a note, and still writes.
run text --text "Hi" --font "No Such Family 7731" "$work/in.png" -o "$work/f.png"
grep -q "note: no font family 'No Such Family 7731'" "$work/stderr" || fail "no note for an unknown family"
[ -f "$work/f.png" ] || fail "an unknown family wrote nothing"

# Combine: the four modes; amount 0 leaves the picture; the size is the input's.
convert -size 300x120 xc:'#808080' -strip -type TrueColor "PNG24:$work/grey.png" 2>/dev/null || cp "$work/in2.png" "$work/grey.png"
for mode in normal multiply darken lighten; do
  run combine --with "$work/grey.png" --mode "$mode" --amount 100 "$work/in.png" -o "$work/c-$mode.png"
  [ -f "$work/c-$mode.png" ] || fail "combine --mode $mode wrote nothing"
done
run combine --with "$work/grey.png" --amount 0 "$work/in.png" -o "$work/c0.png"
if [ "$have_magick" -eq 1 ]; then
  [ "$(size_of "$work/c-normal.png")" = 200x200 ] || fail "combine did not keep the input's size"
  [ "$(pixel "$work/c-normal.png" 10 10)" = 808080 ] || fail "normal at 100% is not the blend picture"
  [ "$(pixel "$work/c-normal.png" 10 150)" = "$(pixel "$work/in.png" 10 150)" ] || fail "below the blend picture the input changed"
  [ "$(pixel "$work/c0.png" 50 50)" = "$(pixel "$work/in.png" 50 50)" ] || fail "amount 0 changed the picture"
  [ "$(pixel "$work/t.png" 5 5)" = "$(pixel "$work/in.png" 5 5)" ] || fail "text changed a corner far from it"
fi
cmp -s "$work/in.png" "$work/in2.png" || fail "an input changed"

# Refused: nothing is written, one clear message.
expect_status 2 "no text given" text "$work/in.png" -o "$work/x1.png"
expect_status 2 "text is empty" text --text "   " "$work/in.png" -o "$work/x2.png"
expect_status 2 "color" text --text a --color red "$work/in.png" -o "$work/x3.png"
expect_status 2 "size" text --text a --size 0 "$work/in.png" -o "$work/x4.png"
expect_status 2 "at" text --text a --at 10 "$work/in.png" -o "$work/x5.png"
expect_status 2 "no picture to combine" combine "$work/in.png" -o "$work/x6.png"
expect_status 2 "unknown mode" combine --with "$work/grey.png" --mode screen "$work/in.png" -o "$work/x7.png"
expect_status 2 "amount" combine --with "$work/grey.png" --amount 101 "$work/in.png" -o "$work/x8.png"
expect_status 1 "no such file" combine --with "$work/missing.png" "$work/in.png" -o "$work/x9.png"
printf 'not a picture' > "$work/corrupt.png"
expect_status 1 "cannot read" combine --with "$work/corrupt.png" "$work/in.png" -o "$work/x10.png"
# The picture to blend is never an output.
cp "$work/grey.png" "$work/grey-copy.png"
expect_status 2 "never overwritten" combine --with "$work/grey.png" "$work/in.png" -o "$work/grey.png"
cmp -s "$work/grey.png" "$work/grey-copy.png" || fail "the --with picture was overwritten"
for i in 1 2 3 4 5 6 7 8 9 10; do
  [ -e "$work/x$i.png" ] && fail "a refused command wrote x$i.png"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "cli text and combine: all passed"
