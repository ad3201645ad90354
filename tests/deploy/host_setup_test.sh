#!/usr/bin/env bash
# The host's one command, then a friend from its link: kelt-host-setup writes the lobby's and
# the room's settings (mode 0600, no CipherKey) and prints the invitation; the lobby and the
# server start from those files, and a headless hall given only the link, a name and a
# password registers with the link's invitation code and plays a deal with computer players.
# A link with another fingerprint is refused. Everything on loopback.
#   host_setup_test.sh BIN-DIR
set -euo pipefail
bin=$1
work=$(mktemp -d)
pids=()
cleanup() {
  # The hall first: it ends its computer players and leaves its seat.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[$i]}" 2>/dev/null || true
    wait "${pids[$i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; for f in "$work"/*.log; do echo "== $f"; tail -5 "$f"; done >&2; exit 1; }

# Two ports nobody listens on now (others run tests on this machine too), below the range of
# the system's outgoing ports.
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 12000))
    ss -Htln "sport = :$port" | grep -q . || { echo "$port"; return; }
  done
}
lobby_port=$(free_port)
server_port=$(free_port)
[ "$server_port" != "$lobby_port" ] || server_port=$((lobby_port + 1))

"$bin/kelt-host-setup" --host 127.0.0.1 --no-start --user "$(id -un)" --invitation-code \
  --config-dir "$work/etc" --state-dir "$work/state" --lobby-port "$lobby_port" \
  --server-port "$server_port" --room-name 测试房间 >"$work/setup.log" 2>&1 || fail "kelt-host-setup"
link=$(grep '^kelt://' "$work/setup.log") || fail "no invitation printed"
[[ $link =~ ^kelt://127\.0\.0\.1:$lobby_port/\?fp=[0-9a-f]{64}\&room=1\&code=[0-9a-f]{16}$ ]] ||
  fail "invitation $link"
for f in lobby.ini server-1.ini; do
  [ "$(stat -c %a "$work/etc/$f")" = 600 ] || fail "$f is not mode 0600"
done
[ "$(stat -c %a "$work/state/lobby-key.pem")" = 600 ] || fail "the lobby's key is not 0600"
if grep -q CipherKey "$work/etc/server-1.ini"; then fail "CipherKey written"; fi
code=0
"$bin/kelt-host-setup" --host 127.0.0.1 --no-start --user "$(id -un)" --config-dir "$work/etc" \
  --state-dir "$work/state" >/dev/null 2>&1 || code=$?
[ "$code" -eq 1 ] || fail "a second setup over the first exits $code"

# The services, by hand on loopback: the written addresses open every interface, and the
# control socket's folder is the service's runtime folder.
sed -i 's/^Address=0.0.0.0$/Address=127.0.0.1/; s|^AdminSocket=.*|AdminSocket=none|' \
  "$work/etc/lobby.ini" "$work/etc/server-1.ini"
wait_for() { # FILE TEXT PID
  for _ in $(seq 300); do
    grep -q "$2" "$1" 2>/dev/null && return 0
    kill -0 "$3" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
"$bin/kelt-lobby" --settings "$work/etc/lobby.ini" >"$work/lobby.log" 2>&1 &
pids+=($!)
wait_for "$work/lobby.log" "listening on" "$!" || fail "the lobby did not start"
"$bin/kelt-server" --settings "$work/etc/server-1.ini" >"$work/server.log" 2>&1 &
pids+=($!)
wait_for "$work/server.log" "listening on" "$!" || fail "the server did not start"

friend=$work/friend
mkdir -p "$friend/temp" && chmod 700 "$friend"
printf 'friend-password\n' >"$friend/password" && chmod 600 "$friend/password"
hall() { # LINK LOG
  exec env KELT_SYSTEM_DIR="$friend/" KELT_TEMP_DIR="$friend/temp/" KELT_BOT_DELAY_MS=0 \
    "$bin/kelt-hall" --invitation "$1" --account friend --password-file "$friend/password" \
    --register --bots --client "$bin/kelt-bot" --bot-delay-ms 0 >"$2" 2>&1
}
wrong=${link/fp=?/fp=0}
[ "$wrong" != "$link" ] || wrong=${link/fp=0/fp=1}
code=0
timeout 30 bash -c "$(declare -f hall); bin='$bin' friend='$friend' hall '$wrong' '$work/wrong.log'" || code=$?
[ "$code" -ne 0 ] && [ "$code" -ne 124 ] && grep -q "certificate does not match" "$work/wrong.log" ||
  fail "a link with another fingerprint: status $code"

hall "$link" "$work/hall.log" &
pids+=($!)
db=$work/state/users.db
deals=0
for _ in $(seq 600); do
  deals=$(sqlite3 "file:$db?mode=ro" 'SELECT COUNT(*) FROM deals' 2>/dev/null || echo 0)
  [ "$deals" -ge 1 ] && break
  sleep 0.1
done
[ "$deals" -ge 1 ] || fail "no deal settled for the friend"
echo "host set up in one command; the friend joined from $link and played $deals deal(s)"
