# Shared set-up of the command-line test scripts: sourced with the path of
# velumbra-cli as $1. Gives $cli, a scratch folder $work removed on exit, a
# failure counter and the helpers fail and run.
set -u
cli=${1:?usage: $0 path/to/velumbra-cli}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
run() { "$cli" "$@" >"$work/stdout" 2>"$work/stderr" || fail "$* exited $? ($(cat "$work/stderr"))"; }
