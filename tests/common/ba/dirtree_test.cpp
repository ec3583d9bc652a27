// The directory tree: name order, the later server date, case rules of lookups, the
// walk over stored directories, the first missing directory, the listing of every
// directory with its depth and last-sibling flag (and its limits), per-thread listings.
#include "common/ba/tree/dirtree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/filem/fmname.h"
#include "common/mem/mempool.h"
#include "common/ut/date.h"
#include "tests/common/server_inventory.h"
#include "tests/common/test_trace_file.h"

namespace {

Attrib attr(uint64_t size, uint16_t kind = ATTR_KIND_FILE) {
  Attrib a{};
  a.size = size;
  a.type = kind;
  return a;
}

ServerAttrib srv(uint64_t id, int year, int month, int day) {
  ServerAttrib s{};
  s.objId = id;
  nfDate d{};
  d.year[0] = static_cast<unsigned char>(year >> 8);
  d.year[1] = static_cast<unsigned char>(year);
  d.mon = static_cast<unsigned char>(month);
  d.day = static_cast<unsigned char>(day);
  s.insDate = d;
  return s;
}

struct Tree {
  PrivDirTree* t = dtCreate(7, "test");
  ~Tree() { dtDestroy(t); }
  operator PrivDirTree*() const { return t; }
};

std::vector<std::string> readAll(PrivDirTree* t, const char* dir, int type, int cs = 1) {
  std::vector<std::string> out;
  if (!dtStrtExam(t, dir, cs)) return {"<absent>"};
  while (const char* n = dtGetNext(t, type, nullptr, nullptr)) out.push_back(n);
  return out;
}

TEST(DirTree, FilesAndDirectoriesComeBackInNameOrderWhateverTheInsertOrder) {
  Tree t;
  std::vector<std::string> names = {"/m", "/b", "/zz", "/a", "/B", "/ab", "/a0", "/y"};
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  std::mt19937 g(5);
  for (int round = 0; round < 4; ++round) {
    std::shuffle(names.begin(), names.end(), g);
    std::string dir = "/d" + std::to_string(round);
    for (const auto& n : names) {
      Attrib a = attr(n.size());
      ASSERT_EQ(dtInsFile(t, dir.c_str(), n.c_str(), &a, 1), 0);
      ASSERT_EQ(dtInsDir(t, (dir + n).c_str(), &a, nullptr, 2), 0);
    }
    EXPECT_EQ(readAll(t, dir.c_str(), DT_FILES), sorted) << dir;
    EXPECT_EQ(readAll(t, dir.c_str(), DT_SUBDIRS), sorted) << dir;
  }
  // The root, then d0 .. d3, each with its eight subdirectories.
  EXPECT_EQ(dtCountSubDirs(t), 1u + 4u + 4u * 8u);
}

// The inventory the benchmark reads, in a small size: every directory gives back its
// files in order with their own attributes.
TEST(DirTree, AServerInventoryInServerOrderReadsBackPerDirectory) {
  std::vector<inventory::Dir> inv = inventory::Make(40, 25);
  Tree t;
  uint64_t id = 0;
  for (const inventory::Dir& d : inv) {
    Attrib da = attr(0, ATTR_KIND_DIR);
    ASSERT_EQ(dtInsDir(t, d.path.c_str(), &da, nullptr, ++id), 0);
    for (const std::string& f : d.files) {
      ++id;
      Attrib fa = attr(f.size() * 1000 + id);
      ASSERT_EQ(dtInsFile(t, d.path.c_str(), f.c_str(), &fa, id), 0);
    }
  }
  id = 0;
  for (const inventory::Dir& d : inv) {
    ++id;
    ASSERT_EQ(dtStrtExam(t, d.path.c_str(), 1), 1) << d.path;
    for (const std::string& f : d.files) {
      Attrib got{};
      uint64_t gotId = 0;
      const char* n = dtGetNext(t, DT_FILES, &got, &gotId);
      ASSERT_NE(n, nullptr);
      EXPECT_EQ(n, f);
      EXPECT_EQ(gotId, ++id);
      EXPECT_EQ(got.size, f.size() * 1000 + id);
    }
    EXPECT_EQ(dtGetNext(t, DT_FILES, nullptr, nullptr), nullptr);
  }
}

TEST(DirTree, AFileAlreadyThereKeepsItsPlaceAndTakesTheNewAttributes) {
  Tree t;
  for (const char* n : {"/a", "/c", "/b"}) {
    Attrib a = attr(1);
    ASSERT_EQ(dtInsFile(t, "/d", n, &a, 1), 0);
  }
  Attrib a = attr(99);
  ASSERT_EQ(dtInsFile(t, "/d", "/b", &a, 42), 0);
  ASSERT_EQ(dtStrtExam(t, "/d", 1), 1);
  Attrib got{};
  uint64_t id = 0;
  std::vector<std::string> seen;
  while (const char* n = dtGetNext(t, DT_FILES, &got, &id)) {
    seen.push_back(n);
    if (std::string(n) == "/b") {
      EXPECT_EQ(got.size, 99u);
      EXPECT_EQ(id, 42u);
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"/a", "/b", "/c"}));
}

