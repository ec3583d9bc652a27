#!/usr/bin/env python3
"""Writes the generated seeds of the client fuzz targets into fuzz/corpus/NAME/gen_*.

    fuzz/make_seeds.py

Seeds that reproduced a finding are kept by hand (crash_* and finding_* files) and are
never rewritten here.  Each seed's first bytes follow the layout its target's comment
describes.
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def log_header(offset, maximum):
    return b"LOGHEADERREC %-12d%-10d Korvault 7.1.1.0               Mon Jan 01 00:00:00 2024\n" % (offset, maximum)


def logfile():
    dated = b"".join(b"%02d/01/2024 10:00:00 entry %d ..........\n" % (m, m) for m in range(1, 6))
    wrapped = log_header(0, 1000)
    wrapped = log_header(len(wrapped) + 1 + 80, 1000) + b"\n" + b"01/02/2024 10:00:00 newest\n" * 3
    wrapped += b"---------- END OF DATA ----------\n" + b"01/01/2024 09:00:00 older\n" * 4
    wrapped += b"---------- CONTINUED ----------\n"
    return {
        "gen_wrap_same_size": bytes([0x01, 0x05]) + log_header(100, 300) + b"\n" + b"x" * 40,
        "gen_wrap_to_prune": bytes([0x00 | 0x0C, 0x01]) + wrapped,
        "gen_wrap_shrink": bytes([0x01, 0x09]) + wrapped,
        "gen_wrap_grow": bytes([0x03, 0x02]) + wrapped,
        "gen_prune_dated": bytes([0x04 | 0x10, 0x01]) + dated,
        "gen_prune_to_wrap": bytes([0x02, 0x03]) + dated,
        "gen_empty": bytes([0x01, 0x01]),
        "gen_unicode": bytes([0x21, 0x01]) + b"\xff\xfe" + log_header(90, 300) + b"\n",
        "gen_header_past_end": bytes([0x01, 0x02]) + log_header(5000, 300) + b"\n",
    }


def trwrap():
    good = b"KVT Trace   %-12d%-10d Korvault 7.1.1.0  Build date: Jan  1 2024 00:00:00\n\n" % (120, 1)
    good = good + b"BEGINNING NEW TRACE\n\nold line\n\nEND OF DATA\n\n"
    return {
        "gen_reuse": bytes([0x04]) + good,
        "gen_bigger_max": bytes([0x08]) + good.replace(b"1         ", b"9         ", 1),
        "gen_short_header": bytes([0x04]) + b"KVT Trace   1 1\n",
        "gen_not_trace": bytes([0x00]) + b"some other file\n",
        "gen_empty": bytes([0x0C]),
    }


def catmsg():
    return {
        "gen_plain": b"QJS1234E \x01Could not open %s.\n",
        "gen_info_resp": b"QJS1234I Continue? (y/n)\x12ynq",
        "gen_warning_five_digits": b"QJS12345W Five digits of number.\n",
        "gen_ordered": b"QJS1234E \x00\x01\x02" + b"%1$s",
        "gen_pseudo_null": b"QJS1234S \x01text\x10more\n",
        "gen_letter_m": b"QJS1234M no message",
        "gen_short": b"QJS1",
        "gen_utf8": "QJS1234E \x01Datei \u00fcberschrieben\n".encode(),
    }


def sysinfo():
    return {
        "gen_blanks": b"PASSWORD\tsecret\n\tICATPASSWORD  x y z \nADLDAPPASSWORD\r\nNODENAME n\n",
        "gen_no_newline": b"SERVERNAME a\npassword last",
        "gen_comments": b"* PASSWORD commented\n# password too\nPASSWORDACCESS generate\n",
    }


def statsfile():
    body = (b"[fileSystemStatistics./home]\nmaxPath=4096\nbackedUpObjs=12\nexpiredObjs=3\nupdatedObjs=1\n"
            b"totalLocalFiles=100\ntotalServerFiles=98\ntotalLocalDirs=10\ntotalServerDirs=10\nmaxDirDepth=5\n"
            b"totalBackupData=123456789012\nlargestFileSize=4294967296\ncacheDBSize=65536\nmaxDirCount=42\n"
            b"maxDirName=/home/u/big dir\n\n[fileSystemStatistics./]\nmaxPath=1\n")
    return {
        "gen_full": body,
        "gen_negative_and_huge": b"[fileSystemStatistics./home]\nmaxPath=-1\ntotalBackupData=99999999999999999999999\n"
                                 b"backedUpObjs=0x10\nlargestFileSize=-5\n",
        "gen_empty_values": b"[fileSystemStatistics./home]\nmaxPath=\nmaxDirName=\n",
    }


def xattr_entry(name, value, version=2):
    if version == 1:
        return struct.pack(">BIII", 1, 0x2005ABCD, len(name), len(value)) + name + value
    return struct.pack(">BIIQ", 2, 0x2005ABCD, len(name), len(value)) + name + value


def xattr():
    two = xattr_entry(b"user.a", b"\x01\x02\x03") + xattr_entry(b"user.empty", b"")
    return {
        "gen_two_v2": b"\x00" + two,
        "gen_parts_of_3": b"\x03" + two + xattr_entry(b"user.long", b"z" * 300),
        "gen_v1": b"\x05" + xattr_entry(b"security.x", b"abc", 1),
        "gen_bad_magic": b"\x00" + b"\x02\x20\x05\xab\xce" + b"\x00" * 12,
        "gen_name_too_long": b"\x00" + struct.pack(">BIIQ", 2, 0x2005ABCD, 200, 1) + b"n" * 200 + b"v",
        "gen_huge_data_length": b"\x07" + struct.pack(">BIIQ", 2, 0x2005ABCD, 1, 1 << 62) + b"n" + b"v" * 20,
    }


def tl_verb(code, fixed, sets=(), fields=()):
    body = bytearray(fixed)
    for off, value, size in sets:
        body[off:off + size] = value.to_bytes(size, "big")
    area = bytearray()
    for off, data in fields:
        body[off:off + 4] = struct.pack(">HH", len(area) if data else 0, len(data))
        area += data
    total = fixed + len(area)
    body[0:12] = struct.pack(">HBBII", 12, 8, 0xA5, code, total)
    body[12:14] = b"\x00\x01"
    return bytes(body + area)


def trrequest():
    signon = tl_verb(0x60500, 55, [(14, 0, 1), (19, 21, 1), (31, 7, 2), (33, 1, 2), (35, 1, 2)],
                     [(27, b"SUN SOLARIS"), (15, b"")])
    refused = tl_verb(0x60500, 55, [(14, 12, 1)], [(27, b"SUN SOLARIS"), (15, b"expected sign-on")])
    cmd = tl_verb(0x60300, 64, [(14, 0, 1), (15, 100, 4), (23, 1, 1)], [(24, b"/tmp/t.out"), (28, b"status text\0")])
    return {
        "gen_signon_then_command": signon + cmd,
        "gen_signon_refused": refused,
        "gen_command_warning": signon + tl_verb(0x60300, 64, [(14, 8, 1)], [(28, b"ANS message\0")]),
        "gen_wrong_verb": tl_verb(0x60300, 64),
        "gen_bad_magic": b"\x00\x0c\x08\xa4" + signon[4:],
    }


def codeset():
    return {
        "gen_ascii_c": b"\x00\x00plain ascii name",
        "gen_utf8_c_utf8": b"\x01\x00" + "Gr\u00fc\u00dfe \u20ac".encode(),
        "gen_utf8_de": b"\x02\x10" + "\u00e4\u00f6\u00fc \u4e2d".encode(),
        "gen_latin1": b"\x03\x00" + "\u00e4\u00f6\u00fc".encode() + b" \xe4\xf6\xfc",
        "gen_invalid_utf8": b"\x02\x00\xc3\x28\xa0\xa1\xe2\x28\xa1\xf0\x90\x28\xbc",
        "gen_small_room": b"\x03\x05" + "\u00e4\u00e4\u00e4\u00e4\u00e4".encode(),
    }


def operand():
    return {
        "gen_absolute": b"\x00/home/u2/docs/../file.txt",
        "gen_relative": b"\x01sub/./dir//name",
        "gen_braces": b"\x00{/home}/u/f",
        "gen_braces_colon": b"\x00{/data/{odd}}:/x/*",
        "gen_wildcard_fs": b"\x02/mnt/w?x/f*",
        "gen_system_object": b"\x00SYSTEMOBJECT",
        "gen_unc": b"\x00\\\\srv\\c$\\dir\\f",
        "gen_utf8": b"\x04/home/" + "\u00fcml\u00e4ut".encode() + b"/f",
        "gen_latin1": b"\x0c/home/\xe4\xf6/f",
        "gen_long": b"\x00/" + b"d/" * 700 + b"f",
        "gen_dots": b"\x00/../../a/b/../../..",
    }


def earlyopts():
    return {
        "gen_values": b"\x00-TRACEFILE=/x/with blank.out\0-ERRORLOGNAME=/x/e.log\0-SERVERNAME=srv1",
        "gen_no_value": b"\x00-OPTFILE\0-TRACEFLAGS=SERVICE",
        "gen_unknown_stops": b"\x01-NOSUCHOPTION=1\0-SERVERNAME=x",
        "gen_long_argument": b"\x00-TRACEFILE=" + b"a" * 1300,
        "gen_plain_operands": b"\x00backup\0/home\0-subdir=yes",
    }


def short_verb(code, fixed, sets=(), fields=(), data_start=None):
    """A verb with the 4-byte header: fixed part, then the variable fields in order."""
    body = bytearray(fixed if data_start is None else data_start)
    for off, value, size in sets:
        body[off:off + size] = value.to_bytes(size, "big")
    area = bytearray()
    for off, data in fields:
        body[off:off + 4] = struct.pack(">HH", len(area), len(data))
        area += data
    total = len(body) + len(area)
    body[0:4] = struct.pack(">HBB", total, code, 0xA5)
    return bytes(body + area)


def signon():
    """Server replies of a sign-on: settings byte (see signon_fuzz.cpp), then the verbs."""
    def bits(*ns):
        m = bytearray(16)
        for n in ns:
            m[n // 8] |= 0x80 >> (n % 8)
        return bytes(m)

    def identify(fmap, cs=21):
        return _with_map(short_verb(0x1E, 45, [(4, 102, 1), (5, cs, 1), (6, 2026, 2), (8, 1, 1), (9, 1, 1),
                                              (21, 7, 2)], [(13, b"SRV1"), (17, b"TYPE")]), fmap)

    def eresp(version=2, entries=(), count=None, rc=0):
        fields = [(5, bytes(125))]
        for i, (name, addr, port, ssl, guid) in enumerate(entries):
            e = 32 + 20 * i
            fields += [(e, name), (e + 4, addr), (e + 8, port), (e + 12, ssl), (e + 16, guid)]
        n = len(entries) if count is None else count
        return short_verb(0x1F, 193, [(4, rc, 1), (9, 60, 4), (13, 2, 2), (22, version, 1), (23, 193, 2), (29, 30, 2),
                                      (31, n, 1)], fields)

    def resp(rc=0, auth=0):
        return short_verb(0x1C, 18, [(8, rc, 1), (9, 2, 1), (15, auth, 1), (16, 256, 2)], [(4, b"Linux86")])

    def auth_ex(node=1, user=1, days=0):
        return short_verb(0x3B, 44, [(4, 2026, 2), (18, node, 1), (19, user, 1), (24, days, 2)], [(20, b"")])

    def auth(code=1):
        return short_verb(0x11, 12, [(4, 2026, 2), (11, code, 1)])

    guid = bytes(range(16))
    plain = bits(6, 10, 26)
    sa = _with_map(short_verb(0xBB, 53, [(4, 5, 1), (5, 21, 1)], [(13, b"AGENT"), (17, b"T"), (45, b"ssl"),
                                                                  (49, b"sa")]), bits(34, 49))
    gci = struct.pack(">HBBII", 0, 8, 0xA5, 0x10002, 33) + bytes(21)
    return {
        "gen_none_ex": b"\x00" + identify(plain) + eresp() + resp() + auth_ex(),
        "gen_none_plain": b"\x00" + identify(bits(6, 26)) + eresp() + resp() + auth(),
        "gen_user_id": b"\x01" + identify(plain) + eresp() + resp() + auth_ex(0, 1),
        "gen_v3_entries": b"\x00" + identify(bits(6, 10, 26, 46, 49, 53)) +
                          eresp(3, [(b"R1", b"127.0.0.1", b"1600", b"0", guid), (b"R2", b"h", b"70000", b"", guid),
                                    (b"R3", b"", b"1", b"", guid)], count=12) + resp() + auth_ex(),
        "gen_expiring": b"\x00" + identify(plain) + eresp() + resp() + auth_ex(6, 1, 4),
        "gen_rejected": b"\x00" + identify(plain) + eresp(rc=11) + resp(11),
        "gen_rc19": b"\x00" + identify(plain) + eresp(rc=19) + resp(19) + auth_ex(),
        "gen_encrypted": b"\x00" + identify(plain) + eresp() + resp(0, 1) + short_verb(0x3A, 32, (), [(4, bytes(16)),
                                                                                                 (8, b"")]),
        "gen_simple": b"\x08" + identify(plain) + eresp() + resp(0, 2) + auth_ex(),
        "gen_agent": b"\x10" + sa + identify(plain) + eresp() + resp() + auth_ex(),
        "gen_client_info": b"\x00" + gci + identify(plain),
        "gen_ebcdic": b"\x00" + identify(plain, 22) + eresp() + resp() + auth_ex(),
        "gen_short_identify": b"\x00" + identify(plain)[:20],
    }


def _with_map(verb, fmap):
    return verb[:29] + fmap + verb[45:]


def fs_resp(code, name=b"/home", typ=b"EXT4", info=b"\0" * 8, cp=0, fixed_delta=0, data_off=None):
    fixed = {0xB4: 53, 0xB5: 76, 0xBC: 118}[code]
    base = 7 if code == 0xBC else 4
    body = bytearray(fixed)
    body[2:4] = bytes([code, 0xA5])
    if code == 0xBC:
        body[4] = 4
        body[5:7] = struct.pack(">H", fixed if data_off is None else data_off)
    area = bytearray()
    for off, data in ((base, name), (base + 8, typ), (base + 12, info)):
        body[off:off + 4] = struct.pack(">HH", len(area), len(data))
        area += data
    body[base + 4:base + 8] = struct.pack(">I", 3)
    body[base + 16] = 0x2F
    body[base + 17:base + 19] = struct.pack(">H", cp)
    body[base + 33:base + 49] = struct.pack(">IIII", 0, 0x1000, 0, 0x2000)
    verb = bytes(body[:fixed + fixed_delta]) + bytes(area)
    return struct.pack(">H", len(verb)) + verb[2:]


def fsqryresp():
    return {
        "gen_plain": b"\x00" + fs_resp(0xB4),
        "gen_enhanced_rename": b"\x01" + fs_resp(0xB5),
        "gen_enhanced2": b"\x00" + fs_resp(0xBC),
        "gen_enhanced2_api": b"\x02" + fs_resp(0xBC, cp=0x7000),
        "gen_info_512": b"\x00" + fs_resp(0xBC, info=b"\x46" * 512),
        "gen_info_600": b"\x00" + fs_resp(0xBC, info=b"\x46" * 600),
        "gen_small_name_buffer": b"\x04" + fs_resp(0xB5, name=b"/a/very/long/name" * 8),
        "gen_data_offset_far": b"\x00" + fs_resp(0xBC, data_off=0xFFFF),
        "gen_cut_fixed_part": b"\x00" + fs_resp(0xBC, fixed_delta=-70, name=b"", typ=b"", info=b""),
        "gen_end": b"\x00" + bytes.fromhex("000613A50100"),
        "gen_abort_2": b"\x02" + bytes.fromhex("000613A50202"),
        "gen_abort_10": b"\x00" + bytes.fromhex("000613A5020A"),
        "gen_other_verb": b"\x00" + bytes.fromhex("000409A5"),
    }


def apimsg():
    seeds = catmsg()
    seeds.update({
        "gen_plain_inserts": b"QJS1234I \x01a %-5s b %%d %lu and %%%% %c.\n",
        "gen_plain_scratch_size": b"QJS1234I \x01" + b"A" * 5170 + b"%%%%%s",
    })
    return seeds


TARGETS = {"logfile": logfile, "trwrap": trwrap, "catmsg": catmsg, "apimsg": apimsg, "sysinfo": sysinfo, "statsfile": statsfile,
           "xattr": xattr, "trrequest": trrequest, "codeset": codeset, "operand": operand, "earlyopts": earlyopts,
           "signon": signon, "fsqryresp": fsqryresp}


def place_fields(body, sets, fields):
    """Sets the fixed fields (offset, value, size) in body and lays the variable fields
    (descriptor offset, bytes) out one after another; returns their data area."""
    for off, value, size in sets:
        body[off:off + size] = value.to_bytes(size, "big")
    area = bytearray()
    for off, data in fields:
        body[off:off + 4] = struct.pack(">HH", len(area), len(data))
        area += data
    return area


def sh_verb(code, fixed, sets=(), fields=()):
    """A short-header verb: fixed part, then the fields' data in order."""
    body = bytearray(fixed)
    area = place_fields(body, sets, fields)
    body[0:4] = struct.pack(">HBB", fixed + len(area), code, 0xA5)
    return bytes(body + area)


