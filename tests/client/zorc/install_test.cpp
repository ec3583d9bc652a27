// `cmake --install` of this build into a folder of the test's own: the layout the programs
// search, and the installed zorc with the installed stand-in, configured from the sample
// options files, backing a tree up and getting it back.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "zorc_proc.h"

namespace zorctest {
namespace {

// Runs a shell command; its output in *out, its exit code back.
int InstallShell(const std::string& cmd, std::string* out) {
  out->clear();
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
  int st = pclose(p);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) text.replace(at, from.size(), to);
  return text;
}

class Installed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    LoadCatalogue();
    tmp_ = new TestTempDir("zorcinst");
    prefix_ = tmp_->file("prefix");
    installRc_ = InstallShell(std::string("'") + ZOR_CMAKE_COMMAND + "' --install '" + ZOR_BUILD_DIR + "' --prefix '" +
                                  prefix_ + "'",
                              &installOut_);
  }
  static void TearDownTestSuite() {
    delete tmp_;
    tmp_ = nullptr;
  }
  void SetUp() override { ASSERT_EQ(installRc_, 0) << installOut_; }
  static std::string bin() { return prefix_ + "/bin"; }
  static inline TestTempDir* tmp_ = nullptr;
  static inline std::string prefix_, installOut_;
  static inline int installRc_ = -1;
};

TEST_F(Installed, LaysTheClientDirectoryOutAsTheProgramsSearchIt) {
  namespace fs = std::filesystem;
  for (const char* f : {"bin/zorc", "bin/zorswitch", "bin/zortca", "bin/zoradmc", "bin/libntx8crxs_64.so", "bin/libsec.so",
                        "bin/libntx8ssl_64.so", "bin/libzorapi64.so", "bin/plugins/libPiImage.so", "bin/N/crx/crxlib/libcrxlib083.so", "bin/C/crx/crxlib/libcrxlib082.so",
                        "bin/EN_US/zorclientV3.cat", "bin/EN_US/zorc.hlp", "bin/zor.sys.smp", "bin/zor.opt.smp", "server/storage-standin",
                        "server/standin.cfg.smp", "bin/libzorapi64.so", "bin/plugins/libPiFiler.so"})
    EXPECT_TRUE(fs::is_regular_file(prefix_ + "/" + f)) << f << "\n" << installOut_;
  const char* const programs[] = {"bin/zorc",    "bin/zortca",  "bin/zorswitch",        "bin/zoradmc",
                                  "bin/zorcad",  "bin/zoragent", "bin/zortrace", "bin/ntx8capicmd_64",
                                  "server/storage-standin"};
  for (const char* p : programs) EXPECT_EQ(access((prefix_ + "/" + p).c_str(), X_OK), 0) << p;
  // Every installed program and library finds each library it links.
  for (auto it = fs::recursive_directory_iterator(prefix_); it != fs::recursive_directory_iterator(); ++it) {
    if (!it->is_regular_file() || it->is_symlink()) continue;
    const std::string path = it->path().string();
    const bool program = access(path.c_str(), X_OK) == 0;
    if (!program && path.size() > 3 && path.compare(path.size() - 3, 3, ".so") != 0) continue;
    char magic[4] = {};
    std::ifstream(path, std::ios::binary).read(magic, sizeof magic);
    if (std::string(magic, 4) != "\x7f" "ELF") continue;
    std::string deps;
    InstallShell("env -u LD_LIBRARY_PATH ldd '" + path + "'", &deps);
    EXPECT_EQ(deps.find("not found"), std::string::npos) << path << "\n" << deps;
  }
  // The client finds its libraries beside itself, never in the build tree.
  std::string dyn;
  ASSERT_EQ(InstallShell("readelf -d '" + bin() + "/zorc'", &dyn), 0) << dyn;
  EXPECT_NE(dyn.find("[$ORIGIN]"), std::string::npos) << dyn;
  EXPECT_EQ(dyn.find(ZOR_BUILD_DIR), std::string::npos) << dyn;
  // The NAS plug-in finds the API library in the client directory above its folder.
  ASSERT_EQ(InstallShell("readelf -d '" + bin() + "/plugins/libPiFiler.so'", &dyn), 0) << dyn;
  EXPECT_NE(dyn.find("[$ORIGIN/..]"), std::string::npos) << dyn;
  EXPECT_EQ(dyn.find(ZOR_BUILD_DIR), std::string::npos) << dyn;
  // The agent is set-uid root exactly when the install ran as root.
  struct stat st {};
  ASSERT_EQ(stat((bin() + "/zortca").c_str(), &st), 0);
  if (geteuid() == 0) {
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 07777, 04755u);
  } else {
    EXPECT_EQ(st.st_mode & S_ISUID, 0u);
  }
}

TEST_F(Installed, SampleOptionsBackUpAndRestoreWithTheInstalledPrograms) {
  Server srv(tmp_->file("srv"), "", prefix_ + "/server/storage-standin");
  ASSERT_GT(srv.port(), 0) << srv.log();
  Install inst(bin(), Install::Existing{});
  // The samples, with the server's port and a node of its password file.
  std::string sys = testReadFile(bin() + "/zor.sys.smp");
  ASSERT_NE(sys.find("1500"), std::string::npos) << sys;
  sys = Replaced(Replaced(sys, "1500", std::to_string(srv.port())), "MYNODE", "NODE1");
  ASSERT_TRUE(testWriteFile(bin() + "/zor.sys", sys));
  ASSERT_TRUE(testWriteFile(bin() + "/zor.opt", testReadFile(bin() + "/zor.opt.smp")));

  const std::string src = tmp_->file("tree"), dst = tmp_->file("back");
  std::filesystem::create_directories(src + "/sub");
  ASSERT_TRUE(testWriteFile(src + "/a.txt", "first file\n"));
  ASSERT_TRUE(testWriteFile(src + "/sub/b.bin", testRandomBytes(70000, 7)));

  Result r = inst.Run({"incremental", src + "/", "-subdir=yes", "-password=secret1"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Total number of objects backed up:"), std::string::npos) << r.out;
  r = inst.Run({"query", "backup", src + "/*", "-subdir=yes", "-password=secret1"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(src + "/sub/b.bin"), std::string::npos) << r.out;
  r = inst.Run({"restore", src + "/*", dst + "/", "-subdir=yes", "-password=secret1"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(testReadFile(dst + "/tree/a.txt"), "first file\n") << r.out;
  EXPECT_EQ(testReadFile(dst + "/tree/sub/b.bin"), testRandomBytes(70000, 7)) << r.out;
  // The installed help file is the one zorc finds.
  r = inst.Run({"help", "query", "backup"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("Lists backup versions"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace zorctest
