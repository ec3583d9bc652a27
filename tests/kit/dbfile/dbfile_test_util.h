// Helpers of the key database file tests beyond kit_kdb.h: the fixture generator
// (kdbgen.py, beside this file).
#pragma once

#include "kit/core/runtime/ntxerrors.h"
#include "kit_kdb.h"

inline std::string kdbHexOf(const std::string& password) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : password) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}

// Runs the fixture generator; its arguments after the output file.
inline void kdbGenerate(const std::string& out, const std::string& args) {
  int status = 0;
  const std::string o = kitRun(std::string(ZOR_PYTHON3) + " " + KDBGEN + " '" + out + "' " + args + " 2>&1", &status);
  ASSERT_EQ(status, 0) << o;
}

