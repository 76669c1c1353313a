#!/usr/bin/env bash
# velumbra-cli and the program's files: the default parameter file, effects
# run with a parameter file, and JPEG and PNG results marked at 300 dpi.
# Usage: cli_params.sh PATH/TO/velumbra-cli
source "$(dirname "${BASH_SOURCE[0]}")/common.bash" "$@"
hexof() { od -An -tx1 -v "$1" | tr -d ' \n'; }

# The default parameter file: BOM, 2403 lines ended by CR LF, effect 101's values.
run params --write "$work/defaults.vlb"
[ "$(head -c 3 "$work/defaults.vlb" | od -An -tx1 | tr -d ' ')" = "efbbbf" ] || fail "no byte-order mark"
[ "$(wc -l <"$work/defaults.vlb")" -eq 2403 ] || fail "not 2403 lines"
[ "$(tr -cd '\r' <"$work/defaults.vlb" | wc -c)" -eq 2403 ] || fail "not every line ends with CR LF"
grep -q $'^\\[Effect_1_1\\]\r$' "$work/defaults.vlb" || fail "no section for effect 101"
grep -A10 '^\[Effect_1_1\]' "$work/defaults.vlb" | grep -q $'^Value2=40\r$' || fail "101's second default is not 40"
"$cli" params >/dev/null 2>&1; [ $? -eq 2 ] || fail "params without --write is not a usage error"
"$cli" params --write "$work/defaults.vlb/x.vlb" >/dev/null 2>"$work/stderr"
[ $? -eq 1 ] || fail "params into a file's 'folder' did not fail with 1"

# A parameter file drives the effect: the same picture as the same numbers on
# the command line; --params numbers override single values of the file.
run apply --effect 101 --sample --preview -o "$work/in.png"
sed -e '/^\[Effect_1_1\]/,/^$/ s/^Value3=.*/Value3=10\r/' -e '/^\[Effect_1_1\]/,/^$/ s/^Value1=.*/Value1=5\r/' \
  "$work/defaults.vlb" >"$work/mine.vlb"
run apply --effect 101 --params 5,40,10,0,30 --seed 4 "$work/in.png" -o "$work/numbers.png"
run apply --effect 101 --params-file "$work/mine.vlb" --seed 4 "$work/in.png" -o "$work/file.png"
cmp -s "$work/numbers.png" "$work/file.png" || fail "--params-file gave another picture than the same numbers"
run apply --effect 101 --params-file "$work/mine.vlb" --params ,,20 --seed 4 "$work/in.png" -o "$work/over.png"
run apply --effect 101 --params 5,40,20,0,30 --seed 4 "$work/in.png" -o "$work/over-numbers.png"
cmp -s "$work/over.png" "$work/over-numbers.png" || fail "--params did not override the file's value"
# A value out of range in the file is clamped, not refused.
printf '[Effect_1_1]\r\nValue3=250\r\nValue1=5\r\nValue5=30\r\n' >"$work/wild.vlb"
run apply --effect 101 --params-file "$work/wild.vlb" --seed 4 "$work/in.png" -o "$work/wild.png"
run apply --effect 101 --params 5,40,100,0,30 --seed 4 "$work/in.png" -o "$work/wild-numbers.png"
cmp -s "$work/wild.png" "$work/wild-numbers.png" || fail "an out-of-range file value was not clamped to 100"
# Missing, binary and oversized files: status 1, nothing written.
head -c 2000000 /dev/zero | tr '\0' '#' >"$work/big.vlb"
printf 'a\0b' >"$work/binary.vlb"
for bad in missing.vlb binary.vlb big.vlb; do
  rm -f "$work/out.png"
  "$cli" apply --effect 101 --params-file "$work/$bad" "$work/in.png" -o "$work/out.png" >/dev/null 2>"$work/stderr"
  [ $? -eq 1 ] || fail "$bad: expected status 1"
  [ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "$bad: stderr is not one line"
  [ ! -e "$work/out.png" ] || fail "$bad: wrote the output"
done

# JPEG and PNG results are marked at 300 dpi: the Exif segment right after
# the APP0 segment, the pHYs chunk right after IHDR.
segment=ffe1004a45786966000049492a000800000003001a01050001000000320000001b010500010000003a000000280103000100000002000000000000002c010000010000002c01000001000000
run apply --effect 101 --preview "$work/in.png" -o "$work/out.jpg"
jpg=$(hexof "$work/out.jpg")
app0len=$((16#${jpg:8:4}))
[ "${jpg:0:8}" = "ffd8ffe0" ] || fail "out.jpg does not start with SOI and APP0"
[ "${jpg:$(( (4 + app0len) * 2 )):152}" = "$segment" ] || fail "out.jpg lacks the resolution segment after APP0"
run apply --effect 101 --preview "$work/in.png" -o "$work/out.png"
png=$(hexof "$work/out.png")
[ "${png:66:42}" = "000000097048597300002e2300002e230178a53f76" ] || fail "out.png lacks the pHYs chunk after IHDR"
[ "$(grep -o 70485973 <<<"$png" | wc -l)" -eq 1 ] || fail "out.png holds more than one pHYs chunk"
# ImageMagick is one of the build's packages (scripts/install-deps.sh).
if command -v identify >/dev/null; then
  for f in out.jpg out.png; do
    d=$(identify -units PixelsPerInch -format '%x %y' "$work/$f")
    case "$d" in
      "300 300" | "300.0"*) ;;
      *) fail "$f: ImageMagick reads $d dpi, not 300" ;;
    esac
  done
else
  fail "ImageMagick's identify is not installed; the resolution was not checked"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "cli params: all passed"
