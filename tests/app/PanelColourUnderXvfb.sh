#!/usr/bin/env bash
# Runs the real tarvex on an X server of its own with a window manager
# (openbox), as on a desktop, and reads the video panel's pixels from the
# screen while no file plays: the panel must be all in its colour
#   - after start-up, once the start picture above it has closed,
#   - after its window grew,
#   - after a run through Start (File menu, Start), once the progress window
#     has closed.
# The program's state report names the panel's X window and its colour.
# With a folder as last argument, a picture of the whole screen at each of
# these moments is written there (panel_after_start.png, ...).
# Usage: PanelColourUnderXvfb.sh TARVEX MAKE_TWO_CLIPS PRESS_KEYS SCREEN_PIXELS [SHOT_FOLDER]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/XServer.sh"
tarvex="$1"
make_clips="$2"
press_keys="$3"
screen_pixels="$4"
shots="${5:-}"

use_work_folder

mapfile -t clips < <("$make_clips")
[ "${#clips[@]}" -eq 2 ] || fail "no test clips"

start_xvfb || fail "Xvfb did not start"
start_openbox || fail "openbox did not start: $(cat "$work/openbox.out")"

mkdir -p "$work/config"
env -u QT_QPA_PLATFORM TARVEX_CONFIG_DIR="$work/config" HOME="$work" \
  TARVEX_STATE_REPORT="$work/report" XDG_RUNTIME_DIR="$work" \
  TARVEX_OPEN_COMMAND=true \
  "$tarvex" "${clips[0]}" "${clips[1]}" >"$work/out" 2>&1 &
tarvex_pid=$!

# The report is written once the command line's files are added.
two_rows_checked() { [ -f "$work/report" ] && [ "$(grep -c '^checked' "$work/report")" -eq 2 ]; }
wait_for 60 two_rows_checked || fail "the clips were not added"
read -r panel colour < <(sed -n 's/^video panel \([0-9]*\) \(#[0-9a-f]\{6\}\)$/\1 \2/p' "$work/report") ||
  true
[ -n "${panel:-}" ] && [ "$panel" != 0 ] || fail "no native video panel in the report"

# panel_is_plain MOMENT: the panel's top-level window alone on the screen,
# a picture of the screen, and every pixel of the panel in its colour.
panel_is_plain() {
  "$screen_pixels" wait-alone "$panel" || fail "$1: other windows stay on the screen"
  if [ -n "$shots" ]; then
    mkdir -p "$shots"
    "$screen_pixels" shot "$shots/panel_$1.png" || fail "$1: no screen picture"
  fi
  "$screen_pixels" check "$panel" "$colour" || fail "$1: the panel is not plain $colour"
}

panel_is_plain after_start

"$screen_pixels" resize "$panel" 200 150 || fail "the window did not grow"
panel_is_plain after_growing

rm -f "$work/report"
"$press_keys" --window Tarvex alt+f s || fail "could not type"
# The report is written again at the end of the run.
wait_for 180 test -f "$work/report" || fail "the run did not end"
[ "$(grep -c '	100%$' "$work/report")" -eq 2 ] || fail "both rows must say 100%"
# Every file converted: the notice that says so (its title followed by the
# program's name on the desktop) is closed first, as a user would.
"$press_keys" --window "Converted — Tarvex" Escape || fail "no notice that the files were converted"
panel_is_plain after_run

end_tarvex
[ "$status" -eq 0 ] || fail "exit status $status"
echo "the video panel stayed $colour after start-up, growing and a run on $DISPLAY"
