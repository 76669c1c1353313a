#!/usr/bin/env bash
# velumbra-cli print through a real print service: a private CUPS scheduler
# with a cups-pdf queue; each printed page is checked in the PDF it produced
# (paper, orientation, the picture's place within 1 mm, transparent parts
# white). Without a scheduler the test fails with the reason; it never skips.
# Usage: cli_print.sh PATH/TO/velumbra-cli
source "$(dirname "${BASH_SOURCE[0]}")/common.bash" "$@"
here=$(dirname "${BASH_SOURCE[0]}")
source "$here/../output/print_service.bash"
source "$here/../output/pdf_checks.bash"
trap 'print_service_stop; rm -rf "$work"' EXIT

# Expects exit status $1 and a message matching $2 on stderr from the rest.
expect() {
  local status=$1 pattern=$2
  shift 2
  "$cli" "$@" >"$work/stdout" 2>"$work/stderr"
  local got=$?
  [ "$got" -eq "$status" ] || fail "print $* exited $got, not $status ($(cat "$work/stderr"))"
  grep -qiE "$pattern" "$work/stderr" || fail "print $*: no message like '$pattern' ($(cat "$work/stderr"))"
}

make_print_picture "$work/picture.png"

# No print service at all: it says so.
CUPS_SERVER=$work/nothing-listens-here.sock expect 1 'no printer' print "$work/picture.png"
CUPS_SERVER=$work/nothing-listens-here.sock expect 1 'no printer' print --list-printers

# The command line itself is wrong.
expect 2 'dpi' print "$work/picture.png" --scale original --dpi 9
expect 2 'dpi' print "$work/picture.png" --dpi 2401
expect 2 'dpi' print "$work/picture.png" --dpi many
expect 2 'scale' print "$work/picture.png" --scale sideways
expect 2 'margin' print "$work/picture.png" --margin -1
expect 2 'one picture' print
expect 2 'one picture' print "$work/picture.png" "$work/picture.png"

print_service_start "$work/cups" || { echo "FAIL: no print service to test with" >&2; exit 1; }
queue=velumbra-test-$$
print_service_add_queue "$queue" || { echo "FAIL: no PDF queue to print on" >&2; exit 1; }

run print --list-printers
grep -qx "$queue  (default)" "$work/stdout" || fail "--list-printers does not show $queue as the default ($(cat "$work/stdout"))"

# Each row: label, options, orientation, then the picture's expected place on
# A4 in millimetres (left, top, width, height); the picture is 600 × 300.
cases=(
  # Best Fit, 10 mm margins: 190 mm wide, centred on the 277 mm high area.
  "fit-portrait|--scale fit|portrait|10 101 190 95"
  # Landscape swaps the page; the width still limits: 277 × 138.5 mm.
  "fit-landscape|--landscape|landscape|10 35.75 277 138.5"
  # Original Size at 150 dpi: 4 inches × 2 inches, centred.
  "original-150|--scale original --dpi 150|portrait|54.2 123.1 101.6 50.8"
  # At 50 dpi it is wider than the area inside the margins: cut off there.
  "original-50|--scale original --dpi 50|portrait|10 72.3 190 152.4"
  # Stretch to Fill with 20 mm margins: the whole area, proportions lost.
  "fill-20mm|--scale fill --margin 20 --printer $queue|portrait|20 20 170 257"
)
for row in "${cases[@]}"; do
  IFS='|' read -r label options orientation place <<<"$row"
  # shellcheck disable=SC2086
  run print "$work/picture.png" $options
  grep -q "$queue" "$work/stdout" || fail "$label: no word of the printer it went to"
  if print_service_take_pdf "$work/$label.pdf"; then
    # shellcheck disable=SC2086
    check_page "$work/$label.pdf" "$label" "$orientation" $place
  else
    fail "$label: nothing came out of the queue"
  fi
done

# Refusals send nothing to the printer.
jobs_before=$(print_service_jobs)
expect 1 'margin' print "$work/picture.png" --margin 105
expect 1 'margin' print "$work/picture.png" --landscape --margin 150
expect 1 'no printer named' print "$work/picture.png" --printer "not-$queue"
printf 'not a picture' >"$work/broken.png"
expect 1 'broken.png' print "$work/broken.png"
expect 1 'missing.png' print "$work/missing.png"
sleep 1
[ "$(print_service_jobs)" -eq "$jobs_before" ] || fail "a refused print still sent a job"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "cli print: all passed"
