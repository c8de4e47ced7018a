#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""A small HTTP server on 127.0.0.1 for the source-test suite and the demo.

Serves the files and folders under --root (folder listings included), with
HEAD and GET, optionally behind Basic authentication. --redirect PATH=URL
answers PATH with a redirect to URL; --authorization-log FILE appends the
Authorization header of every request that carries one; --address binds
another loopback address than 127.0.0.1. A request with a query
string, /page.cgi?x=1, is answered from the file named "page.cgi?x=1" in that
folder; a path without a query never names such a file, so a query that
arrives percent-encoded (%3f) is not found.

It publishes the port it listens on in --port-file (written whole, then
renamed into place) and ends by itself after --lifetime seconds.
"""
import argparse
import base64
import http.server
import os
import posixpath
import threading
import urllib.parse


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True, help="folder to serve")
    parser.add_argument("--port", type=int, default=0, help="0 picks a free port")
    parser.add_argument("--port-file", help="file that receives the port number")
    parser.add_argument("--user", help="require Basic authentication as this user")
    parser.add_argument("--password", default="", help="password of --user")
    parser.add_argument("--address", default="127.0.0.1", help="address to listen on")
    parser.add_argument("--redirect", action="append", default=[],
                        help="PATH=URL: answer PATH with 302 to URL")
    parser.add_argument("--authorization-log",
                        help="file that receives each Authorization header")
    parser.add_argument("--lifetime", type=float, default=300.0,
                        help="seconds after which the server ends by itself")
    return parser.parse_args()


class Handler(http.server.SimpleHTTPRequestHandler):
    expected_authorization = None  # "Basic ..." when authentication is on
    redirects = {}  # path -> URL
    authorization_log = None

    def log_message(self, *args):
        pass  # quiet: the test reads wget's output, not the server's

    def authorized(self):
        received = self.headers.get("Authorization")
        if received is not None and self.authorization_log:
            with open(self.authorization_log, "a") as log:
                log.write(received + "\n")
        if self.expected_authorization is None:
            return True
        return self.headers.get("Authorization") == self.expected_authorization

    def refuse(self):
        self.send_response(401)
        self.send_header("WWW-Authenticate", 'Basic realm="taskrover"')
        self.send_header("Content-Length", "0")
        self.end_headers()

    def names_query_file_without_query(self):
        raw_path, _, query = self.path.partition("?")
        return not query and "?" in urllib.parse.unquote(raw_path)

    def redirected(self):
        target = self.redirects.get(self.path)
        if target is None:
            return False
        self.send_response(302)
        self.send_header("Location", target)
        self.send_header("Content-Length", "0")
        self.end_headers()
        return True

    def do_HEAD(self):
        if self.redirected():
            return None
        if not self.authorized():
            return self.refuse()
        if self.names_query_file_without_query():
            return self.send_error(404)
        super().do_HEAD()

    def do_GET(self):
        if self.redirected():
            return None
        if not self.authorized():
            return self.refuse()
        if self.names_query_file_without_query():
            return self.send_error(404)
        super().do_GET()

    def translate_path(self, path):
        raw_path, _, query = path.partition("?")
        raw_path = raw_path.split("#", 1)[0]
        name = urllib.parse.unquote(raw_path, errors="surrogateescape")
        if query:
            name += "?" + query
        parts = [p for p in posixpath.normpath(name).split("/") if p not in ("", ".", "..")]
        result = self.directory
        for part in parts:
            result = os.path.join(result, part)
        if raw_path.endswith("/"):
            result += "/"
        return result


def main():
    args = parse_args()
    if args.user is not None:
        token = base64.b64encode(f"{args.user}:{args.password}".encode()).decode()
        Handler.expected_authorization = "Basic " + token
    for rule in args.redirect:
        path, _, target = rule.partition("=")
        Handler.redirects[path] = target
    Handler.authorization_log = args.authorization_log
    root = os.path.abspath(args.root)

    def handler(*a, **kw):
        return Handler(*a, directory=root, **kw)

    server = http.server.ThreadingHTTPServer((args.address, args.port), handler)
    server.daemon_threads = True
    port = server.server_address[1]
    if args.port_file:
        temporary = args.port_file + ".partial"
        with open(temporary, "w") as f:
            f.write(f"{port}\n")
        os.replace(temporary, args.port_file)
    else:
        print(port, flush=True)
    timer = threading.Timer(args.lifetime, lambda: os._exit(0))
    timer.daemon = True
    timer.start()
    server.serve_forever()


if __name__ == "__main__":
    main()
