"""Pieces the campaigns share: a test CA, a fake GitHub on loopback HTTPS that
serves one catalogue app's release and its file, and zarnix-testhost started
on given folders and driven through its IPC routes."""

import hashlib
import http.server
import json
import os
import pathlib
import shutil
import signal
import socketserver
import sqlite3
import ssl
import subprocess
import tempfile
import threading
import time
import urllib.error
import urllib.request

ROOT = pathlib.Path(__file__).resolve().parents[2]
TESTHOST = ROOT / "build" / "zarnix-testhost"

# An app of the built-in catalogue; its release here is ours.
REPO = "clash-verge-rev/clash-verge-rev"
TAG = "v9.9.9"
FILE = "Clash.Verge_9.9.9_x64-setup.exe"
INTERRUPTED = "上次下载已中断，请重试"

HOSTS = ["github.com", "api.github.com", "raw.githubusercontent.com", "objects.githubusercontent.com",
         "release-assets.githubusercontent.com", "avatars.githubusercontent.com", "gh-proxy.com",
         "palmcat.app", "www.palmcat.app"]


def make_certificates(folder):
    """A CA and a server certificate for every fake host; answers (ca, cert, key) paths."""
    ca_key, ca, key, csr, cert = (folder / n for n in ("ca.key", "ca.pem", "server.key", "server.csr", "server.pem"))
    quiet = {"check": True, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca,
                    "-days", "2", "-subj", "/CN=Campaign CA", "-addext", "basicConstraints=critical,CA:TRUE",
                    "-addext", "keyUsage=critical,keyCertSign,cRLSign"], **quiet)
    subprocess.run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
                    "-subj", "/CN=campaign"], **quiet)
    ext = folder / "san.ext"
    ext.write_text("subjectAltName=" + ",".join(f"DNS:{h}" for h in HOSTS) + ",IP:127.0.0.1\n")
    subprocess.run(["openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial",
                    "-out", cert, "-days", "2", "-extfile", ext], **quiet)
    return ca, cert, key


class FakeGithub:
    """The latest release of REPO with one file of `size` bytes, sent at about
    `rate` bytes a second. `sent` is set when a response's last byte is out."""

    def __init__(self, folder, size, rate):
        self.resize(size)
        self.rate = rate
        self.sent = threading.Event()
        self.ca, cert, key = make_certificates(folder)
        fake = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def reply(self, status, body, kind="application/json", length=None):
                self.send_response(status)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body) if length is None else length))
                self.end_headers()
                return body

            def do_GET(self):
                host = (self.headers.get("Host") or "").split(":")[0]
                path = self.path.split("?")[0]
                try:
                    if host == "api.github.com" and path == f"/repos/{REPO}/releases/latest":
                        self.wfile.write(self.reply(200, json.dumps(fake.release()).encode()))
                    elif host in ("palmcat.app", "www.palmcat.app") and path == f"/api/v1/apps/{REPO}":
                        self.wfile.write(self.reply(200, b'{"security":{"state":"safe"}}'))
                    elif host == "github.com" and path == f"/{REPO}/releases/download/{TAG}/{FILE}":
                        self.reply(200, b"", "application/octet-stream", fake.size)
                        fake.send_body(self.wfile)
                    else:
                        self.wfile.write(self.reply(404, b"{}"))
                except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                    self.close_connection = True

        class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True
            allow_reuse_address = True

        self.server = Server(("127.0.0.1", 0), Handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        self.server.socket = context.wrap_socket(self.server.socket, server_side=True)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def resize(self, size):
        self.body = (hashlib.sha256(b"campaign").digest() * (size // 32 + 1))[:size]
        self.sha256 = hashlib.sha256(self.body).hexdigest()
        self.size = size

    def release(self):
        url = f"https://github.com/{REPO}/releases/download/{TAG}/{FILE}"
        return {"tag_name": TAG, "body": "campaign", "published_at": "2026-12-20T08:00:00Z",
                "assets": [{"name": FILE, "size": self.size, "digest": f"sha256:{self.sha256}",
                            "browser_download_url": url}]}

    def send_body(self, out):
        piece = 256 * 1024
        start = time.monotonic()
        for at in range(0, self.size, piece):
            out.write(self.body[at:at + piece])
            ahead = (at + piece) / self.rate - (time.monotonic() - start)
            if ahead > 0:
                time.sleep(ahead)
        out.flush()
        self.sent.set()

    def settings(self, folder):
        path = folder / "settings.json"
        path.write_text(json.dumps({"ca_file": str(self.ca),
                                    "connect_to": {f"{h}:443": f"127.0.0.1:{self.port}" for h in HOSTS}}))
        return path

    def close(self):
        self.server.shutdown()


class Host:
    """One run of zarnix-testhost on the campaign's folders."""

    def __init__(self, root, settings, data, downloads):
        env = dict(os.environ, HOME=str(root), XDG_DATA_HOME=str(root / "share"),
                   XDG_DATA_DIRS=str(root / "system-share"))
        self.process = subprocess.Popen(
            [str(TESTHOST), "--listen", "127.0.0.1:0", "--data-dir", str(data), "--downloads", str(downloads),
             "--settings", str(settings)],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        self.url = None

    def wait_ready(self, timeout=20):
        """The address once the host prints it; None when it ended first."""
        deadline = time.monotonic() + timeout
        line = b""
        while time.monotonic() < deadline:
            line = self.process.stdout.readline()
            if not line:
                return None
            text = line.decode("utf-8", "replace")
            if "listening on " in text:
                self.url = text.split("listening on ", 1)[1].strip()
                return self.url
        return None

    def call(self, command, args=None, timeout=60):
        request = urllib.request.Request(self.url + "ipc/" + command, data=json.dumps(args or {}).encode(),
                                         headers={"Content-Type": "application/json"}, method="POST")
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                return True, json.loads(response.read())
        except urllib.error.HTTPError as error:
            return False, json.loads(error.read() or b"null")

    def kill(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGKILL)
        self.process.wait()
        for stream in (self.process.stdout, self.process.stderr):
            stream.close()

    def stderr(self):
        try:
            return self.process.stderr.read().decode("utf-8", "replace")
        except ValueError:
            return ""


def integrity(db):
    connection = sqlite3.connect(f"file:{db}?mode=ro", uri=True, timeout=10)
    try:
        return connection.execute("PRAGMA integrity_check").fetchone()[0]
    finally:
        connection.close()


def transfers(db):
    connection = sqlite3.connect(f"file:{db}?mode=ro", uri=True, timeout=10)
    connection.row_factory = sqlite3.Row
    try:
        return [dict(r) for r in connection.execute("SELECT * FROM transfers ORDER BY id")]
    finally:
        connection.close()


def sha256_file(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        while chunk := f.read(1 << 20):
            digest.update(chunk)
    return digest.hexdigest()


def scratch(prefix):
    return pathlib.Path(tempfile.mkdtemp(prefix=prefix))


def remove(path):
    shutil.rmtree(path, ignore_errors=True)
