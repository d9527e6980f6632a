"""A team's set-up, run in the test's own network namespace: two real service instances on one PostgreSQL
server, nginx from Debian in front with the configuration in the tree and a certificate made for this run.
A sign-in through the proxy works on either instance, a killed instance leaves the team working, and
/healthz tells when the recognisers are loaded and when the database is gone.

team_proxy_test.py MIRLA_SERVICE NGINX_CONF; MIRLA_TEST_POSTGRES_URL names the database (with_postgres.sh)."""
import http.client
import json
import os
import re
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_test_support import check, failures  # noqa: E402

HOST = "mirla.example.nl"
PORTS = (8751, 8752)  # the ports the configuration names; free in this namespace
PROXY_PORT = 8443
EMAIL, PASSWORD = "team@example.nl", "een-goed-wachtwoord"


def wait(condition, seconds, step=0.1):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(step)
    return condition()


def plain_request(port, method, path, headers=None):
    """(status, body) of one request straight to an instance; (None, reason) when it cannot be reached."""
    try:
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        connection.request(method, path, headers=headers or {})
        answer = connection.getresponse()
        return answer.status, answer.read().decode()
    except OSError as e:
        return None, str(e)


class Instance:
    def __init__(self, program, port, work, database):
        self.port = port
        self.log_path = os.path.join(work, f"instance-{port}.log")
        with open(self.log_path, "w") as log:
            self.process = subprocess.Popen(
                [program, "--listen", f"127.0.0.1:{port}", "--public", "--behind-proxy", "127.0.0.1",
                 "--database", database, "--host-name", HOST, "--engine", "pocketsphinx"], stdout=log, stderr=log)

    def health(self):
        return plain_request(self.port, "GET", "/healthz")

    def setup_code(self):
        found = re.search(r"instelcode voor het eerste account: (\S+)", self.log_text())
        return found.group(1) if found else ""

    def served(self, request_and_status):
        """How many requests with this method, path and status the instance's log lines tell of."""
        return len(re.findall(r"^[\d-]+ [\d:]+ " + re.escape(request_and_status) + " ", self.log_text(), re.M))

    def log_text(self):
        with open(self.log_path) as log:
            return log.read()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(15)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(5)


