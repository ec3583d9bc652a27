// Backups run by the real zorc while the stand-in drops a session or goes away and comes
// back: every session of the run opens again within COMMRESTARTDURATION, the run ends
// with the code of its objects, and the reconnection is reported as it went.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/standin_rows.h"
#include "tests/common/test_wait.h"
#include "roundtree.h"
#include "zorc_proc.h"

namespace zorctest {
namespace {

constexpr int kDirs = 8, kFiles = 6;

class Reconnect : public ::testing::Test {
 protected:
  void SetUp() override { LoadCatalogue(); }
  // The server with extra configuration lines, an install folder whose sessions reopen
  // within a minute, one attempt a second, and a tree of kDirs folders of kFiles files.
  bool Start(const std::string& config) {
    tmp_ = std::make_unique<TestTempDir>("zorcreopen");
    srv_ = std::make_unique<Server>(tmp_->file("srv"), config);
    if (srv_->port() <= 0) return false;
    inst_ = std::make_unique<Install>(tmp_->file("inst"));
    inst_->Options(srv_->port(), "   COMMRESTARTDURATION 1\n   COMMRESTARTINTERVAL 1\n");
    root_ = tmp_->file("tree");
    mkdir(root_.c_str(), 0755);
    for (int d = 0; d < kDirs; ++d) {
      const std::string dir = root_ + "/d" + std::to_string(d);
      mkdir(dir.c_str(), 0755);
      for (int f = 0; f < kFiles; ++f)
        testWriteFile(dir + "/f" + std::to_string(f), std::string(3000 + 100 * f, static_cast<char>('a' + d)));
    }
    return true;
  }
  Result Zorc(std::vector<std::string> args) {
    args.push_back("-password=secret1");
    return inst_->Run(args);
  }
  // Names of the active backup versions below the tree, relative to it, sorted.
  std::vector<std::string> StoredBelowTree() {
    srv_->stop();
    std::vector<std::string> out;
    const std::string tail = root_.substr(root_.rfind('/'));
    for (const std::string& r : standintest::InventoryRows(
             tmp_->file("srv") + "/data", "SELECT hl || ll FROM objects WHERE node = 'NODE1' AND state = 1")) {
      const size_t at = r.find(tail + "/");
      if (at != std::string::npos) out.push_back(r.substr(at + tail.size() + 1));
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::vector<std::string> WholeTree() {
    std::vector<std::string> all;
    for (int d = 0; d < kDirs; ++d) {
      all.push_back("d" + std::to_string(d));
      for (int f = 0; f < kFiles; ++f) all.push_back("d" + std::to_string(d) + "/f" + std::to_string(f));
    }
    std::sort(all.begin(), all.end());
    return all;
  }
  // The first line of a catalogue message.
  template <typename... A>
  static std::string Line(unsigned n, A... inserts) {
    const std::string m = Msg(n, inserts...);
    return m.substr(0, m.find('\n'));
  }
  // The reconnection as the console reports it: begun, waited for, ended well.
  static void ExpectReconnectedOnce(const Result& r) {
    const size_t lost = r.out.find(Line(1809));
    EXPECT_NE(lost, std::string::npos) << r.out;
    const size_t back = r.out.find(Line(11551), lost == std::string::npos ? 0 : lost);
    EXPECT_NE(back, std::string::npos) << r.out;
    const size_t wait = r.out.find(Line(11025, "00:00:01"), lost == std::string::npos ? 0 : lost);
    EXPECT_LT(wait, back) << "the wait is reported between the loss and the reconnection\n" << r.out;
    EXPECT_EQ(r.out.find(Line(11552)), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find(Line(11552)), std::string::npos) << r.err;
  }

  std::unique_ptr<TestTempDir> tmp_;
  std::unique_ptr<Server> srv_;
  std::unique_ptr<Install> inst_;
  std::string root_;
};

// The producer's session is dropped while it reads the server's versions of a folder
// of the walk (the query verb 0x3F00): it opens again, the listing is read again, and
// the incremental ends as a clean one.
TEST_F(Reconnect, AFolderListingOfTheWalkDroppedByTheServer) {
  ASSERT_TRUE(Start("fault close verb=0x3F00 nth=4 times=1\n"));
  const Result r = Zorc({"incremental", root_ + "/", "-subdir=yes"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  ExpectReconnectedOnce(r);
  EXPECT_NE(srv_->log().find("fault table: close"), std::string::npos) << srv_->log();
  EXPECT_EQ(StoredBelowTree(), WholeTree()) << r.out;
}

// The server is killed while the walk waits for a folder's listing; it comes back on its
// port once the client has tried to reach it in vain: both sessions of the run open
// again, every object is stored, and the attempt that failed is only in the error log.
TEST_F(Reconnect, TheServerKilledAndBackWhileTheWalkWaitsForAListing) {
  ASSERT_TRUE(Start("fault no_answer verb=0x3F00 nth=5 times=1\n"));
  Result r;
  std::thread run([&] { r = Zorc({"incremental", root_ + "/", "-subdir=yes"}); });
  const bool held =
      testWaitFor([&] { return srv_->log().find("fault table: no_answer") != std::string::npos; });
  if (held) srv_->Kill();
  const std::string errorLog = inst_->dir() + "/zorerror.log";
  const bool missed = held && testWaitFor([&] { return testReadFile(errorLog).find("QJS9020") != std::string::npos; });
  const bool back = held && srv_->StartAgain("");
  if (!back) srv_->stop();  // the run ends on its own then
  run.join();
  ASSERT_TRUE(held) << srv_->log();
  EXPECT_TRUE(missed) << testReadFile(errorLog);
  ASSERT_TRUE(back) << srv_->log();
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  ExpectReconnectedOnce(r);
  EXPECT_EQ(StoredBelowTree(), WholeTree()) << r.out;
}

// The server drops the consumer's session at a Confirm in the middle of a transaction:
// the session opens again, the transaction is sent again, every object is stored, and
// the run ends with the code of its objects (the failed Confirm is only in the error log).
TEST_F(Reconnect, AConfirmDroppedByTheServerInTheMiddleOfATransaction) {
  // The first data verb is held for longer than the first Confirm is due (a second into
  // the transaction); the session is closed at that Confirm.  The consumer's session has
  // large buffers (the default disk buffer of 32 KB): its data go as extended data verbs.
  ASSERT_TRUE(Start("fault hold verb=0x100 times=1\nfault close verb=0x09 nth=1 times=1\n"));
  ASSERT_TRUE(testWriteFile(root_ + "/big", testRandomBytes(4 << 20, 9)));
  Result r;
  std::thread run([&] { r = Zorc({"incremental", root_ + "/", "-subdir=yes", "-testflags=confirminit:1"}); });
  const bool held = testWaitFor([&] { return srv_->log().find("fault table: holding the verb") != std::string::npos; });
  if (held) std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  testWriteFile(tmp_->file("srv") + "/data/hold.release", "");
  run.join();
  ASSERT_TRUE(held) << srv_->log();
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  ExpectReconnectedOnce(r);
  EXPECT_NE(srv_->log().find("fault table: close"), std::string::npos) << srv_->log();
  const std::string errorLog = testReadFile(inst_->dir() + "/zorerror.log");
  EXPECT_NE(errorLog.find("Confirm"), std::string::npos) << errorLog;
  EXPECT_NE(r.out.find("Total number of objects failed:          0"), std::string::npos) << r.out;
  std::vector<std::string> whole = WholeTree();
  whole.push_back("big");
  std::sort(whole.begin(), whole.end());
  EXPECT_EQ(StoredBelowTree(), whole) << r.out;
}

// A no-query restore whose connection the server drops in the middle of the stream:
// the session opens again and the stream goes on after what was written, so every
// object is counted once, as in a restore without the drop, and no file the run wrote
// is met again as one that exists already.
TEST_F(Reconnect, ANoQueryRestoreDroppedMidStreamGoesOnAfterWhatWasWritten) {
  ASSERT_TRUE(Start(""));
  Result r = Zorc({"incremental", root_ + "/", "-subdir=yes"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const std::string whole = tmp_->file("whole");
  r = Zorc({"restore", root_ + "/*", whole + "/", "-subdir=yes"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const std::string restored = "Total number of objects restored:";
  const size_t at = r.out.rfind(restored);
  ASSERT_NE(at, std::string::npos) << r.out;
  const long all = std::stol(r.out.substr(at + restored.size()));
  ASSERT_GT(all, kDirs * kFiles) << r.out;
  // The tree's data is about 156,000 bytes: the drop comes after half of it.
  for (const long dropAt : {40000L, 80000L, 120000L}) {
    SCOPED_TRACE("dropped after " + std::to_string(dropAt) + " bytes");
    ASSERT_TRUE(srv_->Restart("fault drop_restore " + std::to_string(dropAt) + " nth=1\n"));
    const std::string dst = tmp_->file("dst" + std::to_string(dropAt));
    r = Zorc({"restore", root_ + "/*", dst + "/", "-subdir=yes"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(srv_->log().find("fault table: dropping the connection"), std::string::npos) << srv_->log();
    ExpectReconnectedOnce(r);
    const size_t got = r.out.rfind(restored);
    ASSERT_NE(got, std::string::npos) << r.out;
    EXPECT_EQ(std::stol(r.out.substr(got + restored.size())), all) << r.out;
    EXPECT_NE(r.out.find("Total number of objects failed:          0"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("exists already"), std::string::npos) << r.out;
    EXPECT_EQ(RoundtreeCompare(root_, dst + root_.substr(root_.rfind('/'))), "") << r.out;
  }
}

}  // namespace
}  // namespace zorctest
