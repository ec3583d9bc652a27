// zorc with the real NAS plug-in alone in its plug-in folder against the stand-in, whose
// node NODE1 has a filer of three file systems standing for test folders: backups that
// the server's data mover carries out, restores into another file system, queries,
// differentials, results of failed processes, the file-space delete and the load of an
// image's table of contents.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/client/zorc/zorc_proc.h"
#include "tests/common/standin_rows.h"
#include "tests/common/test_files.h"

namespace filertest {
namespace {

using zorctest::Msg;
using zorctest::Result;

// Equal trees: "diff -r" of the two folders finds nothing.
int DiffTrees(const std::string& a, const std::string& b) {
  pid_t pid = fork();
  if (pid == 0) {
    execlp("diff", "diff", "-r", a.c_str(), b.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class FilerZorc : public ::testing::Test {
 protected:
  void SetUp() override { zorctest::LoadCatalogue(); }
  // The folders of the filer: /vol1 with random files, a subfolder, an empty file and one
  // of 5 MiB; /vol2 and /vol3 empty.
  bool Start(const std::string& config = "") {
    namespace fs = std::filesystem;
    tmp_ = std::make_unique<TestTempDir>("filerzorc");
    vol1_ = tmp_->file("vol1");
    vol2_ = tmp_->file("vol2");
    vol3_ = tmp_->file("vol3");
    for (const std::string& d : {vol1_, vol2_, vol3_}) fs::create_directories(d);
    fs::create_directories(vol1_ + "/sub/deeper");
    testWriteFile(vol1_ + "/a.txt", zorctest::testRandomBytes(1000, 1));
    testWriteFile(vol1_ + "/sub/b.bin", zorctest::testRandomBytes(70000, 2));
    testWriteFile(vol1_ + "/sub/deeper/c", zorctest::testRandomBytes(10, 3));
    testWriteFile(vol1_ + "/empty", "");
    testWriteFile(vol1_ + "/big", zorctest::testRandomBytes(5 << 20, 4));
    config_ = "add_funcbits = 22 37\nremote_polls = 2\nfiler NODE1 /vol1 WAFL " + vol1_ + "\nfiler NODE1 /vol2 WAFL " +
              vol2_ + "\nfiler NODE1 /vol3 EXT " + vol3_ + "\n" + config;
    srv_ = std::make_unique<zorctest::Server>(tmp_->file("srv"), config_);
    if (srv_->port() <= 0) return false;
    inst_ = std::make_unique<zorctest::Install>(tmp_->file("inst"));
    inst_->Options(srv_->port(), "   NASNODENAME NODE1\n",
                   getenv("FILER_DEBUG") ? "TRACEFILE " + tmp_->file("trace.txt") + "\nTRACEFLAGS API APPL NAS\n" : "");
    const std::string plugins = inst_->dir() + "/plugins";
    fs::create_directory(plugins);
    chmod(plugins.c_str(), 0755);
    fs::copy_file(FILER_PLUGIN, plugins + "/libPiFiler.so");
    chmod((plugins + "/libPiFiler.so").c_str(), 0755);
    return true;
  }
  Result Zorc(std::vector<std::string> args, const std::string& input = "") {
    args.push_back("-password=secret1");
    args.push_back("-testflags=disableconsistentrc,enablescriptinput");
    return inst_->Run(args, "\nsecret1\n" + input);
  }
  // Rows of the stand-in's inventory: the server is stopped for the read and started again.
  std::vector<std::string> Rows(const std::string& sql) {
    srv_->stop();
    std::vector<std::string> rows = standintest::InventoryRows(tmp_->file("srv") + "/data", sql);
    EXPECT_TRUE(srv_->StartAgain(config_));
    return rows;
  }
  std::string config_;

  std::unique_ptr<TestTempDir> tmp_;
  std::unique_ptr<zorctest::Server> srv_;
  std::unique_ptr<zorctest::Install> inst_;
  std::string vol1_, vol2_, vol3_;
};

TEST_F(FilerZorc, AFullBackupIsListedAndRestoresIntoAnotherFileSystem) {
  ASSERT_TRUE(Start());
  Result b = Zorc({"backup", "nas", "-mode=full", "/vol1"});
  ASSERT_EQ(b.code, 0) << b.out << b.err << srv_->log();
  if (getenv("FILER_DEBUG")) {
    for (auto& r : Rows("select * from filespaces")) fprintf(stderr, "FS %s\n", r.c_str());
    for (auto& r : Rows("select id,node,fsid,objtype,hl,ll,state,content_len from objects")) fprintf(stderr, "OBJ %s\n", r.c_str());
  }
  Result q = Zorc({"query", "backup", "-class=nas"});
  EXPECT_EQ(q.code, 0) << q.out << q.err;
  EXPECT_NE(q.out.find("  A  /vol1"), std::string::npos) << q.out;
  Result f = Zorc({"query", "filespace", "-class=nas"});
  EXPECT_EQ(f.code, 0) << f.out << f.err;
  EXPECT_NE(f.out.find("WAFL     /vol1"), std::string::npos) << "the type without its API: prefix\n" << f.out;
  if (getenv("FILER_DEBUG")) fprintf(stderr, "%s", testReadFile(tmp_->file("trace.txt")).c_str());
  Result r = Zorc({"restore", "nas", "/vol1", "/vol2"}, "y\n");
  ASSERT_EQ(r.code, 0) << r.out << r.err << srv_->log();
  EXPECT_EQ(DiffTrees(vol1_, vol2_), 0);
}

}  // namespace
}  // namespace filertest
