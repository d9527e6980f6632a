"""A team under load, in the test's own network namespace: two service instances on one PostgreSQL server behind
nginx, and simulated users who sign in through the pages, dictate real speech at random moments, refresh tokens
that expire during the run, add words and answer read-back questions. Half-way one instance is killed with
SIGKILL and started again. Afterwards the database holds everything the service acknowledged, each word list is
the sum of its accepted changes, nobody was signed out, every recording was answered with its own text, and a
request failed only while its instance was down.

team_load_test.py MIRLA_SERVICE NGINX_CONF; MIRLA_TEST_POSTGRES_URL names the database (with_postgres.sh)."""
import json
import os
import random
import re
import shutil
import statistics
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from page_test_support import check, failures  # noqa: E402
from team_client import RECORDINGS, Client, recording_wavs, token_hash, words_of  # noqa: E402
from team_setup import PORTS, Team, psql, until_ready, wait  # noqa: E402

ADMIN = "beheer@example.nl"
# Short enough that every user refreshes several times, before and after the outage, so on both instances; longer
# than a dictation waits in the recognisers' queue, since the token is checked again when the dictation's turn
# comes (the load per core below keeps that wait to a few seconds).
ACCESS_SECONDS = 10
DOWN_SECONDS = 3  # how long the killed instance stays down before it is started again
SLACK = 2.0  # seconds around the outage in which nginx may still meet the killed instance


def scale():
    """Users and seconds for the cores this test may use: 50 users over 60 s from 8 cores, fewer and shorter on
    a small machine so that the whole run stays within two minutes on two cores."""
    cores = len(os.sched_getaffinity(0))
    if cores >= 8:
        return cores, 50, 60
    return cores, 6 * cores, 20 + 10 * cores


def word_errors(reference, hypothesis):
    ref, hyp = words_of(reference), words_of(hypothesis)
    previous = list(range(len(hyp) + 1))
    for i, r in enumerate(ref, 1):
        current = [i]
        for j, h in enumerate(hyp, 1):
            current.append(min(previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (r != h)))
        previous = current
    return previous[-1] / max(1, len(ref))


def add_users(admin, count):
    """The administrator adds `count` users with a temporary password from the web app; their (email, password)."""
    users = []
    for i in range(1, count + 1):
        email = f"gebruiker{i}@example.nl"
        notice = admin.post_form("/app/gebruikers/toevoegen", {"email": email, "wijze": "wachtwoord"})
        status, _, page = admin.send("app", "GET", "/app", headers={"Cookie": "; ".join([admin.cookie] + admin.revealed)})
        temporary = re.search(r'<code id="tijdelijk-wachtwoord">([^<]+)</code>', page)
        check(temporary is not None, f"the administrator sees the temporary password of {email} ({notice})")
        if temporary:
            users.append((email, temporary.group(1)))
    return users


def run_user(client, wavs, stop_at, seed):
    chance = random.Random(seed)
    made = 0
    while time.monotonic() < stop_at and client.tokens:
        time.sleep(chance.uniform(1.0, 5.0))
        roll = chance.random()
        if client.pending and roll < 0.15:
            client.answer_question()
        elif roll < 0.65:
            name = chance.choice(sorted(wavs))
            client.dictate(name, wavs[name])
        elif roll < 0.85:
            made += 1
            client.add_word(made)
        else:
            made += 1
            client.report_edit(made)


def outage(team, at, window):
    """Kills the first instance at `at` (monotonic), starts it again after DOWN_SECONDS and notes when."""
    time.sleep(max(0.0, at - time.monotonic()))
    instance = team.instances[0]
    window["killed"] = time.monotonic()
    instance.kill()
    time.sleep(DOWN_SECONDS)
    instance.launch()
    window["ready"] = time.monotonic() if until_ready(instance, 60) else None


def check_database(clients):
    """Each account's word list and questions as the service acknowledged them, and every pair it issued."""
    stored_refresh = {row[0] for row in psql("SELECT token_hash FROM refresh_tokens")}
    lost = [c.email for c in clients for token in c.issued if token_hash(token) not in stored_refresh]
    check(not lost, f"every refresh token the service issued is in the database ({len(lost)} missing)")

    expected_words, expected_questions = {}, {}
    for c in clients:
        for canonical, variants in c.words.items():
            expected_words.setdefault(c.email, {}).setdefault(canonical, set()).update(variants)
        expected_questions.setdefault(c.email, set()).update(c.pending)
    stored_words, stored_questions = {}, {}
    for email, canonical, variants in psql("SELECT u.email, w.canonical, w.variants FROM words w "
                                           "JOIN users u ON u.id = w.user_id"):
        stored_words.setdefault(email, {})[canonical] = set(json.loads(variants))
    for email, misheard, canonical in psql("SELECT u.email, q.misheard, q.canonical FROM vocab_questions q "
                                           "JOIN users u ON u.id = q.user_id"):
        stored_questions.setdefault(email, set()).add((misheard, canonical))
    wrong = []
    for email in set(expected_words) | set(stored_words):
        expected, stored = expected_words.get(email, {}), stored_words.get(email, {})
        wrong += [(email, word, expected.get(word), stored.get(word)) for word in set(expected) | set(stored)
                  if expected.get(word) != stored.get(word)]
    check(not wrong, f"every word list is exactly the sum of its accepted changes (differs: {wrong[:3]})")
    wrong = [e for e in set(expected_questions) | set(stored_questions)
             if expected_questions.get(e, set()) != stored_questions.get(e, set())]
    check(not wrong, f"the open read-back questions are the ones stored and not yet answered ({wrong[:3]})")
    for c in clients[:3]:  # the API reads the same list the database holds
        status, _, body = c.authorised("corrections", "GET", "/corrections")
        listed = {e["canonical"]: {v.strip() for v in e["variants"].split(",") if v.strip()}
                  for e in json.loads(body)} if status == 200 else None
        check(listed == stored_words.get(c.email, {}), f"GET /corrections gives {c.email} the stored list")


