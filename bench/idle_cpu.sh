#!/usr/bin/env bash
# The idle client's CPU use and resident memory on Xvfb (openbox, xcompmgr, trayer), beside the bare
# translucent window, both running at the same time in each round. Prints percent of one core per round,
# the median of the rounds and the resident memory at the end of the last round.
#   bench/idle_cpu.sh BUILD_DIR [SECONDS_PER_ROUND] [ROUNDS]
set -euo pipefail
build=${1:?usage: idle_cpu.sh BUILD_DIR [SECONDS] [ROUNDS]}
seconds=${2:-30}
rounds=${3:-3}
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$build" && pwd)

if [ -z "${MIRLA_IDLE_CPU_ON_XVFB:-}" ]; then
  MIRLA_IDLE_CPU_ON_XVFB=1 exec "$here/../tests/support/wrappers/run_on_xvfb.sh" --wm -- dbus-run-session -- "$0" "$build" "$seconds" "$rounds"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/mirla-idle-cpu.XXXXXX")
pids=()
stop() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done; rm -rf "$work"; }
trap stop EXIT

xcompmgr >/dev/null 2>&1 & pids+=($!)
trayer --edge top --align right --widthtype request --height 24 --SetDockType true >/dev/null 2>&1 & pids+=($!)
sleep 1

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
hz=$(getconf CLK_TCK)
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
printf '{\r\n  "onboarded": true\r\n}' >"$work/home/.dictation.json"

client_cpu=()
bare_cpu=()
for round in $(seq "$rounds"); do
  HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" DICTATION_API_KEY=bench \
    DICTATION_SERVER_URL=http://127.0.0.1:9/transcribe "$build/mirla" >"$work/client.log" 2>&1 &
  client=$!
  "$build/bench/bare_translucent_window" >/dev/null 2>&1 &
  bare=$!
  pids+=($client $bare)
  sleep 3  # start-up is not idle
  c0=$(ticks $client); b0=$(ticks $bare)
  sleep "$seconds"
  c1=$(ticks $client); b1=$(ticks $bare)
  client_cpu+=("$(awk -v d=$((c1 - c0)) -v hz="$hz" -v s="$seconds" 'BEGIN { printf "%.2f", 100 * d / hz / s }')")
  bare_cpu+=("$(awk -v d=$((b1 - b0)) -v hz="$hz" -v s="$seconds" 'BEGIN { printf "%.2f", 100 * d / hz / s }')")
  client_rss=$(rss_kib $client); bare_rss=$(rss_kib $bare)
  printf 'round %d: client %s %%, bare window %s %% of one core over %d s\n' \
    "$round" "${client_cpu[-1]}" "${bare_cpu[-1]}" "$seconds"
  kill $client $bare; wait $client $bare 2>/dev/null || true
done
printf 'median of %d rounds: client %s %%, bare window %s %% of one core\n' "$rounds" \
  "$(printf '%s\n' "${client_cpu[@]}" | median)" "$(printf '%s\n' "${bare_cpu[@]}" | median)"
printf 'resident memory at the end of the last round: client %d KiB, bare window %d KiB\n' "$client_rss" "$bare_rss"
