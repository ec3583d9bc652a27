// A text whose conversion buffer cannot be allocated: the verb is not sent and the
// sender answers 102.  This binary's nothrow array allocation fails on request.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "common/ut/base/rc.h"
#include "diagent/dicu/dicu.h"
#include "diagent/dicu/dicuframe.h"
#include "diagent/dicu/diverbcodes.h"
#include "fakegui.h"

namespace {
thread_local bool tFailArrays = false;
}  // namespace

// The whole unaligned family, so that every block is released by the family that made it.
void* operator new(std::size_t n) {
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n ? n : 1); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return tFailArrays ? nullptr : std::malloc(n ? n : 1);
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using fakegui::FakeGui;

// Fails the nothrow array allocations of this thread while it lives.
struct FailingArrays {
  FailingArrays() { tFailArrays = true; }
  ~FailingArrays() { tFailArrays = false; }
  FailingArrays(const FailingArrays&) = delete;
  FailingArrays& operator=(const FailingArrays&) = delete;
};

TEST(PackerMemory, ATextWithoutItsConversionBufferMakesTheVerb102AndNothingIsSent) {
  unsigned char b[64] = {};
  {
    diPacker p(b, 18, 18);
    FailingArrays failing;
    p.text(14, "name", 255);
    EXPECT_EQ(p.finish(diverb::QueryFSResp), RC_NO_MEMORY);
  }
  diPacker p(b, 18, 18);
  p.text(14, "name", 255);
  EXPECT_EQ(p.finish(diverb::QueryFSResp), 0) << "with memory the text is packed";

  struct Row {
    const char* what;
    int (*send)(FakeGui* gui);
  } rows[] = {
      {"file-system answer",
       [](FakeGui* g) { return dicuSendQueryFSResp(g, "/fs", "EXT4", 1, 2); }},
      {"managed-capacity answer",
       [](FakeGui* g) {
         const vssQueryManagedCapacity_t v{"/vol", 10};
         return dicuSendVSSQryManagedCapacityResp(g, &v);
       }},
      {"vApp answer",
       [](FakeGui* g) {
         char name[] = "vapp1";
         return dicuQueryVappInfoResp(g, name);
       }},
  };
  for (const Row& r : rows) {
    FakeGui gui;
    int rc;
    {
      FailingArrays failing;
      rc = r.send(&gui);
    }
    EXPECT_EQ(rc, RC_NO_MEMORY) << r.what;
    EXPECT_TRUE(gui.sent.empty()) << r.what;
    EXPECT_EQ(r.send(&gui), 0) << r.what;
    EXPECT_EQ(gui.sent.size(), 1u) << r.what;
  }
}

}  // namespace
