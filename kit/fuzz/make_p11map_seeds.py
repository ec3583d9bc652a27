#!/usr/bin/env python3
"""Seeds of kitp11map_fuzz: token objects as kitp11fake_objects reads them (an attribute
count, then per attribute a type index, a two-byte length and the value)."""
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


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus", "kitp11map"))
