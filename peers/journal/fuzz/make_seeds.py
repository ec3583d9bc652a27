#!/usr/bin/env python3
# Writes the seed corpus of the journal request reader: one well-formed request of each
# form (host byte order, as the daemon reads them) and a few broken ones.
import os, struct

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "request")
os.makedirs(out, exist_ok=True)

def hdr(code, length):
    return struct.pack("<IB3x", length, code)

def pipe(p):
    return p.encode().ljust(256, b"\0")

def named(code, p, name, server, node, sel):
    n, s, d = len(name), len(server), len(node)
    body = pipe(p) + struct.pack("<B3xIHHHH", s, sel, 0, n, n, s + d)
    body += name + server.encode() + node.encode() + b"\0" + b"\0\0"
    return hdr(code, 8 + len(body)) + body

def notify(ev, typ, name, server, node):
    o, s, d = len(name), len(server), len(node)
    body = struct.pack("<IIqq8sBxHHHH", ev, typ, 1000, 900, b"", s, 0, o, o, s + d)
    body += name + server.encode() + node.encode() + b"\0" + b"\0" * 4
    return hdr(5, 8 + len(body)) + body

seeds = {
    "gen_signon": hdr(14, 264) + pipe("/tmp/kvtjbbd.pipe.jnlSignonResp_1_2"),
    "gen_ping": hdr(9, 264) + pipe("/tmp/kvtjddb.pipe.jnlPingResp_1_2"),
    "gen_ping_keepalive": hdr(9, 264) + pipe(""),
    "gen_pipeclose": hdr(8, 264) + pipe("/tmp/r"),
    "gen_closesession": hdr(16, 12) + b"\0" * 4,
    "gen_fsid": named(1, "/tmp/r", b"/home", "SRV", "NODE", 5),
    "gen_query": named(3, "/tmp/r", b"/home/\x18", "SRV", "NODE", 15),
    "gen_incneeded": named(6, "/tmp/r", b"/home", "SRV", "NODE", 2),
    "gen_notify": notify(9, 1, b"/home/a", "SRV", "NODE"),
    "gen_lock": hdr(11, 285) + pipe("/tmp/r") + struct.pack("<qHHH", 5, 30, 0, 5) + b"/home\0\0",
    "gen_unlock": hdr(12, 285) + pipe("/tmp/r") + struct.pack("<qHH", 5, 0, 5) + b"/home\0" + b"\0" * 3,
    "gen_short": hdr(3, 7)[:7],
    "gen_unknown": hdr(255, 8),
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
