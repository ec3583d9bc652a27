#!/usr/bin/env python3
"""The exception-escape check: an exception that leaves a function whose caller cannot
catch it ends the program.

Every translation unit of the chosen folders is compiled by clang++ into textual IR
(-O0, nothing inlined, so every call stays a call).  From the IR the check takes, per
function, the exceptions it throws itself (__cxa_throw with its type) and its calls and
invokes; an invoke whose landing pad catches the type (or catches everything) stops the
type, a plain call or a cleanup-only pad lets it through.  The types a function can let
out are found to a fixed point over all units together.

Reported (one line each, with one call path as witness):
  EXPORT     a function with an unmangled (C) name: an exported entry or a C callback;
  CALLBACK   a function whose address the code takes (thread entries, callback and
             verb tables, virtual methods through their vtables);
  NOEXCEPT   a call inside a destructor or noexcept function whose landing pad ends the
             program, to a callee that can throw.
By default only the types the code throws itself are followed (int, its own classes);
--std adds what the standard library throws on bad arguments (out_of_range,
invalid_argument, logic_error of a null string, bad_function_call), --memory what it
throws when memory runs out (bad_alloc, length_error, system_error).

A path is not checked for being possible: a read a length check made safe before it is
still a path.  reviewed.txt lists such places, "function type reason" a line (the
function's IR name, as the report prints it in brackets): that function is taken not to
let the type out.  A reviewed line that no longer matches anything is noted.

  throwcheck.py --build DIR [--root SRC] [--work DIR [--reuse]] [--jobs N] [--folders a,b]
                [--reviewed FILE] [--std] [--memory]

Exits 1 when something unreviewed escapes, else 0.
"""
import argparse
import fnmatch
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
FAMILY = ["common", "client", "api", "diagent", "plugin", "trusted-agent", "zortrace", "crypto-binding", "shared"]
SKIP_PARTS = ("/tests/", "/fuzz/", "/bench/")

# The standard library's throw helpers and the exception each throws.
LIB_THROW = {
    "_ZSt24__throw_out_of_range_fmtPKcz": "_ZTISt12out_of_range",
    "_ZSt20__throw_out_of_rangePKc": "_ZTISt12out_of_range",
    "_ZSt24__throw_invalid_argumentPKc": "_ZTISt16invalid_argument",
    "_ZSt19__throw_logic_errorPKc": "_ZTISt11logic_error",
    "_ZSt25__throw_bad_function_callv": "_ZTISt17bad_function_call",
    "_ZSt20__throw_length_errorPKc": "_ZTISt12length_error",
    "_ZSt17__throw_bad_allocv": "_ZTISt9bad_alloc",
    "_ZSt28__throw_bad_array_new_lengthv": "_ZTISt20bad_array_new_length",
    "__cxa_throw_bad_array_new_length": "_ZTISt20bad_array_new_length",
    "_ZSt20__throw_system_errori": "_ZTISt12system_error",
    "_Znwm": "_ZTISt9bad_alloc",
    "_Znam": "_ZTISt9bad_alloc",
}
STD_BASES = {
    "_ZTISt11logic_error": "_ZTISt9exception",
    "_ZTISt13runtime_error": "_ZTISt9exception",
    "_ZTISt12out_of_range": "_ZTISt11logic_error",
    "_ZTISt16invalid_argument": "_ZTISt11logic_error",
    "_ZTISt12length_error": "_ZTISt11logic_error",
    "_ZTISt17bad_function_call": "_ZTISt9exception",
    "_ZTISt9bad_alloc": "_ZTISt9exception",
    "_ZTISt20bad_array_new_length": "_ZTISt9bad_alloc",
    "_ZTISt12system_error": "_ZTISt13runtime_error",
}
STD_ARGUMENT = {"_ZTISt12out_of_range", "_ZTISt16invalid_argument", "_ZTISt11logic_error",
                "_ZTISt17bad_function_call"}
MEMORY = {"_ZTISt9bad_alloc", "_ZTISt20bad_array_new_length", "_ZTISt12length_error", "_ZTISt12system_error"}
RETHROW = "rethrown"
STD_PREFIXES = ("_ZNSt", "_ZNKSt", "_ZSt", "_ZN9__gnu", "_ZNK9__gnu", "_ZN10__cxxabi", "_ZNSt3__1")
# A standard function that can throw out_of_range from its position argument: only a call
# from the code to one of these counts (the library's own inner calls pass good ones).
POSITION_MEMBERS = re.compile(r"(6substr|2at|5erase|6insert|7replace|7compare|4copy)E")

