// The performance-monitor client: the message text byte for byte, the samples and their
// merging, and delivery to a monitor of the test's own (a listening socket).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/pm/perfmon.h"

namespace {

void fillExample(PerfMon* pm) {
  SessionData_s& s = pm->sessionData();
  s.applType = "APPTYPE";
  s.hasApplType = true;
  s.serverName = "SRV1";
  s.nodeName = "NODE1";
  s.sessionId = "1700000000123456";
  s.handleText = "1";
  s.startTime = 1700000000;
  s.operation = "B";
  s.handle = 1;
  s.rc = 0;
  FilePacket_s f;
  f.name = "/fs/hl/ll";
  f.startTime = 1700000001;
  f.elapsed = 4;
  f.objBytes = 1048576;
  f.reducedBytes = 524288;
  f.attributes = PM_ATTR_COMPRESSED;
  s.files.push_front(f);
  PerformanceSample_s a, b;
  a.second = 1;
  a.firstBytes = a.secondBytes = 262144;
  a.appShare = 10;
  a.libShare = 60;
  a.netShare = 30;
  b = a;
  b.second = 3;
  b.appShare = 12;
  b.libShare = 55;
  b.netShare = 33;
  s.samples.push_front(a);
  s.samples.push_front(b);  // newest first
  s.elapsed = 5;
}

// The example message of the format's table.
TEST(PerfMonMessage, TheExampleIsWrittenByteForByte) {
  PerfMon pm;
  fillExample(&pm);
  EXPECT_EQ(pm.formatMessage(),
            "Session-Data\n1.0\nAPPTYPE\nSRV1\nNODE1\n1700000000123456\n1\n1700000000\nB\n1\n0\n"
            "file;/fs/hl/ll;1700000001;4;1048576;524288;1\n"
            "sample;1;262144;262144;10;60;30;\n"
            "sample;3;262144;262144;12;55;33;\n"
            "5\nfalse\n"
            "Session-End\n1.0\nAPPTYPE\nSRV1\nNODE1\n1700000000123456\n1\n5\n");
}

TEST(PerfMonMessage, EdgeCasesOfTheLines) {
  PerfMon pm;
  fillExample(&pm);
  SessionData_s& s = pm.sessionData();
  s.applType.clear();
  s.files.front().attributes = 0;
  s.files.front().objBytes = 5368709120ull;
  s.moreData = 1;
  s.rc = -1;
  MessagePacket_s m;
  m.kind = "file";
  m.detail = "/fs/hl/ll";
  m.time = 1700000003;
  m.text = "Error in function ProcessObj return code was >2070<";
  s.messages.push_front(m);
  const std::string text = pm.formatMessage();
  // An empty application type is an empty line; an intermediate message ends with "true".
  EXPECT_EQ(text.substr(0, 18), "Session-Data\n1.0\n\n");
  EXPECT_NE(text.find("\n-1\nfile;/fs/hl/ll;1700000001;4;5368709120;524288;0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("sample;3;262144;262144;12;55;33;\nmsg;file;/fs/hl/ll;1700000003;Error in function "
                      "ProcessObj return code was >2070<\n5\ntrue\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("Session-End"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 7), "5\ntrue\n");
}

// Names with the line structure's characters are escaped; others, '%' too, go as they are.
TEST(PerfMonMessage, NamesCannotChangeTheLineStructure) {
  PerfMon pm;
  fillExample(&pm);
  pm.sessionData().files.front().name = "/fs/a;b%c\nd\re";
  pm.sessionData().nodeName = "NODE;2";
  const std::string text = pm.formatMessage();
  EXPECT_NE(text.find("file;/fs/a%3Bb%c%0Ad%0De;1700000001;"), std::string::npos) << text;
  EXPECT_NE(text.find("\nNODE%3B2\n"), std::string::npos);
  int lines = 0;
  for (char c : text) lines += c == '\n';
  EXPECT_EQ(lines, 24);
}

TEST(PerfMonSamples, MergingWeighsTheSharesByTheCycles) {
  PerformanceSample_s a, b;
  a.second = 2;
  a.firstBytes = 100;
  a.secondBytes = 1;
  a.cycle = 100;
  a.appShare = 10;
  a.libShare = 80;
  a.netShare = 10;
  b.second = 5;
  b.firstBytes = 50;
  b.secondBytes = 2;
  b.cycle = 300;
  b.appShare = 50;
  b.libShare = 20;
  b.netShare = 30;
  const PerformanceSample_s m = PerfMon::MergeSamples(a, b);
  EXPECT_EQ(m.second, 3u);
  EXPECT_EQ(m.firstBytes, 150u);
  EXPECT_EQ(m.secondBytes, 3u);
  EXPECT_DOUBLE_EQ(m.cycle, 400);
  EXPECT_EQ(m.appShare, 40);
  EXPECT_EQ(m.libShare, 35);
  EXPECT_EQ(m.netShare, 25);
}

// 2,001 samples become 1,000 in one reduction, the oldest dropped; 4,000 take two.
TEST(PerfMonSamples, ReductionHalvesPairwiseAndDropsAnOddOldest) {
  struct Row {
    size_t held, rounds, left;
  };
  for (const Row& r : {Row{2001, 1, 1000}, Row{4000, 2, 1000}, Row{1, 1, 1}}) {
    PerfMon pm;
    auto& samples = pm.sessionData().samples;
    for (size_t i = 0; i < r.held; i++) {
      PerformanceSample_s s;
      s.second = static_cast<uint32_t>(i + 1);
      s.firstBytes = 1;
      s.cycle = 1;
      samples.push_front(s);
    }
    for (size_t i = 0; i < r.rounds; i++) pm.reducePerformanceSamples();
    EXPECT_EQ(samples.size(), r.left) << r.held;
    if (r.held == 2001) {
      // The newest pair (2001, 2000) leads; sample 1 is gone.
      EXPECT_EQ(samples.front().second, 2000u);
      EXPECT_EQ(samples.back().second, 2u);
      EXPECT_EQ(samples.back().firstBytes, 2u);
    }
  }
}

// Two data calls in one second make one sample whose second is their average.
TEST(PerfMonSamples, CallsOfOneSecondMergeIntoOneSample) {
  PerfMon pm;
  pm.sessionData().startTime = 1000;
  for (int call = 0; call < 2; call++) {
    pm.setZORStart(1002);
    pm.setKVTStart();
    pm.setKVTEnd();
    pm.setZOREnd();
    timeval* t = pm.times();
    // entry, return, exchange start, exchange end, previous entry, previous return
    t[0] = timeval{1002, 100000 + call * 400000};
    t[2] = timeval{1002, 150000 + call * 400000};
    t[3] = timeval{1002, 250000 + call * 400000};
    t[1] = timeval{1002, 300000 + call * 400000};
    if (call == 1) t[5] = timeval{1002, 300000};
    pm.calcInfo(4096, 4096);
  }
  ASSERT_EQ(pm.sessionData().samples.size(), 1u);
  const PerformanceSample_s& s = pm.sessionData().samples.front();
  EXPECT_EQ(s.second, 2u);
  EXPECT_EQ(s.firstBytes, 8192u);
  // First call: cycle 2.3 s from the session start; second: 0.4 s.
  EXPECT_NEAR(s.cycle, 2300000 + 400000, 1);
  EXPECT_GE(s.appShare, 0);
  EXPECT_LE(s.appShare + s.libShare + s.netShare, 100);
}

TEST(PerfMonSend, NothingIsSentWithoutAnObjectOrASample) {
  PerfMon pm;
  fillExample(&pm);
  pm.sessionData().files.clear();
  EXPECT_EQ(pm.sendData(), 14);
  EXPECT_EQ(pm.sessionData().samples.size(), 2u);  // kept for the next message
  fillExample(&pm);
  pm.sessionData().samples.clear();
  EXPECT_EQ(pm.sendData(), 14);
  EXPECT_FALSE(pm.sessionData().files.empty());
}

// A monitor of the test: a listening socket on a free port; Accept reads one message.
class Monitor {
 public:
  Monitor() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    listen(fd_, 8);
  }
  ~Monitor() {
    if (fd_ >= 0) close(fd_);
  }
  int port() const { return port_; }
  // The next connection that sends something, read to its end; empty after 30 s.
  std::string Accept() {
    for (int tries = 0; tries < 8; tries++) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 30000) != 1) return "";
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return "";
      std::string text;
      char buf[4096];
      for (ssize_t n; (n = read(c, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
      close(c);
      if (!text.empty()) return text;  // a test connection sends nothing
    }
    return "";
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

int FreePort() {
  Monitor m;
  return m.port();
}

TEST(PerfMonSend, ATransactionReachesTheMonitorInTheFormat) {
  Monitor mon;
  PerfMon pm;
  ASSERT_EQ(pm.Init("127.0.0.1", mon.port(), 10), 0);
  EXPECT_TRUE(pm.sendThreadRunning());
  pm.recordSessionData("APITEST", "SRV1", "NODE1", getpid(), 3, 1700000000, "B");
  pm.updateSession(getpid(), 1700000000, "B");
  EXPECT_EQ(pm.openConnection(1), 0);
  pm.setZORStart(1700000001);
  pm.recordFileInfo("/fs/dir/obj", 3, 1700000001, "B");
  pm.setKVTStart();
  pm.setKVTEnd();
  pm.setZOREnd();
  pm.calcInfo(100, 100);
  pm.recordFileFinishInfo(1700000002, 100, 50);
  pm.setFileAttributes(0, 0, 1, 0);
  pm.recordMessage("transactionRC", nullptr, 1700000002, "zorEndTxn", 2302);
  EXPECT_EQ(pm.recordSessionFinish(3, 1700000004, 0, 0), 0);
  const std::string text = mon.Accept();
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 24u) << text;
  const std::vector<std::string> grammar = {
      "Session-Data", "1\\.0", "APITEST", "SRV1", "NODE1", "[0-9]+SRV1NODE1", "3", "1700000000", "B", "3", "0",
      "file;/fs/dir/obj;1700000001;1;100;50;1", "sample;1;100;100;[0-9]+;[0-9]+;[0-9]+;",
      "msg;transactionRC;3;1700000002;Error in function zorEndTxn return code was >2302<", "4", "false",
      "Session-End", "1\\.0", "APITEST", "SRV1", "NODE1", "[0-9]+SRV1NODE1", "3", "4"};
  for (size_t i = 0; i < grammar.size(); i++)
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(grammar[i]))) << i << ": " << lines[i];
  EXPECT_EQ(lines[5], lines[21]);
  EXPECT_FALSE(pm.undelivered());
}

// A monitor that is not there: the test connection fails; a message stays pending and
// is reported undelivered.
TEST(PerfMonSend, AnAbsentMonitorLeavesTheMessagePending) {
  const int port = FreePort();
  PerfMon pm;
  ASSERT_EQ(pm.Init("127.0.0.1", port, 5), 0);
  EXPECT_NE(pm.openConnection(1), 0);
  fillExample(&pm);
  EXPECT_EQ(pm.sendData(), 0);
  for (int i = 0; i < 300 && !pm.undelivered(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(pm.undelivered());
  pm.shutdownSendThread();
  EXPECT_FALSE(pm.sendThreadRunning());
}

// Ending the client with a monitor that is there: the messages queued before the end
// still go, in order, and none is reported undelivered.
TEST(PerfMonSend, EndingDeliversTheMessagesQueuedBeforeIt) {
  Monitor mon;
  PerfMon pm;
  ASSERT_EQ(pm.Init("127.0.0.1", mon.port(), 10), 0);
  for (int i = 0; i < 5; i++) ASSERT_EQ(pm.insertInQueue(("message " + std::to_string(i) + "\n").c_str()), 0);
  pm.shutdownSendThread();
  EXPECT_FALSE(pm.sendThreadRunning());
  for (int i = 0; i < 5; i++) EXPECT_EQ(mon.Accept(), "message " + std::to_string(i) + "\n") << i;
  EXPECT_FALSE(pm.undelivered());
}

// A monitor that takes one connection and never accepts it: its queue is full, so every
// later connect waits out its time-out.  Ending the client does not wait for a round
// over every pending message: it waits for one connection attempt at most, and reports
// the messages it drops.
TEST(PerfMonSend, EndingWaitsForOneConnectionAttemptNotForEveryPendingMessage) {
  const int lfd = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(lfd, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  ASSERT_EQ(getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len), 0);
  ASSERT_EQ(listen(lfd, 0), 0);
  const int filler = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  auto pm = std::make_unique<PerfMon>();
  ASSERT_EQ(pm->Init("127.0.0.1", ntohs(a.sin_port), 2), 0);
  for (int i = 0; i < 6; i++) ASSERT_EQ(pm->insertInQueue("a message\n"), 0);
  const auto start = std::chrono::steady_clock::now();
  pm.reset();
  const auto took = std::chrono::steady_clock::now() - start;
  // Six pending messages, each waiting 2 s per round, would take well over a minute.
  EXPECT_LT(took, std::chrono::seconds(20));
  close(filler);
  close(lfd);
}

}  // namespace
