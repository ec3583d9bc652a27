#!/usr/bin/env bash
# scripts/alone-check on a hand-made unity tree: a file that uses what only the file before
# it in the unit declares fails (exit 1, named with its error), the same file with its own
# include passes (exit 0), and a tree without unity units is bad use (exit 2).
#   alone_check_test.sh ALONE_CHECK CXX
set -u
CHECK=$1 CXX=$2
T=$(mktemp -d) || exit 1
trap 'rm -rf "$T"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

mkdir -p "$T/src" "$T/build/CMakeFiles/t.dir/Unity"
printf 'int Helper();\n' >"$T/src/helper.h"
printf '#include "helper.h"\nint First() { return Helper(); }\n' >"$T/src/first.cpp"
printf 'int Second() { return Helper() + 1; }\n' >"$T/src/second.cpp"
printf '/* generated */\n#include "%s/src/first.cpp"\n#include "%s/src/second.cpp"\n' "$T" "$T" \
  >"$T/build/CMakeFiles/t.dir/Unity/unity_0_cxx.cxx"
unity=$T/build/CMakeFiles/t.dir/Unity/unity_0_cxx.cxx
cat >"$T/build/compile_commands.json" <<JSON
[{"directory": "$T/build",
  "command": "$CXX -I$T/src -O2 -g1 -fsanitize=address -o CMakeFiles/t.dir/Unity/unity_0_cxx.cxx.o -c $unity",
  "file": "$unity"}]
JSON

out=$("$CHECK" "$T/build" -j 2 2>&1); rc=$?
[[ $rc == 1 ]] || fail "a file leaning on its unit: exit $rc, not 1: $out"
[[ $out == *"second.cpp does not compile on its own"* && $out == *Helper* ]] || fail "not named: $out"
[[ $out != *"first.cpp does not"* ]] || fail "the first file named: $out"

printf '#include "helper.h"\nint Second() { return Helper() + 1; }\n' >"$T/src/second.cpp"
out=$("$CHECK" "$T/build" -j 2 2>&1); rc=$?
[[ $rc == 0 ]] || fail "a file with its own include: exit $rc, not 0: $out"
[[ $out == *"1 of 1 sources compile on their own"* ]] || fail "no summary: $out"

printf '[]\n' >"$T/build/compile_commands.json"
out=$("$CHECK" "$T/build" 2>&1); rc=$?
[[ $rc == 2 ]] || fail "no unity units: exit $rc, not 2: $out"
echo "PASS"
