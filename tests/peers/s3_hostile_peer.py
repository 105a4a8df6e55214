#!/usr/bin/python3
"""An S3 endpoint on 127.0.0.1 that answers every request badly, for the
limits of the S3 uploads. --mode:
  huge      a 200 reply whose body never ends (64 KiB blocks for --seconds)
  hugeerror a 403 reply with an endless XML error body
  redirect  307 to an ftp:// address
  stall     reads the request, then says nothing for --seconds
Prints "LISTENING <port>" once bound; ends after --seconds."""
import argparse
import http.server
import socket
import socketserver
import threading
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--mode", required=True, choices=["huge", "hugeerror", "redirect", "stall"])
    ap.add_argument("--seconds", type=float, default=60)
    args = ap.parse_args()
    end = time.time() + args.seconds

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def answer(self):
            length = int(self.headers.get("Content-Length") or 0)
            if length:
                self.rfile.read(length)
            if args.mode == "redirect":
                self.send_response(307)
                self.send_header("Location", "ftp://127.0.0.1/elsewhere")
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if args.mode == "stall":
                while time.time() < end:
                    time.sleep(0.2)
                self.close_connection = True
                return
            self.send_response(200 if args.mode == "huge" else 403)
            self.send_header("Content-Type", "application/xml")
            self.end_headers()
            block = b"<Error><Code>" + b"x" * 65536 + b"</Code></Error>"
            try:
                while time.time() < end:
                    self.wfile.write(block)
            except OSError:
                pass
            self.close_connection = True

        do_GET = do_PUT = do_HEAD = do_DELETE = answer

    class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
        daemon_threads = True

    server = Server(("127.0.0.1", 0), Handler)
    print("LISTENING %d" % server.server_address[1], flush=True)
    threading.Timer(args.seconds, server.shutdown).start()
    server.serve_forever(poll_interval=0.2)


if __name__ == "__main__":
    main()
