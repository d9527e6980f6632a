#!/usr/bin/python3
"""The web app of the real mirla-service in headless Chromium, signed in the way the client does it: a
hand-off code from the client's token, then the word list, the read-back questions, the settings and the
help, each by its fragment; forged posts and typed markup; a screenshot of each page at 1280 and 360 px
into the folder given as the second argument."""
import http.server
import os
import sys
import threading
import urllib.error
import urllib.request

from selenium.common.exceptions import NoAlertPresentException
from selenium.webdriver.common.by import By

from page_test_support import (Loopback, Service, check, chromium, failures, fill_and_submit, full_page_screenshot,
                               wait_for)

EMAIL, PASSWORD, NEW_PASSWORD = "ann@example.nl", "een-goed-wachtwoord", "een-nieuw-wachtwoord"
service_program, shots = sys.argv[1], sys.argv[2]
os.makedirs(shots, exist_ok=True)
service = Service(service_program)
loopback = Loopback(service)


class Forger(http.server.BaseHTTPRequestHandler):
    """A page on another origin of the same machine that posts a form to the web app as soon as it loads."""

    def do_GET(self):
        page = (f'<form id="f" method="post" action="{service.base}/app/woorden/toevoegen">'
                '<input name="csrf" value="' + "a" * 64 + '"><input name="canonical" value="Vervalst"></form>'
                '<script>document.getElementById("f").submit()</script>').encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.end_headers()
        self.wfile.write(page)

    def log_message(self, *args):
        pass


def shown_sections(driver):
    return [name for name in ("instellingen", "woorden", "uitleg") if driver.find_element(By.ID, name).is_displayed()]


def client_words(token):
    status, words = service.api("GET", "/corrections", token=token)
    return {w["canonical"]: w["variants"] for w in words} if status == 200 else None


# The start of the notice each change ends in.
NOTICES = {"toegevoegd": "Het woord staat in je woordenlijst.", "bijgewerkt": "Je woordenlijst is bijgewerkt.",
           "verwijderd": "Het woord is uit je woordenlijst verwijderd.", "onthouden": "Onthouden: Mirla",
           "genegeerd": "De vraag is weggehaald", "wachtwoord": "Je wachtwoord is gewijzigd.",
           "wachtwoord-fout": "Je huidige wachtwoord klopt niet.", "overal-uitgelogd": "Je bent overal uitgelogd."}
NOTICE = "[role=status], [role=alert]"


def notice_text(driver):
    return " ".join(n.text for n in driver.find_elements(By.CSS_SELECTOR, NOTICE))


def fresh_notice(driver):
    """Waits for a page with a notice that has not been looked at yet (every post ends in one), gives its notice
    and marks that page as looked at."""
    wait_for(driver, lambda d: d.execute_script(
        "return document.readyState === 'complete' && !document.documentElement.dataset.gezien"
        " && document.querySelector(arguments[0]) !== null", NOTICE))
    text = notice_text(driver)
    driver.execute_script("document.documentElement.dataset.gezien = '1'")
    return text


def in_view(driver, element):
    return element.is_displayed() and driver.execute_script(
        "var r = arguments[0].getBoundingClientRect(); return r.top >= 0 && r.bottom <= window.innerHeight;", element)


def after_post(driver, key):
    """The page after a post shows the notice of `key` where the user is taken, and only the section in the
    address."""
    text = fresh_notice(driver)
    check(text.startswith(NOTICES[key]), f"the notice of {key}: {text!r}")
    notices = driver.find_elements(By.CSS_SELECTOR, NOTICE)
    check(len(notices) == 1 and in_view(driver, notices[0]), f"the notice of {key} is in view")
    check("?" not in driver.current_url, "the address carries no notice: " + driver.current_url)