// dtInsDir on a directory that already holds attributes.
struct DateRow {
  const char* name;
  bool firstHasSrv;
  int firstYear;
  bool secondHasSrv;
  int secondYear;
  int secondRc;
  uint64_t keptId;  // object id of the server attributes kept (0: none)
};
const DateRow kDateRows[] = {
    {"LaterDateReplaces", true, 2020, true, 2021, 0, 2},
    {"EarlierDateIsKept", true, 2021, true, 2020, 0, 1},
    {"SameDateIsKept", true, 2021, true, 2021, 0, 1},
    {"NoServerAttributesAnswersOne", true, 2021, false, 0, 1, 1},
    {"FirstWithoutThenWithIsStored", false, 0, true, 2019, 0, 2},
};

class DirTreeDates : public ::testing::TestWithParam<DateRow> {};

TEST_P(DirTreeDates, TheLaterServerDateWins) {
  const DateRow& r = GetParam();
  Tree t;
  Attrib a = attr(0, ATTR_KIND_DIR);
  ServerAttrib s1 = srv(1, r.firstYear, 5, 1), s2 = srv(2, r.secondYear, 5, 1);
  ASSERT_EQ(dtInsDir(t, "/x/y", &a, r.firstHasSrv ? &s1 : nullptr, 11), 0);
  EXPECT_EQ(dtInsDir(t, "/x/y", &a, r.secondHasSrv ? &s2 : nullptr, 12), r.secondRc);
  char path[DT_LIST_PATH];
  const char* name = nullptr;
  ServerAttrib* kept = nullptr;
  Attrib* stored = nullptr;
  ASSERT_EQ(dtGetSubDir(t, path, &name, &stored, &kept, nullptr, nullptr), 0);  // the root
  ASSERT_EQ(dtGetSubDir(nullptr, path, &name, &stored, &kept, nullptr, nullptr), 0);  // /x
  ASSERT_EQ(dtGetSubDir(nullptr, path, &name, &stored, &kept, nullptr, nullptr), 0);  // /x/y
  EXPECT_STREQ(name, "/y");
  ASSERT_NE(stored, nullptr);
  if (r.keptId == 0) {
    EXPECT_EQ(kept, nullptr);
  } else {
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->objId, r.keptId);
  }
  EXPECT_EQ(dtGetSubDir(nullptr, path, &name, nullptr, nullptr, nullptr, nullptr), RC_NO_MORE);
}

INSTANTIATE_TEST_SUITE_P(Rows, DirTreeDates, ::testing::ValuesIn(kDateRows),
                         [](const auto& info) { return std::string(info.param.name); });

struct CaseRow {
  const char* name;
  const char* lookup;
  int caseSensitive;
  bool found;
};
const CaseRow kCaseRows[] = {
    {"ExactSensitive", "/Home/Mail", 1, true},
    {"OtherCaseSensitive", "/home/mail", 1, false},
    {"OtherCaseInsensitive", "/home/MAIL", 0, true},
    // "/B" sorts before "/a" byte by byte: an insensitive look for "/A" must pass "/B".
    {"PastAGreaterUpperCaseName", "/a", 0, true},
    {"UpperCaseOfALowerName", "/A", 0, true},
    {"AbsentInsensitive", "/c", 0, false},
};

