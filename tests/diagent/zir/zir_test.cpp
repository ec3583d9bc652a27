// The acceptor daemon's pieces in this process: the replies it writes, the one request a
// connection carries, the timer file both ways and the schedule timer's states.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/com/wire/verbcodes.h"
#include "common/nls/nlcat.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/start/startup.h"
#include "diagent/zir/zir.h"
#include "diagent/zir/zirtimer.h"
#include "tests/common/test_trace_file.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

class Env : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("LANG", "C", 1);
    dsCoreInit(nullptr, 1);
    nlinit("en_US", 10, ZOR_NLS_DIR, ctCLBackup, 0, 0, 0, nullptr, nullptr);
  }
};
::testing::Environment* const gEnv = ::testing::AddGlobalTestEnvironment(new Env);

Bytes hex(const std::string& h) {
  Bytes b;
  std::istringstream in(h);
  unsigned v;
  while (in >> std::hex >> v) b.push_back(static_cast<unsigned char>(v));
  return b;
}

TEST(ZirReplies, BytesAsWritten) {
  // The agent's port in network UCS-2 after a 22-byte fixed part.
  EXPECT_EQ(zirConnectionResp("1581", 0),
            hex("00 00 08 a5 00 01 03 00 00 00 00 1e 00 01 00 16 00 00 00 08 00 00 00 31 00 35 00 38 00 31"));
  EXPECT_EQ(zirConnectionResp("0", 3026),
            hex("00 00 08 a5 00 01 03 00 00 00 00 18 00 01 00 16 00 00 00 02 0b d2 00 30"));
  // The older form for a version-0 request: 36 bytes, code 5853, no port text.
  Bytes old(36, 0);
  const Bytes head = hex("00 00 08 a5 00 01 03 00 00 00 00 24 00 01 00 00 00 00 16 dd");
  std::copy(head.begin(), head.end(), old.begin());
  EXPECT_EQ(zirConnectionRespV1(nullptr, 5853), old);
}

Bytes ping(const std::string& name, unsigned offset = 0, int length = -1) {
  Bytes v(8 + name.size(), 0);
  SetTwo(v.data(), static_cast<unsigned short>(v.size()));
  v[2] = VB_CSSchedPing;
  v[3] = 0xA5;
  SetTwo(&v[4], static_cast<unsigned short>(offset));
  SetTwo(&v[6], static_cast<unsigned short>(length < 0 ? name.size() : static_cast<size_t>(length)));
  std::memcpy(&v[8], name.data(), name.size());
  return v;
}

Bytes request(unsigned version) {
  Bytes v(14, 0);
  v[2] = 8;
  v[3] = 0xA5;
  SetFour(&v[4], VB_diRequestConnection);
  SetFour(&v[8], 14);
  SetTwo(&v[12], static_cast<unsigned short>(version));
  return v;
}

TEST(ZirRequests, WhatEachRequestAsksFor) {
  // "NODE1" in EBCDIC.
  const std::string ebcdic = "\xD5\xD6\xC4\xC5\xF1";
  struct Case {
    const char* name;
    Bytes verb;
    int waiting;
    int rc;
    zirVerbType_t type;
    int waitingAfter;
  } cases[] = {
      {"ping of this node", ping("NODE1"), 1, 0, zirSchedule, 0},
      {"ping in EBCDIC", ping(ebcdic), 1, 0, zirSchedule, 0},
      {"ping of another node", ping("OTHERNODE"), 1, ZIR_RC_BAD_PING, zirSchedule, 1},
      {"ping with a 65-byte name", ping(std::string(65, 'N')), 1, ZIR_RC_BAD_PING, zirSchedule, 1},
      {"ping with a name offset", ping("NODE1", 2), 1, ZIR_RC_BAD_PING, zirSchedule, 1},
      {"ping naming more than it holds", ping("NODE1", 0, 40), 1, ZIR_RC_BAD_PING, zirSchedule, 1},
      {"ping while nobody waits", ping("NODE1"), 0, 0, zirNothing, 0},
      {"request of version 1", request(1), 0, 0, zirConnect, 0},
      {"request of version 0", request(0), 0, 0, zirConnectV0, 0},
      {"another verb", hex("00 04 09 a5"), 0, 136, zirNothing, 0},
      {"extended mark in seven bytes", hex("00 00 08 a5 00 00 01"), 1, 136, zirNothing, 1},
      {"extended mark in eleven bytes", hex("00 00 08 a5 00 00 00 02 00 00 00"), 0, 136, zirNothing, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setZirWaitingStatus(c.waiting);
    zirVerbType_t type = zirConnect;
    EXPECT_EQ(zirCheckRequest(c.verb.data(), static_cast<unsigned>(c.verb.size()), "NODE1", &type), c.rc);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(getZirWaitingStatus(), c.waitingAfter);
  }
  setZirWaitingStatus(0);
}

std::string readAll(const std::string& p) {
  std::ifstream f(p);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

const char kHeader[] = "This is a temporary KVT file used by the Zir managed scheduler.";

class TimerFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char t[] = "/tmp/zirtXXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    dir = t;
    file = dir + "/timer";
  }
  void TearDown() override { fs::remove_all(dir); }
  void write(const std::string& text) { std::ofstream(file) << text; }
  std::string dir, file;
};

