#!/usr/bin/env python3
"""Writes the seed corpora of the stand-in's verb and session fuzz targets.

    peers/server/fuzz/make_seeds.py            # writes corpus/verb/gen_* and corpus/session/*

The verb layouts are read from the server's own table (svverb.cpp), so every verb the
reader checks gets one well-formed example, in its own header form and in the other one,
and behind a CRC verb.  Session seeds are whole client conversations: three bytes that
choose the server's configuration (see session_fuzz.cpp), then the verbs the client sends.
"""
import os
import re
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.dirname(HERE)


def crc32(data, crc=0):
    for b in data:
        crc ^= b << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if crc & 0x80000000 else (crc << 1) & 0xFFFFFFFF
    return crc


def codes():
    text = open(os.path.join(SERVER, "svverb.h")).read()
    consts = {"VB_PARTIAL_OBJ_DATA_ENH": 0x1B00, "VB_CRC": 0x30000}
    out = {}
    for name, value in re.findall(r"(V_[A-Z0-9_]+)\s*=\s*([0-9A-Fa-fx]+|VB_[A-Z_]+)", text):
        out[name] = consts[value] if value in consts else int(value, 0)
    return out


def layouts():
    text = open(os.path.join(SERVER, "svverb.cpp")).read()
    k = {m[0]: int(m[1]) for m in re.findall(r"constexpr uint16_t (k\w+) = (\d+);", text)}
    k["VB_CRC_LEN"] = 21
    c = codes()
    rows = []
    for m in re.finditer(r"\{(V_\w+),\s*(\w+),\s*(\d+),\s*\{((?:\s*\{\d+,\s*\w+\},?)*)\s*\},\s*(\d+)\}", text):
        fields = [(int(o), k.get(mx, None) if not mx.isdigit() else int(mx))
                  for o, mx in re.findall(r"\{(\d+),\s*(\w+)\}", m.group(4))]
        fixed = k[m.group(2)] if m.group(2) in k else int(m.group(2))
        rows.append((m.group(1), c[m.group(1)], fixed, int(m.group(3)), fields))
    return rows


def header(code, total, ext=None):
    if ext is None:
        ext = code > 255
    if ext:
        return struct.pack(">HBBII", 0, 8, 0xA5, code, total)
    return struct.pack(">HBB", total, code, 0xA5)


def verb(code, fixed, sets=(), fields=(), data_at=0, ext=None):
    """A verb of `fixed` bytes (header included) with byte/int fields set, then variable
    fields appended: fields is [(descriptor offset, bytes)]."""
    if ext is None:
        ext = code > 255
    if ext and fixed < 12:
        fixed = 12
    body = bytearray(fixed)
    for off, value, size in sets:
        body[off:off + size] = value.to_bytes(size, "big") if isinstance(value, int) else value
    if data_at:
        body[data_at:data_at + 2] = fixed.to_bytes(2, "big")
    area = bytearray()
    for off, data in fields:
        body[off:off + 4] = struct.pack(">HH", len(area) if data else 0, len(data))
        area += data
    total = fixed + len(area)
    hdr = header(code, total, ext)
    body[0:len(hdr)] = hdr
    return bytes(body + area)


def crc_verb(following, version=0):
    code = struct.unpack(">I", following[4:8])[0] if following[2] == 8 else following[2]
    return verb(0x30000, 21, [(12, version, 1), (13, crc32(following), 4), (17, code, 4)])


C = codes()


def s(text):
    return text.encode()


# ---- the client's verbs, as the server reads them (offsets of svtxn.cpp / svquery.cpp) ----

IDENTIFY = verb(C["V_IDENTIFY"], 4)


def signon(node="NODE1", sess_type=4, large=False, aes=False, version=102, id_type=2):
    fmap = bytearray(16)
    if large:
        fmap[0] |= 0x01
    if aes:
        fmap[3] |= 0x40  # client bit 25
    return verb(C["V_SIGNON"], 42, [(4, version, 1), (9, sess_type, 1), (10, id_type, 1), (19, 1, 1), (24, b"*?", 2),
                                    (26, bytes(fmap), 16)],
                [(5, s("Linux")), (11, s(node)), (15, b""), (20, b"")])


def signon_enh2(user=""):
    return verb(C["V_SIGNONENH2"], 103, [(4, 1, 2), (8, 7, 2), (10, 1, 2), (12, 1, 2)],
                [(16, s("NODE1")), (21, s(user))], data_at=6)


def signon_enh(user=""):
    return verb(C["V_SIGNONENH"], 33, [], [(12, s("NODE1")), (17, s(user))])


