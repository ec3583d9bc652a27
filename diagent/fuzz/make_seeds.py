#!/usr/bin/env python3
"""Writes the generated seeds of the agent's verb reader into diagent/fuzz/corpus/diverb/gen_*.

    diagent/fuzz/make_seeds.py

Each seed is one byte choosing the reader family (see diverb_fuzz.cpp), then a GUI verb:
the 12-byte header, the fixed part and the UCS-2 texts of its data area.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def verb(code, fixed, fields, texts, base=None):
    """fields: {offset: (format, value)}; texts: {offset: text}, appended in offset order."""
    body = bytearray(fixed)
    base = fixed if base is None else base
    data = bytearray()
    for off, (fmt, val) in fields.items():
        struct.pack_into(">" + fmt, body, off, val)
    for off in sorted(texts):
        t = texts[off].encode("utf-16-be")
        struct.pack_into(">HH", body, off, len(data), len(t))
        data += t
    v = body + data
    struct.pack_into(">HBBII", v, 0, 0, 8, 0xA5, code, len(v))
    return bytes(v)


def seeds():
    return {
        "gen_identify": bytes([0]) + verb(0x10400, 31, {12: ("H", 1), 14: ("H", 31)}, {20: "GUI1", 24: ""}),
        "gen_signon": bytes([1]) + verb(0x10600, 70, {12: ("H", 1), 14: ("H", 70)}, {16: "NODE1"}),
        "gen_verupd": bytes([2]) + verb(0x13400, 38, {12: ("H", 1)}, {14: "old", 18: "new"}),
        "gen_corrtable": bytes([3]) + verb(0x11500, 47, {12: ("H", 1), 18: ("H", 7), 22: ("B", 1)},
                                           {14: "*", 23: "NODE1"}),
        "gen_backqry": bytes([4]) + verb(0x11300, 113, {12: ("H", 1), 14: ("H", 113), 26: ("I", 1), 30: ("B", 255)},
                                         {18: "NODE1", 22: "/", 31: "/home", 35: "/*", 47: "*"}),
        "gen_backup": bytes([5]) + verb(0x12500, 218, {12: ("H", 1), 14: ("H", 218), 34: ("B", 2), 37: ("B", 1),
                                                      71: ("B", 1)},
                                        {18: "NODE1", 22: "/", 26: "/home", 30: "/*"}),
        "gen_backup_long_mc": bytes([5]) + verb(0x12500, 218, {12: ("H", 1), 14: ("H", 218)},
                                                {153: "M" * 64}),
        "gen_restore": bytes([6]) + verb(0x11900, 346, {12: ("H", 1), 14: ("H", 346), 43: ("B", 1),
                                                       83: ("B", 1), 86: ("B", 1)},
                                         {16: "NODE1", 26: "/home", 30: "/*", 34: "/tmp/dest/"}),
        "gen_restore_long_dest": bytes([6]) + verb(0x11900, 346, {12: ("H", 1), 14: ("H", 346), 43: ("B", 0)},
                                                   {26: "/home", 30: "/f", 34: "/" + "d" * 4606}),
        "gen_restore_version2": bytes([6]) + verb(0x11900, 346, {12: ("H", 2), 14: ("H", 346)}, {30: "/f"}),
        "gen_response": bytes([7]) + verb(0x12000, 18, {12: ("H", 1), 14: ("H", 18), 16: ("H", 141)}, {}),
        "gen_response_short": bytes([7]) + verb(0x12000, 16, {12: ("H", 1), 14: ("H", 16)}, {}),
        "gen_backupdb": bytes([8]) + verb(0x1A000, 21, {12: ("H", 1), 18: ("B", 1), 20: ("B", 1)}, {14: "cfg"}),
        "gen_guestscan": bytes([8]) + verb(0x1DE50, 28, {12: ("H", 1), 14: ("H", 28)}, {16: "DOMAIN"}),
        "gen_vrnquery": bytes([8]) + verb(0x18D00, 52, {12: ("H", 1), 14: ("I", 1)},
                                          {21: "db1", 25: "/etc/cfg", 33: "server"}),
        "gen_volume": bytes([8]) + verb(0x15600, 41, {12: ("H", 1), 14: ("B", 2), 19: ("H", 0)}, {15: "/vol/set.001"}),
    }


def main():
    out = os.path.join(HERE, "corpus", "diverb")
    os.makedirs(out, exist_ok=True)
    for name, data in seeds().items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
