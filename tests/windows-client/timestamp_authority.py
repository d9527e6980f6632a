#!/usr/bin/env python3
"""timestamp_authority.py FOLDER: an RFC 3161 time-stamp server on loopback for the signing check, so that
the signing script's --timestamp is used as a publisher uses it, without the network.

It makes its own signing certificate (FOLDER/tsa.pem, the one a verifier trusts), answers each POST with
openssl ts -reply, writes its port to FOLDER/port once it listens and one line per request to its standard
error."""
import http.server
import pathlib
import subprocess
import sys
import tempfile

folder = pathlib.Path(sys.argv[1])
folder.mkdir(parents=True, exist_ok=True)
config = folder / "tsa.cnf"
(folder / "serial").write_text("01\n")
config.write_text(f"""[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
serial = {folder / "serial"}
signer_cert = {folder / "tsa.pem"}
signer_key = {folder / "tsa.key"}
signer_digest = sha256
default_policy = 1.3.6.1.4.1.4146.2.3
digests = sha256, sha1
accuracy = secs:1
ess_cert_id_alg = sha1
[ req ]
distinguished_name = name
[ name ]
""")
subprocess.run(["openssl", "req", "-config", str(config), "-x509", "-newkey", "rsa:2048", "-sha256", "-days", "2",
                "-nodes", "-subj", "/CN=Kestrelwick test TSA/O=Kestrelwick", "-addext",
                "extendedKeyUsage=critical,timeStamping", "-keyout", str(folder / "tsa.key"),
                "-out", str(folder / "tsa.pem")], check=True, capture_output=True)


class Authority(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with tempfile.TemporaryDirectory() as scratch:
            request = pathlib.Path(scratch) / "request.tsq"
            reply = pathlib.Path(scratch) / "reply.tsr"
            request.write_bytes(query)
            made = subprocess.run(["openssl", "ts", "-reply", "-config", str(config), "-queryfile", str(request),
                                   "-out", str(reply)], capture_output=True, text=True)
            body = reply.read_bytes() if made.returncode == 0 and reply.exists() else b""
        if not body:
            self.log_message("no time stamp: %s", made.stderr.strip())
            self.send_error(500)
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


server = http.server.HTTPServer(("127.0.0.1", 0), Authority)
(folder / "port").write_text(str(server.server_address[1]))
server.serve_forever()
