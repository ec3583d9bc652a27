// zorc with the real NAS plug-in alone in its plug-in folder against the stand-in, whose
// node NODE1 has a filer of three file systems standing for test folders: backups that
// the server's data mover carries out, restores into another file system, queries,
// differentials, results of failed processes, the file-space delete and the load of an
// image's table of contents.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/cu/curemote.h"
#include "common/cu/cutxn.h"
#include "tests/client/zorc/zorc_proc.h"
#include "tests/common/standin_node.h"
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
  bool Start(const std::string& config = "", const std::string& stanza = "") {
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
    inst_->Options(srv_->port(), "   NASNODENAME NODE1\n" + stanza);
    const std::string plugins = inst_->dir() + "/plugins";
    fs::create_directory(plugins);
    chmod(plugins.c_str(), 0755);
    fs::copy_file(FILER_PLUGIN, plugins + "/libPiFiler.so");
    chmod((plugins + "/libPiFiler.so").c_str(), 0755);
    return true;
  }
  // consistent: the exit code a user sees (the worst message's), not the command's own.
  Result Zorc(std::vector<std::string> args, const std::string& input = "", bool consistent = false) {
    args.push_back("-password=secret1");
    args.push_back(consistent ? "-testflags=enablescriptinput" : "-testflags=disableconsistentrc,enablescriptinput");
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
  Result q = Zorc({"query", "backup", "-class=nas"});
  EXPECT_EQ(q.code, 0) << q.out << q.err;
  EXPECT_NE(q.out.find("  A  /vol1"), std::string::npos) << q.out;
  // The image's line under its header: every column where its heading is, the backup
  // date that of today.
  {
    const std::string head = zorctest::Msg(24017).substr(0, zorctest::Msg(24017).find('\n'));
    auto lineWith = [&](const std::string& text) {
      const size_t at = q.out.find(text);
      if (at == std::string::npos) return std::string();
      const size_t from = q.out.rfind('\n', at) + 1;
      return q.out.substr(from, q.out.find('\n', at) - from);
    };
    ASSERT_EQ(lineWith(head), head) << q.out;
    const std::string row = lineWith("/vol1");
    ASSERT_FALSE(row.empty()) << q.out;
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    char today[16];
    strftime(today, sizeof today, "%m/%d/%Y", &local);
    EXPECT_EQ(row.find(today), head.find("Backup Date")) << head << "\n" << row;
    EXPECT_EQ(row.find("DEFAULT"), head.find("Mgmt Class")) << head << "\n" << row;
    EXPECT_EQ(row.find("/vol1"), head.find("NAS File Space")) << head << "\n" << row;
    EXPECT_EQ(row.find("FULL"), head.find("Type")) << head << "\n" << row;
    // The size ends where its heading ends.
    const size_t sizeEnd = head.find("Size") + 4;
    EXPECT_TRUE(row[sizeEnd - 1] != ' ' && row[sizeEnd] == ' ') << head << "\n" << row;
    EXPECT_EQ(row.find("  A  ") + 2, head.find("A/I") + 1) << head << "\n" << row;
  }
  Result f = Zorc({"query", "filespace", "-class=nas"});
  EXPECT_EQ(f.code, 0) << f.out << f.err;
  EXPECT_NE(f.out.find("WAFL"), std::string::npos) << "the type without its API: prefix\n" << f.out;
  {
    // The file space's line under its header, in the order of its headings; the stand-in
    // records no completed backup date for it, which shows as the table's own zero date.
    const std::string head = zorctest::Msg(1282).substr(0, zorctest::Msg(1282).find('\n'));
    auto lineWith = [&](const std::string& text) {
      const size_t at = f.out.find(text);
      if (at == std::string::npos) return std::string();
      const size_t from = f.out.rfind('\n', at) + 1;
      return f.out.substr(from, f.out.find('\n', at) - from);
    };
    ASSERT_EQ(lineWith(head), head) << f.out;
    const std::string row = lineWith("/vol1");
    ASSERT_FALSE(row.empty()) << f.out;
    const size_t date = row.find("00/00/0   00:00:00"), type = row.find("WAFL"), name = row.find("/vol1");
    EXPECT_EQ(row.find("(none)"), std::string::npos) << row;
    ASSERT_NE(date, std::string::npos) << row;
    EXPECT_LT(row.find('1'), date) << row;
    EXPECT_LT(date, type) << row;
    EXPECT_LT(type, name) << row;
  }
  Result r = Zorc({"restore", "nas", "/vol1", "/vol2"}, "y\n");
  ASSERT_EQ(r.code, 0) << r.out << r.err << srv_->log();
  EXPECT_EQ(DiffTrees(vol1_, vol2_), 0);
}

