"""wav_holds_speech.py RECORD SPEECH_RAW [INDEX]: exit 0 when the WAV of the INDEX-th POST /transcribe in the
fake service's request record is 16 kHz mono 16-bit audio whose loudness over time follows the test
microphone's speech (raw s16 mono 16 kHz); prints what it measured either way."""
import base64
import io
import json
import math
import struct
import sys
import wave

FRAME = 320  # 20 ms


def envelope(samples):
    return [math.sqrt(sum(s * s for s in samples[i:i + FRAME]) / FRAME) for i in range(0, len(samples) - FRAME + 1, FRAME)]


def correlation(a, b):
    n = min(len(a), len(b))
    if n < 10:
        return 0.0
    a, b = a[:n], b[:n]
    ma, mb = sum(a) / n, sum(b) / n
    num = sum((x - ma) * (y - mb) for x, y in zip(a, b))
    den = math.sqrt(sum((x - ma) ** 2 for x in a) * sum((y - mb) ** 2 for y in b))
    return num / den if den else 0.0


def main():
    record = json.load(open(sys.argv[1]))
    index = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    posts = [r for r in record if r["method"] == "POST" and r["path"] == "/transcribe"]
    parts = {p["name"]: p for p in posts[index]["parts"]}
    with wave.open(io.BytesIO(base64.b64decode(parts["file"]["data_base64"]))) as w:
        form = (w.getframerate(), w.getnchannels(), w.getsampwidth())
        data = w.readframes(w.getnframes())
    recorded = list(struct.unpack("<%dh" % (len(data) // 2), data))
    raw = open(sys.argv[2], "rb").read()
    speech = list(struct.unpack("<%dh" % (len(raw) // 2), raw))
    rec_env, speech_env = envelope(recorded), envelope(speech)
    # The recording may begin a little into the speech, or a little before it.
    best = max(max(correlation(rec_env, speech_env[lag:]), correlation(rec_env[lag:], speech_env)) for lag in range(50))
    loudest = max((abs(s) for s in recorded), default=0)
    print("format %s, %.2f s, loudest sample %d, envelope correlation with the speech %.2f, platform %r"
          % (form, len(recorded) / 16000, loudest, best, parts.get("platform", {}).get("data")))
    ok = form == (16000, 1, 2) and loudest > 3000 and best > 0.8 and parts.get("platform", {}).get("data") == "windows"
    sys.exit(0 if ok else 1)


main()
