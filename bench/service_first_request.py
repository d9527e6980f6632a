"""The first dictation after the service starts against the ones after it: the real program on a free loopback
port with a SQLite file of its own, goforward.raw from pocketsphinx-testdata sent to POST /transcribe with the
built-in recogniser. Prints the time until the service answers, until /healthz says ready (where the program
has the route), and each request's time.

python3 bench/service_first_request.py build/mirla-service [requests]"""
import http.client
import io
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import uuid
import wave

RAW = "/usr/share/pocketsphinx/test/data/goforward.raw"  # s16 little-endian mono 16 kHz, no header
KEY = "bench-sleutel"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def upload_body():
    wav = io.BytesIO()
    with wave.open(wav, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(16000)
        with open(RAW, "rb") as raw:
            w.writeframes(raw.read())
    boundary = uuid.uuid4().hex
    parts = [(b'Content-Disposition: form-data; name="file"; filename="a.wav"\r\nContent-Type: audio/wav', wav.getvalue())]
    parts += [(f'Content-Disposition: form-data; name="{name}"'.encode(), value.encode())
              for name, value in (("language", "en"), ("engine", "pocketsphinx"))]
    body = b"".join(b"--" + boundary.encode() + b"\r\n" + head + b"\r\n\r\n" + value + b"\r\n" for head, value in parts)
    return body + b"--" + boundary.encode() + b"--\r\n", "multipart/form-data; boundary=" + boundary


def request(port, method, path, body=None, headers=None):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    connection.request(method, path, body=body, headers=headers or {})
    answer = connection.getresponse()
    return answer.status, answer.read()


def until(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            if condition():
                return True
        except OSError:
            pass
        time.sleep(0.02)
    return False


def main():
    program, count = sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 6
    work = tempfile.mkdtemp(prefix="mirla-first-")
    port = free_port()
    body, content_type = upload_body()
    started = time.monotonic()
    service = subprocess.Popen([program, "--listen", f"127.0.0.1:{port}", "--database", os.path.join(work, "m.sqlite3"),
                                "--api-key", KEY, "--engine", "pocketsphinx"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not until(lambda: request(port, "GET", "/healthz")[0] > 0, 10):
            print("the service did not answer within 10 s")
            return 1
        answering = time.monotonic() - started
        has_health = request(port, "GET", "/healthz")[0] != 404
        ready = until(lambda: request(port, "GET", "/healthz")[0] == 200, 30) if has_health else False
        ready_at = time.monotonic() - started
        times = []
        for _ in range(count):
            t = time.monotonic()
            status, text = request(port, "POST", "/transcribe", body,
                                   {"Authorization": "Bearer " + KEY, "Content-Type": content_type})
            times.append((time.monotonic() - t) * 1000)
            if status != 200:
                print(f"POST /transcribe answered {status}: {text.decode(errors='replace')}")
                return 1
        print(f"answers HTTP after {answering * 1000:.0f} ms; "
              + (f"/healthz ready after {ready_at * 1000:.0f} ms" if ready else "no /healthz readiness"))
        print(f"first request {times[0]:.0f} ms; the {count - 1} after it: median {statistics.median(times[1:]):.0f} ms,"
              f" max {max(times[1:]):.0f} ms; text {text.decode()}")
        return 0
    finally:
        service.terminate()
        service.wait(15)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
