#!/usr/bin/python3
"""HTTP server on 127.0.0.1 standing in for the update server.

Any path ending in /downloads/pictorum/version.php answers with the bytes of
--reply-file, read afresh for every request (a missing file gives 404), and
sets a cookie; with --then-reply-file, every request after the first gets
that file instead. Downloads come from the --files folder:
  GET /files/NAME       the whole file, with its length
  GET /cut/NAME         the full length announced, half the bytes, then closed
  GET /stall/NAME       the full length announced, half the bytes, then silence
  GET /slow/NAME        the whole file in 16 KiB pieces, 40 ms apart
Prefixes that change any path:
  /redirect/N/REST      302 to /redirect/N-1/REST, and from /redirect/1/REST to /REST
  /status/CODE/REST     that status with a short body
  /goto/URL             302 to URL (percent-encoded)
Every request is appended to --record as one JSON line (method, path,
cookie, content type, multipart parts with their values). Prints
"LISTENING <port>" once bound."""
import argparse
import http.server
import json
import os
import re
import socket
import socketserver
import threading
import time
import urllib.parse

from multipart import split_parts

VERSION_PATH = "/downloads/pictorum/version.php"


def parse_multipart(content_type, body):
    return [{"name": part["name"], "value": part["data"].decode("utf-8", "replace")}
            for part in split_parts(content_type, body)]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--reply-file", required=True)
    ap.add_argument("--files", required=True)
    ap.add_argument("--then-reply-file", default="")
    ap.add_argument("--record", default="")
    args = ap.parse_args()
    lock = threading.Lock()
    version_requests = [0]

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def setup(self):
            super().setup()
            self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

        def record(self, body):
            if not args.record:
                return
            entry = {
                "method": self.command,
                "path": self.path,
                "cookie": self.headers.get("Cookie"),
                "content_type": self.headers.get("Content-Type"),
                "parts": parse_multipart(self.headers.get("Content-Type"), body),
            }
            with lock, open(args.record, "a") as f:
                f.write(json.dumps(entry) + "\n")

        def answer(self, status, data, headers=()):
            self.send_response(status)
            self.send_header("Content-Length", str(len(data)))
            for key, value in headers:
                self.send_header(key, value)
            self.end_headers()
            self.wfile.write(data)

        def do_GET(self):
            self.handle_any(b"")

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            self.handle_any(self.rfile.read(length))

        def handle_any(self, body):
            self.record(body)
            path = self.path
            m = re.match(r"^/redirect/(\d+)(/.*)$", path)
            if m:
                n, rest = int(m.group(1)), m.group(2)
                target = rest if n <= 1 else "/redirect/%d%s" % (n - 1, rest)
                self.answer(302, b"moved", [("Location", target)])
                return
            m = re.match(r"^/status/(\d+)(/.*)$", path)
            if m:
                self.answer(int(m.group(1)), b"status page")
                return
            if path.startswith("/goto/"):
                target = urllib.parse.unquote(path[len("/goto/"):])
                self.answer(302, b"moved", [("Location", target)])
                return
            if path.endswith(VERSION_PATH):
                with lock:
                    first = version_requests[0] == 0
                    version_requests[0] += 1
                reply_file = args.reply_file
                if args.then_reply_file and not first:
                    reply_file = args.then_reply_file
                try:
                    with open(reply_file, "rb") as f:
                        data = f.read()
                except OSError:
                    self.answer(404, b"no reply")
                    return
                self.answer(200, data, [("Content-Type", "text/plain"),
                                        ("Set-Cookie", "update_session=s3ss10n; Path=/")])
                return
            m = re.match(r"^/(files|cut|stall|slow)/([^/]+)$", path)
            if not m:
                self.answer(404, b"not here")
                return
            kind, name = m.group(1), urllib.parse.unquote(m.group(2))
            try:
                with open(os.path.join(args.files, name), "rb") as f:
                    data = f.read()
            except OSError:
                self.answer(404, b"no such file")
                return
            if kind == "files":
                self.answer(200, data, [("Content-Type", "application/octet-stream")])
                return
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            if kind == "slow":
                for at in range(0, len(data), 16384):
                    self.wfile.write(data[at:at + 16384])
                    self.wfile.flush()
                    time.sleep(0.04)
                return
            self.wfile.write(data[:len(data) // 2])
            self.wfile.flush()
            if kind == "stall":
                # Silence until the client gives up (bounded).
                end = time.time() + 120
                self.connection.settimeout(0.5)
                while time.time() < end:
                    try:
                        if not self.connection.recv(65536):
                            break
                    except socket.timeout:
                        continue
                    except OSError:
                        break
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            self.close_connection = True

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True
        allow_reuse_address = True

    server = Server(("127.0.0.1", args.port), Handler)
    print("LISTENING %d" % server.server_address[1], flush=True)
    server.serve_forever(poll_interval=0.2)


if __name__ == "__main__":
    main()
