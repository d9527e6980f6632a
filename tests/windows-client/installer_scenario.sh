#!/usr/bin/env bash
# installer_scenario.sh MIRLA_EXE MIRLA_ICO VERSION NEWER_VERSION TEXT_TARGET_EXE TEST_BROWSER_EXE
#   CREDENTIAL_PROBE_EXE HOST_FIXTURES ARTEFACTS
# Builds the MSI of VERSION and of NEWER_VERSION (the same mirla.exe), both signed with a certificate made
# here and time-stamped by a time-stamp server started here, and checks the signatures; then, in a fresh
# Wine prefix: a silent per-user install with SERVICE_URL (files, shortcut, Run entry, the user's
# DICTATION_BASE_URL), the client started from the shortcut signs in at that address and a dictation
# arrives; the newer package over it (one entry in the uninstall list, the user's files unchanged); removal
# while the client runs (program, shortcut, Run entry gone, the user's files kept); AUTOSTART=0 (no Run
# entry) and ALLUSERS=1 (Program Files, the machine's Start menu and Run key).
set -uo pipefail
exe="$1"; icon="$2"; version="$3"; newer="$4"; target_exe="$5"; browser_exe="$6"; probe_exe="$7"
fixtures="$8"; out="$9"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
packaging="$here/../../packaging/windows"
rm -rf "$out"; mkdir -p "$out"
export WINEPREFIX="$out/wineprefix"
source "$here/wine_scenario_support.sh"
# winemenubuilder would turn the Start-menu shortcut into an entry of the Linux desktop's menu.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d"
started=$(date +%s)

# A throw-away code-signing certificate; its password sits in a file, as a publisher's would.
certs="$out/certificate"; mkdir -p "$certs"
printf 'wegwerp-%s' "$RANDOM$RANDOM" >"$certs/password"
openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -nodes -subj "/CN=Kestrelwick test/O=Kestrelwick" \
  -addext "extendedKeyUsage=codeSigning" -keyout "$certs/key.pem" -out "$certs/cert.pem" >"$certs/openssl.txt" 2>&1 ||
  fail "openssl made no certificate: $(cat "$certs/openssl.txt")"
openssl pkcs12 -export -inkey "$certs/key.pem" -in "$certs/cert.pem" -passout "file:$certs/password" \
  -out "$certs/test.pfx" >>"$certs/openssl.txt" 2>&1 || fail "openssl made no PKCS#12 file"
# The time stamps come from a time-stamp server of this network namespace.
python3 "$here/timestamp_authority.py" "$out/timestamps" 2>"$out/timestamps.txt" &
tsa_pid=$!
trap 'kill $tsa_pid 2>/dev/null' EXIT
wait_for 20 test -s "$out/timestamps/port" || fail "the time-stamp server did not start: $(cat "$out/timestamps.txt")"
signing=(--certificate "$certs/test.pfx" --password-file "$certs/password"
  --timestamp "http://127.0.0.1:$(cat "$out/timestamps/port")")
for v in "$version" "$newer"; do
  bash "$packaging/build-msi.sh" --version "$v" --exe "$exe" --icon "$icon" --out "$out" "${signing[@]}" \
    >"$out/build-$v.txt" 2>&1 || fail "build-msi.sh $v failed: $(cat "$out/build-$v.txt")"
done
msi="$out/mirla-$version-x64.msi"; newer_msi="$out/mirla-$newer-x64.msi"
zip="$out/mirla-$version-x64-portable.zip"

verify() {  # verify FILE: a valid Authenticode signature by the test certificate, with a valid time stamp
  local report="$out/verify-$(basename "$1").txt"
  osslsigncode verify -CAfile "$certs/cert.pem" -TSA-CAfile "$out/timestamps/tsa.pem" -in "$1" >"$report" 2>&1 ||
    fail "the signature of $1 does not verify: $(cat "$report")"
  grep -q "Subject: /CN=Kestrelwick test/O=Kestrelwick$" "$report" || fail "$1 is not signed by the test certificate"
  # osslsigncode before 2.15 reports a time stamp that fails to verify and still exits 0.
  grep -qx "Timestamp Server Signature verification: ok" "$report" || fail "$1 carries no valid time stamp: $(cat "$report")"
}
verify "$msi"; verify "$newer_msi"
mkdir -p "$out/extracted" "$out/portable"
(cd "$out/extracted" && msiextract "$msi" >/dev/null) || fail "msiextract could not read $msi"
packed_exe=$(find "$out/extracted" -name mirla.exe | head -n1)
[ -n "$packed_exe" ] || fail "the MSI holds no mirla.exe"
verify "$packed_exe"
unzip -q "$zip" -d "$out/portable" || fail "the portable zip does not unpack"
for f in mirla.exe LEESMIJ.txt LICENTIE.txt; do
  [ -s "$out/portable/Mirla/$f" ] || fail "the portable zip lacks $f"
