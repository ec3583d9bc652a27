#!/usr/bin/env python3
"""Seeds of the token's fuzz targets: corpus/keystore, corpus/p11intake and corpus/p11pin (files gen_*)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def header(version="0000000000000002", label=b"seed token"):
    h = bytearray(4096)
    h[0:16] = b"QRN PKCS#11     "
    h[16:32] = version.encode()
    h[32:64] = label.ljust(32, b" ")
    h[64:100] = b"00112233-4455-4677-8899-aabbccddeeff"
    h[100:126] = b"Mon Jan 01 00:00:00 2024 \0"
    h[178:194] = b"0000000000000002"
    return bytes(h)


def block(lines):
    return ("<OBJ attrs=%04d>\n" % len(lines) + "".join(l + "\n" for l in lines) + "</OBJ>\n").encode()


def hexline(name, data):
    return "<ATTR=%s:%d=%s>" % (name, 2 * len(data), data.hex())


DATA = block(["<ATTR=CKA_CLASS:8=CKO_DATA>", "<ATTR=CKA_TOKEN:1=1>", hexline("CKA_LABEL", b"seed"),
              hexline("CKA_VALUE", b"value")])
SECRET = block(["<ATTR=CKA_CLASS:14=CKO_SECRET_KEY>", "<ATTR=CKA_KEY_TYPE:7=CKK_AES>", "<ATTR=CKA_TOKEN:1=1>",
                "<ATTR=CKA_SENSITIVE:1=1>", "<ATTR=CKA_VALUE_LEN:16=0000000000000010>",
                hexline("CKA_VALUE", bytes(32))])
RSA = block(["<ATTR=CKA_CLASS:15=CKO_PRIVATE_KEY>", "<ATTR=CKA_KEY_TYPE:7=CKK_RSA>", "<ATTR=CKA_TOKEN:1=1>",
             hexline("CKA_MODULUS", bytes(range(64))), hexline("CKA_PUBLIC_EXPONENT", b"\x01\x00\x01")])

KEYSTORE = {
    "gen_empty_v2": b"\x00" + header(),
    "gen_objects_v2": b"\x00" + header() + DATA + SECRET + RSA,
    "gen_objects_so": b"\x04" + header() + DATA + SECRET,
    "gen_as_it_stands": b"\x01" + header() + DATA,
    "gen_no_encrypted_digest": b"\x02" + header() + DATA,
    "gen_version1": b"\x01" + header("0000000000000001") + DATA,
    "gen_old_mark": b"\x00" + header()[:358] + b"\x81" + header()[359:] + DATA,
    "gen_short": b"\x00" + header()[:1000],
    "gen_bad_blocks": b"\x00" + header() + b"<OBJ attrs=0003>\n<ATTR=CKA_NOPE:1=1>\n<ATTR=CKA_CLASS:6=CKO_XX>\n"
                      + b"<OBJ attrs=99999>\n<ATTR=CKA_ID:7=zz>\n<OBJ attrs=-1>\n",
}

CK = {"CKA_CLASS": 0, "CKA_TOKEN": 1, "CKA_LABEL": 3, "CKA_VALUE": 0x11, "CKA_KEY_TYPE": 0x100,
      "CKA_ENCRYPT": 0x104, "CKA_SENSITIVE": 0x103, "CKA_VALUE_LEN": 0x161, "CKA_MODULUS": 0x120}


def entry(name, value):
    return struct.pack("<IB", CK[name], len(value)) + value


def ulong(v):
    return struct.pack("<Q", v)


# Byte 0: the call; bytes 1 and 2: the mechanism index (and key choice); then the rest.
INTAKE = {
    "gen_create_data": bytes([0, 0, 0]) + entry("CKA_CLASS", ulong(0)) + entry("CKA_LABEL", b"x")
                       + entry("CKA_VALUE", b"abc"),
    "gen_create_secret": bytes([0, 0, 0]) + entry("CKA_CLASS", ulong(4)) + entry("CKA_KEY_TYPE", ulong(0x1f))
                         + entry("CKA_VALUE", bytes(16)) + entry("CKA_SENSITIVE", b"\x01"),
    "gen_create_short_number": bytes([0, 0, 0]) + entry("CKA_CLASS", ulong(4)) + entry("CKA_KEY_TYPE", b"\x1f"),
    "gen_find": bytes([1, 0, 0]) + entry("CKA_CLASS", ulong(4)),
    "gen_encrypt_iv": bytes([2, 5, 0]) + bytes(16),
    "gen_encrypt_short_iv": bytes([2, 5, 0]) + bytes(8),
    "gen_decrypt_gcm": bytes([3, 9, 0]) + bytes([12, 4, 128]) + bytes(16),
    "gen_sign_mac_general": bytes([4, 20, 0]) + ulong(8),
    "gen_sign_rsa": bytes([4, 17, 0]),
    "gen_verify": bytes([5, 33, 0]),
    "gen_derive_ecdh": bytes([6, 1, 0]) + bytes([1, 0, 1]) + b"\x04" + bytes(64),
    "gen_derive_dh": bytes([6, 0, 0]) + bytes(64),
    "gen_generate": bytes([7, 40, 0]) + entry("CKA_VALUE_LEN", ulong(16)),
}

# Byte 0: bit 0 the wrong old PIN; then SO PIN, label, user PIN and new PIN by lines.
GOOD_SO, GOOD_USER, GOOD_NEW = b"Secret#Officer-12", b"Us3r-Pin.Value-9", b"N3w-Pin;Value_77"
PIN = {
    "gen_all_good": b"\x00" + b"\n".join([GOOD_SO, b"fuzz token", GOOD_USER, GOOD_NEW]),
    "gen_wrong_old": b"\x01" + b"\n".join([GOOD_SO, b"label", GOOD_USER, GOOD_NEW]),
    "gen_same_new": b"\x00" + b"\n".join([GOOD_SO, b"", GOOD_USER, GOOD_USER]),
    "gen_long_label": b"\x00" + b"\n".join([GOOD_SO, b"L" * 40, GOOD_USER, GOOD_NEW]),
    "gen_binary_pins": b"\x00" + b"\n".join([b"Ab\x00\x01\x02cdEF\xff\xfe34567xyz", b"\xc3\xa4\xc3\xb6",
                                                b"Zz\x80\x81Yy\x82\x83Xx\x84\x85", GOOD_NEW]),
    "gen_short_so": b"\x00" + b"\n".join([b"Short1a", b"x", GOOD_USER, GOOD_NEW]),
    "gen_repeats": b"\x00" + b"\n".join([b"aaaBBB111cccDDD2", b"x", b"aAaAaA1234567890", GOOD_NEW]),
    "gen_bad_user": b"\x00" + b"\n".join([GOOD_SO, b"t", b"lowercaseonly1234", GOOD_NEW]),
    "gen_bad_new": b"\x00" + b"\n".join([GOOD_SO, b"t", GOOD_USER, b"SHORT"]),
    "gen_empty_so": b"\x00" + b"\n" + b"t",
}

for folder, seeds in (("keystore", KEYSTORE), ("p11intake", INTAKE), ("p11pin", PIN)):
    d = os.path.join(HERE, "corpus", folder)
    os.makedirs(d, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(d, name), "wb") as f:
            f.write(data)
