// The open-database table under threads: opening, listing and closing one database
// from many threads at once (the thread checker's build runs it too).
#include <atomic>
#include <thread>

#include "kit/keymgmt/ntxkmlabel.h"
#include "km_test.h"

namespace {

TEST(KmRaces, TenThreadsOpenListAndCloseOneDatabase) {
  kmInit();
  KitTempDir d;
  const std::string kdb = d.file("shared.kdb");
  kmMakeKdb(kdb, "race pw");
  {
    int h = 0;
    ASSERT_EQ(NTXKM_OpenKeyDb(kdb.c_str(), "race pw", &h), NTXKM_OK);
    kmStoreCert(h, "entry");
    ASSERT_EQ(NTXKM_CloseKeyDb(h), NTXKM_OK);
  }
  const int before = DBList_count();
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 10; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 5; ++round) {
        int h = 0;
        if (NTXKM_OpenKeyDbMode(kdb.c_str(), "race pw", "ro", &h) != NTXKM_OK) {
          ++failures;
          continue;
        }
        NTXKM_LabelList* list = nullptr;
        if (NTXKM_GetKeyDbLabelList(h, &list) != NTXKM_OK || !list || !list->label ||
            std::string(list->label) != "entry")
          ++failures;
        NTXKM_FreeLabelList(list);
        if (NTXKM_CloseKeyDb(h) != NTXKM_OK) ++failures;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(DBList_count(), before);
}

// Handles that were never opened, or are closed, are unknown to every thread.
TEST(KmRaces, UnknownHandlesAnswerNullWhileOthersCloseTheirs) {
  kmInit();
  KitTempDir d;
  const std::string kdb = d.file("t.kdb");
  kmMakeKdb(kdb, "race pw");
  std::atomic<bool> stop{false};
  std::thread looker([&] {
    while (!stop.load()) EXPECT_EQ(DBList_get(0x7ffffff0), nullptr);
  });
  for (int i = 0; i < 20; ++i) {
    int h = 0;
    ASSERT_EQ(NTXKM_OpenKeyDbMode(kdb.c_str(), "race pw", "ro", &h), NTXKM_OK);
    ASSERT_EQ(NTXKM_CloseKeyDb(h), NTXKM_OK);
    EXPECT_EQ(DBList_get(h), nullptr);
  }
  stop = true;
  looker.join();
}

}  // namespace
