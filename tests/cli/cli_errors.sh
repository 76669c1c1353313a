#!/usr/bin/env bash
# velumbra-cli error handling, end to end: every bad command line or file gives
# one line on stderr, the documented exit status, and writes nothing; an
# existing output survives a failed run untouched.
# Usage: cli_errors.sh PATH/TO/velumbra-cli
source "$(dirname "${BASH_SOURCE[0]}")/common.bash" "$@"

# A small real input, made by the program itself (the preview region of the sample).
"$cli" apply --effect 101 --sample --preview -o "$work/in.png" >/dev/null 2>&1 || { echo "cannot make the input" >&2; exit 1; }
cp "$work/in.png" "$work/in-copy.png"
printf 'not a picture' > "$work/broken.png"
printf 'keep me' > "$work/existing.png"
touch "$work/a-file"

# expect STATUS DESCRIPTION -- ARGS...: runs the cli, checks the status, that
# stderr is one line, and that neither out.png nor the existing output changed.
expect() {
  local want=$1 what=$2
  shift 3
  rm -f "$work/out.png"
  "$cli" "$@" >"$work/stdout" 2>"$work/stderr"
  local got=$?
  [ "$got" -eq "$want" ] || fail "$what: exit $got, expected $want ($(cat "$work/stderr"))"
  [ "$(wc -l <"$work/stderr")" -eq 1 ] || fail "$what: stderr is not one line: $(cat "$work/stderr")"
  [ ! -e "$work/out.png" ] || fail "$what: wrote out.png"
  [ "$(cat "$work/existing.png")" = "keep me" ] || fail "$what: changed the existing output"
  ls "$work" | grep -q '^existing\.png\.' && fail "$what: left a temporary file"
  cmp -s "$work/in.png" "$work/in-copy.png" || fail "$what: changed the input"
}

in=$work/in.png
out=$work/out.png
# Usage errors: status 2.
expect 2 "no command" --
expect 2 "unknown command" -- frobnicate
expect 2 "unknown option" -- apply --effect 101 --frob "$in" -o "$out"
expect 2 "no effect" -- apply "$in" -o "$out"
expect 2 "unknown effect number" -- apply --effect 999 "$in" -o "$out"
expect 2 "unknown effect name" -- apply --effect "Charcoal" "$in" -o "$out"
expect 2 "parameter above 100" -- apply --effect 101 --params 10,40,101 "$in" -o "$out"
expect 2 "negative parameter" -- apply --effect 101 --params -1 "$in" -o "$out"
expect 2 "parameter not a number" -- apply --effect 101 --params 10,abc "$in" -o "$out"
expect 2 "fractional parameter" -- apply --effect 101 --params 10.5 "$in" -o "$out"
expect 2 "six parameters" -- apply --effect 101 --params 1,2,3,4,5,6 "$in" -o "$out"
expect 2 "bad seed" -- apply --effect 101 --seed x "$in" -o "$out"
expect 2 "seed too large" -- apply --effect 101 --seed 4294967296 "$in" -o "$out"
expect 2 "no input" -- apply --effect 101 -o "$out"
expect 2 "no output" -- apply --effect 101 "$in"
expect 2 "both outputs" -- apply --effect 101 "$in" -o "$out" --out-dir "$work/dir"
expect 2 "unknown extension" -- apply --effect 101 "$in" -o "$work/out.gif"
expect 2 "no extension" -- apply --effect 101 "$in" -o "$work/out"
expect 2 "unknown format" -- apply --effect 101 "$in" --out-dir "$work/dir" --format bmp
expect 2 "-o with two inputs" -- apply --effect 101 "$in" "$in" -o "$out"
expect 2 "output is the input" -- apply --effect 101 "$in" -o "$in"
expect 2 "two inputs, one output name" -- apply --effect 101 "$in" "$work/in.png" --out-dir "$work/dir"
expect 2 "bad parameter keeps existing output" -- apply --effect 101 --params 200 "$in" -o "$work/existing.png"
[ ! -e "$work/dir" ] || fail "a usage error made the output folder"

# Failures: status 1.
expect 1 "missing input" -- apply --effect 101 "$work/nope.png" -o "$out"
expect 1 "undecodable input" -- apply --effect 101 "$work/broken.png" -o "$out"
expect 1 "input is a folder" -- apply --effect 101 "$work" -o "$out"
expect 1 "output folder missing" -- apply --effect 101 "$in" -o "$work/no/such/dir/out.png"
expect 1 "output folder is a file" -- apply --effect 101 "$in" --out-dir "$work/a-file"
expect 1 "missing input keeps existing output" -- apply --effect 101 "$work/nope.png" -o "$work/existing.png"
expect 1 "broken input keeps existing output" -- apply --effect 101 "$work/broken.png" -o "$work/existing.png"
if [ "$(id -u)" -ne 0 ]; then
  mkdir "$work/locked" && chmod a-w "$work/locked"
  expect 1 "unwritable folder" -- apply --effect 101 "$in" -o "$work/locked/out.png"
fi

# Ctrl+C cancels through the runner: status 130, no output, no temporary file.
"$cli" apply --effect 101 --params 10,40,100,0,100 --sample -o "$out" >/dev/null 2>"$work/stderr" &
pid=$!
sleep 1.5
kill -INT "$pid"
wait "$pid"
got=$?
[ "$got" -eq 130 ] || fail "Ctrl+C: exit $got, expected 130 ($(cat "$work/stderr"))"
grep -q 'interrupted' "$work/stderr" || fail "Ctrl+C did not go through the cancellation ($(cat "$work/stderr"))"
[ ! -e "$out" ] || fail "Ctrl+C: wrote out.png"
ls "$work" | grep -q '^out\.png\.' && fail "Ctrl+C: left a temporary file"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "cli errors: all passed"
