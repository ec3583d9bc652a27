// Long entries of a backup FILELIST, run by the real zorc against the stand-in: the list
// takes entries of up to 1,536 characters, plain, quoted or with QUOTESARELITERAL, and
// each becomes a backup operand, whose canonical form (".", "//" and ".." resolved)
// holds at most 1,279 bytes; one character more is refused by its line.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/common/standin_rows.h"
#include "zorc_proc.h"

namespace zorctest {
namespace {

class LongListEntries : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadCatalogue();
    tmp_ = std::make_unique<TestTempDir>("zorclong");
    // A server that takes paths longer than 1,024 bytes.
    srv_ = std::make_unique<Server>(tmp_->file("srv"), "add_funcbits 40\n");
    ASSERT_GT(srv_->port(), 0) << srv_->log();
    inst_ = std::make_unique<Install>(tmp_->file("inst"));
    root_ = tmp_->file("t");
    mkdir(root_.c_str(), 0755);
  }
  // A name of exactly n characters for the file root/f: the folder repeated as "./".
  std::string PaddedName(size_t n) const {
    std::string name = root_ + "/";
    while (name.size() + 2 + 1 <= n) name += "./";
    if (name.size() + 1 < n) name += "/";  // an odd length: one more "/"
    return name + "f";
  }
  // The names of the stopped server's active backup versions below the tree.
  std::vector<std::string> Stored() {
    srv_->stop();
    std::vector<std::string> out;
    for (const std::string& r : standintest::InventoryRows(
             tmp_->file("srv") + "/data",
             "SELECT f.name || o.hl || o.ll FROM objects o JOIN filespaces f ON f.node = o.node AND f.fsid = o.fsid "
             "WHERE o.node = 'NODE1' AND o.state = 1 AND o.repo = 11 AND o.objtype = 1 ORDER BY 1")) {
      // The file space's name and the object's path meet with a "/" on either side.
      std::string name = r;
      for (size_t at; (at = name.find("//")) != std::string::npos;) name.erase(at, 1);
      out.push_back(name);
    }
    return out;
  }
  std::unique_ptr<TestTempDir> tmp_;
  std::unique_ptr<Server> srv_;
  std::unique_ptr<Install> inst_;
  std::string root_;
};

TEST_F(LongListEntries, EntriesUpToTheListsLimitNameTheirObject) {
  struct Row {
    const char* name;
    size_t length;
    bool quoted;   // the entry written in double quotes
    bool literal;  // QUOTESARELITERAL yes
    bool backedUp;
  } rows[] = {
      {"1,279 characters", 1279, false, false, true},
      {"1,280 characters", 1280, false, false, true},
      {"exactly 1,536 characters", 1536, false, false, true},
      {"1,534 characters in quotes", 1534, true, false, true},
      {"1,280 characters, quotes literal", 1280, false, true, true},
      {"1,536 characters, quotes literal", 1536, false, true, true},
      {"1,537 characters", 1537, false, false, false},
      {"1,537 characters, quotes literal", 1537, false, true, false},
  };
  for (const Row& row : rows) {
    SetUp();
    inst_->Options(srv_->port(), "", row.literal ? "QUOTESARELITERAL YES\n" : "");
    ASSERT_TRUE(testWriteFile(root_ + "/f", "named\n"));
    const std::string entry = PaddedName(row.length);
    ASSERT_EQ(entry.size(), row.length);
    const std::string list = tmp_->file("list");
    testWriteFile(list, (row.quoted ? "\"" + entry + "\"" : entry) + "\n");
    Result r = inst_->Run({"selective", "-filelist=" + list, "-password=secret1", "-testflags=disableconsistentrc"});
    EXPECT_EQ(r.code, row.backedUp ? 0 : 4) << row.name << "\n" << r.out << r.err;
    EXPECT_EQ(Stored(), row.backedUp ? std::vector<std::string>{root_ + "/f"} : std::vector<std::string>{})
        << row.name << "\n" << r.out << r.err;
    if (!row.backedUp) {
      const std::string where = list + ", line 1";
      EXPECT_NE(r.out.find(Msg(40628, where.c_str(), "", "")), std::string::npos) << row.name << "\n" << r.out;
    }
  }
}

// An entry whose canonical name is longer than a backup operand may be is refused as
// too long (128), not as an object that is not there.
TEST_F(LongListEntries, AnEntryTooLongAsAnOperandIsRefusedAsTooLong) {
  std::string dir = root_;
  while (dir.size() < 1300) {
    dir += "/" + std::string(200, 'd');
    mkdir(dir.c_str(), 0755);
  }
  ASSERT_TRUE(testWriteFile(dir + "/f", "deep\n"));
  const std::string entry = dir + "/f", list = tmp_->file("list");
  ASSERT_LE(entry.size(), 1536u);
  for (bool literal : {false, true}) {
    inst_->Options(srv_->port(), "", literal ? "QUOTESARELITERAL YES\n" : "");
    testWriteFile(list, entry + "\n");
    Result r = inst_->Run({"selective", "-filelist=" + list, "-password=secret1", "-testflags=disableconsistentrc"});
    EXPECT_EQ(r.code, 4) << literal << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find(Msg(40628, entry.c_str(), "", "")), std::string::npos) << literal << "\n" << r.out;
  }
}

// A file in a folder whose path is longer than the 1,024 bytes a backup takes (this client
// announces no longer paths) is not sent: it is reported by name as too long and fails the
// command, whether it is the operand itself (its path too long, 128) or met in a walk of the
// tree (the folder too long to scan, 119).
TEST_F(LongListEntries, AFileInAFolderTooDeepToScanIsReportedAndFails) {
  struct Row {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the file, "^" for the tree
    const char* reported;           // "@" the file, "/" its folder
    int msg;
  } rows[] = {
      {"a selective of the file", {"selective", "@"}, "@", 40628},
      {"an incremental of the file", {"incremental", "@"}, "@", 40628},
      {"a selective of the tree", {"selective", "^", "-subdir=yes"}, "/", 40619},
      {"an incremental of the tree", {"incremental", "^", "-subdir=yes"}, "/", 40619},
  };
  for (const Row& row : rows) {
    SetUp();
    inst_->Options(srv_->port(), "");
    std::string dir = root_;
    while (dir.size() <= 1024) {
      dir += "/" + std::string(200, 'd');
      ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    }
    const std::string file = dir + "/f";
    ASSERT_TRUE(testWriteFile(file, "deep\n"));
    std::vector<std::string> args;
    for (const std::string& a : row.args) args.push_back(a == "@" ? file : a == "^" ? root_ + "/" : a);
    args.push_back("-password=secret1");
    Result r = inst_->Run(args);
    const std::string reported = *row.reported == '@' ? file : dir;
    EXPECT_EQ(r.code, 12) << row.name << "\n" << r.out << r.err;
    EXPECT_NE(r.out.find(Msg(row.msg, reported.c_str(), "", "")), std::string::npos) << row.name << "\n" << r.out;
    EXPECT_EQ(Stored(), std::vector<std::string>{}) << row.name;
  }
}

}  // namespace
}  // namespace zorctest
