#!/usr/bin/python3
"""HTTP server on 127.0.0.1 standing in for the services custom uploaders
(.sxcu files) send to. Every request to /up/<kind> is kept: the picture it
carried (the multipart file part, or the whole body of another content type)
is served back at /files/<n>.jpg, and <n>.json in --record says what came
(method, path, query, headers, content type, the multipart parts, the body as
text). The reply depends on <kind>:
  json       {"data": {"files": [{"url", "thumb", "delete"}]}}
  xml        <rsp><image><link/><thumb/><delete href=""/></image></rsp>
  text       the link alone
  header     201, the link in Location, an empty body
  regex      an HTML page with the link in an <a href>
  error      400 {"error": "quota exceeded"}
  big        a 20 MB JSON reply
  tofile     302 to file:///etc/passwd
  deep       JSON arrays nested 100,000 deep
  echo       {"url": "<the link>{filename}{response}"}: text of the reply
             that looks like placeholders
Links are http://127.0.0.1:<port>/files/<n>.jpg. Prints "LISTENING <port>";
ends by itself after --lifetime seconds."""
import argparse
import base64
import hashlib
import http.server
import json
import os
import re
import socketserver
import threading

from multipart import split_parts


def parse_multipart(content_type, body):
    return [{
        "name": part["name"],
        "filename": part["filename"],
        "content_type": part["headers"].get("content-type"),
        "bytes": part["data"],
    } for part in split_parts(content_type, body)]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--record", required=True)
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--lifetime", type=int, default=300)
    args = ap.parse_args()
    lock = threading.Lock()
    state = {"count": 0}
    pictures = {}

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def reply(self, status, data, content_type="application/json", extra=()):
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(data)))
            for key, value in extra:
                self.send_header(key, value)
            self.end_headers()
            self.wfile.write(data)

        def do_GET(self):
            m = re.match(r"^/files/(\d+)\.jpg$", self.path)
            if m and int(m.group(1)) in pictures:
                return self.reply(200, pictures[int(m.group(1))], "image/jpeg")
            if self.path.startswith("/up/"):
                return self.upload()
            self.reply(404, b"{}")

        def do_POST(self):
            self.upload()

        do_PUT = do_PATCH = do_POST

        def upload(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            path, _, query = self.path.partition("?")
            kind = path[len("/up/"):]
            content_type = self.headers.get("Content-Type") or ""
            parts = parse_multipart(content_type, body) if content_type.startswith("multipart/") else []
            files = [p for p in parts if p["filename"] is not None]
            with lock:
                n = state["count"]
                state["count"] += 1
                pictures[n] = files[0]["bytes"] if files else body
            record = {
                "method": self.command, "path": path, "query": query,
                "headers": {k.lower(): v for k, v in self.headers.items()},
                "content_type": content_type,
                "parts": [{"name": p["name"], "filename": p["filename"], "content_type": p["content_type"],
                           "sha256": hashlib.sha256(p["bytes"]).hexdigest(),
                           "text": p["bytes"].decode("utf-8", "replace") if p["filename"] is None else None}
                          for p in parts],
                "body": body.decode("utf-8", "replace") if not parts else None,
                "sha256": hashlib.sha256(pictures[n]).hexdigest(),
            }
            base = os.path.join(args.record, "%d" % n)
            with open(base + ".tmp", "w") as f:
                json.dump(record, f)
            os.replace(base + ".tmp", base + ".json")

            root = "http://127.0.0.1:%d" % self.server.server_address[1]
            link = "%s/files/%d.jpg" % (root, n)
            thumb = "%s/files/%d.jpg?thumb" % (root, n)
            delete = "%s/delete/%d?token=d%d" % (root, n, n)
            if kind == "json":
                data = {"data": {"files": [{"url": link, "thumb": thumb, "delete": delete}]}}
                return self.reply(200, json.dumps(data).encode())
            if kind == "xml":
                data = "<rsp stat='ok'><image><link>%s</link><thumb>%s</thumb><delete href='%s'/></image></rsp>" % (
                    link, thumb, delete)
                return self.reply(200, data.encode(), "application/xml")
            if kind == "text":
                return self.reply(200, link.encode(), "text/plain")
            if kind == "header":
                return self.reply(201, b"", "text/plain", [("Location", link), ("X-Delete", delete)])
            if kind == "regex":
                page = "<html><body><p>Done.</p><a class='direct' href='%s'>your picture</a></body></html>" % link
                return self.reply(200, page.encode(), "text/html")
            if kind == "error":
                return self.reply(400, b'{"error": "quota exceeded"}')
            if kind == "big":
                size = 20 * 1024 * 1024
                self.send_response(200)
                self.send_header("Content-Type", "application/json")
                self.send_header("Content-Length", str(size))
                self.end_headers()
                chunk = b" " * 65536
                try:
                    for _ in range(size // len(chunk)):
                        self.wfile.write(chunk)
                except OSError:
                    pass
                self.close_connection = True
                return
            if kind == "tofile":
                return self.reply(302, b"", "text/plain", [("Location", "file:///etc/passwd")])
            if kind == "deep":
                return self.reply(200, b"[" * 100000 + b"]" * 100000)
            if kind == "echo":
                return self.reply(200, json.dumps({"url": link + "{filename}{response}"}).encode())
            self.reply(404, b"{}")

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True
        allow_reuse_address = True

    server = Server(("127.0.0.1", args.port), Handler)
    threading.Timer(args.lifetime, server.shutdown).start()
    print("LISTENING %d" % server.server_address[1], flush=True)
    server.serve_forever(poll_interval=0.2)


if __name__ == "__main__":
    main()
