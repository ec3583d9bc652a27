#!/usr/bin/env python3
"""Writes the interface-name list (names.txt) from the design documents given on the
command line, by hand only: the check itself reads just the kept list.

Every backticked span of an "Interfaces" section that starts with an identifier gives
that identifier (qualified names kept: Class::method); spans that are values, paths or
options in capitals of one letter are skipped.  Output: one name a line, sorted, unique.

  tools/namecheck/namegen.py DOC.md... > tools/namecheck/names.txt

The texts of texts.txt beside this script (one a line, in double quotes: message texts
that must stay word for word) follow the names.
"""
import os
import re
import sys

HEADING = re.compile(r"^\*\*[^*]+\*\*\s*$")
SPAN = re.compile(r"`([^`\n]+)`")
NAME = re.compile(r"^~?[A-Za-z_]\w*(?:::~?[A-Za-z_]\w*)*")


def names_of(text):
    out = set()
    inside = False
    for line in text.splitlines():
        if HEADING.match(line):
            inside = line.strip() == "**Interfaces**"
            continue
        if line.startswith("#"):
            inside = False
            continue
        if not inside:
            continue
        for span in SPAN.findall(line):
            m = NAME.match(span.strip())
            if not m:
                continue
            name = m.group(0)
            rest = span.strip()[len(name):]
            # A word followed by more words is prose or a command line, not a name.
            if rest and not re.match(r"^\s*(\(|\[|<|$|\*|&|,|::|\s*=)", rest):
                continue
            # Prefixes of a family ("ASN_") and fragments are not names.
            if len(name) < 3 or name.endswith("_") or name.startswith("_"):
                continue
            out.add(name)
    return out


def main():
    names = set()
    for path in sys.argv[1:]:
        with open(path, encoding="utf-8") as f:
            names |= names_of(f.read())
    for n in sorted(names):
        print(n)
    texts = os.path.join(os.path.dirname(os.path.abspath(__file__)), "texts.txt")
    if os.path.exists(texts):
        with open(texts, encoding="utf-8") as f:
            for line in f:
                if line.startswith('"'):
                    print(line.rstrip("\n"))


if __name__ == "__main__":
    main()
