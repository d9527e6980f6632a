#!/usr/bin/python3
"""The sign-in pages of the real mirla-service in headless Chromium: first account, the redirect to a
loopback /cb like the client's, the signed-in page, a refused redirect address and /app. One screenshot per
page goes into the folder given as the second argument."""
import os
import re
import sys
import urllib.parse


from page_test_support import Loopback, Service, check, chromium, failures, fill_and_submit, wait_for

service_program, shots = sys.argv[1], sys.argv[2]
os.makedirs(shots, exist_ok=True)
service = Service(service_program)
loopback = Loopback(service)
driver = None
try:
    driver = chromium(service.work)

    driver.get(loopback.login_url)
    driver.save_screenshot(os.path.join(shots, "1-account-aanmaken.png"))
    check("Account aanmaken" in driver.page_source, "first use shows the form that creates the account")
    fill_and_submit(driver, {"email": "ann@example.nl", "password": "een-goed-wachtwoord",
                             "password2": "een-goed-wachtwoord"})
    wait_for(driver, lambda d: d.current_url.endswith("/ingelogd"))
    driver.save_screenshot(os.path.join(shots, "2-ingelogd.png"))
    check("Je bent ingelogd" in driver.page_source, "the browser ends on the signed-in page")
    check(len(loopback.codes) == 1, "the loopback address received one code")

    status, pair = service.api("POST", "/auth/exchange", {"code": loopback.codes[0]})
    check(status == 200 and pair.get("access_token") and pair.get("refresh_token"), "the code buys a token pair")

    driver.get(loopback.login_url)
    fill_and_submit(driver, {"email": "ann@example.nl", "password": "verkeerd"})
    wait_for(driver, lambda d: "klopt niet" in d.page_source)
    driver.save_screenshot(os.path.join(shots, "3-inloggen-fout-wachtwoord.png"))
    check("Inloggen bij Mirla" in driver.page_source, "the next visit shows the sign-in form with the refusal")

    driver.get(service.base + "/login?redirect_uri=" + urllib.parse.quote("https://elders.example/cb", safe=""))
    driver.save_screenshot(os.path.join(shots, "4-onbekend-terugkeeradres.png"))
    check("Onbekend terugkeeradres" in driver.page_source and "<form" not in driver.page_source,
          "a foreign redirect address gets an explanation and no form")

    driver.get(service.base + "/app#woorden")
    driver.save_screenshot(os.path.join(shots, "5-app.png"))
    check("Ingelogd als <strong>ann@example.nl</strong>" in driver.page_source,
          "the sign-in gave the browser a session for /app")

    # A fresh public service: its first account needs the setup code it printed in its log.
    public = Service(service_program, ["--public"])
    public_loopback = Loopback(public)
    try:
        found = re.search(r"\[OK\] instelcode voor het eerste account: (\S+)", public.log_text())
        check(found is not None, "the public service printed a setup code at its first start")
        driver.get(public_loopback.login_url)
        check('name="instelcode"' in driver.page_source, "the form that creates the account asks for the setup code")
        account = {"email": "bob@example.nl", "password": "een-goed-wachtwoord", "password2": "een-goed-wachtwoord"}
        fill_and_submit(driver, {**account, "instelcode": "geraden"})
        wait_for(driver, lambda d: "De instelcode klopt niet." in d.page_source)
        driver.save_screenshot(os.path.join(shots, "6-instelcode-fout.png"))
        fill_and_submit(driver, {**account, "instelcode": found.group(1) if found else ""})
        wait_for(driver, lambda d: d.current_url.endswith("/ingelogd"))
        check(len(public_loopback.codes) == 1, "with the code the account was made and the client got its code")
    finally:
        public_loopback.shutdown()
        public.stop()
finally:
    if driver:
        driver.quit()
    loopback.shutdown()
    service.stop()
print("screenshots in " + shots)
sys.exit(1 if failures else 0)
