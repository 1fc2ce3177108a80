#!/usr/bin/env bash
# Runs the real tarvex on an X server of its own with a window manager
# (openbox) and plays a clip in the main window's preview panel:
#   - Enter on the list plays its first row: the panel shows moving pictures
#     (two readings of its pixels differ, and neither is all one colour),
#   - after the window grew the picture still moves and fills the panel's
#     new size, letterboxed: what is not black reaches from edge to edge
#     across the panel's width or its height (the clip's colour bars reach
#     across its whole width),
#   - a click on the picture gives the panel the keys: S writes the snapshot
#     files into the snapshot folder, Space pauses (the picture stands still).
# Pictures of the whole screen go to the folder given as last argument
# (preview_playing.png, preview_grown.png).
# Usage: PreviewUnderXvfb.sh TARVEX MAKE_TWO_CLIPS PRESS_KEYS SCREEN_PIXELS SHOT_FOLDER
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/XServer.sh"
tarvex="$1"
make_clips="$2"
press_keys="$3"
screen_pixels="$4"
shots="$5"

use_work_folder

clip="$("$make_clips" --long)"
[ -f "$clip" ] || fail "no test clip"

start_xvfb || fail "Xvfb did not start"
start_openbox || fail "openbox did not start: $(cat "$work/openbox.out")"

mkdir -p "$work/config" "$work/snaps" "$shots"
# The file manager: notes the folder it was asked to open.
printf '#!/bin/sh\necho "$1" >>"%s"\n' "$work/opened" >"$work/open.sh"
chmod +x "$work/open.sh"
printf '[settings]\nSnapOutPutDir=%s\nsnapFullSize=1\nsnapSmallSize=1\nsnapBmp=1\nsnapJpg=0\nvolume=64\n' \
  "$work/snaps" >"$work/config/tarvex.ini"
env -u QT_QPA_PLATFORM TARVEX_CONFIG_DIR="$work/config" HOME="$work" \
  TARVEX_STATE_REPORT="$work/report" XDG_RUNTIME_DIR="$work" \
  TARVEX_OPEN_COMMAND="$work/open.sh" SDL_AUDIODRIVER=dummy \
  "$tarvex" "$clip" >"$work/out" 2>&1 &
tarvex_pid=$!

one_row() { [ -f "$work/report" ] && [ "$(grep -c '^checked' "$work/report")" -eq 1 ]; }
wait_for 60 one_row || fail "the clip was not added"
read -r panel colour < <(sed -n 's/^video panel \([0-9]*\) \(#[0-9a-f]\{6\}\)$/\1 \2/p' "$work/report") ||
  true
[ -n "${panel:-}" ] && [ "$panel" != 0 ] || fail "no native video panel in the report"
"$screen_pixels" wait-alone "$panel" || fail "other windows stay on the screen"

"$press_keys" --window Tarvex Return || fail "could not type"
"$screen_pixels" moving "$panel" || fail "the panel shows no moving picture"
"$screen_pixels" shot "$shots/preview_playing.png" || fail "no screen picture"

"$screen_pixels" resize "$panel" 300 150 || fail "the window did not grow"
"$screen_pixels" moving "$panel" || fail "no moving picture after growing"
sleep 0.5
"$screen_pixels" shot "$shots/preview_grown.png" || fail "no screen picture"
"$screen_pixels" fills "$panel" || fail "the picture does not fill the panel"

"$screen_pixels" click "$panel" || fail "could not click the picture"
"$press_keys" --window Tarvex s || fail "could not type"
snapshots() { [ -f "$work/snaps/Snapshot_full.bmp" ] && [ -f "$work/snaps/Snapshot_small.bmp" ]; }
wait_for 20 snapshots || fail "no snapshot files: $(ls "$work/snaps" 2>&1)"
[ ! -f "$work/snaps/Snapshot_full.jpg" ] || fail "a JPEG snapshot although snapJpg=0"
wait_for 10 test -s "$work/opened" || fail "the snapshot folder was not opened"
grep -qxF "$work/snaps/" "$work/opened" || fail "opened: $(cat "$work/opened")"

"$press_keys" --window Tarvex space || fail "could not type"
sleep 1
if "$screen_pixels" changes "$panel"; then fail "the picture moves after Space paused it"; fi

end_tarvex
[ "$status" -eq 0 ] || fail "exit status $status"
echo "the preview played, followed the window, wrote snapshots and paused on $DISPLAY"
