// NTXBuffer: shared storage, rebuilt on change, sensitive storage wiped.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxstring.h"
#include "kit/core/runtime/ntxsysslots.h"

// Fault hook of the system layer, declared here by hand; the failed-growth test uses it to make
// ntx_realloc fail.
extern "C" int ntxsys_set_fault(const char* function, int code);

namespace {

// Goes by length, so zero bytes inside a buffer stay part of the comparison.
std::string bytes(const NTXBuffer& b) {
  return std::string(reinterpret_cast<const char*>(b.getValue()), b.getLength());
}

// Before each kind of change (append, assign, clear, +=) a copy is taken that still shares the
// storage; the change must give the buffer other storage and leave that copy as it was.
TEST(KitBuffer, CopiesNeverSeeChanges) {
  NTXBuffer a(3, "abc");
  NTXBuffer copy(a);
  EXPECT_EQ(copy.getValue(), a.getValue());  // shared storage
  a.append(2, "de");
  EXPECT_EQ(bytes(copy), "abc");
  EXPECT_EQ(bytes(a), "abcde");
  NTXBuffer c2(a);
  a.assign(1, "z");
  EXPECT_EQ(bytes(c2), "abcde");
  NTXBuffer c3(a);
  a.clear();
  EXPECT_EQ(bytes(c3), "z");
  EXPECT_EQ(a.getLength(), 0u);
  NTXBuffer c4(c3);
  c3 += NTXBuffer(1, "!");
  EXPECT_EQ(bytes(c4), "z");
  EXPECT_EQ(bytes(c3), "z!");
}

TEST(KitBuffer, EmptyArgumentsChangeNothing) {
  NTXBuffer a(2, "ab");
  // A zero length or a null pointer makes the call do nothing; assign does not empty the buffer in
  // that case.
  a.assign(0, "x");
  a.append(5, static_cast<const char*>(nullptr));
  EXPECT_EQ(bytes(a), "ab");
  EXPECT_EQ(NTXBuffer(0, "x").getLength(), 0u);
  EXPECT_EQ(NTXBuffer(static_cast<NTXASNBuffer*>(nullptr)).getLength(), 0u);
  EXPECT_EQ(NTXBuffer(NTXASNCBuffer()).getLength(), 0u);
}

TEST(KitBuffer, MutableReferenceNeverReachesOtherCopies) {
  NTXBuffer a(3, "abc");
  NTXBuffer copy(a);
  // A writable reference to shared storage must detach first, or the write would show in the copy
  // as well.
  a.getMutableReference(0) = 'X';
  EXPECT_EQ(bytes(a), "Xbc");
  EXPECT_EQ(bytes(copy), "abc");
  NTXBuffer alone(2, "hi");
  const unsigned char* before = alone.getValue();
  alone.getMutableReference(1) = 'o';
  EXPECT_EQ(bytes(alone), "ho");
  EXPECT_EQ(alone.getValue(), before);  // not shared: written in place
}

TEST(KitBuffer, SensitivityTravelsWithTheStorage) {
  NTXBuffer a(4, "pass");
  NTXBuffer copy(a);
  a.setSensitiveData();
  EXPECT_TRUE(copy.isSensitiveData());  // the mark is on the shared storage
  a.append(1, "!");
  EXPECT_TRUE(a.isSensitiveData());     // an append keeps it
  a.clear();
  EXPECT_FALSE(a.isSensitiveData());    // clear gives fresh ordinary storage
  NTXASNBuffer target;
  target.append("old");
  // copy still holds the first storage, without the "!" that went to a alone. Writing replaces the
  // target's old content and passes the sensitive mark on to it.
  copy.write(target);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(target.get_storage()), target.get_length()), "pass");
  EXPECT_TRUE(target.is_sensitive());
}

// Watches the kit's allocations through the system-library slots: every block
// allocated while watching must be all zero when it is freed.
class WipeWatch : public ::testing::Test {
 protected:
  // The slots hold plain function pointers with no fixture object behind them, so the state the
  // hooks need is static.
  static inline ntxsys_slots saved;
  // Blocks handed out while watching, with their sizes. A block allocated earlier is not found
  // here and is freed unchecked.
  static inline std::map<void*, size_t> sizes;
  static inline int dirtyFrees = 0, watchedFrees = 0;
  static void* watchMalloc(size_t n, void* c) {
    void* p = saved.malloc_fn(n, c);
    if (p) sizes[p] = n;
    return p;
  }
  static void* watchRealloc(void* old, size_t n, void* c) {
    // The old block leaves the map without a look at its bytes, since it may be gone after the
    // call. Only the block that comes back is checked, when it is freed.
    sizes.erase(old);
    void* p = saved.realloc_fn(old, n, c);
    if (p) sizes[p] = n;
    return p;
  }
  static void watchFree(void* p, void* c) {
    // The bytes have to be examined before the real free; afterwards the block may no longer be
    // read.
    auto it = sizes.find(p);
    if (it != sizes.end()) {
      ++watchedFrees;
      const unsigned char* b = static_cast<const unsigned char*>(p);
      for (size_t i = 0; i < it->second; ++i)
        if (b[i]) {
          ++dirtyFrees;
          break;
        }
      sizes.erase(it);
    }
    saved.free_fn(p, c);
  }
  void SetUp() override {
    // Saved before the hooks go in: they call through saved, and a table copied after the change
    // would make them call themselves.
    saved = ntxsys_slot_table;
    sizes.clear();
    dirtyFrees = watchedFrees = 0;
    ntxsys_slot_table.malloc_fn = watchMalloc;
    ntxsys_slot_table.realloc_fn = watchRealloc;
    ntxsys_slot_table.free_fn = watchFree;
  }
  void TearDown() override { ntxsys_slot_table = saved; }
};

