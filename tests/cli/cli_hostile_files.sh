#!/usr/bin/env bash
# velumbra-cli against hostile files: outputs that lead back to a file the
# command reads (links, folder aliases, hard links), outputs that are not
# ordinary files (pipes, devices), damaged and disguised inputs, repeated
# options; the camera record kept or stripped; names that are not UTF-8.
# Usage: cli_hostile_files.sh PATH/TO/velumbra-cli
source "$(dirname "${BASH_SOURCE[0]}")/common.bash" "$@"

mkdir "$work/photos"
in=$work/photos/in.png
"$cli" apply --effect 101 --sample --preview -o "$in" >/dev/null 2>&1 || { echo "cannot make the input" >&2; exit 1; }
"$cli" apply --effect 101 --sample --preview -o "$work/photos/in.jpg" >/dev/null 2>&1 || { echo "cannot make a JPEG" >&2; exit 1; }
"$cli" params --write "$work/p.vlb" 2>/dev/null || { echo "cannot make a parameter file" >&2; exit 1; }
cp "$in" "$work/tip.png"
ln -s photos/in.png "$work/link.png"
ln -s photos "$work/alias"
ln "$in" "$work/hard.png"
ln -s ../tip.png "$work/photos/tip-link.png"
ln -s p.vlb "$work/p-link.png"
mkfifo "$work/pipe.png"
mkdir "$work/pipeout" "$work/dir.png" && mkfifo "$work/pipeout/in.png"
cp "$work/photos/in.jpg" "$work/photos/tip.jpg"
ln -s pipe.png "$work/link-to-pipe.png"
device=""
if [ "$(id -u)" -eq 0 ] && mknod "$work/null.png" c 1 3 2>/dev/null; then device=$work/null.png; fi

# Everything the command reads, as it was; compared after every case.
snapshot() { sha1sum "$in" "$work/photos/in.jpg" "$work/tip.png" "$work/p.vlb"; }
snapshot >"$work/before"

