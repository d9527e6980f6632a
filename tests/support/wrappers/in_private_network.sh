#!/usr/bin/env bash
# in_private_network.sh COMMAND...: runs COMMAND in a network namespace of its own with only loopback up,
# so that the client's machine-wide single-instance port and the fake service's port meet no other
# developer's client or test. Where namespaces are not allowed, it runs COMMAND as it is and says so.
if unshare --net true 2>/dev/null; then
  exec unshare --net bash -c 'ip link set lo up && exec "$@"' in_private_network "$@"
fi
echo "in_private_network: no network namespace allowed here; sharing the machine's loopback" >&2
exec "$@"
