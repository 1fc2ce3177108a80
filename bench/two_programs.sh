#!/usr/bin/env bash
# What two files at once can gain on this machine at all: the songs of
# queue_bench (six WAV and FLAC files of 150 to 240 s) into MP3 (profile 700)
#   one:   one `tarvex-cli convert --jobs 1` process, the six one after another;
#   jobs2: one process with `--jobs 2`;
#   two:   two `--jobs 1` processes started together, three songs each
#          (555 and 585 s of sound), sharing nothing but the machine.
# "two" is the floor of any way of converting two files at once here; the
# ratios to "one" are printed. Runs by hand after queue_bench made its songs:
#   bench/two_programs.sh [BUILD_FOLDER] [ROUNDS]   # default: build 3
set -euo pipefail
build="${1:-build}"
rounds="${2:-3}"
cli="$build/cli/tarvex-cli"
songs="$build/bench/queue-bench/songs"
[ -x "$cli" ] || { echo "no $cli: build first" >&2; exit 1; }
[ -e "$songs/s4-240s.flac" ] || { echo "no songs in $songs: run queue_bench songs first" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
first=("$songs/s4-240s.flac" "$songs/s6-165s.flac" "$songs/s1-150s.wav")
second=("$songs/s2-210s.flac" "$songs/s5-195s.wav" "$songs/s3-180s.wav")

convert() {  # OUT_NAME JOBS FILES...
  local out="$work/$1" jobs="$2"
  shift 2
  rm -rf "$out" "$work/config-${out##*/}"
  mkdir -p "$out" "$work/config-${out##*/}"
  "$cli" convert --config-dir "$work/config-${out##*/}" --profile 700 --output-dir "$out" \
    --jobs "$jobs" "$@" >"$out.log" 2>&1
}

seconds() { date +%s.%N; }

for round in $(seq "$rounds"); do
  start=$(seconds)
  convert one 1 "${first[@]}" "${second[@]}"
  one=$(echo "$(seconds) - $start" | bc)

  start=$(seconds)
  convert jobs2 2 "${first[@]}" "${second[@]}"
  jobs2=$(echo "$(seconds) - $start" | bc)

  start=$(seconds)
  convert two-a 1 "${first[@]}" &
  a=$!
  convert two-b 1 "${second[@]}" &
  b=$!
  wait "$a" "$b"
  two=$(echo "$(seconds) - $start" | bc)

  # 6 + 6 + 3 + 3 outputs when every conversion went through.
  converted=$(ls "$work"/one/*.mp3 "$work"/jobs2/*.mp3 "$work"/two-a/*.mp3 "$work"/two-b/*.mp3 |
    wc -l)
  printf 'round %d  load %s  one %.2f s  jobs2 %.2f s (%.3f)  two programs %.2f s (%.3f)  %d of 18 outputs\n' \
    "$round" "$(cut -d' ' -f1 /proc/loadavg)" "$one" "$jobs2" "$(echo "$jobs2 / $one" | bc -l)" \
    "$two" "$(echo "$two / $one" | bc -l)" "$converted"
done
