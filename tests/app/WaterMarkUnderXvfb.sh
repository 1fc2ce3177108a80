#!/usr/bin/env bash
# Runs the real tarvex on an X server of its own with a window manager
# (openbox) and moves a watermark through the watermark editor as a user
# does. A first run adds a clip and keeps the list; a text item (fuchsia box,
# 120x40 at 100,100 of the 640x360 clip) is written into the kept list; the
# second run brings the list back, opens Edit > Video Effect & Water Mark
# from the keyboard, drags the item's layer 60 pixels right and 40 down with
# the mouse and presses Return for Ok. The program's state report at its end
# must show the item moved right and down by the drag's length in frame
# pixels (the view shows the frame scaled down, so by more screen pixels'
# worth), its size, opacity and seconds unchanged. A picture of the screen
# after the drag is written to the folder given last
# (watermark_editor_dragged.png; watermark_editor_failed.png when the drag
# failed).
# Usage: WaterMarkUnderXvfb.sh TARVEX MAKE_TWO_CLIPS PRESS_KEYS SCREEN_PIXELS DRAG_HANDLE SHOT_FOLDER
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/XServer.sh"
tarvex="$1"
make_clips="$2"
press_keys="$3"
screen_pixels="$4"
drag_handle="$5"
shots="$6"

use_work_folder

clip="$("$make_clips" --long)" || fail "no test clip"

start_xvfb || fail "Xvfb did not start"
start_openbox || fail "openbox did not start: $(cat "$work/openbox.out")"

run_tarvex() {
  env -u QT_QPA_PLATFORM TARVEX_CONFIG_DIR="$work/config" HOME="$work" \
    TARVEX_STATE_REPORT="$work/report" XDG_RUNTIME_DIR="$work" SDL_AUDIODRIVER=dummy \
    "$tarvex" "$@" >>"$work/out" 2>&1 &
  tarvex_pid=$!
}
one_row() { [ -f "$work/report" ] && [ "$(grep -c '^checked' "$work/report")" -eq 1 ]; }

mkdir -p "$work/config" "$shots"
run_tarvex "$clip"
wait_for 60 one_row || fail "the clip was not added"
end_tarvex
[ "$status" -eq 0 ] || fail "first run: exit status $status"
tarvex_pid=""
list_file="$work/config/sourcelist.txt"
[ -f "$list_file" ] || fail "no kept list"
grep -q '^end row$' "$list_file" || fail "the kept list has no row: $(cat "$list_file")"
# The item goes into the row's job, as the editor's OK would have put it.
item=$'watermark\nText Tarvex\nFontColor 0\nTextLeft 100\nTextTop 100\nTextWidth 120\nTextHeight 40\nTextOpacity 255\nBackColor 16711935\nBackOn 1\nKind 0\nStartSecond 0\nEndSecond 2147483647\nend watermark'
awk -v item="$item" '$0 == "end row" { print item } { print }' "$list_file" >"$work/list.new"
mv "$work/list.new" "$list_file"

rm -f "$work/report"
run_tarvex
wait_for 60 one_row || fail "the kept list did not come back: $(cat "$work/out")"
grep -q $'^watermark\ttext 100,100 120x40 opacity 255 seconds 0:2147483647\tTarvex$' "$work/report" ||
  fail "the kept item is not in the job: $(grep -A3 '^job' "$work/report")"

# "&Video Effect && Water Mark" is the Edit menu's one entry on V.
"$press_keys" --window Tarvex alt+e v || fail "could not open Edit > Video Effect & Water Mark"
# The layer's box is found by its fuchsia; the press lands inside it.
"$drag_handle" "Water Mark" 30 16 60 40 FF00FF >"$work/drag" 2>&1 || {
  "$screen_pixels" shot "$shots/watermark_editor_failed.png" || true
  fail "the layer could not be dragged: $(cat "$work/drag")"
}
sleep 1
"$screen_pixels" shot "$shots/watermark_editor_dragged.png" || fail "no screen picture"
cat "$work/drag"

rm -f "$work/report"
"$press_keys" --window "Water Mark — Tarvex" Return || fail "could not press Return in the editor"
sleep 1
end_tarvex
[ "$status" -eq 0 ] || fail "exit status $status"
[ -f "$work/report" ] || fail "no state report at the end"
line="$(grep $'^watermark\t' "$work/report")" || fail "no watermark item at the end"
left="$(sed -n 's/^watermark\ttext \(-\?[0-9]*\),.*/\1/p' <<<"$line")"
top="$(sed -n 's/^watermark\ttext [-0-9]*,\(-\?[0-9]*\) .*/\1/p' <<<"$line")"
[[ "$line" == *$' 120x40 opacity 255 seconds 0:2147483647\tTarvex' ]] ||
  fail "size, opacity, seconds or text changed: $line"
# 60 and 40 screen pixels over a view that shows the 640x360 frame at less
# than its size: more than 60 and 40 frame pixels, less than three times as many.
dx=$((left - 100))
dy=$((top - 100))
[ "$dx" -ge 60 ] && [ "$dx" -le 180 ] && [ "$dy" -ge 40 ] && [ "$dy" -le 120 ] ||
  fail "the item moved by $dx,$dy frame pixels: $line"
# The drag's direction: dx / dy = 60 / 40 within a pixel of rounding.
[ $((dx * 40 - dy * 60)) -le 120 ] && [ $((dy * 60 - dx * 40)) -le 120 ] ||
  fail "the item moved by $dx,$dy, not along the drag"
echo "the watermark editor's layer dragged with the mouse on $DISPLAY moved by $dx,$dy: $line"
