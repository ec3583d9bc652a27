#!/usr/bin/env python3
"""Material and seeds of kitidupenvelope_fuzz: a fixed RSA-2048 recipient (its PKCS#8 key
and self-signed certificate, written as kitidupenvelope_material.inc), and enveloped
data for it as the target reads it (a byte whose low bit asks for detached content, a
byte with that content's length, then the message): every content cipher the library
opens, then variants past the recipient match (a wrong content key, bad padding, a
short key, an odd ciphertext length, inner content that is no data, other recipients).
Run it again and both the material and the seeds change together."""
import datetime
import os
import sys

from cryptography import x509
from cryptography.hazmat.decrepit.ciphers.algorithms import RC2, TripleDES
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding, rsa
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.x509.oid import NameOID


def der(tag, content):
    n = len(content)
    if n < 0x80:
        head = bytes([n])
    else:
        b = n.to_bytes((n.bit_length() + 7) // 8, "big")
        head = bytes([0x80 | len(b)]) + b
    return bytes([tag]) + head + content


def seq(*items):
    return der(0x30, b"".join(items))


def oid(text):
    parts = [int(p) for p in text.split(".")]
    out = bytes([40 * parts[0] + parts[1]])
    for p in parts[2:]:
        chunk = [p & 0x7F]
        p >>= 7
        while p:
            chunk.insert(0, 0x80 | (p & 0x7F))
            p >>= 7
        out += bytes(chunk)
    return der(0x06, out)


def integer(v):
    b = v.to_bytes(max(1, (v.bit_length() + 8) // 8), "big")
    return der(0x02, b)


OCTETS = 0x04
DATA, SIGNED, ENVELOPED = "1.2.840.113549.1.7.1", "1.2.840.113549.1.7.2", "1.2.840.113549.1.7.3"
RSA = "1.2.840.113549.1.1.1"
CIPHERS = {  # name: (oid, key bytes, block bytes, parameters of the IV)
    "aes128": ("2.16.840.1.101.3.4.1.2", 16, 16, None),
    "aes256": ("2.16.840.1.101.3.4.1.42", 32, 16, None),
    "des3": ("1.2.840.113549.3.7", 24, 8, None),
    "rc2": ("1.2.840.113549.3.2", 16, 8, "rc2"),
}


def encrypt(name, key, iv, plain):
    if name.startswith("aes"):
        algo = algorithms.AES(key)
    elif name == "des3":
        algo = TripleDES(key)
    else:
        algo = RC2(key)
    e = Cipher(algo, modes.CBC(iv)).encryptor()
    return e.update(plain) + e.finalize()


def pad(data, block, fill=None):
    n = block - len(data) % block
    return data + bytes([n if fill is None else fill]) * n


def envelope(recipients, cipher, key, plain, iv=None, padded=None, content_type=DATA):
    oid_text, _, block, params = CIPHERS[cipher]
    iv = iv or bytes(range(1, block + 1))
    body = padded if padded is not None else pad(plain, block)
    encrypted = encrypt(cipher, key, iv, body)
    if params == "rc2":
        parameters = seq(integer(58), der(OCTETS, iv))  # 128 effective bits
    else:
        parameters = der(OCTETS, iv)
    infos = b""
    for cert, wrapped in recipients:
        issuer = cert.issuer.public_bytes()
        infos += seq(integer(0), seq(issuer, integer(cert.serial_number)), seq(oid(RSA), b"\x05\x00"),
                     der(OCTETS, wrapped))
    content = seq(oid(content_type), seq(oid(oid_text), parameters), der(0x80, encrypted))
    enveloped = seq(integer(0), der(0x31, infos), content)
    return seq(oid(ENVELOPED), der(0xA0, enveloped))


def certificate(key, name, serial):
    subject = x509.Name([x509.NameAttribute(NameOID.COUNTRY_NAME, "US"),
                         x509.NameAttribute(NameOID.ORGANIZATION_NAME, "Fuzz Envelopes"),
                         x509.NameAttribute(NameOID.COMMON_NAME, name)])
    now = datetime.datetime(2026, 1, 1)
    return (x509.CertificateBuilder().subject_name(subject).issuer_name(subject).public_key(key.public_key())
            .serial_number(serial).not_valid_before(now).not_valid_after(now + datetime.timedelta(days=3650))
            .add_extension(x509.KeyUsage(digital_signature=True, content_commitment=False, key_encipherment=True,
                                         data_encipherment=False, key_agreement=False, key_cert_sign=False,
                                         crl_sign=False, encipher_only=False, decipher_only=False), critical=True)
            .sign(key, hashes.SHA256()))


def c_array(name, data):
    lines = [", ".join("0x%02x" % b for b in data[i:i + 16]) for i in range(0, len(data), 16)]
    return "const unsigned char %s[] = {\n    %s};\n" % (name, ",\n    ".join(lines))


def main(folder, material):
    os.makedirs(folder, exist_ok=True)
    key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    cert = certificate(key, "Envelope Recipient", 301)
    other_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    other = certificate(other_key, "Somebody Else", 302)
    p8 = key.private_bytes(serialization.Encoding.DER, serialization.PrivateFormat.PKCS8,
                           serialization.NoEncryption())
    with open(material, "w") as f:
        f.write("// The recipient of kitidupenvelope_fuzz (made by make_idup_seeds.py with its seeds):\n"
                "// an RSA-2048 key as PKCS#8 DER and its self-signed certificate as DER.\n")
        f.write(c_array("kRecipientKey", p8))
        f.write(c_array("kRecipientCert", cert.public_bytes(serialization.Encoding.DER)))

    pub = key.public_key()
    wrap = lambda k, to=pub: to.encrypt(k, padding.PKCS1v15())
    plain = b"enveloped content for the fuzz recipient\n" * 3
    seeds = {}
    for name, (_, size, block, _) in CIPHERS.items():
        k = bytes((i * 7 + 3) & 0xFF for i in range(size))
        seeds["env_" + name] = envelope([(cert, wrap(k))], name, k, plain)
    k16 = bytes(range(16))
    k32 = bytes(range(32))
    seeds["env_empty_content"] = envelope([(cert, wrap(k16))], "aes128", k16, b"")
    seeds["env_one_block"] = envelope([(cert, wrap(k16))], "aes128", k16, b"x" * 15)
    seeds["env_bad_padding_byte"] = envelope([(cert, wrap(k16))], "aes128", k16, b"",
                                             padded=b"y" * 13 + b"\x01\x02\x03")
    seeds["env_padding_zero"] = envelope([(cert, wrap(k16))], "aes128", k16, b"", padded=b"z" * 15 + b"\x00")
    seeds["env_padding_too_long"] = envelope([(cert, wrap(k16))], "aes128", k16, b"", padded=b"\x11" * 16)
    seeds["env_wrong_content_key"] = envelope([(cert, wrap(k32))], "aes128", k16, plain)
    seeds["env_short_key"] = envelope([(cert, wrap(b"\x01\x02\x03"))], "aes128", k16, plain)
    seeds["env_two_recipients"] = envelope([(other, wrap(k16, other_key.public_key())), (cert, wrap(k16))],
                                           "aes128", k16, plain)
    seeds["env_other_recipient"] = envelope([(other, wrap(k16, other_key.public_key()))], "aes128", k16, plain)
    seeds["env_garbage_wrapped_key"] = envelope([(cert, bytes(256))], "aes128", k16, plain)
    # Inner content that is itself a message: signed data without signers, and enveloped.
    inner_signed = seq(oid(SIGNED), der(0xA0, seq(integer(1), der(0x31, b""), seq(oid(DATA)), der(0x31, b""))))
    seeds["env_inner_signed"] = envelope([(cert, wrap(k16))], "aes128", k16, inner_signed, content_type=SIGNED)
    seeds["env_inner_enveloped"] = envelope([(cert, wrap(k16))], "aes128", k16, seeds["env_aes256"],
                                            content_type=ENVELOPED)
    seeds["env_inner_octets"] = envelope([(cert, wrap(k16))], "aes128", k16, der(OCTETS, plain))
    whole = seeds["env_aes128"]
    seeds["env_truncated"] = whole[:len(whole) - 5]
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(b"\0\0" + data)
    # The same message with detached content: the target hands the first bytes over apart.
    with open(os.path.join(folder, "env_detached_aes128"), "wb") as f:
        f.write(b"\1\x10" + plain[:16] + whole)


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "corpus", "kitidupenvelope"),
         sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "kitidupenvelope_material.inc"))
