#!/usr/bin/env python3
"""The interface-name check: every name of names.txt must still be defined.

A name counts as defined when
  1. a built object defines it: the demangled defined symbols (nm -C --defined-only) of
     the libraries and programs of the build tree name it, as a function, a method
     (Class::method) or a variable; or, since inline functions, types, enumerators,
     fields and macros leave no symbol,
  2. a C/C++ source of the product (tests and this tool's folder excluded) holds it as an
     identifier outside comments and string literals, also one a function-like macro
     pastes together with ## where the source uses that macro (a qualified name Class::member:
     each part, and the member after "Class::" or inside the body of class Class), or,
     for a name in capitals, as an option or keyword text in a string literal.
A line of names.txt in double quotes is a text: a string literal of the sources must hold
it.  Names of exceptions.txt ("name  reason", one a line) are not asked for.

  namecheck.py --root SRC [--build DIR] [--names FILE] [--exceptions FILE]

Prints the missing names and exits 1 when there are any, else 0; an exception whose name
is defined now is noted.  Without --build only
the sources are read.
"""
import argparse
import os
import re
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_EXT = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc")
SKIP_DIRS = {".git", "tests", "fuzz", "bench", "build"}
IDENT = re.compile(r"[A-Za-z_]\w*")
# Comments, then literals; what stays is code.
LEX = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)


def read_list(path, with_reason=False):
    out = {}
    if not path or not os.path.exists(path):
        return out
    with open(path, encoding="utf-8") as f:
        for no, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            if line.startswith('"'):
                end = line.index('"', 1) + 1
                parts = [line[:end]] + ([line[end:].strip()] if line[end:].strip() else [])
            else:
                parts = line.split(None, 1)
            if with_reason and len(parts) < 2:
                sys.exit(f"{path}:{no}: an exception needs a reason: {line}")
            out[parts[0]] = parts[1] if len(parts) > 1 else ""
    return out


def source_files(root):
    for d, dirs, files in os.walk(root):
        rel = os.path.relpath(d, root)
        dirs[:] = [x for x in dirs if x not in SKIP_DIRS and not x.startswith(".")
                   and os.path.join(rel, x) != os.path.join("tools", "namecheck")]
        for f in files:
            if f.endswith(SOURCE_EXT):
                yield os.path.join(d, f)


DEFINE = re.compile(r"^[ \t]*#[ \t]*define[ \t]+([A-Za-z_]\w*)\(([^)]*)\)((?:[^\n]*\\\n)*[^\n]*)", re.M)


def paste_macros(codes):
    """Function-like macros that paste tokens (##), by name: (parameters, body)."""
    macros = {}
    for code in codes:
        for m in DEFINE.finditer(code):
            body = m.group(3).replace("\\\n", " ")
            if "##" in body:
                macros[m.group(1)] = ([p.strip() for p in m.group(2).split(",")], body)
    return macros


def invocations(text, macros):
    """Each use NAME(args) of a pasting macro in text, expanded once."""
    for m in re.finditer(r"\b(" + "|".join(map(re.escape, macros)) + r")\s*\(", text):
        depth, i, args, start = 1, m.end(), [], m.end()
        while i < len(text) and depth:
            c = text[i]
            if c == "(":
                depth += 1
            elif c == ")":
                depth -= 1
            elif c == "," and depth == 1:
                args.append(text[start:i].strip())
                start = i + 1
            i += 1
        if depth:
            continue
        args.append(text[start:i - 1].strip())
        params, body = macros[m.group(1)]
        values = dict(zip(params, args))
        out = re.sub(r"[A-Za-z_]\w*", lambda t: values.get(t.group(0), t.group(0)), body)
        yield re.sub(r"\s*##\s*", "", out)


