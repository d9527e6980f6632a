#!/usr/bin/python3
"""The sign-in pages of the real mirla-service in headless Chromium: first account, the redirect to a
loopback /cb like the client's, the signed-in page, a refused redirect address and /app. One screenshot per
page goes into the folder given as the second argument."""
import http.server
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service as ChromeDriverService
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

service_program, shots = sys.argv[1], sys.argv[2]
os.makedirs(shots, exist_ok=True)
work = tempfile.mkdtemp(prefix="mirla-pages-")
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Loopback(http.server.BaseHTTPRequestHandler):
    """Stands in for the client's one-request sign-in server: takes the code, sends the browser on."""
    codes = []

    def do_GET(self):
        query = urllib.parse.parse_qs(urllib.parse.urlparse(self.path).query)
        Loopback.codes += query.get("code", [])
        self.send_response(302)
        self.send_header("Location", base + "/ingelogd")
        self.end_headers()

    def log_message(self, *args):
        pass


port = free_port()
base = f"http://127.0.0.1:{port}"
log = open(os.path.join(work, "service.log"), "w")
service = subprocess.Popen([service_program, "--listen", f"127.0.0.1:{port}", "--database",
                            os.path.join(work, "m.sqlite3"), "--engine", "pocketsphinx"], stdout=log, stderr=log)
loopback = http.server.HTTPServer(("127.0.0.1", 0), Loopback)
threading.Thread(target=loopback.serve_forever, daemon=True).start()
redirect = f"http://127.0.0.1:{loopback.server_address[1]}/cb"

options = webdriver.ChromeOptions()
for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--window-size=900,760",
             "--user-data-dir=" + os.path.join(work, "profile")]:
    options.add_argument(flag)
if os.geteuid() == 0:
    options.add_argument("--no-sandbox")
driver = None
try:
    for _ in range(50):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            break
        except OSError:
            time.sleep(0.1)
    driver = webdriver.Chrome(options=options, service=ChromeDriverService("/usr/bin/chromedriver"))
    driver.set_page_load_timeout(20)

    driver.get(base + "/login?redirect_uri=" + urllib.parse.quote(redirect, safe=""))
    driver.save_screenshot(os.path.join(shots, "1-account-aanmaken.png"))
    check("Account aanmaken" in driver.page_source, "first use shows the form that creates the account")
    driver.find_element(By.ID, "email").send_keys("ann@example.nl")
    driver.find_element(By.ID, "password").send_keys("een-goed-wachtwoord")
    driver.find_element(By.ID, "password2").send_keys("een-goed-wachtwoord")
    driver.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
    WebDriverWait(driver, 15).until(lambda d: d.current_url.endswith("/ingelogd"))
    driver.save_screenshot(os.path.join(shots, "2-ingelogd.png"))
    check("Je bent ingelogd" in driver.page_source, "the browser ends on the signed-in page")
    check(len(Loopback.codes) == 1, "the loopback address received one code")

    answer = urllib.request.urlopen(urllib.request.Request(
        base + "/auth/exchange", data=json.dumps({"code": Loopback.codes[0]}).encode(),
        headers={"Content-Type": "application/json"}), timeout=10)
    pair = json.load(answer)
    check(answer.status == 200 and pair.get("access_token") and pair.get("refresh_token"), "the code buys a token pair")

    driver.get(base + "/login?redirect_uri=" + urllib.parse.quote(redirect, safe=""))
    driver.find_element(By.ID, "email").send_keys("ann@example.nl")
    driver.find_element(By.ID, "password").send_keys("verkeerd")
    driver.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
    WebDriverWait(driver, 15).until(lambda d: "klopt niet" in d.page_source)
    driver.save_screenshot(os.path.join(shots, "3-inloggen-fout-wachtwoord.png"))
    check("Inloggen bij Mirla" in driver.page_source, "the next visit shows the sign-in form with the refusal")

    driver.get(base + "/login?redirect_uri=" + urllib.parse.quote("https://elders.example/cb", safe=""))
    driver.save_screenshot(os.path.join(shots, "4-onbekend-terugkeeradres.png"))
    check("Onbekend terugkeeradres" in driver.page_source and "<form" not in driver.page_source,
          "a foreign redirect address gets an explanation and no form")

    driver.get(base + "/app#woorden")
    driver.save_screenshot(os.path.join(shots, "5-app.png"))
    check("Ingelogd als <strong>ann@example.nl</strong>" in driver.page_source, "/app knows the browser's session")
finally:
    if driver:
        driver.quit()
    loopback.shutdown()
    service.terminate()
    service.wait(10)
    log.close()
    print(open(os.path.join(work, "service.log")).read())
    shutil.rmtree(work, ignore_errors=True)
print("screenshots in " + shots)
sys.exit(1 if failures else 0)
