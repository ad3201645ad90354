#!/usr/bin/env bash
# docs/hosting.md has a row for every settings key the lobby and the server read, and none
# they do not: the keys are taken from the code that reads them.
#   hosting_doc_test.sh SOURCE-DIR
set -euo pipefail
src=$1
doc=$src/docs/hosting.md
status=0

# The keys a reader asks for: every "Key" right after the section, text( or Int(path,.
code_keys() {
  grep -oE '(kSection, |text\(|Int\(path, )"[A-Za-z]+"' "$@" | grep -oE '"[A-Za-z]+"' | tr -d '"' | sort -u
}
# The keys of the table below the heading that starts with $1, up to the next heading.
doc_keys() {
  awk -v head="$1" 'index($0, head) == 1 { on = 1; next } /^#/ { on = 0 } on && /^\| `/' "$doc" |
    cut -d'|' -f2 | grep -oE '`[A-Za-z]+`' | tr -d '`' | sort -u
}
check() {
  local what=$1 heading=$2
  shift 2
  local missing extra
  missing=$(comm -23 <(code_keys "$@") <(doc_keys "$heading"))
  extra=$(comm -13 <(code_keys "$@") <(doc_keys "$heading"))
  if [ -z "$(code_keys "$@")" ]; then echo "FAIL: no keys found in $*"; status=1; fi
  if [ -n "$missing" ]; then echo "FAIL: $what keys not in hosting.md: $missing"; status=1; fi
  if [ -n "$extra" ]; then echo "FAIL: hosting.md lists $what keys nobody reads: $extra"; status=1; fi
}
check lobby "### The lobby:" "$src/src/lobby/lobby_config.cpp"
check server "### The game server: " "$src/src/server/server_config.cpp"
check "server's lobby" "### The game server's lobby:" "$src/src/server/lobby_link.cpp"
[ "$status" -eq 0 ] && echo "hosting.md names every settings key"
exit "$status"