forger = http.server.HTTPServer(("127.0.0.1", 0), Forger)
threading.Thread(target=forger.serve_forever, daemon=True).start()
driver = None
try:
    driver = chromium(service.work, 1280, 900)

    # The client signs in through the pages and holds a token pair, as after its first sign-in.
    driver.get(loopback.login_url)
    fill_and_submit(driver, {"email": EMAIL, "password": PASSWORD, "password2": PASSWORD})
    wait_for(driver, lambda d: d.current_url.endswith("/ingelogd"))
    _, pair = service.api("POST", "/auth/exchange", {"code": loopback.codes[0]})
    token = pair["access_token"]
    driver.get(service.base + "/app/app.css")
    driver.delete_all_cookies()

    driver.get(service.base + "/app#woorden")
    check(driver.find_elements(By.CSS_SELECTOR, "form[action^='/app/login']") != [],
          "without a session the web app offers the sign-in form")
    full_page_screenshot(driver, os.path.join(shots, "app-inloggen-1280.png"), 1280)
    full_page_screenshot(driver, os.path.join(shots, "app-inloggen-360.png"), 360)

    status, handoff = service.api("POST", "/auth/handoff", token=token)
    driver.get(service.base + "/app?code=" + handoff["code"] + "#woorden")
    check(driver.current_url == service.base + "/app#woorden", "the hand-off code is gone from the address: "
          + driver.current_url)
    check(shown_sections(driver) == ["woorden"], "#woorden shows the word list only")
    session = [c for c in driver.get_cookies() if c["name"] == "mirla_session"]
    check(len(session) == 1 and session[0]["httpOnly"] and session[0]["sameSite"] == "Strict"
          and session[0]["path"] == "/app" and "expiry" in session[0], "the session cookie: " + repr(session))

    driver.get(service.base + "/app?code=" + handoff["code"] + "#woorden")
    check(driver.current_url == service.base + "/app#woorden" and "Deze inloglink is verlopen" in fresh_notice(driver),
          "a used code signs nothing in, says so and leaves the address: " + driver.current_url)
    for name in ("instellingen", "uitleg", "woorden"):
        driver.find_element(By.CSS_SELECTOR, f"nav a[href='#{name}']").click()
        check(shown_sections(driver) == [name], f"the menu link shows #{name} alone")

    # A list long enough to push the form's own section below the fold if the page jumped past it.
    for n in range(12):
        service.api("POST", "/corrections", {"canonical": f"Woord{n:02}", "variants": f"woordje{n}"}, token=token)
    driver.refresh()
    fill_and_submit(driver, {"nieuw-woord": "Kaat", "nieuwe-varianten": "kat"})
    after_post(driver, "toegevoegd")
    full_page_screenshot(driver, os.path.join(shots, "app-woord-toegevoegd-1280.png"), 1280)
    driver.set_window_size(1280, 900)
    driver.refresh()
    check(notice_text(driver) == "" and driver.current_url == service.base + "/app#woorden",
          "a reload shows the word list without the old confirmation: " + repr(notice_text(driver)))
    for n in range(12):
        entry = driver.find_element(By.XPATH, f"//li[@class='entry'][h3='Woord{n:02}']")
        entry.find_element(By.TAG_NAME, "summary").click()
        entry.find_element(By.CSS_SELECTOR, f"button[aria-label='«Woord{n:02}» verwijderen']").click()
        after_post(driver, "verwijderd")
    fill_and_submit(driver, {"variant-0": "kaad"})
    after_post(driver, "bijgewerkt")
    check(client_words(token) == {"Kaat": "kat, kaad"}, "GET /corrections returns the entry with both variants")

    driver.find_element(By.CSS_SELECTOR, "button[aria-label='Variant «kat» verwijderen']").click()
    after_post(driver, "bijgewerkt")
    driver.find_element(By.CSS_SELECTOR, "li.entry summary").click()
    fill_and_submit(driver, {"nieuw-0": "Kaad"})
    check(fresh_notice(driver).startswith(NOTICES["bijgewerkt"]), "renaming to the entry's own variant is no clash")
    check(client_words(token) == {"Kaad": ""}, "renamed, and the variant equal to the new name dropped: "
          + repr(client_words(token)))

    typed = "<script>alert('x')</script>"
    fill_and_submit(driver, {"nieuw-woord": typed, "nieuwe-varianten": "<b>vet</b>"})
    after_post(driver, "toegevoegd")
    try:
        driver.switch_to.alert
        alert = True
    except NoAlertPresentException:
        alert = False
    headings = [h.text for h in driver.find_elements(By.CSS_SELECTOR, "li.entry h3")]
    check(not alert and typed in headings, "a typed script tag is shown as text: " + repr(headings))
    check(driver.find_elements(By.CSS_SELECTOR, "li.entry b") == [], "typed markup in a variant stays text")

    driver.find_element(By.ID, "zoek").send_keys("kaa")
    visible = [e.find_element(By.TAG_NAME, "h3").text for e in driver.find_elements(By.CSS_SELECTOR, "li.entry")
               if e.is_displayed()]
    check(visible == ["Kaad"], "search as you type leaves the matching entry: " + repr(visible))
    driver.find_element(By.ID, "zoek").clear()

    for inserted, read_back in [("ik bel mierla morgen", "ik bel Mirla morgen"), ("mijn broer komt", "mijn bruur komt")]:
        service.api("POST", "/vocab-questions/edit", {"ingevoegd": inserted, "teruggelezen": read_back}, token=token)
    # The address is the same since notices left it: only a reload fetches the page again.
    driver.refresh()
    questions = [q.text for q in driver.find_elements(By.CSS_SELECTOR, "li.question p")]
    check(questions == ["Je verbeterde «mierla» in «Mirla». Onthouden?", "Je verbeterde «broer» in «bruur». Onthouden?"],
          "the open read-back questions stand above the list: " + repr(questions))
    full_page_screenshot(driver, os.path.join(shots, "app-woorden-1280.png"), 1280)
    full_page_screenshot(driver, os.path.join(shots, "app-woorden-360.png"), 360)
    driver.set_window_size(1280, 900)
    driver.find_element(By.CSS_SELECTOR, "button[aria-label^='Onthouden: «mierla»']").click()
    after_post(driver, "onthouden")
    driver.find_element(By.CSS_SELECTOR, "button[aria-label^='Negeren: «broer»']").click()
    after_post(driver, "genegeerd")
    words = client_words(token)
    check(words.get("Mirla") == "mierla" and "bruur" not in words, "accepted becomes a variant, dismissed stays out: "
          + repr(words))
    check(service.api("GET", "/vocab-questions", token=token)[1] == [], "both questions are answered")

    entry = driver.find_element(By.XPATH, "//li[@class='entry'][h3='Mirla']")
    entry.find_element(By.TAG_NAME, "summary").click()
    entry.find_element(By.CSS_SELECTOR, "button[aria-label='«Mirla» verwijderen']").click()
    after_post(driver, "verwijderd")
    check("Mirla" not in client_words(token), "a deleted entry leaves the client's list")

    # Forged posts: from a page on another origin, and from a program with the session but without the token.
    driver.get(f"http://127.0.0.1:{forger.server_address[1]}/")
    wait_for(driver, lambda d: d.current_url.startswith(service.base))
    check("Formulier geweigerd" in driver.page_source, "a cross-site form post is refused")
    cookie = "mirla_session=" + driver.get_cookie("mirla_session")["value"]
    try:
        urllib.request.urlopen(urllib.request.Request(
            service.base + "/app/woorden/toevoegen", data=b"canonical=Vervalst",
            headers={"Cookie": cookie, "Origin": service.base}), timeout=10)
        status = 200
    except urllib.error.HTTPError as refused:
        status = refused.code
    check(status == 403, f"a post without the session's token is refused ({status})")
    check("Vervalst" not in client_words(token), "no forged entry was stored")

    for name in ("instellingen", "uitleg"):
        driver.get(service.base + "/app#" + name)
        check(shown_sections(driver) == [name], f"#{name} reached by its fragment")
        full_page_screenshot(driver, os.path.join(shots, f"app-{name}-1280.png"), 1280)
        full_page_screenshot(driver, os.path.join(shots, f"app-{name}-360.png"), 360)
    driver.set_window_size(1280, 900)
    check("--whisper-url" in driver.page_source and "~/.dictation-history.jsonl" in driver.page_source,
          "the help names the Whisper option and the files")

    driver.get(service.base + "/app#instellingen")
    fill_and_submit(driver, {"oud": "verkeerd", "nieuw": NEW_PASSWORD, "nieuw2": NEW_PASSWORD})
    after_post(driver, "wachtwoord-fout")
    fill_and_submit(driver, {"oud": PASSWORD, "nieuw": NEW_PASSWORD, "nieuw2": NEW_PASSWORD})
    after_post(driver, "wachtwoord")
    check("Je wachtwoord is gewijzigd." in driver.page_source, "the browser that changed the password stays signed in")
    check(service.api("GET", "/me", token=token)[0] == 401, "the new password ended the client's token")
    check(service.api("POST", "/auth/refresh", {"refresh_token": pair["refresh_token"]})[0] == 401,
          "and its refresh token")

    # The client signs in again, with the new password.
    driver.get(loopback.login_url)
    fill_and_submit(driver, {"email": EMAIL, "password": NEW_PASSWORD})
    wait_for(driver, lambda d: d.current_url.endswith("/ingelogd"))
    _, pair = service.api("POST", "/auth/exchange", {"code": loopback.codes[-1]})
    token = pair["access_token"]
    driver.get(service.base + "/app#instellingen")

    check(service.api("GET", "/me", token=token)[0] == 200, "the client's token works before signing out everywhere")
    driver.find_element(By.CSS_SELECTOR, "button.danger").click()
    after_post(driver, "overal-uitgelogd")
    check(service.api("GET", "/me", token=token)[0] == 401, "after \"overal uitloggen\" the client's token is refused")
    check(service.api("POST", "/auth/refresh", {"refresh_token": pair["refresh_token"]})[0] == 401,
          "and so is its refresh token")
    check(driver.find_elements(By.ID, "inloggen") != [], "the browser is back at the sign-in form")

    driver.get(service.base + "/app#uitleg")
    fill_and_submit(driver, {"email": EMAIL, "password": NEW_PASSWORD})
    wait_for(driver, lambda d: d.find_elements(By.ID, "uitleg"))
    check(driver.current_url == service.base + "/app#uitleg" and shown_sections(driver) == ["uitleg"],
          "signing in on the web app with the new password keeps the section: " + driver.current_url)

    # The administrator adds a user with a temporary password, shown once; that user's first sign-in chooses
    # an own password and lands in a web app without the users' panel.
    driver.get(service.base + "/app#instellingen")
    fill_and_submit(driver, {"gebruiker-email": "bob@example.nl"})
    check(fresh_notice(driver).startswith("Gebruiker toegevoegd."), "the users' panel confirms the new user")
    temporary = driver.find_element(By.ID, "tijdelijk-wachtwoord").text
    check(len(temporary) >= 12 and "bob@example.nl" in driver.find_element(By.ID, "gebruikers").text,
          "the temporary password and the new user are shown: " + repr(temporary))
    full_page_screenshot(driver, os.path.join(shots, "app-gebruikers-1280.png"), 1280)
    full_page_screenshot(driver, os.path.join(shots, "app-gebruikers-360.png"), 360)
    driver.set_window_size(1280, 900)
    driver.refresh()
    check(driver.find_elements(By.ID, "tijdelijk-wachtwoord") == [], "a reload no longer shows the password")
    driver.delete_all_cookies()
    driver.get(service.base + "/app")
    fill_and_submit(driver, {"email": "bob@example.nl", "password": temporary})
    wait_for(driver, lambda d: d.find_elements(By.ID, "wachtwoord"))
    full_page_screenshot(driver, os.path.join(shots, "wachtwoord-kiezen-360.png"), 360)
    driver.set_window_size(1280, 900)
    fill_and_submit(driver, {"wachtwoord": "bobs-eigen-wachtwoord"})
    wait_for(driver, lambda d: d.find_elements(By.ID, "instellingen"))
    check("Ingelogd als bob@example.nl" in driver.find_element(By.ID, "instellingen").get_attribute("textContent")
          .replace("\n", " ") and driver.find_elements(By.ID, "gebruikers") == [],
          "the new user is signed in with an own password and manages no users")
finally:
    if driver:
        driver.quit()
    forger.shutdown()
    loopback.shutdown()
    service.stop()
print("screenshots in " + shots)
sys.exit(1 if failures else 0)
