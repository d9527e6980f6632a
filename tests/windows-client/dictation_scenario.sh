#!/usr/bin/env bash
# dictation_scenario.sh MIRLA_EXE TEXT_TARGET_EXE HOST_FIXTURES ARTEFACTS: Ctrl+Shift held through xdotool
# records the test microphone through Wine's ALSA driver; the fake service on loopback answers a text with
# non-ASCII characters, which arrives in a Win32 EDIT control, once by paste and once by typing. The fake has
# no streamed request: each run of the client streams once, meets 404 and sends the whole file.
# HOST_FIXTURES is the build machine's tests/fixtures folder (the ALSA test devices, the speech); MIRLA_FAKE_SERVICE
# names the build machine's fake_service program.
set -uo pipefail
exe="$1"; target_exe="$2"; fixtures="$3"; out="$4"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
rm -rf "$out"; mkdir -p "$out"
export WINEPREFIX="$out/wineprefix"
source "$here/wine_scenario_support.sh"
start_prefix
# Wine's ALSA driver, reading the test devices: its default capture device speaks the test audio.
wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d alsa /f </dev/null >/dev/null 2>&1
export ALSA_CONFIG_PATH="/usr/share/alsa/alsa.conf:$fixtures/test_microphone.conf"

text="Één café, graag — tot ziens."
"$MIRLA_FAKE_SERVICE" --record "$out/requests.json" --port-file "$out/port" \
  --answer "POST /transcribe={\"body\": {\"text\": \"$text\", \"raw_text\": \"$text\"}}" >"$out/fake_service.txt" 2>&1 &
service_pid=$!
trap 'shot last; kill $service_pid 2>/dev/null; wineserver -k >/dev/null 2>&1 || true' EXIT
wait_for 10 test -s "$out/port" || fail "the fake service did not start"
export DICTATION_BASE_URL="http://127.0.0.1:$(cat "$out/port")"
export DICTATION_SERVER_URL="$DICTATION_BASE_URL/transcribe" DICTATION_API_KEY=scenario
printf '{"onboarded": true}' >"$profile/.dictation.json"

start_text_target "$target_exe"

# dictate MODE: one hold of the hotkey with the client inserting in that mode; prints the target's text.
dictate() {
  local posts_before streams_before
  posts_before=$(grep -o '"/transcribe"' "$out/requests.json" 2>/dev/null | wc -l)
  streams_before=$(grep -o '"/transcribe/stream"' "$out/requests.json" 2>/dev/null | wc -l)
  DICTATION_INSERT="$1" wine "$exe" </dev/null >"$out/mirla-$1.log" 2>&1 &
  local client=$!
  wait_for 60 grep -q "gestart" "$out/mirla-$1.log" || fail "mirla.exe did not start: $(cat "$out/mirla-$1.log")"
  xdotool windowactivate --sync "$target" && xdotool mousemove --window "$target" 200 100 click 1
  sleep 0.5
  xdotool keydown ctrl keydown shift; sleep 2.5; shot "recording-$1"; xdotool keyup shift keyup ctrl
  wait_for 20 sh -c "[ \$(grep -o '\"/transcribe\"' '$out/requests.json' 2>/dev/null | wc -l) -gt $posts_before ]" ||
    fail "no recording reached the fake service ($1): $(cat "$out/mirla-$1.log")"
  local arrived=""
  for _ in $(seq 30); do
    arrived=$(read_target)
    [ "$arrived" = "$text" ] && break
    sleep 0.5
  done
  shot "inserted-$1"
  kill "$client"; wait "$client" 2>/dev/null
  [ "$arrived" = "$text" ] || fail "after inserting by $1 the target holds '$arrived', not '$text'"
  [ "$(grep -o '"/transcribe/stream"' "$out/requests.json" | wc -l)" = $((streams_before + 1)) ] ||
    fail "the dictation ($1) was not streamed first: $(cat "$out/mirla-$1.log")"
  python3 "$here/wav_holds_speech.py" "$out/requests.json" "$fixtures/spraak.raw" "$posts_before" |
    tee "$out/wav-check-$1.txt" || fail "the recording sent ($1) is not the test microphone's speech"
  typed_chars=$(( $(cat "$target_text.chars") - typed_before ))
  typed_before=$(cat "$target_text.chars")
}
typed_before=0

dictate paste
[ "$typed_chars" = 0 ] || fail "pasting came as $typed_chars typed characters"

# Emptied as a user would: the EDIT control selects from its end to its start.
xdotool windowactivate --sync "$target" && xdotool key ctrl+End ctrl+shift+Home Delete
[ -z "$(read_target)" ] || fail "the target could not be emptied: '$(read_target)'"
dictate type
text_chars=$(printf %s "$text" | python3 -c 'import sys; print(len(sys.stdin.read()))')
[ "$typed_chars" = "$text_chars" ] || fail "typing $text_chars characters came as $typed_chars typed characters"
echo "dictation scenario: passed ($(cat "$out/wav-check-type.txt")); artefacts in $out"