def check_texts(clients):
    texts = {}
    for c in clients:
        for name, text in c.texts:
            texts.setdefault(name, set()).add(text)
    for name, answered in sorted(texts.items()):
        check(len(answered) == 1, f"{name} is answered with the same text every time: {sorted(answered)}")
        for text in answered:
            own = word_errors(RECORDINGS[name][1], text)
            others = [word_errors(known, text) for other, (_, known) in RECORDINGS.items() if other != name]
            check(own <= 0.5 and own < min(others),
                  f"{name} is answered with its own words: '{text}' ({own:.2f} word errors per word)")


def main():
    program, conf = sys.argv[1], sys.argv[2]
    began = time.monotonic()
    cores, user_count, seconds = scale()
    work = tempfile.mkdtemp(prefix="mirla-load-")
    os.chmod(work, 0o755)
    team = Team(program, conf, work, options=("--access-token-seconds", str(ACCESS_SECONDS)))
    clients = []
    try:
        check(until_ready(team.add_instance(PORTS[0])) is not None, "the first instance is ready")
        proxy = team.start_proxy()
        check(wait(lambda: proxy.request("GET", "/healthz")[0] == 200, 10), "nginx passes /healthz on")
        admin = Client(proxy, 0, ADMIN)
        check(admin.sign_in(team.instances[0].setup_code()), "the administrator's account is made")
        check(until_ready(team.add_instance(PORTS[1])) is not None, "the second instance is ready")
        check(wait(lambda: team.instances[1].served("GET /healthz 200") > 0, 10), "the second instance answers")

        users = add_users(admin, user_count - 1)
        accounts = [ADMIN] + [email for email, _ in users]
        # A user signs in with the temporary password and chooses an own password on the way.
        clients = [admin] + [Client(proxy, i, email, temporary) for i, (email, temporary) in enumerate(users, 1)]
        signed = [c.sign_in() for c in clients[1:]]
        check(all(signed), f"every user signs in through the pages ({signed.count(False)} did not)")

        wavs = recording_wavs()
        started = time.monotonic()
        stop_at = started + seconds
        window = {}
        threads = [threading.Thread(target=run_user, args=(c, wavs, stop_at, c.index)) for c in clients]
        threads.append(threading.Thread(target=outage, args=(team, started + seconds / 2, window)))
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(seconds + 120)
        check(not any(t.is_alive() for t in threads), "every simulated user stops in time")
        check(window.get("ready") is not None, "the killed instance is ready again after its restart")

        faults = [f"{c.email}: {fault}" for c in clients for fault in c.faults]
        check(not faults, f"no user met a refusal or lost a request: {faults[:5]}")
        down_from, down_to = window.get("killed", 0) - SLACK, (window.get("ready") or stop_at) + SLACK
        outside = [f"{what} at {at - started:.1f} s" for c in clients for at, what in c.failures
                   if not down_from <= at <= down_to]
        check(not outside, f"requests failed only while an instance was down: {outside[:5]}")
        still_in = [c.authorised("me", "GET", "/me")[0] for c in clients]
        check(still_in.count(200) == len(clients), f"every user is still signed in ({still_in.count(200)} of "
                                                   f"{len(clients)})")
        refreshes = sum(c.requests.get("refresh", 0) for c in clients)
        rotated = [i.served("POST /auth/refresh 200") for i in team.instances]
        check(all(rotated), f"token rotations landed on both instances ({rotated})")
        check_database(clients)
        check_texts(clients)

        latencies = sorted(t for c in clients for t in c.latencies)
        kinds = {}
        for c in clients:
            for kind, n in c.requests.items():
                kinds[kind] = kinds.get(kind, 0) + n
        print(f"summary: {cores} cores, {len(clients)} users on {len(set(accounts))} accounts, "
              f"{seconds} s of load; requests {json.dumps(kinds, sort_keys=True)}; "
              f"{refreshes} refreshes; failed while down {sum(len(c.failures) for c in clients)}; "
              f"instance down {window.get('killed', 0) - started:.1f}-{(window.get('ready') or 0) - started:.1f} s; "
              f"dictation p50 {statistics.median(latencies) if latencies else 0:.2f} s; "
              f"whole test {time.monotonic() - began:.0f} s")
    finally:
        team.stop(show_logs=bool(failures))
        shutil.rmtree(work, ignore_errors=True)
    print("FAILED: " + "; ".join(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
