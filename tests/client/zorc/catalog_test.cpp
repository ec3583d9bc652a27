// zorc with the local catalog as its server (TCPSERVERADDRESS SNAPRIFTMANAGER and the
// test flag ENABLEVS): the in-process catalog signs it on, keeps its file spaces and
// backups, lists them in order, refuses retrievals, and two processes share one catalog
// folder under the named lock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/vs/fmdb/fmdbctrl.h"
#include "common/vs/fmdb/fmdbnp.h"
#include "common/vs/fmdb/gtex.h"
#include "tests/common/test_files.h"
#include "zorc_proc.h"

namespace zorctest {
namespace {

class Catalog : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadCatalogue();
    inst_ = std::make_unique<Install>(tmp_.file("inst"));
    const std::string d = inst_->dir();
    std::ofstream(d + "/zor.sys") << "SERVERNAME LOCAL\n   COMMMETHOD TCPIP\n   TCPSERVERADDRESS SNAPRIFTMANAGER\n"
                                  << "   NODENAME NODE1\n   PASSWORDACCESS PROMPT\n   DATEFORMAT 1\n   TIMEFORMAT 1\n"
                                  << "   VSSALTSTAGINGDIR " << tmp_.file("stage") << "\n"
                                  << "   ERRORLOGNAME " << d << "/zorerror.log\n   SCHEDLOGNAME " << d << "/zorsched.log\n";
    std::ofstream(d + "/zor.opt") << "SERVERNAME LOCAL\n";
    std::filesystem::create_directories(tmp_.file("stage"));
    tree_ = tmp_.file("tree");
    std::filesystem::create_directories(tree_ + "/sub");
    testWriteFile(tree_ + "/a.txt", "hello\n");
    testWriteFile(tree_ + "/sub/b.txt", "world\n");
  }
  Result Zorc(std::vector<std::string> args) {
    args.push_back("-testflags=enablevs");
    return inst_->Run(args);
  }
  // The lines of QUERY BACKUP from its heading on, dates as "<DATE>".
  static std::string listing(const std::string& out) {
    size_t at = out.find("Backup Date");
    if (at == std::string::npos) return "<no listing>\n" + out;
    at = out.rfind('\n', at) + 1;
    static const std::regex when(R"([0-9/]+ +[0-9:]+)");
    return std::regex_replace(out.substr(at), when, "<DATE>");
  }
  TestTempDir tmp_{"zorcatalog"};
  std::unique_ptr<Install> inst_;
  std::string tree_;
};

TEST_F(Catalog, IncrementalThenQueryBackupListsWhatWasSentInOrder) {
  Result b = Zorc({"incremental", tree_ + "/", "-subdir=yes"});
  ASSERT_EQ(b.code, 0) << b.out << b.err;
  EXPECT_NE(b.out.find("Total number of objects backed up:       "), std::string::npos);
  EXPECT_NE(b.out.find("Total number of objects failed:          0"), std::string::npos) << b.out;
  Result q = Zorc({"query", "backup", tree_ + "/*", "-subdir=yes"});
  ASSERT_EQ(q.code, 0) << q.out << q.err;
  const std::string l = listing(q.out);
  const size_t a = l.find(tree_ + "/a.txt"), sub = l.find(tree_ + "/sub\n"), bb = l.find(tree_ + "/sub/b.txt");
  ASSERT_NE(a, std::string::npos) << l;
  ASSERT_NE(sub, std::string::npos) << l;
  ASSERT_NE(bb, std::string::npos) << l;
  EXPECT_LT(a, sub);
  EXPECT_LT(sub, bb);
  Result f = Zorc({"query", "filespace"});
  ASSERT_EQ(f.code, 0) << f.out;
  // The catalog's files live below the staging folder, in a private folder.
  EXPECT_TRUE(std::filesystem::exists(tmp_.file("stage") + "/vss_staging/.KvtFmDatabases/KvtFm__NODE1_0000.ObjectsDB.KvtFmDb"));
  EXPECT_TRUE(std::filesystem::exists(tmp_.file("stage") + "/vss_staging/.KvtFmDatabases/catalog.pswd"));
}

TEST_F(Catalog, NewVersionsLeaveInactiveOnesThatExpireAndDeleteBackupTakeAway) {
  ASSERT_EQ(Zorc({"incremental", tree_ + "/", "-subdir=yes"}).code, 0);
  testWriteFile(tree_ + "/a.txt", "changed\n");
  Result b = Zorc({"incremental", tree_ + "/", "-subdir=yes"});
  ASSERT_EQ(b.code, 0) << b.out;
  EXPECT_NE(b.out.find("Total number of objects backed up:       1"), std::string::npos) << b.out;
  Result e = Zorc({"expire", tree_ + "/sub/b.txt", "-noprompt"});
  ASSERT_EQ(e.code, 0) << e.out;
  EXPECT_NE(e.out.find("Total number of objects expired:         1"), std::string::npos) << e.out;
  const std::string l = listing(Zorc({"query", "backup", tree_ + "/*", "-subdir=yes", "-inactive"}).out);
  auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = l.find(what); at != std::string::npos; at = l.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(" I  " + tree_ + "/a.txt\n"), 1u) << l;
  EXPECT_EQ(count(" A  " + tree_ + "/a.txt\n"), 1u) << l;
  EXPECT_EQ(count(" I  " + tree_ + "/sub/b.txt\n"), 1u) << l;
  Result d = Zorc({"delete", "backup", tree_ + "/sub/*", "-deltype=all", "-noprompt"});
  ASSERT_EQ(d.code, 0) << d.out;
  EXPECT_NE(d.out.find("Total number of objects deleted:         1"), std::string::npos) << d.out;
  const std::string after = listing(Zorc({"query", "backup", tree_ + "/*", "-subdir=yes", "-inactive"}).out);
  EXPECT_EQ(after.find(tree_ + "/sub/b.txt"), std::string::npos) << after;
}

