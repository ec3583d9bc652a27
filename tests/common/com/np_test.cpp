// Named pipes between this process and commpeer: whole and split messages, a writer
// that leaves in the middle of one, a reader that has gone, the peek time-out, and
// the FIFO's mode, the wait for a reader and the checks on the FIFO itself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "comtest_util.h"
#include "common/com/npcomm.h"
#include "common/ut/testflag.h"
#include "tests/common/test_files.h"
#include "tests/common/test_trace_file.h"

namespace {

using Clock = std::chrono::steady_clock;

class NamedPipes : public ::testing::Test {
 protected:
  void SetUp() override {
    // The private folder the pipes live in.
    ASSERT_EQ(chmod(dir_.path().c_str(), 0700), 0);
    path_ = dir_.file("pipe");
    ASSERT_TRUE(pipe_.setName(path_.c_str()));
  }
  void TearDown() override {
    TEST_JNLINBNPTIMEOUT = TestFlag{};
    if (pid_ > 0) comtest::waitChild(pid_, 10);
  }
  comtest::TempDir dir_;
  std::string path_;
  NpPipeObject pipe_;
  int pid_ = -1;
};

TEST_F(NamedPipes, AWholeMessageArrives) {
  Comm_p* c = pipe_.get();
  ASSERT_EQ(NpInitInbound(c, 0), 0);
  struct stat st;
  ASSERT_EQ(lstat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  pid_ = comtest::spawn({COMMPEER_BIN, "np-write", path_, "whole"});
  ASSERT_EQ(NpAcceptInbound(c), 0);
  std::vector<unsigned char> got(100000);
  ASSERT_EQ(NpRead(c, got.data(), 100000), 0) << "a write the system split arrives whole";
  EXPECT_TRUE(got == comtest::pattern(100000, 7));
  EXPECT_EQ(comtest::waitChild(pid_), 0);
  pid_ = -1;
  EXPECT_EQ(NpClose(c), 0);
  EXPECT_NE(lstat(path_.c_str(), &st), 0) << "the reader's FIFO is removed at close";
  EXPECT_EQ(NpFlush(c), NP_RC_FAILED) << "a closed object";
}

TEST_F(NamedPipes, AWriterThatLeavesInTheMiddleGives190NotAHang) {
  Comm_p* c = pipe_.get();
  ASSERT_EQ(NpInitInbound(c, 0), 0);
  pid_ = comtest::spawn({COMMPEER_BIN, "np-write", path_, "half"});
  ASSERT_EQ(NpAcceptInbound(c), 0);
  std::vector<unsigned char> got(100000);
  auto start = Clock::now();
  EXPECT_EQ(NpRead(c, got.data(), 100000), NP_RC_FAILED);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
  NpClose(c);
}

// Every failed read is traced as such, not only the end of the writer's data.
TEST_F(NamedPipes, EveryFailedReadIsTraced) {
  Comm_p* c = pipe_.get();
  ASSERT_EQ(NpInitInbound(c, 0), 0);
  ASSERT_EQ(NpTermInbound(c), 0);
  std::string text;
  {
    TestTraceFile trace("NAMEDPIPES");
    ASSERT_TRUE(trace.ok());
    unsigned char b[4];
    EXPECT_EQ(NpRead(c, b, 4), NP_RC_FAILED) << "a closed object";
    text = trace.text();
  }
  EXPECT_NE(text.find("NpRead: Error - 0 bytes read.\n"), std::string::npos) << text;
  NpClose(c);
}

TEST_F(NamedPipes, PeekTimesOutWith222ThenSeesTheData) {
  Comm_p* c = pipe_.get();
  ASSERT_EQ(NpInitInbound(c, 0), 0);
  pid_ = comtest::spawn({COMMPEER_BIN, "np-write", path_, "wait"});
  ASSERT_EQ(NpAcceptInbound(c), 0);
  TEST_JNLINBNPTIMEOUT.on = 1;
  TEST_JNLINBNPTIMEOUT.value = 1;
  unsigned char b[4];
  EXPECT_EQ(NpPeek(c, b, 0), NP_RC_TIMEOUT) << "nothing in the first second";
  TEST_JNLINBNPTIMEOUT.value = 20;
  EXPECT_EQ(NpPeek(c, b, 0), 0) << "four bytes came";
  std::vector<unsigned char> got(100000);
  ASSERT_EQ(NpRead(c, got.data(), 100000), 0);
  EXPECT_TRUE(got == comtest::pattern(100000, 7));
  NpClose(c);
}

TEST_F(NamedPipes, WritingToAReaderThatHasGoneGives192) {
  pid_ = comtest::spawn({COMMPEER_BIN, "np-read", path_, "10"});
  Comm_p* c = pipe_.get();
  ASSERT_EQ(NpOpenWait(c, 20000), 0);
  unsigned char ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ASSERT_EQ(NpWrite(c, ten, 10), 0);
  ASSERT_EQ(comtest::waitChild(pid_), 0);
  pid_ = -1;
  std::vector<unsigned char> more(70000, 1);
  EXPECT_EQ(NpWrite(c, more.data(), 70000), NP_RC_NO_READER) << "the process lives on";
  NpClose(c);
}

TEST_F(NamedPipes, AMissingFifoIsOnlyTracedWhenQuiet) {
  Comm_p* c = pipe_.get();
  c->info.np.quietMissing = 1;
  std::string text;
  {
    TestTraceFile trace("NAMEDPIPES");
    ASSERT_TRUE(trace.ok());
    EXPECT_EQ(NpOpen(c), NP_RC_FAILED);
    text = trace.text();
  }
  EXPECT_NE(text.find("doesn't exist"), std::string::npos) << text;
  EXPECT_EQ(NpGetLastError(c), ENOENT);
}

// The FIFO is made 0777 and the process umask alone narrows it: the trace utility
// clears the mask so that a listener of another user can write its reply pipe.
TEST_F(NamedPipes, TheFifoModeIsWhatTheUmaskLeavesOf0777) {
  struct Case {
    const char* name;
    mode_t mask;
    mode_t mode;
  };
  const Case cases[] = {
      {"cleared mask: anyone may write", 0, 0777},
      {"usual mask", 022, 0755},
      {"private mask", 077, 0700},
  };
  for (const Case& k : cases) {
    NpPipeObject p;
    ASSERT_TRUE(p.setName(path_.c_str()));
    mode_t old = umask(k.mask);
    int rc = NpInitInbound(p.get(), 0);
    umask(old);
    ASSERT_EQ(rc, 0) << k.name;
    struct stat st;
    ASSERT_EQ(lstat(path_.c_str(), &st), 0) << k.name;
    EXPECT_EQ(st.st_mode & 0777u, k.mode) << k.name;
    NpClose(p.get());
  }
}

// A FIFO of another user is used as it is: root answers another user's pipes.
TEST_F(NamedPipes, AFifoOfAnotherUserIsOpenedBothWays) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the FIFO to another user";
  ASSERT_EQ(mkfifo(path_.c_str(), 0666), 0);
  ASSERT_EQ(chown(path_.c_str(), 65534, 65534), 0);
  NpPipeObject reader;
  ASSERT_TRUE(reader.setName(path_.c_str()));
  ASSERT_EQ(NpInitInbound(reader.get(), 0), 0) << "an existing FIFO of another user is taken";
  ASSERT_EQ(NpOpenReader(reader.get()), 0);
  Comm_p* w = pipe_.get();
  ASSERT_EQ(NpOpen(w), 0) << "errno " << NpGetLastError(w);
  unsigned char four[4] = {1, 2, 3, 4};
  ASSERT_EQ(NpWrite(w, four, 4), 0);
  unsigned char got[4] = {};
  ASSERT_EQ(NpRead(reader.get(), got, 4), 0);
  EXPECT_EQ(got[3], 4);
  NpClose(w);
  NpClose(reader.get());
}

// Opening for writing waits for the reader to come, as a blocking open does.
TEST_F(NamedPipes, OpeningForWritingWaitsForTheReader) {
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  int rd = -1;
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    rd = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
  });
  Comm_p* c = pipe_.get();
  EXPECT_EQ(NpOpen(c), 0) << "errno " << NpGetLastError(c);
  late.join();
  ASSERT_GE(rd, 0);
  close(rd);
  NpClose(c);
}

