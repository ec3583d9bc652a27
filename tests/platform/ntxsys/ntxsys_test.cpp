// The kit's system library: allocation, recursive lock resources, faults on demand.
#include "platform/ntxsys/ntxsys.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

// Exercises a small system layer: memory calls, lock resources that their holder may take
// repeatedly, and faults armed by function name. An armed fault makes the next call of that
// function fail once, and the call after it works normally. Armed faults are shared state, so a
// test that sets one must use it up or disarm it before others rely on the function.
TEST(NtxSys, AllocationFamily) {
  char* p = static_cast<char*>(ntx_malloc(8, nullptr));
  ASSERT_NE(p, nullptr);
  std::memcpy(p, "abcdefg", 8);
  p = static_cast<char*>(ntx_realloc(p, 64, nullptr));
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p, "abcdefg");
  ntx_free(p, nullptr);
  unsigned char* z = static_cast<unsigned char*>(ntx_calloc(4, 4, nullptr));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(z[i], 0);
  ntx_free(z, nullptr);
  char* d = ntx_strdup("text", nullptr);
  EXPECT_STREQ(d, "text");
  ntx_free(d, nullptr);
  EXPECT_NE(ntx_version(nullptr), nullptr);
}

TEST(NtxSys, LockResourcesAreRecursiveAndExclusive) {
  void* r = nullptr;
  ASSERT_EQ(ntx_src_create(&r, nullptr), 0);
  ASSERT_EQ(ntx_src_lock(r, nullptr), 0);
  ASSERT_EQ(ntx_src_lock(r, nullptr), 0);  // the holder may take it again
  std::atomic<bool> got{false};
  std::thread t([&] {
    ntx_src_lock(r, nullptr);
    got = true;
    ntx_src_unlock(r, nullptr);
  });
  ASSERT_EQ(ntx_src_unlock(r, nullptr), 0);
  // Two locks need two unlocks. After the first the main thread still holds the resource, so t
  // cannot have got through, whether or not it has reached its lock call.
  EXPECT_FALSE(got.load());
  ASSERT_EQ(ntx_src_unlock(r, nullptr), 0);
  t.join();
  EXPECT_TRUE(got.load());
  EXPECT_NE(ntx_src_unlock(r, nullptr), 0);  // not held
  EXPECT_EQ(ntx_src_destroy(r, nullptr), 0);
  EXPECT_NE(ntx_src_create(nullptr, nullptr), 0);
}

TEST(NtxSys, FaultsAreOneShot) {
  EXPECT_EQ(ntxsys_set_fault("no_such_function", 1), -1);
  ASSERT_EQ(ntxsys_set_fault("ntx_malloc", 0), 0);
  // The fault is used up here, so the same call succeeds on the next line.
  EXPECT_EQ(ntx_malloc(4, nullptr), nullptr);
  void* p = ntx_malloc(4, nullptr);
  EXPECT_NE(p, nullptr);
  ntx_free(p, nullptr);
  void* r = nullptr;
  ntxsys_set_fault("ntx_src_create", 11);
  // The armed number comes back as the result, and r is left null.
  EXPECT_EQ(ntx_src_create(&r, nullptr), 11);
  EXPECT_EQ(r, nullptr);
  ntxsys_set_fault("ntx_src_lock", 22);
  // A null name drops all armed faults, so the lock fault set just before does not strike below.
  ntxsys_set_fault(nullptr, 0);  // disarmed
  ASSERT_EQ(ntx_src_create(&r, nullptr), 0);
  EXPECT_EQ(ntx_src_lock(r, nullptr), 0);
  ntx_src_unlock(r, nullptr);
  ntx_src_destroy(r, nullptr);
}

}  // namespace
