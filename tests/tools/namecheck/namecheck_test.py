#!/usr/bin/env python3
"""The interface-name check on small trees of its own: what counts as defined, what is
missing, exceptions, texts and names only a built object defines."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

CHECK = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "..", "..", "tools", "namecheck", "namecheck.py")

SOURCE = r'''
// gone() was here once.
#include <cstdio>
#define MAKE(n) int made_##n() { return 0; }
MAKE(bypaste)
enum Kind { KIND_ONE = 1 };
class Klass {
 public:
  int inClass();
  ~Klass();
};
int Klass::inClass() { return 0; }
Klass::~Klass() {}
int kept(const char* s) { return std::puts("Kept text here"); }
static const char* kOpt = "followsymbolic";
'''


class NameCheck(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        os.makedirs(os.path.join(self.dir, "src", "lib"))
        os.makedirs(os.path.join(self.dir, "src", "tests"))
        with open(os.path.join(self.dir, "src", "lib", "a.cpp"), "w") as f:
            f.write(SOURCE)
        # Tests do not define names.
        with open(os.path.join(self.dir, "src", "tests", "t.cpp"), "w") as f:
            f.write("int onlyInTests() { return 1; }\n")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def run_check(self, names, exceptions="", build=None):
        n = os.path.join(self.dir, "names.txt")
        e = os.path.join(self.dir, "exceptions.txt")
        with open(n, "w") as f:
            f.write("\n".join(names) + "\n")
        with open(e, "w") as f:
            f.write(exceptions)
        cmd = [sys.executable, CHECK, "--root", os.path.join(self.dir, "src"), "--names", n, "--exceptions", e]
        if build:
            cmd += ["--build", build]
        p = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
        return p.returncode, p.stdout + p.stderr

    def test_defined_names_pass(self):
        rc, out = self.run_check(["kept", "KIND_ONE", "Klass", "Klass::inClass", "Klass::~Klass", "~Klass",
                                  "FOLLOWSYMBOLIC", '"Kept text here"', "made_bypaste"])
        self.assertEqual(rc, 0, out)
        self.assertIn("0 missing", out)

    def test_missing_names_fail_and_are_listed(self):
        cases = ["gone", "onlyInTests", "Klass::outside", "Other::inClass", '"Kept text gone"', "made_other"]
        for name in cases:
            with self.subTest(name=name):
                rc, out = self.run_check(["kept", name])
                self.assertEqual(rc, 1, out)
                self.assertIn("not defined: " + name, out)

    def test_an_exception_with_its_reason_is_not_asked_for(self):
        rc, out = self.run_check(["kept", "gone"], "gone  removed with the old engine\n")
        self.assertEqual(rc, 0, out)

    def test_an_exception_without_a_reason_is_refused(self):
        rc, out = self.run_check(["kept", "gone"], "gone\n")
        self.assertNotEqual(rc, 0, out)
        self.assertIn("needs a reason", out)

    def test_an_exception_for_a_defined_name_is_noted(self):
        rc, out = self.run_check(["kept"], "kept  not built\n")
        self.assertEqual(rc, 0, out)
        self.assertIn("its exception can go: kept", out)

    def test_a_name_only_a_built_object_defines_passes(self):
        cxx = shutil.which("c++")
        if not cxx or not shutil.which("nm") or not shutil.which("ar"):
            self.skipTest("no compiler, nm or ar")
        build = os.path.join(self.dir, "build")
        os.makedirs(build)
        # Made by a generator the source scan does not read.
        gen = os.path.join(build, "gen.cpp")
        with open(gen, "w") as f:
            f.write("namespace ns { struct Made { int builtOnly(int); }; int Made::builtOnly(int x) { return x; } }\n")
        obj = os.path.join(build, "gen.o")
        subprocess.run([cxx, "-c", gen, "-o", obj], check=True)
        subprocess.run(["ar", "rc", os.path.join(build, "libgen.a"), obj], check=True)
        rc, out = self.run_check(["kept", "Made::builtOnly"])
        self.assertEqual(rc, 1, out)
        rc, out = self.run_check(["kept", "Made::builtOnly", "builtOnly"], build=build)
        self.assertEqual(rc, 0, out)


if __name__ == "__main__":
    unittest.main()