def net_attr(maj=11, minor=9, client=1, fa=0, fb=0, dep=114):
    hl = 22 if maj >= 7 else 20
    h = bytearray(hl)
    h[0:8] = bytes([maj, minor, hl]) + struct.pack(">H", dep) + bytes([12, 41, client])
    h[8:18] = struct.pack(">IIH", 0, 4096, 0x0241)
    h[18:20] = bytes([fa, fb])
    if hl == 22:
        h[20:22] = bytes([41, 0])
    return bytes(h) + bytes([8]) + bytes(dep - 1)


def framed(*verbs):
    return b"".join(struct.pack(">H", len(v)) + v for v in verbs)


def curesp():
    end = sh_verb(19, 6, [(4, 1, 1)])
    back = sh_verb(14, 66, [(4, 7, 4), (8, 1, 1), (46, 1, 1)],
                   [(9, b"/home/"), (13, b"a.txt"), (25, b"me"), (62, net_attr())])
    groups = struct.pack(">BII", 4, 1, 2) + struct.pack(">BII", 5, 3, 4) + b"\0\0"
    enh3 = sh_verb(77, 131, [(4, 9, 4), (8, 9, 1), (78, 1, 1), (111, 1, 1)],
                   [(9, b"/fs/"), (13, b"f"), (25, b""), (74, net_attr(fa=0xA0, fb=0x12)),
                    (107, net_attr(maj=5)), (113, groups)])
    active = sh_verb(97, 36, [], [(4, b"/h/"), (8, b"x"), (20, b""), (32, net_attr(maj=12))])
    arch = sh_verb(195, 97, [(4, 3, 4), (8, 1, 1)],
                   [(9, b"/a/"), (13, b"b"), (25, b""), (72, b"descr"), (77, net_attr())])
    old = bytes([2, 28, 12, 7]) + struct.pack(">IH", 99, 0x249) + bytes(28) + bytes([1, 0])
    pit = sh_verb(76, 99, [(4, 0, 1), (45, 1, 1)], [(5, b"/p/"), (9, b"q"), (41, old)])
    dedup = bytearray(48)
    dedup[0:12] = struct.pack(">HBBII", 0, 8, 0xA5, 0x4700, 48)
    dedup[12:24] = struct.pack(">BHIHHB", 1, 28, 4096, 0, 20, 1)
    return {
        "gen_attr_v11": b"\x00" + net_attr(fa=0xFF, fb=0x3F),
        "gen_attr_v5": b"\x00" + net_attr(maj=5),
        "gen_attr_old2": b"\x00" + old,
        "gen_attr_raw3": b"\x00" + bytes([3, 0, 0, 4, 1, 2, 3, 4]),
        "gen_attr_v12": b"\x00" + net_attr(maj=12),
        "gen_back": b"\x01" + framed(back, enh3, active, end),
        "gen_back_abort": b"\x01" + framed(back, sh_verb(19, 6, [(4, 2, 1), (5, 41, 1)])),
        "gen_arch": b"\x02" + framed(arch, end),
        "gen_pit": b"\x03" + framed(pit, end),
        "gen_dedup": b"\x04" + framed(bytes(dedup)),
        "gen_api_back": b"\x05" + framed(sh_verb(77, 131, [(4, 9, 4), (8, 13, 1)],
                                                  [(9, b"/fs/"), (13, b"f"), (25, b"me"),
                                                   (74, net_attr(client=2, fa=0xA0, fb=0x12)),
                                                   (107, net_attr(maj=3)), (113, groups)]), end),
        "gen_api_arch": b"\x06" + framed(arch, end),
        "gen_arch_desc": b"\x07" + framed(sh_verb(9, 4), sh_verb(15, 44, [(12, 4, 4), (27, 2, 1)],
                                                            [(4, b"monthly"), (8, b"/home"), (16, b"me")]), end),
    }


