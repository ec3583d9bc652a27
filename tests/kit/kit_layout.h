// A layout of installed kit files in a temporary folder: the core library, its system
// library, the child test program and the plug-ins a case asks for, as they would lie
// in one installation directory.  The child program finds the core library beside
// itself, so the registry loads plug-ins from this folder only.  Each case runs in a
// process of its own: the composite provider's explicit-FIPS flag and default
// providers are process-wide and never reset.
//
// With addProvider the folder holds the real provider plug-in and the crypto binding
// with crxlayout's choice of crypto library builds in N/ and C/ beside it (both, one,
// none, or the fixture builds that lack an entry or carry an old version).
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "crxlayout.h"
#include "kit_test_util.h"

class KitLayout {
 public:
  // child: the test program the cases run in (in the layout parts' folder); suite: the
  // test suite of its cases.
  explicit KitLayout(const std::string& child = "ntxkit_kry_child", const std::string& suite = "KryLayout")
      : d_child(child), d_suite(suite) {
    place(ZOR_KIT_LIB_DIR "/libntx8cms_64.so");
    place(ZOR_KIT_LIB_DIR "/libntx8sys_64.so");
    place(ZOR_KIT_LAYOUT_DIR "/" + child);
  }

  // A stand-in plug-in by its short name ("ntx8kcrx" -> libntx8kcrx_64.so).
  void addStandin(const std::string& shortName) { place(ZOR_KIT_LAYOUT_DIR "/lib" + shortName + "_64.so"); }
  // The provider plug-in, the crypto binding and the chosen builds.
  void addProvider(crxlayout::Builds builds = {}) {
    place(ZOR_KIT_LIB_DIR "/libntx8kcrx_64.so");
    place(ZOR_KIT_LIB_DIR "/libntx8crxs_64.so");
    addBuild(builds.newBuild, "N", "libcrxlib083.so");
    addBuild(builds.classicBuild, "C", "libcrxlib082.so");
  }
  // Any file, under its own name (or at the path rel inside the folder).
  void place(const std::string& from, const std::string& rel = std::string()) {
    const std::filesystem::path to = std::filesystem::path(d_dir.path()) /
                                     (rel.empty() ? std::filesystem::path(from).filename() : std::filesystem::path(rel));
    std::error_code ec;
    std::filesystem::create_directories(to.parent_path(), ec);
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
    EXPECT_FALSE(ec) << "copying " << from << ": " << ec.message();
  }
  std::string file(const std::string& name) const { return d_dir.file(name); }
  const std::string& path() const { return d_dir.path(); }

  struct Result {
    int status;
    std::string output;
  };
  // Runs the child's test <suite>.<name> with a clean environment (PATH the system's
  // folders) plus env (NAME=VALUE words), NTXKIT_TEST_DIR (this folder) and
  // NTXKIT_TEST_LOG (its file "log"); the sanitizers' settings pass through.
  Result run(const std::string& name, const std::vector<std::string>& env = {}) const {
    std::string cmd = "env -i PATH=/usr/bin:/bin NTXKIT_TEST_DIR='" + path() + "' NTXKIT_TEST_LOG='" + file("log") + "'";
    for (const char* v : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
      if (const char* value = std::getenv(v)) cmd += std::string(" ") + v + "='" + value + "'";
    for (const std::string& e : env) cmd += " '" + e + "'";
    cmd += " '" + file(d_child) + "' --gtest_filter='" + d_suite + "." + name + "' 2>&1";
    Result r{0, ""};
    r.output = kitRun(cmd, &r.status);
    return r;
  }

 private:
  void addBuild(crxlayout::Build b, const char* sub, const char* name) {
    const std::string rel = std::string(sub) + "/crx/crxlib/" + name;
    switch (b) {
      case crxlayout::Build::Regular: place(crxlayout::builtLibDir() + "/" + rel, rel); break;
      case crxlayout::Build::Missing: place(crxlayout::fixtureDir() + "/missing/" + rel, rel); break;
      case crxlayout::Build::Old: place(crxlayout::fixtureDir() + "/old/" + rel, rel); break;
      case crxlayout::Build::None: break;
    }
  }
  KitTempDir d_dir;
  std::string d_child;
  std::string d_suite;
};

// The case passed and was the only one run.
inline void kitExpectCase(const KitLayout::Result& r) {
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("[  PASSED  ] 1 test."), std::string::npos) << r.output;
}