// Two files changed after the full image: the differential takes them, and a restore of
// the differential writes the full image and then it.
TEST_F(FilerZorc, ADifferentialRestoresWithItsFullImage) {
  ASSERT_TRUE(Start());
  Result full = Zorc({"backup", "nas", "-mode=full", "/vol1"});
  ASSERT_EQ(full.code, 0) << full.out << full.err << srv_->log();
  testWriteFile(vol1_ + "/a.txt", "changed text");
  testWriteFile(vol1_ + "/sub/deeper/c", zorctest::testRandomBytes(2000, 9));
  Result diff = Zorc({"backup", "nas", "-mode=differential", "/vol1"});
  ASSERT_EQ(diff.code, 0) << diff.out << diff.err << srv_->log();
  // The differential holds the two changed files and the folders, not the 5 MiB file.
  const auto sizes = Rows("SELECT objtype, content_len FROM objects ORDER BY id");
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_EQ(sizes[0].substr(0, 3), "13|");
  EXPECT_EQ(sizes[1].substr(0, 3), "14|");
  EXPECT_LT(std::stoull(sizes[1].substr(3)), 10000u);
  Result r = Zorc({"restore", "nas", "/vol1", "/vol3"}, "y\n");
  ASSERT_EQ(r.code, 0) << r.out << r.err << srv_->log();
  EXPECT_EQ(DiffTrees(vol1_, vol3_), 0);
}

// DOMAIN.NAS naming every file system: one full image each, each followed to its end
// (several consumers may send at once, so the server stores them in any order).
TEST_F(FilerZorc, AllNasBacksUpEveryFileSystemOfTheFiler) {
  ASSERT_TRUE(Start("", "   DOMAIN.NAS /all-nas\n"));
  Result b = Zorc({"backup", "nas", "-mode=full"});
  ASSERT_EQ(b.code, 0) << b.out << b.err << srv_->log();
  const auto rows = Rows("SELECT f.name FROM objects o JOIN filespaces f ON o.node = f.node AND o.fsid = f.fsid "
                         "ORDER BY f.name DESC");
  EXPECT_EQ(rows, (std::vector<std::string>{"/vol3", "/vol2", "/vol1"})) << b.out;
}