DEFINE = re.compile(r'^define (?P<pre>[^@]*)@(?P<name>"[^"]+"|[\w.$]+)\(')
CALLEE = re.compile(r'(?:call|invoke)\b[^@]*?@("[^"]+"|[\w.$]+)\(')
UNWIND = re.compile(r"unwind label %([\w.$-]+)")
TYPEINFO = re.compile(r"@(_ZTI\w+)")
LABEL = re.compile(r"^([\w.$-]+):")
TI_DEF = re.compile(r"^@(_ZTI\w+) = (.*)$")


class Function:
    __slots__ = ("key", "name", "src", "calls", "pads", "local", "weak")

    def __init__(self, key, name, src, local, weak):
        self.key, self.name, self.src, self.local, self.weak = key, name, src, local, weak
        self.calls = []  # (callee, unwind label or None)
        self.pads = {}  # label -> {"catch": set, "term": bool}


def parse_ir(path, src, funcs, taken, bases):
    cur = None
    pad = None
    block = "0"
    with open(path, errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if cur is None:
                if line.startswith("define "):
                    m = DEFINE.match(line)
                    name = m.group("name").strip('"')
                    pre = m.group("pre")
                    local = "internal" in pre or "private" in pre
                    # Each program has its own main.
                    cur = Function(src + "::" + name if local or name == "main" else name, name, src, local,
                                   "linkonce" in pre or "weak" in pre)
                    pad, block = None, "0"
                elif line.startswith("@"):
                    m = TI_DEF.match(line)
                    if m:
                        inner = [t for t in TYPEINFO.findall(m.group(2)) if t != m.group(1)]
                        if inner:
                            bases.setdefault(m.group(1), set()).update(inner)
                    if " alias " not in line:
                        for r in re.finditer(r"@([\w.$]+)", line[1:]):
                            taken.add((src, r.group(1)))
                continue
            if line == "}":
                if cur.key not in funcs or not cur.weak:
                    funcs[cur.key] = cur
                cur = None
                continue
            m = LABEL.match(line)
            if m:
                block, pad = m.group(1), None
                continue
            s = line.strip()
            if "landingpad" in s:
                pad = {"catch": set(), "term": False}
                cur.pads[block] = pad
                continue
            if pad is not None:
                if s.startswith("catch "):
                    t = TYPEINFO.search(s)
                    pad["catch"].add(t.group(1) if t else "*")
                    continue
                if "__clang_call_terminate" in s:
                    pad["term"] = True
            if s.startswith("to label"):
                u = UNWIND.search(s)
                if u and cur.calls:
                    cur.calls[-1] = (cur.calls[-1][0], u.group(1))
                continue
            is_call = s.startswith("invoke ") or " invoke " in s or s.startswith("call ") or " call " in s
            if is_call:
                m = CALLEE.search(s)
                if m:
                    callee = m.group(1).strip('"')
                    u = UNWIND.search(s)
                    if callee == "__cxa_throw":
                        t = TYPEINFO.search(s)
                        callee = "@throw:" + (t.group(1) if t else "?")
                    elif callee == "__cxa_rethrow":
                        callee = "@throw:" + RETHROW
                    cur.calls.append((callee, u.group(1) if u else None))
                # Functions passed as arguments (thread starts, callbacks).
                rest = s[m.end():] if m else s
                for r in re.finditer(r"@([\w.$]+)", rest):
                    taken.add((src, r.group(1)))
            else:
                for r in re.finditer(r"@([\w.$]+)", s):
                    taken.add((src, r.group(1)))


class Analysis:
    def __init__(self, funcs, taken, bases, types, reviewed):
        self.funcs, self.taken, self.types = funcs, taken, types
        self.multi = bases  # a class's typeinfo -> its bases' typeinfos
        self.reviewed = reviewed  # [(function pattern, short type)]
        self.used_reviews = set()
        self.throws = {k: set() for k in funcs}
        self.solve()

    def review(self, name, ty):
        short = short_type(ty, {})
        for pat, t in self.reviewed:
            if t in (short, ty) and fnmatch.fnmatchcase(name, pat):
                return (pat, t)
        return None

    def is_a(self, ty, target):
        seen, todo = set(), [ty]
        while todo:
            t = todo.pop()
            if t == target:
                return True
            if t in seen:
                continue
            seen.add(t)
            if t in STD_BASES:
                todo.append(STD_BASES[t])
            todo.extend(self.multi.get(t, ()))
        return False

    def caught(self, pad, ty):
        if pad is None or pad["term"]:
            return False
        if "*" in pad["catch"]:
            return True
        if ty == RETHROW:
            return bool(pad["catch"])
        return any(self.is_a(ty, c) for c in pad["catch"])

    def resolve(self, src, name):
        k = src + "::" + name
        if k in self.funcs:
            return k
        return name if name in self.funcs else None

    def wanted(self, ty):
        if ty in MEMORY:
            return "memory" in self.types
        if ty in STD_ARGUMENT:
            return "std" in self.types
        return True

    def out_of(self, f, callee):
        """The types the call lets out before the landing pad, as (type, target key)."""
        if callee.startswith("@throw:"):
            ty = callee[7:]
            if ty == RETHROW and f.name.startswith(STD_PREFIXES):
                ty = "_ZTISt9bad_alloc"  # the library's rethrows pass on a failed allocation
            return [(ty, None)] if self.wanted(ty) else []
        if callee in LIB_THROW:
            ty = LIB_THROW[callee]
            return [(ty, None)] if self.wanted(ty) else []
        r = self.resolve(f.src, callee)
        if r is None:
            return []
        own = not f.name.startswith(STD_PREFIXES)
        std_callee = callee.startswith(STD_PREFIXES)
        out = []
        for ty in self.throws[r]:
            if ty in STD_ARGUMENT and own and std_callee and ty == "_ZTISt12out_of_range" \
                    and not POSITION_MEMBERS.search(callee):
                continue
            out.append((ty, r))
        return out

    def solve(self):
        changed = True
        while changed:
            changed = False
            for k, f in self.funcs.items():
                have = self.throws[k]
                for callee, unwind in f.calls:
                    pad = f.pads.get(unwind) if unwind else None
                    for ty, _ in self.out_of(f, callee):
                        # A pad that ends the program stops the type (reported as NOEXCEPT).
                        if ty in have or self.caught(pad, ty) or (pad and pad["term"]):
                            continue
                        hit = self.review(f.name, ty)
                        if hit:
                            self.used_reviews.add(hit)
                            continue
                        have.add(ty)
                        changed = True

    def witness(self, k, ty, seen=None):
        seen = seen if seen is not None else set()
        if k in seen:
            return None
        seen.add(k)
        f = self.funcs[k]
        for callee, unwind in f.calls:
            pad = f.pads.get(unwind) if unwind else None
            if self.caught(pad, ty) or (pad and pad["term"]):
                continue
            for t, r in self.out_of(f, callee):
                if t != ty:
                    continue
                if r is None:
                    return [k, "throw" if callee.startswith("@throw:") else callee]
                w = self.witness(r, ty, seen)
                if w:
                    return [k] + w
        return None

    def escapes(self):
        found = []
        for k, f in self.funcs.items():
            if not f.local and not f.weak and not f.name.startswith("_Z"):
                for ty in sorted(self.throws[k]):
                    found.append(("EXPORT", f.src, k, ty))
            for callee, unwind in f.calls:
                pad = f.pads.get(unwind) if unwind else None
                if pad and pad["term"]:
                    for ty, _ in self.out_of(f, callee):
                        hit = self.review(f.name, ty)
                        if hit:
                            self.used_reviews.add(hit)
                        elif self.wanted(ty):
                            found.append(("NOEXCEPT", f.src, k, ty))
        for src, name in sorted(self.taken):
            r = self.resolve(src, name)
            if r is None or name.startswith(("_ZTV", "_ZTI", "_ZTS")):
                continue
            f = self.funcs[r]
            if not f.local and not f.weak and not f.name.startswith("_Z"):
                continue  # reported as an export
            for ty in sorted(self.throws[r]):
                found.append(("CALLBACK", f.src, r, ty))
        return sorted(set(found))


def demangle(names):
    names = list(names)
    if not names:
        return {}
    try:
        out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True).stdout.split("\n")
        return dict(zip(names, out))
    except OSError:
        return {n: n for n in names}


