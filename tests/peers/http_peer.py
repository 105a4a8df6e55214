#!/usr/bin/python3
"""HTTP server on 127.0.0.1 standing in for the two image hosts.

POST /                 an upload reply page with several input boxes
POST /imageshare.html  the --kartinex-reply text
The first reply sets a cookie; every request is recorded in --record as
<n>.json (path, Cookie header, content type, the multipart parts in order)
and <n>.body (the raw body). --mode changes how uploads are answered:
normal, hang (accept, never answer), close (close half-way through the
request body), big (a reply page of --big-size bytes), notags (a reply
without any tag), error (status 500). Prints "LISTENING <port>" once bound."""
import argparse
import base64
import hashlib
import http.server
import json
import os
import socket
import socketserver
import threading
import time

from multipart import split_parts

PAGE = """<html><head><title>Upload done</title></head><body>
<p>Your image is 100% done.</p>
<input type="text" onClick="track('direct');highlight(this)" style="width: 500px" size="70" value="http://img.test/a/one.jpg">
<input type="text" onClick="track('direct');highlight(this)" style="width: 500px" size="70" value="[url=http://img.test/][img]http://img.test/a/one.jpg[/img][/url]">
<input type="text" onclick="track('direct');highlight(this)" STYLE="width: 500px" size="70" value="http://img.test/a/two%20shot.jpg">
<INPUT type="text" onClick="track('direct');highlight(this)" style="width: 500px" size="70" value="http://img.test/a/capital.jpg">
<input type="text" onClick="track('direct');highlight(this)" style="width: 500px" size="70" value="&lt;a href=&quot;http://img.test/&quot;&gt;">
<input type="text" onClick="track('thumb');highlight(this)" style="width: 500px" size="70" value="http://img.test/a/thumb.jpg">
<input type="text" onClick="track('direct');highlight(this)" style="width: 500px" size="70" value="http://img.test/a/three.jpg" />
</body></html>
"""

BIG_TAIL = """<input type="text" onClick="track('direct');highlight(this)" style="width: 500px" size="70" value="http://img.test/a/big-tail.jpg">
</body></html>
"""


def parse_multipart(content_type, body):
    return [{
        "name": part["name"],
        "filename": part["filename"],
        "content_type": part["headers"].get("content-type"),
        "size": len(part["data"]),
        "sha256": hashlib.sha256(part["data"]).hexdigest(),
        "data": base64.b64encode(part["data"][:4096]).decode(),
    } for part in split_parts(content_type, body)]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--record", default="")
    ap.add_argument("--mode", default="normal",
                    choices=["normal", "hang", "close", "big", "notags", "error", "trickle"])
    ap.add_argument("--kartinex-reply", default="http://kartinex.test/i/1.jpg")
    ap.add_argument("--big-size", type=int, default=2 * 1024 * 1024)
    args = ap.parse_args()

    lock = threading.Lock()
    state = {"count": 0, "cookie_set": False}

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def setup(self):
            super().setup()
            # Headers and body go out in two writes; without this the
            # second waits for the client's delayed ACK.
            self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            if args.mode == "hang":
                # Keep the connection open and say nothing.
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
                self.close_connection = True
                return
            if args.mode == "close":
                self.rfile.read(max(1, length // 2))
                try:
                    self.connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                self.close_connection = True
                return

            body = self.rfile.read(length)
            if args.mode == "trickle":
                # A reply that keeps coming, two bytes a second, for two minutes.
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", "1000000")
                self.end_headers()
                end = time.time() + 120
                try:
                    while time.time() < end:
                        self.wfile.write(b"<p")
                        self.wfile.flush()
                        time.sleep(1)
                except OSError:
                    pass
                self.close_connection = True
                return
            with lock:
                n = state["count"]
                state["count"] += 1
                set_cookie = not state["cookie_set"]
                state["cookie_set"] = True
            if args.record:
                record = {
                    "path": self.path,
                    "cookie": self.headers.get("Cookie"),
                    "content_type": self.headers.get("Content-Type"),
                    "parts": parse_multipart(self.headers.get("Content-Type"), body),
                }
                base = os.path.join(args.record, "%d" % n)
                with open(base + ".body", "wb") as f:
                    f.write(body)
                with open(base + ".tmp", "w") as f:
                    json.dump(record, f)
                os.replace(base + ".tmp", base + ".json")

            status = 200
            if args.mode == "error":
                status, reply = 500, "<html>server error</html>"
            elif self.path == "/imageshare.html":
                reply = args.kartinex_reply
            elif args.mode == "big":
                filler = "<p>" + "x" * 1000 + "</p>\n"
                head = "<html><body>\n"
                count = max(0, (args.big_size - len(head) - len(BIG_TAIL)) // len(filler))
                reply = head + filler * count + BIG_TAIL
            elif args.mode == "notags":
                reply = "upload finished, nothing to show"
            else:
                reply = PAGE
            data = reply.encode("utf-8")
            self.send_response(status)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(data)))
            if set_cookie:
                self.send_header("Set-Cookie", "peer_session=c00k1e; Path=/")
            self.end_headers()
            self.wfile.write(data)

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True
        allow_reuse_address = True

    server = Server(("127.0.0.1", args.port), Handler)
    print("LISTENING %d" % server.server_address[1], flush=True)
    server.serve_forever(poll_interval=0.2)


if __name__ == "__main__":
    main()
