#!/usr/bin/env bash
# Installs what is missing, builds the client and starts it on the current X11 desktop.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$here/scripts/install-deps.sh"
bash "$here/scripts/build.sh" build
if [ -z "${DISPLAY:-}" ] || ! xdpyinfo >/dev/null 2>&1; then
  echo "Mirla kan niet starten: er is geen X11-beeldscherm (DISPLAY is leeg of onbereikbaar). Start Mirla vanuit een grafische sessie." >&2
  exit 1
fi
exec "$here/build/mirla" "$@"
