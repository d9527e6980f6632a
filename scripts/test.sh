#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite: the concurrency tests under
# ThreadSanitizer, everything under AddressSanitizer and UndefinedBehaviorSanitizer, everything in the
# normal build (whose client is build/mirla), and the Windows tier under Wine. Ends with one line per tier
# (its result, wall and CPU time) and the whole command's.
#
# The Windows libraries (scripts/windows-deps.sh, the longest build of a machine's first run and a no-op
# after it) build from the start beside the Linux tiers, at the lowest CPU and I/O priority: they take the
# cores that the Linux tests leave idle while waiting on displays, timers and services, and give them back
# to any Linux build or test that wants them. MIRLA_TEST_SERIAL=1 leaves them to the Windows tier, alone.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/install-deps.sh" || exit 1

# CPU time (user + system, seconds) of this shell's finished children: the tiers run as its children, so
# the difference around one is its CPU time. Servers that detach (wineserver, dbus) are not counted. $$,
# not $BASHPID: inside $(...) the latter names the substitution's shell.
children_cpu() { awk -v tck="$(getconf CLK_TCK)" '{ printf "%d\n", ($16 + $17) / tck }' "/proc/$$/stat"; }
descendants() { local p; for p in $(pgrep -P "$1"); do echo "$p"; descendants "$p"; done; }
duration() { printf '%dm%02ds' $(($1 / 60)) $(($1 % 60)); }
t_start=$(date +%s)
cpu_start=$(children_cpu)

results=()
failed=()
tier() {
  local name="$1"; shift
  echo "=== $name"
  local t0 c0 rc=0 status=passed
  t0=$(date +%s); c0=$(children_cpu)
  "$@" || rc=$?
  [ "$rc" -eq 0 ] || { status="FAILED (exit $rc)"; failed+=("$name"); }
  results+=("$(printf '%-18s %-18s wall %8s  cpu %8s' "$name" "$status" "$(duration $(( $(date +%s) - t0 )))" \
    "$(duration $(( $(children_cpu) - c0 )))")")
}

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export LSAN_OPTIONS="suppressions=$here/tests/sanitizer/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

deps_log="$(mktemp /tmp/mirla-windows-deps.XXXXXX.log)"
deps_pid=""
if [ "${MIRLA_TEST_SERIAL:-0}" != 1 ]; then
  echo "=== Windows libraries: building in the background (log $deps_log)"
  nice -n 19 ionice -c 3 bash "$here/scripts/windows-deps.sh" >"$deps_log" 2>&1 &
  deps_pid=$!
  # A background job ignores the terminal's Ctrl-C: it ends with the command. The next run continues
  # after its last finished package.
  trap '[ -n "$deps_pid" ] && kill $deps_pid $(descendants $deps_pid) 2>/dev/null' EXIT
fi

# Checks of the tree, not tests: every include follows the rooms' order, every C/C++ file matches
# .clang-format. Seconds; a failure is listed with the tiers.
tier "Layers and format" bash -c "python3 '$here/scripts/check_layers.py' '$here' && bash '$here/scripts/check_format.sh'"

# Every tier's tests run side by side: each that starts a client or a server has a network namespace of its
# own, and what they truly share carries a RESOURCE_LOCK. One per core, at most 8: the desktop tests each run
# a display server, a window manager and a client, and must not starve each other on a small machine.
jobs=$(nproc); [ "$jobs" -le 8 ] || jobs=8

# Only the concurrency tests run under ThreadSanitizer, so only they (and what they depend on) are built.
tsan_tier() (
  MIRLA_BUILD_TARGETS_OF_LABEL=concurrency bash "$here/scripts/build.sh" build-tsan -DMIRLA_SANITIZE=thread &&
    cd "$here/build-tsan" && ctest --output-on-failure -j "$jobs" -L concurrency
)
tier "ThreadSanitizer" tsan_tier
tier "AddressSanitizer" bash -c "bash '$here/scripts/build.sh' build-asan -DMIRLA_SANITIZE=address && cd '$here/build-asan' && ctest --output-on-failure -j $jobs -LE package"
tier "Normal build" bash -c "bash '$here/scripts/build.sh' build && cd '$here/build' && ctest --output-on-failure -j $jobs"

windows_tier() {
  if [ -n "$deps_pid" ]; then
    # What is left of the libraries' build now runs alone: back to normal priority (compilers started
    # from here on inherit it from make and ninja). Only root may lower a niceness; others wait longer.
    local pids rc=0
    pids="$(echo "$deps_pid"; descendants "$deps_pid")"
    renice -n 0 -p $pids >/dev/null 2>&1 && ionice -c 2 -n 4 -p $pids >/dev/null 2>&1 || true
    wait "$deps_pid" || rc=$?
    deps_pid=""
    cat "$deps_log"
    [ "$rc" -eq 0 ] || { echo "windows-deps.sh failed (exit $rc)"; return "$rc"; }
  fi
  bash "$here/scripts/test-windows.sh"
}
tier "Windows (Wine)" windows_tier
rm -f "$deps_log"

echo "=== summary"
printf '%s\n' "${results[@]}"
printf '%-18s %-18s wall %8s  cpu %8s\n' "whole command" "" "$(duration $(( $(date +%s) - t_start )))" \
  "$(duration $(( $(children_cpu) - cpu_start )))"
if [ ${#failed[@]} -gt 0 ]; then echo "failed tiers: ${failed[*]}"; exit 1; fi
echo "all tiers passed"
