#!/usr/bin/env python3
"""The downloader tests' HTTPS server (standard library only).

    kt_https_server.py start PORT CERT KEY PIDFILE | stop PIDFILE

Paths: /ok (200 KiB of data with its length), /zero (an empty body),
/short (announces 100000 bytes, sends 1000 and closes), /missing (404),
/nolength (no Content-Length), /stall (announces 1 MiB, sends 64 KiB, then
waits 60 s before closing).
"""
import http.server
import os
import ssl
import sys
import threading
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def body(self, status, data, length=None):
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        if length is not None:
            self.send_header("Content-Length", str(length))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(data)
        self.wfile.flush()

    def do_GET(self):
        path = self.path.rsplit("/", 1)[-1]
        if path == "ok" or path.endswith(".exe"):
            data = bytes(i % 251 for i in range(200 * 1024))
            self.body(200, data, len(data))
        elif path == "zero":
            self.body(200, b"", 0)
        elif path == "short":
            self.body(200, b"x" * 1000, 100000)
        elif path == "missing":
            self.body(404, b"not here", 8)
        elif path == "nolength":
            self.body(200, b"y" * 5000)
        elif path == "stall":
            self.body(200, b"z" * 65536, 1 << 20)
            time.sleep(60)
        else:
            self.body(404, b"", 0)
        self.close_connection = True


def main():
    if sys.argv[1] == "stop":
        try:
            with open(sys.argv[2]) as f:
                os.kill(int(f.read()), 15)
        except (OSError, ValueError):
            pass
        return
    port, cert, key, pidfile = int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
    if os.path.exists(pidfile):
        os.remove(pidfile)
    if os.fork():
        # Back to the caller once the server listens.
        for _ in range(100):
            if os.path.exists(pidfile):
                return
            time.sleep(0.05)
        sys.exit("the server did not start")
    os.setsid()
    devnull = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        os.dup2(devnull, fd)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    with open(pidfile, "w") as f:
        f.write(str(os.getpid()))
    threading.Timer(900, server.shutdown).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
