"""A team's set-up for the tests and the benchmark that need one: real service instances on the PostgreSQL
server of with_postgres.sh, nginx from Debian in front with the tree's configuration and a certificate made
for the run, and the browser's sign-in through the proxy. Everything listens on loopback; the callers run in
a network namespace of their own, where the fixed ports are free."""
import html
import http.client
import json
import os
import re
import signal
import ssl
import subprocess
import time
import urllib.parse

HOST = "mirla.example.nl"
PORTS = (8751, 8752)  # the ports the configuration names
PROXY_PORT = 8443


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
    """One mirla-service process on `port`; a restart appends to the same log."""

    def __init__(self, program, port, work, database, options=()):
        self.port = port
        self.log_path = os.path.join(work, f"instance-{port}.log")
        self.command = [program, "--listen", f"127.0.0.1:{port}", "--public", "--behind-proxy", "127.0.0.1",
                        "--database", database, "--host-name", HOST, *options]
        self.process = None
        self.launch()

    def launch(self):
        with open(self.log_path, "a") as log:
            self.process = subprocess.Popen(self.command, stdout=log, stderr=log)

    def kill(self):
        self.process.kill()
        self.process.wait(5)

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


def until_ready(instance, seconds=180):
    """Waits until /healthz says the instance is ready; the first answer it gave, or None when none came."""
    if not wait(lambda: instance.health()[0] is not None, 10):
        return None
    first = instance.health()
    return first if wait(lambda: instance.health()[0] == 200, seconds) else None


class Proxy:
    """nginx with the tree's configuration; only the certificate's paths, the listening ports and, when asked,
    the instances behind it differ."""

    def __init__(self, conf, work, ports=PORTS):
        self.work = work
        cert, key = os.path.join(work, "cert.pem"), os.path.join(work, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                        f"/CN={HOST}", "-addext", f"subjectAltName=DNS:{HOST},IP:127.0.0.1", "-keyout", key,
                        "-out", cert], check=True, capture_output=True)
        self.cert = cert
        self.context = ssl.create_default_context(cafile=cert)
        with open(conf) as f:
            site = f.read()
        servers = re.findall(r"^ *server 127\.0\.0\.1:\d+ .*\n", site, re.M)
        upstream = "".join(servers[0].replace(f":{PORTS[0]} ", f":{port} ") for port in ports)
        site = site.replace("".join(servers), upstream)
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

    def request(self, method, path, body=None, headers=None, timeout=15):
        """(status, headers, body) through TLS with the certificate checked; (None, {}, reason) on failure."""
        try:
            connection = http.client.HTTPSConnection("127.0.0.1", PROXY_PORT, timeout=timeout,
                                                     context=self.context)
            connection.request(method, path, body=body, headers={"Host": HOST, **(headers or {})})
            answer = connection.getresponse()
            headers = dict(answer.getheaders())
            if "Set-Cookie" in headers:  # one line per cookie
                headers["Set-Cookie"] = "\n".join(answer.msg.get_all("Set-Cookie"))
            return answer.status, headers, answer.read().decode()
        except (OSError, ssl.SSLError, http.client.HTTPException) as e:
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


FORM_POST = {"Sec-Fetch-Site": "same-origin", "Content-Type": "application/x-www-form-urlencoded"}


def cookie_pairs(headers):
    """The name=value of each cookie an answer sets."""
    return [line.split(";")[0] for line in headers.get("Set-Cookie", "").splitlines() if line]


def hidden_fields(page):
    return {name: html.unescape(value) for name, value in
            re.findall(r'<input type="hidden" name="([^"]+)" value="([^"]*)"', page)}


class SignIn:
    """How the browser's sign-in went: the client's token pair, or None and the step that failed."""

    def __init__(self, tokens=None, failed="", secure_cookie=False):
        self.tokens, self.failed, self.secure_cookie = tokens, failed, secure_cookie


def sign_in(proxy, email, password, setup_code="", redirect="http://127.0.0.1:5000/cb", own_password=None):
    """The pages' sign-in as a browser sends it (the first one, with the setup code, makes the account; one with a
    temporary password chooses `own_password` on the way), then the client's code exchange."""
    status, headers, page = proxy.request("GET", "/login?redirect_uri=" + urllib.parse.quote(redirect, safe=""))
    if status != 200:
        return SignIn(failed=f"GET /login {status}")
    secure = "; Secure" in headers.get("Set-Cookie", "")
    cookie = headers.get("Set-Cookie", "").split(";")[0]
    form = {**hidden_fields(page), "redirect_uri": redirect, "email": email, "password": password,
            "password2": password, "instelcode": setup_code}
    status, headers, page = proxy.request("POST", "/login", urllib.parse.urlencode(form),
                                          {"Cookie": cookie, **FORM_POST})
    if status == 200 and 'action="/wachtwoord-kiezen"' in page:
        status, headers, page = proxy.request(
            "POST", "/wachtwoord-kiezen", urllib.parse.urlencode({**hidden_fields(page), "wachtwoord": own_password or password}),
            {"Cookie": "; ".join(cookie_pairs(headers)), **FORM_POST})
    code = urllib.parse.parse_qs(urllib.parse.urlparse(headers.get("Location", "")).query).get("code", [""])[0]
    if status != 303 or not code:
        return SignIn(failed=f"POST /login {status}", secure_cookie=secure)
    status, _, body = proxy.request("POST", "/auth/exchange", json.dumps({"code": code, "redirect_uri": redirect}),
                                    {"Content-Type": "application/json"})
    if status != 200:
        return SignIn(failed=f"POST /auth/exchange {status}", secure_cookie=secure)
    return SignIn(tokens=json.loads(body), secure_cookie=secure)


def stop_postgres():
    """Stops the test's PostgreSQL server, as with_postgres.sh started it."""
    subprocess.run(postgres_user() + ["/usr/lib/postgresql/15/bin/pg_ctl", "-D", os.path.join(postgres_folder(), "data"),
                                      "-m", "fast", "-w", "stop"], check=True, capture_output=True)


def postgres_folder():
    return urllib.parse.parse_qs(urllib.parse.urlparse(os.environ["MIRLA_TEST_POSTGRES_URL"]).query)["host"][0]


def postgres_user():
    return ["runuser", "-u", "mirla-pgtest", "--"] if os.geteuid() == 0 else []


def psql(query):
    """The rows of `query` on the test's database, each a list of texts."""
    done = subprocess.run(postgres_user() + ["psql", "-h", postgres_folder(), "-U", "mirla", "-d", "mirla_test",
                                             "-At", "-F", "\t", "-c", query],
                          check=True, capture_output=True, text=True, timeout=60)
    return [line.split("\t") for line in done.stdout.splitlines()]


class Team:
    """The instances, the proxy and the work folder of one run; stop() ends every process it started."""

    def __init__(self, program, conf, work, ports=PORTS, options=()):
        self.program, self.conf, self.work, self.ports, self.options = program, conf, work, ports, options
        self.database = os.environ["MIRLA_TEST_POSTGRES_URL"]
        self.instances, self.proxy = [], None

    def add_instance(self, port):
        instance = Instance(self.program, port, self.work, self.database, self.options)
        self.instances.append(instance)
        return instance

    def start_proxy(self):
        self.proxy = Proxy(self.conf, self.work, self.ports)
        return self.proxy

    def stop(self, show_logs=True):
        if self.proxy:
            self.proxy.stop()
            if show_logs:
                print(self.proxy.error_log())
        for instance in self.instances:
            instance.stop()
            if show_logs:
                print(f"--- instance {instance.port}\n" + instance.log_text())
