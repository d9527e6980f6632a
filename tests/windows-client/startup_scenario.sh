#!/usr/bin/env bash
# startup_scenario.sh MIRLA_EXE ARTEFACTS: the first start of mirla.exe under Wine's X11 driver as a user
# has it from a shortcut (no usable standard handles): the start-up line, with Windows line ends, in
# %USERPROFILE%\dictation.log; a second start exits 1 and says why; the welcome dialog closed by a click
# writes .dictation.json with Windows line ends; the pill shows at the bottom of the screen.
# Runs on the display run_on_xvfb.sh gives it, in a Wine prefix of its own inside ARTEFACTS.
set -uo pipefail
exe="$1"; out="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
rm -rf "$out"; mkdir -p "$out"
export WINEPREFIX="$out/wineprefix"
source "$here/wine_scenario_support.sh"
start_prefix

# Legacy direct mode: a fixed key and address, so no sign-in window opens at the first start.
export DICTATION_SERVER_URL=http://127.0.0.1:9/transcribe DICTATION_API_KEY=scenario
startup_line="mirla by Kestrelwick gestart — CTRL+SHIFT = opnemen, rechtsklik op de pill of tray = menu."

# The null device on every standard stream counts as no stream at all: the log goes to the profile.
log="$profile/dictation.log"
wine "$exe" </dev/null >/dev/null 2>&1 &
wait_for 120 grep -qF "$startup_line" "$log" || fail "no start-up line in $log"
grep -qF "$startup_line"$'\r' "$log" || fail "the start-up line in $log does not end in CR LF"

wine "$exe" </dev/null >"$out/second-start.txt" 2>&1
status=$?
[ "$status" = 1 ] || fail "a second start exited $status, not 1"
grep -qF "Er draait al een Dictation-client." "$out/second-start.txt" || fail "the second start did not say why it stopped"

dialog=$(wait_for_window 60 "Welkom bij Mirla") || fail "no welcome dialog"
shot welcome
[ -e "$profile/.dictation.json" ] && fail ".dictation.json was written before the welcome dialog was closed"
# "Aan de slag" sits in the dialog's lower right corner, inside its margins.
eval "$(xdotool getwindowgeometry --shell "$dialog")"
xdotool mousemove --window "$dialog" $((WIDTH - 75)) $((HEIGHT - 40)) click 1
config="$profile/.dictation.json"
wait_for 20 test -s "$config" || fail "closing the welcome dialog wrote no $config"
cp "$config" "$out/dictation.json"
grep -q '"onboarded": *true' "$config" || fail "$config does not say onboarded: $(cat "$config")"
bare_lf=$(tr -d '\r' <"$config" | wc -l); crlf=$(grep -c $'\r$' "$config")
[ "$crlf" -gt 0 ] && [ "$crlf" = "$bare_lf" ] || fail "$config has $bare_lf lines, $crlf of them ending in CR LF"
wait_for 10 sh -c "! xdotool search --name 'Welkom bij Mirla' >/dev/null" || fail "the welcome dialog stayed open"

# The pill: the brand tile's green near the bottom centre of the screen.
sleep 1; shot pill
green=$(pixels_near "$out/pill.png" 480x200+400+824 '#1F3D2B')
[ "$green" -gt 50 ] || fail "the pill is not visible: $green pixels of the brand green near the bottom centre"
echo "startup scenario: passed ($green brand-green pixels in the pill); artefacts in $out"