def compile_units(build, root, folders, work, jobs, clang):
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    root = os.path.realpath(root) + "/"
    wanted = tuple(root + d.strip("/") + "/" for d in folders)
    jobs_list, seen = [], set()
    for e in entries:
        path = os.path.realpath(os.path.join(e["directory"], e["file"]))
        if not path.startswith(wanted) or any(p in path for p in SKIP_PARTS) or path in seen:
            continue
        seen.add(path)
        args = e["arguments"] if "arguments" in e else shlex.split(e["command"])
        cmd, skip = [clang], False
        for a in args[1:]:
            if skip:
                skip = False
                continue
            if a == "-o":
                skip = True
                continue
            if a == "-c" or a.startswith(("-fsanitize", "-g", "-O", "-W")) or os.path.realpath(
                    os.path.join(e["directory"], a)) == path:
                continue
            cmd.append(a)
        out = os.path.join(work, "%d.ll" % len(jobs_list))
        cmd += ["-O0", "-w", "-S", "-emit-llvm", "-Xclang", "-disable-O0-optnone", "-o", out, path]
        jobs_list.append((e["directory"], cmd, out, path[len(root):]))

    def run(job):
        d, cmd, out, src = job
        r = subprocess.run(cmd, cwd=d, capture_output=True, text=True)
        return src, out, r.returncode, r.stderr

    units, failed = [], []
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        for src, out, rc, err in pool.map(run, jobs_list):
            if rc == 0:
                units.append((out, src))
            else:
                failed.append((src, err.strip().split("\n")[0] if err.strip() else "rc %d" % rc))
    return units, failed


