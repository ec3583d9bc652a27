// What the inventory API's tests share: a log callback that records every message, an
// installation folder for the scanner programs (stand-in scripts, the stand-in software
// scanner, or a copy of the build tree's scanner folder), and a fixture vep.ini.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "scanner/base/VepIni.h"
#include "scanner/frontends/api/vepapi.h"
#include "scanner/scanner_testutil.h"

namespace apitest {

struct Message {
  int level;
  int logger;
  std::string function;
  std::string text;
};

class Recorder {
 public:
  static void Callback(int level, int logger, void* user, const char* function, const char* text) {
    static_cast<Recorder*>(user)->messages.push_back({level, logger, function, text});
  }
  // Whether a message of that level and label holds text.
  bool Has(int level, const std::string& function, const std::string& text) const {
    for (const Message& m : messages)
      if (m.level == level && m.function == function && m.text.find(text) != std::string::npos) return true;
    return false;
  }
  bool Holds(const std::string& text) const {
    for (const Message& m : messages)
      if (m.text.find(text) != std::string::npos) return true;
    return false;
  }
  std::string All() const {
    std::string out;
    for (const Message& m : messages)
      out += std::to_string(m.level) + " " + std::to_string(m.logger) + " " + m.function + ": " + m.text + "\n";
    return out;
  }
  std::vector<Message> messages;
};

inline std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }
inline std::string Narrow(const wchar_t* w) {
  std::string out;
  for (; w && *w; ++w) out += static_cast<char>(*w);
  return out;
}

// A test folder with bin (the scanner programs' folder) and tmp (the API's base); vep.ini
// is read from under the folder.
class ApiTest : public testing::Test {
 protected:
  void SetUp() override {
    mkdir((dir / "bin").c_str(), 0755);
    mkdir((dir / "tmp").c_str(), 0755);
    vepIniSetRoot(dir.path().c_str());
  }
  void TearDown() override { vepIniSetRoot(nullptr); }

  // The API context over bin, its temporary folder in tmp.
  VEPCtx* Context() {
    VEPCtx* ctx = nullptr;
    std::wstring bin = Wide(dir / "bin"), tmp = Wide(dir / "tmp");
    EXPECT_EQ(VEP_init("tester", Recorder::Callback, &log, tmp.c_str(), bin.c_str(), &ctx), 0);
    return ctx;
  }
  // A shell script as the named scanner program.
  void Script(const std::string& program, const std::string& body) {
    ASSERT_TRUE(scannertest::WriteFile(dir / ("bin/" + program), "#!/bin/sh\n" + body, 0755));
  }
  // The folders left in tmp.
  std::vector<std::string> LeftInTmp() {
    std::vector<std::string> out;
    for (const std::string& p : scannertest::FindPaths(scannertest::ShellQuote(dir / "tmp") + " -mindepth 1"))
      out.push_back(p.substr(dir.path().size()));
    return out;
  }

  scannertest::TempDir dir{"vepapi"};
  Recorder log;
};

}  // namespace apitest