TARGETS["curesp"] = curesp


def c2c_verb(code, fixed, sets=(), fields=()):
    """A client-to-client verb; texts are given as bytes already in the wire form."""
    v = bytearray(tl_verb(code, fixed, sets, fields))
    v[0:2] = b"\x00\x00"
    v[14:16] = struct.pack(">H", fixed)
    return bytes(v)


def ucs2(text):
    return text.encode("utf-16-be")


def iccu():
    stats = bytearray(c2c_verb(0x13A00, 512, [(12, 2, 2), (16, 3, 1), (89, 2, 4), (133, 1, 1)],
                               [(76, ucs2("")), (80, ucs2("running")), (134, ucs2("/j")),
                                (232 + 12, ucs2("/fs")), (232 + 34 + 20, ucs2("f1"))]))
    return {
        "gen_connection_resp": c2c_verb(0x10300, 22, [], [(16, ucs2("1501"))]),
        "gen_identify_resp": c2c_verb(0x10500, 198, [(16, 7, 1), (118, 1, 1), (192, 1, 1)],
                                      [(24, ucs2("SERVER1")), (28, ucs2("Linux")), (40, ucs2("SUN SOLARIS")),
                                       (106, ucs2("root")), (193, ucs2("REPL"))]),
        "gen_signon_resp": c2c_verb(0x10700, 32, [(23, 1, 1), (30, 1, 1)], [(16, ucs2("LINUX"))]),
        "gen_auth_ex": c2c_verb(0x14000, 24, [], [(16, b"\x01" * 20), (20, b"\x02" * 40)]),
        "gen_auth_result": c2c_verb(0x14100, 32, [(16, 2024, 2), (31, 3, 1)]),
        "gen_end_txn": c2c_verb(0x10C00, 27, [(16, 2, 1), (19, 0xDEAD, 4)], [(23, ucs2("it failed"))]),
        "gen_backup_resp": c2c_verb(0x12600, 52, [(28, 1, 4), (37, 3, 2)],
                                    [(16, ucs2("/fs")), (20, ucs2("/d")), (24, ucs2("/f")), (40, ucs2("10:00"))]),
        "gen_stats_new": bytes(stats),
        "gen_stats_nine_entries": c2c_verb(0x13A00, 512, [(89, 9, 4)]),
        "gen_begin_restore_resp": c2c_verb(0x11800, 40, [(16, 1, 1)], [(27, ucs2("/dest"))]),
        "gen_restore_resp": c2c_verb(0x11A00, 63, [(16, 5, 4)], [(20, ucs2("/s")), (59, ucs2("g"))]),
    }


TARGETS["iccu"] = iccu


def ext_verb(code, fixed, sets=(), fields=(), data_start=None, trailing_zero=False):
    """A verb with the extended header; data from data_start (the fixed length unless given)."""
    start = fixed if data_start is None else data_start
    body = bytearray(start)
    area = place_fields(body, sets, fields)
    out = body + area
    if len(out) < fixed:
        out += bytes(fixed - len(out))
    elif trailing_zero:
        out += b"\0"
    out[0:12] = struct.pack(">HBBII", 0, 8, 0xA5, code, len(out))
    return bytes(out)


def objset():
    end = sh_verb(19, 6, [(4, 1, 1)])
    desc = sh_verb(185, 38, [(4, 1, 1), (20, 3, 1), (21, 1, 1)], [(5, b"weekly"), (9, b"me")])
    ins_norm = ext_verb(0x1100, 122, [(12, 2, 1), (29, 1, 1), (30, 1, 1), (47, 30, 4), (62, 2, 4)],
                        [(13, b"NODE1"), (17, b"Linux"), (21, b"STANDARD"), (25, b"SET1"), (31, b"/home,/data"),
                         (35, b"weekly"), (78, b"STANDIN"), (92, b"NODE1")])
    broken_list = bytearray(ins_norm)
    broken_list[33:35] = struct.pack(">H", 0xFFF0)
    obj = ext_verb(0x1000, 149, [(12, 2, 1), (34, ord("/"), 1), (35, 1, 1), (87, 2, 4), (133, 1, 1)],
                   [(26, b"/home"), (36, b"/home/u/"), (40, b"f"), (56, net_attr())])
    obj_ucs = ext_verb(0x1000, 149, [(12, 2, 1), (34, ord("/"), 1), (35, 20, 1), (118, 0x7000, 2)],
                       [(26, b"/home"), (36, b"/h/"), (40, b"g"), (56, net_attr(maj=12))])
    toc = ext_verb(0x1200, 170, [(12, 1, 1), (13, 2, 1)],
                   [(14, b"NODE1"), (26, b"/nas"), (44, b"/dir/"), (48, b"file")])
    fs_enh = sh_verb(181, 76, [(8, 3, 4), (20, ord("/"), 1), (60, 1, 1)],
                     [(4, b"/home"), (12, b"EXT4"), (16, bytes(range(1, 31)))])
    fs_enh2 = sh_verb(188, 118, [(4, 4, 1), (5, 118, 2), (11, 5, 4), (23, ord("/"), 1)],
                      [(7, b"/data"), (15, b"ZFS"), (19, b"\1\2")])
    vol = ext_verb(0x10000, 35, [(12, 1, 1), (13, 2, 1), (14, 7, 1)])
    return {
        "gen_desc": b"\x00" + framed(desc, sh_verb(9, 4), desc, end),
        "gen_set": b"\x01" + framed(vol, ins_norm, end),
        "gen_set_list_outside": b"\x01" + framed(bytes(broken_list)),
        "gen_contents": b"\x02" + framed(obj, obj_ucs, toc, end),
        "gen_fs": b"\x03" + framed(fs_enh, fs_enh2, sh_verb(19, 6, [(4, 2, 1), (5, 2, 1)])),
        "gen_volume": b"\x04" + framed(vol, end),
    }


