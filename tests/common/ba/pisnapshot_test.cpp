// The plug-in base object and the backup's snapshot object.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "common/ba/snap/ZccPISnapshot.h"
#include "common/ba/status/ZccTaskStatus.h"
#include "common/thrd/mutex.h"
#include "common/ut/trace.h"
#include "tests/common/test_files.h"

namespace {

// Checks the callback record, the nesting mutex, the running count and the shutdown trace of a
// snapshot object, mostly through return codes. A probe subclass reaches the protected pointers,
// so a test can inspect them or take one away and see how the same calls answer. The two routines
// here return different values, are never called by the tests and serve only as distinct addresses
// to store and compare. The trace tests replace the process-wide trace object, so each builds its
// own and deletes it before reading the file.
int pisnapRoutineA(int, TxnBlock*, void*) { return 1; }
int pisnapRoutineB(int, TxnBlock*, void*) { return 2; }

// Exposes the protected members, and can drop the mutex or the record as a failed
// allocation would leave them.
class PisnapProbe : public ZccPISnapshot {
 public:
  MutexDesc* mutex() const { return piMutex; }
  ZccPICallBack* record() const { return callBack; }
  // The pointer must be nulled after the destroy, because lock, the setters and the destructor
  // still run on this object afterwards.
  void dropMutex() {
    pkDestroyMutex(piMutex);
    piMutex = nullptr;
  }
  void dropRecord() {
    delete callBack;
    callBack = nullptr;
  }
};

// Makes a distinct non-null address without building an object: 1 gives 0x1000, 2 gives 0x2000.
// The result may be compared but never dereferenced, and 0 would give null, which the setter
// refuses.
ZccTaskStatus* pisnapStatus(int n) { return reinterpret_cast<ZccTaskStatus*>(static_cast<uintptr_t>(0x1000 * n)); }

TEST(PiBase, NewObjectHasMutexAndEmptyRecord) {
  PisnapProbe o;
  ASSERT_NE(o.mutex(), nullptr);
  ASSERT_NE(o.record(), nullptr);
  EXPECT_EQ(o.record()->callBackRoutine, nullptr);
  EXPECT_EQ(o.record()->taskStatus, nullptr);
}

TEST(PiBase, SettersStoreRefuseNullAndKeepTheLastValue) {
  PisnapProbe o;
  EXPECT_EQ(o.setCallBackRoutine(pisnapRoutineA), 0);
  EXPECT_EQ(o.setCallBackRoutine(nullptr), 109);
  EXPECT_EQ(o.record()->callBackRoutine, &pisnapRoutineA);
  EXPECT_EQ(o.setCallBackRoutine(pisnapRoutineB), 0);
  EXPECT_EQ(o.record()->callBackRoutine, &pisnapRoutineB);

  EXPECT_EQ(o.setCallBackTaskStatus(nullptr), 109);
  EXPECT_EQ(o.record()->taskStatus, nullptr);
  EXPECT_EQ(o.setCallBackTaskStatus(pisnapStatus(1)), 0);
  EXPECT_EQ(o.setCallBackTaskStatus(pisnapStatus(2)), 0);
  EXPECT_EQ(o.record()->taskStatus, pisnapStatus(2));
}

TEST(PiBase, WithoutRecordSettersAnswer102AndNullStill109) {
  PisnapProbe o;
  o.dropRecord();
  EXPECT_EQ(o.setCallBackRoutine(pisnapRoutineA), 102);
  EXPECT_EQ(o.setCallBackTaskStatus(pisnapStatus(1)), 102);
  // Null is judged before the missing record, so the answer is 109 and not 102.
  EXPECT_EQ(o.setCallBackRoutine(nullptr), 109);
  EXPECT_EQ(o.setCallBackTaskStatus(nullptr), 109);
}

TEST(PiBase, LockNestsOnOneThreadAndExcludesOthers) {
  PisnapProbe o;
  ASSERT_EQ(o.lock(), 0);
  ASSERT_EQ(o.lock(), 0);
  EXPECT_EQ(o.setCallBackRoutine(pisnapRoutineA), 0);  // nests inside the caller's hold
  EXPECT_EQ(pkDoIhaveMutex(o.mutex()), 1);
  int otherTry = -2;
  // The attempt needs a second thread, since the owner's own attempt would simply nest. The join
  // comes before otherTry is read, so a plain int is enough.
  std::thread([&] { otherTry = pkTryMutexNested(o.mutex()); }).join();
  EXPECT_EQ(otherTry, 932);
  EXPECT_EQ(o.unlock(), 0);
  EXPECT_EQ(pkDoIhaveMutex(o.mutex()), 1);  // one level still held
  EXPECT_EQ(o.unlock(), 0);
  EXPECT_EQ(pkDoIhaveMutex(o.mutex()), 0);
}

TEST(PiBase, WithoutMutexLockAnswersMinusOneAndOperationsRunUnlocked) {
  auto* o = new PisnapProbe;
  o->dropMutex();
  EXPECT_EQ(o->lock(), -1);
  EXPECT_EQ(o->unlock(), -1);
  EXPECT_EQ(o->setCallBackTaskStatus(pisnapStatus(3)), 0);
  EXPECT_EQ(o->record()->taskStatus, pisnapStatus(3));
  EXPECT_EQ(o->cbThreadChangeNumReturn(2), 2);
  ZccPIBase* base = o;
  delete base;  // frees the record (the leak checker sees it) and destroys no mutex
}

TEST(PiSnapshot, CountStartsAtZeroAndFollowsTheDeltas) {
  ZccPISnapshot s;
  EXPECT_EQ(s.cbThreadChangeNumReturn(0), 0);
  EXPECT_EQ(s.cbThreadChangeNumReturn(1), 1);
  EXPECT_EQ(s.cbThreadChangeNumReturn(-1), 0);
  // The count is not clamped at zero: 0 plus -3 is -3, and the delta 0 that follows reads it
  // without changing it.
  EXPECT_EQ(s.cbThreadChangeNumReturn(-3), -3);
  EXPECT_EQ(s.cbThreadChangeNumReturn(0), -3);
}

// A reader thread polls the count (as the performance monitor does) while two
// writers change it; no update is lost.
TEST(PiSnapshot, CountIsChangedAndReadUnderTheMutexFromSeveralThreads) {
  ZccPISnapshot s;
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::thread monitor([&] {
    while (!stop.load()) {
      const int n = s.cbThreadChangeNumReturn(0);
      // Each writer adds one before taking it away, so two writers keep the count between 0 and 2.
      EXPECT_GE(n, 0);
      EXPECT_LE(n, 2);
      reads.fetch_add(1);
    }
  });
  auto worker = [&] {
    for (int i = 0; i < 20000; i++) {
      s.cbThreadChangeNumReturn(1);
      s.cbThreadChangeNumReturn(-1);
    }
  };
  std::thread w1(worker), w2(worker);
  w1.join();
  w2.join();
  while (reads.load() == 0) std::this_thread::yield();
  // Set only once a read has happened, so the bounds are checked at least once, and before the
  // join, which would otherwise never return.
  stop = true;
  monitor.join();
  EXPECT_EQ(s.cbThreadChangeNumReturn(0), 0);
}

TEST(PiSnapshot, ShutdownAndDeletionTraceTheTwoLinesAndReturnZero) {
  TestTempDir dir("pisnaptr");
  ASSERT_FALSE(dir.path().empty());
  const std::string file = dir.file("trace.out");
  delete_TraceObject();
  ASSERT_EQ(0, new_TraceObject(ctCLBackup, static_cast<unsigned>(syscall(SYS_gettid)), trTIDProc));
  ASSERT_EQ(0, trBegin(file.c_str(), 0));
  ASSERT_EQ(0, trEnable("SNAPSHOT", 1));
  // Measured before the first shutdown, so that the text already in the file can be cut off below.
  const size_t header = testReadFile(file).size();
  auto* s = new ZccPISnapshot;
  EXPECT_EQ(s->shutdownSnapshot(0, 0, 0), 0);
  EXPECT_EQ(s->shutdownSnapshot(4294967295u, 1, 1), 0);
  delete s;
  trReset(1);
  delete_TraceObject();
  const std::string out = testReadFile(file).substr(header);
  const char* lines[] = {
      "shutdownSnapshot(0): Entered...\n",
      "shutdownSnapshot(0): piListP == NULL; No Snapshots found\n",
      "shutdownSnapshot(4294967295): Entered...\n",
      "shutdownSnapshot(4294967295): piListP == NULL; No Snapshots found\n",
      "shutdownSnapshot(0): Entered...\n",  // the one deletion runs
      "shutdownSnapshot(0): piListP == NULL; No Snapshots found\n",
  };
  size_t at = 0;
  for (const char* l : lines) {
    const size_t f = out.find(l, at);
    ASSERT_NE(f, std::string::npos) << "missing in order: " << l << "in\n" << out;
    // Moving past the match makes the repeated shutdownSnapshot(0) lines find a later occurrence
    // instead of the first one again.
    at = f + 1;
  }
  // The ordered search would miss surplus lines; three shutdowns of two lines each must give
  // exactly 6.
  size_t count = 0;
  for (size_t f = out.find("shutdownSnapshot("); f != std::string::npos; f = out.find("shutdownSnapshot(", f + 1))
    count++;
  EXPECT_EQ(count, 6u) << out;
}

TEST(PiSnapshot, WithTraceOffShutdownWritesNothing) {
  TestTempDir dir("pisnapoff");
  const std::string file = dir.file("trace.out");
  delete_TraceObject();
  ASSERT_EQ(0, new_TraceObject(ctCLBackup, static_cast<unsigned>(syscall(SYS_gettid)), trTIDProc));
  ASSERT_EQ(0, trBegin(file.c_str(), 0));
  {
    // The inner scope runs the destructor while the trace file is still open, so its shutdown is
    // covered too. SNAPSHOT is never enabled in this test.
    ZccPISnapshot s;
    EXPECT_EQ(s.shutdownSnapshot(7, 0, 0), 0);
  }
  trReset(1);
  delete_TraceObject();
  EXPECT_EQ(testReadFile(file).find("shutdownSnapshot"), std::string::npos);
}

}  // namespace
