#!/usr/bin/env bash
# scripts/wipe-check on hand-made trees: each zeroing memset of a buffer named for a secret,
# or of one that holds a secret, is named (exit 1); other fills, other buffers, the wipes
# that are kept and the tests' files pass (exit 0); and the project's own tree passes.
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
# By what a buffer holds, whatever its name: whole files, the memset named by its line.
held_refused=(
  # filled by a read of a password
  $'int f(int fd) {\n  char buf[64];\n  read(fd, buf, PASSWORD_MAX);\n  use(buf);\n  memset(buf, 0, sizeof buf);\n  return 0;\n}'
  # the answer of a password prompt, copied out
  $'void f(char* out) {\n  char b[65];\n  clUtReadPassword(b, sizeof b, 0);\n  strcpy(out, b);\n  std::memset(b, 0, sizeof b);\n}'
  # handed to the session as its password
  $'void f(Sess* s, const char* from) {\n  char t[65];\n  snprintf(t, sizeof t, "%s", from);\n  s->sessSetPassword(t);\n  memset(t, 0, sizeof t);\n}'
  # what a function named for a secret writes out
  $'int makeCatalogPassword(int w) {\n  char text[10];\n  fill(text, 9);\n  write(w, text, 9);\n  memset(text, 0, sizeof text);\n  return 0;\n}'
  # copied into what a function hands back to a caller that keeps a password in it
  $'std::string take(int d) {\n  std::string text;\n  char buf[512];\n  read(d, buf, sizeof buf);\n  text.append(buf, 512);\n  memset(buf, 0, sizeof buf);\n  return text;\n}\nvoid g(int d) {\n  std::string got = take(d);\n  usePswd(got.c_str());\n}'
  # a copy of a key buffer, then freed
  $'void f(const unsigned char* key, size_t n) {\n  unsigned char* c = alloc(n);\n  memcpy(c, key, n);\n  use(c);\n  memset(c, 0, n);\n  free(c);\n}'
)
held_lines=(5 5 5 5 6 5)
held_passed=(
  # a read of no secret
  $'int f(int fd) {\n  char buf[64];\n  read(fd, buf, sizeof buf);\n  use(buf);\n  memset(buf, 0, sizeof buf);\n  return 0;\n}'
  # cleared before the password comes into it
  $'void f(char* out) {\n  char b[65];\n  memset(b, 0, sizeof b);\n  clUtReadPassword(b, sizeof b, 0);\n  strcpy(out, b);\n  encWipe(b, sizeof b);\n}'
  # another buffer of the function that reads a password
  $'void f() {\n  char pw[65];\n  char line[80];\n  fgets(line, sizeof line, stdin);\n  use(line);\n  memset(line, 0, sizeof line);\n  clUtReadPassword(pw, sizeof pw, 0);\n  explicit_bzero(pw, sizeof pw);\n}'
  # the caller's area, which lives on
  $'void f(char* out, const char* key) {\n  if (!derive(out, key)) memset(out, 0, 8);\n}'
  # used again after the memset
  $'void f(const char* key) {\n  char b[16];\n  memcpy(b, key, 16);\n  use(b);\n  memset(b, 0, sizeof b);\n  use(b);\n}'
)
for k in "${!held_refused[@]}"; do
  d=$T/h$k; mkdir -p "$d/src"; printf '%s\n' "${held_refused[$k]}" >"$d/src/a.cpp"
  out=$("$CHECK" "$d" 2>&1); rc=$?
  [[ $rc == 1 ]] || fail "held $k: exit $rc, not 1: $out"
  [[ $out == *"src/a.cpp:${held_lines[$k]}:"* ]] || fail "held $k not named at line ${held_lines[$k]}: $out"
done
for k in "${!held_passed[@]}"; do
  d=$T/g$k; mkdir -p "$d/src"; printf '%s\n' "${held_passed[$k]}" >"$d/src/a.cpp"
  out=$("$CHECK" "$d" 2>&1); rc=$?
  [[ $rc == 0 ]] || fail "passed $k: exit $rc, not 0: $out"
done
d=$T/t; mkdir -p "$d/tests/x"; printf 'memset(password, 0, 8);\n' >"$d/tests/x/a_test.cpp"
out=$("$CHECK" "$d" 2>&1); rc=$?
[[ $rc == 0 ]] || fail "a test's file: exit $rc, not 0: $out"
out=$("$CHECK" "$T/none" 2>&1); rc=$?
[[ $rc == 2 ]] || fail "no folder: exit $rc, not 2: $out"
out=$("$CHECK" "$ROOT" 2>&1); rc=$?
[[ $rc == 0 ]] || fail "the project: exit $rc: $out"
echo "wipe-check: all cases passed"
