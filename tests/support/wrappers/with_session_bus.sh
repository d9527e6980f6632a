#!/bin/sh
# Runs the given command inside a private D-Bus session whose accessibility bus is up. The session's bus
# activation starts at-spi-bus-launcher on the first call to org.a11y.Bus; on a loaded machine (two cores,
# sanitizer builds beside) that takes many seconds, so the command starts once the bus answers, not after a
# fixed time. MIRLA_TEST_WAIT_SECONDS bounds the wait (default 120).
#
# The launcher keeps its socket in $XDG_RUNTIME_DIR/at-spi/bus_<display number> (~/.cache without one):
# shared by every test, a test given a display number that another had just let go lost its accessibility
# bus when the other's launcher, ending late, removed "its" socket. So each session has a folder of its own.
set -eu
runtime=$(mktemp -d "${TMPDIR:-/tmp}/mirla-session-bus-XXXXXX")
trap 'rm -rf "$runtime"' EXIT INT TERM
status=0
XDG_RUNTIME_DIR="$runtime" dbus-run-session -- sh -c '
    deadline=$(( $(date +%s) + ${MIRLA_TEST_WAIT_SECONDS:-120} ))
    until dbus-send --session --print-reply --reply-timeout=10000 --dest=org.a11y.Bus /org/a11y/bus \
            org.a11y.Bus.GetAddress 2>/dev/null | grep -q "unix:"; do
        if [ "$(date +%s)" -ge "$deadline" ]; then
            echo "with_session_bus: the accessibility bus (org.a11y.Bus) did not answer in ${MIRLA_TEST_WAIT_SECONDS:-120} s" >&2
            exit 1
        fi
        sleep 0.1
    done
    exec "$@"
' with_session_bus "$@" || status=$?
exit "$status"
