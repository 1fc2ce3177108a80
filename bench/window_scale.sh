#!/usr/bin/env bash
# The windows' side of batch_scale.sh: the main window (offscreen) with lists
# of COUNT one-second files, kept in its settings folder as the program keeps
# it, and Start converting them two at a time. Peak memory and descriptors
# must stay flat in the list's length. Run by hand from the source folder
# after a build:
#   bench/window_scale.sh [BUILD_FOLDER] [COUNT]...   # default: build 200 2000
# Prints one line per list: files, wall seconds from Start to the end of the
# run (inside the program), the whole process's wall seconds (adding the
# files included), peak resident memory (from /usr/bin/time), the most
# descriptors held at once (sampled from /proc every 20 ms) and the size of
# the kept list file.
set -euo pipefail
source "$(dirname "$0")/scale_common.sh"
build="${1:-build}"
shift || true
counts=("$@")
[ "${#counts[@]}" -gt 0 ] || counts=(200 2000)
cli="$build/cli/tarvex-cli"
runner="$build/bench/queue_bench"
for program in "$cli" "$runner"; do
  [ -x "$program" ] || { echo "no $program: build first" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

make_one_second_clip "$build" "$work"

for count in "${counts[@]}"; do
  prepare_list "$work" "$count"
  cp "$build/app/tarvexformat.ini" "$work/config/"
  # The profile, the output folder and two files at once, in the [settings]
  # section of the shipped settings file.
  awk -v out="$work/out" '
    /^\[/ { section = $0 }
    section == "[settings]" && /^(FormatCode|OutPutDir|filesAtOnce)=/ { next }
    { print }
    $0 == "[settings]" { print "FormatCode=602"; print "OutPutDir=" out; print "filesAtOnce=2" }
  ' "$build/app/tarvex.ini" >"$work/config/tarvex.ini"
  start=$(date +%s.%N)
  TARVEX_CONFIG_DIR="$work/config" HOME="$work" QT_QPA_PLATFORM=offscreen \
    SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy TARVEX_OPEN_COMMAND=true \
    /usr/bin/time -f '%M' -o "$work/rss" "$runner" --run "$work"/list/*.mp4 \
    >"$work/report" 2>"$work/log" &
  pid=$!
  most=$(most_descriptors_until_end "$pid")
  status=0
  wait "$pid" || status=$?
  end=$(date +%s.%N)
  converted=$(find "$work/out" -type f | wc -l)
  run_wall=$(awk '$1 == "wall" { print $2 }' "$work/report")
  printf 'files %5d  converted %5d  status %d  run %6.1f s  process %6.1f s  peak %6.1f MiB  descriptors %d  list %s bytes\n' \
    "$count" "$converted" "$status" "${run_wall:-0}" "$(echo "$end - $start" | bc)" \
    "$(echo "$(cat "$work/rss") / 1024" | bc -l)" "$most" \
    "$(stat -c %s "$work/config/sourcelist.txt" 2>/dev/null || echo 0)"
done