TARGETS["objset"] = objset


def remoteop():
    end = sh_verb(19, 6, [(4, 1, 1)])
    auth = ext_verb(0x20100, 67, [(12, 1, 2), (26, 4, 4), (30, 9, 4), (34, 2, 1)],
                    [(14, b"NODE2"), (18, b"Linux"), (22, b"STANDARD")])
    rfs = ext_verb(0x20300, 70, [(12, 1, 2), (26, 0x2000, 4), (34, 0x1000, 4)], [(14, b"/home"), (18, b"EXT4")])
    init = ext_verb(0x20500, 49, [(12, 2, 2), (14, 0, 2)])
    enddef = ext_verb(0x20700, 106, [(12, 1, 2), (14, 7, 4), (29, 1, 1), (30, 1, 1), (59, 3000, 4), (71, 1, 1)],
                      [(25, b"P0123456789ABCDEF"), (31, b"/home"), (35, b"/home/"), (39, b"nas-image"),
                       (63, b"NODE1")], data_start=105, trailing_zero=True)
    progress = ext_verb(0x20900, 73, [(12, 1, 2), (14, 1, 4), (33, 1000, 4), (37, 1, 1), (39, 33, 1), (40, 5, 2)])
    qry = ext_verb(0x20B00, 117, [(12, 1, 2), (18, 1, 4), (29, 1, 1), (63, 1000, 4), (71, 3000, 4), (79, 1, 1)],
                   [(14, b"P0123456789ABCDEF"), (31, b"/home"), (75, b"NODE1")])
    load = ext_verb(0x22300, 56, [(12, 1, 2), (14, 77, 4), (18, 1, 1), (21, 40, 1), (22, 3, 2)])
    return {
        "gen_auth_nodes": b"\x00\x00" + framed(auth, end),
        "gen_remote_fs": b"\x01\x00" + framed(rfs, sh_verb(19, 6, [(4, 2, 1), (5, 12, 1)])),
        "gen_init": b"\x02\x00" + framed(init),
        "gen_enddef_token_fits": b"\x03\x40" + framed(enddef),
        "gen_enddef_token_too_long": b"\x03\x0a" + framed(enddef),
        "gen_progress": b"\x04\x00" + framed(progress, progress),
        "gen_query": b"\x05\x20" + framed(qry, qry, end),
        "gen_load_toc": b"\x06\x00" + framed(load),
    }


TARGETS["remoteop"] = remoteop


def restartqry():
    """Restartable-restore answers: settings byte, node buffer size, then the verbs."""
    end = sh_verb(19, 6, [(4, 1, 1)])
    when = (0x07EA05060708 << 8) | 9
    plain = sh_verb(99, 65, [(8, 5, 4), (12, 1, 1), (17, when, 7), (34, 2, 1), (41, 2048, 4), (53, 77, 4)],
                    [(4, b"NODE1"), (13, b"\x18"), (49, b"\x0a\x0b")])
    enh = ext_verb(0x65100, 75, [(20, 1, 1), (25, when, 7), (51, 2, 4), (63, 78, 4)],
                   [(12, b"NODE1"), (21, b"me"), (59, b"\x01\x02\x03")])
    return {
        "gen_plain": b"\x00\x40" + framed(plain, end),
        "gen_enh_kb": b"\x01\x40" + framed(enh, plain, end),
        "gen_abort": b"\x00\x40" + framed(sh_verb(19, 6, [(4, 2, 1), (5, 2, 1)])),
        "gen_small_node": b"\x00\x03" + framed(plain),
    }


TARGETS["restartqry"] = restartqry


def cuanswer():
    """Server replies of the request-and-answer verbs: mode byte, settings byte (see
    cuanswer_fuzz.cpp), then the stream the server sends."""
    def end(vote=1, reason=0):
        return sh_verb(0x13, 6, [(4, vote, 1), (5, reason, 1)])

    def end_enh(vote=1, reason=0, dvote=1, dreason=0, leader=0):
        return sh_verb(0x3C, 28, [(4, vote, 1), (5, reason, 2), (7, dvote, 1), (8, dreason, 2), (12, 1, 2),
                                  (14, leader >> 32, 4), (18, leader & 0xFFFFFFFF, 4)])

    confirm_yes = sh_verb(0x0A, 5, [(4, 1, 1)])
    rule = sh_verb(0xC2, 29, [(4, 3, 4), (8, 11, 1), (17, 7, 4)],
                   [(9, b"NODE2"), (13, b"user1"), (21, b"/HOME/U"), (25, b"/F.TXT")])
    rule_enh = sh_verb(0xC7, 48, [(5, 4, 4), (9, 10, 1), (20, 8, 4)],
                       [(10, b"NODE3"), (14, b""), (24, b"/DATA"), (28, b"/*")])
    rule_uni = sh_verb(0xC7, 48, [(5, 5, 4), (9, 11, 1), (18, 0x7000, 2), (20, 8, 4)],
                       [(10, "N\u00d6DE".encode("utf-16-be")), (14, b""), (24, b"\0/\0d"), (28, b"\0/\0f")])
    proxy_ok = ext_verb(0x31200, 50, [(12, 1, 1), (14, 0, 2), (24, 1, 1), (29, 2, 2), (40, 7, 2), (42, 1, 1)],
                        [(20, b"Linux86"), (36, bytes(range(40)))])
    proxy_refused = ext_verb(0x31200, 50, [(12, 1, 1), (14, 5, 2)])
    proxy_row = ext_verb(0x31500, 48, [(12, 1, 1)],
                         [(15, b"TARGET1"), (19, b"AGENT1"), (23, b"host.example"), (27, b"1581")])
    proxy_row_long = ext_verb(0x31500, 48, [(12, 1, 1)], [(15, b"T" * 40), (19, b""), (23, b""), (27, b"")])
    zir = ext_verb(0x31700, 33, [(12, 1, 1), (13, 0, 4)])
    admin = sh_verb(0x28, 16, [(4, 0x0102, 2), (6, 1, 1), (7, 0, 1)])
    when = bytes([0x07, 0xE8, 5, 6, 7, 8, 9])
    time_resp = sh_verb(0xB7, 18, [], []) [:4] + when + when
    ping = sh_verb(0x18, 4)
    mount = sh_verb(0x57, 6)
    data = ext_verb(0x100, 12) + b"payload"
    data = data[:8] + struct.pack(">I", len(data)) + data[12:]
    endnqr = sh_verb(0x55, 6)
    return {
        "gen_endtxn_commit": b"\x00\x00" + end(),
        "gen_endtxn_abort": b"\x00\x00" + end(2, 41),
        "gen_endtxn_short": b"\x00\x00" + sh_verb(0x13, 5),
        "gen_endtxn_enhanced_form": b"\x00\x02" + end_enh(2, 300),
        "gen_endtxn_enhanced_answered_plain": b"\x00\x02" + end(),
        "gen_enhanced_deferred": b"\x01\x02" + end_enh(4, 0, 2, 9, (1 << 32) + 2),
        "gen_enhanced_short": b"\x01\x02" + sh_verb(0x3C, 20),
        "gen_enhanced_pool": b"\x01\x03" + end_enh(1),
        "gen_confirm_yes_no": b"\x02\x00" + confirm_yes + sh_verb(0x0A, 5, [(4, 2, 1)]),
        "gen_confirm_pool": b"\x02\x01" + confirm_yes + confirm_yes,
        "gen_confirm_other_verb": b"\x02\x00" + end(),
        "gen_confirm_too_big": b"\x02\x00" + sh_verb(0x0A, 2000, [(4, 1, 1)]),
        "gen_flush": b"\x03\x00" + sh_verb(0x09, 4) + mount + data + sh_verb(0x13, 6) + endnqr,
        "gen_flush_object_end": b"\x03\x01" + sh_verb(0x09, 4) + ext_verb(0x1700, 29),
        "gen_flush_stream": b"\x04\x00" + data + sh_verb(0x09, 4) + sh_verb(0x13, 6),
        "gen_rules": b"\x05\x00" + rule + rule_enh + rule_uni + end(2, 2),
        "gen_rules_end_complete": b"\x05\x00" + rule + end(1, 0),
        "gen_rule_define": b"\x06\x40" + end() + end(2, 12),
        "gen_rule_define_plain": b"\x06\x00" + end(1) + end(1),
        "gen_proxy_begin_end": b"\x07\x00" + proxy_ok + proxy_ok,
        "gen_proxy_refused": b"\x07\x00" + proxy_refused,
        "gen_proxy_query": b"\x08\x00" + proxy_row + proxy_row_long + end(2, 2),
        "gen_proxy_query_refused": b"\x08\x00" + ext_verb(0x31500, 48, [(13, 3, 2)]),
        "gen_register": b"\x09\x00" + zir + end(),
        "gen_register_abort": b"\x09\x00" + zir + end(2, 7),
        "gen_admin_keyed": b"\x0a\x04" + admin,
        "gen_admin_aes": b"\x0a\x0c" + sh_verb(0x28, 16, [(7, 3, 1)]),
        "gen_admin_plain": b"\x0a\x00" + admin,
        "gen_time": b"\x0b\x00" + time_resp,
        "gen_time_short": b"\x0b\x00" + sh_verb(0xB7, 10),
        "gen_ping": b"\x0c\x00" + ping + ping + sh_verb(0x13, 6),
        "gen_update_password_keyed": b"\x0d\x04" + end(),
        "gen_update_password_aes_mixed": b"\x0d\x2c" + end(2, 15),
        "gen_update_password_clear": b"\x0d\x10" + end(),
        "gen_update_password_refused": b"\x0d\x00" + end(),
        "gen_verupd": b"\x0e\x10" + end(),
        "gen_verupd_enhanced": b"\x0e\x16" + end_enh(1),
    }


