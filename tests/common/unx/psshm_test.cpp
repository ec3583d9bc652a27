// System V shared memory segments; every segment made here is removed here.
#include "common/unx/shm/psshm.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <atomic>
#include <thread>
#include <sys/shm.h>
#include <unistd.h>

#include "common/ut/trace.h"
#include "unxtest_util.h"

namespace {

TEST(PsShm, SegmentIsCreatedAttachedAndRemoved) {
  int id = -7;
  char* p = static_cast<char*>(pkShmMalloc(8192, &id));
  ASSERT_NE(nullptr, p);
  ASSERT_GT(id, 0);
  struct shmid_ds ds;
  ASSERT_EQ(0, shmctl(id, IPC_STAT, &ds));
  EXPECT_EQ(0600u, ds.shm_perm.mode & 0777u);
  EXPECT_EQ(getuid(), ds.shm_perm.uid);
  EXPECT_EQ(8192u, ds.shm_segsz);
  memcpy(p, "shared bytes", 13);
  // A second attachment sees the same memory.
  char* q = static_cast<char*>(shmat(id, nullptr, SHM_RDONLY));
  ASSERT_NE(reinterpret_cast<char*>(-1), q);
  EXPECT_STREQ("shared bytes", q);
  EXPECT_EQ(0, shmdt(q));
  pkReleaseShrMem(id, p);
  errno = 0;
  EXPECT_EQ(-1, shmctl(id, IPC_STAT, &ds)) << "the segment is gone";
  EXPECT_TRUE(errno == EINVAL || errno == EIDRM) << errno;
}

TEST(PsShm, TheAttachTracesTheAddressInHexadecimal) {
  std::string text;
  int id = -7;
  void* p;
  {
    unxtest::TraceFile trace("COMM");
    ASSERT_TRUE(trace.ok());
    p = pkShmMalloc(4096, &id);
    text = trace.text();
  }
  ASSERT_NE(nullptr, p);
  char want[64];
  snprintf(want, sizeof want, "Value of shrMemP (sys-client): %x\n",
           static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)));
  pkReleaseShrMem(id, p);
  EXPECT_NE(std::string::npos, text.find(want)) << text;
  EXPECT_EQ(std::string::npos, text.find("(sys-client): 0x")) << text;
}

TEST(PsShm, SizeAboveTheSystemLimitIsRefusedAsEINVAL) {
  std::string text;
  int id = -7;
  void* p;
  {
    unxtest::TraceFile trace("COMM");
    ASSERT_TRUE(trace.ok());
    p = pkShmMalloc(SIZE_MAX, &id);
    text = trace.text();
  }
  EXPECT_EQ(nullptr, p);
  EXPECT_EQ(0, id);
  EXPECT_NE(std::string::npos, text.find("Error allocating Shared Memory block: errno(EINVAL)"))
      << text;
  EXPECT_NE(std::string::npos, text.find("shmflg(1600)")) << text;
}

// A segment made after another was removed often comes back at the same address.  The two
// owners, threads that share nothing else, touch the same bytes one after the other: the
// thread checker must see the removal ordered before the new attachment (it reports a race
// on one buffer otherwise).
TEST(PsShm, ASegmentAtTheAddressOfARemovedOneIsNewMemoryForItsThread) {
  constexpr size_t kSize = 65536;
  int reused = 0;
  for (int round = 0; round < 8 && !reused; ++round) {
    std::atomic<int> step{0};
    char* first = nullptr;
    char* second = nullptr;
    std::thread a([&] {
      int id = 0;
      first = static_cast<char*>(pkShmMalloc(kSize, &id));
      if (first) {
        memset(first, 'a', kSize);
        pkReleaseShrMem(id, first);
      }
      step.store(1, std::memory_order_relaxed);  // no ordering the checker could see
    });
    std::thread b([&] {
      while (step.load(std::memory_order_relaxed) == 0) std::this_thread::yield();
      int id = 0;
      second = static_cast<char*>(pkShmMalloc(kSize, &id));
      if (!second) return;
      EXPECT_EQ(second[0], 0) << "a new segment starts zeroed";
      memset(second, 'b', kSize);
      EXPECT_EQ(second[kSize - 1], 'b');
      pkReleaseShrMem(id, second);
    });
    a.join();
    b.join();
    // The system may refuse segments while other programs hold many.
    if (!first || !second) GTEST_SKIP() << "no shared-memory segment could be made";
    reused = first == second;
  }
  // Another mapping of the process can take the address first; the rounds that did
  // reuse it are the ones the checker judged.
  if (!reused) GTEST_SKIP() << "no round put the second segment where the first was";
}

TEST(PsShm, ReleaseOfNoSegment) {
  pkReleaseShrMem(-1, nullptr);
  EXPECT_EQ(nullptr, pkShmMalloc(16, nullptr));
  pkDeleteSemaphores();
}

}  // namespace