done
cmp -s "$packed_exe" "$out/portable/Mirla/mirla.exe" || fail "the portable mirla.exe differs from the MSI's"
[ "$(msiinfo export "$msi" Property | tr -d '\r' | awk -F'\t' '$1 == "ProductVersion" {print $2}')" = "$version" ] ||
  fail "the MSI's ProductVersion is not $version"
# The version resource: VS_VERSION_INFO's strings, UTF-16 in the file, each name followed by its value.
for entry in "ProductVersion=$version" CompanyName=Kestrelwick ProductName=Mirla FileDescription=Mirla; do
  strings -el -n 2 "$exe" | grep -A1 -x "${entry%%=*}" | tail -n1 | grep -qxF "${entry#*=}" ||
    fail "mirla.exe's version resource does not give ${entry%%=*} ${entry#*=}"
done
kill $tsa_pid
packages_done=$(date +%s)
echo "signed and checked: $(basename "$msi"), $(basename "$newer_msi"), the mirla.exe inside, $(basename "$zip")"

start_prefix
wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d alsa /f </dev/null >/dev/null 2>&1
export ALSA_CONFIG_PATH="/usr/share/alsa/alsa.conf:$fixtures/test_microphone.conf"
register_browser "$browser_exe"
export ACCEPT_BROWSER_LOG="$(windows_path "$out/browser.txt")"
text="Geïnstalleerd en wel."
start_signin_service msi "$text" "$text"
prefix_ready=$(date +%s)

msiexec_qn() {  # msiexec_qn LOG ARGS...: one silent msiexec run, bounded, its log kept
  local log="$out/msiexec-$1.log"; shift
  timeout 300 wine msiexec "$@" /qn /l*v "$(windows_path "$log")" </dev/null >/dev/null 2>&1 ||
    fail "msiexec $* failed ($?): $(tail -n 20 "$log" 2>/dev/null)"
}
# reg_value KEY NAME: the data of one registry value, or nothing (and false) when it is not there.
reg_value() {
  wine reg query "$1" /v "$2" </dev/null 2>/dev/null | tr -d '\r' |
    awk -v name="$2" '$1 == name && $2 ~ /^REG_/ {sub(/^[ \t]*[^ \t]+[ \t]+REG_[A-Z_]+[ \t]+/, ""); print; found=1} END {exit !found}'
}
# The entries of the uninstall list ("Apps"; the user's and the machine's) called Mirla, one line each:
# its version, its publisher and whether it says how to uninstall it.
uninstall_entries() {
  for root in HKCU HKLM; do
    wine reg query "$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall" /s </dev/null 2>/dev/null
  done | tr -d '\r' | awk '
    function entry() { if (name == "Mirla") print version, publisher, (uninstall ? "uninstall" : "-") }
    /^HKEY_/ { entry(); name = version = publisher = uninstall = "" }
    $2 ~ /^REG_/ { value = $0; sub(/^[ \t]*[^ \t]+[ \t]+REG_[A-Z_]+[ \t]*/, "", value) }
    $1 == "DisplayName" { name = value } $1 == "DisplayVersion" { version = value }
    $1 == "Publisher" { publisher = value } $1 == "UninstallString" && value != "" { uninstall = 1 }
    END { entry() }'
}
# Wine's tasklist writes nothing into a pipe. Wine's processes show their Windows path to ps; other
# developers' prefixes may run one too, so only a mirla.exe of this prefix counts.
client_running() {
  local pid
  for pid in $(pgrep -f '\\mirla\.exe'); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && return 0
  done
  return 1
}
client_gone() { ! client_running; }
run_key='Software\Microsoft\Windows\CurrentVersion\Run'
user_dir="$profile/AppData/Local/Programs/Mirla"
user_menu="$profile/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Mirla.lnk"