def scan_sources(root):
    """Identifiers of code, qualified pairs A::B of code, words of string literals and
    the literals themselves; names that macros paste together count as code."""
    idents, pairs, words, dtors, literals, codes = set(), set(), set(), set(), [], []
    for path in source_files(root):
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
        except OSError:
            continue
        code = []
        pos = 0
        for m in LEX.finditer(text):
            code.append(text[pos:m.start()])
            tok = m.group(0)
            if tok[0] == '"':
                words.update(w.upper() for w in IDENT.findall(tok))
                literals.append(tok[1:-1])
            code.append(" ")
            pos = m.end()
        code.append(text[pos:])
        codes.append("".join(code))
    macros = paste_macros(codes)
    expanded = []
    if macros:
        pending = [c for c in codes if any(name in c for name in macros)]
        for _ in range(4):  # macros that use other pasting macros
            pending = [x for c in pending for x in invocations(c, macros)]
            expanded += pending
    for code in codes + expanded:
        idents.update(IDENT.findall(code))
        dtors.update("~" + n for n in re.findall(r"~\s*([A-Za-z_]\w*)\s*\(", code))
        for a, b in re.findall(r"([A-Za-z_]\w*)\s*::\s*(~?[A-Za-z_]\w*)", code):
            pairs.add(a + "::" + b)
        # Members declared in a class body: "class X ... { ... name" counts as X::name.
        for cm in re.finditer(r"\b(?:class|struct)\s+([A-Za-z_]\w*)[^;{]*\{", code):
            depth, i, start = 1, cm.end(), cm.end()
            while i < len(code) and depth:
                c = code[i]
                depth += c == "{"
                depth -= c == "}"
                i += 1
            for n in IDENT.findall(code[start:i]):
                pairs.add(cm.group(1) + "::" + n)
    return idents | dtors, pairs, words, "\n".join(literals)


def built_files(build):
    """The libraries and programs of the tree (test programs and objects left out: the
    libraries hold every object the programs link)."""
    for d, dirs, files in os.walk(build):
        dirs[:] = [x for x in dirs if x not in ("CMakeFiles", "Testing", "tests", "_deps") and not x.startswith(".")]
        for f in files:
            p = os.path.join(d, f)
            if not os.path.isfile(p) or os.path.islink(p):
                continue
            try:
                with open(p, "rb") as fh:
                    magic = fh.read(8)
            except OSError:
                continue
            if magic.startswith(b"\x7fELF") and not f.endswith(".o") or magic == b"!<arch>\n":
                yield p


def symbol_names(path):
    try:
        out = subprocess.run(["nm", "-C", "--defined-only", path], capture_output=True, text=True,
                             errors="replace", timeout=600).stdout
    except (OSError, subprocess.SubprocessError):
        return set()
    names = set()
    for line in out.splitlines():
        parts = line.split(" ", 2)
        if len(parts) < 3:
            continue
        sym = parts[2]
        # The name before the parameter list, without template arguments.
        depth, cut = 0, len(sym)
        for i, c in enumerate(sym):
            if c == "<":
                depth += 1
            elif c == ">":
                depth -= 1
            elif c == "(" and depth == 0:
                cut = i
                break
        sym = re.sub(r"<[^<>]*>", "", sym[:cut])
        sym = re.sub(r"<[^<>]*>", "", sym)
        pieces = [p for p in sym.split("::") if p]
        for i in range(len(pieces)):
            names.add("::".join(pieces[i:]))
    return names


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--build")
    ap.add_argument("--names", default=os.path.join(HERE, "names.txt"))
    ap.add_argument("--exceptions", default=os.path.join(HERE, "exceptions.txt"))
    ap.add_argument("--verbose", action="store_true")
    a = ap.parse_args()

    names = list(read_list(a.names))
    if not names:
        sys.exit(f"no names in {a.names}")
    excepted = read_list(a.exceptions, with_reason=True)

    symbols = set()
    if a.build:
        files = list(built_files(a.build))
        with ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
            for s in pool.map(symbol_names, files):
                symbols |= s
    idents, pairs, words, literals = scan_sources(a.root)

    def defined(name):
        if name.startswith('"'):
            return name.strip('"') in literals
        if name in symbols:
            return True
        parts = name.split("::")
        if len(parts) == 1:
            return name in idents or (name.isupper() and name in words)
        if any(p.lstrip("~") not in idents for p in parts):
            return False
        return "::".join(parts[-2:]) in pairs

    missing = [n for n in names if n not in excepted and not defined(n)]
    stale = [n for n in excepted if n in names and defined(n)]
    for n in missing:
        print(f"not defined: {n}")
    # A name built since it was excepted does not fail the check; the note asks to tidy.
    for n in stale:
        print(f"note: defined now, its exception can go: {n}")
    print(f"{len(names)} names, {len(excepted)} excepted, {len(missing)} missing")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
