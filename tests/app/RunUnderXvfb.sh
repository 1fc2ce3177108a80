#!/usr/bin/env bash
# Runs one command on an X server of its own (Xvfb on a free display) with
# Qt's X11 platform, e.g. a window test whose popups should grab the pointer
# and the keyboard as they do on a desktop.
# Usage: RunUnderXvfb.sh COMMAND [ARGUMENT]...
set -euo pipefail

work="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display number and writes it to the descriptor.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "FAIL: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

# In a sanitized tree: libxkbcommon-x11 (opened by Qt's X11 platform) calls
# strndup on counted, unterminated buffers, which strict string checks report.
if [ -n "${ASAN_OPTIONS:-}" ]; then export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"; fi
QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work" "$@"
