#!/usr/bin/env bash
# velumbra-cli apply with custom brushes (--brushes) and the built-in sample
# photograph (--sample).
# Usage: cli_brushes.sh PATH/TO/velumbra-cli
source "$(dirname "${BASH_SOURCE[0]}")/common.bash" "$@"
# PNG width and height from the IHDR chunk.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}'; }

# The sample is the 960 × 1440 photograph.
"$cli" apply --effect 302 --params 0,0,0,0,0 --seed 1 --sample -o "$work/sample.png" 2>"$work/stderr" ||
    fail "--sample run failed: $(cat "$work/stderr")"
[ "$(png_size "$work/sample.png")" = "960x1440" ] || fail "sample result is $(png_size "$work/sample.png"), not 960x1440"

# Brush files: a picture made by the program, and an archive holding it twice
# (one upper-case name) and a text file.
"$cli" apply --effect 302 --sample --preview --seed 1 -o "$work/tip.png" >/dev/null 2>&1 || fail "cannot make a tip"
echo "not a brush" >"$work/readme.txt"
python3 - "$work" <<'PY' || fail "cannot make the archive"
import sys, zipfile
w = sys.argv[1]
with zipfile.ZipFile(w + "/brushes.zip", "w") as z:
    z.write(w + "/tip.png", "a.png")
    z.write(w + "/tip.png", "dir/B.PNG")
    z.write(w + "/readme.txt", "readme.txt")
PY
printf 'PK\003\004 this is no archive' >"$work/broken.zip"

"$cli" apply --effect 302 --preview --seed 7 --sample -o "$work/plain.png" 2>"$work/stderr" || fail "plain run: $(cat "$work/stderr")"
"$cli" apply --effect 302 --preview --seed 7 --sample --brushes "$work/tip.png" --brushes "$work/brushes.zip" \
    -o "$work/custom.png" 2>"$work/stderr" || fail "custom brushes run: $(cat "$work/stderr")"
[ -s "$work/custom.png" ] || fail "custom brushes wrote nothing"
cmp -s "$work/plain.png" "$work/custom.png" && fail "custom brushes changed nothing"

# Bad brush files: a clear message, nothing written.
expect_failure() {  # expected-status expected-text args...
    local status=$1 text=$2
    shift 2
    rm -f "$work/out.png"
    "$cli" apply --preview --sample -o "$work/out.png" "$@" >/dev/null 2>"$work/stderr"
    local got=$?
    [ "$got" -eq "$status" ] || fail "$* exited $got, expected $status"
    grep -q "$text" "$work/stderr" || fail "$*: message lacks '$text': $(cat "$work/stderr")"
    [ ! -e "$work/out.png" ] || fail "$*: wrote an output"
}
expect_failure 1 "Error loading custom brushes" --effect 302 --brushes "$work/readme.txt"
expect_failure 1 "broken.zip" --effect 301 --brushes "$work/tip.png" --brushes "$work/broken.zip"
expect_failure 1 "no such file" --effect 302 --brushes "$work/missing.png"
expect_failure 2 "effects 301, 302 and 303" --effect 101 --brushes "$work/tip.png"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "all brush and sample checks passed"
