// A layout of installed kit files in a temporary folder: the core library, its system
// library, the child test program and the plug-ins a case asks for, as they would lie
// in one installation directory.  The child program finds the core library beside
// itself, so the registry loads plug-ins from this folder only.  Each case runs in a
// process of its own: the composite provider's explicit-FIPS flag and default
// providers are process-wide and never reset.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kit_test_util.h"

class KitLayout {
 public:
  KitLayout() {
    place(ZOR_KIT_LIB_DIR "/libntx8cms_64.so");
    place(ZOR_KIT_LIB_DIR "/libntx8sys_64.so");
    place(ZOR_KIT_LAYOUT_DIR "/ntxkit_kry_child");
  }

  // A stand-in plug-in by its short name ("ntx8kcrx" -> libntx8kcrx_64.so).
  void addStandin(const std::string& shortName) { place(ZOR_KIT_LAYOUT_DIR "/lib" + shortName + "_64.so"); }
  // Any file, under its own name.
  void place(const std::string& from) {
    const std::filesystem::path to = std::filesystem::path(d_dir.path()) / std::filesystem::path(from).filename();
    std::error_code ec;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    EXPECT_FALSE(ec) << "copying " << from << ": " << ec.message();
  }
  std::string file(const std::string& name) const { return d_dir.file(name); }
  const std::string& path() const { return d_dir.path(); }

  struct Result {
    int status;
    std::string output;
  };
  // Runs the child's test KryLayout.<name> with a clean environment plus env (NAME=VALUE
  // words), NTXKIT_TEST_DIR (this folder) and NTXKIT_TEST_LOG (its file "log"); the
  // sanitizers' settings pass through.
  Result run(const std::string& name, const std::vector<std::string>& env = {}) const {
    std::string cmd = "env -i NTXKIT_TEST_DIR='" + path() + "' NTXKIT_TEST_LOG='" + file("log") + "'";
    for (const char* v : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
      if (const char* value = std::getenv(v)) cmd += std::string(" ") + v + "='" + value + "'";
    for (const std::string& e : env) cmd += " '" + e + "'";
    cmd += " '" + file("ntxkit_kry_child") + "' --gtest_filter='KryLayout." + name + "' 2>&1";
    Result r{0, ""};
    r.output = kitRun(cmd, &r.status);
    return r;
  }

 private:
  KitTempDir d_dir;
};

// The case passed and was the only one run.
inline void kitExpectCase(const KitLayout::Result& r) {
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("[  PASSED  ] 1 test."), std::string::npos) << r.output;
}