TARGETS["cuanswer"] = cuanswer


def pswdcipher():
    """Settings byte (cipher, code set, kind), password length, password, buffer."""
    def seed(cfg, pw, data):
        return bytes([cfg, len(pw)]) + pw + data
    return {
        "gen_des": seed(0x00, b"secret1", b"a buffer of the server"),
        "gen_aes128": seed(0x01, b"Secret1", b"sixteen bytes!!!" * 2),
        "gen_aes256_ebcdic": seed(0x06, b"pw", b"x" * 33),
        "gen_owner_kind": seed(0x08, b"secret1", b"root"),
        "gen_marker_kind": seed(0x11, b"secret1", b""),
        "gen_long_password": seed(0x00, b"P" * 64, b"block"),
        "gen_empty_password": seed(0x01, b"", b"data"),
        "gen_odd_length": seed(0x00, b"abc", b"1234567"),
        "gen_nul_in_password": seed(0x02, b"ab\0cd", b"z" * 17),
    }


TARGETS["pswdcipher"] = pswdcipher


def c2c():
    """Settings byte (see c2c_fuzz.cpp), then what the acceptor daemon and the agent send."""
    def conn(port="1582", result=0):
        return c2c_verb(0x10300, 22, [(20, result, 2)], [(16, ucs2(port))])

    def ident(server="SRV1", build=41, auth=1, result=0, code=0x10500):
        return c2c_verb(code, 198, [(16, 1, 1), (32, 8, 2), (34, 1, 2), (104, 21, 2), (118, auth, 1),
                                    (119, result, 2), (157, build, 1)],
                        [(24, ucs2(server)), (28, ucs2("STANDIN")), (40, ucs2("Solaris x86")), (106, ucs2("root")),
                         (110, ucs2("remotehost")), (193, ucs2("REPL1"))])

    def signon(rc=0):
        return c2c_verb(0x10700, 32, [(20, rc, 2)], [(16, ucs2("Solaris x86"))])

    def result(node=0, user=0):
        return c2c_verb(0x14100, 32, [(30, node, 1), (31, user, 1)])

    ping = c2c_verb(0x10A00, 16)
    end = c2c_verb(0x10C00, 27, [(16, 1, 1)], [(23, ucs2(""))])
    resp = c2c_verb(0x12000, 20, [(16, 0, 2)])
    opened = conn() + ident() + signon()
    failed = c2c_verb(0x10C00, 27, [(16, 2, 1), (19, 0xDEAD, 4)], [(23, ucs2("it failed"))])
    return {
        "gen_honest_des": b"\x04" + opened + result() + ping + end,
        "gen_honest_aes_admin_vm": b"\x3f" + opened + result() + resp + ping + ping + end + resp,
        "gen_honest_rounds": b"\x34" + opened + result() + end + resp + end + resp,
        "gen_honest_user_refused": b"\x05" + opened + result(0, 4),
        "gen_honest_node_refused": b"\x04" + opened + result(4, 0),
        "gen_dishonest": b"\x00" + opened + c2c_verb(0x14000, 24, [], [(16, bytes(16)), (20, b"")]) + result(),
        "gen_short_answer": b"\x00" + opened + c2c_verb(0x14000, 24, [], [(16, bytes(4)), (20, b"")]),
        "gen_acceptor_refuses": b"\x04" + conn(result=5),
        "gen_port_not_a_number": b"\x04" + conn("15x2"),
        "gen_port_too_big": b"\x04" + conn("70000"),
        "gen_wrong_server": b"\x04" + conn() + ident("OTHER"),
        "gen_old_agent": b"\x04" + conn() + ident(build=40),
        "gen_no_authentication": b"\x04" + conn() + ident(auth=0),
        "gen_identify_refused": b"\x04" + conn() + ident(result=9),
        "gen_identify_other_verb": b"\x04" + conn() + ident(code=0x10700),
        "gen_signon_refused": b"\x04" + conn() + ident() + signon(3),
        "gen_ping_for_answer": b"\x04" + opened + ping,
        # Query mode on a per-handle link: answers of each kind, then the end of the query.
        "gen_query_backup": b"\x44" + opened + result() +
                            c2c_verb(0x11400, 220, [(12, 1, 2), (24, 7, 4), (28, 1, 2)],
                                     [(16, ucs2("NODE1")), (20, ucs2("/fs")), (30, ucs2("/dir")),
                                      (34, ucs2("/file"))]) * 2 + end,
        "gen_query_vm_info": b"\x54" + opened + result() +
                             c2c_verb(0x1DE20, 150, [(66, 7, 4)], [(16, ucs2("vm1")), (32, ucs2("id-1")),
                                                                   (36, ucs2("on"))]) + end,
        "gen_query_guest_info": b"\x64" + opened + result() +
                                c2c_verb(0x1DE40, 104, [], [(16, ucs2("guest"))]) + failed,
        "gen_query_file_level": b"\x74" + opened + result() +
                                c2c_verb(0x1DF40, 57, [], [(16, ucs2("disk1"))]) + end,
        "gen_query_other_verb": b"\x44" + opened + result() + ping,
        # The same with bit 7: shadow-copy components and managed capacity, virtual-application
        # and instant-restore information.
        "gen_query_vss_components": b"\xc4" + opened + result() +
                                    c2c_verb(0x1A500, 45, [(16, 1, 1), (37, 1, 1), (38, 1, 1), (43, 2, 1)],
                                             [(17, ucs2("writer1")), (21, ucs2("comp1")), (25, ucs2("Caption")),
                                              (29, ucs2("logical")), (33, ucs2("C:\\full")), (39, ucs2("req"))]) * 2 +
                                    end,
        "gen_query_vss_capacity": b"\xd4" + opened + result() +
                                  c2c_verb(0x1A900, 28, [(20, 1, 4), (24, 0x8000, 4)], [(16, ucs2("C:"))]) + end,
        "gen_query_vapp_info": b"\xe4" + opened + result() +
                               c2c_verb(0x1DF20, 20, [], [(16, ucs2("vapp1"))]) + failed,
        "gen_query_instant_info": b"\xf4" + opened + result() +
                                  c2c_verb(0x1DE80, 46, [(40, 1, 1), (41, 2, 1)],
                                           [(16, ucs2("vm1")), (20, ucs2("VM One")), (24, ucs2("host1")),
                                            (28, ucs2("IA")), (32, ucs2("2026-12-31")), (36, ucs2("done")),
                                            (42, ucs2("disk1;disk2"))]) + end,
    }


TARGETS["c2c"] = c2c


def trlistener():
    """What a requester writes on the listener's pipe: its sign-on, then one command."""
    signon = tl_verb(0x60400, 62, [(14, 21, 1), (15, 0x07E8, 2), (17, 1, 1), (18, 2, 1), (24, 12, 2), (26, 7, 2),
                                   (28, 1, 2), (30, 1, 2)])

    def command(code, texts=None):
        if texts is None:
            return tl_verb(code, 46)
        area = b"".join(t + b"\0" for t in texts) + b"\0"
        return tl_verb(code, 50, [], [(14, area)])

    return {
        "gen_query": signon + command(0x60200, [b"-BASIC"]),
        "gen_query_all": signon + command(0x60200, [b"-ALL"]),
        "gen_enable": signon + command(0x60000, [b"-TRACEFLAGS=SERVICE"]),
        "gen_enable_bad": signon + command(0x60000, [b"-TRACESEGSIZE=1001", b"-NOSUCH=1"]),
        "gen_disable": signon + command(0x60100),
        "gen_signon_only": signon,
        "gen_command_cut": signon + command(0x60200, [b"-BASIC"])[:20],
        "gen_short_signon": tl_verb(0x60400, 12) + command(0x60100),
        "gen_signon_49": signon[:8] + struct.pack(">I", 49) + signon[12:49] + command(0x60100),
        "gen_not_signon": command(0x60100),
        "gen_bad_magic_signon": signon[:3] + b"\xa4" + signon[4:],
        "gen_header_only": signon[:12],
        "gen_too_long": signon[:8] + struct.pack(">I", 2 << 20) + signon[12:],
    }


