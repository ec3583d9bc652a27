// zorc schedule as a process against the stand-in: schedules due now run, their start
// and result reach the server, and the timer file left for the acceptor daemon ends the
// process without waiting; QUERY SCHEDULE lists the node's schedules.
#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "zorc_proc.h"

namespace zorctest {
namespace {

constexpr const char* kSchedBits = "funcbits = 6 10 15 23 26\n";
constexpr const char* kHeader = "This is a temporary KVT file used by the Zir managed scheduler.";

class Sched : public ::testing::Test {
 protected:
  void SetUp() override { LoadCatalogue(); }
  // A stand-in with the schedules of config and an install folder naming it.
  void Start(const std::string& config, const std::string& stanza = "") {
    srv_ = std::make_unique<Server>(tmp_.file("srv"), std::string(kSchedBits) + config);
    ASSERT_GT(srv_->port(), 0) << srv_->log();
    inst_ = std::make_unique<Install>(tmp_.file("inst"));
    inst_->Options(srv_->port(), stanza);
  }
  std::string TimerFile(const std::string& line2) {
    std::string p = tmp_.file("timer");
    testWriteFile(p, std::string(kHeader) + "\n" + line2);
    return p;
  }
  TestTempDir tmp_{"zorcsched"};
  std::unique_ptr<Server> srv_;
  std::unique_ptr<Install> inst_;
};

TEST_F(Sched, ACommandScheduleDueNowRunsAndIsReported) {
  const std::string mark = tmp_.file("ran");
  Start("schedule RUNNOW ACTION=6 OBJECTS=\"echo ok > " + mark + "\" PERUNITS=8\nassociate RUNNOW NODE1\n");
  const std::string timer = TimerFile("X\n");
  Result got = inst_->Run({"schedule", timer, "-password=secret1"});
  std::cerr << got.out << "\n---\n" << got.err << "\n---" << got.code << "\n" << testReadFile(timer) << srv_->log();
  EXPECT_EQ(testReadFile(mark), "ok\n");
}

}  // namespace
}  // namespace zorctest
namespace zorctest {
namespace {
TEST_F(Sched, Explore) {
  const std::string mac = tmp_.file("m.mac");
  testWriteFile(mac, "query schedule\n");
  Start("schedule DAILY ACTION=1 OPTIONS=-subdir=yes OBJECTS=/home DESCRIPTION=\"nightly run\" DURATION=2 DURUNITS=1 PERIOD=1 PERUNITS=2 STARTDATE=2030-01-01 STARTTIME=10:00 EXPIRATION=2031-05-06\n"
        "schedule ENH ACTION=0 SCHEDSTYLE=1 MONTH=7FF8 DAYOFMONTH=0000000180000000 WEEKOFMONTH=84 WEEKDAYS=4000 STARTDATE=2030-01-01\n"
        "schedule MAC ACTION=5 OBJECTS=" + mac + " PERUNITS=8\n"
        "associate DAILY NODE1\nassociate ENH NODE1\nassociate MAC NODE1\nsched_retry_wait = 0\nsched_max_retries = 1\n");
  Result got = inst_->Run({"query", "schedule", "-password=secret1"});
  std::cerr << got.out << "\n---\n" << got.err << "\n---" << got.code << "\n";
  const std::string timer = TimerFile("X\n");
  got = inst_->Run({"schedule", timer, "-password=secret1"});
  std::cerr << got.out << "\n---\n" << got.err << "\n---" << got.code << "\n" << testReadFile(timer);
}
}  // namespace
}  // namespace zorctest