def simple_auth(node_pw="SECRET1", user_pw=""):
    return verb(C["V_SIMPLEAUTH"], 23, [(12, 1, 1)], [(15, s(node_pw)), (19, s(user_pw))], data_at=13)


def auth_ex(m1=b"\x01" * 16, m2=b""):
    return verb(C["V_SIGNONAUTHEX"], 32, [], [(4, m1), (8, m2)])


BEGIN = verb(C["V_BEGINTXN"], 4)
BEGIN_ENH = verb(C["V_BEGINTXNENH"], 20)
SIGNOFF = verb(C["V_SIGNOFF"], 4)
PING = verb(C["V_PING"], 4)
CONFIRM = verb(C["V_CONFIRM"], 4)
TIMEQRY = verb(C["V_TIMEQRY"], 4)
ENDTXNRESP = verb(C["V_ENDTXNRESP"], 6, [(4, 1, 1)])


def end_txn(vote=1, reason=0):
    return verb(C["V_ENDTXN"], 6, [(4, vote, 1), (5, reason, 1)])


def end_txn_enh(vote=1):
    return verb(C["V_ENDTXNENH"], 28, [(4, vote, 1)])


def fs_add(name="/home", fstype="EXT4"):
    return verb(C["V_FSADD"], 35, [(16, ord("/"), 1), (19, 0, 4), (23, 0x1000, 4), (27, 0, 4), (31, 0x2000, 4)],
                [(4, s(name)), (8, s(fstype)), (12, b"fsinfo12")])


def fs_upd(code="V_FSUPD", fsid=1):
    fixed = 39 if code == "V_FSUPD" else 63
    return verb(C[code], fixed, [(4, fsid, 4), (8, 0x7F, 2), (22, ord("/"), 1), (27, 0x3000, 4)],
                [(10, s("/home")), (14, s("XFS")), (18, b"info")])


def fs_upd_enh(fsid=1):
    return verb(C["V_FSUPDENH"], 96, [(12, 1, 1), (15, fsid, 4), (19, 0x1FFF, 8), (39, ord("/"), 1), (40, 5, 8)],
                [(27, s("/home")), (31, s("EXT4")), (35, b"x"), (72, b""), (76, b""), (80, b"")], data_at=13)


def fs_del(fsid=1, repo=11):
    return verb(C["V_FSDEL"], 9, [(4, fsid, 4), (8, repo, 1)])


def back_ins(hl="/u", ll="/f", objtype=1, size=11, owner="root"):
    return verb(C["V_BACKINS"], 43, [(4, 1, 4), (8, objtype, 1), (17, 1, 4), (21, 1, 4), (37, size, 4)],
                [(9, s(hl)), (13, s(ll)), (25, s(owner)), (29, b"attr-bytes")])


def back_ins_enh(hl="/u", ll="/g"):
    return verb(C["V_BACKINSENH"], 79, [(4, 1, 4), (8, 1, 1), (17, 1, 4), (21, 1, 4), (37, 5, 4)],
                [(9, s(hl)), (13, s(ll)), (25, b""), (29, b"attr"), (43, b""), (48, b"")])


def back_ins_norm(code="V_BACKINSNORM", ll="/h"):
    fixed = 66 if code == "V_BACKINSNORM" else 104
    fields = [(5, s("NODE1")), (9, b""), (13, s("STANDARD")), (17, s("/home")), (22, s("/u")), (26, s(ll)),
              (30, s("STANDARD")), (34, s("DEFAULT")), (38, s("root")), (42, b"attrs")]
    if code == "V_BACKINSNORMENH":
        fields += [(74, b""), (78, b""), (82, b"")]
    return verb(C[code], fixed, [(21, 1, 1), (50, 4, 4)], fields)


def back_del(code="V_BACKDEL", ll="/f"):
    fixed = {"V_BACKDEL": 21, "V_BACKREBIND": 25, "V_BACKUPD": 31}[code]
    fields = [(9, s("/u")), (13, s(ll))]
    sets = [(4, 1, 4), (8, 1, 1), (17, 1, 4)]
    if code == "V_BACKREBIND":
        sets.append((21, 2, 4))
    if code == "V_BACKUPD":
        sets.append((21, 3, 2))
        fields += [(23, s("adm")), (27, b"newattrs")]
    return verb(C[code], fixed, sets, fields)


def arch_ins(ll="/a"):
    return verb(C["V_ARCHINS"], 47, [(4, 1, 4), (8, 1, 1), (17, 2, 4), (21, 1, 4)],
                [(9, s("/u")), (13, s(ll)), (25, s("root")), (29, s("yearly")), (33, b"attrs")])


