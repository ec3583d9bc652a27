// The directory and name parts of an object's verb: what is inserted, and that preparing
// them takes no memory from the heap.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "common/cu/cufieldw.h"
#include "common/cu/cumisc.h"
#include "common/cu/cuobjfld.h"
#include "common/ut/base/rc.h"
#include "fakesess.h"

namespace {
// Heap blocks taken through operator new on this thread while counting is on.
thread_local bool tCounting = false;
thread_local int tNews = 0;
}  // namespace

// The whole unaligned family, so that every block is released by the family that made it.
// Kept out of line: inlined into a caller, the free() of a block from operator new reads
// to the compiler as a mismatched release.
void* operator new(std::size_t n) {
  if (tCounting) ++tNews;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (tCounting) ++tNews;
  return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return ::operator new(n, t); }
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

constexpr unsigned kData = 32;

// The text of the field whose descriptor (offset from the data, length) is at off.
std::string field(const unsigned char* verb, unsigned off) {
  const unsigned at = verb[off] << 8 | verb[off + 1], n = verb[off + 2] << 8 | verb[off + 3];
  return std::string(reinterpret_cast<const char*>(verb) + kData + at, n);
}

TEST(ObjectNames, PartsAreInsertedWithTheDelimiterMovedAndShortOnesTakeNoHeapBlock) {
  const std::string longHl = "/" + std::string(CU_MAX_HL - 1, 'd');
  const std::string longLl = "/" + std::string(CU_MAX_LL, 'n');
  struct Case {
    std::string hl, ll;
    int rc;
    std::string wantHl, wantLl;
    int heapBlocks;  // a text of 512 bytes or more is copied to the heap once to be inserted
  } cases[] = {
      {"/mspeed/backup-bench-AbCdEf/many/d03/e04", "/n000123", 0, "/mspeed/backup-bench-AbCdEf/many/d03/e04/",
       "n000123", 0},
      {"/d", "/f", 0, "/d/", "f", 0},
      {"", "/f", 0, "/", "f", 0},
      {"/d", "", 0, "/d", "", 0},
      {"", "", 0, "", "", 0},
      {longHl, "/f", RC_NAME_TOO_LONG, "", "", 0},  // the moved delimiter makes it one too long
      {longHl.substr(1), "/f", 0, longHl.substr(1) + "/", "f", 1},
      {"/d", longLl, 0, "/d/", longLl.substr(1), 1},
      {longHl + "x", "/f", RC_NAME_TOO_LONG, "", "", 0},
      {"/d", longLl + "x", RC_NAME_TOO_LONG, "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hl.substr(0, 40) + " | " + c.ll.substr(0, 40));
    FakeSess s;
    static unsigned char verb[16384];
    cuFieldWriter w(&s, verb, kData, sizeof verb);
    const CuNameRule rule{'/', nullptr, 1, 2, NOENCODE, NOENCODE, 0};
    // The session stand-in keeps what it was asked for: a first call fills it.
    ASSERT_EQ(cuPutNames(&w, 9, 13, c.hl.c_str(), c.ll.c_str(), rule), c.rc);
    w = cuFieldWriter(&s, verb, kData, sizeof verb);
    tNews = 0;
    tCounting = true;
    const int rc = cuPutNames(&w, 9, 13, c.hl.c_str(), c.ll.c_str(), rule);
    tCounting = false;
    EXPECT_EQ(tNews, c.heapBlocks);
    ASSERT_EQ(rc, c.rc);
    if (rc != 0) continue;
    EXPECT_EQ(field(verb, 9), c.wantHl);
    EXPECT_EQ(field(verb, 13), c.wantLl);
  }
}

}  // namespace
