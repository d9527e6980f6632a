"""What the browser tests of the service share: the real mirla-service in a temporary folder, headless
Chromium, a stand-in for the client's loopback sign-in server, the client's API calls and plain checks."""
import http.server
import json
import os
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import urllib.error
import urllib.parse
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service as ChromeDriverService
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Service:
    """The real program on a free loopback port with its own SQLite file; its log is printed at the end."""

    def __init__(self, program, options=()):
        self.work = tempfile.mkdtemp(prefix="mirla-pages-")
        self.port = free_port()
        self.base = f"http://127.0.0.1:{self.port}"
        self.log = open(os.path.join(self.work, "service.log"), "w")
        self.process = subprocess.Popen(
            [program, "--listen", f"127.0.0.1:{self.port}", "--database", os.path.join(self.work, "m.sqlite3"),
             "--engine", "pocketsphinx", *options], stdout=self.log, stderr=self.log)
        for _ in range(50):
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.2).close()
                return
            except OSError:
                time.sleep(0.1)

    def log_text(self):
        return open(os.path.join(self.work, "service.log")).read()

    def stop(self):
        self.process.terminate()
        self.process.wait(10)
        self.log.close()
        text = self.log_text()
        print(text)
        check("Sanitizer" not in text and "runtime error:" not in text, "the service's log holds no sanitizer report")
        shutil.rmtree(self.work, ignore_errors=True)

    def api(self, method, path, body=None, token=None):
        """The client's view of an API call: (status, parsed JSON answer)."""
        headers = {"Content-Type": "application/json"}
        if token:
            headers["Authorization"] = "Bearer " + token
        data = json.dumps(body).encode() if body is not None else (b"" if method == "POST" else None)
        request = urllib.request.Request(self.base + path, data=data, headers=headers, method=method)
        try:
            with urllib.request.urlopen(request, timeout=10) as answer:
                return answer.status, json.load(answer)
        except urllib.error.HTTPError as refused:
            return refused.code, json.load(refused)


class Loopback:
    """Stands in for the client's one-request sign-in server: takes the code, sends the browser on."""

    def __init__(self, service):
        codes = self.codes = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                codes.extend(urllib.parse.parse_qs(urllib.parse.urlparse(self.path).query).get("code", []))
                self.send_response(302)
                self.send_header("Location", service.base + "/ingelogd")
                self.end_headers()

            def log_message(self, *args):
                pass

        self.server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.redirect = f"http://127.0.0.1:{self.server.server_address[1]}/cb"
        self.login_url = service.base + "/login?redirect_uri=" + urllib.parse.quote(self.redirect, safe="")

    def shutdown(self):
        self.server.shutdown()


def chromium(work, width=900, height=760):
    options = webdriver.ChromeOptions()
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", f"--window-size={width},{height}",
                 "--user-data-dir=" + os.path.join(work, "profile")]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(options=options, service=ChromeDriverService("/usr/bin/chromedriver"))
    driver.set_page_load_timeout(20)
    return driver


def fill_and_submit(driver, fields, button="button[type=submit]"):
    """Types each value into the field with that id and submits the form of the last one."""
    element = None
    for field_id, value in fields.items():
        element = driver.find_element(By.ID, field_id)
        element.clear()
        element.send_keys(value)
    element.find_element(By.XPATH, "ancestor::form").find_element(By.CSS_SELECTOR, button).click()


def wait_for(driver, condition, seconds=15):
    WebDriverWait(driver, seconds).until(lambda d: condition(d))


def full_page_screenshot(driver, path, width):
    """The whole page at `width` pixels, however long it is."""
    driver.set_window_size(width, 800)
    for _ in range(3):  # the page's height follows the width it was laid out at
        height = driver.execute_script("return document.documentElement.scrollHeight")
        if driver.execute_script("return window.innerHeight") >= height:
            break
        driver.set_window_size(width, driver.get_window_size()["height"] + height
                               - driver.execute_script("return window.innerHeight"))
    driver.execute_script("window.scrollTo(0, 0)")
    driver.save_screenshot(path)
