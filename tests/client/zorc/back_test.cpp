// INCREMENTAL, SELECTIVE and ARCHIVE run by the real zorc against the stand-in: what
// the program prints, its exit status and what the stand-in's inventory holds after.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/common/standin_rows.h"
#include "zorc_proc.h"

namespace zorctest {
namespace {

// One stand-in (with its configuration) and one install folder per test, so that each
// test reads an inventory of its own once the server has stopped.
class BackCmds : public ::testing::Test {
 protected:
  void SetUp() override { LoadCatalogue(); }
  // Starts the server with extra configuration lines and makes the tree.
  bool Start(const std::string& config = "", const std::string& sysExtra = "") {
    srv_ = std::make_unique<Server>(tmp_.file("srv"), config);
    if (srv_->port() <= 0) return false;
    inst_ = std::make_unique<Install>(tmp_.file("inst"));
    inst_->Options(srv_->port(), sysExtra);
    root_ = tmp_.file("tree");
    mkdir(root_.c_str(), 0755);
    backMake("a.txt", "alpha\n");
    backMake("empty", "");
    mkdir((root_ + "/d1").c_str(), 0755);
    backMake("d1/f1", "one\n");
    backMake("d1/name with blanks", "blanks\n");
    mkdir((root_ + "/d1/sub").c_str(), 0755);
    backMake("d1/sub/deep", std::string(70000, 'x'));
    return true;
  }
  void backMake(const std::string& rel, const std::string& text) { testWriteFile(root_ + "/" + rel, text); }
  Result Zorc(std::vector<std::string> args, const std::string& input = "") {
    args.push_back("-password=secret1");
    return inst_->Run(args, input);
  }
  // Stops the server: its inventory can be read from then on.
  void Stop() { srv_->stop(); }
  // Rows of the stopped server's inventory.
  std::vector<std::string> Rows(const std::string& sql) const {
    return standintest::InventoryRows(tmp_.file("srv") + "/data", sql);
  }
  // Active versions of the repository (11 backup, 12 archive) below the tree, as names
  // relative to it ("." for the tree itself), sorted.
  std::vector<std::string> StoredBelowTree(int repo = 11) const {
    std::vector<std::string> out;
    for (const std::string& r : Rows("SELECT hl || '|' || ll FROM objects WHERE node = 'NODE1' AND state = 1 AND "
                                     "repo = " + std::to_string(repo))) {
      const size_t bar = r.find('|');
      std::string hl = r.substr(0, bar), ll = r.substr(bar + 1);
      if (!hl.empty() && hl.back() == '/' && !ll.empty() && ll[0] == '/') hl.pop_back();
      const std::string name = hl + ll;
      const std::string rel = treeRel();
      if (name == rel) out.push_back(".");
      else if (name.compare(0, rel.size() + 1, rel + "/") == 0) out.push_back(name.substr(rel.size() + 1));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // The tree's name below its mount point.
  std::string treeRel() const {
    std::string best = "/";
    FILE* m = fopen("/proc/self/mounts", "r");
    char dev[4096], dir[4096];
    while (m && fscanf(m, "%4095s %4095s %*[^\n]", dev, dir) == 2) {
      const std::string d = dir;
      if ((root_.compare(0, d.size(), d) == 0 && (root_.size() == d.size() || root_[d.size()] == '/' || d == "/")) &&
          d.size() > best.size())
        best = d;
    }
    if (m) fclose(m);
    return best == "/" ? root_ : root_.substr(best.size());
  }
  TestTempDir tmp_{"zorcback"};
  std::unique_ptr<Server> srv_;
  std::unique_ptr<Install> inst_;
  std::string root_;
};

TEST_F(BackCmds, IncrementalOfATreeStoresEveryObject) {
  ASSERT_TRUE(Start());
  Result r = Zorc({"incremental", root_ + "/", "-subdir=yes"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  Stop();
  std::string rows;
  for (auto& s : StoredBelowTree()) rows += s + "\n";
  EXPECT_EQ(rows, ".\na.txt\nd1\nd1/f1\nd1/name with blanks\nd1/sub\nd1/sub/deep\nempty\n") << r.out;
}

}  // namespace
}  // namespace zorctest
