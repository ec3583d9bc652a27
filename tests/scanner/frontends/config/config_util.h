// What the configuration library's tests share: a fixture installation in a temporary
// folder (root/bin with a program file and the schema, root/config with the properties
// files, root/install with the installation record) and a fresh configuration instance
// for every test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "scanner/frontends/config/VepCfg.h"
#include "scanner/scanner_testutil.h"

namespace cfgtest {

inline std::string DataFile(const char* name) { return std::string(VEPCFG_DATA_DIR) + "/" + name; }

// A configuration document: the root element naming the schema and the VEP element
// around the sections.
inline std::string Framed(const std::string& sections) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<QRN xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:noNamespaceSchemaLocation=\"vepcli.xsd\">\n"
         "    <VEP>\n" +
         sections + "    </VEP>\n</QRN>\n";
}

// The lines of a text.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

inline std::string Octal(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return "missing";
  char text[8];
  snprintf(text, sizeof text, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return text;
}

class Installation : public testing::Test {
 protected:
  void SetUp() override {
    VepCfg::cleanup();
    unsetenv("VEP_LOCALDIR");
    for (const char* sub : {"bin", "config", "install"}) mkdir((dir / sub).c_str(), 0755);
    ASSERT_TRUE(scannertest::WriteFile(dir / "bin/hwsurvey", "#!/bin/sh\n", 0755));
    ASSERT_TRUE(scannertest::WriteFile(dir / "bin/vepcli.xsd", scannertest::ReadFile(DataFile("vepcli.xsd"))));
  }
  void TearDown() override {
    VepCfg::cleanup();
    unsetenv("VEP_LOCALDIR");
  }
  std::string Program() const { return dir / "bin/hwsurvey"; }
  void WriteProperties(const std::string& text) { ASSERT_TRUE(scannertest::WriteFile(dir / "config/Vep.properties", text)); }
  void WriteTraceProperties(const std::string& text) {
    ASSERT_TRUE(scannertest::WriteFile(dir / "config/VepTrace.properties", text));
  }
  void WriteInstallType(const std::string& text) {
    ASSERT_TRUE(scannertest::WriteFile(dir / "install/vep_install.properties", text));
  }
  // Writes Vep.properties and makes the instance over it.
  void Load(const std::string& text) {
    WriteProperties(text);
    VepCfg::initialize(Program().c_str());
  }
  std::string Vep() const { return scannertest::ReadFile(dir / "config/Vep.properties"); }
  std::string Trace() const { return scannertest::ReadFile(dir / "config/VepTrace.properties"); }
  static std::string Key(const wchar_t* key) { return (const char*)VepCfg::getKey(String(key)); }
  static int Set(const wchar_t* key, const wchar_t* value) {
    String v(value);
    return VepCfg::setKey(String(key), v);
  }

  scannertest::TempDir dir{"vepcfg"};
};

}  // namespace cfgtest
