#!/usr/bin/env bash
# scripts/wipe-check on hand-made trees: each zeroing memset of a buffer named for a secret
# is named (exit 1); other fills, other buffers, the wipes that are kept and the tests'
# files pass (exit 0); and the project's own tree passes.
#   wipe_check_test.sh WIPE_CHECK SOURCE_ROOT
set -u
CHECK=$1 ROOT=$2
T=$(mktemp -d) || exit 1
trap 'rm -rf "$T"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Refused, one a line: what is written, in a file of its own.
refused=(
  'memset(password, 0, sizeof password);'
  'std::memset(sessKey_, 0, sizeof sessKey_);'
  'memset(&r.pswd, '"'"'\0'"'"', n);'
  '  memset(newPwd , 0, 65);'
  'memset(s->secretText, 0, 8);'
  'memset(token, 0, tokenSize);'
  'memset(verifier + 1, 0, 16);'
  'memset(creds, 0, n);'
)
# Passed.
passed=(
  'memset(buf, 0, sizeof buf);'
  'std::memset(key, 0x0b, sizeof key);'
  'ntx_memset(password, 0, 8, nullptr);'
  'encWipe(password, sizeof password);'
  'explicit_bzero(key, 32);'
  'memset(&info, 0, sizeof info); // key'
)
i=0
for line in "${refused[@]}"; do
  d=$T/r$i; mkdir -p "$d/src"; printf 'void f() {\n%s\n}\n' "$line" >"$d/src/a.cpp"
  out=$("$CHECK" "$d" 2>&1); rc=$?
  [[ $rc == 1 ]] || fail "'$line': exit $rc, not 1: $out"
  [[ $out == *"src/a.cpp:2:"* ]] || fail "'$line' not named: $out"
  i=$((i + 1))
done
for line in "${passed[@]}"; do
  d=$T/p$i; mkdir -p "$d/src"; printf 'void f() {\n%s\n}\n' "$line" >"$d/src/a.h"
  out=$("$CHECK" "$d" 2>&1); rc=$?
  [[ $rc == 0 ]] || fail "'$line': exit $rc, not 0: $out"
  i=$((i + 1))
done
d=$T/t; mkdir -p "$d/tests/x"; printf 'memset(password, 0, 8);\n' >"$d/tests/x/a_test.cpp"
out=$("$CHECK" "$d" 2>&1); rc=$?
[[ $rc == 0 ]] || fail "a test's file: exit $rc, not 0: $out"
out=$("$CHECK" "$T/none" 2>&1); rc=$?
[[ $rc == 2 ]] || fail "no folder: exit $rc, not 2: $out"
out=$("$CHECK" "$ROOT" 2>&1); rc=$?
[[ $rc == 0 ]] || fail "the project: exit $rc: $out"
echo "wipe-check: all cases passed"
