#!/usr/bin/env bash
# Runs one command on a private X display: starts Xvfb on a display number it picks itself (so runs in
# parallel never meet), with --wm also openbox for _NET_ACTIVE_WINDOW, runs the command and stops what it
# started by pid. The command's exit status is the script's.
#   run_on_xvfb.sh [--wm] [--] COMMAND [ARGS...]
set -uo pipefail

with_wm=0
while [ $# -gt 0 ]; do
  case "$1" in
    --wm) with_wm=1; shift ;;
    --) shift; break ;;
    -*) echo "run_on_xvfb: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: run_on_xvfb.sh [--wm] [--] COMMAND [ARGS...]" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/mirla-xvfb.XXXXXX")
xvfb_pid=""
wm_pid=""
stop_started() {
  for pid in $wm_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  wm_pid=""
  xvfb_pid=""
}
trap 'stop_started; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

# Each part of the desktop is waited for until it answers, up to MIRLA_TEST_WAIT_SECONDS (default 60): on a
# loaded machine (two cores, sanitizer builds beside) a start takes many seconds, on an idle one a moment.
wait_seconds="${MIRLA_TEST_WAIT_SECONDS:-60}"
wait_until() {  # wait_until COMMAND...: true once COMMAND succeeds, false after wait_seconds
  local deadline=$(($(date +%s) + wait_seconds))
  until "$@"; do
    [ "$(date +%s)" -lt "$deadline" ] || return 1
    sleep 0.05
  done
}
xvfb_running() { kill -0 "$xvfb_pid" 2>/dev/null; }
display_numbered() { grep -q '[0-9]' "$work/display" || ! xvfb_running; }
display_answers() { xprop -root -display "$DISPLAY" >/dev/null 2>&1; }
wm_answers() { xprop -root -display "$DISPLAY" _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

start_display() {
  : >"$work/display"
  # -displayfd: Xvfb takes the first free display and writes its number once it accepts clients.
  # -noreset: by default the server resets when its last client leaves and refuses connections while it
  # does, which failed openbox's start right after the readiness probe and would fail tests between two
  # programs.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  wait_until display_numbered && xvfb_running || return 1
  export DISPLAY=":$(tr -dc '0-9' <"$work/display")"
  wait_until display_answers || return 1
  [ "$with_wm" = 1 ] || return 0
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  wait_until wm_answers
}

# A start that fails (another run took the display at the same moment, a server that ended) is tried again.
started=0
for attempt in 1 2 3; do
  if start_display; then started=1; break; fi
  echo "run_on_xvfb: X display not usable (attempt $attempt):" >&2
  cat "$work/xvfb.log" "$work/openbox.log" 2>/dev/null >&2
  stop_started
done
[ "$started" = 1 ] || exit 1
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY

"$@"
