#!/usr/bin/env python3
"""The exception-escape check on two small units: what escapes an exported function, a
callback and a destructor, what a catch stops (by type, by base class, catch-all), the
reviewed list, and the library's exceptions only when asked for."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

CHECK = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "..", "..", "tools", "throwcheck", "throwcheck.py")

THROWERS = r'''
#include <exception>
[[noreturn]] void fail(int rc) { throw rc; }
int reader(int n) {
  if (n < 0) fail(136);
  return n;
}
int reader2(int n) {
  if (n < 0) throw 113;
  return n;
}
struct Refused { int code; };
void refuse() { throw Refused{1}; }
struct Base : std::exception {};
struct Derived : Base {};
void throwDerived() { throw Derived{}; }
'''

CALLERS = r'''
#include <exception>
#include <string>
int reader(int n);
int reader2(int n);
void refuse();
void throwDerived();
extern "C" int leaky(int n) { return reader(n); }
extern "C" int guardedCall(int n) {
  try {
    return reader(n);
  } catch (int rc) {
    return rc;
  }
}
extern "C" int catchAll(int n) {
  try {
    return reader(n);
  } catch (...) {
    return 102;
  }
}
extern "C" int wrongCatch() {
  try {
    refuse();
  } catch (int) {
    return 1;
  }
  return 0;
}
extern "C" int baseCatch() {
  try {
    throwDerived();
  } catch (const std::exception&) {
    return 1;
  }
  return 0;
}
extern "C" int reviewedCall(int n) { return reader2(n); }
struct Holder {
  ~Holder() { reader(-1); }
};
extern "C" void useHolder() { Holder h; }
namespace {
int entry(void*) { return reader(-1); }
}
int (*table[])(void*) = {entry};
extern "C" int cut(const char* s) { return static_cast<int>(std::string(s).substr(5).size()); }
'''


def have_clang():
    return shutil.which("clang++") is not None


class ThrowCheck(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        lib = os.path.join(self.dir, "lib")
        os.makedirs(lib)
        entries = []
        for name, text in (("throwers.cpp", THROWERS), ("callers.cpp", CALLERS)):
            path = os.path.join(lib, name)
            with open(path, "w") as f:
                f.write(text)
            entries.append({"directory": self.dir, "file": path,
                            "command": "c++ -std=c++20 -O2 -Wall -fsanitize=address -c %s -o %s.o" % (path, name)})
        with open(os.path.join(self.dir, "compile_commands.json"), "w") as f:
            json.dump(entries, f)
        self.reviewed = os.path.join(self.dir, "reviewed.txt")
        with open(self.reviewed, "w") as f:
            f.write("# reviewed\n_Z7reader2i int   the caller never passes a negative count\n"
                    "_Z4gonev int   a function that is no more\n")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def run_check(self, *extra):
        r = subprocess.run([sys.executable, CHECK, "--build", self.dir, "--root", self.dir, "--folders", "lib",
                            "--reviewed", self.reviewed, "--jobs", "2"] + list(extra),
                           capture_output=True, text=True, timeout=240)
        return r.returncode, r.stdout

    def test_escapes_and_catches(self):
        rc, out = self.run_check()
        self.assertEqual(rc, 1, out)
        lines = out.splitlines()
        reported = [l for l in lines if " lets " in l]
        names = [l.split("[")[1].split("]")[0] for l in reported]
        # An int out of an export, with its path down to the throw.
        self.assertIn("EXPORT   lib/callers.cpp: leaky [leaky] lets int out", lines)
        self.assertIn("         path: leaky -> reader -> fail -> throw", lines)
        self.assertIn("         path: (anonymous namespace)::entry -> reader -> fail -> throw", lines)
        # A catch of another type lets the class out.
        self.assertIn("EXPORT   lib/callers.cpp: wrongCatch [wrongCatch] lets Refused out", lines)
        # A destructor ends the program; a function in a table is a callback.
        self.assertTrue(any(l.startswith("NOEXCEPT") and "Holder::~Holder" in l and "lets int" in l
                            for l in reported), out)
        self.assertTrue(any(l.startswith("CALLBACK") and "entry" in l and "lets int" in l for l in reported), out)
        # Caught by type, by a base class, by catch-all; a reviewed callee; the caller of
        # the destructor (the program ends there); the library's out_of_range without
        # --std: nothing.
        for quiet in ("guardedCall", "catchAll", "baseCatch", "reviewedCall", "useHolder", "cut"):
            self.assertNotIn(quiet, names, out)
        self.assertIn("note: reviewed _Z4gonev int matches nothing now; its line can go", lines)

    def test_library_exceptions_only_when_asked(self):
        rc, out = self.run_check("--std")
        self.assertEqual(rc, 1, out)
        self.assertIn("EXPORT   lib/callers.cpp: cut [cut] lets std::out_of_range out", out.splitlines())


if __name__ == "__main__":
    if not have_clang():
        print("clang++ not found: skipped")
        sys.exit(77)
    unittest.main()