// A process the server ends as failed or with a result code ends the command as failed.
TEST_F(FilerZorc, AFailedProcessReachesTheCommandsResult) {
  struct Row {
    const char* name;
    const char* fault;
  } rows[] = {{"failed", "fault remote_status 3\nfault remote_result 12\n"},
              {"ended with a result", "fault remote_status 6\nfault remote_result 5\n"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(Start(row.fault));
    Result b = Zorc({"backup", "nas", "-mode=full", "/vol2"}, "", true);
    EXPECT_GE(b.code, 8) << b.out << b.err;
    EXPECT_TRUE(Rows("SELECT id FROM objects").empty()) << "no image of a failed process";
  }
}

// A restore into a file system the filer lacks, and one whose process the server ends
// with a result code, end the command as failed and write nothing.
TEST_F(FilerZorc, ARestoreThatCannotHappenEndsAsAFailure) {
  ASSERT_TRUE(Start());
  ASSERT_EQ(Zorc({"backup", "nas", "-mode=full", "/vol3"}).code, 0);
  Result missing = Zorc({"restore", "nas", "/vol3", "/vol9"}, "y\n", true);
  EXPECT_GE(missing.code, 8) << missing.out << missing.err;
  srv_->stop();
  ASSERT_TRUE(srv_->StartAgain(config_ + "fault remote_status 6\nfault remote_result 5\n"));
  Result ended = Zorc({"restore", "nas", "/vol3", "/vol2"}, "y\n", true);
  EXPECT_GE(ended.code, 8) << ended.out << ended.err;
  EXPECT_TRUE(std::filesystem::is_empty(vol2_));
}

// A backup of a file system the filer lacks, and a differential without a full image,
// are refused by the server; neither leaves an image.
TEST_F(FilerZorc, TheFilerRefusesWhatItCannotBackUp) {
  ASSERT_TRUE(Start());
  Result missing = Zorc({"backup", "nas", "-mode=full", "/vol9"});
  EXPECT_NE(missing.code, 0) << missing.out << missing.err;
  Result diff = Zorc({"backup", "nas", "-mode=differential", "/vol2"});
  EXPECT_NE(diff.code, 0) << diff.out << diff.err;
  EXPECT_GT(diff.code, 0);
  EXPECT_TRUE(Rows("SELECT id FROM objects").empty());
}

// A process that stalls is cancelled from another session: the followed backup ends
// as failed.
TEST_F(FilerZorc, ACancelledProcessEndsTheBackupAsFailed) {
  ASSERT_TRUE(Start("fault remote_stall 40\n"));
  Result b;
  std::thread run([&] { b = Zorc({"backup", "nas", "-mode=full", "/vol2"}, "", true); });
  auto s = standintest::SignOnAt(srv_->port(), "secret1");
  ASSERT_NE(s, nullptr);
  bool cancelled = false;
  for (int i = 0; i < 600 && !cancelled; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cuBeginTxn(s->sess.get());
    if (cuSendRemoteOpQry(s->sess.get(), "NODE1", 0) != 0) continue;
    uint8_t token[64] = {}, mover = 0, op = 0, status = 0, percent = 0, ignore = 0;
    uint32_t id = 0, elapsed = 0;
    uint64_t moved = 0, total = 0;
    nfDate start = {};
    char names[6][1025], node[65], admin[65];
    bool found = false;
    while (cuGetRemoteOpQryResp(s->sess.get(), &id, &start, token, sizeof token, &mover, &op, names[0], 1025, names[1],
                                1025, names[2], 1025, names[3], 1025, names[4], 1025, names[5], 1025, &elapsed, &moved,
                                &total, node, sizeof node, &status, &percent, admin, sizeof admin, &ignore) == 0)
      found = true;
    if (found) cancelled = cuRemoteOpCancel(s->sess.get(), token) == 0;
  }
  run.join();
  EXPECT_TRUE(cancelled);
  EXPECT_GE(b.code, 8) << b.out << b.err;
  EXPECT_TRUE(Rows("SELECT id FROM objects").empty()) << "no image of a cancelled process";
}

// The picked file space goes (a number off the list is asked again), with every object
// of it; the other stays.
TEST_F(FilerZorc, DeletingTheFileSpaceLeavesTheServerNoObjectOfIt) {
  ASSERT_TRUE(Start());
  for (const char* fs : {"/vol2", "/vol3"}) {
    Result b = Zorc({"backup", "nas", "-mode=full", fs});
    ASSERT_EQ(b.code, 0) << b.out << b.err;
  }
  ASSERT_EQ(Rows("SELECT id FROM objects").size(), 2u);
  Result d = Zorc({"delete", "filespace", "-class=nas"}, "7\n2\ny\n");
  EXPECT_EQ(d.code, 0) << d.out << d.err;
  EXPECT_NE(d.out.find(Msg(1118)), std::string::npos) << "a number off the list" << d.out;
  EXPECT_NE(d.out.find(Msg(1121, "/vol3")), std::string::npos) << d.out;
  const std::string fs3 = "(SELECT fsid FROM filespaces WHERE name = '/vol3')";
  EXPECT_TRUE(Rows("SELECT id FROM objects WHERE fsid = " + fs3).empty());
  EXPECT_EQ(Rows("SELECT name FROM filespaces"), (std::vector<std::string>{"/vol2"}));
  EXPECT_EQ(Rows("SELECT id FROM objects").size(), 1u);
}

// Both file spaces and their images are listed; a named file space lists its own only.
TEST_F(FilerZorc, QueriesListImagesAndFileSpaces) {
  ASSERT_TRUE(Start());
  for (const char* fs : {"/vol2", "/vol3"}) {
    Result b = Zorc({"backup", "nas", "-mode=full", fs});
    ASSERT_EQ(b.code, 0) << b.out << b.err;
  }
  Result spaces = Zorc({"query", "filespace", "-class=nas"});
  EXPECT_EQ(spaces.code, 0) << spaces.out << spaces.err;
  EXPECT_NE(spaces.out.find("WAFL     /vol2"), std::string::npos) << spaces.out;
  EXPECT_NE(spaces.out.find("EXT      /vol3"), std::string::npos) << spaces.out;
  Result all = Zorc({"query", "backup", "-class=nas"});
  EXPECT_NE(all.out.find("  A  /vol2"), std::string::npos) << all.out;
  EXPECT_NE(all.out.find("  A  /vol3"), std::string::npos) << all.out;
  Result one = Zorc({"query", "backup", "/vol3", "-class=nas"});
  EXPECT_EQ(one.code, 0) << one.out << one.err;
  EXPECT_EQ(one.out.find("/vol2"), std::string::npos) << one.out;
  EXPECT_NE(one.out.find("  A  /vol3"), std::string::npos) << one.out;
}

TEST_F(FilerZorc, ADeclinedRestoreQueuesNothingAndReturnsAtOnce) {
  ASSERT_TRUE(Start());
  Result b = Zorc({"backup", "nas", "-mode=full", "/vol1"});
  ASSERT_EQ(b.code, 0) << b.out << b.err;
  Result r = Zorc({"restore", "nas", "/vol1", "/vol2"}, "n\n");
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(Msg(1074)), std::string::npos) << r.out;
  EXPECT_TRUE(std::filesystem::is_empty(vol2_)) << "nothing restored";
}

