// The copies of node images kept for an open database file.
#include "common/db/nodeimg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<unsigned char> bytes(size_t n, unsigned char fill) { return std::vector<unsigned char>(n, fill); }

// The copy at offset, or "" when none of n bytes is held.
std::string held(nodeImageCache& c, int64_t offset, size_t n) {
  std::vector<unsigned char> out(n, 0);
  if (!c.get(offset, out.data(), n)) return "";
  return std::string(out.begin(), out.end());
}

}  // namespace

TEST(NodeImageCache, KeepsExactImagesOnly) {
  nodeImageCache c;
  EXPECT_EQ(held(c, 100, 10), "");
  c.put(100, bytes(10, 'a').data(), 10);
  EXPECT_EQ(held(c, 100, 10), std::string(10, 'a'));
  EXPECT_EQ(held(c, 100, 9), "");   // another size is another image
  EXPECT_EQ(held(c, 101, 10), "");  // another place too
  EXPECT_EQ(c.bytes(), 10u);
  c.put(100, bytes(12, 'b').data(), 12);  // read again, longer: replaces
  EXPECT_EQ(held(c, 100, 10), "");
  EXPECT_EQ(held(c, 100, 12), std::string(12, 'b'));
  EXPECT_EQ(c.count(), 1u);
  EXPECT_EQ(c.bytes(), 12u);
}

// A write takes over the copy of exactly its range and drops every copy it overlaps;
// copies that only touch it stay.
TEST(NodeImageCache, WritesUpdateOrDropWhatTheyOverlap) {
  struct Row {
    const char* what;
    int64_t offset;
    size_t n;
    bool updated, left, middle, right;  // middle: the copy at 100..199
  } rows[] = {
      {"the same range", 100, 100, true, true, true, true},
      {"a slot header at its start", 100, 24, false, true, false, true},
      {"inside it", 150, 10, false, true, false, true},
      {"over its end into the next", 190, 20, false, true, false, false},
      {"from the one before into it", 90, 20, false, false, false, true},
      {"ending where it begins", 90, 10, false, false, true, true},
      {"beginning where it ends", 200, 1, false, true, true, false},
      {"over all three", 0, 400, false, false, false, false},
      {"past them all", 400, 50, false, true, true, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    nodeImageCache c;
    c.put(0, bytes(100, 'l').data(), 100);
    c.put(100, bytes(100, 'm').data(), 100);
    c.put(200, bytes(100, 'r').data(), 100);
    c.wrote(r.offset, bytes(r.n, 'w').data(), r.n);
    EXPECT_EQ(held(c, 0, 100), r.left ? std::string(100, 'l') : "");
    EXPECT_EQ(held(c, 100, 100), r.updated ? std::string(100, 'w') : r.middle ? std::string(100, 'm') : "");
    EXPECT_EQ(held(c, 200, 100), r.right ? std::string(100, 'r') : "");
    EXPECT_EQ(c.bytes(), 100u * ((r.left ? 1 : 0) + (r.middle ? 1 : 0) + (r.right ? 1 : 0)));
  }
}

TEST(NodeImageCache, DropAndClearForget) {
  nodeImageCache c;
  c.put(4136, bytes(1918, 'x').data(), 1918);
  c.put(6054, bytes(1918, 'y').data(), 1918);
  c.drop(5000, 1);  // a failed write somewhere in the first
  EXPECT_EQ(held(c, 4136, 1918), "");
  EXPECT_EQ(held(c, 6054, 1918), std::string(1918, 'y'));
  c.clear();
  EXPECT_EQ(held(c, 6054, 1918), "");
  EXPECT_EQ(c.bytes(), 0u);
  EXPECT_EQ(c.count(), 0u);
}

TEST(NodeImageCache, LeastRecentlyUsedGoFirstWithinTheBound) {
  nodeImageCache c(300);
  c.put(0, bytes(100, 'a').data(), 100);
  c.put(100, bytes(100, 'b').data(), 100);
  c.put(200, bytes(100, 'c').data(), 100);
  EXPECT_NE(held(c, 0, 100), "");  // a is used again: b is now the oldest
  c.put(300, bytes(100, 'd').data(), 100);
  EXPECT_EQ(held(c, 100, 100), "");
  EXPECT_NE(held(c, 0, 100), "");
  EXPECT_NE(held(c, 200, 100), "");
  EXPECT_NE(held(c, 300, 100), "");
  EXPECT_EQ(c.bytes(), 300u);
  c.put(400, bytes(301, 'e').data(), 301);  // larger than the bound: not kept, nothing lost
  EXPECT_EQ(held(c, 400, 301), "");
  EXPECT_EQ(c.count(), 3u);
  c.put(500, bytes(250, 'f').data(), 250);  // room for it takes the three older ones
  EXPECT_EQ(c.count(), 1u);
  EXPECT_EQ(held(c, 500, 250), std::string(250, 'f'));
}
