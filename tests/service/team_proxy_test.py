"""A team's set-up, run in the test's own network namespace: two real service instances on one PostgreSQL
server, nginx from Debian in front with the configuration in the tree and a certificate made for this run.
A sign-in through the proxy works on either instance, a killed instance leaves the team working, and
/healthz tells when the recognisers are loaded and when the database is gone.

team_proxy_test.py MIRLA_SERVICE NGINX_CONF; MIRLA_TEST_POSTGRES_URL names the database (with_postgres.sh)."""
import json
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_test_support import check, failures  # noqa: E402
from team_setup import PORTS, Team, plain_request, sign_in, stop_postgres, until_ready, wait  # noqa: E402

EMAIL, PASSWORD = "team@example.nl", "een-goed-wachtwoord"


def sign_in_checked(proxy, setup_code=""):
    """The browser's sign-in through the proxy with its steps checked: the access token, or None."""
    signed = sign_in(proxy, EMAIL, PASSWORD, setup_code)
    check(signed.secure_cookie, "behind the TLS proxy the form's cookie goes out Secure")
    check(signed.tokens is not None, f"the sign-in through the proxy ends in tokens ({signed.failed or 'ok'})")
    return signed.tokens["access_token"] if signed.tokens else None


def start(instance):
    """Waits for the instance to be ready; says what /healthz answered first."""
    first = until_ready(instance)
    # Under a sanitizer the models load and warm several times slower than in the normal build.
    check(first is not None, f"instance {instance.port} reports healthy once its recognisers are loaded")
    if first and first[0] == 503:  # answered while the models were still loading
        check(json.loads(first[1])["recognisers"] == "De herkenners worden nog geladen.",
              f"instance {instance.port} said its recognisers were loading: {first[1]}")
    check("[OK] herkenners geladen" in instance.log_text(), f"instance {instance.port} logs the load")


def main():
    program, conf = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="mirla-team-")
    os.chmod(work, 0o755)
    team = Team(program, conf, work)
    instances = team.instances
    try:
        # As the README's set-up goes: the first account is made while one instance runs, with its setup code.
        start(team.add_instance(PORTS[0]))
        proxy = team.start_proxy()
        check(wait(lambda: proxy.request("GET", "/healthz")[0] == 200, 10), "nginx passes /healthz on")
        check(sign_in_checked(proxy, instances[0].setup_code()) is not None,
              "the first account is made through the proxy")
        start(team.add_instance(PORTS[1]))
        # nginx found the second instance down a moment ago and tries it again after its fail_timeout.
        asked_directly = instances[1].served("GET /healthz 200")
        check(wait(lambda: proxy.request("GET", "/healthz")[0] == 200 and
                   instances[1].served("GET /healthz 200") > asked_directly, 15, step=0.5),
              "nginx sends requests to the second instance once it is up")

        token = sign_in_checked(proxy)
        check(token is not None, "signed in through the proxy")
        statuses = [proxy.request("GET", "/me", headers={"Authorization": f"Bearer {token}"})[0] for _ in range(6)]
        check(statuses == [200] * 6, f"the token works through the proxy on every request: {statuses}")
        for instance in instances:
            served = instance.served("GET /me 200")
            check(served >= 1, f"instance {instance.port} served the signed-in user ({served} times)")
        signed_on = [inst.served("POST /login 303") for inst in instances]
        check(sum(signed_on) == 2, f"each sign-in landed on one instance ({signed_on})")

        status, _, body = proxy.request("GET", "/metrics")
        check(status == 404 and "mirla_" not in body, f"the proxy keeps /metrics to itself ({status})")
        status, body = plain_request(PORTS[0], "GET", "/metrics")
        check(status == 200 and 'route="/me",status="200"' in body,
              f"an instance answers /metrics on loopback ({status})")
        status, body = plain_request(PORTS[0], "GET", "/metrics", {"X-Forwarded-For": "203.0.113.9"})
        check(status == 404, f"a forwarded /metrics is refused by the instance too ({status})")

        instances[0].kill()
        statuses = [proxy.request("GET", "/me", headers={"Authorization": f"Bearer {token}"})[0] for _ in range(6)]
        check(statuses == [200] * 6, f"with one instance killed every request still works: {statuses}")

        stop_postgres()
        status, body = instances[1].health()
        check(status == 503 and json.loads(body).get("database") == "De database is niet bereikbaar.",
              f"/healthz reports the stopped database: {status} {body}")
        check("[!] GET /healthz: database niet bereikbaar" in instances[1].log_text(), "the reason is in the log")
    finally:
        team.stop()
        shutil.rmtree(work, ignore_errors=True)
    print("FAILED: " + "; ".join(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
