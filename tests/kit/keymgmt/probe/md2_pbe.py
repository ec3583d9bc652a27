#!/usr/bin/env python3
"""Writes an EncryptedPrivateKeyInfo under pbeWithMD2AndDES-CBC (PKCS#5 v1.5), with
MD2 computed here and DES-CBC by the openssl command.
Usage: md2_pbe.py PASSWORD SALT_HEX ITERATIONS PKCS8_DER_IN EPKI_DER_OUT"""
import subprocess
import sys

S = bytes([
    41, 46, 67, 201, 162, 216, 124, 1, 61, 54, 84, 161, 236, 240, 6, 19, 98, 167, 5, 243, 192, 199,
    115, 140, 152, 147, 43, 217, 188, 76, 130, 202, 30, 155, 87, 60, 253, 212, 224, 22, 103, 66, 111, 24,
    138, 23, 229, 18, 190, 78, 196, 214, 218, 158, 222, 73, 160, 251, 245, 142, 187, 47, 238, 122, 169, 104,
    121, 145, 21, 178, 7, 63, 148, 194, 16, 137, 11, 34, 95, 33, 128, 127, 93, 154, 90, 144, 50, 39,
    53, 62, 204, 231, 191, 247, 151, 3, 255, 25, 48, 179, 72, 165, 181, 209, 215, 94, 146, 42, 172, 86,
    170, 198, 79, 184, 56, 210, 150, 164, 125, 182, 118, 252, 107, 226, 156, 116, 4, 241, 69, 157, 112, 89,
    100, 113, 135, 32, 134, 91, 207, 101, 230, 45, 168, 2, 27, 96, 37, 173, 174, 176, 185, 246, 28, 70,
    97, 105, 52, 64, 126, 15, 85, 71, 163, 35, 221, 81, 175, 58, 195, 92, 249, 206, 186, 197, 234, 38,
    44, 83, 13, 110, 133, 40, 132, 9, 211, 223, 205, 244, 65, 129, 77, 82, 106, 220, 55, 200, 108, 193,
    171, 250, 36, 225, 123, 8, 12, 189, 177, 74, 120, 136, 149, 139, 227, 99, 232, 109, 233, 203, 213, 254,
    59, 0, 29, 57, 242, 239, 183, 14, 102, 88, 208, 228, 166, 119, 114, 248, 235, 117, 75, 10, 49, 68,
    80, 180, 143, 237, 31, 26, 219, 153, 141, 51, 159, 17, 131, 20])


def md2(data):
    pad = 16 - len(data) % 16
    m = data + bytes([pad]) * pad
    c = bytearray(16)
    last = 0
    for i in range(0, len(m), 16):
        for j in range(16):
            c[j] ^= S[m[i + j] ^ last]
            last = c[j]
    m += bytes(c)
    x = bytearray(48)
    for i in range(0, len(m), 16):
        for j in range(16):
            x[16 + j] = m[i + j]
            x[32 + j] = x[16 + j] ^ x[j]
        t = 0
        for j in range(18):
            for k in range(48):
                x[k] ^= S[t]
                t = x[k]
            t = (t + j) & 0xFF
    return bytes(x[:16])


def der(tag, body):
    n = len(body)
    if n < 0x80:
        head = bytes([n])
    else:
        b = n.to_bytes((n.bit_length() + 7) // 8, "big")
        head = bytes([0x80 | len(b)]) + b
    return bytes([tag]) + head + body


def main():
    assert md2(b"abc").hex() == "da853b0d3f88d99b30283a69e6ded6bb"
    password, salt, count, src, dst = sys.argv[1].encode(), bytes.fromhex(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
    d = password + salt
    for _ in range(count):
        d = md2(d)
    key, iv = d[:8], d[8:16]
    with open(src, "rb") as f:
        plain = f.read()
    enc = subprocess.run(["openssl", "enc", "-provider", "legacy", "-provider", "default", "-des-cbc", "-K", key.hex(),
                          "-iv", iv.hex()], input=plain, stdout=subprocess.PIPE, check=True).stdout
    oid = der(0x06, bytes([0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x05, 0x01]))
    params = der(0x30, der(0x04, salt) + der(0x02, count.to_bytes(2, "big").lstrip(b"\0") or b"\0"))
    out = der(0x30, der(0x30, oid + params) + der(0x04, enc))
    with open(dst, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