# 1. The silent per-user install with the team's address.
msiexec_qn install /i "$(windows_path "$msi")" SERVICE_URL="$base"
[ -f "$user_dir/mirla.exe" ] || fail "no mirla.exe in %LOCALAPPDATA%\\Programs\\Mirla: $(find "$profile" -iname mirla.exe)"
cmp -s "$user_dir/mirla.exe" "$packed_exe" || fail "the installed mirla.exe is not the signed one"
[ -f "$user_menu" ] || fail "no Start-menu shortcut Mirla: $(find "$WINEPREFIX/drive_c" -iname '*.lnk')"
strings "$user_menu" | grep -qi 'Programs\\Mirla\\mirla.exe' || fail "the shortcut does not point at the installed mirla.exe"
# Its icon: the installer's copy of the brand mark, named in the link in UTF-16.
shortcut_icon=$(strings -el "$user_menu" | grep -o '[A-Z]:\\.*\\mirla\.ico$' | head -n1)
[ -n "$shortcut_icon" ] && cmp -s "$(winepath -u "$shortcut_icon" 2>/dev/null)" "$icon" ||
  fail "the shortcut's icon '$shortcut_icon' is not the brand mark"
installed_exe_win="$(windows_path "$user_dir/mirla.exe")"
[ "$(reg_value "HKCU\\$run_key" Mirla)" = "\"$installed_exe_win\"" ] ||
  fail "the Run entry is '$(reg_value "HKCU\\$run_key" Mirla)', not the installed mirla.exe"
[ "$(reg_value 'HKCU\Environment' DICTATION_BASE_URL)" = "$base" ] ||
  fail "HKCU\\Environment holds DICTATION_BASE_URL '$(reg_value 'HKCU\Environment' DICTATION_BASE_URL)', not $base"
[ "$(uninstall_entries)" = "$version Kestrelwick uninstall" ] ||
  fail "the uninstall list holds '$(uninstall_entries)', not one Mirla $version by Kestrelwick with an uninstall"
echo "installed per user: files, shortcut with the brand icon, Run entry, DICTATION_BASE_URL=$base, one uninstall entry"

# 2. The client started from the shortcut takes its address from the user's environment: it signs in there
# and a dictation arrives in the text target. The environment here has no DICTATION_* of its own.
printf '{"onboarded": true}' >"$profile/.dictation.json"
# The user's log from before; a client may append to it, nothing may take it.
printf '[--] van voor de installatie\r\n' >"$profile/dictation.log"
log_kept() { head -n1 "$profile/dictation.log" 2>/dev/null | grep -qxF $'[--] van voor de installatie\r'; }
start_text_target "$target_exe"
# start.exe opens the .lnk through ShellExecuteEx, as Explorer's Start menu does.
start_from_shortcut() {
  wine start /unix "$user_menu" </dev/null >"$out/start.txt" 2>&1 || fail "start could not open the shortcut: $(cat "$out/start.txt")"
  wait_for 60 client_running || fail "the shortcut started no mirla.exe: $(cat "$out/start.txt")"
}
start_from_shortcut
wait_for 60 grep -q "^open $base/login?redirect_uri=" "$out/browser.txt" ||
  fail "the installed client did not send the browser to $base: $(cat "$out/browser.txt" 2>/dev/null)"
wait_for 20 grep -q '"/auth/exchange"' "$out/requests.json" || fail "no code exchange reached $base"
wait_for 20 sh -c "wine '$probe_exe' 2>/dev/null | grep -q vernieuw-msi" || fail "the sign-in left no tokens in the Credential Manager"
xdotool windowactivate --sync "$target" && xdotool mousemove --window "$target" 200 100 click 1
sleep 0.5
xdotool keydown ctrl keydown shift; sleep 2.5; xdotool keyup shift keyup ctrl
wait_for 20 grep -q '"/transcribe"' "$out/requests.json" || fail "no dictation reached $base: $(cat "$out/start.txt")"
arrived=""
for _ in $(seq 30); do
  arrived=$(read_target)
  [ "$arrived" = "$text" ] && break
  sleep 0.5
done
shot dictated
[ "$arrived" = "$text" ] || fail "the text target holds '$arrived', not '$text'"
echo "the client from the shortcut signed in at $base and its dictation arrived"

# 3. The newer package over it while the client runs, with no options: asked to close, replaced in place.
wait_for 10 test -s "$profile/.dictation-history.jsonl" || fail "the dictation left no history"
(cd "$profile" && sha256sum .dictation.json .dictation-history.jsonl) >"$out/user-files.sha256"
msiexec_qn upgrade /i "$(windows_path "$newer_msi")"
wait_for 20 client_gone || fail "the running client was not closed by the upgrade"
[ "$(uninstall_entries)" = "$newer Kestrelwick uninstall" ] || fail "after the upgrade the uninstall list holds '$(uninstall_entries)', not one Mirla $newer"
[ -f "$user_dir/mirla.exe" ] && [ -f "$user_menu" ] || fail "the upgrade left no program or no shortcut"
[ -n "$(reg_value "HKCU\\$run_key" Mirla)" ] || fail "the upgrade dropped the Run entry"
[ "$(reg_value 'HKCU\Environment' DICTATION_BASE_URL)" = "$base" ] || fail "the upgrade did not keep DICTATION_BASE_URL"
(cd "$profile" && sha256sum -c --quiet "$out/user-files.sha256") || fail "the upgrade changed the user's settings or history"
log_kept || fail "the upgrade took the user's log"
echo "upgraded to $newer in place: one uninstall entry, the running client closed, the user's files unchanged"

