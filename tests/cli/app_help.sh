#!/usr/bin/env bash
# The desktop program answers --help and --version on the terminal and quits
# at once instead of opening its window.
# Usage: app_help.sh PATH/TO/velumbra-cli (the desktop program lies beside it)
set -u
cli=${1:?usage: $0 path/to/velumbra-cli}
app="$(dirname "$cli")/velumbra"
export QT_QPA_PLATFORM=offscreen
# A build without the desktop program reports this test as skipped (77).
[ -x "$app" ] || { echo "no desktop program beside $cli; skipped"; exit 77; }
failures=0
for opt in --help -h; do
    out=$(timeout 20 "$app" $opt 2>/dev/null); rc=$?
    [ $rc -eq 0 ] || { echo "FAIL: velumbra $opt exited with $rc" >&2; failures=$((failures + 1)); }
    grep -q "^Usage: velumbra" <<<"$out" || { echo "FAIL: velumbra $opt printed no usage" >&2; failures=$((failures + 1)); }
done
out=$(timeout 20 "$app" --version 2>/dev/null); rc=$?
[ $rc -eq 0 ] && grep -q "^Velumbra [0-9]" <<<"$out" || { echo "FAIL: velumbra --version ($rc): $out" >&2; failures=$((failures + 1)); }
[ $failures -eq 0 ] && echo "app_help: all passed"
exit $((failures > 0))
