"""Dictations through nginx to 1, 2 and 4 service instances on one PostgreSQL server: dictations per second,
release-to-text (request sent to answer) at the median and 99th percentile, the recognisers' queue on
/metrics, and the CPU that the instances, nginx and PostgreSQL each spent per dictation. A closed loop of
CLIENTS simulated clients, each signed in through the pages, sends goforward.raw (pocketsphinx-testdata) again
as soon as its answer came.

tests/support/wrappers/in_private_network.sh tests/support/wrappers/with_postgres.sh \\
    python3 bench/team_bench.py build/mirla-service src/service/nginx/mirla-team.conf [seconds] [clients]"""
import os
import shutil
import statistics
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "service"))
from team_client import Client, recording_wavs  # noqa: E402
from team_setup import Team, plain_request, postgres_folder, until_ready, wait  # noqa: E402

ADMIN = "beheer@example.nl"
FIRST_PORT = 8751


def cpu_seconds(pids):
    """User and system CPU of these processes so far."""
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            pass
    return total / os.sysconf("SC_CLK_TCK")


def postgres_pids():
    """The test server's processes: the ones whose command line names its data folder, and their children."""
    data = os.path.join(postgres_folder(), "data")
    parents = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if data.encode() in f.read():
                    parents.append(pid)
        except OSError:
            pass
    return parents + [child for pid in parents for child in children(pid)]


def children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return f.read().split()
    except OSError:
        return []


def queue_lengths(ports):
    total = 0
    for port in ports:
        status, body = plain_request(port, "GET", "/metrics")
        for line in body.splitlines() if status == 200 else []:
            if line.startswith("mirla_recogniser_queue_length "):
                total += int(float(line.split()[1]))
    return total


def run(program, conf, work, count, seconds, client_count):
    ports = tuple(range(FIRST_PORT, FIRST_PORT + count))
    team = Team(program, conf, work, ports)
    try:
        for port in ports:
            if until_ready(team.add_instance(port)) is None:
                raise RuntimeError(f"instance {port} did not get ready")
        proxy = team.start_proxy()
        if not wait(lambda: proxy.request("GET", "/healthz")[0] == 200, 10):
            raise RuntimeError("nginx did not pass /healthz on")
        clients = [Client(proxy, i, ADMIN) for i in range(client_count)]
        # The first run's instance prints the code that makes the account; later runs sign in to it.
        if not clients[0].sign_in(team.instances[0].setup_code()) or not all(c.sign_in() for c in clients[1:]):
            raise RuntimeError("a sign-in failed")
        wav = recording_wavs()["goforward"]
        for c in clients:  # one dictation each first, so that every decoder is made and warm
            c.dictate("goforward", wav)
            c.latencies.clear()
        pids = {"instances": [str(i.process.pid) for i in team.instances], "nginx": [str(team.proxy.process.pid)]
                + children(str(team.proxy.process.pid)), "postgres": postgres_pids()}
        before = {kind: cpu_seconds(p) for kind, p in pids.items()}
        stop_at = time.monotonic() + seconds
        samples = []

        def dictate_until_stop(client):
            while time.monotonic() < stop_at:
                client.dictate("goforward", wav)

        threads = [threading.Thread(target=dictate_until_stop, args=(c,)) for c in clients]
        started = time.monotonic()
        for thread in threads:
            thread.start()
        while time.monotonic() < stop_at:
            samples.append(queue_lengths(ports))
            time.sleep(0.5)
        for thread in threads:
            thread.join(120)
        elapsed = time.monotonic() - started
        used = {kind: cpu_seconds(p) - before[kind] for kind, p in pids.items()}
        latencies = sorted(t for c in clients for t in c.latencies)
        faults = [f for c in clients for f in c.faults]
        return {"instances": count, "dictations": len(latencies), "per_second": len(latencies) / elapsed,
                "p50": statistics.median(latencies), "p99": latencies[int(0.99 * (len(latencies) - 1))],
                "queue": samples, "cpu": {k: v / max(1, len(latencies)) for k, v in used.items()},
                "faults": len(faults)}
    finally:
        team.stop(show_logs=False)


def main():
    program, conf = sys.argv[1], sys.argv[2]
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 30
    client_count = int(sys.argv[4]) if len(sys.argv) > 4 else 16
    work = tempfile.mkdtemp(prefix="mirla-team-bench-")
    os.chmod(work, 0o755)
    try:
        # The machine's load tells how much of these cores other work took meanwhile.
        print(f"{client_count} clients in a closed loop, {seconds:.0f} s per row, on "
              f"{len(os.sched_getaffinity(0))} cores ({sorted(os.sched_getaffinity(0))}); load average "
              f"{os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
        print("| instances | dictations/s | p50 release-to-text | p99 | recogniser queue (mean / max) "
              "| CPU s per dictation: instances / nginx / PostgreSQL | failed |")
        print("|---|---|---|---|---|---|---|")
        for count in (1, 2, 4):
            r = run(program, conf, work, count, seconds, client_count)
            queue = r["queue"] or [0]
            print(f"| {count} | {r['per_second']:.1f} | {r['p50'] * 1000:.0f} ms | {r['p99'] * 1000:.0f} ms | "
                  f"{statistics.mean(queue):.1f} / {max(queue)} | {r['cpu']['instances']:.3f} / "
                  f"{r['cpu']['nginx']:.4f} / {r['cpu']['postgres']:.4f} | {r['faults']} |", flush=True)
        print(f"load average afterwards {os.getloadavg()[0]:.1f}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
