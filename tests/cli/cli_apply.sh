#!/usr/bin/env bash
# velumbra-cli on the happy path: list, apply with -o and --out-dir, every
# output format, parameters and seeds.
# Usage: cli_apply.sh PATH/TO/velumbra-cli
source "$(dirname "${BASH_SOURCE[0]}")/common.bash" "$@"
# A file decodes when the program can read it back as an input.
decodes() { "$cli" apply --effect 101 --preview "$1" -o "$work/check.png" >/dev/null 2>&1; }
magic() { head -c "$2" "$1" | od -An -c | tr -d ' \n'; }

run --version
grep -q '^velumbra-cli [0-9]' "$work/stdout" || fail "--version prints no version"
run --help
grep -q 'apply' "$work/stdout" || fail "--help does not mention apply"
run list
grep -q '^101  Pencil Sketch 2$' "$work/stdout" || fail "list lacks effect 101"
grep -q 'P1  min stroke size = 10$' "$work/stdout" || fail "list lacks 101's first label and default"
[ "$(grep -c '^[0-9][0-9][0-9]  ' "$work/stdout")" -eq 15 ] || fail "list does not show 15 effects"

# Inputs: the preview region of the sample (200 × 200) and a second picture.
run apply --effect 101 --sample --preview -o "$work/a.png"
[ "$(magic "$work/a.png" 4)" = '211PNG' ] || fail "a.png is not a PNG"
decodes "$work/a.png" || fail "a.png does not decode"
cp "$work/a.png" "$work/b.png"
cp "$work/a.png" "$work/a-copy.png"

# A full run of 101 on a small picture, defaults and explicit parameters.
run apply --effect 101 "$work/a.png" -o "$work/full.png"
decodes "$work/full.png" || fail "full.png does not decode"
run apply --effect "pencil sketch 2" --params 5,20,10,50,10 --seed 3 "$work/a.png" -o "$work/p.jpg"
[ "$(magic "$work/p.jpg" 2)" = '377330' ] || fail "p.jpg is not a JPEG"
decodes "$work/p.jpg" || fail "p.jpg does not decode"
run apply --effect 101 --params ,,10 --seed 3 "$work/a.png" -o "$work/p.webp"
[ "$(head -c 4 "$work/p.webp")" = 'RIFF' ] || fail "p.webp is not a WebP"
decodes "$work/p.webp" || fail "p.webp does not decode"
cmp -s "$work/a.png" "$work/a-copy.png" || fail "the input changed"

# The same seed gives the same picture; an existing output is replaced.
run apply --effect 101 --params ,,10 --seed 9 "$work/a.png" -o "$work/s1.png"
run apply --effect 101 --params ,,10 --seed 9 "$work/a.png" -o "$work/s2.png"
cmp -s "$work/s1.png" "$work/s2.png" || fail "same seed, different pictures"
printf 'old' > "$work/s3.png"
run apply --effect 101 --params ,,10 --seed 10 "$work/a.png" -o "$work/s3.png"
cmp -s "$work/s1.png" "$work/s3.png" && fail "another seed gave the same picture"
decodes "$work/s3.png" || fail "the replaced output does not decode"

# Several inputs into a folder that does not exist yet.
run apply --effect 101 --params ,,10 --preview "$work/a.png" "$work/b.png" --out-dir "$work/out" --format jpg
[ -f "$work/out/a.jpg" ] && [ -f "$work/out/b.jpg" ] || fail "--out-dir did not write a.jpg and b.jpg"
decodes "$work/out/b.jpg" || fail "out/b.jpg does not decode"

# One bad input among good ones: the others are still written, status 1.
"$cli" apply --effect 101 --preview "$work/a.png" "$work/missing.png" "$work/b.png" --out-dir "$work/mixed" \
  >/dev/null 2>"$work/stderr"
[ $? -eq 1 ] || fail "a missing input among others should exit 1"
[ -f "$work/mixed/a.png" ] && [ -f "$work/mixed/b.png" ] || fail "good inputs beside a missing one were not written"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "cli apply: all passed"
