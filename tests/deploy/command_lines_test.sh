#!/usr/bin/env bash
# Every program answers --help with its usage on standard output and status 0, and an unknown
# option with the usage on standard error and status 2, before it opens a window or a socket.
#   command_lines_test.sh BIN-DIR PROGRAM...
set -euo pipefail
bin=$1
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }
# No display: a program that got as far as opening its window fails instead of hanging.
export -n DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb

for program in "$@"; do
  for help in --help -h; do
    code=0
    "$bin/$program" $help >"$work/out" 2>"$work/err" || code=$?
    [ "$code" -eq 0 ] || fail "$program $help exits $code"
    grep -q "^Usage: $program" "$work/out" || fail "$program $help prints no usage on stdout"
    [ ! -s "$work/err" ] || fail "$program $help writes to stderr: $(head -1 "$work/err")"
  done
  code=0
  "$bin/$program" --bogus >"$work/out" 2>"$work/err" || code=$?
  [ "$code" -eq 2 ] || fail "$program --bogus exits $code"
  grep -q "unknown option --bogus" "$work/err" || fail "$program --bogus does not name the option"
  grep -q "^Usage: $program" "$work/err" || fail "$program --bogus prints no usage on stderr"
  [ ! -s "$work/out" ] || fail "$program --bogus writes to stdout"
  [ "$("$bin/$program" --version)" = "$program $KELT_VERSION" ] || fail "$program --version"
done

# kelt-hall takes the lobby mode whatever the order of its options: here it gets as far as
# the password file.
if [ -x "$bin/kelt-hall" ]; then
  code=0
  "$bin/kelt-hall" --account ann --password-file "$work/none" --lobby 127.0.0.1:9 \
    >"$work/out" 2>"$work/err" || code=$?
  [ "$code" -eq 1 ] && grep -q "password file" "$work/err" ||
    fail "kelt-hall with --lobby last: status $code, $(cat "$work/err")"
  grep -q -- "--lobby HOST:PORT" <("$bin/kelt-hall" --help) ||
    fail "kelt-hall --help shows the lobby mode"
fi
[ "$status" -eq 0 ] && echo "command lines of $# programs as expected"
exit "$status"
