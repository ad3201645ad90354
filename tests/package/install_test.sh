#!/usr/bin/env bash
# Installs the Debian package into a fresh Debian root made with debootstrap, lets apt bring in
# what it depends on, and plays one deal of the local game there (kelt-local --no-client).
#   install_test.sh BUILD-DIR
# Opt-in (KELT_INSTALL_TEST=1, which scripts/test sets; ctest -L install): the first run
# downloads a minimal Debian (about 45 MB) and the package's dependencies (about 180 MB), about
# a minute here; the root's tarball, the packages and apt's lists are kept in
# KELT_INSTALL_CACHE (~/.cache/kelt-install-test) for the next run.
# Needs root (debootstrap, chroot) and the Debian mirror of /etc/apt/sources.list.d.
set -euo pipefail
. "$(dirname "$0")/settled_deals.sh"
build=$1
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }
[ "${KELT_INSTALL_TEST:-0}" = 1 ] || skip "set KELT_INSTALL_TEST=1 to run it (downloads a Debian root, minutes)"
[ "$(id -u)" -eq 0 ] || skip "needs root for debootstrap and chroot"
command -v debootstrap >/dev/null || skip "needs debootstrap (scripts/setup installs it)"
. /etc/os-release
suite=${VERSION_CODENAME:?}
mirror=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
[ -n "$mirror" ] || mirror=$(awk '/^deb / { print $2; exit }' /etc/apt/sources.list 2>/dev/null || true)
[ -n "$mirror" ] || skip "no Debian mirror in this machine's apt sources"

cache=${KELT_INSTALL_CACHE:-$HOME/.cache/kelt-install-test}
mkdir -p "$cache/archives/partial" "$cache/lists/partial"
work=$(mktemp -d)
root=$work/root
mounts=()
cleanup() {
  if [ -n "${game:-}" ]; then kill "$game" 2>/dev/null || true; wait "$game" 2>/dev/null || true; fi
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[$i]}" 2>/dev/null || true; done
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT

(cd "$build" && cpack -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/pkg/kelt_*.deb)

tarball=$cache/$suite-minbase.tgz
if [ ! -f "$tarball" ]; then
  timeout 1200 debootstrap --variant=minbase --make-tarball="$tarball.new" "$suite" "$work/tb" "$mirror" \
    >"$work/debootstrap.log" 2>&1 || { tail -20 "$work/debootstrap.log"; skip "debootstrap cannot fetch $suite from $mirror"; }
  mv "$tarball.new" "$tarball"
fi
timeout 1200 debootstrap --variant=minbase --unpack-tarball="$tarball" "$suite" "$root" "$mirror" \
  >"$work/debootstrap.log" 2>&1 || { tail -20 "$work/debootstrap.log"; fail "debootstrap from $tarball"; }

bind() { mount --bind "$1" "$2"; mounts+=("$2"); }
mount -t proc proc "$root/proc"; mounts+=("$root/proc")
bind /dev "$root/dev"
bind "$cache/archives" "$root/var/cache/apt/archives"
bind "$cache/lists" "$root/var/lib/apt/lists"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
cp "$deb" "$root/tmp/"
in_root() { chroot "$root" env -i PATH=/usr/games:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root DEBIAN_FRONTEND=noninteractive "$@"; }
in_root apt-get update -q >"$work/apt.log" 2>&1 || { tail -20 "$work/apt.log"; fail "apt-get update in the new root"; }
in_root apt-get install -y -q --no-install-recommends "/tmp/$(basename "$deb")" >>"$work/apt.log" 2>&1 ||
  { tail -30 "$work/apt.log"; fail "apt-get cannot install the package and its dependencies"; }
in_root getent passwd kelt >/dev/null || fail "the package made no user kelt"
[ -x "$root/usr/games/kelt-local" ] || fail "no /usr/games/kelt-local"
in_root man -w kelt-local >/dev/null 2>&1 || [ -f "$root/usr/share/man/man6/kelt-local.6.gz" ] || fail "no manual page"

# One deal of the local game, as a user of the new system would start it.
mkdir -p "$root/root/run" && chmod 700 "$root/root/run"
chroot "$root" env -i PATH=/usr/games:/usr/bin:/bin HOME=/root XDG_RUNTIME_DIR=/root/run \
  KELT_BOT_DELAY_MS=0 kelt-local --no-client >"$work/local.log" 2>&1 &
game=$!
db=$root/root/.local/share/kelt/kelt.db
deals=$(settled_deals "$db" "$game" 1 120)
kill -TERM "$game" 2>/dev/null || true
wait "$game" && status=0 || status=$?
game=
[ "$deals" -ge 1 ] || { cat "$work/local.log"; fail "no deal settled in the installed game"; }
[ "$status" -eq 0 ] || { cat "$work/local.log"; fail "kelt-local exited with $status"; }
echo "installed $(basename "$deb") into a fresh $suite root with apt and played $deals deal(s)"