def arch_ins_norm(version=1):
    fixed = 70 if version == 1 else 83
    fields = [(5, s("NODE1")), (9, b""), (13, s("STANDARD")), (17, s("/home")), (22, s("/u")), (26, s("/n")),
              (30, s("STANDARD")), (34, s("STANDARD")), (38, s("root")), (42, s("monthly")), (46, b"attrs")]
    if version == 2:
        fields.append((67, b"key"))
    return verb(C["V_ARCHINSNORM"], fixed, [(4, version, 1), (21, 1, 1)], fields)


def arch_upd(oid=2):
    return verb(C["V_ARCHUPD"], 26, [(4, 0, 4), (8, oid, 4), (12, 7, 2)],
                [(14, s("adm")), (18, b"newattrs"), (22, s("renamed"))])


def arch_del(oid=2):
    return verb(C["V_ARCHDEL"], 12, [(4, 0, 4), (8, oid, 4)])


def data(payload, ext=True):
    if ext:
        return header(C["V_EXTDATA"], 12 + len(payload)) + payload
    return header(C["V_DATA"], 4 + len(payload)) + payload


def back_qry(hl="/u", ll="\x18", state=0xFF, pit=None):
    sets = [(8, 1, 4), (12, 0xFE, 1), (33, state, 1)]
    if pit:
        sets.append((36, pit, 7))
    return verb(C["V_BACKQRY"], 43, sets, [(4, s("NODE1")), (13, s(hl)), (17, s(ll)), (29, b"")])


def back_qry_enh3():
    return verb(C["V_BACKQRYENH3"], 80, [(16, 1, 4), (20, 0xFF, 1), (41, 1, 1)],
                [(12, b""), (21, s("/u")), (25, b"\x18"), (37, b"\x18")])


def arch_qry():
    return verb(C["V_ARCHQRY"], 67, [(8, 1, 4), (12, 0xFE, 1), (41, b"\xff\xff\x0c\x1f\x17\x3b\x3b", 7)],
                [(4, s("NODE1")), (13, s("/u")), (17, b"\x18"), (29, b""), (62, b"\x18")])


def obj_rtrv(ids, enh=False):
    lst = b"".join(struct.pack(">Q", i) for i in ids)
    if enh:
        return verb(C["V_OBJRTRVENH"], 40, [(12, 1, 1)], [(20, lst)])
    return verb(C["V_OBJRTRV"], 10, [], [(6, lst)])


def nqr(enh=False, restart=0, node="NODE1", agent=""):
    if enh:
        q = struct.pack(">H", 2) + b"/u" + struct.pack(">H", 1) + b"\x18"
        return verb(C["V_NOQUERYRESTOREENH"], 91, [(12, 1, 1), (17, 1, 4), (21, 0xFE, 1), (37, 1, 2), (39, 5, 2), (42, restart, 1)],
                    [(13, s("NODE1")), (22, b""), (51, q), (63, b"")])
    q = struct.pack(">H", 2) + b"/u" + struct.pack(">H", 1) + b"\x18"
    return verb(C["V_NOQUERYRESTORE"], 58, [(8, 1, 4), (12, 0xFE, 1), (28, 1, 2), (30, 5, 2), (33, restart, 1)],
                [(4, s(node)), (13, b""), (42, q), (54, s(agent))])


def fs_qry(enh=False):
    if enh:
        return verb(C["V_FSQRYENH"], 41, [(12, 1, 1)], [(13, s("NODE1")), (17, b"\x18")])
    return verb(C["V_FSQRY"], 12, [], [(4, s("NODE1")), (8, b"\x18")])


PSQRY = verb(C["V_PSQRY"], 8, [], [(4, s("NODE1"))])
OPTQRY = verb(C["V_OPTQRY"], 16)
ACTIVEQRY = verb(C["V_BACKACTIVEQRY"], 9, [(4, 1, 4), (8, 1, 1)])
RESTOREQRY = verb(C["V_RESTOREQRY"], 20, [], [(4, s("NODE1")), (8, b"")])
CANCELRESTORE = verb(C["V_CANCELRESTORE"], 26)
EVENTLOG = verb(C["V_EVENTLOG"], 30, [(4, 4987, 2), (6, 2, 1)], [(10, b""), (14, s("an event")), (18, b"")])
DEDUPPARMS = verb(C["V_DEDUPPARMSQRY"], 15, [(12, 2, 1)])
DEDUPCHUNK = verb(C["V_DEDUPCHUNKQRY"], 27, [(12, 1, 1), (19, 77, 4)], [(15, b""), (23, b"\x11" * 20)], data_at=13)
DISTCHUNK = verb(C["V_DISTDEDUPCHUNK"], 30, [(12, 1, 1)], [(19, b"\x22" * 20)], data_at=13)
STREAMMARK = verb(C["V_STREAMMARKER"], 12)
ENDSTREAM = verb(C["V_ENDDATASTREAM"], 19, [(12, 1, 1)], [(15, b"\x33" * 16)], data_at=13)


