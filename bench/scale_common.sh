# Shared by batch_scale.sh and window_scale.sh (sourced, not run).

# Makes WORK/one.mp4, a one-second 160x120 H.264 clip with AAC, through the
# test support's own recipe (make_two_clips makes a 2 s one; the command line
# cuts it to 1 s).
make_one_second_clip() {
  local build="$1" work="$2" clip
  clip="$("$build/tests/app/make_two_clips" | head -n1)"
  "$build/cli/tarvex-cli" transcode "$clip" "$work/one.mp4" t=1 >/dev/null 2>&1
}

# Fills WORK/list/ with COUNT hard links to WORK/one.mp4, and empties the
# output and settings folders.
prepare_list() {
  local work="$1" count="$2" i
  rm -rf "$work/list" "$work/out" "$work/config"
  mkdir -p "$work/list" "$work/out" "$work/config"
  for i in $(seq "$count"); do ln "$work/one.mp4" "$work/list/clip$i.mp4"; done
}

# Waits for PID to end and prints the most descriptors it and its children
# held at once (sampled from /proc every 20 ms; a process that ends while it
# is counted counts nothing).
most_descriptors_until_end() {
  local pid="$1" most=0 n process
  while kill -0 "$pid" 2>/dev/null; do
    for process in "$pid" $(pgrep -P "$pid" || true); do
      n=$(ls "/proc/$process/fd" 2>/dev/null | wc -l) || n=0
      [ "$n" -gt "$most" ] && most=$n
    done
    sleep 0.02
  done
  echo "$most"
}