TARGETS["trlistener"] = trlistener


def tareply():
    """Reader byte (0 answer, 1 keys, 2 passwords), the answer buffer's size less one, then the
    agent's reply."""
    def pw(text):
        return struct.pack("<Q", len(text)) + text
    return {
        "gen_answer_fits": b"\x00\x3f" + bytes(range(64)),
        "gen_answer_too_long": b"\x00\x3f" + bytes(65),
        "gen_answer_empty": b"\x00\x3f",
        "gen_answer_one": b"\x00\x00" + b"\x01",
        "gen_keys_two": b"\x01\x00" + struct.pack("<I", 2) + bytes(range(128)),
        "gen_keys_short": b"\x01\x00" + struct.pack("<I", 3) + bytes(100),
        "gen_keys_zero": b"\x01\x00" + struct.pack("<I", 0),
        "gen_keys_too_many": b"\x01\x00" + struct.pack("<I", 65) + bytes(64),
        "gen_passwords": b"\x02\x00" + pw(b"oldpw1") + pw(b"newpw12"),
        "gen_passwords_longest": b"\x02\x00" + pw(b"o" * 71) + pw(b"n" * 71),
        "gen_passwords_too_long": b"\x02\x00" + pw(b"o" * 72) + pw(b"n"),
        "gen_passwords_cut": b"\x02\x00" + pw(b"oldpw1") + struct.pack("<Q", 9) + b"new",
        "gen_passwords_huge_length": b"\x02\x00" + struct.pack("<Q", 1 << 63),
    }


TARGETS["tareply"] = tareply


def ccmeta():
    """Mode byte (0 meta file, 1 signature round trip, 2 own signature file), then the rest."""
    meta = b"Wexo" + bytes(32) + struct.pack("<II", 1, 9) + b"/some/pa" + b"\0" * 3
    blocks = bytes((i * 7) & 0xFF for i in range(3000))
    changed = blocks[:1000] + b"inserted" + blocks[1000:2500]
    sig = struct.pack("<I", 64) + bytes(32 * 4)
    return {
        "gen_meta_plain": b"\x00" + meta,
        "gen_meta_short": b"\x00" + meta[:40],
        "gen_meta_bad_magic": b"\x00" + b"Wexp" + meta[4:],
        "gen_meta_long_name": b"\x00" + meta[:40] + struct.pack("<I", 5000) + b"/x",
        "gen_meta_empty": b"\x00",
        "gen_round_trip": b"\x01\x03\x80" + blocks[:1500] + changed[:1500],
        "gen_round_trip_small_blocks": b"\x01\x00\x60" + blocks[:300] + blocks[:200] + b"tail",
        "gen_round_trip_empty_base": b"\x01\x10\x00" + b"all new data",
        "gen_round_trip_empty_new": b"\x01\x10\xff" + blocks[:500],
        "gen_own_signatures": b"\x02\x03\x40" + blocks[:600] + changed[:600] + sig,
        "gen_own_signatures_zero_block": b"\x02\x03\x40" + blocks[:600] + changed[:600] + bytes(4) + bytes(40),
        "gen_own_signatures_cut": b"\x02\x03\x40" + blocks[:600] + changed[:600] + sig[:20],
    }


TARGETS["ccmeta"] = ccmeta


def xor_patch(off, x):
    """One patch of a harness-made file: a big-endian offset and a byte XORed there."""
    return struct.pack(">HB", off, x)


def made_file_seeds(control, body_name, body_range, garbage_times):
    """Seeds of a target whose byte 0 chooses a raw file (0) or patches of a file the
    harness makes (1): the control record's patches, a run of patches over the body."""
    return {
        "gen_made": b"\x01",
        "gen_made_control": b"\x01" + b"".join(xor_patch(o, x) for o, x in control),
        "gen_made_header": b"\x01" + b"".join(xor_patch(o, 0x5A) for o in range(16, 64, 4)),
        body_name: b"\x01" + b"".join(xor_patch(o, 0x41) for o in body_range),
        "gen_made_far": b"\x01" + xor_patch(0xFFFF, 0x80) + xor_patch(0x8000, 0x01),
        "gen_empty_file": b"\x00",
        "gen_garbage": b"\x00" + bytes(range(256)) * garbage_times,
    }


def nrtable():
    """Byte 0: 0 the rest is the table file; 1 patches (offset, XOR byte) of a table the
    harness makes."""
    seeds = made_file_seeds([(0, 0xFF), (1, 0x01)], "gen_made_names", range(200, 1400, 37), 8)
    seeds["gen_one_page"] = b"\x00" + bytes(4096)
    return seeds


TARGETS["nrtable"] = nrtable


def imgquery():
    """Image query answers: a 2-byte code and a 2-byte length, then the response bytes."""
    def answer(code, body=b""):
        return struct.pack(">hH", code, len(body)) + body
    resp = bytearray(3584)
    struct.pack_into("<H", resp, 0, 2)
    resp[12:17] = b"/data"
    resp[2320] = 1
    struct.pack_into("<H", resp, 2450, 300)  # object-information length past its field
    full = bytes(resp)
    return {
        "gen_two_images": answer(4123, full) + answer(4123, full) + answer(4122),
        "gen_empty": answer(4122),
        "gen_unterminated": answer(4123, b"A" * 3584) + answer(4122),
        "gen_read_error": answer(4123, full) + answer(157) + answer(4123, full),
        "gen_short_record": answer(4123, full[:20]) + answer(4122),
    }


TARGETS["imgquery"] = imgquery


def snapdifflog():
    """Byte 0: 0 the rest is the change-log file; 1 patches (offset, XOR byte) of a log
    the harness makes (five records)."""
    return made_file_seeds([(0, 0xFF), (6, 0x01)], "gen_made_records", range(4096, 9000, 53), 16)


TARGETS["snapdifflog"] = snapdifflog


def vsreq():
    """The LAN-free relay's readers (mode 2): each answer as the server or the agent sends it."""

    def verb(code, fixed, data=b""):
        body = bytearray(fixed) + data
        if code > 0xFF:
            struct.pack_into(">HBBII", body, 0, 0, 8, 0xA5, code, len(body))
        else:
            struct.pack_into(">HBB", body, 0, len(body), code, 0xA5)
        return body

    def vchar(v, at, off, n):
        struct.pack_into(">HH", v, at, off, n)
        return v

    def feed(verbs):
        return bytes([2]) + b"".join(struct.pack(">H", len(v)) + bytes(v) for v in verbs)

    crc = verb(0x30000, 21)
    struct.pack_into(">I", crc, 17, 0x9300)
    qc = vchar(vchar(vchar(verb(0x9300, 41, b"127.0.0.11500STA1"), 13, 0, 9), 17, 9, 4), 21, 13, 4)
    ident = vchar(vchar(verb(0x1E, 45, b"STA1AGENT"), 13, 0, 4), 17, 4, 5)
    ident[5] = 21
    resp = vchar(verb(0x1C, 18, b"Linux"), 4, 0, 5)
    resp[15] = 1
    eresp = vchar(verb(0x1F, 193, b"\xee" * 8), 5, 0, 8)
    struct.pack_into(">H", eresp, 23, 193)
    auth = vchar(verb(0x3B, 44, b"\x01\x02"), 20, 0, 2)
    auth[18] = 1
    info = vchar(vchar(verb(0x10003, 37, b"pw" + bytes(4720)), 13, 0, 2), 17, 2, 4720)
    nqr = verb(0x53, 58)
    struct.pack_into(">I", nqr, 34, 5)
    long_name = vchar(verb(0x1E, 45, b"N" * 65), 13, 0, 65)
    past = vchar(verb(0x9300, 41, b"x"), 13, 0, 400)
    return {
        "gen_relay_answers": feed([crc, crc, qc, ident, resp, eresp, auth, verb(0x11, 12), info, nqr]),
        "gen_relay_bad_fields": feed([past, long_name, verb(0x1C, 10), verb(0x1F, 20), verb(0x3B, 30),
                                      verb(0x11, 5), verb(0x10003, 20), verb(0x31200, 30)]),
    }


TARGETS["vsreq"] = vsreq