// The default copy group with its version limit and retention, written before zorc runs.
void setCopyGroup(const std::string& staging, uint16_t vere, uint16_t rete) {
  std::filesystem::create_directories(staging);
  std::filesystem::permissions(staging, std::filesystem::perms::owner_all);
  fmDbNodeProxyDatabase np;
  ASSERT_EQ(np.fmDbNodeProxyDbInit(staging.c_str(), 7, 1), 0);
  ASSERT_EQ(np.fmDbNodeProxyDbOpen(1, 60, 0), 0);
  ASSERT_EQ(np.fmDbNodeProxyDbAddCG("STANDARD", "STANDARD", "STANDARD", "STANDARD", vere, 1, rete, 60, nullptr, polOpUpdate, 1,
                                    nullptr),
            0);
  np.fmDbNodeProxyDbClose(0, 0);
}

TEST_F(Catalog, TheVersionLimitKeepsThreeAndRetentionExpiresTheInactiveOnesPastThirtyDays) {
  setCopyGroup(tmp_.file("stage") + "/vss_staging", 3, 30);
  for (int i = 0; i < 6; ++i) {
    // Each version has a size of its own: two runs within one second see the same time.
    testWriteFile(tree_ + "/a.txt", "version " + std::string(static_cast<size_t>(i) + 1, '.') + "\n");
    Result b = Zorc({"incremental", tree_ + "/", "-subdir=yes"});
    ASSERT_EQ(b.code, 0) << b.out << b.err;
  }
  auto versionsOfA = [&](const std::vector<std::string>& env) {
    Result q = inst_->Run({"query", "backup", tree_ + "/a.txt", "-inactive", "-testflags=enablevs"}, "", env);
    const std::string l = listing(q.out);
    size_t n = 0;
    for (size_t at = l.find(tree_ + "/a.txt\n"); at != std::string::npos; at = l.find(tree_ + "/a.txt\n", at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(versionsOfA({}), 3u) << "six backups under a version limit of three";
  // The clock of the next processes moved on: the first backup query expires by retention.
  const std::vector<std::string> clock = {"LD_PRELOAD=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
                                          "ASAN_OPTIONS=verify_asan_link_order=0:exitcode=" + std::to_string(kSanitizerExit)};
  std::vector<std::string> at30 = clock, at31 = clock;
  at30.push_back("FAKETIME=+30d");
  at31.push_back("FAKETIME=+31d");
  EXPECT_EQ(versionsOfA(at30), 3u) << "exactly 30 days: the inactive versions stay";
  EXPECT_EQ(versionsOfA(at31), 1u) << "31 days: only the active version is left";
}

TEST_F(Catalog, AZorcKilledMidBackupLeavesTheCatalogOfTheLastSave) {
  ASSERT_EQ(Zorc({"incremental", tree_ + "/", "-subdir=yes"}).code, 0);  // ends cleanly: the catalog is saved
  const std::string big = tmp_.file("big");
  std::filesystem::create_directories(big);
  for (int i = 0; i < 4000; ++i) testWriteFile(big + "/f" + std::to_string(i), std::to_string(i));
  // zorc in the background, killed with SIGKILL in the middle of its backup.
  Install::Launch launch = inst_->Prepare({"incremental", big + "/", "-testflags=enablevs"}, inst_->Environment());
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 1);
    dup2(devnull, 2);
    if (chdir(inst_->dir().c_str()) != 0) _exit(126);
    launch.Exec();
  }
  ASSERT_GT(pid, 0);
  // Killed as soon as it has the object database open and has sent some versions.
  const std::string objDb = tmp_.file("stage") + "/vss_staging/.KvtFmDatabases/KvtFm__NODE1_0000.ObjectsDB.KvtFmDb";
  for (int i = 0; i < 6000; ++i) {
    fmDbCntrlRecord c;
    dbState_t state;
    if (fmDbReadCtrlRec(objDb.c_str(), &c, &state) == 0 && state == dbOpened && +c.pid == static_cast<uint32_t>(pid) &&
        +c.counters.obj.lastOBJID > 50)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, SIGKILL);
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL) << "zorc ended before the kill";
  Result q = Zorc({"query", "backup", tree_ + "/*", "-subdir=yes"});
  const std::string log = testReadFile(inst_->dir() + "/zorerror.log");
  const std::string db = tmp_.file("stage") + "/vss_staging/.KvtFmDatabases/KvtFm__NODE1_0000.ObjectsDB.KvtFmDb";
  if (std::filesystem::exists(db + ".CorruptDb")) {
    // Restored from the saved copy: a warning that names the file, and the damaged file kept.
    EXPECT_EQ(q.code, 8) << q.out << log;
    EXPECT_NE(log.find("1700W"), std::string::npos) << log;
    EXPECT_NE(log.find(db), std::string::npos) << log;
  } else {
    EXPECT_EQ(q.code, 0) << q.out << log;
  }
  EXPECT_NE(listing(q.out).find(tree_ + "/a.txt"), std::string::npos) << q.out;
}

