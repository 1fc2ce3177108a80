#!/usr/bin/env bash
# Runs the real tarvex on an X server of its own with a window manager
# (openbox) and the preference "Convert up to 3 files at once" (on a machine
# said to have 4 cores), with four clips of 12 s from the command line. It
# presses Start from the keyboard (File menu, Start) and, while the progress
# window is up, sees three outputs being written at once in the output folder
# and takes a picture of the screen (progress_three_tasks.png in the shot
# folder). At the end of the run every row says 100% and the four outputs
# are read back whole with the codec libraries.
# Usage: ProgressUnderXvfb.sh TARVEX MAKE_TWO_CLIPS PRESS_KEYS SCREEN_PIXELS READ_BACK SHOT_FOLDER
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/XServer.sh"
tarvex="$1"
make_clips="$2"
press_keys="$3"
screen_pixels="$4"
read_back="$5"
shots="$6"

use_work_folder
mkdir -p "$shots"

clip="$("$make_clips" --medium)" || fail "no test clip"
names=(one two three four)
paths=()
for name in "${names[@]}"; do
  cp "$clip" "$work/$name.mp4"
  paths+=("$work/$name.mp4")
done

start_xvfb || fail "Xvfb did not start"
start_openbox || fail "openbox did not start: $(cat "$work/openbox.out")"

# The shipped settings with the preference set by hand.
mkdir -p "$work/config"
cp "$(dirname "$tarvex")/tarvex.ini" "$work/config/tarvex.ini"
sed -i 's/^\[settings\]$/[settings]\nfilesAtOnce=3/' "$work/config/tarvex.ini"
grep -q '^filesAtOnce=3$' "$work/config/tarvex.ini" || fail "the settings file has no [settings]"
out_folder="$work/morvane"
env -u QT_QPA_PLATFORM TARVEX_CONFIG_DIR="$work/config" HOME="$work" \
  TARVEX_STATE_REPORT="$work/report" XDG_RUNTIME_DIR="$work" \
  TARVEX_OPEN_COMMAND=true TARVEX_PROCESSOR_CORES=4 \
  "$tarvex" "${paths[@]}" >"$work/out" 2>&1 &
tarvex_pid=$!

four_rows_checked() { [ -f "$work/report" ] && [ "$(grep -c '^checked' "$work/report")" -eq 4 ]; }
wait_for 60 four_rows_checked || fail "the clips were not added"
rm -f "$work/report"

"$press_keys" --window Tarvex alt+f s || fail "could not type"

# Three temporary outputs at once: three files are converting.
three_being_written() { [ "$(ls -A "$out_folder" 2>/dev/null | grep -c '\.part$')" -ge 3 ]; }
wait_for 120 three_being_written || fail "not three files at once: $(ls -A "$out_folder")"
# The progress window names the run's share in its title; once some of it is
# done, every running file has had its first figures.
# (the desktop shows it followed by the program's name, e.g. "40% - Progress — Tarvex").
progress_title() { xwininfo -root -tree | sed -n 's/.*"\([0-9]*\)% - Progress.*/\1/p' | head -n1; }
under_way() { local p; p="$(progress_title)"; [ -n "$p" ] && [ "$p" -ge 5 ]; }
wait_for 120 under_way || fail "no progress window with figures: $(xwininfo -root -tree | grep -c Progress)"
"$screen_pixels" shot "$shots/progress_three_tasks.png" || fail "no screen picture"

# The report is written again at the end of the run.
wait_for 240 test -f "$work/report" || fail "the run did not end"
[ "$(grep -c '	100%$' "$work/report")" -eq 4 ] || fail "every row must say 100%"
for name in "${names[@]}"; do
  out="$out_folder/${name}_(new).mp4"
  [ -s "$out" ] || fail "no output $out: $(ls -A "$out_folder")"
  line="$("$read_back" "$out")" || fail "unreadable output: $line"
  duration="$(sed -n 's/.* duration=\([0-9.]*\).*/\1/p' <<<"$line")"
  awk -v d="$duration" 'BEGIN { exit !(d >= 11.9 && d <= 12.2) }' || fail "duration: $line"
done
[ "$(ls -A "$out_folder" | wc -l)" -eq 4 ] || fail "output folder: $(ls -A "$out_folder")"

end_tarvex
[ "$status" -eq 0 ] || fail "exit status $status"
echo "tarvex converted four clips three at once on $DISPLAY; picture: $shots/progress_three_tasks.png"
