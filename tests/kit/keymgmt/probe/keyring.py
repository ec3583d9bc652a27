#!/usr/bin/env python3
"""The legacy key-ring file format, written and read independently of the library.

keyring.py write FILE PASSWORD EXPIRY ENTRIES.json   entries: [{"fields": [hex x7], "flags": n}]
keyring.py read FILE PASSWORD                        prints {"expiry": n, "entries": [...]}
A read exits 3 for a wrong password check, 4 for a bad trailer, 5 for a bad layout.
"""
import hashlib
import json
import struct
import sys


def header(password, expiry):
    head = b'7H\x01\x01' + struct.pack('>I', expiry & 0xffffffff)
    return head + hashlib.md5(password + head).digest()[:8]


def write(path, password, expiry, entries):
    out = header(password, expiry)
    for e in entries:
        fields = [bytes.fromhex(f) for f in e['fields']]
        out += struct.pack('>7H', *[len(f) for f in fields]) + bytes([e.get('flags', 0), 0]) + b''.join(fields)
    out += bytes(16)
    out += hashlib.md5(password + out).digest()
    with open(path, 'wb') as f:
        f.write(out)


def read(path, password):
    data = open(path, 'rb').read()
    if len(data) < 16 or data[:4] != b'7H\x01\x01':
        sys.exit(5)
    if header(password, struct.unpack('>I', data[4:8])[0]) != data[:16]:
        sys.exit(3)
    at, entries = 16, []
    while True:
        rec = data[at:at + 16]
        if len(rec) < 16:
            sys.exit(5)
        at += 16
        if rec == bytes(16):
            break
        lengths = struct.unpack('>7H', rec[:14])
        fields = []
        for n in lengths:
            fields.append(data[at:at + n].hex())
            at += n
        entries.append({'fields': fields, 'flags': rec[14]})
    if data[at:at + 16] != hashlib.md5(password + data[:at]).digest():
        sys.exit(4)
    print(json.dumps({'expiry': struct.unpack('>i', data[4:8])[0], 'entries': entries}))


if __name__ == '__main__':
    if sys.argv[1] == 'write':
        write(sys.argv[2], sys.argv[3].encode(), int(sys.argv[4]), json.load(open(sys.argv[5])))
    else:
        read(sys.argv[2], sys.argv[3].encode())
