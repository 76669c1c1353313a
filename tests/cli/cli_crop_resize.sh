#!/usr/bin/env bash
# velumbra-cli crop and resize: sizes and pixels of the results, the batch
# conventions they share with apply, and the checks of bad rectangles and
# sizes (one line on stderr, the documented status, nothing written).
# Usage: cli_crop_resize.sh PATH/TO/velumbra-cli
source "$(dirname "${BASH_SOURCE[0]}")/common.bash" "$@"
have_im=false
command -v identify >/dev/null && command -v compare >/dev/null && have_im=true
size_of() { identify -format '%wx%h' "$1" 2>/dev/null; }

# Inputs: a 200 × 200 region of the sample and a 160 × 120 picture made from it.
"$cli" apply --effect 101 --sample --preview -o "$work/in.png" >/dev/null 2>&1 || { echo "cannot make the input" >&2; exit 1; }
run crop --rect 20,40,160,120 "$work/in.png" -o "$work/wide.png"
cp "$work/in.png" "$work/in-copy.png"

for cmd in crop resize; do
  run "$cmd" --help
  grep -q "^Usage: velumbra-cli $cmd" "$work/stdout" || fail "$cmd --help has no usage line"
  grep -q -- '--out-dir' "$work/stdout" || fail "$cmd --help does not list --out-dir"
done
run --help
grep -q '^  crop ' "$work/stdout" && grep -q '^  resize ' "$work/stdout" || fail "--help does not list crop and resize"

if $have_im; then
  # The crop keeps exactly the pixels of the rectangle; past the edges it is clipped.
  [ "$(size_of "$work/wide.png")" = 160x120 ] || fail "crop gave $(size_of "$work/wide.png")"
  ae=$(compare -metric AE "$work/in.png[160x120+20+40]" "$work/wide.png" null: 2>&1)
  [ "$ae" = 0 ] || fail "cropped pixels differ from the input's rectangle ($ae)"
  run crop --rect 150,-10,100,60 "$work/in.png" -o "$work/corner.png"
  [ "$(size_of "$work/corner.png")" = 50x50 ] || fail "clipped crop gave $(size_of "$work/corner.png")"

  # Resize keeps the proportions the way the panel does (sides truncated).
  check_resize() {
    local want=$1
    shift
    run resize "$@" "$work/wide.png" -o "$work/r.png"
    [ "$(size_of "$work/r.png")" = "$want" ] || fail "resize $* gave $(size_of "$work/r.png"), expected $want"
  }
  check_resize 80x60 --percent 50
  check_resize 400x300 --percent 250%
  check_resize 333x249 --width 333
  check_resize 133x100 --height 100
  check_resize 100x75 --size 100x100
  check_resize 80x60 --size 1000x60
fi

# Many inputs into a folder, another format; the inputs are never changed.
run resize --percent 50 "$work/in.png" "$work/wide.png" --out-dir "$work/out" --format jpg
[ -f "$work/out/in.jpg" ] && [ -f "$work/out/wide.jpg" ] || fail "--out-dir did not write in.jpg and wide.jpg"
run crop --rect 0,0,10,10 --sample "$work/in.png" --out-dir "$work/out2"
[ -f "$work/out2/sample.png" ] && [ -f "$work/out2/in.png" ] || fail "crop --out-dir with --sample wrote $(ls "$work/out2")"
cmp -s "$work/in.png" "$work/in-copy.png" || fail "an input changed"

# expect STATUS DESCRIPTION -- ARGS...: one line on stderr, nothing written,
# the existing output untouched.
printf 'keep me' > "$work/existing.png"
expect() {
  local want=$1 what=$2
  shift 3
  "$cli" "$@" >"$work/stdout" 2>"$work/stderr"
  local got=$?
  [ "$got" -eq "$want" ] || fail "$what: exit $got, expected $want ($(cat "$work/stderr"))"
  [ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "$what: stderr is not one line: $(cat "$work/stderr")"
  [ "$(cat "$work/existing.png")" = "keep me" ] || fail "$what: changed the existing output"
  ls "$work" | grep -q '^existing\.png\.' && fail "$what: left a temporary file"
}
in=$work/in.png
out=$work/existing.png
expect 2 "crop without --rect" -- crop "$in" -o "$out"
expect 2 "crop rectangle of three numbers" -- crop --rect 1,2,3 "$in" -o "$out"
expect 2 "crop rectangle of zero width" -- crop --rect 0,0,0,10 "$in" -o "$out"
grep -q 'no area' "$work/stderr" || fail "zero-area message: $(cat "$work/stderr")"
expect 2 "crop rectangle of negative height" -- crop --rect 0,0,10,-5 "$in" -o "$out"
expect 1 "crop rectangle outside the picture" -- crop --rect 200,0,10,10 "$in" -o "$out"
grep -q 'outside the 200 × 200 picture' "$work/stderr" || fail "outside message: $(cat "$work/stderr")"
expect 2 "resize without a size" -- resize "$in" -o "$out"
expect 2 "resize with two sizes" -- resize --width 10 --height 10 "$in" -o "$out"
expect 2 "resize to width 0" -- resize --width 0 "$in" -o "$out"
expect 2 "resize above 20000 pixels" -- resize --height 20001 "$in" -o "$out"
grep -q '20000' "$work/stderr" || fail "limit message: $(cat "$work/stderr")"
expect 2 "resize by 0 %" -- resize --percent 0 "$in" -o "$out"
expect 2 "resize by a word" -- resize --percent half "$in" -o "$out"
expect 2 "resize to a malformed size" -- resize --size 100by100 "$in" -o "$out"
# Limits that only the picture's size decides: a side past 20000, or more
# pixels than the program opens (20000 × 20000).
expect 1 "resize whose other side passes 20000" -- resize --height 20000 "$work/wide.png" -o "$out"
grep -q 'at most 20000 pixels a side' "$work/stderr" || fail "side message: $(cat "$work/stderr")"
expect 1 "resize past the largest picture" -- resize --width 20000 "$in" -o "$out"
grep -q 'megapixels' "$work/stderr" || fail "picture-size message: $(cat "$work/stderr")"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "cli crop and resize: all passed"
