#!/usr/bin/env bash
# Builds the Debian package from this build, checks its control data and file list, then
# unpacks it into a folder tree of its own and plays the local game from there.
#   package_test.sh BUILD-DIR
set -euo pipefail
. "$(dirname "$0")/settled_deals.sh"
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
expected=(usr/games/kelt-local usr/games/kelt-client usr/bin/kelt-server usr/bin/kelt-hall usr/bin/kelt-bot
  usr/bin/kelt-lobby usr/bin/kelt-admin usr/bin/kelt-hall-window
  usr/share/man/man6/kelt-local.6.gz usr/share/man/man6/kelt-client.6.gz
  usr/share/man/man1/kelt-server.1.gz usr/share/man/man1/kelt-hall.1.gz usr/share/man/man1/kelt-bot.1.gz
  usr/share/man/man1/kelt-lobby.1.gz usr/share/man/man1/kelt-admin.1.gz usr/share/man/man1/kelt-hall-window.1.gz
  usr/sbin/kelt-host-setup usr/share/man/man8/kelt-host-setup.8.gz
  usr/share/doc/kelt/copyright usr/share/doc/kelt/changelog.gz usr/share/lintian/overrides/kelt
  usr/share/metainfo/example.c_seed_9f98f03c.kelt.metainfo.xml
  usr/share/applications/kelt.desktop usr/share/applications/kelt-hall-window.desktop usr/share/icons/hicolor/scalable/apps/kelt.svg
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
for entry in kelt kelt-hall-window; do
  desktop-file-validate "$root/usr/share/applications/$entry.desktop" || fail "menu entry $entry"
done
grep -qx 'MimeType=x-scheme-handler/kelt;' "$root/usr/share/applications/kelt-hall-window.desktop" ||
  fail "the hall window does not open kelt:// links"

# Debian's checker accepts the package: nothing but the overrides, each with its reason.
if command -v lintian >/dev/null; then
  lintian --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 || { cat "$work/lintian"; fail "lintian"; }
  if grep -E '^[EW]: ' "$work/lintian"; then fail "lintian finds errors or warnings"; fi
  while read -r line; do
    case $line in kelt:*) [ "${previous:-}" != "${previous#\# }" ] || fail "override without a reason: $line" ;; esac
    previous=$line
  done <"$root/usr/share/lintian/overrides/kelt"
else
  echo "lintian not installed: the package's lint is not checked (scripts/setup installs it)"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml || fail "AppStream metainfo"
fi
# Every manual page formats without a warning.
for page in "$root"/usr/share/man/man*/*.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done
# Text files are UTF-8.
while IFS= read -r -d '' f; do
  case $(file -b --mime-encoding "$f") in us-ascii | utf-8 | binary) ;; *) fail "not UTF-8: ${f#"$root"}" ;; esac
done < <(find "$root/usr/share" -type f \( -name '*.txt' -o -name '*.htm*' -o -name '*.ini' -o -name '*.md' \) -print0)

# The unpacked programs find their data tree beside them and keep the user's files in his own
# data folder.
home="$work/home"
mkdir -p "$home/run"
chmod 700 "$home/run"
(cd / && exec env -i PATH=/usr/bin:/bin HOME="$home" XDG_DATA_HOME="$home/data" \
  XDG_RUNTIME_DIR="$home/run" KELT_BOT_DELAY_MS=0 "$root/usr/games/kelt-local" --no-client \
  >"$work/local.log" 2>&1) &
game=$!
db="$home/data/kelt/kelt.db"
deals=$(settled_deals "$db" "$game" 3 60)
kill -TERM "$game"
wait "$game" && status=0 || status=$?
[ "$deals" -ge 3 ] || { cat "$work/local.log"; fail "only $deals deals settled"; }
[ "$status" -eq 0 ] || { cat "$work/local.log"; fail "kelt-local exited with $status"; }
[ -f "$home/data/kelt/skins/skin1/skin.ini" ] || fail "the user's data folder was not seeded"
echo "package: $(basename "$deb"), $(wc -l <"$work/files") entries, $deals deals played"
