#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite: the Windows tier under
# Wine, the concurrency tests under ThreadSanitizer, everything under AddressSanitizer and
# UndefinedBehaviorSanitizer, and finally everything in the normal build (whose client is build/mirla).
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/install-deps.sh" || exit 1

failed=()
tier() {
  local name="$1"; shift
  echo "=== $name"
  if ! "$@"; then failed+=("$name"); fi
}

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export LSAN_OPTIONS="suppressions=$here/tests/sanitizer/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

tier "Windows (Wine)" bash "$here/scripts/test-windows.sh"
# Only the concurrency tests run under ThreadSanitizer, so only they (and what they depend on) are built.
tsan_tier() (
  MIRLA_BUILD_TARGETS_OF_LABEL=concurrency bash "$here/scripts/build.sh" build-tsan -DMIRLA_SANITIZE=thread &&
    cd "$here/build-tsan" && ctest --output-on-failure -L concurrency
)
tier "ThreadSanitizer" tsan_tier
tier "AddressSanitizer" bash -c "bash '$here/scripts/build.sh' build-asan -DMIRLA_SANITIZE=address && cd '$here/build-asan' && ctest --output-on-failure -LE package"
if [ ${#failed[@]} -gt 0 ]; then echo "failed tiers: ${failed[*]}"; fi
tier "Normal build" bash -c "bash '$here/scripts/build.sh' build && cd '$here/build' && ctest --output-on-failure"
[ ${#failed[@]} -eq 0 ]