class Proxy:
    """nginx with the tree's configuration; only the certificate's paths and the listening ports differ."""

    def __init__(self, conf, work):
        self.work = work
        cert, key = os.path.join(work, "cert.pem"), os.path.join(work, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                        f"/CN={HOST}", "-addext", f"subjectAltName=DNS:{HOST},IP:127.0.0.1", "-keyout", key,
                        "-out", cert], check=True, capture_output=True)
        self.cert = cert
        with open(conf) as f:
            site = f.read()
        site = (site.replace("/etc/ssl/mirla/fullchain.pem", cert).replace("/etc/ssl/mirla/privkey.pem", key)
                .replace("listen 443 ssl", f"listen {PROXY_PORT} ssl")
                .replace("listen [::]:443", f"listen [::]:{PROXY_PORT}")
                .replace("listen 80;", "listen 8080;").replace("listen [::]:80;", "listen [::]:8080;"))
        with open(os.path.join(work, "site.conf"), "w") as f:
            f.write(site)
        temp = "".join(f"{kind}_temp_path {work}/{kind};\n" for kind in
                       ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
        with open(os.path.join(work, "nginx.conf"), "w") as f:
            f.write(("user root;\n" if os.geteuid() == 0 else "") +
                    f"daemon off;\npid {work}/nginx.pid;\nerror_log {work}/error.log;\nworker_processes 1;\n"
                    f"events {{}}\nhttp {{\naccess_log {work}/access.log;\n{temp}include {work}/site.conf;\n}}\n")
        self.process = subprocess.Popen(["nginx", "-p", work, "-c", os.path.join(work, "nginx.conf"), "-e",
                                         os.path.join(work, "error.log")])

    def request(self, method, path, body=None, headers=None):
        """(status, headers, body) through TLS with the certificate checked; (None, {}, reason) on failure."""
        context = ssl.create_default_context(cafile=self.cert)
        try:
            connection = http.client.HTTPSConnection("127.0.0.1", PROXY_PORT, timeout=15, context=context)
            connection.request(method, path, body=body, headers={"Host": HOST, **(headers or {})})
            answer = connection.getresponse()
            return answer.status, dict(answer.getheaders()), answer.read().decode()
        except (OSError, ssl.SSLError) as e:
            return None, {}, str(e)

    def error_log(self):
        with open(os.path.join(self.work, "error.log")) as f:
            return f.read()

    def stop(self):
        self.process.send_signal(signal.SIGQUIT)
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(5)


def sign_in(proxy, setup_code=""):
    """The pages' sign-in as a browser sends it (the first one, with the setup code, makes the account), then
    the client's code exchange: the access token, or None."""
    redirect = "http://127.0.0.1:5000/cb"
    status, headers, page = proxy.request("GET", "/login?redirect_uri=" + urllib.parse.quote(redirect, safe=""))
    if status != 200:
        return None
    check("; Secure" in headers.get("Set-Cookie", ""), "behind the TLS proxy the form's cookie goes out Secure")
    cookie = headers.get("Set-Cookie", "").split(";")[0]
    csrf = re.search(r'name="csrf" value="([^"]*)"', page)
    form = urllib.parse.urlencode({"redirect_uri": redirect, "csrf": csrf.group(1) if csrf else "", "email": EMAIL,
                                   "password": PASSWORD, "password2": PASSWORD, "instelcode": setup_code})
    status, headers, _ = proxy.request("POST", "/login", form, {
        "Cookie": cookie, "Sec-Fetch-Site": "same-origin", "Content-Type": "application/x-www-form-urlencoded"})
    code = urllib.parse.parse_qs(urllib.parse.urlparse(headers.get("Location", "")).query).get("code", [""])[0]
    check(status == 303 and code, f"the sign-in form through the proxy sends the browser on with a code ({status})")
    status, _, body = proxy.request("POST", "/auth/exchange", json.dumps({"code": code, "redirect_uri": redirect}),
                                    {"Content-Type": "application/json"})
    check(status == 200, f"the code is exchanged for tokens through the proxy ({status})")
    return json.loads(body).get("access_token") if status == 200 else None


def stop_postgres():
    """Stops the test's PostgreSQL server, as with_postgres.sh started it."""
    folder = urllib.parse.parse_qs(urllib.parse.urlparse(os.environ["MIRLA_TEST_POSTGRES_URL"]).query)["host"][0]
    as_user = ["runuser", "-u", "mirla-pgtest", "--"] if os.geteuid() == 0 else []
    subprocess.run(as_user + ["/usr/lib/postgresql/15/bin/pg_ctl", "-D", os.path.join(folder, "data"), "-m", "fast",
                              "-w", "stop"], check=True, capture_output=True)


def start(instance):
    """Waits for the instance to answer and then to be ready; says what /healthz answered first."""
    check(wait(lambda: instance.health()[0] is not None, 10), f"instance {instance.port} answers")
    status, body = instance.health()
    # Under a sanitizer the models load and warm several times slower than in the normal build.
    check(wait(lambda: instance.health()[0] == 200, 180),
          f"instance {instance.port} reports healthy once its recognisers are loaded")
    if status == 503:  # answered while the models were still loading
        check(json.loads(body)["recognisers"] == "De herkenners worden nog geladen.",
              f"instance {instance.port} said its recognisers were loading: {body}")
    check("[OK] herkenners geladen" in instance.log_text(), f"instance {instance.port} logs the load")


def main():
    program, conf = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="mirla-team-")
    os.chmod(work, 0o755)
    database = os.environ["MIRLA_TEST_POSTGRES_URL"]
    instances = []
    proxy = None
    try:
        # As the README's set-up goes: the first account is made while one instance runs, with its setup code.
        instances.append(Instance(program, PORTS[0], work, database))
        start(instances[0])
        proxy = Proxy(conf, work)
        check(wait(lambda: proxy.request("GET", "/healthz")[0] == 200, 10), "nginx passes /healthz on")
        check(sign_in(proxy, instances[0].setup_code()) is not None, "the first account is made through the proxy")
        instances.append(Instance(program, PORTS[1], work, database))
        start(instances[1])
        # nginx found the second instance down a moment ago and tries it again after its fail_timeout.
        asked_directly = instances[1].served("GET /healthz 200")
        check(wait(lambda: proxy.request("GET", "/healthz")[0] == 200 and
                   instances[1].served("GET /healthz 200") > asked_directly, 15, step=0.5),
              "nginx sends requests to the second instance once it is up")

        token = sign_in(proxy)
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

        instances[0].process.kill()
        instances[0].process.wait(5)
        statuses = [proxy.request("GET", "/me", headers={"Authorization": f"Bearer {token}"})[0] for _ in range(6)]
        check(statuses == [200] * 6, f"with one instance killed every request still works: {statuses}")

        stop_postgres()
        status, body = instances[1].health()
        check(status == 503 and json.loads(body).get("database") == "De database is niet bereikbaar.",
              f"/healthz reports the stopped database: {status} {body}")
        check("[!] GET /healthz: database niet bereikbaar" in instances[1].log_text(), "the reason is in the log")
    finally:
        if proxy:
            proxy.stop()
            print(proxy.error_log())
        for instance in instances:
            instance.stop()
            print(f"--- instance {instance.port}\n" + instance.log_text())
        shutil.rmtree(work, ignore_errors=True)
    print("FAILED: " + "; ".join(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
