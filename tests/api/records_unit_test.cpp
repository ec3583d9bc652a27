// Public records: name checks, full paths, dates and versions, with the design's cases.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api/common/apirecords.h"
#include "api/zorapi.h"
#include "common/ut/date.h"

namespace {

// The record is cleared first so that fields no caller sets, such as objType, hold zero rather
// than stack contents. Each snprintf is bounded by its own field, so an overlong part is cut and
// still terminated.
kvtObjName Name(const char* fs, const char* hl, const char* ll, char d) {
  kvtObjName n;
  memset(&n, 0, sizeof n);
  snprintf(n.fs, sizeof n.fs, "%s", fs);
  snprintf(n.hl, sizeof n.hl, "%s", hl);
  snprintf(n.ll, sizeof n.ll, "%s", ll);
  n.dirDelimiter = d;
  return n;
}

struct DirDelCase {
  const char* name;
  const char *fs, *hl, *ll;
  char d;
  int16_t rc;
};

// Each failing row breaks just one part, so the table ties a code to a part (2018 low-level, 2016
// filespace, 2028 high-level) but does not settle which code wins when several are wrong. An empty
// high-level part passes, while an empty filespace or low-level part fails.
TEST(CheckDirDel, TheDesignsCases) {
  const DirDelCase cases[] = {
      {"plain", "/fs", "/dir", "/file", '/', 0},
      {"wildcard high-level part", "/fs", "*", "/file", '/', 0},
      {"question-mark high-level part", "/fs", "?x", "/file", '/', 0},
      {"empty high-level part", "/fs", "", "/file", '/', 0},
      {"low-level part without delimiter", "/fs", "/dir", "file", '/', 2018},
      {"empty low-level part", "/fs", "/dir", "", '/', 2018},
      {"filespace without delimiter", "fs", "/dir", "/file", '/', 2016},
      {"empty filespace", "", "/dir", "/file", '/', 2016},
      {"high-level part without delimiter", "/fs", "dir", "/file", '/', 2028},
      {"other delimiter leaves the filespace alone", "fs", ":dir", ":file", ':', 0},
  };
  for (const auto& c : cases) {
    const kvtObjName n = Name(c.fs, c.hl, c.ll, c.d);
    EXPECT_EQ(checkDirDel(&n), c.rc) << c.name;
  }
}

struct PathCase {
  const char* name;
  const char *fs, *hl, *ll;
  int keep;
  const char* path;
  int16_t rc;
};

// With keep 0 runs of delimiters shrink to one: "/fs", "/a//" and "/b" give "/fs/a/b". With keep 1
// they stay, giving "/fs/a///b", yet a single trailing delimiter is still dropped in both modes
// unless it is the whole path.
TEST(GetFullPath, TheDesignsCases) {
  const PathCase cases[] = {
      {"doubles merged", "/fs", "/a//", "/b", 0, "/fs/a/b", 0},
      {"doubles kept", "/fs", "/a//", "/b", 1, "/fs/a///b", 0},
      {"root alone", "/", "", "", 0, "/", 0},
      {"root alone kept", "/", "", "", 1, "/", 0},
      {"trailing delimiter dropped", "/fs", "", "/", 0, "/fs", 0},
      {"trailing delimiter dropped kept", "/fs", "", "/", 1, "/fs", 0},
      {"empty", "", "", "", 0, "", 2017},
      {"no leading delimiter", "fs", "/a", "/b", 0, "", 2017},
  };
  for (const auto& c : cases) {
    const kvtObjName n = Name(c.fs, c.hl, c.ll, '/');
    char out[ZOR_MAX_FULLPATH_LENGTH + 1];
    EXPECT_EQ(getFullPath(out, &n, nullptr, c.keep), c.rc) << c.name;
    // The output is compared only on success; the empty path in the 2017 rows is a filler and
    // promises nothing about the buffer after a failure.
    if (c.rc == 0) {
      EXPECT_STREQ(out, c.path) << c.name;
    }
  }
  const kvtObjName n = Name("/fs", "", "/x", '/');
  EXPECT_EQ(getFullPath(nullptr, &n, nullptr, 0), 109);
}

TEST(GetFullPath, FullWidthPartsWithoutTerminatorsAreReadWithinTheirWidths) {
  kvtObjName n;
  // No name field holds a terminator, so a reader relying on strlen would run into the next field.
  // The joined widths come to exactly ZOR_MAX_FULLPATH_LENGTH, and the extra byte of out takes the
  // terminator.
  memset(&n, 'a', sizeof n);
  n.fs[0] = '/';
  n.dirDelimiter = '/';
  char out[ZOR_MAX_FULLPATH_LENGTH + 1];
  ASSERT_EQ(getFullPath(out, &n, nullptr, 1), 0);
  EXPECT_EQ(strlen(out), static_cast<size_t>(ZOR_MAX_FULLPATH_LENGTH));
}

TEST(Dates, WireDateToLibraryDateAndBack) {
  // The year is two bytes, high byte first: 0x07E5 is 2021. The other five are plain binary, so
  // 0x17 is 23 and 0x3B is 59.
  const unsigned char wire[7] = {0x07, 0xE5, 0x0C, 0x1F, 0x17, 0x3B, 0x3B};
  nfDate d;
  memcpy(&d, wire, sizeof wire);
  zorDate z;
  Date2ZorDate(&z, &d);
  EXPECT_EQ(z.year, 2021);
  EXPECT_EQ(z.month, 12);
  EXPECT_EQ(z.day, 31);
  EXPECT_EQ(z.hour, 23);
  EXPECT_EQ(z.minute, 59);
  EXPECT_EQ(z.second, 59);
  nfDate back;
  ZorDate2Date(&back, &z);
  EXPECT_EQ(memcmp(&back, wire, sizeof wire), 0);
  // Plus infinity passes through unchanged.
  const unsigned char inf[7] = {0xFF, 0xFF, 0, 0, 0, 0, 0};
  memcpy(&d, inf, sizeof inf);
  Date2ZorDate(&z, &d);
  EXPECT_EQ(z.year, 0xFFFF);
  ZorDate2Date(&back, &z);
  EXPECT_EQ(memcmp(&back, inf, sizeof inf), 0);
}

TEST(Versions, TheExtendedRecordIsFilledAsFarAsItsVersionReaches) {
  kvtApiVersionEx v;
  // The 0x5A fill shows which fields the query writes: extFlag must keep the pattern at stVersion
  // 1 and become 0 at stVersion 2. The caller therefore has to set stVersion before the call.
  memset(&v, 0x5A, sizeof v);
  v.stVersion = 1;
  kvtQueryApiVersionEx(&v);
  EXPECT_EQ(v.version, 7);
  EXPECT_EQ(v.release, 1);
  EXPECT_EQ(v.level, 1);
  EXPECT_EQ(v.subLevel, 0);
  EXPECT_EQ(v.extFlag, 0x5A5A5A5Au) << "a version-1 record has no extFlag";
  v.stVersion = 2;
  kvtQueryApiVersionEx(&v);
  EXPECT_EQ(v.extFlag, 0u);
  zorApiVersion old{};
  zorQueryApiVersion(&old);
  EXPECT_EQ(old.version, 7);
}

TEST(ObjectNames, ConversionsClearTheTargetAndRefuseANullSource) {
  kvtObjName k;
  memset(&k, 'x', sizeof k);
  EXPECT_EQ(objName2kvtObjName(&k, nullptr), 109);
  kvtObjName zero;
  memset(&zero, 0, sizeof zero);
  // Even a refused conversion wipes the target, so k keeps none of its 'x' bytes.
  EXPECT_EQ(memcmp(&k, &zero, sizeof k), 0);
  S_zorObjName old;
  memset(&old, 0, sizeof old);
  strcpy(old.fs, "/fs");
  strcpy(old.ll, "/f");
  old.objType = ZOR_OBJ_FILE;
  ASSERT_EQ(objName2kvtObjName(&k, &old), 0);
  EXPECT_STREQ(k.fs, "/fs");
  EXPECT_STREQ(k.ll, "/f");
  EXPECT_EQ(k.objType, ZOR_OBJ_FILE);
  EXPECT_EQ(k.dirDelimiter, 0);
  S_zorObjName back;
  ASSERT_EQ(kvtObjName2objName(&back, &k), 0);
  // The record back was never initialised, so comparing whole structures holds only if the
  // conversion also writes the bytes behind each string's terminator.
  EXPECT_EQ(memcmp(&back, &old, sizeof old), 0);
}

}  // namespace
