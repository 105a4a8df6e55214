#!/usr/bin/python3
"""FTP server on 127.0.0.1 for the upload tests: one user, a home folder,
passive and active data connections. Prints "LISTENING <port>" once bound and
appends every command it receives to --log (one line each). With
--intruder-log, a stranger on 127.0.0.2 connects to the client's active-mode
data port before the server does and writes how many bytes it was given."""
import argparse
import logging
import socket
import sys
import threading
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--user", default="shot")
    ap.add_argument("--password", default="secret")
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--log", default="")
    ap.add_argument("--intruder-log", default="")
    args = ap.parse_args()

    logging.basicConfig(level=logging.ERROR, stream=sys.stderr)
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")

    log = open(args.log, "a", buffering=1) if args.log else None

    class Handler(FTPHandler):
        def pre_process_command(self, line, cmd, arg):
            if log:
                shown = "PASS ***" if cmd == "PASS" else line
                log.write(shown + "\n")
            return super().pre_process_command(line, cmd, arg)

        def ftp_PORT(self, line):
            if args.intruder_log:
                parts = line.split(",")
                intrude("127.0.0.1", int(parts[4]) * 256 + int(parts[5]))
            return super().ftp_PORT(line)

        def ftp_EPRT(self, line):
            if args.intruder_log:
                fields = line[1:].split(line[0])
                intrude(fields[1], int(fields[2]))
            return super().ftp_EPRT(line)

    def intrude(host, port):
        """Connects to the data port from another loopback address, then
        counts what arrives (bounded in time) in a thread of its own."""
        stranger = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        stranger.bind(("127.0.0.2", 0))
        stranger.settimeout(5)
        try:
            stranger.connect((host, port))
        except OSError:
            stranger.close()
            return

        def count():
            got = 0
            end = time.time() + 10
            stranger.settimeout(0.5)
            while time.time() < end:
                try:
                    data = stranger.recv(65536)
                except socket.timeout:
                    continue
                except OSError:
                    break
                if not data:
                    break
                got += len(data)
            stranger.close()
            with open(args.intruder_log, "w") as f:
                f.write("%d\n" % got)

        threading.Thread(target=count, daemon=True).start()
        time.sleep(0.2)  # let the client accept the stranger first

    Handler.authorizer = authorizer
    Handler.permit_foreign_addresses = False
    Handler.timeout = 60
    Handler.auth_failed_timeout = 0.2
    server = FTPServer(("127.0.0.1", args.port), Handler)
    print("LISTENING %d" % server.address[1], flush=True)
    server.serve_forever(timeout=0.5)


if __name__ == "__main__":
    main()
