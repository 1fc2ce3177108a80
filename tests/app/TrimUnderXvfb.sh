#!/usr/bin/env bash
# Runs the real tarvex on an X server of its own with a window manager
# (openbox) and trims a clip through the trim editor as a user does: Edit >
# Trim from the keyboard, the end thumb of the range bar dragged with the
# mouse to the middle of the range, the preview playing on from there,
# Return for Ok. The program's state
# report at its end must show the row's "Trimmed Length" cut to about half.
# A picture of the screen after the drag is written to the folder given
# last (trim_editor_dragged.png; trim_editor_failed.png when the drag failed).
# Usage: TrimUnderXvfb.sh TARVEX MAKE_TWO_CLIPS PRESS_KEYS SCREEN_PIXELS DRAG_RANGE SHOT_FOLDER
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/XServer.sh"
tarvex="$1"
make_clips="$2"
press_keys="$3"
screen_pixels="$4"
drag_range="$5"
shots="$6"

use_work_folder

# A 60-second clip: the range bar then has whole seconds to choose from.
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
grep -q $'^checked\t[^\t]*\t60\t60\t' "$work/report" || fail "the row does not say 60 and 60"

"$press_keys" --window Tarvex alt+e t || fail "could not open Edit > Trim"
# The editor opens its file and plays; the range is drawn once it is shown.
"$drag_range" Trim 0.5 >"$work/drag" 2>&1 || {
  "$screen_pixels" shot "$shots/trim_editor_failed.png" || true
  fail "the range bar did not follow the mouse: $(cat "$work/drag")"
}
# The preview seeks to the new end once the mouse is let go (the window
# stays still for a moment meanwhile) and plays on from there, with the
# mouse away from the picture: two pictures of the screen a moment apart differ.
sleep 1
"$screen_pixels" shot "$shots/trim_editor_dragged.png" || fail "no screen picture"
sleep 1.5
"$screen_pixels" shot "$work/later.png" || fail "no screen picture"
cmp -s "$shots/trim_editor_dragged.png" "$work/later.png" && fail "the preview stands still after the drag"
cat "$work/drag"

rm -f "$work/report"
"$press_keys" --window "Trim — Tarvex" Return || fail "could not press Return in the editor"
# Ok closes the editor; the program then ends and reports its list.
sleep 1
end_tarvex
[ "$status" -eq 0 ] || fail "exit status $status"
[ -f "$work/report" ] || fail "no state report at the end"
trimmed="$(sed -n 's/^checked\t[^\t]*\t60\t\([0-9]*\)\t.*/\1/p' "$work/report")"
[ -n "$trimmed" ] || fail "no Trimmed Length in the report"
# The end thumb let go halfway along the range: about 30 of the 60 seconds.
[ "$trimmed" -ge 25 ] && [ "$trimmed" -le 35 ] || fail "Trimmed Length $trimmed, not about 30"
echo "the trim editor cut the 60-second clip to $trimmed seconds with the mouse on $DISPLAY"
