// Helpers of the child program that runs the provider plug-in's cases in a layout
// (kit_layout.h), linked only with the core library: the layout folder and the
// default trace into a file of it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "crx_test_util.h"
#include "kit/core/kry/ntxkrycomposite.h"
#include "kit_trace.h"

inline std::string layoutDir() {
  const char* d = std::getenv("NTXKIT_TEST_DIR");
  return d ? d : "";
}

// The default trace into the layout's file "trace".
class LayoutTrace : public KitTraceCapture {
 public:
  LayoutTrace() : KitTraceCapture(layoutDir() + "/trace") {}
};

inline std::string nameOf(const NTXKRYAlgorithmFactory* p) { return p ? p->getInstanceName().c_str() : "<null>"; }

inline std::string attachedNames(const NTXKRYCompositeAlgorithmFactory& c) {
  std::string s;
  for (unsigned long i = 0; i < c.getAttributes().getAttachedCount(); ++i)
    s += (i ? "," : "") + nameOf(c.getAttributes().getAttached(i));
  return s;
}

// The provider the known-answer tables run on: the crypto-library provider a
// composite attaches in the mode NTXKIT_CRX_MODE names ("fips" or "standard").
// The composite lives as long as the process (its providers' attachments are not
// released after the library's own exit handlers ran).
inline const NTXKRYAlgorithmFactory& tableProvider() {
  static NTXKRYCompositeAlgorithmFactory* composite = new NTXKRYCompositeAlgorithmFactory;
  static const NTXKRYAlgorithmFactory* provider = [] {
    const char* mode = std::getenv("NTXKIT_CRX_MODE");
    const bool fips = mode && std::string(mode) == "fips";
    const NTXKRYAlgorithmFactory* p = composite->attachImpl(NTXKRYAttachInfo::CRX(false, fips, false, 0, 0, false));
    EXPECT_EQ(nameOf(p), fips ? "CRXFIPSKRYAlgorithmFactory" : "CRXKRYAlgorithmFactory");
    return p;
  }();
  return *provider;
}

// A folder for the openssl material of one case.
class TableDir {
 public:
  const KitTempDir& dir() const { return d_dir; }
  std::string file(const std::string& name) const { return d_dir.file(name); }
  void write(const std::string& name, const std::string& bytes) const { kitWriteFile(file(name), bytes); }
  std::string read(const std::string& name) const { return kitReadFile(file(name)); }
  std::string sh(const std::string& cmd) const { return kitSh(d_dir, cmd); }

 private:
  KitTempDir d_dir;
};

// The lines of a command's output.
inline std::vector<std::string> crxLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}
