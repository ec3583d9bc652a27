// Restore lists built against the stand-in: destination names by preserve-path value,
// a rename, no destination, the path-length limit, date windows, versions and
// EXCLUDE.RESTORE.
#include <algorithm>

#include "common/opt/ie/inclexcl.h"
#include "common/ba/restore/restlist.h"
#include "restloop_util.h"

namespace {

using restlooptest::Notices;
using restlooptest::Request;

// Builds restore lists without running them and checks the destination each stored object is
// given. SetUp stores a five-entry tree in one transaction; a test then fills a Request and calls
// build(), which has restore() stop before rpDoIt. restore() refills lastList_ on each call and
// destOf() searches it, so a lookup answers for the latest build only.
class ListRows : public restlooptest::StandinTree {
 protected:
  void SetUp() override {
    start();
    mkdir("/home");
    mkdir("/home/a");
    mkdir("/home/a/b");
    mkdir("/home/a/b/d");
    file("/home/a/b/d/e.txt", "text");
    beginTxn();
    for (const char* p : {"/home", "/home/a", "/home/a/b", "/home/a/b/d", "/home/a/b/d/e.txt"}) store(p, false);
    endTxn();
  }
  // The destination the list gives the stored object name (empty when not listed).
  std::string destOf(const std::string& name) const {
    // The name is compared together with the four characters of the arrow, so /home/a/b does not
    // match the row of /home/a/b/d. The first matching row wins, and an excluded mark at its end
    // is part of the result.
    for (const std::string& row : lastList_)
      if (row.compare(0, name.size() + 4, name + " -> ") == 0) return row.substr(name.size() + 4);
    return "";
  }
  int build(const Request& r, Notices* n = nullptr) {
    Notices none;
    int rc = 0;
    restore(r, n ? n : &none, &rc, false);
    return rc;
  }
};

TEST_F(ListRows, PreservePathLayouts) {
  const struct {
    const char* name;
    int preserve;
    const char* file;
    const char* dir;
  } rows[] = {
      {"subtree", 1, "/r/a/b/d/e.txt", "/r/a/b"},
      {"complete", 2, "/r/home/a/b/d/e.txt", "/r/home/a/b"},
      {"nobase", 3, "/r/b/d/e.txt", "/r/b"},
      {"none", 0, "/r/e.txt", nullptr},  // flattened: no directory is needed
  };
  // From the source /home/a, subtree keeps its last directory (/a/b/d), complete the whole path
  // (/home/a/b/d), nobase only what lies below it (/b/d), and none just the file name.
  for (const auto& r : rows) {
    Request q;
    q.hl = "/home/a";
    q.ll = "/*";
    q.preservePath = r.preserve;
    ASSERT_EQ(build(q), 0) << r.name;
    EXPECT_EQ(destOf("/home/a/b/d/e.txt"), out(r.file)) << r.name;
    EXPECT_EQ(destOf("/home/a/b"), r.dir ? out(r.dir) : "") << r.name;
  }
}

TEST_F(ListRows, ARenameAndNoDestination) {
  Request q;
  q.hl = "/home/a/b/d";
  q.ll = "/e.txt";
  q.subdir = 0;
  q.destLl = "/new.txt";
  ASSERT_EQ(build(q), 0);
  EXPECT_EQ(destOf("/home/a/b/d/e.txt"), out("/r/new.txt"));
  // Without destHl, fillRequest passes no destination at all, so destLl plays no part in the
  // second build.
  q.destHl = nullptr;
  q.destLl = "";
  ASSERT_EQ(build(q), 0);
  EXPECT_EQ(destOf("/home/a/b/d/e.txt"), "/fs/home/a/b/d/e.txt") << "back to its stored name";
}

// A destination high-level name of n bytes in components of at most 200.
std::string longPath(size_t n) {
  std::string p;
  while (p.size() < n) {
    // The slash goes in before the remainder is measured, so the length is exactly n: 1018 gives
    // five components of 201 bytes, slash included, then a slash and 12 bytes.
    p += '/';
    p += std::string(std::min<size_t>(200, n - p.size()), 'x');
  }
  return p;
}

TEST_F(ListRows, DestinationPathLimit) {
  // The appended part of e.txt under subtree is "/a/b/d" (6 bytes).
  const struct {
    size_t destLen;
    bool listed;
  } rows[] = {{1024 - 6, true}, {1025 - 6, false}};
  // Neither the out() folder nor the file name counts towards the limit: 1018 + 6 = 1024 bytes is
  // listed, 1019 + 6 = 1025 is not.
  for (const auto& r : rows) {
    const std::string dest = longPath(r.destLen);
    Request q;
    q.hl = "/home/a";
    q.ll = "/*";
    q.destHl = dest.c_str();
    build(q);
    EXPECT_EQ(!destOf("/home/a/b/d/e.txt").empty(), r.listed) << r.destLen + 6 << " bytes";
  }
}

TEST_F(ListRows, DateWindows) {
  nfDate now, before, after;
  dateLocal(&now);
  dateIncr(&now, -2, &before);
  dateIncr(&now, 2, &after);
  const struct {
    const char* name;
    const nfDate* from;
    const nfDate* to;
    bool listed;
  } rows[] = {
      {"inside", &before, &after, true},
      {"from after the insert", &after, nullptr, false},
      {"to before the insert", nullptr, &before, false},
      {"no window", nullptr, nullptr, true},
  };
  for (const auto& r : rows) {
    Request q;
    q.hl = "/home/a/b/d";
    q.ll = "/e.txt";
    q.subdir = 0;
    q.from = r.from;
    q.to = r.to;
    build(q);
    EXPECT_EQ(!destOf("/home/a/b/d/e.txt").empty(), r.listed) << r.name;
  }
}

TEST_F(ListRows, InactiveVersionsAndTheNewestOnly) {
  // Insert dates count whole seconds: the second version is a second newer.
  sleep(1);
  file("/home/a/b/d/e.txt", "second");
  store("/home/a/b/d/e.txt");
  Request q;
  q.hl = "/home/a/b/d";
  q.ll = "/e.txt";
  q.subdir = 0;
  build(q);
  EXPECT_EQ(std::count_if(lastList_.begin(), lastList_.end(),
                          [](const std::string& s) { return s.rfind("/home/a/b/d/e.txt ->", 0) == 0; }),
            1)
      << "active only";
  q.inactive = 1;
  uint64_t newest = 0, kept = 0;
  // The hook runs after lastList_ is filled, so the count of two below still sees the list as
  // built. The active file's id is noted before the sorting and thinning; afterwards only file
  // entries without done set count as kept.
  afterBuild_ = [&](RestorePrivObject_t* o) {
    for (uint32_t i = 0; i < o->restListCount; ++i)
      if (o->restList[i]->active && (o->restList[i]->attrib.type & ATTR_KIND_MASK) == ATTR_KIND_FILE)
        newest = o->restList[i]->objId;
    rpSortUnique(o);
    MakeUnique(o->restList, o->restListCount, 0);
    int left = 0;
    for (uint32_t i = 0; i < o->restListCount; ++i)
      if (!o->restList[i]->done && (o->restList[i]->attrib.type & ATTR_KIND_MASK) == ATTR_KIND_FILE) {
        ++left;
        kept = o->restList[i]->objId;
      }
    EXPECT_EQ(left, 1);
  };
  build(q);
  EXPECT_EQ(std::count_if(lastList_.begin(), lastList_.end(),
                          [](const std::string& s) { return s.rfind("/home/a/b/d/e.txt ->", 0) == 0; }),
            2)
      << "with inactive versions";
  // Both ids start at 0, so without this check the comparison below would also hold when no file
  // entry was seen.
  EXPECT_NE(newest, 0u);
  EXPECT_EQ(kept, newest) << "newest-only keeps the active version";
}

TEST_F(ListRows, ExcludeRestoreMarksTheEntry) {
  file("/home/a/b/d/skip.tmp", "t");
  store("/home/a/b/d/skip.tmp");
  node_.opts.validMode = VM_SYSFILE;
  ASSERT_EQ(node_.opts.optValidateOption("/fs/home/.../*.tmp", "EXCLUDE.RESTORE", 1, 1, SRC_FILE), 0);
  Request q;
  q.hl = "/home/a";
  q.ll = "/*";
  build(q);
  // An excluded object keeps its place and destination in the list; only the mark tells it apart.
  EXPECT_EQ(destOf("/home/a/b/d/skip.tmp"), out("/r/a/b/d/skip.tmp") + " excluded");
  EXPECT_EQ(destOf("/home/a/b/d/e.txt"), out("/r/a/b/d/e.txt"));
}

}  // namespace
