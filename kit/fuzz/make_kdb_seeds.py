#!/usr/bin/env python3
"""Writes the generated seeds of the key database fuzz targets into
kit/fuzz/corpus/{kitkdbfile,kitkdbfields,kitkdbconvert}/gen_*.

    kit/fuzz/make_kdb_seeds.py

The files come from the format tests' fixture generator (tests/kit/dbfile/kdbgen.py)
over the records that make_seeds.py builds from the layouts; the password is "pw".
"""
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(1, os.path.join(HERE, "..", "..", "tests", "kit", "dbfile"))
import make_seeds as ms  # noqa: E402
import kdbgen  # noqa: E402

# A second certificate and CRL: other serials, so the unique keys differ.
CERT2 = ms.seq(ms.seq(ms.tlv(0xa0, ms.integer(2)), ms.integer(6), ms.ALG, ms.CA, ms.VALIDITY, ms.LEAF, ms.SPKI),
               ms.ALG, ms.tlv(0x03, b"\x00\x03\x04"))
PAIRREC = ms.seq(ms.integer(3), ms.tlv(0xa0, ms.seq(ms.REQ, ms.EP8)), ms.tlv(0x1a, b"pending"), ms.tlv(0x03, b"\x00"))
KEYREC = ms.seq(ms.integer(4), ms.tlv(0xa2, ms.seq(ms.CERT, ms.EP8)), ms.tlv(0x1a, b"with key"), ms.tlv(0x03, b"\x06\xc0"))


def files():
    with tempfile.TemporaryDirectory() as d:
        def put(name, data):
            path = os.path.join(d, name)
            with open(path, "wb") as f:
                f.write(data)
            return path
        cert, cert2, crl = put("c.der", ms.CERT), put("c2.der", CERT2), put("crl.der", ms.CRL)
        pair, keyrec = put("pair.der", PAIRREC), put("keyrec.der", KEYREC)

        def gen(*argv):
            return kdbgen.generate(["out", "--password-hex", "7077", "--record-length", "600"] + list(argv))
        both = ["cert:%s:one:1" % cert, "cert:%s:two:2" % cert2]
        return {
            # key 0, request 1, CRL 2; 4: the harness computes the hashes
            "gen_key_v3": b"\x00" + gen("--table", "key", *both),
            "gen_key_v4": b"\x00" + gen("--table", "key", "--version", "4", *both),
            "gen_key_with_private_key": b"\x00" + gen("--table", "key", "record:" + keyrec),
            "gen_key_deleted": b"\x00" + gen("--table", "key", "--deleted", "0", *both),
            "gen_key_minor1": b"\x00" + gen("--table", "key", "--minor", "1", "--garbage", "1", *both),
            "gen_key_empty": b"\x00" + gen("--table", "key"),
            "gen_key_rehashed": b"\x04" + gen("--table", "key", "--poke", "0:8:0000FFFF", *both),
            "gen_request_v4": b"\x01" + gen("--table", "request", "--version", "4", "record:" + pair),
            "gen_crl_v3": b"\x02" + gen("--table", "crl", "crl:%s:crl" % crl),
            "gen_crl_flipped": b"\x02" + gen("--table", "crl", "--flip", "100", "crl:%s:crl" % crl),
        }


def slot(f, table):
    h = 80 if f[2] == 3 else 88
    length = int.from_bytes(f[16:20], "big")
    return bytes([table]) + f[h:h + length]


def fields(seeds):
    return {
        "gen_key_slot": slot(seeds["gen_key_v3"][1:], 0),
        "gen_key_slot_with_private_key": slot(seeds["gen_key_with_private_key"][1:], 0),
        "gen_request_slot": slot(seeds["gen_request_v4"][1:], 1),
        "gen_crl_slot": slot(seeds["gen_crl_v3"][1:], 2),
        "gen_short": b"\x00\x00\x00\x00\x01\x00\x00\x00\x01\xff\xff\xff\xff",
    }


def convert():
    return {
        "gen_certificate_record": b"\x00" + kdbgen.key_record(1, ms.CERT, b"one", 3),
        "gen_key_and_certificate_record": b"\x01" + KEYREC,
        "gen_request_record": b"\x02" + PAIRREC,
        "gen_crl_record": b"\x03" + ms.CRLREC,
        "gen_either_kind": b"\x04" + ms.KEYREC,
    }


if __name__ == "__main__":
    seeds = files()
    ms.write("kitkdbfile", seeds)
    ms.write("kitkdbfields", fields(seeds))
    ms.write("kitkdbconvert", convert())
