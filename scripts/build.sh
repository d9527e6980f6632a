#!/usr/bin/env bash
# build.sh FOLDER [cmake options...]: configures (once) and builds the Linux client and its tests in FOLDER.
# With MIRLA_BUILD_TARGETS_OF_LABEL set, builds only the test programs of that ctest label (and what they
# depend on), for a tier that runs no other test.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$1"; shift
. "$here/scripts/ccache.sh"
# The launchers are given on every configure, so that a folder configured before ccache came (or after
# MIRLA_CCACHE=0) follows the current setting.
cmake -S "$here" -B "$here/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER_LAUNCHER="${CMAKE_C_COMPILER_LAUNCHER:-}" -DCMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER:-}" \
  "$@" >/dev/null
if [ -n "${MIRLA_BUILD_TARGETS_OF_LABEL:-}" ]; then
  mapfile -t targets < <(cd "$here/$dir" && ctest -N -L "$MIRLA_BUILD_TARGETS_OF_LABEL" | sed -n 's/^ *Test *#[0-9]*: //p')
  cmake --build "$here/$dir" --target "${targets[@]}"
else
  cmake --build "$here/$dir"
fi
