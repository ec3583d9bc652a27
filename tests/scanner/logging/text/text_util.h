// Helpers of the text-service tests: the generated fixtures, iconv as the reference, and
// a clean start of the services with a chosen environment.
#pragma once

#include <iconv.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "scanner/logging/kivo/src/pur/pur.h"

namespace texttest {

inline std::string Fixtures() { return ZOR_PUR_FIXTURES; }

// The text services restarted with PURDIR at the fixtures and the given PUR_CODESET.
inline void Restart(const char* codeset = nullptr) {
  pur_uninit();
  unsetenv("PURDIR");
  unsetenv("BINDIR");
  unsetenv("NLSPATH");
  if (codeset)
    setenv("PUR_CODESET", codeset, 1);
  else
    unsetenv("PUR_CODESET");
  pur_set_dir(Fixtures().c_str());
  pur_init();
}

// iconv of the whole input, or false when it refuses any of it.
inline bool Iconv(const char* to, const char* from, const std::string& in, std::string* out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == (iconv_t)-1) return false;
  std::string buf(in.size() * 8 + 16, '\0');
  char* ip = const_cast<char*>(in.data());
  size_t il = in.size();
  char* op = buf.data();
  size_t ol = buf.size();
  bool ok = iconv(cd, &ip, &il, &op, &ol) != (size_t)-1 && il == 0 &&
            iconv(cd, nullptr, nullptr, &op, &ol) != (size_t)-1;
  iconv_close(cd);
  if (ok) out->assign(buf.data(), buf.size() - ol);
  return ok;
}

inline std::string Ucs2Le(const std::vector<pur_wchar_t>& u) {
  std::string s;
  for (pur_wchar_t c : u) {
    s.push_back((char)(c & 0xff));
    s.push_back((char)(c >> 8));
  }
  return s;
}

inline std::string Hex(const std::string& s) {
  static const char* d = "0123456789ABCDEF";
  std::string r;
  for (unsigned char c : s) {
    if (!r.empty()) r.push_back(' ');
    r.push_back(d[c >> 4]);
    r.push_back(d[c & 15]);
  }
  return r;
}

}  // namespace texttest