def obj_del(oid=1, repo=11):
    return verb(C["V_OBJECTDEL"], 30, [(5, repo, 1), (6, 0, 4), (10, oid, 4)])


def ver_upd(old="SECRET1", new="NEWPASS1"):
    return verb(C["V_VERUPD"], 12, [], [(4, s(old)), (8, s(new))])


def open_reg(pw="REGPW1"):
    return verb(C["V_OPENREG"], 12, [], [(4, s(pw)), (8, s("admin@example"))])


def txn(*verbs, end=None):
    return BEGIN + b"".join(verbs) + (end if end is not None else end_txn(1))


def config(auth=0, crc=0, dedup=False, aes=False, nqr_enh=False, open_reg=False, fault=0, small=False,
           plain_signon=False, enh1=False, no_ex=False, no_enh_qry=False, dedup_on=False):
    a = {"none": 0, "simple": 1, "encrypted": 2}[auth] if isinstance(auth, str) else auth
    a |= crc << 2 | dedup << 4 | aes << 5 | nqr_enh << 6 | open_reg << 7
    d = small | (dedup_on << 2) | (plain_signon << 4) | (enh1 << 5) | (no_ex << 6) | (no_enh_qry << 7)
    return bytes([a, fault, d])


def session_start(auth_verbs=b"", node="NODE1", enh=True, enh1=False, **kw):
    out = IDENTIFY + signon(node, **kw)
    if enh:
        out += signon_enh() if enh1 else signon_enh2()
    return out + auth_verbs


BACKUP = (txn(fs_add()) + txn(back_ins(), data(b"hello "), data(b"world", ext=False)) +
          txn(back_ins(ll="/f"), data(b"second version")) + txn(back_ins(ll="/dir", objtype=2, size=0)))


