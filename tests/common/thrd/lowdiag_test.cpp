// The thread and string layers write through the ground floor's sink: what a sink
// receives, and that nothing is written without one.
#include "common/ut/base/lowdiag.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "common/thrd/mutex.h"

namespace {

struct Line {
  int cls;
  bool log;
  std::string file, text;
};
std::vector<Line> gLines;
bool gTracing = true;

const lowDiagSink kCapture{[](int) { return gTracing; },
                           [](int cls, bool log, const char* file, unsigned, const char* text) {
                             gLines.push_back({cls, log, file, text});
                           }};

class LowDiag : public ::testing::Test {
 protected:
  void SetUp() override {
    gLines.clear();
    gTracing = true;
    old_ = lowDiagInstall(&kCapture);
  }
  void TearDown() override { lowDiagInstall(old_); }
  const lowDiagSink* old_ = nullptr;
};

TEST_F(LowDiag, TheMutexLayerTracesThroughTheSink) {
  MutexDesc* m = pkCreateMutex();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(pkDoIhaveMutex(m), 0);
  ASSERT_EQ(gLines.size(), 1u);
  EXPECT_EQ(gLines[0].cls, LOWDIAG_THREAD);
  EXPECT_FALSE(gLines[0].log);
  EXPECT_EQ(gLines[0].file, "mutex.cpp");
  EXPECT_EQ(gLines[0].text, "Mutex held by no thread.\n");
  gTracing = false;
  EXPECT_EQ(pkDoIhaveMutex(m), 0);
  EXPECT_EQ(gLines.size(), 1u) << "a class that is off writes nothing";
  EXPECT_EQ(pkDestroyMutex(m), 0);
}

TEST_F(LowDiag, LogLinesAreWrittenWhateverTheClassAndKeepErrno) {
  gTracing = false;
  errno = EAGAIN;
  lowLog(LOWDIAG_GENERAL, "here.cpp", 7, "Create Mutex failed: %d.\n", 102);
  EXPECT_EQ(errno, EAGAIN);
  ASSERT_EQ(gLines.size(), 1u);
  EXPECT_EQ(gLines[0].cls, LOWDIAG_GENERAL);
  EXPECT_TRUE(gLines[0].log);
  EXPECT_EQ(gLines[0].file, "here.cpp");
  EXPECT_EQ(gLines[0].text, "Create Mutex failed: 102.\n");
}

TEST_F(LowDiag, WithoutASinkNothingIsWritten) {
  lowDiagInstall(nullptr);
  MutexDesc* m = pkCreateMutex();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(pkDoIhaveMutex(m), 0);
  lowLog(LOWDIAG_ERROR, "x", 1, "%s", "y");
  EXPECT_TRUE(gLines.empty());
  EXPECT_EQ(pkDestroyMutex(m), 0);
}

}  // namespace
