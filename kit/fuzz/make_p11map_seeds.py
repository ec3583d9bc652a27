#!/usr/bin/env python3
"""Seeds of kitp11map_fuzz: token objects as kitp11fake_objects reads them (an attribute
count, then per attribute a type index, a two-byte length and the value); and of
kitp11crypto_fuzz: the answers of the module's information calls and of its cryptographic
calls (kitp11fake_answers), each after a two-byte length, then the token's objects, among them an RSA key pair with CKA_ID "k1" and an EC one with "k2"."""
import datetime
import hashlib
import os
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, rsa
from cryptography.x509.oid import NameOID

CLASS, KEY_TYPE, LABEL, ID, SUBJECT, VALUE, MODULUS, EXPONENT, EC_POINT, EC_PARAMS, PRIVATE, TRUSTED, CERT_TYPE, TOKEN = range(14)
CKO_CERTIFICATE, CKO_PUBLIC_KEY, CKO_PRIVATE_KEY = 1, 2, 3
CKK_RSA, CKK_EC = 0, 3


def obj(*attrs):
    out = bytes([len(attrs)])
    for t, v in attrs:
        out += bytes([t]) + len(v).to_bytes(2, "big") + v
    return out


def cert_for(key, name, issuer_key=None):
    subject = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, name)])
    now = datetime.datetime(2026, 1, 1)
    builder = (x509.CertificateBuilder().subject_name(subject).issuer_name(subject).public_key(key.public_key())
               .serial_number(7).not_valid_before(now).not_valid_after(now + datetime.timedelta(days=30)))
    return builder.sign(issuer_key or key, hashes.SHA256()), subject.public_bytes()


def main(folder):
    os.makedirs(folder, exist_ok=True)
    rsa_key = rsa.generate_private_key(public_exponent=65537, key_size=1024)
    cert, subject = cert_for(rsa_key, "fuzz pair")
    n = rsa_key.public_key().public_numbers().n.to_bytes(128, "big")
    rid = hashlib.sha1(n.lstrip(b"\0")).digest()
    der = cert.public_bytes(serialization.Encoding.DER)
    pair = (obj((CLASS, bytes([CKO_CERTIFICATE])), (CERT_TYPE, b"\0"), (LABEL, b"fuzz"), (ID, rid), (SUBJECT, subject),
                (VALUE, der), (TRUSTED, b"\1"))
            + obj((CLASS, bytes([CKO_PRIVATE_KEY])), (KEY_TYPE, bytes([CKK_RSA])), (LABEL, b"fuzz"), (ID, rid),
                  (SUBJECT, subject), (PRIVATE, b"\1"), (MODULUS, n), (EXPONENT, b"\1\0\1"))
            + obj((CLASS, bytes([CKO_PUBLIC_KEY])), (KEY_TYPE, bytes([CKK_RSA])), (LABEL, b"fuzz"), (ID, rid),
                  (SUBJECT, subject), (MODULUS, b"\0" + n), (EXPONENT, b"\1\0\1")))
    ec_key = ec.generate_private_key(ec.SECP256R1())
    point = ec_key.public_key().public_bytes(serialization.Encoding.X962, serialization.PublicFormat.UncompressedPoint)
    params = bytes.fromhex("06082a8648ce3d030107")
    octet = bytes([0x04, len(point)]) + point
    bits = bytes([0x03, len(point) + 1, 0]) + point
    eid = hashlib.sha1(bits).digest()
    request = (obj((CLASS, bytes([CKO_PRIVATE_KEY])), (KEY_TYPE, bytes([CKK_EC])), (LABEL, b"fuzz"), (ID, eid),
                   (SUBJECT, subject), (PRIVATE, b"\1"), (EC_PARAMS, params))
               + obj((CLASS, bytes([CKO_PUBLIC_KEY])), (KEY_TYPE, bytes([CKK_EC])), (LABEL, b"fuzz"), (ID, eid),
                     (SUBJECT, subject), (EC_POINT, octet), (EC_PARAMS, params)))
    bitform = obj((CLASS, bytes([CKO_PUBLIC_KEY])), (KEY_TYPE, bytes([CKK_EC])), (LABEL, b"fuzz"), (ID, eid),
                  (EC_POINT, bits), (EC_PARAMS, params))
    for name, data in [("pair", pair), ("ec-request", request), ("ec-bitstring", bitform), ("empty", b"")]:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    crypto_seeds(os.path.join(os.path.dirname(os.path.abspath(folder)), "kitp11crypto"), n, params, octet)