TEST_F(Catalog, ARestoreIsRefusedAndNeverReportedAsRestored) {
  Result b = Zorc({"incremental", tree_ + "/", "-subdir=yes"});
  ASSERT_EQ(b.code, 0) << b.out << b.err;
  Result r = Zorc({"restore", tree_ + "/a.txt", tmp_.file("back") + "/"});
  EXPECT_NE(r.code, kSanitizerExit) << r.err;
  EXPECT_NE(r.out.find("Total number of objects restored:        0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Total number of objects failed:          1"), std::string::npos) << r.out;
  EXPECT_FALSE(std::filesystem::exists(tmp_.file("back") + "/a.txt"));
  // The object not restored is named, and the run does not end as a success.
  EXPECT_NE((r.out + r.err).find("The stored data of " + tree_ + "/a.txt is not available"), std::string::npos)
      << r.out << r.err;
  EXPECT_EQ(r.code, 12) << r.out << r.err;
}

TEST_F(Catalog, TwoProcessesOnOneCatalogFolderBothComplete) {
  const std::string t2 = tmp_.file("tree2");
  std::filesystem::create_directories(t2);
  testWriteFile(t2 + "/c.txt", "third\n");
  // A second install folder with the same options: each run has its own output files.
  Install other(tmp_.file("inst2"));
  for (const char* f : {"/zor.sys", "/zor.opt"})
    std::filesystem::copy_file(inst_->dir() + f, other.dir() + f, std::filesystem::copy_options::overwrite_existing);
  Result r1, r2;
  std::thread one([&] { r1 = Zorc({"incremental", tree_ + "/", "-subdir=yes"}); });
  std::thread two([&] { r2 = other.Run({"incremental", t2 + "/", "-subdir=yes", "-testflags=enablevs"}); });
  one.join();
  two.join();
  EXPECT_EQ(r1.code, 0) << r1.out << r1.err << testReadFile(inst_->dir() + "/zorerror.log");
  EXPECT_EQ(r2.code, 0) << r2.out << r2.err << testReadFile(other.dir() + "/zorerror.log");
  Result q = Zorc({"query", "backup", "/*", "-subdir=yes"});
  EXPECT_NE(q.out.find(tree_ + "/a.txt"), std::string::npos) << q.out;
  EXPECT_NE(q.out.find(t2 + "/c.txt"), std::string::npos) << q.out;
}

TEST_F(Catalog, AnotherProcessHoldingTheCatalogLockPastTheWaitFailsTheRun) {
  ASSERT_EQ(Zorc({"incremental", tree_ + "/", "-subdir=yes"}).code, 0);
  // This process holds the node database's lock; zorc waits 2 seconds for it, then fails.
  const std::string dbDir = tmp_.file("stage") + "/vss_staging/.KvtFmDatabases";
  gtexSetLockDirectory(dbDir.c_str());
  gtex* g = nullptr;
  ASSERT_EQ(gtexInit(&g, FMDB_NPDB_LOCK), 0);
  ASSERT_EQ(gtexLock(g, 5), 0);
  const auto start = std::chrono::steady_clock::now();
  Result r = inst_->Run({"incremental", tree_ + "/", "-subdir=yes", "-testflags=enablevs"}, "",
                        {"ZOR_CATALOG_LOCK_WAIT=2"});
  const auto took = std::chrono::steady_clock::now() - start;
  gtexUnlock(g);
  gtexDestroy(g);
  EXPECT_NE(r.code, kSanitizerExit) << r.err;
  EXPECT_GT(r.code, 0) << r.out << r.err;
  const std::string log = testReadFile(inst_->dir() + "/zorerror.log");
  EXPECT_NE((log + r.out + r.err).find("timed out waiting to acquire 'Global\\FmDbNodeProxyLock' open mutex"),
            std::string::npos)
      << log << r.out << r.err;
  EXPECT_LT(took, std::chrono::seconds(50)) << "the shortened wait, not the 60 seconds";
  // With the lock free again the next run signs on and backs up.
  EXPECT_EQ(Zorc({"incremental", tree_ + "/", "-subdir=yes"}).code, 0);
}

}  // namespace
}  // namespace zorctest
