// NTXCountedPtr: counts, the last release deleting through the virtual destructor,
// self and same-object assignment, the two refusals of a spent count, and copies
// made and dropped on several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "kit/core/runtime/ntxcountedptr.h"

namespace {
std::atomic<int> g_deleted{0};
struct Base {
  virtual ~Base() {}
};
struct Derived : Base {
  ~Derived() override { ++g_deleted; }
};

TEST(CountedPtr, LastReleaseDeletesThroughTheBase) {
  g_deleted = 0;
  {
    NTXCountedPtr<Base> a(new Derived);
    EXPECT_EQ(a.use_count(), 1);
    {
      NTXCountedPtr<Base> b(a);
      EXPECT_EQ(a.use_count(), 2);
      NTXCountedPtr<Base> c(new Derived);
      c = a;
      EXPECT_EQ(g_deleted.load(), 1);
      EXPECT_EQ(a.use_count(), 3);
      EXPECT_EQ(c.get(), a.get());
    }
    EXPECT_EQ(a.use_count(), 1);
    EXPECT_EQ(g_deleted.load(), 1);
  }
  EXPECT_EQ(g_deleted.load(), 2);
}

TEST(CountedPtr, SelfAndSameObjectAssignmentChangeNothing) {
  NTXCountedPtr<Base> a(new Base);
  NTXCountedPtr<Base> b(a);
  a = a;
  EXPECT_EQ(a.use_count(), 2);
  a = b;
  EXPECT_EQ(a.use_count(), 2);
  NTXCountedPtr<Base> none;
  EXPECT_EQ(none.get(), nullptr);
}

TEST(CountedPtr, SpentCountIsRefused) {
  // A count of 0 reached through the wrapper's own layout: a pointer whose count was
  // used up by releases that a broken caller made by hand.
  struct Layout {
    bool valid;
    long* count;
    Base* ptr;
  };
  static_assert(sizeof(NTXCountedPtr<Base>) == sizeof(Layout), "three fields");
  NTXCountedPtr<Base> a(nullptr);
  long* count = reinterpret_cast<Layout*>(&a)->count;
  *count = 0;
  std::string message;
  try {
    NTXCountedPtr<Base> b(a);
    ADD_FAILURE() << "copy accepted";
  } catch (const NTXException& e) {
    message = e.getMessage().c_str();
    EXPECT_EQ(e.getError(), 0);
  }
  EXPECT_EQ(message, "Attempting to copy reference counted pointer with value of zero");
  *count = 0;
  NTXCountedPtr<Base> c;
  try {
    c = a;
    ADD_FAILURE() << "assignment accepted";
  } catch (const NTXException& e) {
    message = e.getMessage().c_str();
  }
  EXPECT_EQ(message, "Attempting to assign reference counted pointer with value of zero");
  *count = 1;
}

TEST(CountedPtr, CopiesOnEightThreads) {
  g_deleted = 0;
  {
    NTXCountedPtr<Base> shared(new Derived);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&shared] {
        for (int i = 0; i < 2000; ++i) {
          NTXCountedPtr<Base> copy(shared);
          NTXCountedPtr<Base> other;
          other = copy;
        }
      });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(shared.use_count(), 1);
    EXPECT_EQ(g_deleted.load(), 0);
  }
  EXPECT_EQ(g_deleted.load(), 1);
}
}  // namespace
