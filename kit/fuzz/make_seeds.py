#!/usr/bin/env python3
"""Writes the generated seeds of the kit's type, name and conversion fuzz targets into
kit/fuzz/corpus/NAME/gen_*.

    kit/fuzz/make_seeds.py

The DER is built here from the layouts (no outside material).  Seeds that reproduced
a finding are kept by hand (finding_* files) and are never rewritten here.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def tlv(tag, body):
    n = len(body)
    if n < 0x80:
        length = bytes([n])
    else:
        b = n.to_bytes((n.bit_length() + 7) // 8, "big")
        length = bytes([0x80 | len(b)]) + b
    return bytes([tag]) + length + body


def seq(*parts):
    return tlv(0x30, b"".join(parts))


def set_(*parts):
    return tlv(0x31, b"".join(parts))


def integer(v):
    b = v.to_bytes(max(1, (v.bit_length() + 8) // 8), "big")
    return tlv(0x02, b)


def oid(hexbytes):
    return tlv(0x06, bytes.fromhex(hexbytes))


def name(*rdns):
    return seq(*[set_(seq(oid(t), tlv(0x13, v.encode()))) for t, v in rdns])


ALG = seq(oid("2a864886f70d01010b"), tlv(0x05, b""))
CA = name(("550403", "CA"))
LEAF = name(("550406", "US"), ("550403", "Leaf"))
SPKI = seq(seq(oid("2a864886f70d010101"), tlv(0x05, b"")), tlv(0x03, b"\x00\x30\x03\x02\x01\x03"))
VALIDITY = seq(tlv(0x17, b"240101000000Z"), tlv(0x18, b"20600101000000Z"))


def ext(o, value, critical=False):
    return seq(oid(o), tlv(0x01, b"\xff") if critical else b"", tlv(0x04, value))


EXTS = [
    ext("551d13", seq(tlv(0x01, b"\xff"), integer(2)), True),
    ext("551d0f", tlv(0x03, b"\x05\xa0")),
    ext("551d11", seq(tlv(0x82, b"a.example"), tlv(0x87, b"\x0a\x00\x00\x01"), tlv(0xa4, CA))),
    ext("551d1f", seq(seq(tlv(0xa0, tlv(0xa0, tlv(0x86, b"http://c/x.crl"))), tlv(0x81, b"\x05\x60")))),
    ext("551d20", seq(seq(oid("2a0304"), seq(seq(oid("2b06010505070201"), tlv(0x16, b"http://cps")))))),
]
TBS = seq(tlv(0xa0, integer(2)), integer(5), ALG, CA, VALIDITY, LEAF, SPKI, tlv(0xa3, seq(*EXTS)))
CERT = seq(TBS, ALG, tlv(0x03, b"\x00\x01\x02"))


def entry(serial, exts=b""):
    return seq(integer(serial), tlv(0x17, b"240102000000Z"), seq(exts) if exts else b"")


REASON = ext("551d15", tlv(0x0a, b"\x01"))
ISSUER = ext("551d1d", seq(tlv(0xa4, name(("550403", "B")))))
TBSCRL = seq(integer(1), ALG, CA, tlv(0x17, b"240101000000Z"), tlv(0x17, b"240201000000Z"),
             seq(entry(1), entry(2, REASON), entry(3, ISSUER + REASON)),
             tlv(0xa0, seq(ext("551d14", integer(7)))))
CRL = seq(TBSCRL, ALG, tlv(0x03, b"\x00\x01"))
CRL_BER = seq(seq(integer(1), ALG, CA, tlv(0x17, b"240101000000Z"), b"\x30\x80" + entry(9) + b"\x00\x00"),
              ALG, tlv(0x03, b"\x00"))
ATTRS = tlv(0xa0, seq(oid("2a864886f70d010907"), set_(tlv(0x13, b"pw"))))
REQ = seq(seq(integer(0), LEAF, SPKI, ATTRS), ALG, tlv(0x03, b"\x00\x01"))
P8 = seq(integer(0), seq(oid("2a864886f70d010101"), tlv(0x05, b"")), tlv(0x04, b"\x30\x00"))
EP8 = seq(seq(oid("2a864886f70d010c0103"), seq(tlv(0x04, b"saltsalt"), integer(2048))), tlv(0x04, b"\xde\xad"))
DATA = oid("2a864886f70d010701")
SIGNED_BODY = seq(integer(1), set_(seq(oid("2b0e03021a"), tlv(0x05, b""))), seq(DATA, tlv(0xa0, tlv(0x04, b"hi"))),
                  tlv(0xa0, CERT),
                  set_(seq(integer(1), seq(CA, integer(5)), seq(oid("2b0e03021a")),
                           tlv(0xa0, seq(oid("2a864886f70d010903"), set_(DATA))),
                           seq(oid("2a864886f70d010101")), tlv(0x04, b"sig"))))
P7_SIGNED = seq(oid("2a864886f70d010702"), tlv(0xa0, SIGNED_BODY))
P7_BER = (b"\x30\x80" + oid("2a864886f70d010702") + b"\xa0\x80\x30\x80" + integer(1) + set_() +
          b"\x30\x80" + DATA + b"\xa0\x80\x24\x80" + tlv(0x04, b"a") + tlv(0x04, b"b") + b"\x00\x00" * 3 +
          set_() + b"\x00\x00" * 3)
P7_DATA = seq(DATA, tlv(0xa0, tlv(0x04, b"abc")))
ENVELOPED = seq(oid("2a864886f70d010703"),
                tlv(0xa0, seq(integer(0), set_(seq(integer(0), seq(CA, integer(5)), seq(oid("2a864886f70d010101")),
                                                   tlv(0x04, b"k"))),
                              seq(DATA, seq(oid("608648016503040102"), tlv(0x04, b"iv" * 8)), tlv(0x80, b"ct")))))
ENCRYPTED = seq(oid("2a864886f70d010706"),
                tlv(0xa0, seq(integer(0), seq(DATA, seq(oid("608648016503040102")), tlv(0x80, b"ct")))))
KEYREC = seq(integer(0), tlv(0xa2, seq(CERT, EP8)), tlv(0x13, b"label"), tlv(0x03, b"\x06\xc0"),
             seq(seq(oid("2a03"), tlv(0x0c, b"x"))))
PAIRREC = seq(integer(0), tlv(0xa0, seq(REQ, EP8)), tlv(0x1a, b"pending"), tlv(0x03, b"\x00"))
CRLREC = seq(integer(0), CRL, tlv(0x13, b"crl"))
GNAMES = seq(tlv(0x81, b"a@b"), tlv(0x82, b"x.y"), tlv(0x86, b"http://h/p"), tlv(0x87, b"\x01\x02\x03\x04"),
             tlv(0x88, bytes.fromhex("2a03")), tlv(0xa0, oid("2a03") + tlv(0xa0, tlv(0x0c, b"o"))),
             tlv(0xa5, tlv(0xa1, tlv(0x13, b"p"))))
AKI = seq(tlv(0x80, b"\x01\x02"), tlv(0xa1, tlv(0xa4, CA)), tlv(0x82, b"\x10"))
POLICIES = seq(seq(oid("2a0304"), seq(seq(oid("2b06010505070202"),
                                          seq(seq(tlv(0x0c, b"Org"), seq(integer(1))), tlv(0x13, b"text"))))))
NC = seq(tlv(0xa0, seq(tlv(0x82, b".example.com"))), tlv(0xa1, seq(seq(tlv(0x87, b"\xc0\xa8\x00\x00\xff\xff\x00\x00")))))
CDP = seq(seq(tlv(0xa0, tlv(0xa1, seq(oid("550403"), tlv(0x13, b"dp")))), tlv(0xa2, tlv(0xa4, CA))))
IDP = seq(tlv(0xa0, tlv(0xa0, tlv(0x86, b"http://x"))), tlv(0x81, b"\xff"), tlv(0x83, b"\x01\x02"), tlv(0x84, b"\xff"))
AIA = seq(seq(oid("2b06010505073001"), tlv(0x86, b"http://ocsp")))
BC = seq(tlv(0x01, b"\xff"), integer(0))
KU = tlv(0x03, b"\x07\x01\x80")
PAIR = seq(tlv(0xa1, CERT))
PC = seq(tlv(0x80, b"\x01"), tlv(0x81, b"\x02"))
PM = seq(seq(oid("2a03"), oid("2a04")))
PKUP = seq(tlv(0x80, b"20240101000000Z"), tlv(0x81, b"20300101000000Z"))

TYPES = [CERT, CRL, CRL, REQ, P7_SIGNED, P7_SIGNED, P8, EP8, KEYREC, PAIRREC, CRLREC, GNAMES, AKI, POLICIES, NC,
         CDP, IDP, AIA, BC, KU, PAIR, PC, PM, PKUP]
TYPE_NAMES = ["certificate", "crl", "crl_decoded", "request", "pkcs7", "content_info", "pkcs8", "pkcs8_encrypted",
              "key_record", "key_pair_record", "crl_record", "general_names", "authority_key_id", "policies",
              "name_constraints", "distribution_points", "issuing_distribution_point", "info_access",
              "basic_constraints", "key_usage", "certificate_pair", "policy_constraints", "policy_mappings",
              "key_usage_period"]


def types():
    seeds = {"gen_%02d_%s" % (i, n): bytes([i]) + d for i, (n, d) in enumerate(zip(TYPE_NAMES, TYPES))}
    seeds["gen_01_crl_indefinite_list"] = bytes([1]) + CRL_BER
    seeds["gen_04_pkcs7_ber"] = bytes([4]) + P7_BER
    seeds["gen_04_pkcs7_data"] = bytes([4]) + P7_DATA
    seeds["gen_05_enveloped"] = bytes([5]) + ENVELOPED
    seeds["gen_04_encrypted"] = bytes([4]) + ENCRYPTED
    return seeds


def utf16(text):
    return text.encode("utf-16-be")


def ucs4(text):
    return text.encode("utf-32-be")


def names():
    return {
        "gen_slash_ia5": b"\x00/C=US/O=Widgets\\, Inc./CN=\"a/b\"",
        "gen_slash_hex": b"\x00/2.5.4.5=#0403414243/CN=#x",
        "gen_slash_spaces": b"\x00/CN=\\ lead\\ /OU=  trail  \\ //DC=com",
        "gen_1779_multi": b"\x01CN=Server+OU=Sales;O=Widgets;C=US",
        "gen_utf8": b"\x02/CN=Caf\xc3\xa9/O=\xe2\x82\xac",
        "gen_bmp": b"\x04" + utf16("/C=US/CN=\u20ac\\,x"),
        "gen_univ": b"\x06" + ucs4("CN=a;O=b"),
        "gen_dotted": b"\x00/1.2.840.113549.1.9.1=x@y/0.9.2342.19200300.100.1.25=org",
    }


def charconv():
    return {
        "gen_utf8_to_ucs4": bytes([3, 0]) + "a\u00e9\u20ac\U0001F600".encode(),
        "gen_utf8_overlong": bytes([4, 1]) + b"\xc0\x80\xe0\x81\x81",
        "gen_t61_to_bmp": bytes([19, 2]) + b"\xc2e\xc6e\xa6\xc8 \xe0",
        "gen_t61_latin1": bytes([0x80 | 19, 2]) + b"\xe9#",
        "gen_bmp_to_t61": bytes([18, 7]) + utf16("\u00e9#\u2126\u02c7"),
        "gen_ucs4": bytes([0, 5 | 8 * 3]) + ucs4("x\U0010ffff"),
        "gen_ia5_printable": bytes([15, 7]) + b"Hello World",
        "gen_directory": bytes([12, 7 | 8 * 6]) + b"a@b~c",
    }


def bmp(text):
    return text.encode("utf-16-be")


def octet(body):
    return tlv(0x04, body)


def explicit0(body):
    return tlv(0xa0, body)


def bag_attributes(name_text, key_id):
    return set_(seq(oid("2a864886f70d010914"), set_(tlv(0x1e, bmp(name_text)))),
                seq(oid("2a864886f70d010915"), set_(octet(key_id))))


CERT_BAG = seq(oid("2a864886f70d01091601"), explicit0(octet(CERT)))
KEY_BAG = seq(oid("2a864886f70d010c0a0101"), explicit0(P8), bag_attributes("Kit Key", b"\x01" * 20))
SHROUDED_BAG = seq(oid("2a864886f70d010c0a0102"), explicit0(EP8))
CERT_SAFE_BAG = seq(oid("2a864886f70d010c0a0103"), explicit0(CERT_BAG), bag_attributes("Kit Key", b"\x01" * 20))
SAFE = seq(KEY_BAG, CERT_SAFE_BAG)
AUTH_SAFE = seq(seq(DATA, explicit0(octet(SAFE))),
                seq(oid("2a864886f70d010706"),
                    explicit0(seq(integer(0), seq(DATA, seq(oid("2a864886f70d010c0106"),
                                                            seq(octet(b"saltsalt"), integer(2048))),
                                                  tlv(0x80, b"ciphertext"))))))
MAC = seq(seq(seq(oid("608648016503040201"), tlv(0x05, b"")), octet(b"m" * 32)), octet(b"saltsalt"), integer(2048))
PFX = seq(integer(3), seq(DATA, explicit0(octet(AUTH_SAFE))), MAC)


def pkcs12():
    # Selector byte: 0 PFX, 1 safe contents, 2 safe bag, 3 certificate bag, 4 authenticated safe, 5 MAC data.
    return {
        "gen_pfx": bytes([0]) + PFX,
        "gen_pfx_nomac": bytes([0]) + seq(integer(3), seq(DATA, explicit0(octet(AUTH_SAFE)))),
        "gen_safe_contents": bytes([1]) + seq(KEY_BAG, SHROUDED_BAG, CERT_SAFE_BAG),
        "gen_safe_bag": bytes([2]) + KEY_BAG,
        "gen_safe_bag_shrouded": bytes([2]) + SHROUDED_BAG,
        "gen_cert_bag": bytes([3]) + CERT_BAG,
        "gen_auth_safe": bytes([4]) + AUTH_SAFE,
        "gen_mac_data": bytes([5]) + MAC,
        "gen_mac_data_default_iterations": bytes([5]) + seq(seq(seq(oid("2b0e03021a")), octet(b"m" * 20)),
                                                            octet(b"s")),
    }


EC_POINT = b"\x04" + bytes(range(64))
P256 = oid("2a8648ce3d030107")


def keys():
    # Selector byte: 0 SubjectPublicKeyInfo, 1 PKCS#8, 2 ECPrivateKey, 3 RSA private key, 4 RSA public key,
    # 5 DSA parameters, 6 token key reference record.
    rsa_public = seq(integer(0xC5F3 << 1000 | 0x1F), integer(65537))
    ec_private = seq(integer(1), octet(bytes(range(1, 33))), explicit0(P256), tlv(0xa1, tlv(0x03, b"\x00" + EC_POINT)))
    dss = seq(integer((1 << 1023) + 0x4321), integer((1 << 159) + 7), integer(2))
    return {
        "gen_spki_rsa": bytes([0]) + seq(seq(oid("2a864886f70d010101"), tlv(0x05, b"")),
                                         tlv(0x03, b"\x00" + rsa_public)),
        "gen_spki_ec": bytes([0]) + seq(seq(oid("2a8648ce3d0201"), P256), tlv(0x03, b"\x00" + EC_POINT)),
        "gen_spki_dsa": bytes([0]) + seq(seq(oid("2a8648ce380401"), dss), tlv(0x03, b"\x00" + integer(12345))),
        "gen_spki_unknown": bytes([0]) + seq(seq(oid("2a864886f70d010301")), tlv(0x03, b"\x00\x01")),
        "gen_pkcs8_ec": bytes([1]) + seq(integer(0), seq(oid("2a8648ce3d0201"), P256), octet(ec_private)),
        "gen_pkcs8_rsa": bytes([1]) + P8,
        "gen_pkcs8_ec_private_oid": bytes([1]) + seq(integer(0), seq(oid("2b06010505070041")), octet(b"k" * 8)),
        "gen_ec_private": bytes([2]) + ec_private,
        "gen_ec_private_bare": bytes([2]) + seq(integer(1), octet(b"\x42" * 32)),
        "gen_ec_private_implicit": bytes([2]) + seq(integer(1), octet(b"\x42" * 32), explicit0(tlv(0x05, b""))),
        "gen_rsa_private": bytes([3]) + seq(*[integer(v) for v in (0, 3233, 17, 2753, 61, 53, 53, 49, 38)]),
        "gen_rsa_public": bytes([4]) + rsa_public,
        "gen_dss_parameters": bytes([5]) + dss,
        "gen_token_record": bytes([6]) + bytes.fromhex("300d0402010204015402020800" "3000"),
        "gen_token_record_named": bytes([6]) + seq(octet(b"\x0a\x0b"), octet(b"token"), integer(4096), LEAF),
    }


def sha2():
    # Byte 0 picks SHA-224, -256, -384, -512 or HMAC-SHA-256; byte 1 the key length; byte 2 the piece size.
    message = bytes(range(256)) * 2
    return {
        "gen_sha224": bytes([0, 0, 7]) + b"abc",
        "gen_sha256_two_blocks": bytes([1, 0, 13]) + message[:120],
        "gen_sha384_boundary": bytes([2, 0, 50]) + message[:112],
        "gen_sha512_long": bytes([3, 0, 96]) + message,
        "gen_hmac_short_key": bytes([4, 4, 5]) + b"Jefe" + b"what do ya want for nothing?",
        "gen_hmac_long_key": bytes([4, 131, 31]) + b"\xaa" * 131 + message[:200],
    }


def text():
    # Byte 0 picks hex text, names as local, IA5, BMP, Universal or UTF-8 text, or the password rule.
    name_text = "CN=Kit Test+OU=Fuzz,O=Widgets\\, Inc.,C=US"
    return {
        "gen_hex": bytes([0]) + b"000FA0ff",
        "gen_hex_odd": bytes([0]) + b"abc",
        "gen_hex_signs": bytes([0]) + b" 5-1+fzz",
        "gen_name_local": bytes([1]) + name_text.encode(),
        "gen_name_local_zero": bytes([1]) + b"CN=a\x00,CN=b",
        "gen_name_ia5": bytes([2 | 0x80]) + name_text.encode(),
        "gen_name_bmp": bytes([3]) + bmp(name_text),
        "gen_name_univ": bytes([4]) + name_text.encode("utf-32-be"),
        "gen_name_utf8": bytes([5]) + "CN=Jos\u00e9,O=\u00c4pfel".encode(),
        "gen_name_hex_value": bytes([5]) + b"CN=#0c03616263,1.2.3.4=x",
        "gen_password_strong": bytes([6]) + b"Abcdefghijklm1",
        "gen_password_repeats": bytes([6]) + b"Abbbcdefghijkl1",
    }


def trace():
    """Settings separated by NUL bytes: the first byte chooses the variable (the order of
    kittrace_fuzz.cpp: 12 components, 5 types, 2 options, file size, file count)."""
    def v(i, value):
        return bytes([i]) + value
    return {
        "gen_none": b"",
        "gen_ssl_yes": v(6, b"yes"),
        "gen_entry_message": b"\0".join([v(12, b"Yes"), v(13, b"YES"), v(0, b"yes"), v(11, b"yEs")]),
        "gen_set_then_clear": b"\0".join([v(3, b"YES"), v(3, b"no"), v(4, b"yesterday"), v(5, b"YES ")]),
        "gen_options": b"\0".join([v(17, b"yes"), v(18, b"YES")]),
        "gen_small_file": b"\0".join([v(19, b"600"), v(20, b"3"), v(17, b"yes")]),
        "gen_no_copy_rollover": b"\0".join([v(19, b"500"), v(20, b"2"), v(18, b"yes"), v(17, b"yes")]),
        "gen_count_limits": b"\0".join([v(20, b"5000"), v(19, b"-7")]),
        "gen_count_zero": b"\0".join([v(20, b"0"), v(19, b"1")]),
        "gen_empty_values": b"\0".join([v(19, b""), v(20, b""), v(7, b"")]),
        "gen_huge_size": v(19, b"99999999999999999999999"),
    }


def http_parse():
    ok = b"HTTP/1.1 200 OK\r\nContent-Type: application/ocsp-response\r\nCache-Control: max-age=300\r\n\r\n"
    return {
        "gen_ocsp_reply": ok + b"\x30\x03\x0a\x01\x00",
        "gen_lower_case": b"http/1.0 404 Not Found\r\n\r\nnot found",
        "gen_no_reason": b"HTTP/1.1 304\r\n\r\n",
        "gen_empty_value": b"HTTP/1.1 200 OK\r\nX:\r\n\r\nb",
        "gen_name_only": b"HTTP/1.1 200 OK\r\nLoneName\r\nB: 2\r\n\r\nrest",
        "gen_continuation": b"HTTP/1.1 200 OK\r\nA: 1\r\n  B: 2\r\n\r\n",
        "gen_many_headers": b"HTTP/1.1 200 OK\r\n" + b"".join(b"H%d: v\r\n" % i for i in range(31)) + b"\r\n",
        "gen_nul_in_head": b"HTTP/1.1 200 OK\r\nA: \0\r\n\r\n",
        "gen_big_status": b"HTTP/1.1 70000 X\r\n\r\n",
        "gen_lone_lf": b"HTTP/1.1 200 OK\nA: 1\n\n",
    }


def http_framing():
    # Byte 0: maxPayload 32 << (bits 0-2), bit 3 includeHeaders; then pieces of a length byte and bytes.
    def pieces(flags, *parts):
        out = bytes([flags])
        for p in parts:
            while len(p) > 255:
                out += bytes([255]) + p[:255]
                p = p[255:]
            out += bytes([len(p)]) + p
        return out
    ok = b"HTTP/1.1 200 OK\r\n"
    return {
        "gen_length": pieces(5, ok + b"Content-Length: 5\r\n\r\nhe", b"llo"),
        "gen_length_headers": pieces(13, ok + b"content-length: 3\r\n\r\nabc"),
        "gen_chunked": pieces(5, ok + b"Transfer-Encoding: chunked\r\n\r\n5\r", b"\nhello\r\n6;x=y\r\n wor", b"ld\r\n0\r\n\r\n"),
        "gen_last_chunk_extension": pieces(5, ok + b"Transfer-Encoding: chunked\r\n\r\n0;a=b\r\n\r\n"),
        "gen_close": pieces(5, ok + b"\r\nuntil", b" close"),
        "gen_cut_head": pieces(5, ok + b"Content-Length: 9\r\n"),
        "gen_truncated": pieces(5, ok + b"Content-Length: 9\r\n\r\nabc"),
        "gen_over_limit": pieces(0, ok + b"Content-Length: 40\r\n\r\n" + b"x" * 40),
        "gen_nothing": bytes([5]),
        "gen_length_extra": pieces(5, ok + b"Content-Length: 2\r\n\r\nokEXTRA"),
        "gen_length_list": pieces(5, ok + b"Content-Length: 3, 3\r\nContent-Length: 03\r\n\r\nabc"),
        "gen_both_framings": pieces(5, ok + b"Content-Length: 9\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n"),
    }


def lru():
    # Byte 0: size and threshold; then (operation, key) pairs: 0 insert, 1 find touching,
    # 2 find, 3 delete, 4 purge, 5 switch validity.
    def ops(flags, *pairs):
        return bytes([flags]) + b"".join(bytes([o, k]) for o, k in pairs)
    fill = [(0, k) for k in range(40)]
    promote = [(0, 7), (1, 7), (1, 7), (1, 7)]
    return {
        "gen_fill_and_evict": ops(0, *fill),
        "gen_promote": ops(0, *promote),
        "gen_promote_when_full": ops(0, *([(0, k) for k in range(16)] + [(1, k) for k in range(16)] * 2 +
                                        [(0, k) for k in range(100, 116)] + [(1, 100), (1, 100)])),
        "gen_invalid_entries": ops(1, (0, 1), (0, 2), (5, 1), (2, 1), (1, 2), (5, 2), (0, 2), (3, 2), (4, 0)),
        "gen_threshold_five": ops(6, *(promote + [(1, 7)] * 3)),
    }


def write(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for f in os.listdir(folder):
        if f.startswith("gen_"):
            os.remove(os.path.join(folder, f))
    for name_, data in seeds.items():
        with open(os.path.join(folder, name_), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    write("kitasn1types", types())
    write("kitnames", names())
    write("kitcharconv", charconv())
    write("kitpkcs12", pkcs12())
    write("kitkeys", keys())
    write("kitsha2", sha2())
    write("kittext", text())
    write("kittrace", trace())
    write("kithttpparse", http_parse())
    write("kithttpframing", http_framing())
    write("kitlru", lru())
