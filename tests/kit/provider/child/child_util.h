// Helpers of the child program that runs the provider plug-in's cases in a layout
// (kit_layout.h), linked only with the core library: the provider of the tables and
// a folder for their outside material.
#pragma once

#include <sstream>

#include "crx_test_util.h"
#include "kit_layout_child.h"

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
