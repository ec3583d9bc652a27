#!/usr/bin/env python3
"""Writes the generated seeds of the LDAP client library's fuzz targets into
kit/ldap/fuzz/corpus/NAME/gen_*.

    kit/ldap/fuzz/make_seeds.py

Messages are built here from the request and response layouts (long and short lengths
both); seeds that reproduced a finding are kept by hand (finding_*) and never rewritten.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def tlv(tag, body, long_form=False):
    n = len(body)
    if long_form:
        return bytes([tag, 0x84]) + n.to_bytes(4, "big") + body
    if n < 0x80:
        return bytes([tag, n]) + body
    b = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([tag, 0x80 | len(b)]) + b + body


def octets(s, tag=0x04):
    return tlv(tag, s if isinstance(s, bytes) else s.encode())


def integer(v, tag=0x02):
    return tlv(tag, v.to_bytes(max(1, (v.bit_length() + 8) // 8), "big", signed=True))


def msg(mid, op, controls=b""):
    return tlv(0x30, integer(mid) + op + controls)


def result(tag, code, matched="", text="", extra=b""):
    return tlv(tag, integer(code, 0x0A) + octets(matched) + octets(text) + extra)


def entry(dn, attrs):
    body = b"".join(tlv(0x30, octets(a) + tlv(0x31, b"".join(octets(v) for v in vs))) for a, vs in attrs)
    return tlv(0x64, octets(dn) + tlv(0x30, body))


def write(target, name, data):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "gen_" + name), "wb") as f:
        f.write(data)


def main():
    e = entry("cn=a,o=x", [("cn", ["a"]), ("certificateRevocationList;binary", [b"\x30\x03\x02\x01\x00"])])
    done = result(0x65, 0)
    paged = tlv(0xA0, tlv(0x30, octets("1.2.840.113556.1.4.319") + tlv(0x01, b"\xff") + octets(b"\x30\x05\x02\x01\x00\x04\x00")))
    # a received element holds the message's content only
    write("ldapber", "entry", msg(1, e)[2:])
    write("ldapber", "done_controls", msg(1, done, paged)[2:])
    write("ldapber", "reference", msg(1, tlv(0x73, octets("ldap://h/o=x")))[2:])
    write("ldapber", "long_lengths", tlv(0x30, integer(1) + tlv(0x64, octets("o=x") + tlv(0x30, b"", True), True), True)[6:])
    write("ldapber", "bad_tag", b"\x1f\x01\x00")
    for i, first in enumerate([0, 1]):
        pre = bytes([first])
        write("ldapmsg", "entries_v%d" % (3 - first), pre + msg(1, e) + msg(1, e) + msg(1, done))
    write("ldapmsg", "referral_code10", b"\x00" + msg(1, result(0x65, 10, "", "", tlv(0xA3, octets("ldap://127.0.0.1:1/o=y")))))
    write("ldapmsg", "search_reference", b"\x00" + msg(1, e) + msg(1, tlv(0x73, octets("ldap://127.0.0.1:1/o=y"))) + msg(1, done))
    write("ldapmsg", "v2_referral_text", b"\x01" + msg(1, result(0x65, 9, "", "Referral:\nldap://127.0.0.1:1/o=y\n")))
    # first byte 8 + hop limit << 1 + version 2: the first server's bytes by length, then
    # what every referred server sends
    def chased(mode, first, referred):
        return bytes([mode | 8]) + len(first).to_bytes(2, "big") + first + referred
    write("ldapmsg", "v3_reference_followed", chased(2, msg(1, e) + msg(1, tlv(0x73, octets("ldap://b.example/o=y"))) +
                                                   msg(1, done), msg(1, e) + msg(1, done) + msg(2, e) + msg(2, done)))
    v2_referral = msg(1, result(0x65, 9, "", "Referral:\nldap://b.example/o=y\n"))
    write("ldapmsg", "v2_referral_followed", chased(3, v2_referral, msg(1, result(0x61, 0)) + msg(2, e) + msg(2, done)))
    write("ldapmsg", "v2_bind_answered_by_referral",
          chased(3, v2_referral, msg(1, result(0x61, 9, "", "Referral:\nldap://c.example/o=z\n"))))
    write("ldapmsg", "v3_referral_hop_limit", chased(6, msg(1, result(0x65, 10, "", "", tlv(0xA3, octets("ldap://b.example/o=y")))),
                                                    msg(1, result(0x65, 10, "", "", tlv(0xA3, octets("ldap://c.example/o=z"))))))
    write("ldapmsg", "foreign_ids", b"\x00" + msg(7, e) + msg(0, e) + msg(1, done))
    write("ldapmsg", "cut", b"\x00" + msg(1, e)[:9])
    for name, text in [("equality", "(cn=Babs Jensen)"), ("nested", "(&(objectClass=person)(|(sn=Jensen)(cn=Babs J*)))"),
                       ("substrings", "(cn=a*b*c)"), ("extensible", "(cn:dn:2.5.13.5:=x)"), ("escapes", "(cn=\\2a\\00\\28)"),
                       ("not", "(!(cn=*))"), ("bare", "sn=x"), ("bad", "((cn=x)")]:
        write("ldapfilter", name, text.encode())
    for name, url in [("full", "<URL:LDAP://h:10/o=x?cn,sn?one?(cn=a)>"), ("ipv6", "ldap://[fe80::1]:389/o=x"),
                      ("escaped", "ldap://h/o=x%2cy?a%2Cb??(a=%28)"), ("nohost", "ldap:///o=x"), ("ldaps", "ldaps://h"),
                      ("badscope", "ldap://h/o=x??bogus"), ("badport", "ldap://h:1a/")]:
        write("ldapurl", name, url.encode())
    q = bytes([4]) + b"ldap" + bytes([3]) + b"tcp" + bytes([7]) + b"example" + bytes([3]) + b"com" + b"\x00\x00\xff\x00\x01"

    def dns(answers, flags=0x8180):
        return b"\x12\x34" + flags.to_bytes(2, "big") + (1).to_bytes(2, "big") + len(answers).to_bytes(2, "big") + b"\x00\x00\x00\x00" + q + b"".join(answers)

    def rr(t, rdata):
        return b"\xc0\x0c" + t.to_bytes(2, "big") + b"\x00\x01\x00\x00\x00\x3c" + len(rdata).to_bytes(2, "big") + rdata

    def cs(s):
        return bytes([len(s)]) + s.encode()

    write("ldapdns", "srv", dns([rr(33, b"\x00\x01\x00\x02\x01\x85" + bytes([3]) + b"ds1\xc0\x11")]))
    write("ldapdns", "txt_server", dns([rr(16, cs("0 100 389 ds1"))]))
    write("ldapdns", "txt_info", dns([rr(16, cs("service: ldaps://ds1.example.com/o=x") + cs("ldaptype:master"))]))
    write("ldapdns", "cname", dns([rr(5, bytes([5]) + b"alias\xc0\x11")]))
    write("ldapdns", "pointer_loop", dns([rr(33, b"\x00\x01\x00\x02\x01\x85\xc0\x2c")]))
    write("ldapdns", "truncated", dns([], 0x8380))
    write("ldapfiles", "cache", b"\x00" + b"# servers\n0\nldap example.com ds1.example.com 1 2 389 0 1 \"o=x\" \"v\" \"\"\n")
    write("ldapfiles", "cache_bad", b"\x00" + b"0\nldap example.com ds1 38a\n")
    write("ldapfiles", "resolver", b"\x02" + b"domain x.example\r\nsearch y.example z.example \nnameserver 127.0.0.1\n")
    rec = bytes([5]) + b"user1" + b"\x01" + (11).to_bytes(4, "big") + b"example.com" + b"\x00\x00"
    write("ldapfiles", "userinfo", b"\x01" + rec)
    write("ldapfiles", "userinfo_wide", b"\x01" + bytes([5]) + b"user1" + b"\x01" + (11).to_bytes(8, "big") + b"example.com" + b"\x00\x00")

    def names(host, items):
        return host.encode() + b"\x00" + b"".join(bytes([k, len(v)]) + v for k, v in items)

    # ldapread: the piece size, then what the peer sends.
    bind = msg(1, tlv(0x60, integer(3) + octets("cn=a") + octets("secret", 0x80)))
    mod = msg(2, tlv(0x66, octets("cn=a") + tlv(0x30, tlv(0x30, tlv(0x0A, b"\x02") + tlv(0x30, octets("userPassword") + tlv(0x31, octets("pw")))))))
    write("ldapread", "bind_and_modify_whole", b"\x0f" + bind + mod)
    write("ldapread", "byte_by_byte_long_length", b"\x00" + tlv(0x30, integer(1) + tlv(0x64, octets("o=x")), True))
    write("ldapread", "multi_byte_tag", b"\x03" + b"\x1f\x01\x00")
    write("ldapread", "indefinite_length", b"\x03" + b"\x30\x80\x00\x00")
    write("ldapread", "cut", b"\x02" + bind[:7])
    write("ldaptlsname", "dns", names("ldap.example.com", [(0, b"other.example.com"), (0, b"LDAP.example.com.")]))
    write("ldaptlsname", "wildcard", names("a.example.com", [(0, b"*.example.com"), (0, b"*.com")]))
    write("ldaptlsname", "address", names("127.0.0.1", [(1, bytes([127, 0, 0, 1])), (2, b"127.0.0.1")]))
    write("ldaptlsname", "v6", names("[::1]", [(1, bytes(15) + b"\x01")]))
    write("ldaptlsname", "embedded_zero", names("ldap.example.com", [(0, b"ldap.example.com\x00.evil")]))


if __name__ == "__main__":
    main()
