#!/usr/bin/env bash
# `make run`: starts the desktop program on the built-in sample photograph, or,
# while the program is not built, runs the command line on it.
set -euo pipefail
build=${1:-build}
if [ -x "$build/velumbra" ]; then
  exec "$build/velumbra" "${@:2}"
fi
out=${TMPDIR:-/tmp}/velumbra-sample-101.png
"$build/velumbra-cli" apply --effect 101 --sample -o "$out"
echo "Wrote $out"
