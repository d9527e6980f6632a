#!/usr/bin/env bash
# startup_scenario.sh MIRLA_EXE ARTEFACTS: mirla.exe starts under Wine's X11 driver and writes its start-up
# line, with Windows line ends, to its redirected standard output; a second start exits 1 and says why.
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

# Legacy direct mode: a fixed key and address, so no sign-in window opens at the first start.
export DICTATION_SERVER_URL=http://127.0.0.1:9/transcribe DICTATION_API_KEY=scenario
startup_line="mirla by Kestrelwick gestart — CTRL+SHIFT = opnemen, rechtsklik op de pill of tray = menu."

log="$out/first-start.txt"
wine "$exe" </dev/null >"$log" 2>&1 &
for _ in $(seq 240); do
  grep -qF "$startup_line" "$log" 2>/dev/null && break
  sleep 0.5
done
grep -qF "$startup_line" "$log" || fail "no start-up line in $log"
grep -qF "$startup_line"$'\r' "$log" || fail "the start-up line does not end in CR LF"
shot running

wine "$exe" </dev/null >"$out/second-start.txt" 2>&1
status=$?
[ "$status" = 1 ] || fail "a second start exited $status, not 1"
grep -qF "Er draait al een Dictation-client." "$out/second-start.txt" || fail "the second start did not say why it stopped"
echo "startup scenario: passed; artefacts in $out"
