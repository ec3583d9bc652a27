#!/usr/bin/env python3
"""Writes the generated seeds of the agent's verb readers and of the acceptor daemon's HTTP
service into diagent/fuzz/corpus/{diverb,guireaders,zirhttp}/gen_*.

    diagent/fuzz/make_seeds.py

A verb seed is one byte choosing the reader (see diverb_fuzz.cpp and guireaders_fuzz.cpp),
then a GUI verb: the 12-byte header, the fixed part and the UCS-2 texts (or raw bytes) of
its data area.  An HTTP seed is one byte of settings (see zirhttp_fuzz.cpp), then the request.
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
        t = texts[off] if isinstance(texts[off], bytes) else texts[off].encode("utf-16-be")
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


def reader_seeds():
    """The GUI verbs of guireaders_fuzz.cpp, by reader number."""
    v1 = {12: ("H", 1)}
    return {
        "gen_archqry": bytes([0]) + verb(0x10F00, 99, {14: ("H", 1), 20: ("I", 7), 24: ("B", 1), 45: ("B", 1),
                                                      79: ("H", 1208), 81: ("B", 1)},
                                         {16: "NODE1", 25: "/home", 29: "/*", 41: "root", 74: "monthly"}),
        "gen_archqry_long_hl": bytes([0]) + verb(0x10F00, 99, {}, {25: "/" + "h" * 1100}),
        "gen_archdescqry": bytes([1]) + verb(0x11100, 60, {14: ("H", 1), 42: ("H", 1208)},
                                             {16: "NODE1", 20: "*", 24: "root"}),
        "gen_objinfoqry": bytes([2]) + verb(0x13800, 36, {14: ("H", 1)}, {16: bytes(range(40))}),
        "gen_objinfoqry_long": bytes([2]) + verb(0x13800, 36, {}, {16: bytes(300)}),
        "gen_vrnnodeqry": bytes([3]) + verb(0x1A200, 16, {}, {}),
        "gen_beginverupd": bytes([4]) + verb(0x13300, 16, {}, {}),
        "gen_logininfo": bytes([5]) + verb(0x18C00, 68, {14: ("H", 0)},
                                           {16: "NODE1", 20: "admin", 24: "old-secret", 28: "new-secret",
                                            32: "call the desk"}),
        "gen_logininfo_refused": bytes([5]) + verb(0x18C00, 68, {14: ("H", 8)}, {}),
        "gen_logininfo_disconnect": bytes([5]) + verb(0x11B00, 16, {}, {}),
        "gen_enckey": bytes([6]) + verb(0x15400, 37, {12: ("H", 1), 14: ("H", 140)}, {17: b"keypassword"}),
        "gen_enckey_long": bytes([6]) + verb(0x15400, 37, {12: ("H", 1), 14: ("H", 140)}, {17: b"k" * 70}),
        "gen_enckey_enciphered": bytes([6]) + verb(0x15400, 37, {12: ("H", 1), 14: ("H", 140), 16: ("B", 1)},
                                                   {17: b"x" * 16}),
        "gen_enckey_skip": bytes([6]) + verb(0x15400, 37, {12: ("H", 1), 14: ("H", 141)}, {}),
        "gen_volumeinfo": bytes([7]) + verb(0x15500, 16, {12: ("B", 1), 13: ("B", 2)}, {}),
        "gen_policyinfoqry": bytes([8]) + verb(0x18500, 16, {}, {}),
        "gen_nodeaccessqry": bytes([9]) + verb(0x18700, 16, {}, {}),
        "gen_remoteopqry": bytes([10]) + verb(0x17A00, 16, {}, {}),
        "gen_restartlist": bytes([11]) + verb(0x13000, 38, v1, {14: "NODE1", 18: "root"}),
        "gen_restartlist_version2": bytes([11]) + verb(0x13000, 38, {12: ("H", 2)}, {14: "NODE1"}),
        "gen_restartentry": bytes([12]) + verb(0x13100, 85, {12: ("H", 1), 22: ("H", 1), 44: ("I", 25600),
                                                            52: ("B", 1), 55: ("I", 3)},
                                               {14: "NODE1", 18: "root", 59: "/home/*", 63: "/tmp/dest/"}),
        "gen_loadtoc": bytes([13]) + verb(0x18300, 56, {14: ("B", 1), 19: ("I", 77), 23: ("B", 1)},
                                          {15: bytes([0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 9])}),
        "gen_loadtoc_part_id": bytes([13]) + verb(0x18300, 56, {14: ("B", 4)}, {15: bytes(12)}),
        "gen_preview": bytes([14]) + verb(0x14A00, 69, {30: ("B", 1), 33: ("B", 1), 38: ("I", 1), 48: ("B", 1)},
                                          {14: "NODE1", 18: "/", 22: "/home", 26: "/*", 43: "", 49: "/tmp/prev.txt"}),
        "gen_signonthruapi": bytes([15]) + verb(0x17D00, 35, {14: ("B", 1)}, {15: "NODE1"}),
        "gen_signonthruapi_empty_node": bytes([15]) + verb(0x17D00, 35, {14: ("B", 1)}, {}),
        "gen_signonauth": bytes([16]) + verb(0x10800, 34, {}, {14: bytes(range(32))}),
        "gen_remoteopcancel": bytes([17]) + verb(0x17900, 34, v1, {14: bytes([16]) + b"T" * 16}),
    }


def http_seeds():
    """The requests of zirhttp_fuzz.cpp."""
    def get(url, host="localhost:1581", settings=0, extra=""):
        text = "GET " + url + " HTTP/1.0\r\n" + ("Host: " + host + "\r\n" if host is not None else "") + extra + "\r\n"
        return bytes([settings]) + text.encode("latin-1")
    return {
        "gen_root": get("/"),
        "gen_main": get("/MAIN"),
        "gen_baclient": get("/BACLIENT"),
        "gen_hub": get("/HUB", host="[::1]:1581"),
        "gen_hsmclient": get("/HSMCLIENT", host="10.0.0.1"),
        "gen_file": get("/index.htm"),
        "gen_file_under_client": get("/BACLIENT/images/a.gif"),
        "gen_file_keyword": get("/FILE/readme.txt"),
        "gen_member": get("/WCHELP/EN_US/index.htm"),
        "gen_member_ba": get("/BACLIENT/WCHELP/EN_US/index.htm"),
        "gen_member_other_language": get("/WCXHELP/DE_DE/index.htm"),
        "gen_preview": get("/BACLIENT/PREVIEW.HTM"),
        "gen_log_viewed": get("/zorerror.log", settings=0x40),
        "gen_log_not_viewed": get("/zorerror.log"),
        "gen_admin": get("/ADMIN/user1/token1/BACLIENT"),
        "gen_bundle": get("/COM/qrn/storage/vorn/cadmin/nls/DZorResources_EN_US.properties"),
        "gen_link_out": get("/link.htm"),
        "gen_dot_dot": get("/BACLIENT/../secret.htm"),
        "gen_double_slash": get("//index.htm"),
        "gen_no_host": get("/index.htm", host=None),
        "gen_bad_host": get("/BACLIENT", host="a<b>"),
        "gen_long_url": get("/" + "u" * 1300 + ".htm"),
        "gen_post": bytes([0]) + b"POST / HTTP/1.0\r\n\r\n",
        "gen_other_method": bytes([0]) + b"DELETE /index.htm HTTP/1.0\n\n",
        "gen_in_pieces": get("/BACLIENT", settings=3, extra="User-Agent: seed\r\n"),
        "gen_one_byte_pieces": get("/index.htm", settings=1),
        "gen_closed_early": bytes([0]) + b"GET /index.htm HTTP/1.0\r\nHost: x",
    }


def write(folder, items):
    out = os.path.join(HERE, "corpus", folder)
    os.makedirs(out, exist_ok=True)
    for name, data in items.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


def main():
    write("diverb", seeds())
    write("guireaders", reader_seeds())
    write("zirhttp", http_seeds())


if __name__ == "__main__":
    main()