def fmsess():
    """The local catalog's verb loop: sessions signed on (bit 0), as administrator (bit 1),
    inside a transaction (bit 2), each a list of the verbs a client sends."""

    def feed(mode, verbs):
        return bytes([mode]) + b"".join(struct.pack(">H", len(v)) + bytes(v) for v in verbs)

    def adm(text):
        return short_verb(0xF0, 10, fields=[(4, text.encode())])

    begin = short_verb(0x12, 4)
    end = short_verb(0x13, 6, sets=[(4, 1, 1)])
    fsadd = short_verb(0xB0, 35, sets=[(16, 0x2F, 1)], fields=[(4, b"/home"), (8, b"EXT4"), (12, b"\0" * 8)])
    fsqry = short_verb(0xB3, 12, fields=[(4, b"FUZZNODE"), (8, b"*")])
    backqry = short_verb(0x47, 43, sets=[(4, 1, 4), (8, 1, 1)], fields=[(9, b"/dir"), (13, b"/file")])
    objdel = short_verb(0x9A, 30, sets=[(10, 7, 4)])
    backdel = short_verb(0x8C, 21, sets=[(4, 1, 4), (8, 1, 1)], fields=[(9, b"/dir"), (13, b"/file")])
    psqry = short_verb(0xA0, 12, fields=[(4, b"FUZZNODE")])
    proxy = ext_verb(0x31100, 31, sets=[(12, 1, 1), (21, 7, 2)], fields=[(13, b"NODE2"), (17, b"Linux")])
    proxy_self = ext_verb(0x31100, 31, fields=[(13, b"FUZZNODE"), (17, b"Linux")])
    pqry = ext_verb(0x31400, 26, sets=[(12, 1, 1), (13, 1, 1)], fields=[(14, b"FUZZNODE")])
    zir = ext_verb(0x31600, 38, sets=[(12, 1, 1), (21, 1, 1)], fields=[(13, b""), (17, b"1581")])
    zir_long = ext_verb(0x31600, 38, fields=[(13, b"H" * 80), (17, b"1")])
    signon = short_verb(0x1A, 60, fields=[(5, b"Linux"), (12, b"FUZZNODE")])
    commands = ["*ZQM* HELP", "*ZQM* DEFINE DOMAIN D1", "*ZQM* DEFINE POLICYSET D1 P1",
                "*ZQM* DEFINE MGMTCLASS D1 P1 M1", "*ZQM* DEFINE COPYGROUP D1 P1 M1 C1 VERE=3 RETE=30 RETO=NOL",
                "*ZQM* UPDATE COPYGROUP D1 P1 M1 C1 VERD=4", "*ZQM* QUERY COPYGROUP D1", "*ZQM* QUERY NODE",
                "*ZQM* QUERY PROXY", "*ZQM* QUERY FILESPACE", "*ZQM* REGISTER NODE NODE2", "*ZQM* SHOW VERSION X",
                "*ZQM* DUMP FUZZ.TXT", "*ZQM* DUMP ../X", "*ZQM* RECLAIMSPACE", "*ZQM* DELETE FILESPACE NODE2 *",
                "*ZQM* DELETE DOMAIN D1", "*ZQM* REMOVE NODE NODE2", "DE X", "*ZQM*", " ".join(["W"] * 300)]
    return {
        "gen_fmsess_unsigned": feed(0, [short_verb(0x1D, 60), short_verb(0x18, 4), signon, begin, fsadd,
                                        adm("*ZQM* HELP"), short_verb(0x14, 4)]),
        "gen_fmsess_backup": feed(1, [begin, fsadd, end, begin, fsqry, begin, psqry, begin, backqry, begin, objdel,
                                      backdel, end, short_verb(0x48, 10), short_verb(0xA2, 16), short_verb(0x14, 4)]),
        "gen_fmsess_admin": feed(3, [adm(c) for c in commands] + [short_verb(0x14, 4)]),
        "gen_fmsess_proxy": feed(5, [proxy_self, proxy, pqry, begin, zir, begin, zir_long, short_verb(0x27, 20),
                                     short_verb(0x2A, 4)]),
    }


TARGETS["fmsess"] = fmsess


def jnlread():
    """Answer streams as the journal daemon writes them: the hand-kept single answers of
    jnlresp (whole verbs) one after another."""
    folder = os.path.join(HERE, "corpus", "jnlresp")

    def kept(name):
        with open(os.path.join(folder, name), "rb") as f:
            return f.read()

    def inc(name):
        return struct.pack("<I", 15 + len(name)) + bytes([7, 0, 0, 0]) + struct.pack("<I", 1) + name + b"\x00\x00\x00"

    def count(n):
        return struct.pack("<I", 15) + bytes([7, 0, 0, 0]) + struct.pack("<I", n) + b"\x00\x00\x00"

    objects = b"".join(kept(n) for n in ("objresp_in_progress", "objresp_file", "objresp_attrib_dir",
                                         "objresp_rename_old", "objresp_rename_new", "objresp_delete",
                                         "objresp_end"))
    return {
        "gen_read_each_kind": b"\x00" + b"".join(kept(n) for n in ("ping", "lock", "fsid", "signon", "incneeded")),
        "gen_read_objects": b"\x00" + objects,
        "gen_read_cut_short": b"\x00" + kept("ping") + kept("signon")[:40],
        "gen_read_bad_length": b"\x00" + kept("ping") + struct.pack("<I", 4000) + bytes([7, 0, 0, 0]),
        "gen_expire_list": b"\x01" + inc(b"/fs/a") + inc(b"/fs/b/c") + inc(b"/") + count(0),
        "gen_expire_list_other_verb": b"\x01" + inc(b"/fs/a") + kept("ping") + inc(b"/fs/b"),
        "gen_expire_count": b"\x02" + count(3),
        "gen_expire_count_other_verb": b"\x02" + kept("lock"),
    }


TARGETS["jnlread"] = jnlread


