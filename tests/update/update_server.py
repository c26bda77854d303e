#!/usr/bin/env python3
"""An update server for the tests: serves a folder over HTTP on the loopback
address, plus addresses that misbehave the way real servers can:
  /short/NAME  announces more bytes than it sends, then closes
  /drop/NAME   sends half of the file, then closes
  /over/NAME   announces half of the file, sends all of it, then closes
  /slow/NAME   sends the file in small pieces over about two seconds
  /drip/NAME   announces the file, then sends a byte every fifth of a second
  /stall       announces a thousand bytes, sends ten, then falls silent
  /huge        an answer of two megabytes
  /garbage     bytes that are no settings text
  /redirect?to=URL  redirects to URL
A signature or statement beside a file (NAME.minisig, NAME.sig) is served
plainly under all of them. With a certificate and its key after the folder it speaks https.
Prints the port it listens on, then serves until
killed."""
import http.server
import os
import random
import ssl
import sys
import time
import urllib.parse


class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def send_raw(self, body, announced=None):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(body) if announced is None else announced))
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def file_bytes(self, name):
        with open(os.path.join(self.directory, name), "rb") as f:
            return f.read()

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        if path == "/redirect":
            self.send_response(302)
            self.send_header("Location", urllib.parse.unquote(self.path.split("to=", 1)[1]))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        for prefix in ("/short/", "/drop/", "/over/", "/slow/", "/drip/"):
            if path.startswith(prefix) and path.endswith((".minisig", ".sig")):
                self.path = "/" + self.path[len(prefix):]
                return super().do_GET()
        if path.startswith("/short/"):
            body = self.file_bytes(path[len("/short/"):])
            self.send_raw(body, len(body) + 100)
            self.close_connection = True
        elif path.startswith("/drop/"):
            body = self.file_bytes(path[len("/drop/"):])
            self.send_raw(body[: len(body) // 2], len(body))
            self.close_connection = True
        elif path.startswith("/over/"):
            body = self.file_bytes(path[len("/over/"):])
            self.send_raw(body, len(body) // 2)
            self.close_connection = True
        elif path.startswith("/slow/"):
            body = self.file_bytes(path[len("/slow/"):])
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            step = max(1, len(body) // 40)
            for at in range(0, len(body), step):
                self.wfile.write(body[at:at + step])
                self.wfile.flush()
                time.sleep(0.05)
        elif path.startswith("/drip/"):
            body = self.file_bytes(path[len("/drip/"):])
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            for at in range(len(body)):
                self.wfile.write(body[at:at + 1])
                self.wfile.flush()
                time.sleep(0.2)
        elif path == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"0123456789")
            self.wfile.flush()
            time.sleep(60)
        elif path == "/huge":
            self.send_raw(b"[Linux/tracewise]\nversion=9.0\n" + b"x=" + b"y" * (2 << 20) + b"\n")
        elif path == "/garbage":
            rng = random.Random(7)
            self.send_raw(bytes(rng.randrange(256) for _ in range(4000)))
        else:
            super().do_GET()


def main():
    folder = sys.argv[1]
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), lambda *a, **k: Handler(*a, directory=folder, **k))
    if len(sys.argv) > 3:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
