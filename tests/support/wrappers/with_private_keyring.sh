#!/bin/sh
# Runs the given command inside a private D-Bus session holding a fresh gnome-keyring, unlocked without a
# prompt, with a throw-away home: the tests never see the user's own keyring, and nothing is left behind.
# The keyring daemon ends by itself when the session's bus goes away.
set -eu
scratch=$(mktemp -d "${TMPDIR:-/tmp}/mirla-keyring-XXXXXX")
trap 'rm -rf "$scratch"' EXIT INT TERM
mkdir -m 700 "$scratch/run"
export HOME="$scratch" XDG_RUNTIME_DIR="$scratch/run" XDG_DATA_HOME="$scratch/data" \
    XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache"
unset DBUS_SESSION_BUS_ADDRESS DISPLAY
dbus-run-session -- sh -c '
    printf %s PASS | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    exec "$@"
' sh "$@"
