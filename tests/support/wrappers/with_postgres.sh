#!/usr/bin/env bash
# with_postgres.sh PROGRAM [ARGS...]: starts a private PostgreSQL server from Debian's postgresql package in a
# temporary folder, runs PROGRAM with MIRLA_TEST_POSTGRES_URL pointing at it, and removes the server after.
# initdb refuses to run as root, so as root the server runs as an unprivileged system user.
set -euo pipefail
bin=/usr/lib/postgresql/15/bin
[ -x "$bin/initdb" ] || { echo "with_postgres: $bin/initdb missing (postgresql-15)" >&2; exit 1; }
dir="$(mktemp -d /tmp/mirla-pg.XXXXXX)"
as=()
if [ "$(id -u)" -eq 0 ]; then
  id mirla-pgtest >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin mirla-pgtest
  chown mirla-pgtest "$dir"
  as=(runuser -u mirla-pgtest --)
fi
cleanup() { "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true; rm -rf "$dir"; }
trap cleanup EXIT
"${as[@]}" "$bin/initdb" -D "$dir/data" -U mirla -A trust --no-sync >/dev/null
# A socket in the private folder and no TCP port, so parallel runs never meet.
"${as[@]}" "$bin/pg_ctl" -D "$dir/data" -w -l "$dir/server.log" \
  -o "-k $dir -c listen_addresses='' -c fsync=off" start >/dev/null
"${as[@]}" "$bin/createdb" -h "$dir" -U mirla mirla_test
export MIRLA_TEST_POSTGRES_URL="postgresql://mirla@/mirla_test?host=$dir"
"$@"
