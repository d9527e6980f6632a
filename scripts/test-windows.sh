#!/usr/bin/env bash
# The Windows tier: cross-builds the win32 backend and its tests with mingw-w64 and runs them under Wine,
# in a private prefix inside the build folder, with one wineserver for the whole run.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$here/build-win"
# The Windows libraries (long on a machine's first run, cached after). Only a finished prefix is used:
# the script never hands out a half-built one.
deps="$(bash "$here/scripts/windows-deps.sh" | tail -n1)"
# The compiler cache of build.sh; the fixtures built for the build machine inside take it from the
# environment.
. "$here/scripts/ccache.sh"
# Libraries of other build options are another prefix; the packages found in the old one stay in the
# cache of a configured folder, so it starts over (the compiler cache keeps that quick).
if [ -f "$dir/CMakeCache.txt" ] && ! grep -q "^Qt6_DIR:PATH=$deps/" "$dir/CMakeCache.txt"; then
  rm -f "$dir/CMakeCache.txt"
fi
cmake -S "$here" -B "$dir" -G Ninja --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER_LAUNCHER="${CMAKE_C_COMPILER_LAUNCHER:-}" -DCMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER:-}" \
  -DMIRLA_WINDOWS_CLIENT=ON -DMIRLA_WINDOWS_DEPS="$deps" >/dev/null
cmake --build "$dir"

export WINEPREFIX="$dir/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
# A cold Wine start costs seconds per process; one persistent server serves the set-up and every test.
# It must be the first server of the prefix: a second "wineserver -p" beside a running one fails.
wineserver -k >/dev/null 2>&1 || true
wineserver -p </dev/null >/dev/null 2>&1
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i </dev/null >/dev/null 2>&1
  # The null graphics driver: no display is needed, and none of the user's is touched.
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
fi
# The first Wine process of a server starts Wine's own services, which keep the output they were given
# open; started here on /dev/null they cannot hold ctest's pipe of the first test open.
wine cmd /c exit </dev/null >/dev/null 2>&1
# The scenarios each boot a prefix of their own in a network namespace of their own; the backend tests that
# share the prefix's desktop carry a RESOURCE_LOCK. As many side by side as the Linux tiers run.
jobs=$(nproc); [ "$jobs" -le 8 ] || jobs=8
cd "$dir" && ctest --output-on-failure -j "$jobs"