# 4. Removal while the client runs: it is asked to close; the program, the shortcut, the Run entry and the
# address go; the user's own files stay.
start_from_shortcut
msiexec_qn remove /x "$(windows_path "$newer_msi")"
wait_for 20 client_gone || fail "the running client was not closed by the removal"
[ ! -e "$user_dir" ] || fail "the program folder is still there: $(ls "$user_dir")"
[ ! -e "$user_menu" ] || fail "the shortcut is still there"
reg_value "HKCU\\$run_key" Mirla >/dev/null && fail "the Run entry is still there"
reg_value 'HKCU\Environment' DICTATION_BASE_URL >/dev/null && fail "DICTATION_BASE_URL is still set"
[ -z "$(uninstall_entries)" ] || fail "the uninstall list still holds '$(uninstall_entries)'"
(cd "$profile" && sha256sum -c --quiet "$out/user-files.sha256") || fail "removal touched the user's settings or history"
log_kept || fail "removal took the user's log"
wine "$probe_exe" 2>/dev/null | grep -q vernieuw-msi || fail "removal took the sign-in from the Credential Manager"
echo "removed: the running client closed; program, shortcut, Run entry, address gone; settings, history, log and sign-in kept"

# 5. AUTOSTART=0: everything but the Run entry.
msiexec_qn no-autostart /i "$(windows_path "$msi")" AUTOSTART=0
[ -f "$user_dir/mirla.exe" ] && [ -f "$user_menu" ] || fail "AUTOSTART=0 installed no program or no shortcut"
reg_value "HKCU\\$run_key" Mirla >/dev/null && fail "AUTOSTART=0 wrote a Run entry"
reg_value 'HKCU\Environment' DICTATION_BASE_URL >/dev/null && fail "an install without SERVICE_URL set DICTATION_BASE_URL"
msiexec_qn no-autostart-remove /x "$(windows_path "$msi")"
[ ! -e "$user_dir" ] || fail "the AUTOSTART=0 install was not removed"
echo "AUTOSTART=0: installed without a Run entry, and removed"

# 6. Per machine: Program Files, the machine's Start menu and Run key.
machine_dir="$WINEPREFIX/drive_c/Program Files/Mirla"
machine_menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Mirla.lnk"
msiexec_qn per-machine /i "$(windows_path "$msi")" ALLUSERS=1
[ -f "$machine_dir/mirla.exe" ] || fail "ALLUSERS=1 put no mirla.exe in Program Files: $(find "$WINEPREFIX/drive_c" -iname mirla.exe)"
[ ! -e "$user_dir" ] || fail "ALLUSERS=1 also installed into the user's folder"
[ -f "$machine_menu" ] || fail "ALLUSERS=1 made no shortcut in the machine's Start menu: $(find "$WINEPREFIX/drive_c" -iname '*.lnk')"
[ "$(reg_value "HKLM\\$run_key" Mirla)" = "\"$(windows_path "$machine_dir/mirla.exe")\"" ] ||
  fail "the machine's Run entry is '$(reg_value "HKLM\\$run_key" Mirla)'"
[ "$(uninstall_entries)" = "$version Kestrelwick uninstall" ] || fail "ALLUSERS=1: the uninstall list holds '$(uninstall_entries)'"
msiexec_qn per-machine-remove /x "$(windows_path "$msi")"
[ ! -e "$machine_dir" ] && [ ! -e "$machine_menu" ] || fail "the per-machine install was not removed"
reg_value "HKLM\\$run_key" Mirla >/dev/null && fail "the machine's Run entry is still there"
echo "ALLUSERS=1: installed in Program Files for every user, and removed"

echo "installer scenario: passed; building and signing the packages $((packages_done - started)) s," \
  "the prefix and the service $((prefix_ready - packages_done)) s, the Wine part $(($(date +%s) - prefix_ready)) s;" \
  "artefacts in $out"
