#!/usr/bin/python3
"""A fake local Discord client for tests: listens on a Unix socket, speaks the framed JSON
protocol and appends one JSON line per event to a log file.

Log lines: {"event": "connect"}, {"event": "close"}, {"event": "frame", "op": N, "body": ...}.
Modes: normal (READY, then a reply to every SET_ACTIVITY by nonce), ping (a ping before each
reply, whose pong is logged), error (an ERROR event instead of each reply), silent (READY,
then never a reply), close (close right after READY).
"""
import argparse
import json
import os
import signal
import socket
import struct
import sys
import threading


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def read_frame(conn):
    header = read_exact(conn, 8)
    if header is None:
        return None
    op, length = struct.unpack("<II", header)
    body = read_exact(conn, length)
    if body is None:
        return None
    return op, json.loads(body)


def write_frame(conn, op, value):
    body = json.dumps(value, separators=(",", ":")).encode()
    conn.sendall(struct.pack("<II", op, len(body)) + body)


class Log:
    def __init__(self, path):
        self.file = open(path, "a", buffering=1)
        self.lock = threading.Lock()

    def write(self, **entry):
        with self.lock:
            self.file.write(json.dumps(entry) + "\n")


def serve(conn, mode, log):
    log.write(event="connect")
    try:
        while True:
            frame = read_frame(conn)
            if frame is None:
                break
            op, body = frame
            log.write(event="frame", op=op, body=body)
            if op == 0:
                write_frame(conn, 1, {"cmd": "DISPATCH", "evt": "READY", "data": {"v": 1}})
                if mode == "close":
                    break
                continue
            if op != 1 or mode == "silent":
                continue
            if mode == "ping":
                write_frame(conn, 3, {"ping": body.get("nonce")})
                pong = read_frame(conn)
                if pong is None:
                    break
                log.write(event="frame", op=pong[0], body=pong[1])
            if mode == "error":
                write_frame(conn, 1, {"evt": "ERROR", "nonce": body.get("nonce"),
                                      "data": {"code": 4000, "message": "refused"}})
            else:
                write_frame(conn, 1, {"cmd": body.get("cmd"), "nonce": body.get("nonce"),
                                      "evt": None, "data": body.get("args", {}).get("activity")})
    except (OSError, ValueError):
        pass
    finally:
        conn.close()
        log.write(event="close")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--socket", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--mode", default="normal",
                        choices=["normal", "ping", "error", "silent", "close"])
    args = parser.parse_args()
    log = Log(args.log)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(args.socket + ".tmp")
    server.listen(8)
    os.rename(args.socket + ".tmp", args.socket)  # appears only once it accepts
    signal.signal(signal.SIGTERM, lambda *_: (os.unlink(args.socket), sys.exit(0)))
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn, args.mode, log), daemon=True).start()


if __name__ == "__main__":
    main()