// ... but not for ever: a FIFO whose reader has gone fails once the wait is over.
TEST_F(NamedPipes, AFifoNobodyReadsFailsAfterTheWait) {
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  Comm_p* c = pipe_.get();
  auto start = Clock::now();
  EXPECT_EQ(NpOpenWait(c, 300), NP_RC_FAILED);
  EXPECT_EQ(NpGetLastError(c), ENXIO);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
  NpClose(c);
}

TEST_F(NamedPipes, AnExistingFifoIsReusedAndAnythingElseRefused) {
  Comm_p* c = pipe_.get();
  ASSERT_EQ(NpInitInbound(c, 0), 0);
  NpPipeObject again;
  ASSERT_TRUE(again.setName(path_.c_str()));
  EXPECT_EQ(NpInitInbound(again.get(), 0), 0) << "creating over an existing FIFO reuses it";
  NpClose(again.get());
  NpClose(c);
  ASSERT_TRUE(testWriteFile(path_, "planted"));
  NpPipeObject planted;
  ASSERT_TRUE(planted.setName(path_.c_str()));
  EXPECT_EQ(NpInitInbound(planted.get(), 0), NP_RC_FAILED) << "a plain file is not a pipe";
  EXPECT_EQ(NpOpen(planted.get()), NP_RC_FAILED);
  EXPECT_EQ(testReadFile(path_), "planted") << "and is left as it was";
}

}  // namespace
