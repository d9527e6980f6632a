#!/usr/bin/env bash
# startup_scenario.sh MIRLA_EXE ARTEFACTS: mirla.exe started as from Explorer (no standard handles) writes
# its start-up line into %USERPROFILE%\dictation.log with Windows line ends; a second start exits 1.
# Runs on the display run_on_xvfb.sh gives it, in a Wine prefix of its own inside ARTEFACTS.
set -uo pipefail
exe="$1"; out="$2"
rm -rf "$out"; mkdir -p "$out"
export WINEPREFIX="$out/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
fail() { echo "startup scenario: $*" >&2; echo "artefacts in $out" >&2; exit 1; }
shot() { import -window root -display "$DISPLAY" "$out/$1.png" 2>/dev/null || true; }

wineserver -p </dev/null >/dev/null 2>&1
trap 'shot last; wineserver -k >/dev/null 2>&1 || true' EXIT
wineboot -i </dev/null >"$out/wineboot.log" 2>&1
profile_win="$(wine cmd /c 'echo %USERPROFILE%' </dev/null 2>/dev/null | tr -d '\r')"
profile="$(winepath -u "$profile_win" 2>/dev/null)"
[ -d "$profile" ] || fail "no profile folder for '$profile_win'"
log="$profile/dictation.log"

# Legacy direct mode: a fixed key and address, so no sign-in window opens at the first start.
export DICTATION_SERVER_URL=http://127.0.0.1:9/transcribe DICTATION_API_KEY=scenario
startup_line="mirla by Kestrelwick gestart — CTRL+SHIFT = opnemen, rechtsklik op de pill of tray = menu."

# Closed descriptors become null standard handles, as for a program started from Explorer.
wine "$exe" </dev/null >&- 2>&- &
for _ in $(seq 120); do
  grep -qF "$startup_line" "$log" 2>/dev/null && break
  sleep 0.5
done
cp "$log" "$out/dictation.log" 2>/dev/null
grep -qF "$startup_line" "$log" 2>/dev/null || fail "no start-up line in $log"
grep -qF "$startup_line"$'\r' "$log" || fail "the start-up line does not end in CR LF"
shot running

wine "$exe" </dev/null >"$out/second-start.txt" 2>&1
status=$?
[ "$status" = 1 ] || fail "a second start exited $status, not 1"
grep -qF "Er draait al een Dictation-client." "$out/second-start.txt" || fail "the second start did not say why it stopped"
echo "startup scenario: passed; artefacts in $out"
