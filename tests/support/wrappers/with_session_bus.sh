#!/bin/sh
# Runs the given command inside a private D-Bus session whose accessibility bus is up. The session's bus
# activation starts at-spi-bus-launcher on the first call to org.a11y.Bus; on a loaded machine (two cores,
# sanitizer builds beside) that takes many seconds, so the command starts once the bus answers, not after a
# fixed time. MIRLA_TEST_WAIT_SECONDS bounds the wait (default 120).
exec dbus-run-session -- sh -c '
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
' with_session_bus "$@"