def sessions():
    seeds = {}
    seeds["none_backup_query_restore"] = config() + session_start() + BACKUP + (
        BEGIN + back_qry() + BEGIN + obj_rtrv([2]) + BEGIN + obj_rtrv([2, 3]) + nqr() + ENDTXNRESP +
        PING + TIMEQRY + CONFIRM + EVENTLOG + SIGNOFF)
    seeds["simple_archive"] = config("simple") + session_start(simple_auth()) + txn(fs_add()) + (
        txn(arch_ins(), data(b"archived bytes")) + txn(arch_ins_norm(1), data(b"x")) + txn(arch_ins_norm(2)) +
        BEGIN + arch_qry() + txn(arch_upd(2)) + txn(arch_del(3)) + BEGIN + obj_rtrv([2]) + SIGNOFF)
    seeds["simple_wrong_password"] = config("simple") + session_start(simple_auth("WRONG")) + PING
    seeds["simple_user"] = config("simple") + IDENTIFY + signon() + signon_enh2("EXPIRED1") + \
        simple_auth("", "SECRET1") + txn(ver_upd("SECRET1", "NEWPW1")) + PING + SIGNOFF
    seeds["encrypted_exchange"] = config("encrypted") + session_start(auth_ex() + auth_ex(b"\x02" * 8)) + PING
    seeds["encrypted_plain_verbs"] = config("encrypted", no_ex=True) + session_start(
        verb(C["V_SIGNONAUTH"], 8, [], [(4, b"\x05" * 16)])) + PING
    seeds["crc_every_verb"] = config(crc=2) + b"".join(
        crc_verb(v) + v for v in [IDENTIFY, signon(), signon_enh2(), BEGIN, fs_add(), end_txn(1), BEGIN,
                                  back_ins(), data(b"checked"), end_txn(1), PING, SIGNOFF])
    seeds["crc_nested_and_bad"] = config(crc=1) + session_start() + crc_verb(crc_verb(PING)) + crc_verb(PING) + \
        PING + crc_verb(PING, version=1) + PING + crc_verb(TIMEQRY) + PING
    seeds["dedup_enhanced_txn"] = config(dedup=True, dedup_on=True) + session_start() + DEDUPPARMS + DEDUPCHUNK + (
        BEGIN_ENH + fs_add() + end_txn_enh(1) + BEGIN_ENH + back_ins_norm("V_BACKINSNORMENH") + STREAMMARK +
        data(b"chunked") + DISTCHUNK + ENDSTREAM + DEDUPCHUNK + end_txn_enh(3) + BEGIN_ENH + back_ins_enh() +
        data(b"abc") + end_txn_enh(5) + SIGNOFF)
    seeds["nqr_enhanced_small_groups"] = config(nqr_enh=True, small=True) + session_start() + BACKUP + \
        txn(back_ins(ll="/x"), data(b"x")) + txn(back_ins(ll="/y"), data(b"y")) + nqr(True) + ENDTXNRESP * 2 + \
        nqr(True, restart=2) + SIGNOFF
    seeds["enh3_queries_and_deletes"] = config() + session_start() + BACKUP + (
        BEGIN + back_qry_enh3() + BEGIN + ACTIVEQRY + BEGIN + fs_qry() + BEGIN + fs_qry(True) + BEGIN + PSQRY +
        BEGIN + OPTQRY + BEGIN + RESTOREQRY + txn(CANCELRESTORE) + BEGIN + obj_rtrv([3], enh=True) +
        txn(back_del("V_BACKUPD"), back_del("V_BACKREBIND"), back_del("V_BACKDEL")) + txn(obj_del(2)) +
        txn(fs_upd("V_FSUPD"), fs_upd("V_FSUPDEX"), fs_upd_enh()) + BEGIN + back_qry(pit=b"\x07\xe8\x01\x01\x00\x00\x00") +
        txn(back_ins_norm()) + txn(fs_del()) + txn(end=end_txn(2, 9)) + SIGNOFF)
    seeds["open_registration"] = config(open_reg=True) + IDENTIFY + signon("NEWNODE", sess_type=2) + \
        signon_enh2() + txn(open_reg()) + SIGNOFF
    seeds["locked_and_unknown_nodes"] = config() + IDENTIFY + signon("LOCKED1") + signon_enh2() + PING
    seeds["plain_signon_large_aes"] = config("simple", aes=True, plain_signon=True) + IDENTIFY + \
        signon(large=True, aes=True) + simple_auth() + txn(fs_add()) + \
        txn(back_ins(), data(b"L" * 40000)) + BEGIN + obj_rtrv([2]) + SIGNOFF
    seeds["enhanced1_signon"] = config(enh1=True) + session_start(enh1=True) + PING + SIGNOFF
    for name, fault in [("fault_bad_magic", 1), ("fault_txn_abort", 19), ("fault_deferred", 21),
                        ("fault_corrupt_restore", 25), ("fault_confirm_storm", 32), ("fault_signon_v3", 15)]:
        seeds[name] = config(fault=fault) + session_start() + BACKUP + BEGIN + obj_rtrv([2]) + \
            CONFIRM * 2 + nqr() + ENDTXNRESP + SIGNOFF
    return seeds


# ---- administrators, proxies, object sets, remote operations, the scheduler ----

def adm(text, commit=1, confirm=0):
    return verb(C["V_ADMCMD"], 10, [(8, commit, 1), (9, confirm, 1)], [(4, s(text))])


def ext(name, fixed, sets=(), fields=()):
    """An extended-header verb with its version 1 at 12 unless sets say otherwise."""
    return verb(C[name], fixed, [(12, 1, 1)] + list(sets), fields)


def proxy_begin(target="NODE2"):
    return ext("V_PROXYNODEBEGIN", 31, [], [(13, s(target)), (17, s("Linux86"))])


PROXY_END = ext("V_PROXYNODEEND", 25)
DATES = bytes(7) + bytes([0x0F, 0x9F, 12, 31, 23, 59, 59])  # no lower bound, a far upper one


def set_query(node="NODE2", name="", descr="", toc=0):
    return ext("V_OBJECTSETQUERY", 90, [(25, 0, 1), (30, DATES + DATES, 28), (58, 1, 1), (59, toc, 1)],
               [(13, s(node)), (17, b""), (21, s(name)), (26, s(descr))])


def set_contents(node="NODE2", name="SET1", fs="/data"):
    return ext("V_OBJECTSETCONTENTSQUERY", 79, [(25, 1, 1), (34, 5, 1)],
               [(13, s(node)), (17, b""), (21, s(name)), (26, s(node)), (30, b""), (35, s(fs)), (39, b""),
                (43, b"")])


