// The toolkit under threads: eight threads on one logger and file handler, and first
// calls of several threads at the same moment agreeing on one API lock.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "scanner/logging/kivo/src/CCg.h"
#include "scanner/scanner_testutil.h"

namespace {

using scannertest::ReadFile;
using scannertest::TempDir;
using scannertest::WriteFile;

// Threads that wait until all of them are ready, then go at once.
void RunTogether(int n, const std::function<void(int)>& body) {
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  // The lambda takes t by value because the loop goes on changing it, while ready, n and body are
  // shared by reference and outlive the threads thanks to the joins below.
  for (int t = 0; t < n; ++t)
    threads.emplace_back([&, t] {
      // Each thread counts itself in and then yields until the count reaches n, so the bodies
      // overlap instead of running one after another as threads are created.
      ready.fetch_add(1);
      while (ready.load() < n) std::this_thread::yield();
      body(t);
    });
  for (std::thread& t : threads) t.join();
}

TEST(ToolkitThreadsTest, EightThreadsOneFileEveryRecordOnceNoneTorn) {
  TempDir dir("toolkit-threads");
  std::string props = dir / "t.properties";
  ASSERT_TRUE(WriteFile(props, "loggers.t.className=ccg_basiclogger\nloggers.t.level=ALL\n"
                               "loggers.t.listenerNames=handlers.t\nhandlers.t.className=ccg_filehandler\n"
                               "handlers.t.fileName=" + dir / "t.log" + "\nhandlers.t.maxFiles=1\n"
                               "handlers.t.formatterName=formatters.t\nformatters.t.className=ccg_qvltraceformatter\n"));
  ASSERT_TRUE(CCgOpenToolkit(props.c_str()));
  CCgObject* logger = CCgGetObject("loggers.t", nullptr);
  ASSERT_NE(logger, nullptr);
  const int kThreads = 8, kRecords = 500;
  RunTogether(kThreads, [&](int t) {
    for (int i = 0; i < kRecords; ++i)
      CCgLogDebugMin(logger, "threads.cpp", "Worker::run", t, "thread %d record %04d %s", t, i,
                     "-----------------------------------------");
  });
  CCgReleaseObject(logger);
  // Closing comes before reading, so the log is examined after the toolkit has finished with the
  // file.
  CCgCloseToolkit();
  std::map<std::string, int> seen;
  std::istringstream in(ReadFile(dir / "t.log"));
  const std::string tail = " -----------------------------------------";
  for (std::string line; std::getline(in, line);) {
    size_t at = line.find(" - thread ");
    ASSERT_NE(at, std::string::npos) << "torn: " << line;
    // The fixed tail must end the line; a record cut short or mixed with another would lose it or
    // carry something behind it.
    ASSERT_EQ(line.compare(line.size() - tail.size(), tail.size(), tail), 0) << "torn: " << line;
    // The key is the text between " - " and the tail: at + 3 skips the dash and its blanks,
    // leaving for example "thread 3 record 0042".
    ++seen[line.substr(at + 3, line.size() - tail.size() - at - 3)];
  }
  // 8 threads times 500 records make 4000 distinct keys, so a smaller map means lost records and a
  // count above 1 means a duplicate.
  EXPECT_EQ(seen.size(), (size_t)kThreads * kRecords);
  for (const auto& [id, count] : seen) ASSERT_EQ(count, 1) << id;
}

TEST(ToolkitThreadsTest, FirstCallsTogetherShareOneLock) {
  for (int round = 0; round < 20; ++round) {
    // A plain long on purpose of the check: without mutual exclusion, increments would be lost and
    // the sum would miss 1600.
    long counter = 0;  // guarded by the API lock alone
    RunTogether(8, [&](int) {
      for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(ccgAPIMutexLock(), 1);
        ++counter;
        ccgAPIMutexUnlock();
      }
    });
    EXPECT_EQ(counter, 8 * 200);
    CCgCloseToolkit();  // destroys the lock: the next round's first calls make it anew
  }
}

TEST(ToolkitThreadsTest, ObjectsMadeAndReleasedFromManyThreads) {
  ASSERT_TRUE(CCgOpenToolkit(nullptr));
  RunTogether(8, [&](int t) {
    for (int i = 0; i < 100; ++i) {
      // Five names per thread, each fetched 20 times; the thread number in the name keeps threads
      // from sharing an object, so they contend on the toolkit's own tables.
      std::string name = "loggers.t" + std::to_string(t) + "." + std::to_string(i % 5);
      CCgObject* o = CCgGetObject(name.c_str(), "ccg_basiclogger");
      // A failing ASSERT leaves just this thread's lambda; the other threads run on and are still
      // joined.
      ASSERT_NE(o, nullptr);
      CCgSetObjProp(o, "level", i % 2 ? "INFO" : "WARN");
      // ERROR ranks above both INFO and WARN, so the answer is the same whichever level was set
      // last.
      EXPECT_TRUE(CCgIsLoggable(o, CCG_LEVEL_ERROR));
      CCgReleaseObject(o);
    }
  });
  CCgCloseToolkit();
}

}  // namespace
