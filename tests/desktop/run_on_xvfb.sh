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
stop_all() {
  for pid in $wm_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap stop_all EXIT
trap 'exit 130' INT TERM

# -displayfd makes Xvfb take the first free display and write its number once it accepts clients.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 200); do
  grep -q '[0-9]' "$work/display" 2>/dev/null && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.05
done
number=$(tr -dc '0-9' <"$work/display")
if [ -z "$number" ]; then
  echo "run_on_xvfb: Xvfb did not start:" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$number"
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY

if [ "$with_wm" = 1 ]; then
  openbox --sm-disable >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  for _ in $(seq 200); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.05
  done
  if ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
    echo "run_on_xvfb: openbox did not start:" >&2
    cat "$work/openbox.log" >&2
    exit 1
  fi
fi

"$@"