def crypto_seeds(folder, modulus, params, octet):
    """The answers are read in call order: a result byte (0xF0 and up an error), lengths of
    two bytes (four with the top bit), then as many bytes as the room allows."""
    os.makedirs(folder, exist_ok=True)
    keys = (obj((CLASS, bytes([CKO_PRIVATE_KEY])), (KEY_TYPE, bytes([CKK_RSA])), (ID, b"k1"), (PRIVATE, b"\1"),
                (MODULUS, modulus), (EXPONENT, b"\1\0\1"))
            + obj((CLASS, bytes([CKO_PUBLIC_KEY])), (KEY_TYPE, bytes([CKK_RSA])), (ID, b"k1"), (MODULUS, modulus),
                  (EXPONENT, b"\1\0\1"))
            + obj((CLASS, bytes([CKO_PRIVATE_KEY])), (KEY_TYPE, bytes([CKK_EC])), (ID, b"k2"), (PRIVATE, b"\1"),
                  (EC_PARAMS, params), (EC_POINT, octet))
            + obj((CLASS, bytes([CKO_PUBLIC_KEY])), (KEY_TYPE, bytes([CKK_EC])), (ID, b"k2"), (EC_POINT, octet),
                  (EC_PARAMS, params)))

    def seed(answers):
        first, second = answers
        return len(first).to_bytes(2, "big") + first + len(second).to_bytes(2, "big") + second + keys

    ok_len = lambda n: b"\0" + n.to_bytes(2, "big")  # a result and a length
    slot = b"\0\x05" + b"fuzz slot".ljust(64) + b"fuzz".ljust(32)
    token = (b"\0" + b"\0\0\0\x0d" + b"fuzz token".ljust(32) + b"fuzz".ljust(32) + b"model".ljust(16)
             + b"1".ljust(16) + b"\x20\x04\0\x10")
    # The slot manager reads the slot and the token; the target then the slot list (a
    # sizing and a filling call), both again, and the mechanism list with each code's
    # information.
    mechanisms = ok_len(6) + ok_len(6) + bytes([0, 1, 4, 5, 8, 0xFF]) + b"\x80\0\0\x01"
    infos = (b"\0" + b"\0\x03\xff\xff" + b"\0\x00\x10\x00") * 6
    prefix = slot + token + ok_len(1) + ok_len(1) + b"\1" + slot + token + mechanisms + infos
    # A cryptographic call reads one record: a result, a length and that many bytes.
    rec = lambda n, fill=b"\x5a", rv=0: bytes([rv]) + n.to_bytes(2, "big") + (fill * n)[:n]
    # Without information answers the module offers RSA, EC, digests, HMAC and AES.
    seeds = {
        "defaults": (b"", b""),
        "answered-info": (prefix, b""),
        # Every result OK and every output 0, 20, 32, 256 bytes long or varying.
        "zero-lengths": (b"", rec(0) * 200),
        "digest-outputs": (b"", rec(20) * 100),
        "short-outputs": (b"", rec(32, bytes(range(32))) * 100),
        "long-outputs": (b"", rec(256) * 60),
        "mixed-outputs": (b"", b"".join(rec(n) for n in [0, 1, 16, 17, 32, 64, 128, 255, 256, 512] * 12)),
        # The sizing call asks for more than the filling call hands back, and the other way.
        "shrinking": (b"", (rec(64) + rec(16)) * 60),
        "growing": (b"", (rec(16) + rec(64)) * 60),
        # The filling call says the buffer is too small, once with a length of 0.
        "too-small": (b"", (rec(64) + rec(128, rv=0xF1)) * 40),
        "too-small-zero": (b"", (rec(64) + rec(0, rv=0xF1) + rec(32)) * 40),
        # Lengths beyond any room and beyond any allocation.
        "huge-lengths": (b"", (b"\0\xff\xff\xff\xfe" + rec(0) + b"\0\xff\xff\xff\xff") * 3),
        # Each error in turn.
        "errors": (bytes(range(0xF0, 0x100)) * 30, b""),
        "crypto-errors": (b"", b"".join(rec(8, rv=e) for e in range(0xF0, 0x100)) * 8),
        # Slot and mechanism lists longer than the room of the second call.
        "growing-lists": (slot + token + ok_len(1) + ok_len(40) + bytes(40) + slot + token + ok_len(2) + ok_len(300)
                          + bytes(300), b""),
        # Generated key pairs with a modulus or a point.
        "keypairs": (b"", rec(0) * 60 + rec(256) * 4 + rec(65, b"\x04") * 4),
    }
    for name, answers in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(seed(answers))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus", "kitp11map"))