def obj_nqr(last, token=0, node="NODE2", ll=""):
    return ext("V_OBJECTNOQUERYRESTORE", 105, [(12, 2, 1), (25, 1, 1), (34, 5, 1), (64, last, 1), (65, token, 4)],
               [(13, s(node)), (17, b""), (21, s("SET1")), (26, s(node)), (30, b""), (35, s("/data")),
                (39, s("/data/")), (43, s(ll))])


def desc_query(node="NODE2"):
    return verb(C["V_OBJECTDESCQRY"], 48, [(4, 1, 1), (17, DATES, 14)], [(5, s(node)), (9, b""), (13, b"")])


def fs_set_query(node="NODE2"):
    return verb(C["V_FSOBJECTSETQRY"], 49, [], [(4, s(node)), (8, s("/data")), (12, s("SET1"))])


def remote_init(operation=1):
    return ext("V_REMOTEOPINIT", 57, [(14, 1, 1), (15, operation, 1)], [(17, s("NASPOOL")), (21, s("NODE1")),
                                                                        (25, b"")])


def remote(name, fixed, token=b"", node="NODE1"):
    return ext(name, fixed, [], [(14, token or s(node))])


def load_toc(action, ids=b"", token=0):
    return ext("V_LOADTOC", 56, [(14, action, 1), (19, token, 4)], [(15, ids)])


def image_rtrv(obj_id=2):
    return ext("V_IMAGEOBJRTRV", 73, [(14, 1, 4), (18, 11, 1), (27, 0, 4), (31, obj_id, 4), (35, 1, 1)],
               [(19, s("/data/")), (23, s("image"))])


def cs_pending(register=0, host="127.0.0.1", port="1581"):
    return verb(C["V_CSQRYPENDING"], 20, [(8, register, 4)], [(4, s("NODE1")), (12, s(host)), (16, s(port))])


def cs_start(code="V_CSSTARTOP", token=bytes(7)):
    fixed = 19 if code == "V_CSSTARTOP" else 25
    return verb(C[code], fixed, [(12, token, 7)], [(4, s("NODE1")), (8, s("DAILY"))])


def register_zir(hl="127.0.0.1", ll="1"):
    return ext("V_REGISTERZIR", 38, [(21, 1, 1)], [(13, s(hl)), (17, s(ll))])


def admin_session(*cmds, **kw):
    return config(**kw) + IDENTIFY + signon("ADMIN1", sess_type=6, version=103, id_type=1) + b"".join(cmds)


