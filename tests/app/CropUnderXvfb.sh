#!/usr/bin/env bash
# Runs the real tarvex on an X server of its own with a window manager
# (openbox) and crops a clip through the crop editor as a user does: Edit >
# Crop from the keyboard, the rectangle's top-left handle dragged with the
# mouse 60 pixels right and 40 down, Return for Ok. The program's state
# report at its end must show the row's job with those margins: 40 and 60
# preview pixels, 60 and 90 source pixels of the 640x360 clip (fitted into
# 420x237: 40 x 360/237 = 60.8 -> 61 -> 60, 60 x 640/420 = 91.4 -> 91 -> 90).
# A picture of the screen after the drag is written to the folder given
# last (crop_editor_dragged.png; crop_editor_failed.png when the drag failed).
# Usage: CropUnderXvfb.sh TARVEX MAKE_TWO_CLIPS PRESS_KEYS SCREEN_PIXELS DRAG_HANDLE SHOT_FOLDER
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/XServer.sh"
tarvex="$1"
make_clips="$2"
press_keys="$3"
screen_pixels="$4"
drag_handle="$5"
shots="$6"

work="$(mktemp -d)"
cleanup() {
  [ -n "$tarvex_pid" ] && stop "$tarvex_pid"
  stop_started
  rm -rf "$work"
}
trap cleanup EXIT

# 640x360: the still fills the box's width between bands of 33 pixels.
clip="$("$make_clips" --long)" || fail "no test clip"

start_xvfb || fail "Xvfb did not start"
start_openbox || fail "openbox did not start: $(cat "$work/openbox.out")"

mkdir -p "$work/config" "$shots"
env -u QT_QPA_PLATFORM TARVEX_CONFIG_DIR="$work/config" HOME="$work" \
  TARVEX_STATE_REPORT="$work/report" XDG_RUNTIME_DIR="$work" SDL_AUDIODRIVER=dummy \
  "$tarvex" "$clip" >"$work/out" 2>&1 &
tarvex_pid=$!

one_row() { [ -f "$work/report" ] && [ "$(grep -c '^checked' "$work/report")" -eq 1 ]; }
wait_for 60 one_row || fail "the clip was not added"
grep -q $'^job\tcrop 0,0,0,0\tview 0,0,0,0\teffects 255,0,255,0$' "$work/report" ||
  fail "the new row's job is not uncropped: $(grep '^job' "$work/report")"

# "&Crop" and "&Clear" share their key; the menu opens on its first item, Crop.
"$press_keys" --window Tarvex alt+e Return || fail "could not open Edit > Crop"
# The top-left handle lies at the picture's corner, (0, 33) of the box.
"$drag_handle" Crop 2 35 60 40 >"$work/drag" 2>&1 || {
  "$screen_pixels" shot "$shots/crop_editor_failed.png" || true
  fail "the handle could not be dragged: $(cat "$work/drag")"
}
# The output preview shows the cropped, playing picture by now.
sleep 1.5
"$screen_pixels" shot "$shots/crop_editor_dragged.png" || fail "no screen picture"
cat "$work/drag"

rm -f "$work/report"
"$press_keys" --window "Crop — Tarvex" Return || fail "could not press Return in the editor"
sleep 1
end_tarvex
[ "$status" -eq 0 ] || fail "exit status $status"
[ -f "$work/report" ] || fail "no state report at the end"
job="$(grep '^job' "$work/report")"
[ "$job" = $'job\tcrop 60,90,0,0\tview 40,60,0,0\teffects 255,0,255,0' ] ||
  fail "the job after the drag: $job"
echo "the crop editor's handle dragged with the mouse on $DISPLAY gave: $job"