TEST_F(WipeWatch, LastHolderWipesSensitiveBytesAndTheTerminatedCopy) {
  {
    NTXBuffer a(10, "secretdata");
    a.setSensitiveData();
    a.append(4, "more");  // fresh sensitive storage, grown without in-place reallocation
    NTXBuffer b(a);
    EXPECT_STREQ(b.c_str(), "secretdatamore");
    EXPECT_STREQ(b.c_str(), "secretdatamore");  // the first copy is wiped and replaced
  }
  EXPECT_GE(watchedFrees, 4);  // both storages and both terminated copies
  EXPECT_EQ(dirtyFrees, 0);
}

TEST_F(WipeWatch, OrdinaryStorageIsNotWiped) {
  { NTXBuffer a(5, "plain"); }
  // The five letters are still there at the free. This also shows that the watcher notices unwiped
  // bytes, which gives the zero count in the test above its meaning.
  EXPECT_EQ(dirtyFrees, 1);
}

TEST(KitBuffer, Ordering) {
  const unsigned char ab[] = {0x61, 0x62}, abc[] = {0x61, 0x62, 0x63};
  NTXBuffer two(2, ab), three(3, abc);
  EXPECT_EQ(two.compare(three), -1);
  EXPECT_EQ(three.compare(two), 1);
  // With a pointer and a length only that many bytes are compared, so "abc" equals "ab" here,
  // though between two buffers the longer one is greater.
  EXPECT_EQ(three.compare(ab, 2), 0);  // prefix test
  EXPECT_EQ(two.compare(abc, 3), -1);
  EXPECT_EQ(two.compare(2, ab), 0);
  EXPECT_EQ(NTXBuffer().compare(NTXBuffer()), 0);
}

TEST(KitBuffer, TerminatedCopyIsRebuilt) {
  NTXBuffer b(3, "a\0c");
  const char* first = b.c_str();
  // Compared before the next c_str call, which replaces this copy. Four bytes take in the inner
  // zero and the added terminator.
  EXPECT_EQ(std::memcmp(first, "a\0c\0", 4), 0);
  const char* second = b.c_str();
  EXPECT_EQ(std::memcmp(second, "a\0c\0", 4), 0);
}

TEST(KitBuffer, IndexChecks) {
  NTXBuffer b(3, "abc");
  EXPECT_EQ(b.getReference(2), 'c');
  try {
    // The index is unsigned, yet a value that would be negative as a signed number is reported
    // with its own message, apart from one that is merely too large.
    b.getReference(static_cast<unsigned>(-1));
    FAIL();
  } catch (const NTXASNException& e) {
    EXPECT_EQ(e.getError(), ASN_NO_MEMORY);
    EXPECT_EQ(e.getMessage().compare("index < 0"), 0);
  }
  try {
    b.getReference(3);
    FAIL();
  } catch (const NTXASNException& e) {
    EXPECT_EQ(e.getMessage().compare("isValid() failed bounds check"), 0);
  }
  EXPECT_THROW(b.getMutableReference(3), NTXASNException);
  // The argument is a number of bytes to check, not an offset: 3 is allowed for three bytes and
  // the result is still the start of the buffer.
  EXPECT_EQ(b.getValue(3), b.getValue());
  EXPECT_THROW(b.getValue(4), NTXASNException);
  EXPECT_NO_THROW(NTXBuffer().getValue(0));
}

TEST(KitBuffer, DumpFormat) {
  unsigned char data[17];
  for (int i = 0; i < 17; ++i) data[i] = static_cast<unsigned char>(i);
  std::ostringstream os;
  NTXBuffer(17, data).dump(os) << 10;
  // A new line starts before every 16 bytes. The final 1010 is byte 0x10 in hex followed by the
  // number 10, which would have come out as "a" had the stream stayed in hex.
  EXPECT_EQ(os.str(), "\n000102030405060708090a0b0c0d0e0f\n1010");  // the stream is left in decimal
  std::ostringstream none;
  NTXBuffer().dump(none);
  EXPECT_EQ(none.str(), "");
}

TEST(KitBuffer, FailedGrowthKeepsTheContent) {
  NTXBuffer b(3, "abc");
  ntxsys_set_fault("ntx_realloc", 0);
  // The append must fail as a whole: it throws before the length or the old bytes have changed.
  EXPECT_THROW(b.append(2, "de"), std::bad_alloc);
  EXPECT_EQ(bytes(b), "abc");
}

TEST(KitBuffer, FromStringAndCursor) {
  NTXBuffer s(NTXString("text"));
  EXPECT_EQ(bytes(s), "text");
  const unsigned char raw[] = {1, 2, 3};
  NTXASNCBuffer c(raw, 3);
  c.skip(1);
  NTXBuffer fromCursor(c);
  // The buffer takes what is left from the cursor's position, not the whole array: 2 and 3 after
  // one byte is skipped.
  EXPECT_EQ(fromCursor.getLength(), 2u);
  EXPECT_EQ(fromCursor.get().data()[0], 2);
}

// Eight threads copy, assign and drop holders of one storage at once, so its holder count is under
// contention. Each append has to move b to other storage and leave the shared bytes alone.
TEST(KitBuffer, CopiesOnManyThreads) {
  NTXBuffer shared(6, "shared");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&shared] {
      for (int i = 0; i < 2000; ++i) {
        NTXBuffer a(shared);
        NTXBuffer b;
        b = a;
        b.append(1, "x");
        ASSERT_EQ(a.getLength(), 6u);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(bytes(shared), "shared");
}

}  // namespace
