// The allocator, the platform's thread primitives and shared memory, the thread and string
// layers write through the ground floor's sink:
// what a sink receives, and that nothing is written without one.
#include "common/ut/base/lowdiag.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <string>
#include <vector>

#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/thrd/mutex.h"
#include "common/unx/shm/psshm.h"
#include "common/unx/sys/psthreadsync.h"

namespace {

// One write as the sink received it; msg stays 0 for a plain text line.
struct Line {
  int cls;
  bool log;
  std::string file, text;
  unsigned msg = 0;  // a catalogue message: its number, and its first argument as text
};
// The sink's callbacks capture nothing, so they reach the tests through these globals, which SetUp
// resets for each test.
std::vector<Line> gLines;
bool gTracing = true;
// The allocator traces every block: its class is off unless a test turns it on.
bool gMemory = false;

// The last member is null: this sink offers no switches, so the first callback decides whether a
// class is on.
const lowDiagSink kCapture{
    [](int cls) { return gTracing && (cls != LOWDIAG_MEMORY || gMemory); },
    [](int cls, bool log, const char* file, unsigned, const char* text) { gLines.push_back({cls, log, file, text}); },
    [](int cls, bool log, const char* file, unsigned, unsigned msg, va_list args) {
      // Reads the first argument as an int and ignores the rest, so a message caught here must
      // pass an int first.
      gLines.push_back({cls, log, file, std::to_string(va_arg(args, int)), msg});
    },
    nullptr};

class LowDiag : public ::testing::Test {
 protected:
  void SetUp() override {
    gLines.clear();
    gTracing = true;
    gMemory = false;
    // Installing returns the sink that was there before. TearDown puts it back, which also undoes
    // whatever sink a test body installed over this one.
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
  // The same call is repeated with tracing off: the answer stays 0 and the count stays 1, so the
  // result does not depend on the diagnostics.
  gTracing = false;
  EXPECT_EQ(pkDoIhaveMutex(m), 0);
  EXPECT_EQ(gLines.size(), 1u) << "a class that is off writes nothing";
  EXPECT_EQ(pkDestroyMutex(m), 0);
}

TEST_F(LowDiag, LogLinesAreWrittenWhateverTheClassAndKeepErrno) {
  gTracing = false;
  // A value set beforehand shows that formatting and writing the line leave the caller's errno
  // alone, so code can log first and test errno afterwards.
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
  // Even a log line, which no class can switch off, goes nowhere when no sink is installed.
  lowLog(LOWDIAG_ERROR, "x", 1, "%s", "y");
  EXPECT_TRUE(gLines.empty());
  EXPECT_EQ(pkDestroyMutex(m), 0);
}

TEST_F(LowDiag, ThePlatformsMutexesTraceThroughTheSink) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the thread checker reports the destroy of a held mutex this test makes; the other builds run it";
#endif
  zorMutex_t m;
  ASSERT_EQ(zorMutexInit(&m, nullptr), 0);
  ASSERT_EQ(psMutexLock(&m, 1), 0);
  // The refused destroy leaves the mutex usable: the unlock and the second destroy below both
  // succeed, and neither adds a line to the one written here.
  EXPECT_EQ(psMutexDestroy(&m), EBUSY) << "a mutex its caller holds is not destroyed";
  ASSERT_EQ(gLines.size(), 1u);
  EXPECT_EQ(gLines[0].cls, LOWDIAG_THREAD);
  EXPECT_FALSE(gLines[0].log);
  EXPECT_EQ(gLines[0].file, "psthreadsync.cpp");
  EXPECT_EQ(gLines[0].text, "psMutexDestroy(): The mutex is busy\n");
  EXPECT_EQ(psMutexUnlock(&m), 0);
  EXPECT_EQ(psMutexDestroy(&m), 0);
  EXPECT_EQ(gLines.size(), 1u);
}

TEST_F(LowDiag, AFailedSharedMemorySegmentIsLoggedUnderComm) {
  gTracing = false;
  // Starts at -1 so that the 0 expected after the failure must have been written by the call.
  int id = -1;
  errno = 0;
  EXPECT_EQ(pkShmMalloc(static_cast<size_t>(-1) / 2, &id), nullptr) << "no segment of half the address space";
  EXPECT_EQ(id, 0);
  ASSERT_EQ(gLines.size(), 1u);
  EXPECT_EQ(gLines[0].cls, LOWDIAG_COMM);
  EXPECT_TRUE(gLines[0].log);
  EXPECT_EQ(gLines[0].file, "psshm.cpp");
  // rfind with position 0 matches only at the start, so this is a prefix test; the errno number
  // that follows is left open.
  EXPECT_EQ(gLines[0].text.rfind("Error allocating Shared Memory block: errno(", 0), 0u) << gLines[0].text;
}

TEST_F(LowDiag, TheAllocatorTracesEveryBlockUnderMemory) {
  gMemory = true;
  void* p = ZORMALLOC(24);
  ASSERT_NE(p, nullptr);
  ZORFREE(p);
  // One line for the allocation and one for the free, in that order; the addresses after the
  // prefixes vary and are not compared.
  ASSERT_EQ(gLines.size(), 2u);
  EXPECT_EQ(gLines[0].cls, LOWDIAG_MEMORY);
  EXPECT_FALSE(gLines[0].log);
  EXPECT_EQ(gLines[0].file, "zormem.cpp");
  EXPECT_EQ(gLines[0].text.rfind("ZOREM(+) Addr ", 0), 0u) << gLines[0].text;
  EXPECT_EQ(gLines[1].text.rfind("ZOREM(-) Addr ", 0), 0u) << gLines[1].text;
  gMemory = false;
  ZORFREE(ZORMALLOC(24));
  EXPECT_EQ(gLines.size(), 2u) << "the memory class is off";
}

TEST_F(LowDiag, ThePoolsWriteTheirCatalogueMessagesThroughTheSink) {
  mpPoolInit();
  const int h = zorpCreate(16, "here.cpp", 3);
  ASSERT_GT(h, 0);
  // With every class off, the line for the refused zero-length request can only come from the log
  // path.
  gTracing = false;
  EXPECT_EQ(mpAlloc(h, 0), nullptr);
  ASSERT_EQ(gLines.size(), 1u) << "a log message is written whatever the class";
  EXPECT_EQ(gLines[0].msg, 21155u);
  EXPECT_EQ(gLines[0].cls, LOWDIAG_MEMORY);
  EXPECT_TRUE(gLines[0].log);
  EXPECT_EQ(gLines[0].file, "mempool.cpp");
  EXPECT_EQ(gLines[0].text, std::to_string(h)) << "the pool's handle is the message's argument";
  gTracing = true;
  gMemory = true;
  ASSERT_NE(mpAlloc(h, 8), nullptr);
  // This refers into the vector, so it has to be read before anything else is written: a further
  // push_back may move the elements.
  const Line& traced = gLines.back();  // after the trace line of the chunk the pool took
  EXPECT_EQ(traced.msg, 21158u);
  EXPECT_EQ(traced.cls, LOWDIAG_GENERAL);
  EXPECT_FALSE(traced.log);
  EXPECT_EQ(traced.text, "8") << "the length is the message's first argument";
  // Switched off before the pool is destroyed, so blocks freed there add no memory traces.
  gMemory = false;
  zorpDestroy(h, "here.cpp", 9);
}

TEST_F(LowDiag, ASinksSwitchesAnswerWithoutACall) {
  // Static because the sink's lambdas capture nothing and can name only such variables. The
  // counter is set to 0 again below since it outlives one run of the test.
  static std::atomic<unsigned char> memoryOn{0};
  static int asked = 0;
  asked = 0;
  // The callback says yes to every class and counts how often it is asked. A false answer for the
  // memory class can therefore only come from its switch, and the counter shows whether the
  // callback was used.
  const lowDiagSink fast{[](int) { return ++asked > 0; }, kCapture.write, nullptr,
                         [](int cls) -> const std::atomic<unsigned char>* {
                           return cls == LOWDIAG_MEMORY ? &memoryOn : nullptr;
                         }};
  lowDiagInstall(&fast);
  EXPECT_FALSE(lowTracing(LOWDIAG_MEMORY));
  memoryOn = 1;
  EXPECT_TRUE(lowTracing(LOWDIAG_MEMORY));
  memoryOn = 0;
  EXPECT_EQ(asked, 0) << "a class with a switch is read from it";
  EXPECT_TRUE(lowTracing(LOWDIAG_THREAD));
  EXPECT_EQ(asked, 1) << "a class without one asks the sink";
  // Removed while the local sink still exists; the fixture restores the former one only after this
  // body has ended.
  lowDiagInstall(nullptr);
  EXPECT_FALSE(lowTracing(LOWDIAG_MEMORY)) << "removing the sink drops its switches";
}

TEST_F(LowDiag, ASinkWithoutCatalogueMessagesDropsThem) {
  // Takes over the class check and the text writer but has no message callback. Tracing is on from
  // SetUp, so the two messages below are dropped for want of that callback and not because a class
  // is off.
  const lowDiagSink plain{kCapture.isTracing, kCapture.write, nullptr, nullptr};
  lowDiagInstall(&plain);
  errno = ERANGE;
  lowLogMsg(LOWDIAG_MEMORY, "x.cpp", 1, 21155, 4);
  lowTraceMsg("x.cpp", 2, 21158, 8, 4);
  EXPECT_EQ(errno, ERANGE);
  EXPECT_TRUE(gLines.empty());
}

}  // namespace