# expect STATUS TEXT DESCRIPTION -- ARGS...: the status, one line on stderr
# holding TEXT, inputs unchanged, special files still special.
expect() {
  local want=$1 text=$2 what=$3
  shift 4
  "$cli" "$@" >"$work/stdout" 2>"$work/stderr"
  local got=$?
  [ "$got" -eq "$want" ] || fail "$what: exit $got, expected $want ($(cat "$work/stderr"))"
  [ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "$what: stderr is not one line: $(cat "$work/stderr")"
  grep -q -- "$text" "$work/stderr" || fail "$what: '$text' not in: $(cat "$work/stderr")"
  snapshot | cmp -s - "$work/before" || fail "$what: changed a file the command reads"
  [ -p "$work/pipe.png" ] && [ -p "$work/pipeout/in.png" ] || fail "$what: a pipe is no longer a pipe"
  [ -z "$device" ] || [ -c "$device" ] || fail "$what: the device node is no longer a device"
  ls -a "$work" "$work/photos" | grep -q '\.png\.[0-9a-z]*$' && fail "$what: left a temporary file"
}

a101=(apply --effect 101 --preview)
# Outputs that lead to a file the command reads: usage errors, checked before any work.
expect 2 "is one of the inputs" "-o through a link to the input" -- "${a101[@]}" "$in" -o "$work/link.png"
expect 2 "is one of the inputs" "-o as a hard link of the input" -- "${a101[@]}" "$in" -o "$work/hard.png"
expect 2 "is one of the inputs" "-o through a folder alias" -- "${a101[@]}" "$in" -o "$work/alias/in.png"
expect 2 "is one of the inputs" "--out-dir as an alias of the input's folder" -- "${a101[@]}" "$in" --out-dir "$work/alias"
expect 2 "is one of the inputs" "the input named through a link" -- "${a101[@]}" "$work/link.png" -o "$in"
expect 2 "a file this command reads" "-o onto the brush file" -- apply --effect 302 --preview "$in" --brushes "$work/tip.png" -o "$work/tip.png"
expect 2 "a file this command reads" "-o through a link to the brush file" -- apply --effect 302 --preview "$in" --brushes "$work/tip.png" -o "$work/photos/tip-link.png"
expect 2 "a file this command reads" "--out-dir writing over the brush file" -- apply --effect 302 --preview "$work/photos/tip.jpg" --brushes "$work/photos/tip-link.png" --out-dir "$work" --format png
expect 2 "a file this command reads" "-o through a link to the parameter file" -- "${a101[@]}" "$in" --params-file "$work/p.vlb" -o "$work/p-link.png"

# Outputs that are not ordinary files: refused, untouched.
expect 1 "pipe" "-o onto a pipe" -- "${a101[@]}" "$in" -o "$work/pipe.png"
expect 1 "pipe" "-o through a link to a pipe" -- "${a101[@]}" "$in" -o "$work/link-to-pipe.png"
expect 1 "pipe" "--out-dir where the output name is a pipe" -- "${a101[@]}" "$work/photos/in.jpg" --out-dir "$work/pipeout"
expect 1 "pipe" "params --write onto a pipe" -- params --write "$work/pipe.png"
if [ -n "$device" ]; then
  expect 1 "device" "-o onto a device node" -- "${a101[@]}" "$in" -o "$device"
  expect 1 "device" "params --write onto a device node" -- params --write "$device"
fi
expect 1 "folder" "-o onto a folder" -- "${a101[@]}" "$in" -o "$work/dir.png"

# Repeated options and --format with -o: usage errors.
expect 2 "more than once" "-o twice" -- "${a101[@]}" "$in" -o "$work/a.png" -o "$work/b.png"
expect 2 "more than once" "--effect twice" -- apply --effect 101 --effect 102 --preview "$in" -o "$work/a.png"
expect 2 "more than once" "--params-file twice" -- "${a101[@]}" "$in" --params-file "$work/p.vlb" --params-file "$work/p.vlb" -o "$work/a.png"
expect 2 "--format" "--format with -o" -- "${a101[@]}" "$in" -o "$work/a.png" --format jpg
expect 2 "more than once" "params --write twice" -- params --write "$work/a.vlb" --write "$work/b.vlb"
[ ! -e "$work/a.png" ] && [ ! -e "$work/a.vlb" ] || fail "a usage error wrote a file"

# Damaged and disguised inputs fail, naming the damage.
head -c "$(( $(stat -c %s "$work/photos/in.jpg") / 2 ))" "$work/photos/in.jpg" >"$work/cut.jpg"
head -c 36 /dev/urandom >"$work/random.jpg"
printf '\x42\x4d\x9a\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00\x28\x00\x00\x00\xf8\x2a\x00\x00\xf8\x2a\x00\x00\x01\x00\x18\x00' >"$work/bomb.bmp"
head -c 124 /dev/zero >>"$work/bomb.bmp"
expect 1 "the file is damaged" "a JPEG cut in half" -- "${a101[@]}" "$work/cut.jpg" -o "$work/out.png"
expect 1 "the file is damaged" "a BMP claiming 11000 × 11000 pixels in 154 bytes" -- "${a101[@]}" "$work/bomb.bmp" -o "$work/out.png"
expect 1 "not a picture" "36 random bytes named .jpg" -- "${a101[@]}" "$work/random.jpg" -o "$work/out.png"
[ ! -e "$work/out.png" ] || fail "a damaged input wrote an output"

# Parameter files: values read as 0 are named; a file with no section is refused.
sed -e '/^\[Effect_1_1\]/,/^$/ s/^Value3=.*/Value3=70.5\r/' "$work/p.vlb" >"$work/fraction.vlb"
"$cli" "${a101[@]}" "$in" --params-file "$work/fraction.vlb" -o "$work/f.png" >/dev/null 2>"$work/stderr" ||
  fail "a fractional value was refused: $(cat "$work/stderr")"
grep -q "line [0-9]*: Value3 \"70.5\" is not a whole number" "$work/stderr" || fail "no warning for 70.5: $(cat "$work/stderr")"
printf 'Value1=5\n' >"$work/nosection.vlb"
expect 1 "no effect section" "a parameter file without sections" -- "${a101[@]}" "$in" --params-file "$work/nosection.vlb" -o "$work/out.png"

# The camera record: a JPEG with a maker's name in its EXIF keeps it in the
# result unless --strip-metadata.
python3 - "$work/photos/in.jpg" "$work/camera.jpg" <<'PY' || fail "cannot make a JPEG with EXIF"
import struct, sys
jpeg = open(sys.argv[1], "rb").read()
make = b"Hostile Test Camera\0"
tiff = b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", 1) + struct.pack("<HHII", 0x010F, 2, len(make), 26) \
    + struct.pack("<I", 0) + make
app1 = b"\xff\xe1" + struct.pack(">H", len(tiff) + 8) + b"Exif\0\0" + tiff
open(sys.argv[2], "wb").write(jpeg[:2] + app1 + jpeg[2:])
PY
for ext in jpg png webp; do
  run "${a101[@]}" "$work/camera.jpg" -o "$work/kept.$ext"
  grep -q "Hostile Test Camera" "$work/kept.$ext" || fail "the camera record was not kept in .$ext"
  run "${a101[@]}" "$work/camera.jpg" --strip-metadata -o "$work/stripped.$ext"
  grep -q "Hostile Test Camera" "$work/stripped.$ext" && fail "--strip-metadata kept the camera record in .$ext"
done

# A name that is not UTF-8 (Latin-1 é) is read and written under its own bytes.
latin=$(printf 'caf\xe9')
cp "$in" "$work/$latin.png"
run "${a101[@]}" "$work/$latin.png" --out-dir "$work/latin"
[ -s "$work/latin/$latin.png" ] || fail "the Latin-1 named picture was not written under its name: $(ls "$work/latin")"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "cli hostile files: all passed"
