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
# The local service behind the default base URL, started when nothing answers there yet.
base="${DICTATION_BASE_URL:-http://127.0.0.1:8750}"
if [[ "$base" =~ ^http://127\.0\.0\.1:([0-9]+)/?$ ]]; then
  port="${BASH_REMATCH[1]}"
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
    log="${XDG_STATE_HOME:-$HOME/.local/state}/mirla-service.log"
    mkdir -p "$(dirname "$log")"
    nohup "$here/build/mirla-service" --listen "127.0.0.1:$port" >>"$log" 2>&1 &
    for _ in $(seq 50); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      # Started without an upstream, the service has only its built-in recogniser, which knows English alone.
      echo "mirla-service draait zonder Whisper-server en herkent alleen Engels: kies 'Engels' onder Talen in het menu, of start mirla-service met --whisper-url en het adres van een Whisper-compatibele server."
    else
      echo "mirla-service start niet; zie $log" >&2
    fi
  fi
fi
exec "$here/build/mirla" "$@"
