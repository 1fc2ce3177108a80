#!/usr/bin/env bash
# Runs one bench of two build folders in turns, so that both see the same
# minutes of the machine: the first build, the second, the second, the first,
# and so on for ROUNDS pairs. Each run's whole output goes to
# OUT/NAME.LABEL.N.txt and is printed with a header naming the build.
#   bench/compare_builds.sh BEFORE_BUILD AFTER_BUILD ROUNDS OUT BENCH [ARGS...]
# e.g. bench/compare_builds.sh ../old/build build 2 /tmp/cmp transcode_bench 10
set -euo pipefail
[ $# -ge 5 ] || { sed -n 2,7p "$0" >&2; exit 2; }
before="$1" after="$2" rounds="$3" out="$4" bench="$5"
shift 5
mkdir -p "$out"
for build in "$before" "$after"; do
  [ -x "$build/bench/$bench" ] || { echo "no $build/bench/$bench: build it first" >&2; exit 1; }
done

run() {
  local label="$1" build="$2" round="$3" file
  shift 3
  file="$out/$bench.$label.$round.txt"
  echo "=== $bench, $label ($build), round $round, load $(cut -d' ' -f1-3 /proc/loadavg)"
  "$build/bench/$bench" "$@" >"$file" 2>&1 || echo "(exit status $?)" >>"$file"
  cat "$file"
}

for round in $(seq "$rounds"); do
  if [ $((round % 2)) -eq 1 ]; then
    run before "$before" "$round" "$@"
    run after "$after" "$round" "$@"
  else
    run after "$after" "$round" "$@"
    run before "$before" "$round" "$@"
  fi
done
