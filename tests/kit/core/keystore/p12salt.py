#!/usr/bin/env python3
# A hand-made PKCS#12 file (RFC 7292) as writers with 20-byte salts make them: one
# encrypted safe (pbeWithSHAAnd40BitRC2-CBC, 20-byte salt, 2048 iterations) whose
# content is random bytes, and a MAC (HMAC-SHA-1, 20-byte salt, 2048 iterations) that
# is right for the password, so a reader gets past the MAC to the safe's salt.
#   p12salt.py PASSWORD OUT
import hashlib
import hmac
import os
import sys


def der(tag, content):
    n = len(content)
    if n < 0x80:
        head = bytes([n])
    else:
        b = n.to_bytes((n.bit_length() + 7) // 8, "big")
        head = bytes([0x80 | len(b)]) + b
    return bytes([tag]) + head + content


def seq(*parts):
    return der(0x30, b"".join(parts))


def integer(v):
    return der(0x02, v.to_bytes((v.bit_length() + 8) // 8, "big"))


def oid(text):
    arcs = [int(a) for a in text.split(".")]
    body = bytes([40 * arcs[0] + arcs[1]])
    for a in arcs[2:]:
        chunk = [a & 0x7F]
        a >>= 7
        while a:
            chunk.append(0x80 | (a & 0x7F))
            a >>= 7
        body += bytes(reversed(chunk))
    return der(0x06, body)


def octets(b):
    return der(0x04, b)


def explicit0(content):
    return der(0xA0, content)


def p12kdf(password, salt, ident, iterations, n):
    """RFC 7292 appendix B.2 with SHA-1 (u = 20, v = 64)."""
    u, v = 20, 64
    bmp = b"".join(b"\x00" + bytes([c]) for c in password.encode()) + b"\x00\x00"

    def stretch(data):
        if not data:
            return b""
        size = v * ((len(data) + v - 1) // v)
        return (data * (size // len(data) + 1))[:size]

    d = bytes([ident]) * v
    i = stretch(salt) + stretch(bmp)
    out = b""
    while len(out) < n:
        a = hashlib.sha1(d + i).digest()
        for _ in range(iterations - 1):
            a = hashlib.sha1(a).digest()
        out += a
        b = int.from_bytes((a * (v // u + 1))[:v], "big") + 1
        i = b"".join(((int.from_bytes(i[j:j + v], "big") + b) % (1 << (8 * v))).to_bytes(v, "big")
                     for j in range(0, len(i), v))
    return out[:n]


def main():
    password, out = sys.argv[1], sys.argv[2]
    iterations = 2048
    safe_salt, mac_salt = os.urandom(20), os.urandom(20)
    params = seq(octets(safe_salt), integer(iterations))
    algorithm = seq(oid("1.2.840.113549.1.12.1.6"), params)
    encrypted_content_info = seq(oid("1.2.840.113549.1.7.1"), algorithm, der(0x80, os.urandom(64)))
    encrypted_data = seq(integer(0), encrypted_content_info)
    auth_safe = seq(seq(oid("1.2.840.113549.1.7.6"), explicit0(encrypted_data)))
    key = p12kdf(password, mac_salt, 3, iterations, 20)
    mac = hmac.new(key, auth_safe, hashlib.sha1).digest()
    mac_data = seq(seq(seq(oid("1.3.14.3.2.26"), der(0x05, b"")), octets(mac)), octets(mac_salt), integer(iterations))
    pfx = seq(integer(3), seq(oid("1.2.840.113549.1.7.1"), explicit0(octets(auth_safe))), mac_data)
    with open(out, "wb") as f:
        f.write(pfx)


if __name__ == "__main__":
    main()
