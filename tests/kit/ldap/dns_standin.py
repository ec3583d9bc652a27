#!/usr/bin/env python3
"""A name server for the LDAP client's server-location tests, on UDP and TCP 127.0.0.1:53.

Usage: dns_standin.py ZONE LOG READY

ZONE holds one record a line, read again for every query:
    NAME SRV PRIORITY WEIGHT PORT TARGET
    NAME TXT TEXT...
    NAME TRUNCATE          (over UDP: an empty answer with TC set; over TCP: the records)
A query of type ANY is answered with every record of the name.  Every query is appended
to LOG as "udp|tcp NAME TYPE"; READY is written once both listeners are up.
"""
import socketserver
import struct
import sys
import threading
import time

from dnslib import QTYPE, RR, SRV, TXT, DNSRecord
from dnslib.server import BaseResolver, DNSLogger, DNSServer


def load(path):
    records, truncated = [], set()
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) < 2:
                continue
            name, kind = parts[0].rstrip(".").lower(), parts[1].upper()
            if kind == "TRUNCATE":
                truncated.add(name)
            elif kind == "SRV" and len(parts) == 6:
                records.append((name, "SRV", SRV(int(parts[2]), int(parts[3]), int(parts[4]), parts[5])))
            elif kind == "TXT" and len(parts) > 2:
                records.append((name, "TXT", TXT(" ".join(parts[2:]))))
    return records, truncated


class ZoneResolver(BaseResolver):
    def __init__(self, zone, log):
        self.zone, self.log = zone, log

    def resolve(self, request, handler):
        qname = str(request.q.qname).rstrip(".").lower()
        qtype = QTYPE[request.q.qtype]
        with open(self.log, "a") as log:
            log.write("%s %s %s\n" % (handler.protocol, qname, qtype))
        records, truncated = load(self.zone)
        reply = request.reply()
        if qname in truncated and handler.protocol == "udp":
            reply.header.tc = 1
            return reply
        for name, kind, data in records:
            if name == qname and (kind == qtype or qtype == "ANY"):
                reply.add_answer(RR(request.q.qname, getattr(QTYPE, kind), rdata=data, ttl=60))
        return reply


class QuietLogger(DNSLogger):
    def __init__(self):
        super().__init__(log="-request,-reply,-truncated,-error,-recv,-send,-data", prefix=False)


class TcpConnection(socketserver.BaseRequestHandler):
    """Any number of queries on one connection, each with its two-byte length, as a name
    server keeps a TCP connection open for a client's next question."""

    protocol = "tcp"

    def exact(self, n):
        data = b""
        while len(data) < n:
            piece = self.request.recv(n - len(data))
            if not piece:
                return None
            data += piece
        return data

    def handle(self):
        while True:
            head = self.exact(2)
            if head is None:
                return
            body = self.exact(struct.unpack("!H", head)[0])
            if body is None:
                return
            answer = self.server.resolver.resolve(DNSRecord.parse(body), self).pack()
            self.request.sendall(struct.pack("!H", len(answer)) + answer)


class TcpServer(socketserver.ThreadingMixIn, socketserver.TCPServer):
    allow_reuse_address = True
    daemon_threads = True


def main():
    zone, log, ready = sys.argv[1:4]
    resolver = ZoneResolver(zone, log)
    udp = DNSServer(resolver, port=53, address="127.0.0.1", tcp=False, logger=QuietLogger())
    udp.start_thread()
    tcp = TcpServer(("127.0.0.1", 53), TcpConnection)
    tcp.resolver = resolver
    threading.Thread(target=tcp.serve_forever, daemon=True).start()
    with open(ready, "w") as f:
        f.write("ready\n")
    while udp.isAlive():
        time.sleep(0.5)


if __name__ == "__main__":
    main()
