// A folder named as a virtual mount point is a file space of its own: zorc backs it up
// whole with INCREMENTAL, through the memory method and through the disk cache, whose
// default folder is the client's own and whose user-named folder stays.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/common/standin_rows.h"
#include "zorc_proc.h"

namespace zorctest {
namespace {

class VmpCache : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadCatalogue();
    tmp_ = std::make_unique<TestTempDir>("zorcvmp");
    srv_ = std::make_unique<Server>(tmp_->file("srv"), "");
    ASSERT_GT(srv_->port(), 0) << srv_->log();
    inst_ = std::make_unique<Install>(tmp_->file("inst"));
    vmp_ = tmp_->file("vmp");
    mkdir(vmp_.c_str(), 0755);
    mkdir((vmp_ + "/d1").c_str(), 0755);
    mkdir((vmp_ + "/d1/sub").c_str(), 0755);
    testWriteFile(vmp_ + "/a.txt", "alpha\n");
    testWriteFile(vmp_ + "/d1/f1", "one\n");
    testWriteFile(vmp_ + "/d1/sub/deep", std::string(70000, 'x'));
  }
  // zor.sys names the folder a virtual mount point, with the extra lines.
  void Options(const std::string& extra) {
    extra_ = extra;
    inst_->Options(srv_->port(), "   VIRTUALMOUNTPOINT " + vmp_ + "\n" + extra,
                   "STAGINGDIRECTORY " + tmp_->file("stage") + "\n");
  }
  Result Zorc(std::vector<std::string> args) {
    args.push_back("-password=secret1");
    return inst_->Run(args);
  }
  // The active backup versions of the file space, "path name", sorted (the server stopped).
  std::vector<std::string> Active() {
    srv_->stop();
    std::vector<std::string> rows = standintest::InventoryRows(
        tmp_->file("srv") + "/data",
        "SELECT o.hl || o.ll FROM objects o JOIN filespaces f ON f.node = o.node AND f.fsid = o.fsid "
        "WHERE o.node = 'NODE1' AND o.state = 1 AND o.repo = 11 AND f.name = '" + vmp_ + "'");
    std::sort(rows.begin(), rows.end());
    return rows;
  }
  std::vector<std::string> CompleteDates() {
    return standintest::InventoryRows(tmp_->file("srv") + "/data",
                                      "SELECT length(back_complete) FROM filespaces WHERE node = 'NODE1' AND name = '" +
                                          vmp_ + "'");
  }
  // A second server on the same inventory, named in the options.
  void Restart() {
    srv_ = std::make_unique<Server>(tmp_->file("srv"), "");
    ASSERT_GT(srv_->port(), 0) << srv_->log();
    Options(extra_);
  }
  std::string cacheFolder() const { return tmp_->file("stage") + "/KVT/.KvtCacheDir"; }
  std::unique_ptr<TestTempDir> tmp_;
  std::unique_ptr<Server> srv_;
  std::unique_ptr<Install> inst_;
  std::string vmp_;
  std::string extra_;
};

const std::vector<std::string> kWholeVmp = {"/", "/a.txt", "/d1", "/d1/f1", "/d1/sub", "/d1/sub/deep"};
const std::vector<std::string> kAfterDelete = {"/", "/a.txt", "/d1", "/d1/sub", "/d1/sub/deep"};

// The whole virtual mount point through each comparison method, then once more after a
// file was deleted: it is expired, and the file space gets its completion date.
TEST_F(VmpCache, AnIncrementalOfAVirtualMountPointBacksUpItsWholeFileSpace) {
  struct Row {
    const char* name;
    std::string extra;
  } rows[] = {{"memory", ""}, {"disk cache", "   MEMORYEFFICIENTBACKUP DISKCACHEMETHOD\n"}};
  for (const Row& row : rows) {
    SetUp();
    Options(row.extra);
    Result r = Zorc({"incremental", vmp_});
    EXPECT_EQ(r.code, 0) << row.name << "\n" << r.out << r.err;
    EXPECT_EQ(r.err, "") << row.name;
    EXPECT_EQ(Active(), kWholeVmp) << row.name << "\n" << r.out;
    EXPECT_EQ(CompleteDates(), std::vector<std::string>{"7"}) << row.name;
    Restart();
    ASSERT_EQ(unlink((vmp_ + "/d1/f1").c_str()), 0);
    r = Zorc({"incremental", vmp_});
    EXPECT_EQ(r.code, 0) << row.name << "\n" << r.out << r.err;
    EXPECT_EQ(Active(), kAfterDelete) << row.name << "\n" << r.out;
    struct stat st;
    EXPECT_NE(lstat((vmp_ + "/.KvtCacheDir").c_str(), &st), 0) << row.name << ": nothing in the file space";
    EXPECT_NE(lstat(cacheFolder().c_str(), &st), 0) << row.name << ": the client's emptied folder is gone";
  }
}

// The disk cache's folder (the file space's own without DISKCACHELOCATION): one that is
// a link is not used; the run names the failure and ends with its code instead of
// writing where the link points.
TEST_F(VmpCache, TheDiskCacheNeverUsesAFolderThatIsALink) {
  Options("   MEMORYEFFICIENTBACKUP DISKCACHEMETHOD\n");
  const std::string target = tmp_->file("target");
  mkdir(target.c_str(), 0700);
  const std::string folder = vmp_ + "/.KvtCacheDir";
  ASSERT_EQ(symlink(target.c_str(), folder.c_str()), 0);
  Result r = Zorc({"incremental", vmp_});
  EXPECT_EQ(r.code, 12) << r.out << r.err;
  EXPECT_NE(r.out.find(Msg(41201, vmp_.c_str(), "", "")), std::string::npos) << r.out << r.err;
  EXPECT_TRUE(std::filesystem::is_empty(target));
  EXPECT_TRUE(std::filesystem::is_symlink(folder));
}

// A listed mount point that cannot serve (gone, a link without FOLLOWSYMBOLIC, a file)
// is refused by its name and nothing of it is stored; the command says it failed.
TEST_F(VmpCache, AnUnusableVirtualMountPointIsRefusedByName) {
  const std::string target = tmp_->file("target");
  mkdir(target.c_str(), 0755);
  testWriteFile(target + "/inside", "x");
  struct Row {
    const char* name;
    std::function<void(const std::string&)> make;
  } rows[] = {
      {"gone", [](const std::string&) {}},
      {"link", [&](const std::string& p) { ASSERT_EQ(symlink(target.c_str(), p.c_str()), 0); }},
      {"file", [](const std::string& p) { testWriteFile(p, "x"); }},
  };
  for (const Row& row : rows) {
    vmp_ = tmp_->file(std::string("vmp-") + row.name);
    row.make(vmp_);
    Options("");
    Result r = Zorc({"incremental", vmp_, "-testflags=disableconsistentrc"});
    EXPECT_EQ(r.code, 4) << row.name << "\n" << r.out << r.err;
    EXPECT_NE(r.err.find(Msg(1837, vmp_.c_str())), std::string::npos) << row.name << "\n" << r.err;
  }
  EXPECT_EQ(Active(), std::vector<std::string>{});
  const std::vector<std::string> none = standintest::InventoryRows(
      tmp_->file("srv") + "/data", "SELECT COUNT(*) FROM objects WHERE node = 'NODE1'");
  EXPECT_EQ(none, std::vector<std::string>{"0"});
}

}  // namespace
}  // namespace zorctest
