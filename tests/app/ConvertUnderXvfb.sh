#!/usr/bin/env bash
# Runs the real tarvex on an X server of its own with a fresh (empty)
# settings folder, so with the shipped settings: the default profile (MPEG-4
# video and AAC audio in MP4) and the default output folder ~/morvane; two
# clips come from the command line. It presses Start from the keyboard (File
# menu, Start) in the main window, waits for the end of the run in the
# program's state report, and reads both outputs back with the codec
# libraries (read_back): format, streams, codecs and duration. Then it
# starts a long clip's conversion and ends the program with SIGTERM while it
# runs: nothing of that file may be left.
# Usage: ConvertUnderXvfb.sh TARVEX READ_BACK MAKE_TWO_CLIPS PRESS_KEYS
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/XServer.sh"
tarvex="$1"
read_back="$2"
make_clips="$3"
press_keys="$4"

use_work_folder

mapfile -t clips < <("$make_clips")
[ "${#clips[@]}" -eq 2 ] || fail "no test clips"

start_xvfb || fail "Xvfb did not start"

mkdir -p "$work/config"
out_folder="$work/morvane"
env -u QT_QPA_PLATFORM TARVEX_CONFIG_DIR="$work/config" HOME="$work" \
  TARVEX_STATE_REPORT="$work/report" XDG_RUNTIME_DIR="$work" \
  TARVEX_OPEN_COMMAND=true \
  "$tarvex" "${clips[0]}" "${clips[1]}" >"$work/out" 2>&1 &
tarvex_pid=$!

# The report is written once the command line's files are added.
two_rows_checked() { [ -f "$work/report" ] && [ "$(grep -c '^checked' "$work/report")" -eq 2 ]; }
wait_for 60 two_rows_checked || fail "the clips were not added"
rm -f "$work/report"

# File menu, Start: the keyboard way a user has, into the main window.
"$press_keys" --window Tarvex alt+f s || fail "could not type"

# The report is written again at the end of the run.
wait_for 180 test -f "$work/report" || fail "the run did not end"
[ "$(grep -c '	100%$' "$work/report")" -eq 2 ] || fail "both rows must say 100%"

for clip in "${clips[@]}"; do
  name="$(basename "${clip%.*}")"
  out="$out_folder/${name}_(new).mp4"
  [ -s "$out" ] || fail "no output $out: $(ls -A "$out_folder")"
  line="$("$read_back" "$out")" || fail "unreadable output: $line"
  echo "$line"
  for field in format=mov,mp4,m4a,3gp,3g2,mj2 streams=2 video=mpeg4 audio=aac; do
    [[ " $line " == *" $field "* ]] || fail "$field expected: $line"
  done
  # The 2 s clips at 25 pictures a second, whole: 1.9 s to 2.2 s, 48 to 52 pictures.
  duration="$(sed -n 's/.* duration=\([0-9.]*\).*/\1/p' <<<"$line")"
  frames="$(sed -n 's/.* frames=\([0-9]*\).*/\1/p' <<<"$line")"
  awk -v d="$duration" -v f="$frames" 'BEGIN { exit !(d >= 1.9 && d <= 2.2 && f >= 48 && f <= 52) }' ||
    fail "duration or pictures: $line"
done
# Nothing else in the output folder: no temporary file left, no second run.
[ "$(ls -A "$out_folder" | wc -l)" -eq 2 ] || fail "output folder: $(ls -A "$out_folder")"

end_tarvex
[ "$status" -eq 0 ] || fail "exit status $status"
# The list is kept in the settings folder with what the run did.
list_file="$work/config/sourcelist.txt"
[ "$(grep -c '^cell4 100%$' "$list_file")" -eq 2 ] || fail "the kept list: $(cat "$list_file")"
grep -q '^run open$' "$list_file" && fail "the kept list says a run is open"

# The program ended by SIGTERM in the middle of a conversion: the file cut
# short is removed (no final name, no temporary) and its row says so. A
# settings folder of its own: the first one's list would come back.
long_clip="$("$make_clips" --long)" || fail "no long clip"
rm -f "$work/report"
mkdir -p "$work/config-second"
env -u QT_QPA_PLATFORM TARVEX_CONFIG_DIR="$work/config-second" HOME="$work" \
  TARVEX_STATE_REPORT="$work/report" XDG_RUNTIME_DIR="$work" \
  TARVEX_OPEN_COMMAND=true \
  "$tarvex" "$long_clip" >"$work/out" 2>&1 &
tarvex_pid=$!
one_row_checked() { [ -f "$work/report" ] && [ "$(grep -c '^checked' "$work/report")" -eq 1 ]; }
wait_for 60 one_row_checked || fail "the long clip was not added"
rm -f "$work/report"
"$press_keys" --window Tarvex alt+f s || fail "could not type"
long_name="$(basename "${long_clip%.*}")"
being_written() { ls -A "$out_folder" | grep -q "^\.${long_name}_(new)\.mp4\..*\.part$"; }
wait_for 60 being_written || fail "the long clip is not being converted: $(ls -A "$out_folder")"
sleep 0.3
end_tarvex
[ "$status" -eq 0 ] || fail "exit status $status after SIGTERM during a run"
if ls -A "$out_folder" | grep -q "$long_name"; then
  fail "a file cut short was left: $(ls -A "$out_folder")"
fi
grep -q "	Cancelled$" "$work/report" || fail "the row does not say Cancelled"
echo "tarvex converted both clips through Start on $DISPLAY, and a run ended by SIGTERM left no file cut short"
