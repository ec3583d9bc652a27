#!/usr/bin/env python3
"""Writes the generated seeds of the API library's call-sequence target into
api/fuzz/corpus/apicalls/gen_*, and those of its proxy-query target into
api/fuzz/corpus/apiproxyq/gen_*.

    api/fuzz/make_seeds.py

A call-sequence seed follows the layout of apicalls_fuzz.cpp: the number of calls, 16 bytes per call
(the call, then its record's bytes), then what the server sends.  Seeds that reproduced a
finding (finding_*) are kept by hand and never rewritten here.  A proxy-query seed is the
settings byte of apiproxyq_fuzz.cpp, then what the acceptor and the agent send.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# Calls of the target (byte 0 of a call, modulo 25).
BEGIN_QUERY, NEXT_QOBJ, END_QUERY, BIND_MC, DELETE_OBJ, SESS_INFO, RC_MSG, AUTH, SEND_OBJ = range(9)
BEGIN_TXN, END_TXN, SEND_DATA, END_SEND, UPDATE, RENAME, FS, ACCESS, BUFFERS, REMOTE, GET, GROUP = range(9, 21)
RETENTION, GET_BUFFER, ROADS, PROXY_FS = 21, 22, 23, 24


def call(op, *rest):
    b = bytes([op]) + bytes(rest)
    return (b + bytes(16))[:16]


def verb(code, body):
    """A short verb: length, code, 0xA5 and the body."""
    return struct.pack(">HBB", 4 + len(body), code, 0xA5) + body


def ext_verb(code, body):
    """An extended verb: 12-byte header."""
    return struct.pack(">HBBII", 0, 8, 0xA5, code, 12 + len(body)) + body


def end_txn(vote=1, reason=0):
    return verb(0x13, bytes([vote, reason]))


def end_txn_enh(vote=1, reason=0):
    """The enhanced end of a transaction: vote, reason, no deferred vote, no group leader."""
    return verb(0x3C, bytes([vote]) + struct.pack(">H", reason) + bytes(21))


def fs_resp(name=b"/a", fs_id=1, fs_type=b"EXT4"):
    """A file-space query response (plain form): 53 fixed bytes, then the texts."""
    v = bytearray(53)
    v[2:4] = bytes([0xB4, 0xA5])
    data = b""

    def var(off, b):
        nonlocal data
        struct.pack_into(">HH", v, off, len(data), len(b))
        data += b
    var(4, name)
    struct.pack_into(">I", v, 8, fs_id)
    var(12, fs_type)
    var(16, bytes(8))
    v[20] = ord("/")
    v[23:26] = bytes([0x07, 0xE9, 3])
    out = bytes(v) + data
    return struct.pack(">H", len(out)) + out[2:]


# The answer to the ping by which a call that checks its session finds it signed on.
PING = verb(0x18, b"")


def short_verb(code, fixed, sets=(), fields=()):
    """A verb with the 4-byte header: fixed part (numbers at their offsets), then the
    variable fields' data in order."""
    body = bytearray(fixed)
    for off, value, size in sets:
        body[off:off + size] = value.to_bytes(size, "big")
    area = bytearray()
    for off, data in fields:
        body[off:off + 4] = struct.pack(">HH", len(area), len(data))
        area += data
    body[0:4] = struct.pack(">HBB", len(body) + len(area), code, 0xA5)
    return bytes(body + area)


def fields_verb(code, fixed, sets=()):
    """An extended verb of fixed numbers only: sets are (offset, value, size) from the verb's start."""
    body = bytearray(fixed)
    for off, value, size in sets:
        body[off:off + size] = value.to_bytes(size, "big")
    body[0:12] = struct.pack(">HBBII", 0, 8, 0xA5, code, fixed)
    return bytes(body)


