#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""A small FTP server on 127.0.0.1 for the source-test suite and the demo.

Serves --root read-only to anonymous users and, with --user and --password,
to that user, in active and passive mode (pyftpdlib); --data-mode can
refuse one of them, and --refuse-login answers every USER with
"530 The server refuses login.". --listing dos answers SYST and LIST as
Windows servers do. --encoding names the
character set in which the server reads the names that clients send (UTF-8
by default; ISO-8859-1 makes it a server of Latin-1 names).

It publishes the port it listens on in --port-file (written whole, then
renamed into place) and ends by itself after --lifetime seconds.
"""
import argparse
import logging
import os
import stat
import threading
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True, help="folder to serve")
    parser.add_argument("--port", type=int, default=0, help="0 picks a free port")
    parser.add_argument("--port-file", help="file that receives the port number")
    parser.add_argument("--user", help="an account besides anonymous")
    parser.add_argument("--password", default="", help="password of --user")
    parser.add_argument("--no-anonymous", action="store_true",
                        help="refuse anonymous logins")
    parser.add_argument("--data-mode", choices=("both", "active", "passive"),
                        default="both",
                        help="data connections the server agrees to open")
    parser.add_argument("--refuse-login", action="store_true",
                        help="answer every USER with 530")
    parser.add_argument("--encoding", default="utf-8",
                        help="character set of the names clients send")
    parser.add_argument("--listing", choices=("unix", "dos"), default="unix",
                        help="form of LIST answers: ls -l, or that of Windows servers")
    parser.add_argument("--lifetime", type=float, default=300.0,
                        help="seconds after which the server ends by itself")
    return parser.parse_args()


def main():
    args = parse_args()
    logging.basicConfig(level=logging.CRITICAL)
    root = os.path.abspath(args.root)
    authorizer = DummyAuthorizer()
    if not args.no_anonymous:
        authorizer.add_anonymous(root, perm="elr")
    if args.user is not None:
        authorizer.add_user(args.user, args.password, root, perm="elr")

    encoding = args.encoding

    data_mode = args.data_mode
    refuse_login = args.refuse_login
    listing_form = args.listing

    def to_wire(data):
        # Names on disk are UTF-8; on the wire they are in the server's set.
        return data.decode("utf-8", "replace").encode(encoding, "replace")

    class ReencodedListing:
        def __init__(self, producer):
            self.producer = producer

        def more(self):
            return to_wire(self.producer.more())

    class Handler(FTPHandler):
        def decode(self, data):
            return data.decode(encoding, self.unicode_errors)

        def push_dtp_data(self, data, isproducer=False, file=None, cmd=None):
            if cmd in ("LIST", "NLST", "MLSD"):
                data = ReencodedListing(data) if isproducer else to_wire(data)
            return super().push_dtp_data(data, isproducer, file, cmd)

        def ftp_SYST(self, line):
            if listing_form == "dos":
                return self.respond("215 Windows_NT")
            return super().ftp_SYST(line)

        def ftp_USER(self, line):
            if refuse_login:
                return self.respond("530 The server refuses login.")
            return super().ftp_USER(line)

        def ftp_PORT(self, line):
            if data_mode == "passive":
                return self.respond("502 Active mode is not offered here.")
            return super().ftp_PORT(line)

        def ftp_EPRT(self, line):
            if data_mode == "passive":
                return self.respond("502 Active mode is not offered here.")
            return super().ftp_EPRT(line)

        def ftp_PASV(self, line):
            if data_mode == "active":
                return self.respond("502 Passive mode is not offered here.")
            return super().ftp_PASV(line)

        def ftp_EPSV(self, line):
            if data_mode == "active":
                return self.respond("502 Passive mode is not offered here.")
            return super().ftp_EPSV(line)

    class DosListingFS(AbstractedFS):
        """Answers LIST as Windows servers do:
        "12-25-26  10:00AM       <DIR>          name" and
        "12-25-26  10:00AM                 1234 name"."""

        def format_list(self, basedir, listing, ignore_err=True):
            for basename in listing:
                try:
                    st = os.stat(os.path.join(basedir, basename))
                except OSError:
                    if ignore_err:
                        continue
                    raise
                when = time.strftime("%m-%d-%y  %I:%M%p", time.localtime(st.st_mtime))
                if stat.S_ISDIR(st.st_mode):
                    column = "       <DIR>         "
                else:
                    column = "%21d" % st.st_size
                line = "%s%s %s\r\n" % (when, column, basename)
                yield line.encode("utf8", self.cmd_channel.unicode_errors)

    if listing_form == "dos":
        Handler.abstracted_fs = DosListingFS
    Handler.authorizer = authorizer
    Handler.auth_failed_timeout = 0  # answer a wrong password at once
    Handler.banner = "taskrover test server ready."

    server = FTPServer(("127.0.0.1", args.port), Handler)
    port = server.socket.getsockname()[1]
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
