// Return codes to messages, and the log of one failed operation.
#include <gtest/gtest.h>

#include <cstdarg>
#include <mutex>
#include <string>
#include <vector>

#include "common/ba/status/ZccRCLog.h"
#include "common/ba/status/ZccRCMap.h"
#include "common/com/sess.h"
#include "common/cu/cuevent.h"

namespace {

// Stands in for a session whose lock state can be observed: GETLOCK sets held and FREELOCK clears
// it. cuLogEvent copies held into the Event it records, so a test can tell whether the event was
// logged between the two calls.
class LockSess : public Sess_o {
 public:
  int sessLock(int type) override {
    if (type == GETLOCK) held = true;
    if (type == FREELOCK) held = false;
    return 0;
  }
  const char* sessGetString(int) override { return nullptr; }
  bool held = false;
};

struct Event {
  unsigned flags;
  unsigned msg;
  std::vector<std::string> inserts;
  bool lockHeld;
};
std::vector<Event> gEvents;

}  // namespace

// The verb layer's event call as these tests see it: messages 14014 and 14015 may carry
// a fourth insert, which the test announces through gFourth.
bool gFourth = false;
// Number of const char* arguments cuLogEvent reads. It must not exceed what kivo passes for the
// message, because va_arg beyond the last argument is undefined.
int gInserts = 3;
int cuLogEvent(uint8_t kind, Sess_o* sess, int msgNum, ...) {
  va_list ap;
  va_start(ap, msgNum);
  // The cast holds because the sessions passed here are LockSess objects or null; null records
  // lockHeld as false.
  Event e{kind, static_cast<unsigned>(msgNum), {}, sess != nullptr && static_cast<LockSess*>(sess)->held};
  // A std::string cannot be built from a null pointer, so kivo has to turn a null text into an
  // empty one first.
  for (int i = 0; i < gInserts; ++i) e.inserts.push_back(va_arg(ap, const char*));
  va_end(ap);
  gEvents.push_back(e);
  return 0;
}

namespace {

TEST(ZccRCMap, TableRowsAndTheDefault) {
  struct Case {
    int rc;
    uint16_t msg;
  } cases[] = {{0, 302},       {12, 1312},    {18, 1318},   {21, 1321},  {-452, 1475}, {-450, 1473},
               {-54, 1034},    {-51, 1031},   {-50, 1017},  {-1, 5283},  {102, 1030},  {4102, 1030},
               {4169, 1030},   {151, 14014},  {257, 7906},  {4183, 1067}, {4437, 24407}, {6556, 5283},
               {19, 11574},    {140, 11574},  {194, 11574}, {972, 11574}, {973, 11574}, {-453, 11574},
               {4214, 44714},  {99999, 11574}};
  for (const Case& c : cases) EXPECT_EQ(ZccRCMap::ccMap(c.rc), c.msg) << "rc " << c.rc;
}

class Kivo : public ::testing::Test {
 protected:
  void SetUp() override {
    gEvents.clear();
    // The globals outlive a test, so a changed insert count must not leak into the next one.
    gInserts = 3;
  }
  LockSess sess;
};

TEST_F(Kivo, NothingForMessageZeroOrCode4439) {
  ZccRCLog::kivo(&sess, 4, 0, 12, "fs", "/a", "b", 0);
  ZccRCLog::kivo(&sess, 4, 2117, 4439, "fs", "/a", "b", 0);
  EXPECT_TRUE(gEvents.empty());
}

TEST_F(Kivo, InsertsUnderTheSessionLock) {
  ZccRCLog::kivo(&sess, 13, 1312, 12, "fs", nullptr, "name", 1);
  ASSERT_EQ(gEvents.size(), 1u);
  // Kind 13 (0x0D) arrives as 29 (0x1D): 0x10 was added. This is the one call here with 1 as last
  // argument.
  EXPECT_EQ(gEvents[0].flags, 29u);
  EXPECT_EQ(gEvents[0].msg, 1312u);
  EXPECT_EQ(gEvents[0].inserts, (std::vector<std::string>{"fs", "", "name"}));
  EXPECT_TRUE(gEvents[0].lockHeld);
  EXPECT_FALSE(sess.held);
}

TEST_F(Kivo, RootNameOfCode185IsEmpty) {
  ZccRCLog::kivo(nullptr, 4, 1115, 185, "/", "/dir", "file", 0);
  ASSERT_EQ(gEvents.size(), 1u);
  EXPECT_EQ(gEvents[0].inserts, (std::vector<std::string>{"", "/dir", "file"}));
}

TEST_F(Kivo, LongNamesAreCutExceptWhenTheNameIsTheOnlyInsert) {
  const std::string longName(3000, 'n');
  ZccRCLog::kivo(nullptr, 4, 1312, 12, longName.c_str(), "", "", 0);
  gInserts = 1;
  ZccRCLog::kivo(nullptr, 4, 14000, 124, longName.c_str(), "ignored", "ignored", 0);
  ASSERT_EQ(gEvents.size(), 2u);
  // Of 3000 characters 2303 remain, whereas message 14000, read with one insert, keeps all 3000.
  EXPECT_EQ(gEvents[0].inserts[0], longName.substr(0, 2303));
  EXPECT_EQ(gEvents[1].inserts, (std::vector<std::string>{longName}));
}

TEST_F(Kivo, LowBitsOfTheCodeFollowMessages14014And14015) {
  gInserts = 4;
  ZccRCLog::kivo(nullptr, 4, 14014, 0x1234, "fs", "p", "n", 0);
  ASSERT_EQ(gEvents.size(), 1u);
  // The low byte of 0x1234 is 0x34, printed in decimal as 52.
  EXPECT_EQ(gEvents[0].inserts, (std::vector<std::string>{"fs", "p", "n", "52"}));
}

}  // namespace
