// Several GUI connections served at once: each thread has its own application state, and
// the options-file lock keeps their load, change and write of one file from losing each
// other's changes.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client/comgui/zcgdata.h"
#include "client/comgui/zcgstate.h"
#include "tests/client/comgui/zcg_fakesess.h"

TEST(AgentStateThreads, EachConnectionSeesItsOwnSession) {
  constexpr int kConnections = 6;
  std::vector<zcgtest::FakeSess> sessions(kConnections);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kConnections; ++i) {
    threads.emplace_back([&, i] {
      ZcgAppStateScope connection;
      connection.state()->cgSetCurrentSession(&sessions[static_cast<size_t>(i)]);
      for (int round = 0; round < 1000; ++round) {
        if (gSoup.currentState()->cgGetCurrentSession() != &sessions[static_cast<size_t>(i)]) ++wrong;
        std::this_thread::yield();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(gSoup.currentState(), nullptr);
  // A thread that ends without its scope drops its state too (the sanitizers see a leak).
  std::thread([] { gSoup.setCurrentState(new ZcgAppState); }).join();
}

TEST(AgentStateThreads, OptionFilesLockKeepsEveryChange) {
  char tmpl[] = "/tmp/zorcglockXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl, file = dir + "/shared.dat";
  constexpr int kThreads = 4, kChanges = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kChanges; ++i) {
        std::lock_guard<std::mutex> hold(gSoup.optionFilesLock());
        ZcgBaseDataServer d(file.c_str());
        d.setInt(("k" + std::to_string(t) + "_" + std::to_string(i)).c_str(), i);
        d.saveAllData();
      }
    });
  }
  for (std::thread& th : threads) th.join();
  ZcgBaseDataServer d(file.c_str());
  int missing = 0;
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kChanges; ++i) {
      int v = -1;
      if (!d.getInt(("k" + std::to_string(t) + "_" + std::to_string(i)).c_str(), &v) || v != i) ++missing;
    }
  EXPECT_EQ(missing, 0);
  std::filesystem::remove_all(dir);
}
