#!/usr/bin/env python3
"""Writes the generated seeds of the agent's argument and system options targets into
trusted-agent/fuzz/corpus/NAME/gen_* (the request reader's seeds are kept by hand).

    trusted-agent/fuzz/make_seeds.py
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
ALERT = b"Zor client calls trusted-agent v7.1.1a"


def argv(**change):
    """The 18 arguments after the program name as the client builds them."""
    a = [b"0", ALERT, b"5", b"6", b"7", b"8", b"en_US", b"/opt/client", b"A", b"NODE1", b"SRV1", b"/etc/vorn/KVT.PWD",
         b"Jan  1 2024", b"00:00:00", b"\x01", b"0", b"0", b"2"]
    for k, v in change.items():
        a[int(k[1:]) - 1] = v
    return b"\0".join(a)


def tcaargs():
    return {
        "gen_client": argv(),
        "gen_cluster_trace": argv(a16=b"1", a17=b"3"),
        "gen_same_fds": argv(a3=b"5", a6=b"5"),
        "gen_low_fd": argv(a3=b"2"),
        "gen_fd_text": argv(a3=b"5x"),
        "gen_fd_huge": argv(a6=b"4294967299", a4=b"4294967301"),
        "gen_close_is_used": argv(a4=b"5", a5=b"8"),
        "gen_crypto_range": argv(a18=b"256"),
        "gen_crypto_empty": argv(a18=b""),
        "gen_debug_stop": b"1\0" + ALERT,
        "gen_no_alert": b"0\0not the alert",
        "gen_too_few": b"\0".join(argv().split(b"\0")[:10]),
        "gen_too_many": argv() + b"\0extra",
        "gen_empty_texts": argv(a9=b"", a10=b"", a15=b"", a16=b"", a17=b""),
    }


def tcasys():
    return {
        "gen_defaults": b"\x00",
        "gen_stanzas": b"\x00SERVERNAME srv1\n  PASSWORDDIR /var/pw\n  USERS alice, bob\nSERVERNAME other\n"
                       b"  PASSWORDDIR /elsewhere/\n",
        "gen_short_keyword": b"\x01SE SRV2\nPASSWORDDIR \"/quoted dir/\"\nGROUPS staff wheel\n",
        "gen_comments": b"\x00* a comment\n# another\n   \n\t* indented\n",
        "gen_long_comment": b"\x00* " + b"x" * 2045 + b" PASSWORDDIR /tmp/not/\n",
        "gen_long_dir": b"\x00PASSWORDDIR /" + b"d" * 1200 + b"\n",
        "gen_no_newline": b"\x02PASSWORDDIR /last",
        "gen_users_root": b"\x00USERS root\n",
        "gen_blank_value": b"\x00PASSWORDDIR\nUSERS\n",
    }


def write(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    for f in os.listdir(folder):
        if f.startswith("gen_"):
            os.remove(os.path.join(folder, f))
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)
    print(f"{len(seeds)} seeds in {folder}")


if __name__ == "__main__":
    write("tcaargs", tcaargs())
    write("tcasys", tcasys())
