#!/usr/bin/env python3
"""Reads a result-set file and prints one line per record: path, name, md5, mask and the
values the mask selects, tab-separated; strings as N then N - 1 UTF-8 bytes, numbers big-endian."""
import struct
import sys

ORDER = [(0x001, 'I'), (0x002, 'Q'), (0x004, 'I'), (0x008, 'I'), (0x010, 'I'), (0x020, 'I'),
         (0x040, 'I'), (0x080, 'I'), (0x100, 'I'), (0x200, 'I'), (0x400, 'I'), (0x800, 'I')]


def main(path):
    data = open(path, 'rb').read()
    pos = 0

    def take(n):
        nonlocal pos
        if pos + n > len(data):
            raise EOFError
        out = data[pos:pos + n]
        pos += n
        return out

    def string():
        n = struct.unpack('>I', take(4))[0]
        if n == 0:
            return '<null>'
        return take(n - 1).decode('utf-8')

    while pos < len(data):
        fields = [string(), string(), string()]
        mask = struct.unpack('>I', take(4))[0]
        fields.append('%x' % mask)
        for bit, kind in ORDER:
            if mask & bit:
                fields.append(str(struct.unpack('>' + kind, take(8 if kind == 'Q' else 4))[0]))
        print('\t'.join(fields))


if __name__ == '__main__':
    main(sys.argv[1])
