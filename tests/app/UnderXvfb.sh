#!/usr/bin/env bash
# Runs a program on an X server of its own (Xvfb on a free display, no
# window manager) with Qt's X11 platform, and ends with the program's status:
# e.g. a window test whose popups grab the pointer and the keyboard as they
# do on a desktop.
# Usage: UnderXvfb.sh PROGRAM [ARGUMENT]...
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/XServer.sh"

work="$(mktemp -d)"
cleanup() {
  stop_started
  rm -rf "$work"
}
trap cleanup EXIT

start_xvfb || { echo "FAIL: Xvfb did not start" >&2; exit 1; }
QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work" "$@"
