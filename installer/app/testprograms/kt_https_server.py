#!/usr/bin/env python3
"""The downloader tests' HTTPS server (standard library only).

    kt_https_server.py start PORT CERT KEY PIDFILE CRL | stop PIDFILE

Paths: /ok (200 KiB of data with its length), /zero (an empty body),
/short (announces 100000 bytes, sends 1000 and closes), /missing (404),
/nolength (no Content-Length), /stall (announces 1 MiB, sends 64 KiB, then
waits 20 s before closing). Plain HTTP on PORT + 1 serves the certificate
authority's revocation list CRL as /kt_test_ca.crl, which the server
certificate names, so that the client's revocation check finds it.
"""
import http.server
import os
import socket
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
            time.sleep(20)
        else:
            self.body(404, b"", 0)
        self.close_connection = True


class CrlHandler(http.server.BaseHTTPRequestHandler):
    crl = b""

    def log_message(self, *args):
        pass

    def do_GET(self):
        found = self.path == "/kt_test_ca.crl"
        data = self.crl if found else b""
        self.send_response(200 if found else 404)
        self.send_header("Content-Type", "application/pkix-crl")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


def Server(family, address, handler):
    class Family(http.server.ThreadingHTTPServer):
        address_family = family
        daemon_threads = True

    return Family(address, handler)


def main():
    if sys.argv[1] == "stop":
        try:
            with open(sys.argv[2]) as f:
                os.kill(int(f.read()), 15)
        except (OSError, ValueError):
            pass
        return
    port, cert, key, pidfile = int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
    with open(sys.argv[6], "rb") as f:
        CrlHandler.crl = f.read()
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
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    servers = []
    # The clients name the server "localhost", which may resolve to either
    # loopback address; ::1 is served where the system has it.
    for family, address in ((socket.AF_INET, "127.0.0.1"), (socket.AF_INET6, "::1")):
        for handler, p in ((Handler, port), (CrlHandler, port + 1)):
            try:
                server = Server(family, (address, p), handler)
            except OSError:
                if family == socket.AF_INET:
                    raise
                continue
            if handler is Handler:
                server.socket = context.wrap_socket(server.socket, server_side=True)
            servers.append(server)
    for server in servers[1:]:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    server = servers[0]
    with open(pidfile, "w") as f:
        f.write(str(os.getpid()))
    threading.Timer(900, server.shutdown).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