def read_reviewed(path):
    out = {}
    if not path or not os.path.exists(path):
        return out
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            parts = line.split(None, 2)
            if len(parts) >= 2:
                out[(parts[0], parts[1])] = parts[2] if len(parts) > 2 else ""
    return out


def without_parameters(name):
    """A demangled name without its parameter list (and a const after it)."""
    if name.endswith(" const"):
        name = name[:-6]
    if not name.endswith(")"):
        return name
    depth = 0
    for i in range(len(name) - 1, -1, -1):
        depth += name[i] == ")"
        depth -= name[i] == "("
        if depth == 0:
            return name[:i]
    return name


def short_type(ty, names):
    if ty == "_ZTIi":
        return "int"
    if ty == RETHROW:
        return ty
    m = re.match(r"_ZTI(St)?(\d+)(\w+)$", ty)
    if m and not names and len(m.group(3)) == int(m.group(2)):
        return ("std::" if m.group(1) else "") + m.group(3)
    d = names.get(ty, ty)
    return d[len("typeinfo for "):] if d.startswith("typeinfo for ") else d


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", required=True, help="a configured build tree (compile_commands.json)")
    ap.add_argument("--root", default=os.path.normpath(os.path.join(HERE, "..", "..")))
    ap.add_argument("--work", help="folder for the IR (default: a temporary one)")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--folders", default=",".join(FAMILY))
    ap.add_argument("--reviewed", default=os.path.join(HERE, "reviewed.txt"))
    ap.add_argument("--clang", default="clang++")
    ap.add_argument("--reuse", action="store_true", help="read the IR an earlier run left in --work")
    ap.add_argument("--std", action="store_true", help="also the library's argument exceptions")
    ap.add_argument("--memory", action="store_true", help="also the exceptions of exhausted memory")
    a = ap.parse_args(argv)
    types = {"own"} | ({"std"} if a.std else set()) | ({"memory"} if a.memory else set())
    tmp = None
    work = a.work
    if not work:
        tmp = tempfile.TemporaryDirectory()
        work = tmp.name
    os.makedirs(work, exist_ok=True)
    listing = os.path.join(work, "units.json")
    if a.reuse and os.path.exists(listing):
        with open(listing) as f:
            units, failed = [tuple(u) for u in json.load(f)], []
    else:
        units, failed = compile_units(a.build, a.root, a.folders.split(","), work, a.jobs, a.clang)
        with open(listing, "w") as f:
            json.dump(units, f)
    for src, why in failed:
        print("NOT READ %s: %s" % (src, why))
    funcs, taken, bases = {}, set(), {}
    for out, src in units:
        parse_ir(out, src, funcs, taken, bases)
    reviewed = read_reviewed(a.reviewed)
    an = Analysis(funcs, taken, bases, types, list(reviewed))
    found = an.escapes()
    names = demangle({k.split("::", 1)[-1] if "::" in k and not k.startswith("_Z") else k for _, _, k, _ in found}
                     | {t for _, _, _, t in found})
    for kind, src, k, ty in found:
        name = k.split("::", 1)[1] if k.startswith(src + "::") else k
        print("%-8s %s: %s [%s] lets %s out" % (kind, src, names.get(name, name), name, short_type(ty, names)))
        path = an.witness(k, ty) if kind != "NOEXCEPT" else None
        if path:
            bare = [p.split("::", 1)[1] if "::" in p and not p.startswith("_Z") else p for p in path]
            shown = demangle(bare)
            print("         path: " + " -> ".join(without_parameters(shown.get(p, p)) for p in bare))
    for fn, ty in sorted(set(reviewed) - an.used_reviews):
        print("note: reviewed %s %s matches nothing now; its line can go" % (fn, ty))
    print("%d units, %d functions, %d escapes" % (len(units), len(funcs), len(found)))
    if tmp:
        tmp.cleanup()
    return 1 if found or failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