TEST_F(TimerFile, WrittenForTheScheduler) {
  ZccSchedulerTimer t(file.data(), nullptr, const_cast<char*>("10.1.2.3"));
  ASSERT_EQ(t.ccCreateTimerFile(file.data()), 0);
  EXPECT_EQ(readAll(file), std::string(kHeader) + "\nPROMPTED  10.1.2.3");
  // The execute flag comes from the scheduler's last answer.
  write(std::string(kHeader) + "\nVALID\n5 EXECUTE\n");
  ASSERT_EQ(t.ccReadScheduleDetails(file.data()), 0);
  ASSERT_EQ(t.ccCreateTimerFile(file.data()), 0);
  EXPECT_EQ(readAll(file), std::string(kHeader) + "\nEXECUTE PROMPTED  10.1.2.3");
  EXPECT_NE(t.ccCreateTimerFile(const_cast<char*>((dir + "/no/such/folder").c_str())), 0);
}

TEST_F(TimerFile, ReadBackFromTheScheduler) {
  struct Case {
    const char* name;
    std::string text;
    int rc;
    int prompted;
    int execute;
    unsigned minutes;
  } cases[] = {
      {"polling", std::string(kHeader) + "\nVALID\n720\nS1\nCommand\nobj\nopt\n12/29/2026 10:00:00\n", 0, 0, 0, 720},
      {"zero minutes sleep one", std::string(kHeader) + "\nVALID\n0\n", 0, 0, 0, 1},
      {"prompted and due", std::string(kHeader) + "\nVALID\nPROMPTED  EXECUTE\n", 0, 1, 1, 1},
      {"not valid", std::string(kHeader) + "\nINVALID\n5\n", -1, 0, 0, 1},
      {"no minutes line", std::string(kHeader) + "\nVALID\n", -1, 0, 0, 1},
      {"empty", "", -1, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZccSchedulerTimer t(file.data(), nullptr, nullptr);
    write(c.text);
    EXPECT_EQ(t.ccReadScheduleDetails(file.data()), c.rc);
    EXPECT_EQ(t.prompted(), c.prompted);
    EXPECT_EQ(t.execute(), c.execute);
    EXPECT_EQ(t.ccGetCurrentScheduleInfo()->sleepMinutes, c.minutes);
  }
  ZccSchedulerTimer missing(file.data(), nullptr, nullptr);
  fs::remove(file);
  EXPECT_EQ(missing.ccReadScheduleDetails(file.data()), -1);
}

TEST_F(TimerFile, AShortFileKeepsTheLastCyclesSchedule) {
  ZccSchedulerTimer t(file.data(), nullptr, nullptr);
  write(std::string(kHeader) + "\nVALID\n60\nNIGHTLY\nIncremental\n/home\n-subdir=yes\n12/29/2026 22:00:00\n");
  ASSERT_EQ(t.ccReadScheduleDetails(file.data()), 0);
  write(std::string(kHeader) + "\nVALID\n30\n");
  ASSERT_EQ(t.ccReadScheduleDetails(file.data()), 0);
  ZccSchedulerInformation* i = t.ccGetCurrentScheduleInfo();
  EXPECT_STREQ(i->scheduleName, "NIGHTLY");
  EXPECT_STREQ(i->objects, "/home");
  EXPECT_STREQ(i->startDateTime, "12/29/2026 22:00:00");
  EXPECT_EQ(i->sleepMinutes, 30u);
  // Fields are cut to their size.
  write(std::string(kHeader) + "\nVALID\n1\n" + std::string(100, 'n') + "\n");
  ASSERT_EQ(t.ccReadScheduleDetails(file.data()), 0);
  EXPECT_EQ(std::strlen(i->scheduleName), 30u);
}

TEST(TimerTokens, QuotedAndPlain) {
  struct Case {
    const char* text;
    const char* token;
    int ok;
    const char* rest;
  } cases[] = {
      {"  abc def", "abc", 1, " def"},
      {"\"a b\" c", "a b", 1, " c"},
      {"'x y", "x y", 0, ""},
      {"ab\"cd", "ab", 0, "cd"},
      {"", "", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    char* cursor = text.data();
    char token[64];
    EXPECT_EQ(ZccSchedulerTimer::ccGetQuotedToken(&cursor, token), c.ok);
    EXPECT_STREQ(token, c.token);
    EXPECT_STREQ(cursor, c.rest);
  }
}

// The states with a scheduler of the test's own that leaves answer in the timer file.
class Scripted : public ZccSchedulerTimer {
 public:
  Scripted(char* file, std::string answer) : ZccSchedulerTimer(file, nullptr, nullptr), answer_(std::move(answer)) {}
  int ccLaunchScheduler() override {
    ++launches;
    sent = readAll(timerFile());
    if (fail) return -1;
    std::ofstream(timerFile()) << answer_;
    return 0;
  }
  std::string answer_;
  std::string sent;
  int launches = 0;
  bool fail = false;
};

TEST_F(TimerFile, StatesOfOneCycle) {
  Scripted t(file.data(), std::string(kHeader) + "\nVALID\nPROMPTED  EXECUTE\n");
  schedTimerState_t next = schedEnd;
  ASSERT_EQ(t.ccHandleExecuteState(&next), 0);
  EXPECT_EQ(next, schedWaitOnApp);
  EXPECT_EQ(t.sent, std::string(kHeader) + "\nPROMPTED  ");
  ASSERT_EQ(t.ccHandleWaitOnAppState(&next), 0);
  EXPECT_EQ(next, schedWaitForServer);
  EXPECT_FALSE(fs::exists(file)) << "the timer file is gone after the scheduler's answer is read";
  EXPECT_EQ(t.execute(), 1);

  // An answer that is not valid: a retry, and the next start without the execute word.
  t.answer_ = std::string(kHeader) + "\nINVALID\n";
  ASSERT_EQ(t.ccHandleExecuteState(&next), 0);
  EXPECT_EQ(t.sent, std::string(kHeader) + "\nEXECUTE PROMPTED  ");
  EXPECT_EQ(t.ccHandleWaitOnAppState(&next), -1);
  EXPECT_EQ(next, schedSleepRetry);

  // A scheduler that cannot be started: a retry as well.
  t.fail = true;
  EXPECT_EQ(t.ccHandleExecuteState(&next), -1);
  EXPECT_EQ(next, schedSleepRetry);
}

// Every failed erase is traced, a missing file too.
TEST_F(TimerFile, AFailedEraseIsTraced) {
  TestTraceFile trace("CADSCHED");
  ASSERT_TRUE(trace.ok());
  ZccSchedulerTimer t(file.data(), nullptr, nullptr);
  t.ccEraseTimerFile(file.data());
  EXPECT_NE(trace.text().find("ccEraseTimerFile: pkRemove failed, errno=<2>, error:<"), std::string::npos)
      << trace.text();
}

TEST_F(TimerFile, TheTimerFileGoesWithTheTimer) {
  {
    ZccSchedulerTimer t(file.data(), nullptr, nullptr);
    ASSERT_EQ(t.ccCreateTimerFile(file.data()), 0);
  }
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(TimerFile, ItsNameIsReservedByAPrivateFile) {
  const std::string name = zirTimerFileName((dir + "/zorerror.log").c_str());
  struct stat st;
  ASSERT_EQ(stat(name.c_str(), &st), 0) << name;
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, geteuid());
  fs::remove(name);
}

TEST(ZirEnvironment, LogFolderFromTheErrorLogUnlessSet) {
  unsetenv("ZOR_LOG");
  const std::string longDir = "/var/" + std::string(1200, 'l');
  EXPECT_TRUE(zirSetLogEnvironment((longDir + "/zorerror.log").c_str()));
  EXPECT_EQ(std::string(getenv("ZOR_LOG")), longDir) << "no fixed buffer cuts a long folder";
  EXPECT_FALSE(zirSetLogEnvironment("/other/zorerror.log"));
  EXPECT_EQ(std::string(getenv("ZOR_LOG")), longDir);
  unsetenv("ZOR_LOG");
}

}  // namespace
