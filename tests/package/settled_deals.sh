# Sourced by the package tests. settled_deals DB PID COUNT SECONDS: waits until the game's
# store DB holds COUNT settled deals, the game PID ends or SECONDS pass; prints how many.
settled_deals() {
  local db=$1 pid=$2 want=$3 seconds=$4 deals=0
  for _ in $(seq $((seconds * 10))); do
    if [ -f "$db" ]; then deals=$(sqlite3 "file:$db?mode=ro" 'SELECT COUNT(*) FROM deals' 2>/dev/null || echo 0); fi
    [ "$deals" -ge "$want" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "$deals"
}
