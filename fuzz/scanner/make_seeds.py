#!/usr/bin/env python3
"""Writes the generated seeds (gen_*) of the scanner's fuzz targets into corpus/."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    path = os.path.join(HERE, 'corpus', target, 'gen_' + name)
    with open(path, 'wb') as f:
        f.write(data)


def checksum(b):
    return (-sum(b)) & 0xff


def structure(kind, formatted, strings, handle):
    head = bytes([kind, 4 + len(formatted)]) + struct.pack('<H', handle)
    body = b''.join(s + b'\0' for s in strings) if strings else b'\0'
    return head + formatted + body + b'\0'


def system(minor):
    f = bytearray(0x1b - 4)
    f[0:4] = bytes([1, 2, 3, 4])
    f[4:20] = bytes(range(0, 256, 17))
    f[20] = 6
    f[22] = 5
    return structure(1, bytes(f), [b'Maker', b'Board', b'Rev 1', b'SN-1', b'Family'], 0x100)


def proc(status, cores, enabled, threads, handle):
    f = bytearray(0x28 - 4)
    f[0] = 1
    f[1] = 3
    f[3] = 2
    f[0x10 - 4] = 3
    f[0x12 - 4:0x14 - 4] = struct.pack('<H', 200)
    f[0x14 - 4:0x16 - 4] = struct.pack('<H', 3200)
    f[0x16 - 4:0x18 - 4] = struct.pack('<H', 3000)
    f[0x18 - 4] = status
    f[0x23 - 4] = cores
    f[0x24 - 4] = enabled
    f[0x25 - 4] = threads
    return structure(4, bytes(f), [b'CPU0', b'GenuineIntel', b'Xeon'], handle)


def table():
    t = system(6) + proc(0x41, 4, 4, 8, 0x400) + proc(0x44, 4, 2, 8, 0x401) + proc(0x42, 4, 4, 8, 0x402)
    t += proc(0x01, 0, 0, 0, 0x403) + bytes([127, 4, 0xff, 0xfe, 0, 0])
    return t, 6


def entry2(major, minor, length, count, address=0x7ff00000):
    e = bytearray(0x1f)
    e[0:4] = b'_SM_'
    e[5] = 0x1f
    e[6] = major
    e[7] = minor
    e[0x10:0x15] = b'_DMI_'
    e[0x16:0x18] = struct.pack('<H', length)
    e[0x18:0x1c] = struct.pack('<I', address)
    e[0x1c:0x1e] = struct.pack('<H', count)
    e[0x15] = checksum(e[0x10:0x1f])
    e[4] = checksum(e)
    return bytes(e)


def entry3(major, minor, length, address=0x7ff00000):
    e = bytearray(0x18)
    e[0:5] = b'_SM3_'
    e[6] = 0x18
    e[7] = major
    e[8] = minor
    e[0x0c:0x10] = struct.pack('<I', length)
    e[0x10:0x18] = struct.pack('<Q', address)
    e[5] = checksum(e)
    return bytes(e)


def smbios_seeds():
    t, n = table()
    write('smbios', 'table26', bytes([0, (2 << 5) | 6, n]) + t)
    write('smbios', 'table24_nocount', bytes([0, (2 << 5) | 4, 0]) + t)
    write('smbios', 'cut', bytes([0, (2 << 5) | 6, n]) + t[:50])
    write('smbios', 'firmware2', bytes([1]) + entry2(2, 6, len(t), n) + t)
    write('smbios', 'firmware2_31', bytes([1]) + entry2(2, 31, len(t), n) + t)
    write('smbios', 'firmware3', bytes([3]) + entry3(3, 2, len(t)) + t + proc(0x41, 1, 1, 1, 9))
    write('smbios', 'high_table', bytes([3]) + entry3(3, 0, len(t), 0x100000000) + t)


LEAVES = [0, 1, 2, 4, 11, 0x80000000, 0x80000001, 0x80000002, 0x80000003, 0x80000004, 0x80000006,
          0x80000007, 0x80000008, 0x8000001e, 0x40000000, 0x40000001, 0x40000002]


def leaf_seed(cpus):
    """cpus: one {(leaf, sub): (a, b, c, d)} per logical processor."""
    slots = 1 + len(cpus) * 17 * 10 * 16
    out = bytearray(slots)
    out[0] = len(cpus) - 1
    for cpu, leaves in enumerate(cpus):
        for (leaf, sub), regs in leaves.items():
            at = 1 + (cpu * 170 + LEAVES.index(leaf) * 10 + sub) * 16
            out[at:at + 16] = struct.pack('<4I', *regs)
    return bytes(out)


def vendor(text, top):
    w = struct.unpack('<3I', text.encode())
    return (top, w[0], w[2], w[1])


def brand(leaves, text):
    b = text.encode().ljust(48, b'\0')
    for i in range(3):
        leaves[(0x80000002 + i, 0)] = struct.unpack('<4I', b[16 * i:16 * i + 16])


def with_apic(base, apic):
    leaves = dict(base)
    a, b, c, d = leaves[(1, 0)]
    leaves[(1, 0)] = (a, (b & 0xffffff) | ((apic & 0xff) << 24), c, d)
    for key in list(leaves):
        if key[0] == 11:
            a, b, c, _ = leaves[key]
            leaves[key] = (a, b, c, apic)
    return leaves


def cpuleaf_seeds():
    intel = {(0, 0): vendor('GenuineIntel', 0xb), (1, 0): (0x20655, 0x100800, 0x98e3bd, 0xbfebfbff),
             (2, 0): (0x55035a01, 0xf0b2e3, 0, 0x9ca212c), (4, 0): (0x1c004121, 0x1c0003f, 0x3f, 0),
             (4, 1): (0x1c004143, 0x1c0003f, 0x1ff, 0), (11, 0): (1, 2, 0x100, 0), (11, 1): (4, 4, 0x201, 0),
             (11, 2): (0, 0, 2, 0), (0x80000000, 0): (0x80000008, 0, 0, 0),
             (0x80000001, 0): (0, 0, 1, 0x28100800), (0x80000006, 0): (0, 0, 0x1006040, 0)}
    brand(intel, 'Intel(R) Core(TM) i5 CPU 470 UM @ 1.33GHz')
    write('cpuleaf', 'intel_x2apic', leaf_seed([with_apic(intel, i) for i in (0, 1, 4, 5)]))
    amd = {(0, 0): vendor('AuthenticAMD', 5), (1, 0): (0x100f42, 0x40800, 0x802009, 0x178bfbff),
           (0x80000000, 0): (0x8000001b, 0, 0, 0), (0x80000001, 0): (0x100f42, 0x10001a86, 0x37ff, 0xefd3fbff),
           (0x80000006, 0): (0, 0x42004200, 0x2006140, 0x30b140), (0x80000007, 0): (0, 0, 0, 0x1f9),
           (0x80000008, 0): (0x3030, 0, 0x2003, 0)}
    brand(amd, 'AMD Phenom(tm) II X4 940 Processor')
    write('cpuleaf', 'amd_10h', leaf_seed([with_apic(amd, i) for i in range(4)]))
    hv = dict(intel)
    a, b, c, d = hv[(1, 0)]
    hv[(1, 0)] = (a, b, c | 0x80000000, d)
    hv[(0x40000000, 0)] = (0x40000001,) + struct.unpack('<3I', b'ZorHyperVsr!')
    write('cpuleaf', 'hypervisor', leaf_seed([hv]))
    dup = [with_apic(amd, 0) for _ in range(3)]
    write('cpuleaf', 'duplicate_apic', leaf_seed(dup))


def vtdump_seeds():
    write('vtdump', 'nested', b'\x10' + b'1.0 0 ok\n' + b'(A\n' * 130 + b'x:i=1\n' + b')\n' * 130)
    write('vtdump', 'values', b'\x03; comment\n2.5 7 message\n(N\n i:i=-5\n s:s= a:b=c\n f:f=2.5\n'
          b' u:u=3,e282ac\n d:d=2,00ff\n e:d=0,\n (M\n )\n)\n')
    write('vtdump', 'bad', b'\x00' + b'1.0 0\n(A\n d:d=2,ab\n)\n)\n')


smbios_seeds()
cpuleaf_seeds()
vtdump_seeds()
