#!/usr/bin/env bash
# signin_scenario.sh MIRLA_EXE TEST_BROWSER_EXE CREDENTIAL_PROBE_EXE HOST_FIXTURES ARTEFACTS: the first start
# signed out opens the sign-in page through ShellExecuteW in the browser registered for http; the browser
# signs in through the client's loopback server; the tokens then sit in the Credential Manager and in no
# file of the prefix, and a dictation through the service's address is sent with them.
set -uo pipefail
exe="$1"; browser_exe="$2"; probe_exe="$3"; fixtures="$4"; out="$5"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
rm -rf "$out"; mkdir -p "$out"
export WINEPREFIX="$out/wineprefix"
source "$here/wine_scenario_support.sh"
start_prefix
wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d alsa /f </dev/null >/dev/null 2>&1
export ALSA_CONFIG_PATH="/usr/share/alsa/alsa.conf:$fixtures/test_microphone.conf"

register_browser "$browser_exe"
export ACCEPT_BROWSER_LOG="$(windows_path "$out/browser.txt")"

start_signin_service wine "Aangemeld." aangemeld
export DICTATION_BASE_URL="$base"
printf '{"onboarded": true}' >"$profile/.dictation.json"

wine "$exe" </dev/null >"$out/mirla.log" 2>&1 &
wait_for 60 grep -q "^redirected " "$out/browser.txt" || fail "the browser was not sent through the sign-in: $(cat "$out/browser.txt" "$out/mirla.log" 2>/dev/null)"
grep -q "^open $base/login?redirect_uri=http%3A%2F%2F127.0.0.1%3A[0-9]*%2F" "$out/browser.txt" ||
  fail "the browser opened something else than the sign-in page: $(cat "$out/browser.txt")"
grep -q "^GET http://127.0.0.1:[0-9]*/.*code=code-1 [0-9]* .*Je bent ingelogd" "$out/browser.txt" ||
  fail "the client's loopback server did not say it signed in: $(cat "$out/browser.txt")"
wait_for 20 grep -q '"/auth/exchange"' "$out/requests.json" || fail "no code exchange reached the service"
python3 -c 'import json, sys
exchange = [r for r in json.load(open(sys.argv[1])) if r["path"] == "/auth/exchange"][0]
sys.exit(0 if json.loads(exchange["body"]).get("code") == "code-1" else 1)' "$out/requests.json" ||
  fail "the exchange did not carry the browser's code"

wait_for 20 sh -c "wine '$probe_exe' 2>/dev/null | grep -q vernieuw-wine" ||
  fail "the refresh token is not in the Credential Manager: $(wine "$probe_exe" 2>&1)"
wine "$probe_exe" 2>&1 | sed 's/\(toegang\|vernieuw\)-wine/\1-…/g' >"$out/credentials.txt"
grep -q "toegang-wine" <(wine "$probe_exe" 2>&1) || fail "the access token is not in the Credential Manager"
# Wine keeps the Credential Manager in the registry files, encrypted; no file holds a token in clear.
in_files=$(grep -rl -e toegang-wine -e vernieuw-wine "$WINEPREFIX" 2>/dev/null)
[ -z "$in_files" ] || fail "a token lies in clear in: $in_files"

# Signed in, a dictation goes out with the access token.
xdotool keydown ctrl keydown shift; sleep 1.5; xdotool keyup shift keyup ctrl
wait_for 20 grep -q '"/transcribe"' "$out/requests.json" || fail "no dictation reached the service: $(cat "$out/mirla.log")"
python3 - "$out/requests.json" <<'PY' || fail "the dictation was not sent with the access token"
import json, sys
posts = [r for r in json.load(open(sys.argv[1])) if r["path"] == "/transcribe"]
auth = [v for k, v in posts[0]["headers"] if k.lower() == "authorization"]
print("transcribe authorisation:", auth and auth[0].replace("toegang-wine", "toegang-…"))
sys.exit(0 if auth == ["Bearer toegang-wine"] else 1)
PY
python3 "$here/wav_holds_speech.py" "$out/requests.json" "$fixtures/spraak.raw" 0 | tee "$out/wav-check.txt" ||
  fail "the dictation sent is not the test microphone's speech"
echo "signin scenario: passed; artefacts in $out"
