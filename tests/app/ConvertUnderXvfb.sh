#!/usr/bin/env bash
# Runs the real tarvex on an X server of its own with two clips from the
# command line, presses Start from the keyboard (File menu, Start), waits for
# the end of the run in the program's state report, and reads both outputs
# back with tarvex-cli probe.
# Usage: ConvertUnderXvfb.sh TARVEX TARVEX_CLI MAKE_TWO_CLIPS PRESS_KEYS
set -euo pipefail
tarvex="$1"
cli="$2"
make_clips="$3"
press_keys="$4"

work="$(mktemp -d)"
xvfb_pid=""
tarvex_pid=""
cleanup() {
  [ -n "$tarvex_pid" ] && kill "$tarvex_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; [ -f "$work/out" ] && cat "$work/out" >&2; [ -f "$work/report" ] && cat "$work/report" >&2; exit 1; }

mapfile -t clips < <("$make_clips")
[ "${#clips[@]}" -eq 2 ] || fail "no test clips"

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"

mkdir -p "$work/config" "$work/out-folder"
printf '[settings]\nOutPutDir=%s\nFormatCode=604\n' "$work/out-folder" >"$work/config/tarvex.ini"
env -u QT_QPA_PLATFORM TARVEX_CONFIG_DIR="$work/config" HOME="$work" \
  TARVEX_STATE_REPORT="$work/report" XDG_RUNTIME_DIR="$work" \
  TARVEX_OPEN_COMMAND=true \
  "$tarvex" "${clips[0]}" "${clips[1]}" >"$work/out" 2>&1 &
tarvex_pid=$!

for _ in $(seq 300); do
  [ -f "$work/report" ] && [ "$(grep -c '^checked' "$work/report")" -eq 2 ] && break
  kill -0 "$tarvex_pid" 2>/dev/null || fail "tarvex ended early"
  sleep 0.1
done
[ "$(grep -c '^checked' "$work/report")" -eq 2 ] || fail "the clips were not added"
rm -f "$work/report"

# File menu, Start: the keyboard way a user has.
"$press_keys" alt+f s || fail "could not type"

# The report is written again at the end of the run.
for _ in $(seq 1200); do
  [ -f "$work/report" ] && break
  kill -0 "$tarvex_pid" 2>/dev/null || fail "tarvex ended during the run"
  sleep 0.1
done
[ -f "$work/report" ] || fail "the run did not end"
[ "$(grep -c '	100%$' "$work/report")" -eq 2 ] || fail "both rows must say 100%"

for clip in "${clips[@]}"; do
  name="$(basename "${clip%.*}")"
  out="$work/out-folder/${name}_(new).avi"
  [ -s "$out" ] || fail "no output $out: $(ls "$work/out-folder")"
  "$cli" probe "$out" >"$work/probe" 2>&1 || fail "probe of $out: $(cat "$work/probe")"
  grep -q "Duration: 00:00:0[12]" "$work/probe" || fail "duration of $out: $(cat "$work/probe")"
  grep -qi "mpeg4" "$work/probe" || fail "video codec of $out: $(cat "$work/probe")"
done

kill -TERM "$tarvex_pid"
status=0
wait "$tarvex_pid" || status=$?
tarvex_pid=""
[ "$status" -eq 0 ] || fail "exit status $status"
echo "tarvex converted both clips through Start on $DISPLAY"
