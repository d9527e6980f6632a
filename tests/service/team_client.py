"""A simulated Mirla client against a team's proxy: the browser's sign-in, dictations sent as the client sends
them, the word list and read-back reports, each request under the client's refresh rule, and a web-app session
for the forms. It records what the service answered, so that a test can compare it with the database."""
import hashlib
import io
import json
import re
import time
import urllib.parse
import uuid
import wave

from team_setup import FORM_POST, cookie_pairs, sign_in

PASSWORD = "een-goed-wachtwoord"
POCKETSPHINX = "/usr/share/pocketsphinx/test/data/"
# Real speech with the words spoken in it.
RECORDINGS = {
    "goforward": ("goforward.raw", "go forward ten meters"),
    "0880": ("librivox/sense_and_sensibility_01_austen_64kb-0880.wav", "he was not an ill disposed young man"),
    "0930": ("librivox/sense_and_sensibility_01_austen_64kb-0930.wav", "he might even have been made amiable himself"),
}
# Statuses by which nginx says the instance it chose did not answer.
PROXY_FAILURES = (502, 503, 504)
RETRIES = 6  # attempts of one request before the simulated client gives it up


def recording_wavs():
    wavs = {}
    for name, (path, _) in RECORDINGS.items():
        with open(POCKETSPHINX + path, "rb") as f:
            data = f.read()
        if path.endswith(".raw"):  # s16 little-endian mono 16 kHz, no header
            out = io.BytesIO()
            with wave.open(out, "wb") as w:
                w.setnchannels(1)
                w.setsampwidth(2)
                w.setframerate(16000)
                w.writeframes(data)
            data = out.getvalue()
        wavs[name] = data
    return wavs


def multipart(wav, seconds):
    """The body the client posts to /transcribe."""
    boundary = uuid.uuid4().hex
    parts = [(b'Content-Disposition: form-data; name="file"; filename="audio.wav"\r\nContent-Type: audio/wav', wav)]
    for name, value in (("language", "en"), ("polish", "true"), ("engine", "pocketsphinx"),
                        ("app", "notepad.exe"), ("platform", "windows"), ("duration", f"{seconds:.2f}")):
        parts.append((f'Content-Disposition: form-data; name="{name}"'.encode(), value.encode()))
    body = b"".join(b"--" + boundary.encode() + b"\r\n" + head + b"\r\n\r\n" + value + b"\r\n"
                    for head, value in parts)
    return body + b"--" + boundary.encode() + b"--\r\n", "multipart/form-data; boundary=" + boundary


def words_of(text):
    return re.findall(r"[a-z0-9']+", text.lower())


def letters(n):
    """n in letters only, so that the word list's splitting keeps it one word."""
    text = ""
    while True:
        text = chr(ord("a") + n % 26) + text
        n //= 26
        if n == 0:
            return text


def token_hash(token):
    return hashlib.sha256(token.encode()).hexdigest()


