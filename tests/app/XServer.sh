# Sourced by the tests that run programs on an X server of their own: Xvfb on
# a free display, a window manager when the test needs one, the clean-up of
# what they started, and the failure and waiting helpers of the tests. The sourcing script sets `work` (a folder of its own)
# and calls stop_started from its EXIT trap.

xvfb_pid=""
wm_pid=""
tarvex_pid=""

# fail TEXT: ends the test with TEXT, the program's output ($work/out) and
# its state report ($work/report) when they exist.
fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/out" ] && cat "$work/out" >&2
  [ -f "$work/report" ] && cat "$work/report" >&2
  exit 1
}
# wait_for SECONDS COMMAND...: polls COMMAND every 0.1 s while the program
# started as $tarvex_pid runs.
wait_for() {
  local tenths=$(($1 * 10))
  shift
  for _ in $(seq "$tenths"); do
    "$@" && return 0
    kill -0 "$tarvex_pid" 2>/dev/null || fail "tarvex ended early"
    sleep 0.1
  done
  "$@"
}

# stop PID: ends a process this script started and waits for it; one that
# has not ended 20 s after the request (a program that hangs) is killed, so
# that a failing test reports its failure instead of running into its time
# limit.
stop() {
  kill "$1" 2>/dev/null || true
  for _ in $(seq 200); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$1" 2>/dev/null; then
    echo "process $1 did not end when asked: killed" >&2
    kill -KILL "$1" 2>/dev/null || true
  fi
  wait "$1" 2>/dev/null || true
}

# end_tarvex: asks the program started as $tarvex_pid to end (SIGTERM) and
# sets `status` to its exit status; a program that has not ended 30 s later
# fails the test.
end_tarvex() {
  kill -TERM "$tarvex_pid"
  for _ in $(seq 300); do
    kill -0 "$tarvex_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$tarvex_pid" 2>/dev/null && fail "tarvex did not end within 30 s of SIGTERM"
  status=0
  wait "$tarvex_pid" || status=$?
  tarvex_pid=""
}

# use_work_folder: a fresh folder in `work`, removed with everything the
# script started (the program as $tarvex_pid, the X server, the window
# manager) when the script ends.
use_work_folder() {
  work="$(mktemp -d)"
  tarvex_pid=""
  trap 'end_started; rm -rf "$work"' EXIT
}

# end_started: ends the program and the servers this script started.
end_started() {
  [ -n "$tarvex_pid" ] && stop "$tarvex_pid"
  stop_started
}

stop_started() {
  [ -n "$wm_pid" ] && stop "$wm_pid"
  [ -n "$xvfb_pid" ] && stop "$xvfb_pid"
  wm_pid=""
  xvfb_pid=""
}

# start_xvfb: Xvfb picks a free display number and writes it to the
# descriptor; DISPLAY names it afterwards. Fails when Xvfb does not start.
start_xvfb() {
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || return 1
  export DISPLAY=":$(head -n1 "$work/display")"
  # In a sanitized tree: libxkbcommon-x11 (opened by Qt's X11 platform) calls
  # strndup on counted, unterminated buffers, which strict string checks
  # report; the program's own code keeps every other check.
  if [ -n "${ASAN_OPTIONS:-}" ]; then export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"; fi
  # Also there: the player draws through SDL's software renderer into an X
  # image, without GL (SDL would put a GL texture behind it). Mesa's GL
  # compiles its shaders at run time and registers their unwind tables; an
  # allocation inside the unwinder then takes the slow unwinder the sanitized
  # tree asks for, which waits on the unwinder's own lock for ever. Mesa's
  # other rasterizer leaves blocks of its own at exit, from a module already
  # unloaded that no suppression can name. The player's code is the same for
  # every renderer; the normal tree plays through GL.
  if [ -n "${ASAN_OPTIONS:-}" ]; then export SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0; fi
}

# start_openbox: the window manager, as on a desktop; it announces itself on
# the root window once it manages it. Fails (with openbox's output in
# $work/openbox.out) when it does not come up.
start_openbox() {
  HOME="$work" openbox --sm-disable >"$work/openbox.out" 2>&1 &
  wm_pid=$!
  for _ in $(seq 300); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    kill -0 "$wm_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