def more_sessions():
    seeds = {}
    seeds["gen_admin_queries"] = admin_session(
        adm("QUERY NODE"), adm("QUERY NODE NODE*"), adm("QUERY SESSION"), adm("QUERY ACTLOG"), adm("QUERY OPTION *"),
        adm("query option serv*"), PING, TIMEQRY, SIGNOFF)
    seeds["gen_admin_changes"] = admin_session(
        adm("REGISTER NODE NEWN PASSW0RD1 CONTACT=\"a b\""), adm("GRANT PROXYNODE TARGET=NODE2 AGENT=NEWN"),
        adm("DEFINE SCHEDULE S2 ACTION=1 OBJECTS=/x DURATION=1 DURUNITS=1", 0), adm("COMMIT"),
        adm("DEFINE ASSOCIATION S2 NODE1 NEWN"), adm("GENERATE BACKUPSET NODE2 SET2 /data RETENTION=5"),
        adm("REGISTER ADMIN ADM2 PASSW0RD2 AUTHORITY=2"), adm("LOCK NODE NEWN"), adm("UPDATE NODE NEWN"),
        adm("REMOVE NODE NEWN"), adm("EXPIRE INVENTORY"), SIGNOFF)
    seeds["gen_admin_errors"] = admin_session(
        adm(""), adm("NOSUCH COMMAND"), adm("REGISTER NODE"), adm("REGISTER NODE NODE1 X"), adm("\"unclosed"),
        adm("QUERY NODE " + "x" * 300), adm("GRANT PROXYNODE TARGET=NOPE AGENT=NODE1"), adm("HALT"), PING)
    seeds["gen_admin_confirm"] = admin_session(adm("REMOVE NODE LOCKED1", 1, 1), adm("SET SERVERDATE 2030-01-01"),
                                               SIGNOFF)
    seeds["gen_admin_wrong_version"] = config() + IDENTIFY + signon("ADMIN1", sess_type=6, version=102, id_type=1) + PING
    seeds["gen_admin_simple"] = config("simple") + IDENTIFY + signon("ADMIN1", sess_type=7, version=103, id_type=1) + \
        simple_auth("ADMINPW1") + adm("QUERY NODE") + SIGNOFF
    seeds["gen_node_signon_as_admin"] = config() + session_start() + BEGIN + \
        verb(C["V_SIGNONASADMIN"], 20, [], [(4, s("ADMIN1")), (8, b"\x01" * 8)]) + BEGIN + \
        verb(C["V_SIGNONASADMIN"], 20, [], [(4, s("ADMIN1")), (8, b"")]) + auth_ex() + adm("QUERY NODE") + SIGNOFF
    seeds["gen_proxy_sets"] = config() + session_start() + proxy_begin() + \
        BEGIN + set_query() + BEGIN + set_query(name="SET*", descr="week*") + BEGIN + set_query(toc=1) + \
        BEGIN + desc_query() + BEGIN + set_contents() + BEGIN + fs_set_query() + \
        BEGIN + ext("V_OBJECTSETFORFSQUERY", 38, [], [(14, s("NODE2")), (18, s("/data"))]) + \
        obj_nqr(0) + obj_nqr(1) + ENDTXNRESP + PROXY_END + SIGNOFF
    seeds["gen_proxy_queries"] = config() + session_start() + \
        BEGIN + ext("V_PROXYNODEQRY", 26, [(13, 1, 1)], [(14, b"")]) + \
        BEGIN + ext("V_PROXYNODEQRY", 26, [(13, 2, 1)], [(14, s("NODE2"))]) + \
        BEGIN + ext("V_QRYAUTHNODES", 48) + BEGIN + remote("V_QRYREMOTEFS", 51, node="NODE2") + \
        BEGIN + ext("V_QRYNODES", 52, [(18, 1, 1)], [(14, s("*"))]) + proxy_begin("LOCKED1") + proxy_begin() + \
        proxy_begin() + PROXY_END + PROXY_END + SIGNOFF
    seeds["gen_object_sets_own"] = config() + session_start() + BEGIN + set_query("NODE1") + \
        BEGIN + set_contents("NODE1") + obj_nqr(1, 0, "NODE1") + SIGNOFF
    seeds["gen_remote_backup"] = config() + session_start() + remote_init(1) + BEGIN + \
        ext("V_REMOTEREFNDMPBCK", 47) + end_txn(1) + remote("V_REMOTEOPENDDEF", 51) + \
        remote("V_REMOTEOPPROGRESS", 51, struct.pack(">I", 1)) + remote("V_REMOTEOPPROGRESS", 51, struct.pack(">I", 1)) + \
        BEGIN + remote("V_REMOTEOPQRY", 51, s("*")) + BEGIN + remote("V_REMOTEOPCANCEL", 51, struct.pack(">I", 1)) + \
        SIGNOFF
    seeds["gen_remote_restore"] = config() + session_start() + proxy_begin() + remote_init(3) + BEGIN + \
        image_rtrv(2) + ext("V_REMOTEREFNDMPRST", 58, [], [(14, s("/data")), (18, s("/data/")), (22, s("image"))]) + \
        end_txn(1) + remote("V_REMOTEOPENDDEF", 51) + load_toc(5, struct.pack(">II", 0, 2)) + load_toc(2, b"", 1) + \
        load_toc(2, b"", 1) + SIGNOFF
    seeds["gen_remote_errors"] = config() + session_start() + remote_init(9) + remote("V_REMOTEOPENDDEF", 51) + \
        remote("V_REMOTEOPPROGRESS", 51, struct.pack(">I", 77)) + load_toc(5, b"\x00" * 5) + SIGNOFF
    seeds["gen_scheduler"] = config() + session_start() + cs_pending() + cs_pending(1) + \
        cs_start() + cs_start("V_CSRESULTS") + BEGIN + verb(C["V_CSQRYSCHEDULES"], 8, [], [(4, s("NODE1"))]) + \
        BEGIN + register_zir() + BEGIN + register_zir("10.0.0.1", "80") + verb(C["V_CSENDSCHEDPING"], 4)
    seeds["gen_scheduler_open_back_unregistered"] = config() + session_start() + verb(C["V_OPENCLIENTSESSION"], 4) + \
        cs_pending(0, "localhost", "0") + SIGNOFF
    return seeds


# ---- the storage agent SA1 and the server's LAN-free verbs ----

QUERYCONFIG = ext("V_QUERYCONFIG", 29)
SIGNOFF_ENH = verb(C["V_SIGNOFFENH"], 6, [(4, 1, 1), (5, 1, 1)])