class Client:
    """One user's client. `failures` holds (time, what) for each request that did not reach an answer from an
    instance; `faults` what the service must never do to a client."""

    def __init__(self, proxy, index, email, temporary=None):
        self.proxy, self.index, self.email, self.temporary = proxy, index, email, temporary
        self.tag = letters(index)
        self.tokens = None
        self.issued = []  # every refresh token the service handed this client
        self.requests = {}  # kind -> count of answered requests
        self.failures, self.faults = [], []
        self.words = {}  # canonical -> set of variants the service accepted
        self.pending = []  # (misheard, canonical) of questions the service said it stored
        self.texts = []  # (recording, text)
        self.latencies = []
        self.cookie = ""
        self.revealed = []

    def count(self, kind):
        self.requests[kind] = self.requests.get(kind, 0) + 1

    def send(self, kind, method, path, body=None, headers=None, attempts=RETRIES):
        """One request, sent again while nginx says its instance did not answer; None when it never got through."""
        for attempt in range(1, attempts + 1):
            status, answer_headers, answer = self.proxy.request(method, path, body, headers, timeout=60)
            if status is not None and status not in PROXY_FAILURES:
                self.count(kind)
                return status, answer_headers, answer
            self.failures.append((time.monotonic(), f"{method} {path}: {status or answer}"))
            if attempt < attempts:
                time.sleep(0.3)
        if attempts == RETRIES:  # a caller that asked for fewer attempts has a rule of its own for the rest
            self.faults.append(f"{method} {path} never got through")
        return None, {}, ""

    def sign_in(self, setup_code=""):
        """The browser's sign-in; `setup_code` makes the service's first account."""
        signed = sign_in(self.proxy, self.email, self.temporary or PASSWORD, setup_code,
                         redirect=f"http://127.0.0.1:{5000 + self.index}/cb", own_password=PASSWORD)
        self.count("sign-in")
        if signed.tokens is None:
            self.faults.append(f"sign-in failed at {signed.failed}")
            return False
        self.keep(signed.tokens)
        self.temporary = None  # chosen on the way: from now on the user's own password counts
        return True

    def keep(self, tokens):
        self.tokens = tokens
        self.issued.append(tokens["refresh_token"])

    def refresh(self):
        """The client's rule: a refresh that no instance answered is sent once more at once (the service gives
        a pair for a token used moments ago, so a rotation whose answer was lost does not sign the user out),
        and no more; 400 or 401 signs the client out."""
        for _ in range(2):
            status, _, body = self.send("refresh", "POST", "/auth/refresh",
                                        json.dumps({"refresh_token": self.tokens["refresh_token"]}),
                                        {"Content-Type": "application/json"}, attempts=1)
            if status == 200:
                self.keep(json.loads(body))
                return True
            if status in (400, 401):
                self.faults.append(f"signed out by a refresh answered {status}: {body}")
                self.tokens = None
                return False
        return False

    def authorised(self, kind, method, path, body=None, headers=None):
        """A request with the bearer token, refreshed and repeated once on 401."""
        if not self.tokens:
            return None, {}, ""
        answer = None
        for attempt in range(2):
            bearer = {"Authorization": "Bearer " + self.tokens["access_token"], **(headers or {})}
            answer = self.send(kind, method, path, body, bearer)
            if answer[0] != 401 or attempt == 1 or not self.refresh():
                break
        return answer

    def dictate(self, name, wav):
        body, content_type = multipart(wav, (len(wav) - 44) / 32000)
        sent = time.monotonic()
        status, _, answer = self.authorised("transcribe", "POST", "/transcribe", body, {"Content-Type": content_type})
        if status == 200:
            self.latencies.append(time.monotonic() - sent)
            self.texts.append((name, json.loads(answer).get("text", "")))
        elif status is not None:
            self.faults.append(f"/transcribe answered {status}: {answer[:200]}")

    def add_word(self, n):
        canonical, variant = f"Zwaluw{self.tag}q{letters(n)}", f"zwaluuw{self.tag}q{letters(n)}"
        status, _, answer = self.authorised("corrections", "POST", "/corrections",
                                            json.dumps({"canonical": canonical, "variants": variant}),
                                            {"Content-Type": "application/json"})
        if status in (200, 201):
            self.words.setdefault(canonical, set()).add(variant)
        elif status is not None:
            self.faults.append(f"POST /corrections answered {status}: {answer[:200]}")

    def report_edit(self, n):
        """A read-back whose one change is a name the user typed over the dictated one."""
        heard, meant = f"pieters{self.tag}q{letters(n)}", f"peeters{self.tag}q{letters(n)}"
        status, _, answer = self.authorised(
            "readback", "POST", "/vocab-questions/edit",
            json.dumps({"ingevoegd": f"bel meneer {heard} morgen", "teruggelezen": f"bel meneer {meant} morgen"}),
            {"Content-Type": "application/json"})
        if status == 200 and json.loads(answer).get("question"):
            self.pending.append((heard, meant))
        elif status is not None:
            self.faults.append(f"POST /vocab-questions/edit answered {status}: {answer[:200]}")

    def web_session(self):
        """A browser session on /app through the client's hand-off, as the menu opens the web app."""
        status, _, answer = self.authorised("handoff", "POST", "/auth/handoff")
        if status != 200:
            return False
        code = urllib.parse.quote(json.loads(answer)["code"], safe="")
        status, headers, _ = self.send("app", "GET", "/app?code=" + code)
        self.cookie = "; ".join(cookie_pairs(headers))
        return status == 303 and bool(self.cookie)

    def post_form(self, action, fields):
        """A form of /app posted with the session's guard field; the key of the notice it answered. The cookies
        the answer set besides the notice stay in `revealed` for the page after it."""
        for _ in range(2):
            if not self.cookie and not self.web_session():
                return None
            status, _, page = self.send("app", "GET", "/app", headers={"Cookie": self.cookie})
            guard = re.search(r'name="csrf" value="([^"]*)"', page)
            if status == 200 and guard:
                status, headers, _ = self.send("form", "POST", action,
                                               urllib.parse.urlencode({**fields, "csrf": guard.group(1)}),
                                               {"Cookie": self.cookie, **FORM_POST})
                self.revealed = [c for c in cookie_pairs(headers) if not c.startswith("mirla_melding=")]
                notice = re.search(r"mirla_melding=([^;]*)", headers.get("Set-Cookie", ""))
                return notice.group(1) if status == 303 and notice else f"status {status}"
            self.cookie = ""  # the session ended: a new hand-off
        return None

    def answer_question(self):
        """Accepts the oldest question this client caused, through the form of /app."""
        heard, meant = self.pending[0]
        status, _, answer = self.authorised("questions", "GET", "/vocab-questions")
        if status != 200:
            return
        ids = [q["id"] for q in json.loads(answer) if (q["misheard"], q["canonical"]) == (heard, meant)]
        if not ids:
            self.faults.append(f"the question {heard} -> {meant} is gone before it was answered")
            self.pending.pop(0)
            return
        failed_before = len(self.failures)
        notice = self.post_form("/app/vragen/onthouden", {"id": str(ids[0])})
        # "vraag-weg" after a lost answer: the attempt that got no answer took it, which is the same acceptance.
        if notice == "onthouden" or (notice == "vraag-weg" and len(self.failures) > failed_before):
            self.pending.pop(0)
            self.words.setdefault(meant, set()).add(heard)
        else:
            self.faults.append(f"accepting a question answered {notice}")
