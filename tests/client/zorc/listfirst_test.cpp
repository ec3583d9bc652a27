// FILELIST of the commands that read stored names (RESTORE, RETRIEVE, EXPIRE, DELETE
// BACKUP, DELETE ARCHIVE), run by the real zorc against the stand-in: an odd first line
// (a NUL byte, a line longer than a name, an open quote, broken UTF-16) is a name like
// any other, and every later name is done.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/cu/cufs.h"
#include "common/fio/attrib.h"
#include "tests/common/restore_store.h"
#include "tests/common/standin_node.h"
#include "tests/common/standin_rows.h"
#include "zorc_proc.h"

namespace zorctest {
namespace {

// The odd first lines, each of its own kind, and the list that follows one.
struct BadFirst {
  const char* name;
  bool wide;         // the whole list in UTF-16 with its mark
  std::string line;  // without its line end
};

const std::vector<BadFirst>& badFirstLines() {
  static const std::vector<BadFirst> rows = {
      {"a NUL byte", false, std::string("/fs/d/n\0ul", 10)},
      {"a line of 1,280 characters", false, "/fs/d/" + std::string(1274, 'x')},
      {"an open quote", false, "\"/fs/d/open"},
      // A lone surrogate unit stands where the line's second character would be.
      {"broken UTF-16", true, "/\xED\xA0\x80" "fs/d/broken"},
  };
  return rows;
}

// text as UTF-16 little-endian with its mark; the three bytes ED A0 80 stand for the
// lone unit D800.
std::string listUtf16(const std::string& text) {
  std::string out = "\xff\xfe";
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, "\xED\xA0\x80") == 0) {
      out += std::string("\x00\xD8", 2);
      i += 2;
      continue;
    }
    out += text[i];
    out += '\0';
  }
  return out;
}

class ListFirstLine : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadCatalogue();
    tmp_ = std::make_unique<TestTempDir>("zorclist");
    src_ = tmp_->file("src");
    mkdir(src_.c_str(), 0755);
    mkdir((src_ + "/d").c_str(), 0755);
    names_ = {"/keep"};
    for (size_t k = 0; k < badFirstLines().size(); ++k)
      for (const char* half : {"a", "b"}) names_.push_back("/k" + std::to_string(k) + half);
    for (const std::string& n : names_) testWriteFile(src_ + "/d" + n, "bytes of " + n + "\n");
    srv_ = std::make_unique<Server>(tmp_->file("srv"), "");
    ASSERT_GT(srv_->port(), 0) << srv_->log();
    inst_ = std::make_unique<Install>(tmp_->file("inst"));
    inst_->Options(srv_->port(), "");
    Store();
  }
  // Every file of src/d as a backup version and as an archive copy of /fs/d.
  void Store() {
    auto signedOn = standintest::SignOnAt(srv_->port(), "secret1");
    ASSERT_NE(signedOn, nullptr);
    Sess_o* s = signedOn->sess.get();
    std::string fs = "/fs";
    char type[] = "EXT4";
    ASSERT_EQ(cuFSAdd(s, fs.data(), type, nullptr, 0, '/', 0, 100, 10), 0);
    ASSERT_EQ(cuFSQry(s, nullptr, fs.data(), 0), 0);
    fileSpaceInfo_t info{};
    uint32_t fsId = 0;
    int rc;
    while ((rc = cuGetFSQryResp(s, &info, sizeof info.fsName, sizeof info.fsType)) == 0) fsId = info.fsID;
    ASSERT_EQ(rc, 121);
    ASSERT_EQ(cuBeginTxn(s), 0);
    for (const std::string& n : names_) ASSERT_EQ(restorestore::StorePath(s, fsId, src_, "/d" + n), 0) << n;
    ASSERT_EQ(restorestore::CommitTxn(s), 0);
    ASSERT_EQ(cuBeginTxn(s), 0);
    for (const std::string& n : names_) {
      fileSpec_t* local = fmNewFileSpec(src_.c_str(), "/d", n.c_str());
      Attrib a;
      memset(&a, 0, sizeof a);
      ASSERT_EQ(fioGetAttrib(local, &a, 0), 0);
      fmDeleteFileSpec(local);
      std::string data;
      ASSERT_EQ(restorestore::BackupStream(src_, "/d" + n, &a, &data), 0);
      ASSERT_EQ(restorestore::StoreObject(s, fsId, "/d", n, a, data, 1, "copy"), 0) << n;
    }
    ASSERT_EQ(restorestore::CommitTxn(s), 0);
    s->sessClose();
  }
  // The list of kind k: its refused first line, then the two names of the kind.
  std::string ListPath(size_t k) const { return tmp_->file("list" + std::to_string(k)); }
  std::string List(size_t k) {
    const BadFirst& b = badFirstLines()[k];
    const std::string text = b.line + "\n/fs/d/k" + std::to_string(k) + "a\n/fs/d/k" + std::to_string(k) + "b\n";
    const std::string path = ListPath(k);
    testWriteFile(path, b.wide ? listUtf16(text) : text);
    return path;
  }
  Result Zorc(std::vector<std::string> args) {
    args.push_back("-password=secret1");
    args.push_back("-testflags=disableconsistentrc");
    return inst_->Run(args);
  }
  // The names the stopped server holds in repository repo (11 backup versions that are
  // active, 10 archive copies), in its own form ("/d/" and "keep").
  std::vector<std::string> Held(int repo) {
    srv_->stop();
    return standintest::InventoryRows(tmp_->file("srv") + "/data",
                                      "SELECT hl || ll FROM objects WHERE node = 'NODE1' AND repo = " +
                                          std::to_string(repo) + (repo == 11 ? " AND state = 1" : "") +
                                          " ORDER BY ll");
  }
  std::unique_ptr<TestTempDir> tmp_;
  std::unique_ptr<Server> srv_;
  std::unique_ptr<Install> inst_;
  std::string src_;
  std::vector<std::string> names_;
};

