// Helpers shared by the kit's tests: temporary folders, child commands, hex text and
// the openssl command line that makes and lists DER from outside.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/asn1/ntxasnobject.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxexception.h"

// A fresh folder under /tmp, removed with its content at the end of the test.
class KitTempDir {
 public:
  KitTempDir() {
    char tmpl[] = "/tmp/ntxkit.XXXXXX";
    const char* d = mkdtemp(tmpl);
    path_ = d ? d : "";
  }
  ~KitTempDir() {
    if (!path_.empty()) {
      std::string cmd = "rm -rf '" + path_ + "'";
      if (std::system(cmd.c_str()) != 0) {
      }
    }
  }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string kitReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline bool kitWriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  out.close();
  return !out.fail();
}

// Runs a shell command; its standard output, and its exit status in *status.
inline std::string kitRun(const std::string& cmd, int* status = nullptr) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) {
    if (status) *status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = pclose(p);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

inline std::string kitHex(const unsigned char* p, size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += digits[p[i] >> 4];
    s += digits[p[i] & 0xF];
  }
  return s;
}
inline std::string kitHex(const std::string& b) {
  return kitHex(reinterpret_cast<const unsigned char*>(b.data()), b.size());
}
inline std::string kitHex(const NTXASNBuffer& b) { return kitHex(b.get_storage(), b.get_length()); }

// "30 03 02 01 05" -> bytes.
inline std::string kitBytes(const std::string& hex) {
  std::string out;
  std::istringstream in(hex);
  std::string tok;
  while (in >> tok) out += static_cast<char>(std::stoul(tok, nullptr, 16));
  return out;
}

inline NTXASNCBuffer kitCursor(const std::string& bytes) {
  return NTXASNCBuffer(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned>(bytes.size()));
}

// The bytes a buffer holds.
inline std::string kitText(const NTXASNBuffer& b) {
  return std::string(reinterpret_cast<const char*>(b.get_storage()), b.get_length());
}
inline std::string kitBytesOf(const NTXBuffer& b) {
  return std::string(reinterpret_cast<const char*>(b.getValue()), b.getLength());
}

// Reads the bytes written as hex into o: the read's code; the bytes left in *left.
inline int kitDecodeHex(NTXASNObject& o, const std::string& hex, unsigned* left = nullptr) {
  const std::string in = kitBytes(hex);
  NTXASNCBuffer c = kitCursor(in);
  const int rc = o.read(c);
  if (left) *left = c.length();
  return rc;
}

// The DER of o as hex text, with the write's code in rc when asked.
inline std::string kitEncode(const NTXASNObject& o, int* rc = nullptr) {
  NTXASNBuffer out;
  const int r = o.write(out);
  if (rc) *rc = r;
  return kitHex(out);
}

// The DER of o as hex text; the write must succeed.
inline std::string kitEncodeChecked(const NTXASNObject& o) {
  NTXASNBuffer out;
  EXPECT_EQ(o.write(out), 0);
  return kitHex(out);
}

// The DER of o as bytes; the write must succeed.
inline std::string kitEncodeBytes(const NTXASNObject& o) {
  NTXASNBuffer out;
  EXPECT_EQ(o.write(out), 0);
  return std::string(reinterpret_cast<const char*>(out.get_storage()), out.get_length());
}

// Reads der (bytes) into o: the read's code, or -1 when bytes are left over.
inline int kitDecodeAll(NTXASNObject& o, const std::string& der) {
  NTXASNCBuffer c = kitCursor(der);
  const int rc = o.read(c);
  if (rc == 0 && !c.empty()) return -1;
  return rc;
}

inline bool kitHaveOpenssl() {
  int status = 0;
  kitRun("openssl version >/dev/null 2>&1", &status);
  return status == 0;
}

// DER made by "openssl asn1parse -genconf" from a configuration text.
inline std::string kitGenconf(const KitTempDir& dir, const std::string& conf) {
  const std::string cnf = dir.file("gen.cnf"), der = dir.file("gen.der");
  kitWriteFile(cnf, conf);
  int status = 0;
  kitRun("openssl asn1parse -genconf '" + cnf + "' -out '" + der + "' -noout 2>&1", &status);
  EXPECT_EQ(status, 0) << "openssl asn1parse -genconf failed for:\n" << conf;
  return kitReadFile(der);
}

// One line of "openssl asn1parse -inform DER": offset, depth, header length, length,
// form ("cons"/"prim"), tag text and value (after the colon, if any).
struct KitParseRow {
  long offset, depth, hl, len;
  std::string form, tag, value;
  bool operator==(const KitParseRow& o) const {
    return offset == o.offset && depth == o.depth && hl == o.hl && len == o.len && form == o.form &&
           tag == o.tag && value == o.value;
  }
};

inline std::ostream& operator<<(std::ostream& os, const KitParseRow& r) {
  return os << r.offset << ":d=" << r.depth << " hl=" << r.hl << " l=" << r.len << " " << r.form << ": " << r.tag
            << " :" << r.value;
}

inline std::vector<KitParseRow> kitAsn1parse(const KitTempDir& dir, const std::string& der) {
  const std::string path = dir.file("parse.der");
  kitWriteFile(path, der);
  int status = 0;
  std::string out = kitRun("openssl asn1parse -inform DER -in '" + path + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  std::vector<KitParseRow> rows;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    KitParseRow r{};
    char form[8] = {0};
    int used = 0;
    if (std::sscanf(line.c_str(), " %ld:d=%ld hl=%ld l=%ld %7[a-z]:%n", &r.offset, &r.depth, &r.hl, &r.len, form,
                    &used) < 5)
      continue;
    r.form = form;
    std::string rest = line.substr(static_cast<size_t>(used));
    size_t colon = rest.find(':');
    std::string tag = colon == std::string::npos ? rest : rest.substr(0, colon);
    while (!tag.empty() && tag.front() == ' ') tag.erase(0, 1);
    while (!tag.empty() && tag.back() == ' ') tag.pop_back();
    r.tag = tag;
    if (colon != std::string::npos) r.value = rest.substr(colon + 1);
    while (!r.value.empty() && r.value.back() == ' ') r.value.pop_back();
    rows.push_back(r);
  }
  return rows;
}

// Runs f: the kit error code of the NTXException it threw, 0 when it threw none; the
// message and the exception's class name when asked.
template <class F>
int kitErrorOf(F f, std::string* message = nullptr, std::string* instance = nullptr) {
  try {
    f();
  } catch (const NTXException& e) {
    if (message) *message = e.getMessage().c_str();
    if (instance) *instance = e.getInstanceName().c_str();
    return e.getError();
  }
  return 0;
}
