#!/usr/bin/env bash
# Runs the real tarvex on an X server of its own (Xvfb on a free display)
# with a fresh settings folder, adds two clips through the command line, and
# checks the window, the list and an orderly end on SIGTERM.
# With a build folder as third argument, the program is first installed
# into a temporary prefix with `cmake --install` and run from there, and it
# must find its data under ../share/tarvex.
# Usage: RunTarvexUnderXvfb.sh TARVEX MAKE_TWO_CLIPS [BUILD_FOLDER]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/XServer.sh"
tarvex="$1"
make_clips="$2"
build="${3:-}"

work="$(mktemp -d)"
data_folder="$(dirname "$tarvex")/"
if [ -n "$build" ]; then
  cmake --install "$build" --prefix "$work/prefix" >/dev/null
  tarvex="$work/prefix/bin/tarvex"
  data_folder="$work/prefix/bin/../share/tarvex/"
  for f in share/applications/tarvex.desktop share/icons/hicolor/scalable/apps/tarvex.svg \
           share/icons/hicolor/48x48/apps/tarvex.png share/tarvex/tarvex.ini bin/tarvex-cli; do
    [ -e "$work/prefix/$f" ] || { echo "FAIL: $f not installed" >&2; exit 1; }
  done
fi
tarvex_pid=""
cleanup() {
  [ -n "$tarvex_pid" ] && stop "$tarvex_pid"
  stop_started
  rm -rf "$work"
}
trap cleanup EXIT

mapfile -t clips < <("$make_clips")
[ "${#clips[@]}" -eq 2 ] || fail "no test clips"

start_xvfb || fail "Xvfb did not start"
env -u QT_QPA_PLATFORM TARVEX_CONFIG_DIR="$work/config" HOME="$work" \
  TARVEX_STATE_REPORT="$work/report" XDG_RUNTIME_DIR="$work" \
  "$tarvex" "${clips[0]}" "${clips[1]}" >"$work/out" 2>&1 &
tarvex_pid=$!

# The report is written once the command line's files are added.
for _ in $(seq 300); do
  [ -f "$work/report" ] && [ "$(grep -c '^checked' "$work/report")" -eq 2 ] && break
  kill -0 "$tarvex_pid" 2>/dev/null || fail "tarvex ended early"
  sleep 0.1
done
grep -q '^window 914x566 visible$' "$work/report" || fail "window: $(head -n1 "$work/report")"
grep -qxF "manual ${data_folder}help/index.html" "$work/report" || fail "$(grep manual "$work/report")"
grep -qxF "skin ${data_folder}skin/lvBack.bmp" "$work/report" || fail "$(grep skin "$work/report")"
for clip in "${clips[@]}"; do
  name="$(basename "${clip%.*}")"
  grep -qF "checked	$clip	2	2	${name}_(new)." "$work/report" || fail "row of $clip missing"
done
# The main window is on the X server under the program's title.
xwininfo -root -tree | grep -q '"Tarvex": ("tarvex" "tarvex")  914x566' || fail "no Tarvex window"

end_tarvex
[ "$status" -eq 0 ] || fail "exit status $status"
grep -q '^window 914x566 hidden$' "$work/report" || fail "report at the end"
grep -q '^\[lstformat\]' "$work/config/tarvex.ini" || fail "list state not saved"
echo "tarvex ran, listed both clips and ended in order on $DISPLAY"
