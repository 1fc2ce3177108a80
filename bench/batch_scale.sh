#!/usr/bin/env bash
# The descriptors and the peak memory of `tarvex-cli convert --jobs 2` over
# lists of one-second files of different lengths: both must stay flat in the
# list's length. Run by hand from the source folder after a build:
#   bench/batch_scale.sh [BUILD_FOLDER] [COUNT]...   # default: build 20 200 2000
# Prints one line per list: files, wall seconds, peak resident memory of the
# converting process (from /usr/bin/time) and the most descriptors it held at
# once (sampled from /proc every 20 ms).
set -euo pipefail
source "$(dirname "$0")/scale_common.sh"
build="${1:-build}"
shift || true
counts=("$@")
[ "${#counts[@]}" -gt 0 ] || counts=(20 200 2000)
cli="$build/cli/tarvex-cli"
[ -x "$cli" ] || { echo "no $cli: build first" >&2; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

make_one_second_clip "$build" "$work"

for count in "${counts[@]}"; do
  prepare_list "$work" "$count"
  start=$(date +%s.%N)
  /usr/bin/time -f '%M' -o "$work/rss" \
    "$cli" convert --config-dir "$work/config" --profile 602 --output-dir "$work/out" --jobs 2 \
    "$work"/list/*.mp4 >"$work/log" 2>&1 &
  pid=$!
  most=$(most_descriptors_until_end "$pid")
  status=0
  wait "$pid" || status=$?
  end=$(date +%s.%N)
  done_count=$(grep -c ': done$' "$work/log" || true)
  printf 'files %5d  converted %5d  status %d  wall %6.1f s  peak %6.1f MiB  descriptors %d\n' \
    "$count" "$done_count" "$status" "$(echo "$end - $start" | bc)" \
    "$(echo "$(cat "$work/rss") / 1024" | bc -l)" "$most"
done
