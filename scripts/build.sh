#!/usr/bin/env bash
# build.sh FOLDER [cmake options...]: configures (once) and builds the Linux client and its tests in FOLDER.
# With MIRLA_BUILD_TARGETS_OF_LABEL set, builds only the test programs of that ctest label (and what they
# depend on), for a tier that runs no other test.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$1"; shift
cmake -S "$here" -B "$here/$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
if [ -n "${MIRLA_BUILD_TARGETS_OF_LABEL:-}" ]; then
  mapfile -t targets < <(cd "$here/$dir" && ctest -N -L "$MIRLA_BUILD_TARGETS_OF_LABEL" | sed -n 's/^ *Test *#[0-9]*: //p')
  cmake --build "$here/$dir" --target "${targets[@]}"
else
  cmake --build "$here/$dir"
fi