// Two images of one file system: the pick restores the one marked (the older, inactive
// one here), and a cancelled pick restores nothing and is no failure of the command.
TEST_F(FilerZorc, PickRestoresTheMarkedImage) {
  ASSERT_TRUE(Start());
  std::filesystem::remove(vol1_ + "/big");
  testWriteFile(vol1_ + "/a.txt", "first");
  ASSERT_EQ(Zorc({"backup", "nas", "-mode=full", "/vol1"}).code, 0);
  testWriteFile(vol1_ + "/a.txt", "second, longer");
  ASSERT_EQ(Zorc({"backup", "nas", "-mode=full", "/vol1"}).code, 0);
  Result cancelled = Zorc({"restore", "nas", "/vol1", "/vol2", "-pick", "-inactive"}, "1\nq\n", true);
  EXPECT_EQ(cancelled.code, 0) << cancelled.out << cancelled.err;
  EXPECT_EQ(cancelled.out.find(Msg(1074)), std::string::npos) << cancelled.out;
  EXPECT_TRUE(std::filesystem::is_empty(vol2_));
  cancelled = Zorc({"restore", "nas", "/vol1", "/vol2", "-pick", "-inactive"}, "1\nq\n");
  // A pick left without a choice is no failure of the command itself.
  EXPECT_EQ(cancelled.code, 0) << "the command's own result\n" << cancelled.out << cancelled.err;
  EXPECT_TRUE(std::filesystem::is_empty(vol2_));
  Result picked = Zorc({"restore", "nas", "/vol1", "/vol2", "-pick", "-inactive"}, "1\no\ny\n");
  EXPECT_EQ(picked.code, 0) << picked.out << picked.err;
  EXPECT_EQ(testReadFile(vol2_ + "/a.txt"), "first") << picked.out;
}

}  // namespace
}  // namespace filertest