// Every later name is restored or retrieved; the run ends with 0 or 4.
TEST_F(ListFirstLine, RestoreAndRetrieveDoTheNamesAfterAnOddFirstLine) {
  for (const char* cmd : {"restore", "retrieve"}) {
    for (size_t k = 0; k < badFirstLines().size(); ++k) {
      const std::string dest = tmp_->file(std::string(cmd) + std::to_string(k));
      mkdir(dest.c_str(), 0755);
      Result r = Zorc({cmd, "-filelist=" + List(k), dest + "/"});
      const std::string row = std::string(cmd) + ", " + badFirstLines()[k].name;
      EXPECT_TRUE(r.code == 0 || r.code == 4) << row << "\n" << r.code << r.out << r.err;
      for (const char* half : {"a", "b"}) {
        const std::string n = "/k" + std::to_string(k) + half;
        EXPECT_EQ(testReadFile(dest + n), "bytes of " + n + "\n") << row << "\n" << r.out << r.err;
      }
    }
  }
}

// EXPIRE, DELETE BACKUP and DELETE ARCHIVE: the names after the odd first line are
// expired or deleted, the name no list gives is kept.
TEST_F(ListFirstLine, ExpireAndDeletesDoTheNamesAfterAnOddFirstLine) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int repo;
  } rows[] = {
      {"expire", {"expire"}, 11},
      {"delete backup", {"delete", "backup"}, 11},
      {"delete archive", {"delete", "archive"}, 10},
  };
  bool first = true;
  for (const Row& row : rows) {
    if (!first) SetUp();
    first = false;
    for (size_t k = 0; k < badFirstLines().size(); ++k) {
      std::vector<std::string> args = row.args;
      args.push_back("-filelist=" + List(k));
      args.push_back("-noprompt");
      Result r = Zorc(args);
      EXPECT_TRUE(r.code == 0 || r.code == 4) << row.name << ", " << badFirstLines()[k].name << "\n" << r.code
                                               << r.out << r.err;
    }
    EXPECT_EQ(Held(row.repo), std::vector<std::string>{"/d/keep"}) << row.name;
  }
}

}  // namespace
}  // namespace zorctest