def vslanfree():
    """The LAN-free relay: flags byte, the lengths of the client's and the server's part,
    then the client's verbs and the two peers' scripts (see vslanfree_fuzz.cpp).  The
    first seeds are client verbs alone (no GetClientInfoResp, so no destination is
    opened); the others sign the relay on with the server and the agent the target plays."""

    def verb(code, fixed, data=b""):
        body = bytearray(fixed) + data
        if code > 0xFF:
            struct.pack_into(">HBBII", body, 0, 0, 8, 0xA5, code, len(body))
        else:
            struct.pack_into(">HBB", body, 0, len(body), code, 0xA5)
        return bytes(body)

    def lf(client, server=(), agent=(), flags=0):
        c = b"".join(struct.pack(">H", len(v)) + v for v in client)
        srv, sa = script(server), script(agent)
        return bytes([flags]) + struct.pack(">HH", len(c), len(srv)) + c + srv + sa

    def script(conns):
        """Connections in turn, each a list of entries; ("cut", bytes) is a verb cut short
        that ends its connection."""
        out = b""
        for i, conn in enumerate(conns):
            cut = False
            for e in conn:
                cut = isinstance(e, tuple)
                body = e[1] if cut else e
                out += struct.pack(">H", (0x8000 if cut else 0) | len(body)) + body
            if i + 1 < len(conns) and not cut:
                out += b"\x00\x00"
        return out

    def bits(*ns):
        m = bytearray(16)
        for n in ns:
            m[n // 8] |= 0x80 >> (n % 8)
        return bytes(m)

    def identify_resp(fmap, cs=21):
        return _with_map(short_verb(0x1E, 45, [(4, 102, 1), (5, cs, 1), (6, 2026, 2), (8, 1, 1), (9, 1, 1),
                                              (21, 7, 2)], [(13, b"SRV1"), (17, b"TYPE")]), fmap)

    eresp = short_verb(0x1F, 193, [(4, 0, 1), (9, 60, 4), (13, 2, 2), (22, 2, 1), (23, 193, 2)], [(5, bytes(16))])

    def signon_resp(auth=0, rc=0):
        return short_verb(0x1C, 18, [(8, rc, 1), (9, 2, 1), (15, auth, 1), (16, 256, 2)], [(4, b"Linux86")])

    auth_ex = short_verb(0x3B, 44, [(4, 2026, 2), (18, 1, 1), (19, 1, 1)], [(20, b"")])
    challenge = short_verb(0x3A, 32, (), [(4, bytes(16)), (8, b"")])
    query_config = ext_verb(0x9300, 41, [(25, 0, 1)], [(13, b"agent.host"), (17, b"1500"), (21, b"STA1")])
    node_op = ext_verb(0x31200, 24, [(12, 0, 4)])
    crc_ping = ext_verb(0x30000, 21, [(17, 0x18, 4)])
    sign_off_enh = verb(0x10, 6)
    server_map = bits(21, 23, 30, 46)
    agent_map = bits(21)

    identify = verb(0x1D, 4)
    client_info = ext_verb(0x10003, 37, (), [(13, b"PASSWORD1"), (17, bytes(4720))])
    stats = verb(0x10004, 33)
    begin = verb(0x12, 4)
    begin_long = verb(0x12, 24)
    mc = verb(0x10006, 24)
    ins = short_verb(0x8F, 40, sets=[(4, 1, 2)])
    data = verb(0x07, 4, b"d" * 64)
    end = short_verb(0x13, 6, sets=[(4, 1, 1)])
    group = verb(0x3E00, 30)
    ping = verb(0x18, 4)
    psqry = short_verb(0xA0, 8, fields=[(4, b"NODE1")])
    csq = verb(0x20, 12)
    nqr = verb(83, 58)
    rtrv = verb(0x37, 20)
    obj_rtrv = verb(0x48, 20)
    signon = short_verb(0x1A, 42, [(9, 4, 1), (10, 2, 1)], [(5, b"Linux86"), (11, b"NODE1"), (15, b"root"),
                                                         (20, b"AMENG")])
    signoff = verb(0x14, 4)
    crc = verb(0x30000, 21)
    pause = verb(0x00, 4)

    to_agent = [identify, client_info, signon, psqry, begin, obj_rtrv, data, data, end, ping, signoff]
    server = [[identify_resp(server_map), signon_resp(), verb(0xA1, 8), verb(0x13, 6), crc_ping, data, ping,
               sign_off_enh]]
    agent_setup = [identify_resp(agent_map), query_config]
    agent_logon = [identify_resp(agent_map), eresp, signon_resp(), auth_ex]
    agent_listen = [data, verb(0x54, 8), verb(0x13, 6), node_op, crc_ping, signon_resp(), ping, sign_off_enh]
    return {
        "gen_lf_identify": lf([identify, verb(0x10003, 37), stats]),
        "gen_lf_txn": lf([stats, begin, mc, ins, data, data, end, stats, signoff, ping, signoff]),
        "gen_lf_txn_long_begin": lf([begin_long, ins, data, verb(0x3C, 8)]),
        "gen_lf_group": lf([begin, group, mc, ins, end, verb(0xC4, 6), rtrv, end]),
        "gen_lf_queries": lf([psqry, csq, nqr, verb(84, 60), verb(0x36, 20), crc, ping]),
        "gen_lf_signon": lf([signon, verb(0x1B, 60), verb(0x2A, 103), signoff]),
        # The agent signs the relay on and its listen thread passes its verbs back.
        "gen_lf_peers_to_agent": lf(to_agent, server, [agent_setup, agent_logon + agent_listen]),
        # The GetClientInfoResp put in by the target.
        "gen_lf_peers_made_info": lf([identify, begin, obj_rtrv, data, end], server,
                                     [agent_setup, agent_logon + agent_listen], flags=1),
        # The agent asks for the authentication exchange (its answer does not echo).
        "gen_lf_peers_authenticate": lf(to_agent, server,
                                        [agent_setup, [identify_resp(bits(21, 34, 49)), eresp, signon_resp(1),
                                                       challenge, auth_ex] + agent_listen]),
        "gen_lf_peers_agent_refuses": lf(to_agent, server, [agent_setup, [identify_resp(agent_map), eresp,
                                                                          signon_resp(rc=11)]]),
        "gen_lf_peers_agent_cut": lf(to_agent, server, [agent_setup, agent_logon + [data, ("cut", data)]]),
        "gen_lf_peers_agent_cut_setup": lf(to_agent, server, [[identify_resp(agent_map), ("cut", query_config)]]),
        "gen_lf_peers_agent_short": lf(to_agent, server,
                                       [agent_setup, agent_logon + [data, ext_verb(0x31200, 12), data]]),
        "gen_lf_peers_agent_short_logon": lf(to_agent, server, [agent_setup, [identify_resp(agent_map),
                                                                              eresp[:20]]]),
        "gen_lf_peers_server_cut": lf(to_agent, [[identify_resp(server_map), ("cut", signon_resp())]],
                                      [agent_setup, agent_logon + agent_listen]),
        "gen_lf_peers_server_short": lf(to_agent, [[identify_resp(server_map)[:30], verb(0xA1, 4)]],
                                        [agent_setup, agent_logon + agent_listen]),
        "gen_lf_peers_restore": lf([identify, client_info, signon, ping, ping, nqr, ping], server,
                                   [agent_setup, agent_logon + [data, data, verb(0x55, 4)] + agent_listen]),
        # The sign-on family and a prompted-schedule query, passed on to the server.
        "gen_lf_peers_signon_family": lf([identify, client_info, signon,
                                          short_verb(0x1B, 60, [(16, 1, 1)], [(12, b"Linux"), (17, b"USER1")]),
                                          short_verb(0x2A, 103, [(8, 7, 2), (20, 1, 1)],
                                                     [(16, b"Linux"), (21, b"USER1"), (29, b"host"), (53, b"o"),
                                                      (86, b"p")]),
                                          short_verb(0x20, 20, [(8, 1, 4)], [(4, b"NODE1"), (12, b"client.host"),
                                                                              (16, b"1501")]),
                                          psqry, begin, ins, data, end, signoff], server,
                                         [agent_setup, agent_logon + agent_listen]),
        # After a pause (both peers done), a restart of a restore signs on with the server
        # again, and a second transaction with the agent again.
        "gen_lf_peers_server_again": lf([identify, client_info, signon, pause,
                                         short_verb(83, 58, [(33, 2, 1)]), ping],
                                        [[identify_resp(server_map)],
                                         [identify_resp(server_map), eresp, signon_resp(), auth_ex, data, ping,
                                          sign_off_enh]], [agent_setup]),
        "gen_lf_peers_agent_again": lf([identify, client_info, begin, obj_rtrv, end, pause, begin, obj_rtrv, data,
                                        end], server, [agent_setup, agent_logon + agent_listen,
                                                       agent_logon + agent_listen]),
        "gen_lf_peers_session_thread": lf(to_agent, server, [agent_setup, agent_logon + agent_listen], flags=2),
        "gen_lf_peers_server_challenge": lf([identify, client_info, signon, ping, ping, client_info, ping],
                                            [[identify_resp(server_map), challenge, signon_resp(), auth_ex,
                                              verb(0x10, 6)]], [agent_setup]),
    }


TARGETS["vslanfree"] = vslanfree


def vsfm():
    """The relay's decoders of a client's verbs: a list of verbs, each with its length."""
    def ext_verb(code, fixed, fields=()):
        body = bytearray(fixed)
        area = bytearray()
        for off, data in fields:
            body[off:off + 4] = struct.pack(">HH", len(area), len(data))
            area += data
        body[0:12] = struct.pack(">HBBII", 0, 8, 0xA5, code, fixed + len(area))
        return bytes(body + area)

    def listed(*verbs, by_place=False):
        return bytes([1 if by_place else 0]) + b"".join(struct.pack(">H", len(v)) + v for v in verbs)
    fs_add = short_verb(0xB0, 35, [(16, ord("/"), 1)], [(4, b"\x00/home"), (8, b"EXT4"), (12, b"\x00" * 8)])
    fs_qry = short_verb(0xB3, 12, [], [(4, b"NODE1"), (8, b"\x00/home")])
    back_del = short_verb(0x8C, 21, [(4, 1, 4), (8, 1, 1)], [(9, b"/dir/"), (13, b"file")])
    obj_del = short_verb(0x9A, 30, [(4, 7, 8)])
    end_txn = short_verb(0x3C, 28, [(4, 1, 1)])
    begin = short_verb(0xC4, 8)
    rtrv = short_verb(0x48, 10)
    upd = short_verb(0x91, 31, [(4, 1, 4)], [(9, b"/dir/"), (13, b"file"), (19, b"owner")])
    rebind = short_verb(0x90, 25, [(4, 1, 4)], [(9, b"/dir/"), (13, b"file")])
    rename = short_verb(0x97, 43, [(4, 1, 4)], [(8, b"/dir/"), (12, b"a"), (16, b"/dir/"), (20, b"b")])
    qry = short_verb(0x47, 43, [], [(4, b"NODE1"), (13, b"/dir/"), (17, b"*")])
    groups = ext_verb(0x3E00, 47)
    auth_ex = short_verb(0x3A, 32, [], [(4, b"node message"), (8, b"user message")])
    auth = short_verb(0x16, 8, [], [(4, b"message")])
    return {
        "gen_filespaces": listed(fs_add, fs_qry),
        "gen_transaction": listed(begin, upd, rebind, rename, back_del, obj_del, end_txn),
        "gen_queries": listed(qry, rtrv, groups),
        "gen_signon": listed(auth_ex, auth),
        "gen_by_place": listed(fs_add, fs_qry, back_del, obj_del, by_place=True),
    }


TARGETS["vsfm"] = vsfm


def main():
    for name, make in TARGETS.items():
        d = os.path.join(HERE, "corpus", name)
        os.makedirs(d, exist_ok=True)
        seeds = make()
        for seed, blob in seeds.items():
            with open(os.path.join(d, seed), "wb") as f:
                f.write(blob)
        print(f"{len(seeds)} seeds in {d}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