def psqry_enh(agent="SA1"):
    return ext("V_PSQRYENH", 37, [], [(13, s("NODE1")), (17, s(agent))])


def agent_session(*verbs, signed_on=True, **kw):
    """An agent session: authentication choice 3, then 1 when the harness signs on first."""
    return config(3, **kw) + bytes([1 if signed_on else 0]) + b"".join(verbs)


def agent_sessions():
    seeds = {}
    seeds["gen_agent_short_session"] = agent_session(IDENTIFY, QUERYCONFIG, SIGNOFF, signed_on=False)
    seeds["gen_agent_config_before_identify"] = agent_session(QUERYCONFIG, IDENTIFY, PING, signed_on=False)
    seeds["gen_agent_short_query_config"] = agent_session(
        IDENTIFY, header(C["V_QUERYCONFIG"], 12), signed_on=False)
    seeds["gen_agent_unauthenticated_store"] = agent_session(
        IDENTIFY, signon(), signon_enh2(), txn(fs_add()), txn(back_ins(), data(b"refused")), signed_on=False)
    seeds["gen_agent_lanfree_store_restore"] = agent_session(
        QUERYCONFIG, proxy_begin(), txn(fs_add()), txn(back_ins(size=14), data(b"lan-free "), data(b"bytes", ext=False)),
        BEGIN + obj_rtrv([2]), nqr(node="NODE2", agent="SA1"), ENDTXNRESP, nqr(node="NODE2", agent="SA9"),
        PROXY_END, nqr(agent="SA1"), ENDTXNRESP, PING, SIGNOFF_ENH)
    seeds["gen_agent_enhanced_txn_strict"] = agent_session(
        txn(fs_add()), BEGIN_ENH + back_ins_enh() + data(b"abc") + end_txn_enh(1), BEGIN + obj_rtrv([2], enh=True),
        nqr(True), ENDTXNRESP, SIGNOFF, small=True)
    seeds["gen_agent_not_an_agent_verb"] = agent_session(TIMEQRY, PING)
    seeds["gen_agent_space_management"] = agent_session(
        txn(fs_add()), txn(verb(C["V_MIGRINS"], 8)), txn(verb(C["V_MIGRINSNORM"], 8)), SIGNOFF_ENH)
    seeds["gen_server_lanfree_verbs"] = config() + session_start() + BEGIN + psqry_enh() + BEGIN + \
        psqry_enh("NOAGENT") + BEGIN + PSQRY + txn(fs_add()) + txn(verb(C["V_MIGRINS"], 8)) + \
        txn(verb(C["V_MIGRRTRV"], 8)) + QUERYCONFIG + SIGNOFF_ENH
    return seeds


def verb_seeds():
    seeds = {}
    for name, code, fixed, data_at, fields in layouts():
        sets = []
        fill = []
        for off, mx in fields:
            n = min(mx or 8, 8) if mx else 8
            fill.append((off, bytes((0x41 + i) % 256 for i in range(max(n, 1)))))
        if name == "V_ARCHINSNORM" and fixed == 83:
            sets = [(4, 2, 1)]  # the keyed form
        v = verb(code, fixed, sets, fill, data_at=data_at)
        short = name[2:].lower()
        while "gen_" + short in seeds:
            short += "_v2"
        seeds["gen_" + short] = b"\x00" + v
        if code <= 255:
            seeds["gen_" + short + "_ext_header"] = b"\x01" + verb(code, fixed, sets, fill, data_at=data_at, ext=True)
        seeds["gen_" + short + "_crc"] = b"\x00" + crc_verb(v) + v
    seeds["gen_crc_nested"] = b"\x00" + crc_verb(crc_verb(PING)) + crc_verb(PING) + PING
    seeds["gen_crc_mismatch"] = b"\x00" + crc_verb(TIMEQRY) + PING
    seeds["gen_crc_unknown_version"] = b"\x00" + crc_verb(PING, version=3) + PING
    seeds["gen_large_data"] = b"\x01" + data(b"D" * 40000)
    seeds["gen_partial_obj"] = b"\x00" + header(0x1B00, 12 + 40000) + b"P" * 40000
    return seeds


def main():
    for folder, seeds in (("verb", verb_seeds()), ("session", {**sessions(), **more_sessions(), **agent_sessions()})):
        d = os.path.join(HERE, "corpus", folder)
        os.makedirs(d, exist_ok=True)
        for name, blob in seeds.items():
            with open(os.path.join(d, name), "wb") as f:
                f.write(blob)
        print(f"{len(seeds)} seeds in {d}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