class DirTreeCase : public ::testing::TestWithParam<CaseRow> {};

TEST_P(DirTreeCase, LookupsFollowTheirCaseRule) {
  const CaseRow& r = GetParam();
  Tree t;
  Attrib a = attr(0, ATTR_KIND_DIR);
  for (const char* p : {"/Home/Mail", "/B", "/a"}) ASSERT_EQ(dtInsDir(t, p, &a, nullptr, 1), 0);
  EXPECT_EQ(dtStrtExam(t, r.lookup, r.caseSensitive), r.found ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, DirTreeCase, ::testing::ValuesIn(kCaseRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DirTree, ReadingPastTheEndKeepsAnsweringNone) {
  Tree t;
  Attrib a = attr(1);
  ASSERT_EQ(dtInsFile(t, "/d", "/f", &a, 1), 0);
  ASSERT_EQ(dtStrtExam(t, "/d", 1), 1);
  EXPECT_STREQ(dtGetNext(t, DT_FILES, nullptr, nullptr), "/f");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(dtGetNext(t, DT_FILES, nullptr, nullptr), nullptr);
  EXPECT_EQ(dtGetNext(t, DT_SUBDIRS, nullptr, nullptr), nullptr);
  EXPECT_EQ(dtGetNext(t, 3, nullptr, nullptr), nullptr);
  EXPECT_EQ(dtStrtExam(t, "/nothere", 1), 0);
  EXPECT_EQ(dtGetNext(t, DT_FILES, nullptr, nullptr), nullptr);
}

TEST(DirTree, ExaminingWithoutAPathReadsTheRootItself) {
  Tree t;
  Attrib a = attr(0, ATTR_KIND_DIR);
  ASSERT_EQ(dtInsDir(t, "/a", &a, nullptr, 1), 0);
  ASSERT_EQ(dtStrtExam(t, nullptr, 1), 1);
  EXPECT_STREQ(dtGetNext(t, DT_SUBDIRS, nullptr, nullptr), "");
  EXPECT_EQ(dtGetNext(t, DT_SUBDIRS, nullptr, nullptr), nullptr);
  // A path of one character is the root too.
  EXPECT_EQ(readAll(t, "/", DT_SUBDIRS), (std::vector<std::string>{"/a"}));
}

TEST(DirTree, FindFileContinuesFromItsCursorAndClearsItWhenAbsent) {
  Tree t;
  for (const char* n : {"/a", "/c", "/e", "/g"}) {
    Attrib a = attr(n[1]);
    ASSERT_EQ(dtInsFile(t, "/d", n, &a, 1), 0);
  }
  dtInitFindFile(t);
  Attrib got{};
  EXPECT_EQ(dtFindFile(t, "/d", "/c", &got, 1), 1);
  EXPECT_EQ(got.size, static_cast<uint64_t>('c'));
  EXPECT_EQ(dtFindFile(t, "/d", "/g", &got, 1), 1);
  EXPECT_EQ(got.size, static_cast<uint64_t>('g'));
  // Before the cursor: found from the start.
  EXPECT_EQ(dtFindFile(t, "/d", "/a", &got, 1), 1);
  EXPECT_EQ(got.size, static_cast<uint64_t>('a'));
  EXPECT_EQ(dtFindFile(t, "/d", "/b", &got, 1), 0);
  EXPECT_EQ(dtFindFile(t, "/d", "/e", &got, 1), 1);
  EXPECT_EQ(dtFindFile(t, "/other", "/e", &got, 0), 0);
  const char* rem = nullptr;
  ASSERT_EQ(dtDirPath(t, &rem), 0);
  EXPECT_STREQ(rem, "/d");
}

struct Seen {
  std::vector<std::string> items;
  int stopAt = -1;
};

int record(fileSpec_t* fname, Attrib* a, void* ctx1, void* ctx2) {
  auto* s = static_cast<Seen*>(ctx1);
  EXPECT_EQ(ctx2, reinterpret_cast<void*>(0x77));
  s->items.push_back(std::string(fname->hl ? fname->hl : "") + "|" + (fname->ll ? fname->ll : "") + "|" +
                     std::to_string(a->size));
  return static_cast<int>(s->items.size()) == s->stopAt ? 55 : 0;
}

TEST(DirTree, WalkPassesFilesThenStoredSubdirectoriesAfterTheirSubtrees) {
  Tree t;
  Attrib dirA = attr(100, ATTR_KIND_DIR), f1 = attr(1), f2 = attr(2), f3 = attr(3), dirX = attr(200, ATTR_KIND_DIR);
  ASSERT_EQ(dtInsDir(t, "/fs/a", &dirA, nullptr, 1), 0);
  ASSERT_EQ(dtInsFile(t, "/fs/a", "/top", &f1, 2), 0);
  ASSERT_EQ(dtInsFile(t, "/fs/a/b/c", "/deep", &f2, 3), 0);  // b and c only as components
  ASSERT_EQ(dtInsDir(t, "/fs/a/x", &dirX, nullptr, 4), 0);
  ASSERT_EQ(dtInsFile(t, "/fs/a/x", "/inx", &f3, 5), 0);
  fileSpec_t* fname = fmNewFileSpec("/fs", "/fs", "/a");
  ASSERT_NE(fname, nullptr);
  Seen seen;
  EXPECT_EQ(dtWalk(t, fname, record, &seen, reinterpret_cast<void*>(0x77)), 0);
  EXPECT_EQ(seen.items, (std::vector<std::string>{"/fs/a|/top|1", "/fs/a/b/c|/deep|2", "/fs/a/x|/inx|3",
                                                  "/fs/a|/x|200"}));
  // The first nonzero answer ends the walk.
  Seen stop;
  stop.stopAt = 2;
  EXPECT_EQ(dtWalk(t, fname, record, &stop, reinterpret_cast<void*>(0x77)), 55);
  EXPECT_EQ(stop.items.size(), 2u);
  // A directory that is not in the tree: nothing, 0.
  fileSpec_t* none = fmNewFileSpec("/fs", "/fs", "/zz");
  Seen nothing;
  EXPECT_EQ(dtWalk(t, none, record, &nothing, reinterpret_cast<void*>(0x77)), 0);
  EXPECT_TRUE(nothing.items.empty());
  fmDeleteFileSpec(fname);
  fmDeleteFileSpec(none);
}

// What dtWalk passes as a stored directory is what dtHoldsDir answers 1 for: not a path
// component without attributes, not an absent directory, not the root; the walk's
// cursors stay where they were.
TEST(DirTree, HoldsDirAnswersForStoredDirectoriesOnly) {
  Tree t;
  Attrib d = attr(100, ATTR_KIND_DIR), f = attr(1);
  ASSERT_EQ(dtInsDir(t, "/fs/a", &d, nullptr, 1), 0);
  ASSERT_EQ(dtInsDir(t, "/fs/a/x", &d, nullptr, 2), 0);
  ASSERT_EQ(dtInsDir(t, "/fs/a/y", &d, nullptr, 3), 0);
  ASSERT_EQ(dtInsFile(t, "/fs/a/b/c", "/deep", &f, 4), 0);  // b and c only as components
  const struct {
    const char* path;
    int holds;
  } rows[] = {{"/fs/a", 1}, {"/fs/a/x", 1}, {"/fs/a/b", 0}, {"/fs/a/b/c", 0}, {"/fs/a/zz", 0}, {"/fs", 0},
              {"", 0}, {"/", 0}};
  ASSERT_EQ(dtStrtExam(t, "/fs/a", 1), 1);
  Attrib got{};
  ASSERT_STREQ(dtGetNext(t, DT_SUBDIRS, &got, nullptr), "/b");
  for (const auto& r : rows) EXPECT_EQ(dtHoldsDir(t, r.path), r.holds) << r.path;
  EXPECT_EQ(dtHoldsDir(nullptr, "/fs/a"), 0);
  EXPECT_STREQ(dtGetNext(t, DT_SUBDIRS, &got, nullptr), "/x") << "the cursor did not move";
}

struct MissingRow {
  const char* name;
  const char* path;
  int caseSensitive;
  int rc;
  const char* missing;
};
const MissingRow kMissingRows[] = {
    {"EveryDirectoryStored", "/a/b/c", 1, 0, ""},
    {"SecondOnlyAComponent", "/a/p/q", 1, 105, "/a/p"},
    {"FirstAbsent", "/z/b", 1, 105, "/z"},
    {"LastAbsent", "/a/b/c/d", 1, 105, "/a/b/c/d"},
    {"OtherCaseSensitive", "/A/b", 1, 105, "/A"},
    {"OtherCaseInsensitive", "/A/B/C", 0, 0, ""},
    {"BackslashIsNoDelimiterHere", "/a\\b", 1, 105, "/a\\b"},
    {"RootOnly", "/", 1, 0, ""},
    {"Empty", "", 1, 0, ""},
    {"DoubledDelimiters", "//a//b", 1, 0, ""},
};

class DirTreeMissing : public ::testing::TestWithParam<MissingRow> {};

TEST_P(DirTreeMissing, FirstMissingDirectory) {
  const MissingRow& r = GetParam();
  Tree t;
  Attrib d = attr(0, ATTR_KIND_DIR), f = attr(1);
  for (const char* p : {"/a", "/a/b", "/a/b/c"}) ASSERT_EQ(dtInsDir(t, p, &d, nullptr, 1), 0);
  ASSERT_EQ(dtInsFile(t, "/a/p/q", "/f", &f, 2), 0);
  std::vector<char> out(strlen(r.path) + 1, 'X');
  EXPECT_EQ(dtFindMissingDir(t, r.path, out.data(), r.caseSensitive), r.rc);
  EXPECT_STREQ(out.data(), r.missing);
}

INSTANTIATE_TEST_SUITE_P(Rows, DirTreeMissing, ::testing::ValuesIn(kMissingRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DirTree, TheRootTreeAlsoSplitsAtTheBackslash) {
  PrivDirTree* t = dtCreate(0, ".[Root]");
  ASSERT_NE(t, nullptr);
  Attrib d = attr(0, ATTR_KIND_DIR);
  ASSERT_EQ(dtInsDir(t, "\\a\\b", &d, nullptr, 1), 0);
  ASSERT_EQ(dtInsDir(t, "\\a", &d, nullptr, 1), 0);
  char out[16];
  EXPECT_EQ(dtFindMissingDir(t, "/a/b", out, 1), 105);  // "/a" is not "\a"
  EXPECT_EQ(dtFindMissingDir(t, "\\a\\b", out, 1), 0);
  EXPECT_EQ(dtCountSubDirs(t), 3u);
  dtDestroy(t);
}

// One listing step.
struct Step {
  std::string path, name;
  int depth, last;
  bool stored;
};

std::vector<Step> listAll(PrivDirTree* t, int* endRc) {
  std::vector<Step> out;
  char path[DT_LIST_PATH];
  const char* name = nullptr;
  Attrib* a = nullptr;
  int depth = -1, last = -1;
  int rc = dtGetSubDir(t, path, &name, &a, nullptr, &depth, &last);
  while (rc == 0) {
    out.push_back({path, name, depth, last, a != nullptr});
    rc = dtGetSubDir(nullptr, path, &name, &a, nullptr, &depth, &last);
  }
  *endRc = rc;
  return out;
}

TEST(DirTree, ListingGivesParentPathNameDepthAndLastSibling) {
  Tree t;
  Attrib d = attr(0, ATTR_KIND_DIR), f = attr(1);
  for (const char* p : {"/b", "/a/y", "/a", "/a/x/deep", "/c"}) ASSERT_EQ(dtInsDir(t, p, &d, nullptr, 1), 0);
  ASSERT_EQ(dtInsFile(t, "/c/sub", "/f", &f, 1), 0);
  int end = 0;
  std::vector<Step> steps = listAll(t, &end);
  EXPECT_EQ(end, RC_NO_MORE);
  struct Want {
    const char* path;
    const char* name;
    int depth, last;
    bool stored;
  };
  const Want want[] = {
      {"", "", 0, 1, false},        {"", "/a", 1, 0, true},         {"/a", "/x", 2, 0, false},
      {"/a/x", "/deep", 3, 1, true}, {"/a", "/y", 2, 1, true},       {"", "/b", 1, 0, true},
      {"", "/c", 1, 1, true},       {"/c", "/sub", 2, 1, false},
  };
  ASSERT_EQ(steps.size(), std::size(want));
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(steps[i].path, want[i].path);
    EXPECT_EQ(steps[i].name, want[i].name);
    EXPECT_EQ(steps[i].depth, want[i].depth);
    EXPECT_EQ(steps[i].last, want[i].last);
    EXPECT_EQ(steps[i].stored, want[i].stored);
  }
  // Past the end, and without a listing: the end again.
  char path[DT_LIST_PATH];
  EXPECT_EQ(dtGetSubDir(nullptr, path, nullptr, nullptr, nullptr, nullptr, nullptr), RC_NO_MORE);
}

struct LimitRow {
  const char* name;
  int levels;        // directories in one chain below the root
  int nameLen;       // bytes of each component, delimiter included
  int listed;        // directories listed before the end (root included)
  int endRc;
};
const LimitRow kLimitRows[] = {
    // The root is level 0: 511 levels below it fit the 512 slots.
    {"DepthAtTheLimit", 511, 2, 512, RC_NO_MORE},
    {"DepthOneBeyond", 512, 2, 512, DT_RC_TOO_DEEP},
    {"DepthFarBeyond", 5000, 2, 512, DT_RC_TOO_DEEP},
    // Paths of a parent must fit 1279 bytes and a zero: 127 parents of 10 bytes.
    {"PathAtTheLimit", 128, 10, 129, RC_NO_MORE},
    {"PathOneBeyond", 129, 10, 129, DT_RC_TOO_DEEP},
    {"OneLongName", 2, 2000, 2, DT_RC_TOO_DEEP},
};

class DirTreeLimits : public ::testing::TestWithParam<LimitRow> {};

TEST_P(DirTreeLimits, TheListingEndsWithACodeAtItsLimits) {
  const LimitRow& r = GetParam();
  Tree t;
  Attrib d = attr(0, ATTR_KIND_DIR);
  std::string path;
  for (int i = 0; i < r.levels; ++i) {
    std::string comp = "/" + std::string(static_cast<size_t>(r.nameLen - 1), static_cast<char>('a' + i % 26));
    path += comp;
  }
  ASSERT_EQ(dtInsDir(t, path.c_str(), &d, nullptr, 1), 0);
  int end = 0;
  std::vector<Step> steps = listAll(t, &end);
  EXPECT_EQ(static_cast<int>(steps.size()), r.listed);
  EXPECT_EQ(end, r.endRc);
  for (const Step& s : steps) EXPECT_LT(s.path.size(), static_cast<size_t>(DT_LIST_PATH));
}

INSTANTIATE_TEST_SUITE_P(Rows, DirTreeLimits, ::testing::ValuesIn(kLimitRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DirTree, ListingsOfTwoThreadsDoNotMeet) {
  Tree t1, t2;
  Attrib d = attr(0, ATTR_KIND_DIR);
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(dtInsDir(t1, ("/one/" + std::to_string(1000 + i)).c_str(), &d, nullptr, 1), 0);
    ASSERT_EQ(dtInsDir(t2, ("/two/" + std::to_string(1000 + i) + "/x").c_str(), &d, nullptr, 1), 0);
  }
  int end1 = 0, end2 = 0;
  std::vector<Step> s1, s2;
  std::thread a([&] { s1 = listAll(t1, &end1); });
  std::thread b([&] { s2 = listAll(t2, &end2); });
  a.join();
  b.join();
  EXPECT_EQ(end1, RC_NO_MORE);
  EXPECT_EQ(end2, RC_NO_MORE);
  EXPECT_EQ(s1.size(), 202u);
  EXPECT_EQ(s2.size(), 402u);
  for (const Step& s : s1) EXPECT_TRUE(s.path.rfind("/two", 0) != 0);
  for (const Step& s : s2) EXPECT_TRUE(s.path.rfind("/one", 0) != 0);
}

TEST(DirTree, FilesComeFromTheCurrentPoolDirectoriesFromTheTreesOwn) {
  Tree t;
  int pool = ZORPCREATE(4);
  ASSERT_GE(pool, 0);
  int own = dtChgMemPool(t, pool);
  EXPECT_NE(own, pool);
  Attrib f = attr(5);
  ASSERT_EQ(dtInsFile(t, "/d", "/f", &f, 1), 0);
  EXPECT_EQ(dtChgMemPool(t, own), pool);
  ZORPDESTROY(pool);
  // The directory made while the other pool was current is still there.
  EXPECT_EQ(dtStrtExam(t, "/d", 1), 1);
  EXPECT_EQ(dtCountSubDirs(t), 2u);
}

TEST(DirTree, AlternateNameModeKeepsTheStoredNamesOfTheLastLookup) {
  Tree t;
  Attrib d = attr(0, ATTR_KIND_DIR), f = attr(1);
  ASSERT_EQ(dtInsDir(t, "/Top/Mid", &d, nullptr, 1), 0);
  ASSERT_EQ(dtSetUseAltName(t, 1), 0);
  ASSERT_EQ(dtInsFile(t, "/top/mid", "/f", &f, 1), 0);  // found case-sensitively only: a new branch
  EXPECT_EQ(dtStrtExam(t, "/Top/Mid", 1), 1);
  EXPECT_EQ(dtFindFile(t, "/Top/Mid", "/f", nullptr, 1), 0);
  const char* p = nullptr;
  ASSERT_EQ(dtDirPath(t, &p), 0);
  EXPECT_STREQ(p, "/Top/Mid");
  EXPECT_EQ(dtCountSubDirs(t), 5u);
}

TEST(DirTree, PrintingWritesEveryDirectoryIndentedByLevel) {
  TestTraceFile trace("DIRDETAIL");
  ASSERT_TRUE(trace.ok());
  {
    Tree t;
    Attrib d = attr(0, ATTR_KIND_DIR);
    ASSERT_EQ(dtInsDir(t, "/a/100%", &d, nullptr, 1), 0);
    ASSERT_EQ(dtInsDir(t, "/b", &d, nullptr, 1), 0);
    dtPrintDirTree(t);
  }
  const std::string text = trace.text();
  const size_t a = text.find("   /a\n"), pct = text.find("      /100%\n"), b = text.find("   /b\n");
  EXPECT_NE(a, std::string::npos) << text;
  EXPECT_NE(pct, std::string::npos) << text;
  EXPECT_NE(b, std::string::npos) << text;
  EXPECT_LT(a, pct);
  EXPECT_LT(pct, b);
}

TEST(DirTree, NullTreesAndNamesAreRefused) {
  Attrib a = attr(1);
  EXPECT_EQ(dtInsDir(nullptr, "/a", &a, nullptr, 1), -1);
  EXPECT_NE(dtInsFile(nullptr, "/a", "/b", &a, 1), 0);
  EXPECT_EQ(dtStrtExam(nullptr, "/a", 1), 0);
  EXPECT_EQ(dtGetNext(nullptr, DT_FILES, nullptr, nullptr), nullptr);
  EXPECT_EQ(dtFindFile(nullptr, "/a", "/b", nullptr, 0), 0);
  EXPECT_EQ(dtCountSubDirs(nullptr), 0u);
  dtDestroy(nullptr);
  Tree t;
  EXPECT_NE(dtInsFile(t, "/a", nullptr, &a, 1), 0);
}

}  // namespace
