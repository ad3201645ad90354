#!/bin/sh
# Runs a widget test program where Qt's accessibility is live: a private session bus (the
# caller starts this under dbus-run-session), its accessibility bus, and an X display of its
# own. Qt hands accessibility events on only while such a bus listens.
set -eu
/usr/libexec/at-spi-bus-launcher --launch-immediately &
launcher=$!
trap 'kill "$launcher" 2>/dev/null; wait "$launcher" 2>/dev/null || true' EXIT
QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
