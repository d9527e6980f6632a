# Sourced by the Windows client scenarios, after they set WINEPREFIX and out (their artefacts folder).
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
fail() { echo "$(basename "$0"): $*" >&2; echo "artefacts in $out" >&2; exit 1; }
shot() { import -window root -display "$DISPLAY" "$out/$1.png" 2>/dev/null || true; }
# The Windows name of a file: the prefix's drive_c is C:, and a fresh prefix maps Z: to /. Not winepath,
# which starts a Wine process for each name and under load has printed nothing (a removal then ran as
# "msiexec /x" alone).
windows_path() {
  local p="$1" drive=Z: c="$WINEPREFIX/drive_c"
  case "$p" in "$c"/*) drive=C:; p="${p#"$c"}" ;; esac
  printf '%s%s' "$drive" "${p//\//\\}"
}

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

# The user's browser, as Windows finds it for an http address. Windows reads a user's own registration
# from HKCU\Software\Classes; Wine 8's HKEY_CLASSES_ROOT shows only the machine's (there winebrowser,
# which would start the Linux desktop's browser), so the machine's gets the same command.
register_browser() {  # register_browser BROWSER_EXE
  for classes in 'HKCU\Software\Classes' 'HKLM\Software\Classes'; do
    wine reg add "$classes\http" /v "URL Protocol" /d "" /f </dev/null >/dev/null 2>&1
    wine reg add "$classes\http\shell\open\command" /ve /d "\"$(windows_path "$1")\" \"%1\"" /f \
      </dev/null >/dev/null 2>&1
  done
}

# start_text_target TEXT_TARGET_EXE: opens the Win32 EDIT control that dictations go into; sets target
# (its X window) and target_text (the file it answers into).
start_text_target() {
  target_text="$out/target.txt"
  wine "$1" "$(windows_path "$target_text")" </dev/null >"$out/text_target.txt" 2>&1 &
  target=$(wait_for_window 30 "Mirla tekstdoel") || fail "the text target did not open"
}
read_target() {  # the EDIT control's text, asked for through its request file
  rm -f "$target_text" "$target_text.chars"; : >"$target_text.request"
  wait_for 10 test ! -e "$target_text.request" || fail "the text target did not answer"
  cat "$target_text"
}

# start_signin_service TOKEN TEXT RAW_TEXT: the fake service (MIRLA_FAKE_SERVICE), which answers a browser
# sign-in with the tokens toegang-TOKEN and vernieuw-TOKEN and a dictation with TEXT; sets service_pid and
# base (its address), and stops it at exit.
start_signin_service() {
  "$MIRLA_FAKE_SERVICE" --record "$out/requests.json" --port-file "$out/port" \
    --answer 'GET /login={"body": "<p>Inloggen</p>", "content_type": "text/html"}' \
    --answer "POST /auth/exchange={\"body\": {\"access_token\": \"toegang-$1\", \"refresh_token\": \"vernieuw-$1\"}}" \
    --answer 'GET /me={"body": {"email": "ik@voorbeeld.nl"}}' \
    --answer "POST /transcribe={\"body\": {\"text\": \"$2\", \"raw_text\": \"$3\"}}" >"$out/fake_service.txt" 2>&1 &
  service_pid=$!
  trap 'shot last; kill $service_pid 2>/dev/null; wineserver -k >/dev/null 2>&1 || true' EXIT
  wait_for 10 test -s "$out/port" || fail "the fake service did not start"
  base="http://127.0.0.1:$(cat "$out/port")"
}
