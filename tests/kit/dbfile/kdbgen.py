#!/usr/bin/env python3
"""Writes key database files (.kdb, .rdb, .crl) from the layout tables, for the
format tests and the fuzz seeds.

    kdbgen.py OUT --table key|request|crl [--version 3|4] [--minor N]
              [--password-hex HEX] [--expiration T] [--file-label TEXT]
              [--record-length N] [ITEM ...] [--deleted I ...]
              [--garbage I ...] [--poke I:OFFSET:HEX ...] [--claim-records N]
              [--flip OFFSET ...] [--append-byte]

--synthetic N:TEMPLATE.der[:DIR] adds N certificate-only records (labels rec0 ...)
whose certificates are the template with serial numbers 1 ... N and signature values
of their own (written to DIR/cert<i>.der when DIR is given): large files in one pass.

Items, in slot order (record ids 1, 2, ... unless the record brings its own):
    cert:FILE.der:LABEL:FLAGS   a key record holding the certificate alone
    crl:FILE.der:LABEL          a CRL record
    record:FILE.der             a whole record as DER (its id is read from it)

--deleted marks slot I deleted (state 2); --garbage writes non-zero bytes after the
fields of slot I (as files of older minor versions may hold); --poke writes bytes into
slot I at OFFSET; --claim-records puts N in the header's records allocated whatever the
slots are: all before the hashes.
--flip and --append-byte damage the file after the hashes are computed.

Header (unsigned big-endian): magic 37 48, major, minor, expiration (4), file type
(8), record length (4), records allocated (4), label (24); then version 3: MD5 of
block||password and MD5(block||hh||password) XOR MD5(slot||password) per slot;
version 4: HMAC-SHA1(password, block) and HMAC-SHA1(password, block||hh||slots).
"""
import argparse
import hashlib
import hmac
import sys

FILE_TYPES = {'key': b'X509KEY\0', 'request': b'X509KYP\0', 'crl': b'X509CRL\0'}
MINORS = {'key': 2, 'request': 1, 'crl': 1}


# ---- DER

