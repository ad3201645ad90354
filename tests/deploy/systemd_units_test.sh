#!/usr/bin/env bash
# The services' systemd units pass `systemd-analyze verify` without a word, with ExecStart
# pointed at this build's programs (as the install points it at the installed ones), the
# server's template as instance 1.
#   systemd_units_test.sh SOURCE-DIR BIN-DIR
set -euo pipefail
source_dir=$1
bin_dir=$2
if ! command -v systemd-analyze >/dev/null 2>&1; then
  echo "systemd-analyze is not installed (Debian package systemd): units not checked"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

sed "s|/usr/bin/|$bin_dir/|" "$source_dir/deploy/systemd/kelt-lobby.service" >"$work/kelt-lobby.service"
sed "s|/usr/bin/|$bin_dir/|" "$source_dir/deploy/systemd/kelt-server@.service" >"$work/kelt-server@.service"
cp "$work/kelt-server@.service" "$work/kelt-server@1.service"
for unit in kelt-lobby.service kelt-server@1.service; do
  grep -q "^ExecStart=$bin_dir/kelt-" "$work/$unit" || fail "$unit starts no kelt program"
  out=$(cd "$work" && systemd-analyze verify "./$unit" 2>&1) || fail "$unit: $out"
  [ -z "$out" ] || fail "$unit: $out"
  # The services run as their own user, sandboxed, and come back after a failure.
  for line in User=kelt NoNewPrivileges=yes ProtectSystem=strict PrivateTmp=yes \
              StateDirectory=kelt ConfigurationDirectory=kelt Restart=on-failure; do
    grep -qx "$line" "$work/$unit" || fail "$unit lacks $line"
  done
done
echo "units verified: kelt-lobby.service kelt-server@.service"