def func_bits(*ns):
    m = bytearray(16)
    for n in ns:
        m[n // 8] |= 0x80 >> (n % 8)
    return bytes(m)


def clone_signon(fmap=func_bits(6, 10, 26)):
    """What the server sends a session that signs on by itself: the identify answer (its
    function map at 29), the enhanced sign-on answer, the sign-on answer (no authentication)
    and the authentication result."""
    identify = short_verb(0x1E, 45, [(4, 102, 1), (5, 21, 1), (6, 2026, 2), (8, 1, 1), (9, 1, 1), (21, 7, 2)],
                          [(13, b"SRV1"), (17, b"TYPE")])
    identify = identify[:29] + fmap + identify[45:]
    eresp = short_verb(0x1F, 193, [(9, 60, 4), (13, 2, 2), (22, 2, 1), (23, 193, 2), (29, 30, 2)], [(5, bytes(125))])
    resp = short_verb(0x1C, 18, [(9, 2, 1), (16, 256, 2)], [(4, b"Linux86")])
    auth = short_verb(0x3B, 44, [(4, 2026, 2), (18, 1, 1), (19, 1, 1)], [(20, b"")])
    return identify + eresp + resp + auth


def dedup_parms(allowed=1, max_txn=1 << 30, min_chunk=2048, max_chunk=65536, mask=0xFFF):
    """The answer to the deduplication parameters query (version 2): the server's
    deduplication attribute, the boundary mask, the chunk sizes of the three tiers and the
    largest deduplicated transaction."""
    return fields_verb(0x4500, 85, [(12, 2, 1), (15, allowed, 1), (16, 1, 1), (17, mask, 8), (25, 2048, 4),
                                    (29, min_chunk, 4), (33, max_chunk, 4), (37, max_txn, 8), (45, 100, 4),
                                    (49, mask, 8), (57, min_chunk, 4), (61, max_chunk, 4), (65, 1000, 4),
                                    (69, mask, 8), (77, min_chunk, 4), (81, max_chunk, 4)])


def chunk_answer(found):
    """The answer to a chunk query: a chunk of this digest is stored (found 1) or not."""
    v = fields_verb(0x4700, 28, [(12, 1, 1), (13, 28, 2), (15, 4096 if found else 0, 4), (23, found, 1)])
    if not found:
        return v
    sha = bytes(range(20))
    v = bytearray(v + sha)
    struct.pack_into(">HH", v, 19, 0, len(sha))
    struct.pack_into(">I", v, 8, len(v))
    return bytes(v)


def seed(calls, server=b"", functions=False, buffers=False):
    """functions: the server offers partial-object restore and the other functions;
    buffers: the handle has library-owned buffers."""
    return bytes([len(calls) | (0x80 if functions else 0) | (0x40 if buffers else 0)]) + b"".join(calls) + server


def seeds():
    obj = struct.pack(">II", 0, 7)
    # Plain stream: type 0, structured type 2 and an open segment, then the bytes.
    stream = bytes([0x00, 0x02, 0x02]) + b"\xff" * 8 + b"hello"
    # Enciphered streams: the header of version 4 (compression 0, the cipher with its key
    # check, the check value, no deduplication), then bytes of the cipher's blocks.
    enc_stream = bytes([0x80, 4, 0, 0x82, 1, 2]) + struct.pack(">I", 0x12345678) + b"\x00" + bytes(range(32))
    key_stream = bytes([0x80, 4, 0, 0xC2, 1, 2]) + struct.pack(">I", 0x12345678) + b"\x00" + bytes(range(32))
    # The enhanced object begin: the object's id at 13, the key's descriptor at 21 (offset,
    # length) into the data area behind 41 fixed bytes; the key behind its four marks.
    key = b"\xa5" * 4 + bytes(range(0x40, 0x50))
    fixed = bytearray(41 - 12)
    fixed[1:9] = obj
    struct.pack_into(">HH", fixed, 9, 0, len(key))
    key_begin = ext_verb(0x50100, bytes(fixed) + key)
    send_calls = [call(BIND_MC, 0, 0x0A, 0x01, 1, 0, 1, 0, 0), call(BEGIN_TXN),
                  call(SEND_OBJ, 0, 0x0A, 0x01, 1, 0, 4, 0, 8, 16, 0x03, 0x01),
                  call(SEND_DATA, 0, 0x0A, 0x01, 0, 0, 0x03, 0x01),
                  call(SEND_DATA, 0, 0x0A, 0x01, 0, 0, 0x03, 0x01),
                  call(END_SEND, 0, 0, 0, 0, 0, 3),
                  call(END_TXN, 0, 0, 0, 0, 0, 1)]
    # The deduplicated road: the server's deduplication attribute and limits first, then the
    # object of 4 KiB sent in three pieces; the clone signs on and asks for each chunk.
    def dedup_road(clone, affinity=1):
        return call(ROADS, 0x10, 0, 0, 0, 0, 0, 0, 0, affinity, len(clone) >> 8, len(clone) & 0xFF)

    dedup_calls = [call(BIND_MC, 0, 0x0A, 0x01, 1, 0, 1, 0, 0), call(BEGIN_TXN),
                   call(SEND_OBJ, 0, 0x0A, 0x01, 1, 0, 4, 0, 8, 16, 0x03, 0x01),
                   call(SEND_DATA, 0, 0x0A, 0x01, 0, 0, 0x03, 0x01),
                   call(SEND_DATA, 0, 0x0A, 0x01, 0, 0, 0x03, 0x01),
                   call(END_SEND, 0, 0, 0, 0, 0, 3),
                   call(END_TXN, 0, 0, 0, 0, 0, 1)]
    # A server with client-side deduplication ends every transaction with the enhanced verb.
    dedup_server = fs_resp() + end_txn() + PING + end_txn_enh()

    def dedup_seed(clone, parms=dedup_parms(), affinity=1, calls=None):
        return seed([dedup_road(clone, affinity)] + (calls or dedup_calls), parms + dedup_server + clone,
                    functions=True)

    new_chunks = clone_signon() + chunk_answer(0) * 8
    known_chunks = clone_signon() + chunk_answer(1) * 8
    restore = PING + (verb(0x50, obj) + ext_verb(0x100, stream) + verb(0x51, obj + b"\x00") + end_txn())
    return {
        # A backup in a transaction: bind, send with data, more data, end, commit.
        "gen_txn_send": seed([call(BEGIN_TXN), call(BIND_MC, 0, 0x0A, 0x01, 1, 0, 1, 0, 0),
                              call(SEND_OBJ, 0, 0x0A, 0x01, 1, 0, 4, 0, 8, 16, 0x03, 0x01),
                              call(SEND_DATA, 0, 0x0A, 0x01, 0, 0, 0x03, 0x01),
                              call(END_SEND, 0, 0, 0, 0, 0, 3),
                              call(END_TXN, 0, 0, 0, 0, 0, 1)], PING + end_txn()),
        # The binding outside a transaction loads the file-space table; then an object with
        # data of a known size, more data, its end and the commit.
        "gen_fstable_send_data": seed([call(BIND_MC, 0, 0x0A, 0x01, 1, 0, 1, 0, 0), call(BEGIN_TXN),
                                       call(SEND_OBJ, 0, 0x0A, 0x01, 1, 0, 4, 0, 8, 16, 0x03, 0x01),
                                       call(SEND_DATA, 0, 0x0A, 0x01, 0, 0, 0x03, 0x01),
                                       call(SEND_DATA, 0, 0x0A, 0x01, 0, 0, 0x02, 0x01),
                                       call(END_SEND, 0, 0, 0, 0, 0, 3),
                                       call(END_TXN, 0, 0, 0, 0, 0, 1)], fs_resp() + end_txn() + PING + end_txn()),
        # The same object sent from library-owned buffers: request, fill and send, release.
        "gen_fstable_buffers": seed([call(BIND_MC, 0, 0x0A, 0x01, 1, 0, 1, 0, 0), call(BEGIN_TXN),
                                     call(SEND_OBJ, 0, 0x0A, 0x01, 1, 0, 4, 0, 8, 16, 0x03, 0x01),
                                     call(BUFFERS, 0, 0, 0, 0, 0, 1), call(BUFFERS, 1, 0, 0, 0, 0, 1, 0x81, 0, 16),
                                     call(BUFFERS, 0, 0, 0, 0, 0, 1), call(BUFFERS, 2, 0, 0, 0, 0, 1, 0x81),
                                     call(END_SEND, 0, 0, 0, 0, 0, 3),
                                     call(END_TXN, 0, 0, 0, 0, 0, 1)], fs_resp() + end_txn() + PING + end_txn(),
                                    buffers=True),
        # A restore of one object: begin, the object with a buffer, more data, ends.
        "gen_get_data": seed([call(GET, 0, 0, 0, 0, 0, 1, 0, 7),
                              call(GET, 1, 0, 0, 0, 0, 0, 0, 7, 0, 0x02, 0x01),
                              call(GET, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0x03, 0x01),
                              call(GET, 3), call(GET, 4)], restore),
        # A partial restore of one object.
        "gen_get_range": seed([call(GET, 0, 0, 0, 0, 0, 3, 4, 7, 0, 2, 3),
                               call(GET, 1, 0, 0, 0, 0, 0, 0, 7, 0, 0x03, 0x01),
                               call(GET, 3), call(GET, 4)],
                              PING + verb(0x50, obj) + ext_verb(0x1B00, b"llo") + verb(0x51, obj + b"\x00") +
                              end_txn(), functions=True),
        # A range of an object the server sends whole: cut from the decoded bytes.
        "gen_get_range_whole": seed([call(GET, 0, 0, 0, 0, 0, 3, 4, 7, 0, 2, 3),
                                     call(GET, 1, 0, 0, 0, 0, 0, 0, 7, 0, 0x03, 0x01),
                                     call(GET, 3), call(GET, 4)], restore, functions=True),
        # Filespaces: register, update, delete.
        "gen_filespaces": seed([call(FS, 0, 0x01, 0, 0, 0, 1, 0, 10, 5, 1, 2),
                                call(FS, 1, 0x01, 0, 0, 0, 2, 4, 0, 0, 1, 2, 0x20, 0, 0, 0),
                                call(FS, 2, 0x01, 0, 0, 0, 10)], (PING + end_txn()) * 3),
        # Update and rename of a backup.
        "gen_update_rename": seed([call(UPDATE, 0, 0x0A, 0x01, 0, 1, 1, 4, 0, 3),
                                   call(UPDATE, 0, 0x0A, 0x01, 0, 0, 0, 4, 0, 1, 0),
                                   call(RENAME, 0, 0x0A, 0x01, 0, 0, 1, 0, 0x0A, 0x02, 0, 0)],
                                  (PING + end_txn()) * 3),
        # Access rules, then the library-owned buffers.
        "gen_access_buffers": seed([call(ACCESS, 0, 0x0A, 0x01, 0, 1, 1, 0),
                                    call(ACCESS, 1), call(ACCESS, 2, 0, 0, 0, 0, 0, 1),
                                    call(BUFFERS, 0, 0, 0, 0, 0, 1), call(BUFFERS, 1, 0, 0, 0, 0, 1, 1, 0, 16),
                                    call(BUFFERS, 2, 0, 0, 0, 0, 1, 1)], (PING + end_txn(2, 2)) * 3),
        # The remote operations.
        "gen_remote": seed([call(REMOTE, 0, 0x01, 0, 0, 0, 3, 1, 1, 0, 0),
                            call(REMOTE, 1, 0, 0, 0, 0, 1, 2), call(REMOTE, 2, 0, 0, 0, 0, 1, 1, 1),
                            call(REMOTE, 3, 0, 0, 0, 0, 1, 1, 2, 3, 4),
                            call(REMOTE, 4, 0, 0, 0, 0, 1, 1, 2, 3, 4)], (PING + end_txn(2, 2)) * 5),
        # A restore in buffer mode: the object without a block, its data in two library-owned
        # buffers (the first given back), the ends.
        "gen_get_buffers": seed([call(GET, 0, 0, 0, 0, 0, 1, 0, 7), call(GET, 1, 0, 0, 0, 0, 0, 1, 7),
                                 call(GET_BUFFER), call(BUFFERS, 2, 0, 0, 0, 0, 1, 0x81), call(GET_BUFFER),
                                 call(GET, 3), call(GET, 4)],
                                PING + verb(0x50, obj) + ext_verb(0x100, stream) + ext_verb(0x100, b"world") +
                                verb(0x51, obj + b"\x00") + end_txn(), buffers=True),
        # The same with an enciphered object: refused in buffer mode.
        "gen_get_buffers_enciphered": seed([call(GET, 0, 0, 0, 0, 0, 1, 0, 7), call(GET, 1, 0, 0, 0, 0, 0, 1, 7),
                                            call(GET_BUFFER), call(GET, 3), call(GET, 4)],
                                           PING + verb(0x50, obj) + ext_verb(0x100, enc_stream) +
                                           verb(0x51, obj + b"\x00") + end_txn(), buffers=True),
        # Objects sent compressed, enciphered, and both: the roads first, then the send of an
        # object of 4 KiB with 4 KiB of data in two pieces.
        "gen_send_compressed": seed([call(ROADS, 1)] + send_calls, fs_resp() + end_txn() + PING + end_txn()),
        "gen_send_enciphered": seed([call(ROADS, 2, 0, 0, 0, 0, 1, 0x11, 0x22)] + send_calls,
                                    fs_resp() + end_txn() + PING + end_txn()),
        "gen_send_compressed_enciphered": seed([call(ROADS, 3, 0, 0, 0, 0, 2, 0x33, 0x44)] + send_calls,
                                               fs_resp() + end_txn() + PING + end_txn()),
        # A restore of an enciphered object under the handle's key: the key check of the
        # header's first block, then the data.
        "gen_get_enciphered": seed([call(ROADS, 2, 0, 0, 0, 0, 1, 0x11, 0x22), call(GET, 0, 0, 0, 0, 0, 1, 0, 7),
                                    call(GET, 1, 0, 0, 0, 0, 0, 0, 7, 0, 0x02, 0x01),
                                    call(GET, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0x03, 0x01), call(GET, 3), call(GET, 4)],
                                   PING + verb(0x50, obj) + ext_verb(0x100, enc_stream) +
                                   verb(0x51, obj + b"\x00") + end_txn()),
        # An object of the node's generated key: the key comes with the object's begin over a
        # connection described as secure, then the object's data under it.
        "gen_get_object_key": seed([call(ROADS, 6, 0, 0, 0, 0, 1, 0x11, 0x22), call(GET, 0, 0, 0, 0, 0, 1, 0, 7),
                                    call(GET, 1, 0, 0, 0, 0, 0, 0, 7, 0, 0x02, 0x01),
                                    call(GET, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0x03, 0x01), call(GET, 3), call(GET, 4)],
                                   PING + key_begin + ext_verb(0x100, key_stream) + verb(0x51, obj + b"\x00") +
                                   end_txn()),
        # The key enciphered with the session key: its decipher fails without a password.
        "gen_get_object_key_sealed": seed([call(ROADS, 10, 0, 0, 0, 0, 1), call(GET, 0, 0, 0, 0, 0, 1, 0, 7),
                                           call(GET, 1, 0, 0, 0, 0, 0, 0, 7, 0, 0x02, 0x01), call(GET, 3),
                                           call(GET, 4)],
                                          PING + key_begin + ext_verb(0x100, key_stream) +
                                          verb(0x51, obj + b"\x00") + end_txn()),
        # The file-space table of a binding read as a proxy file-space query: its entry,
        # the end, and the end again; an unknown proxy handle.
        "gen_proxy_filespaces": seed([call(BIND_MC, 0, 0x0A, 0x01, 1, 0, 1, 0, 0), call(PROXY_FS),
                                      call(PROXY_FS), call(PROXY_FS), call(PROXY_FS, 0, 0, 0, 0, 0, 1)],
                                     fs_resp() + fs_resp(b"/b", 2, b"XFS") + end_txn()),
        # A deduplicated object whose chunks the server does not hold: each goes with its data.
        "gen_send_dedup": dedup_seed(new_chunks),
        # The same object, every chunk held: references only.
        "gen_send_dedup_known": dedup_seed(known_chunks),
        # The clone's server offers deduplication too: the clone asks its parameters first.
        "gen_send_dedup_clone_parms": dedup_seed(clone_signon(func_bits(6, 10, 26, 46, 47, 48)) + dedup_parms() +
                                                 chunk_answer(0) * 8),
        # The data passes the server's largest deduplicated transaction (8 KiB) before the
        # object ends.
        "gen_send_dedup_txn_full": dedup_seed(new_chunks, parms=dedup_parms(max_txn=8192)),
        # Two blocks of 256 KiB of varied bytes: the first fills a deduplication buffer, which
        # is cut into chunks at once, the second ends in the buffer the object's end cuts.
        "gen_send_dedup_full_buffer": dedup_seed(clone_signon() + chunk_answer(0) * 120,
                                                 calls=[call(BIND_MC, 0, 0x0A, 0x01, 1, 0, 1, 0, 0), call(BEGIN_TXN),
                                                        call(SEND_OBJ, 0, 0x0A, 0x01, 1, 0, 4, 0, 8, 0xFF, 0x03, 0x09),
                                                        call(SEND_DATA, 0, 0x0A, 0x01, 0, 0, 0x07, 0x09),
                                                        call(END_SEND, 0, 0, 0, 0, 0, 3),
                                                        call(END_TXN, 0, 0, 0, 0, 0, 1)]),
        # Chunks of up to 4 GiB: the data buffers are held to 4 MiB (the fuzzer's memory limit).
        "gen_send_dedup_huge_chunks": dedup_seed(new_chunks, parms=dedup_parms(max_chunk=0xFFFFFF00)),
        # The server does not let the node deduplicate: the object is sent whole.
        "gen_send_dedup_refused": dedup_seed(new_chunks, parms=dedup_parms(allowed=0)),
        # No parent affinity: the clone cannot be made and the object is refused.
        "gen_send_dedup_no_affinity": dedup_seed(new_chunks, affinity=0),
        # The clone's sign-on is refused.
        "gen_send_dedup_clone_refused": dedup_seed(clone_signon()[:40]),
        # A group opened and a retention event inside a transaction.
        "gen_group_retention": seed([call(BEGIN_TXN), call(GROUP, 0, 0x0A, 0x01, 0, 0, 2, 2, 0, 0, 0, 1, 0, 0x40),
                                     call(RETENTION, 0, 0, 0, 0, 0, 1, 1, 7, 0, 0, 0),
                                     call(END_TXN, 1, 0, 0, 0, 0, 1)], PING + end_txn()),
    }


def c2c_verb(code, fixed, sets=(), fields=()):
    """A client-to-client verb: 16 fixed bytes of header, the numbers, the texts' area."""
    body = bytearray(fixed)
    for off, value, size in sets:
        body[off:off + size] = value.to_bytes(size, "big")
    area = bytearray()
    for off, data in fields:
        body[off:off + 4] = struct.pack(">HH", len(area) if data else 0, len(data))
        area += data
    body[0:12] = struct.pack(">HBBII", 0, 8, 0xA5, code, fixed + len(area))
    body[12:16] = b"\x00\x01" + struct.pack(">H", fixed)
    return bytes(body + area)


def ucs2(text):
    return text.encode("utf-16-be")


def proxy_seeds():
    opened = (c2c_verb(0x10300, 22, [], [(16, ucs2("1582"))]) +
              c2c_verb(0x10500, 198, [(16, 1, 1), (32, 8, 2), (34, 1, 2), (104, 21, 2), (118, 1, 1), (157, 41, 1)],
                       [(24, ucs2("SRV1")), (28, ucs2("STANDIN")), (40, ucs2("Solaris x86")), (106, ucs2("root")),
                        (110, ucs2("remotehost")), (193, ucs2("REPL1"))]) +
              c2c_verb(0x10700, 32, [], [(16, ucs2("Solaris x86"))]) + c2c_verb(0x14100, 32))
    end = c2c_verb(0x10C00, 27, [(16, 1, 1)], [(23, ucs2(""))])
    failed = c2c_verb(0x10C00, 27, [(16, 2, 1), (19, 0xDEAD, 4)], [(23, ucs2("it failed"))])
    backup = c2c_verb(0x11400, 220, [(12, 1, 2), (24, 7, 4), (28, 1, 2)],
                      [(16, ucs2("NODE1")), (20, ucs2("/fs")), (30, ucs2("/dir")), (34, ucs2("/file"))])
    vm = c2c_verb(0x1DE20, 150, [(66, 7, 4)], [(16, ucs2("vm1")), (32, ucs2("id-1")), (36, ucs2("on"))])
    # Settings: the kind's index (see apiproxyq_fuzz.cpp), 0x10 AES-128, 0x20 the older call.
    return {
        "gen_backup": bytes([0]) + opened + backup * 2 + end,
        "gen_backup_older": bytes([0x20]) + opened + backup + end,
        "gen_vss_components": bytes([1]) + opened +
        c2c_verb(0x1A500, 45, [(16, 1, 1), (37, 1, 1), (43, 2, 1)],
                 [(17, ucs2("writer1")), (21, ucs2("comp1")), (25, ucs2("Caption")), (29, ucs2("logical")),
                  (33, ucs2("C:\\full")), (39, ucs2("req"))]) + end,
        "gen_vss_capacity": bytes([3]) + opened + c2c_verb(0x1A900, 28, [(24, 0x8000, 4)], [(16, ucs2("C:"))]) + end,
        "gen_vm_info_aes": bytes([0x14]) + opened + vm + end,
        "gen_vm_info_older": bytes([0x24]) + opened + vm + failed,
        "gen_guest_info": bytes([6]) + opened + c2c_verb(0x1DE40, 104, [], [(16, ucs2("guest"))]) + failed,
        "gen_instant_info": bytes([7]) + opened +
        c2c_verb(0x1DE80, 46, [(40, 1, 1), (41, 2, 1)],
                 [(16, ucs2("vm1")), (20, ucs2("VM One")), (24, ucs2("host1")), (28, ucs2("IA")),
                  (32, ucs2("2026-12-31")), (36, ucs2("done")), (42, ucs2("disk1;disk2"))]) + end,
        "gen_vm_info_all_older": bytes([0x28]) + opened + vm + end,
        "gen_app_backup": bytes([9]) + opened + backup + end,
        "gen_vapp_info": bytes([10]) + opened + c2c_verb(0x1DF20, 20, [], [(16, ucs2("vapp1"))]) + end,
        "gen_file_level": bytes([11]) + opened + c2c_verb(0x1DF40, 57, [], [(16, ucs2("disk1"))]) + end,
        "gen_other_verb": bytes([4]) + opened + c2c_verb(0x10A00, 16),
    }


def nextq_seeds():
    """apinextq: road, record version, buffer length, then the server's bytes or the names."""
    def head(road, version, length):
        return bytes([road, version]) + struct.pack(">H", length)
    answers = PING + fs_resp() + fs_resp(b"/home", 2, b"API:XFS") + end_txn()
    return {
        "gen_fs_current_v5": head(0, 5, 1680) + answers,
        "gen_fs_current_v4": head(0, 4, 1672) + answers,
        "gen_fs_current_short": head(0, 5, 1600) + answers,
        "gen_fs_older_v1": head(1, 1, 1580) + answers,
        "gen_fs_older_v3": head(1, 3, 1604) + answers,
        "gen_fs_none": head(0, 5, 1680) + PING + end_txn(),
        "gen_domain": head(2, 1, 1100) + b"/\n/home\n/usr/local\n",
        "gen_domain_short_buffer": head(2, 1, 100) + b"/a\n",
        "gen_domain_nas": head(3, 1, 1100) + b"/vol/vol0\n/vol/vol1",
    }


def main():
    out = os.path.join(HERE, "corpus", "apinextq")
    os.makedirs(out, exist_ok=True)
    for name, data in nextq_seeds().items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    out = os.path.join(HERE, "corpus", "apiproxyq")
    os.makedirs(out, exist_ok=True)
    for name, data in proxy_seeds().items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    out = os.path.join(HERE, "corpus", "apicalls")
    os.makedirs(out, exist_ok=True)
    for name, data in seeds().items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    # The finding: BindMC with send type 4, which the target now keeps within 0-3.
    finding = os.path.join(out, "finding_bindmc_send_type_4")
    if not os.path.exists(finding):
        with open(finding, "wb") as f:
            f.write(seed([call(BIND_MC, 0, 0x0A, 0x01, 0, 0, 0, 4, 0)]))


if __name__ == "__main__":
    main()
