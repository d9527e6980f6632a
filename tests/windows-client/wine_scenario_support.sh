# Sourced by the Windows client scenarios, after they set WINEPREFIX and out (their artefacts folder).
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
fail() { echo "$(basename "$0"): $*" >&2; echo "artefacts in $out" >&2; exit 1; }
shot() { import -window root -display "$DISPLAY" "$out/$1.png" 2>/dev/null || true; }

wait_for() {  # wait_for SECONDS COMMAND...: true once COMMAND succeeds
  local tries=$(($1 * 10)); shift
  for _ in $(seq "$tries"); do
    "$@" 2>/dev/null && return 0
    sleep 0.1
  done
  "$@" 2>/dev/null
}

# Prints the X window of the first visible window with this title once there is one.
wait_for_window() {
  local id
  for _ in $(seq $(($1 * 10))); do
    id=$(xdotool search --onlyvisible --name "^$2\$" 2>/dev/null | head -n1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# pixels_near PNG WxH+X+Y '#RRGGBB': how many pixels of that region lie within a few steps of the colour
# (an alpha-blended edge or the X server's colour depth moves a channel by a step or two).
pixels_near() {
  convert "$1" -crop "$2" +repage -fuzz 1% -fill black +opaque "$3" -fill white -opaque "$3" \
    -format '%[fx:int(mean*w*h+0.5)]' info:
}

# A private wineserver for the prefix, booted fresh; stopped with whatever still runs in it at exit.
start_prefix() {
  wineserver -p </dev/null >/dev/null 2>&1
  trap 'shot last; wineserver -k >/dev/null 2>&1 || true' EXIT
  wineboot -i </dev/null >"$out/wineboot.log" 2>&1
  profile="$WINEPREFIX/drive_c/users/$(id -un)"
}
