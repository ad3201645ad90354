#!/usr/bin/env bash
# Builds the Debian package from this build, checks its control data and file list, then
# unpacks it into a folder tree of its own and plays the local game from there.
#   package_test.sh BUILD-DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
cleanup() {
  if [ -n "${game:-}" ]; then kill "$game" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/pkg/kelt_*.deb)

depends=$(dpkg-deb -f "$deb" Depends)
for need in libqt6widgets6 libqt6webenginewidgets6 libsqlite3-0 qt6-qpa-plugins fonts-wqy-microhei; do
  grep -q "$need" <<<"$depends" || fail "Depends lacks $need: $depends"
done
[ "$(dpkg-deb -f "$deb" Package)" = kelt ] || fail "package name"

dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./||' >"$work/files"
expected=(usr/bin/kelt-local usr/bin/kelt-client usr/bin/kelt-server usr/bin/kelt-hall usr/bin/kelt-bot
  usr/share/applications/kelt.desktop usr/share/icons/hicolor/scalable/apps/kelt.svg
  usr/share/kelt/skins/skin1/skin.ini usr/share/kelt/skins/skin2/skin.ini
  usr/share/kelt/Share/Image/face/face.ini usr/share/kelt/sounds/2000.wav
  usr/lib/systemd/system/kelt-lobby.service usr/lib/systemd/system/kelt-server@.service
  usr/lib/sysusers.d/kelt.conf usr/share/doc/kelt/hosting.md
  usr/share/doc/kelt/examples/lobby.ini usr/share/doc/kelt/examples/server-1.ini)
for size in 16 22 24 32 48 64 128 256; do expected+=("usr/share/icons/hicolor/${size}x${size}/apps/kelt.png"); done
for f in "${expected[@]}"; do grep -qx "$f" "$work/files" || fail "missing $f"; done
# Nothing of the build's own: tests, benchmarks, the per-user domain file.
if grep -E '_test$|_tests$|kelt-bench|Share/advert' "$work/files"; then fail "unwanted files"; fi

root="$work/root"
dpkg-deb -x "$deb" "$root"
# The services name the installed programs; installing makes their user and enables nothing.
grep -qx 'ExecStart=/usr/bin/kelt-lobby --settings %E/kelt/lobby.ini' \
  "$root/usr/lib/systemd/system/kelt-lobby.service" || fail "the lobby unit's ExecStart"
grep -qx 'ExecStart=/usr/bin/kelt-server --settings %E/kelt/server-%i.ini' \
  "$root/usr/lib/systemd/system/kelt-server@.service" || fail "the server unit's ExecStart"
control="$work/control"
dpkg-deb -e "$deb" "$control"
[ -x "$control/postinst" ] || fail "no postinst"
grep -q 'systemd-sysusers kelt.conf' "$control/postinst" || fail "postinst makes no user"
if grep -Eq 'systemctl +(enable|start)|deb-systemd-helper' "$control/postinst"; then
  fail "postinst enables or starts a service"
fi
desktop-file-validate "$root/usr/share/applications/kelt.desktop" || fail "menu entry"

# The unpacked programs find their data tree beside them and keep the user's files in his own
# data folder.
home="$work/home"
mkdir -p "$home/run"
chmod 700 "$home/run"
(cd / && exec env -i PATH=/usr/bin:/bin HOME="$home" XDG_DATA_HOME="$home/data" \
  XDG_RUNTIME_DIR="$home/run" KELT_BOT_DELAY_MS=0 "$root/usr/bin/kelt-local" --no-client \
  >"$work/local.log" 2>&1) &
game=$!
db="$home/data/kelt/kelt.db"
deals=0
for _ in $(seq 600); do
  if [ -f "$db" ]; then deals=$(sqlite3 "file:$db?mode=ro" 'SELECT COUNT(*) FROM deals' 2>/dev/null || echo 0); fi
  [ "$deals" -ge 3 ] && break
  kill -0 "$game" 2>/dev/null || break
  sleep 0.1
done
kill -TERM "$game"
wait "$game" && status=0 || status=$?
[ "$deals" -ge 3 ] || { cat "$work/local.log"; fail "only $deals deals settled"; }
[ "$status" -eq 0 ] || { cat "$work/local.log"; fail "kelt-local exited with $status"; }
[ -f "$home/data/kelt/skins/skin1/skin.ini" ] || fail "the user's data folder was not seeded"
echo "package: $(basename "$deb"), $(wc -l <"$work/files") entries, $deals deals played"
