#!/usr/bin/python3
"""A crash-report ingestion service on 127.0.0.1 for end-to-end tests.

  fake_ingest.py --port N --certdir DIR --log FILE [--mode ok|hang] [--lifetime S]

ok:   HTTPS with the certificate in DIR; every POST is appended to FILE as one JSON line
      {"path", "content_type", "body"} before it is answered 200.
hang: accepts connections and never answers (a service that is down but reachable).
Prints "READY" once it listens; exits after --lifetime seconds.
"""
import argparse
import json
import os
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOG_PATH = None
LOCK = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        entry = {"path": self.path, "content_type": self.headers.get("Content-Type"),
                 "body": body.decode("utf-8", "replace")}
        with LOCK, open(LOG_PATH, "a") as f:
            f.write(json.dumps(entry) + "\n")
            f.flush()
            os.fsync(f.fileno())
        reply = b'{"id":"accepted"}'
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass  # a client that refuses the certificate is part of the tests


def listen_socket(port):
    # Another run's server may still hold the port for a moment.
    deadline = time.monotonic() + 15
    while True:
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("127.0.0.1", port))
            s.listen(16)
            return s
        except OSError:
            s.close()
            if time.monotonic() > deadline:
                raise
            time.sleep(0.2)


def main():
    global LOG_PATH
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--certdir", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--mode", default="ok")
    ap.add_argument("--lifetime", type=float, default=300)
    args = ap.parse_args()
    LOG_PATH = args.log
    timer = threading.Timer(args.lifetime, os._exit, (0,))
    timer.daemon = True
    timer.start()
    if args.mode == "hang":
        s = listen_socket(args.port)
        print("READY", flush=True)
        held = []
        while True:
            conn, _ = s.accept()
            held.append(conn)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(os.path.join(args.certdir, "server.pem"),
                        os.path.join(args.certdir, "server.key"))
    httpd = Server(("127.0.0.1", args.port), Handler, bind_and_activate=False)
    httpd.socket.close()
    httpd.socket = ctx.wrap_socket(listen_socket(args.port), server_side=True,
                                   do_handshake_on_connect=False)
    print("READY", flush=True)
    httpd.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