def tlv(tag, content):
    n = len(content)
    if n < 0x80:
        length = bytes([n])
    else:
        b = n.to_bytes((n.bit_length() + 7) // 8, 'big')
        length = bytes([0x80 | len(b)]) + b
    return bytes([tag]) + length + content


def der_integer(value):
    if value == 0:
        return tlv(0x02, b'\0')
    b = value.to_bytes((value.bit_length() + 7) // 8, 'big')
    if b[0] & 0x80:
        b = b'\0' + b
    return tlv(0x02, b)


def named_bits(mask):
    # Bit 0 is the most significant bit of the first octet; trailing zeros dropped.
    bits = [(mask >> i) & 1 for i in range(7)]
    while bits and not bits[-1]:
        bits.pop()
    if not bits:
        return tlv(0x03, b'\0')
    octets = bytearray((len(bits) + 7) // 8)
    for i, bit in enumerate(bits):
        if bit:
            octets[i // 8] |= 0x80 >> (i % 8)
    unused = len(octets) * 8 - len(bits)
    return tlv(0x03, bytes([unused]) + bytes(octets))


def read_tlv(data, pos):
    """(tag, start of contents, end of element) of the element at pos."""
    tag = data[pos]
    n = data[pos + 1]
    p = pos + 2
    if n & 0x80:
        k = n & 0x7F
        n = int.from_bytes(data[p:p + k], 'big')
        p += k
    return tag, p, p + n


def children(data, start, end):
    out = []
    p = start
    while p < end:
        tag, s, e = read_tlv(data, p)
        out.append((tag, p, s, e))
        p = e
    return out


def element(data, child):
    return data[child[1]:child[3]]


# ---- records

def cert_parts(cert):
    """The certificate's signature BIT STRING, TBS, subject, SPKI and issuer||serial."""
    _, s, e = read_tlv(cert, 0)
    tbs, _alg, sig = children(cert, s, e)
    fields = children(cert, tbs[2], tbs[3])
    i = 1 if fields[0][0] == 0xA0 else 0  # the version is [0] EXPLICIT, left out for v1
    serial, issuer, subject, spki = fields[i], fields[i + 2], fields[i + 4], fields[i + 5]
    ias = tlv(0x30, element(cert, issuer) + element(cert, serial))
    return {'signature': element(cert, sig), 'tbs': element(cert, tbs), 'subject': element(cert, subject),
            'spki': element(cert, spki), 'ias': ias}


def key_record(record_id, cert, label, flags):
    return tlv(0x30, der_integer(record_id) + tlv(0xA1, cert) + tlv(0x1A, label) + named_bits(flags))


def crl_record(record_id, crl, label):
    return tlv(0x30, der_integer(record_id) + crl + tlv(0x1A, label))


def record_id_of(record):
    _, s, e = read_tlv(record, 0)
    first = children(record, s, e)[0]
    return int.from_bytes(record[first[2]:first[3]], 'big', signed=True) & 0xFFFFFFFF


def label_of(record, index):
    _, s, e = read_tlv(record, 0)
    c = children(record, s, e)[index]
    return record[c[2]:c[3]]


def sha1(b):
    return hashlib.sha1(b).digest()


def field(b):
    return len(b).to_bytes(4, 'big') + b


def key_slot(state, record):
    _, s, e = read_tlv(record, 0)
    kids = children(record, s, e)
    entry = kids[1]
    inner = children(record, entry[2], entry[3])[0]
    if entry[0] == 0xA2:  # certificate with private key: the certificate comes first
        inner = children(record, inner[2], inner[3])[0]
    parts = cert_parts(element(record, inner))
    label = label_of(record, 2)
    return (state.to_bytes(4, 'big') + record_id_of(record).to_bytes(4, 'big') + field(record) + field(label) +
            (0).to_bytes(4, 'big') + field(sha1(parts['signature'])) + field(sha1(parts['tbs'])) +
            field(sha1(parts['subject'])) + field(sha1(parts['spki'])) + field(sha1(parts['ias'])))


def request_slot(state, record):
    _, s, e = read_tlv(record, 0)
    kids = children(record, s, e)
    entry = kids[1]                                    # [0] EXPLICIT key pair
    pair = children(record, entry[2], entry[3])[0]     # SEQUENCE { request, key }
    request = children(record, pair[2], pair[3])[0]    # CertificationRequest
    info = children(record, request[2], request[3])[0]
    spki = children(record, info[2], info[3])[2]
    label = label_of(record, 2)
    return (state.to_bytes(4, 'big') + record_id_of(record).to_bytes(4, 'big') + field(record) + field(label) +
            field(sha1(element(record, spki))))


def crl_slot(state, record):
    _, s, e = read_tlv(record, 0)
    kids = children(record, s, e)
    crl = kids[1]
    tbs, _alg, sig = children(record, crl[2], crl[3])
    tbs_fields = children(record, tbs[2], tbs[3])
    i = 1 if tbs_fields[0][0] == 0x02 else 0
    issuer = tbs_fields[i + 1]
    label = label_of(record, 2)
    return (state.to_bytes(4, 'big') + record_id_of(record).to_bytes(4, 'big') + field(record) + field(label) +
            field(sha1(element(record, sig))) + field(sha1(element(record, tbs))) +
            field(sha1(element(record, issuer))))


SLOTS = {'key': key_slot, 'request': request_slot, 'crl': crl_slot}


def synthetic(template, i):
    """The template certificate with serial i + 1 and a signature value of its own."""
    _, s, e = read_tlv(template, 0)
    tbs, alg, _sig = children(template, s, e)
    fields = children(template, tbs[2], tbs[3])
    k = 1 if fields[0][0] == 0xA0 else 0
    body = b''.join(element(template, f) for f in fields[:k]) + der_integer(i + 1) + \
        b''.join(element(template, f) for f in fields[k + 1:])
    return tlv(0x30, tlv(0x30, body) + element(template, alg) + tlv(0x03, b'\0' + sha1(b'%d' % i)))


def build(args):
    records = []
    if args.synthetic:
        parts = args.synthetic.split(':')
        template = open(parts[1], 'rb').read()
        for i in range(int(parts[0])):
            cert = synthetic(template, i)
            if len(parts) > 2:
                with open('%s/cert%d.der' % (parts[2], i), 'wb') as f:
                    f.write(cert)
            records.append(key_record(i + 1, cert, b'rec%d' % i, 0))
    for n, item in enumerate(args.items, start=1):
        kind, rest = item.split(':', 1)
        if kind == 'cert':
            path, label, flags = rest.rsplit(':', 2)
            records.append(key_record(n, open(path, 'rb').read(), label.encode(), int(flags)))
        elif kind == 'crl':
            path, label = rest.rsplit(':', 1)
            records.append(crl_record(n, open(path, 'rb').read(), label.encode()))
        elif kind == 'record':
            records.append(open(rest, 'rb').read())
        else:
            sys.exit('unknown item ' + item)
    slots = []
    for i, r in enumerate(records):
        state = 2 if i in args.deleted else 1
        slots.append(SLOTS[args.table](state, r))
    length = args.record_length
    while any(len(s) > length for s in slots):
        length += 1000
    body = []
    for i, s in enumerate(slots):
        tail = bytearray(length - len(s))
        if i in args.garbage:
            for k in range(len(tail)):
                tail[k] = 0xA5
        body.append(bytearray(s + bytes(tail)))
    for poke in args.poke:
        i, off, hexbytes = poke.split(':')
        b = bytes.fromhex(hexbytes)
        body[int(i)][int(off):int(off) + len(b)] = b
    body = [bytes(b) for b in body]
    allocated = len(body) if args.claim_records is None else args.claim_records
    minor = MINORS[args.table] if args.minor is None else args.minor
    label = args.file_label.encode()[:23]
    block = (b'\x37\x48' + bytes([args.version, minor]) + args.expiration.to_bytes(4, 'big') +
             FILE_TYPES[args.table] + length.to_bytes(4, 'big') + allocated.to_bytes(4, 'big') +
             label + bytes(24 - len(label)))
    pw = bytes.fromhex(args.password_hex)
    if args.version == 3:
        hh = hashlib.md5(block + pw).digest()
        h = bytearray(hashlib.md5(block + hh + pw).digest())
        for s in body:
            d = hashlib.md5(s + pw).digest()
            for k in range(16):
                h[k] ^= d[k]
        dh = bytes(h)
    else:
        hh = hmac.new(pw, block, hashlib.sha1).digest()
        m = hmac.new(pw, block + hh, hashlib.sha1)
        for s in body:
            m.update(s)
        dh = m.digest()
    out = bytearray(block + hh + dh + b''.join(body))
    for off in args.flip:
        out[off] ^= 0xFF
    if args.append_byte:
        out += b'\0'
    return bytes(out)


def parser():
    p = argparse.ArgumentParser()
    p.add_argument('out')
    p.add_argument('--table', choices=sorted(FILE_TYPES), required=True)
    p.add_argument('--version', type=int, default=3)
    p.add_argument('--minor', type=int)
    p.add_argument('--password-hex', default='')
    p.add_argument('--expiration', type=int, default=0)
    p.add_argument('--file-label', default='')
    p.add_argument('--record-length', type=int, default=5000)
    p.add_argument('--deleted', type=int, action='append', default=[])
    p.add_argument('--garbage', type=int, action='append', default=[])
    p.add_argument('--synthetic')
    p.add_argument('--poke', action='append', default=[])
    p.add_argument('--claim-records', type=int)
    p.add_argument('--flip', type=int, action='append', default=[])
    p.add_argument('--append-byte', action='store_true')
    p.add_argument('items', nargs='*')
    return p


def generate(argv):
    """The file's bytes for command-line arguments (OUT first, not written)."""
    return build(parser().parse_intermixed_args(argv))


def main():
    args = parser().parse_intermixed_args()
    data = build(args)
    with open(args.out, 'wb') as f:
        f.write(data)


if __name__ == '__main__':
    main()
