/*
 * Checks the attribute comparison routines with pairs of Attrib records built in memory. A row of
 * the table alters a copy of a baseline record, and the parameterised test then compares the
 * decision and the fields that should or should not move from the old record to the new one.
 * Options and the by-mtime flag are set outside the call being tested, so the fixture undoes them
 * after each row. The remaining tests call the smaller helpers directly and look at the trace text
 * written for a decision.
 */
#include "common/fio/attrcmp.h"

#include <cstring>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "common/fio/attrib.h"
#include "common/ut/date.h"
#include "common/ut/testflag.h"
#include "tests/common/test_trace_file.h"

namespace {

// Baseline for a regular file. Fields not set here start at zero, and rows depend on that: no ACL,
// no extended attributes, attrOnly clear. The three times differ, so a test can tell which one was
// used.
Attrib fileRec() {
  Attrib a{};
  a.os = 12;
  a.build = 41;
  a.type = 0x249;
  a.size = 1000;
  a.dep.depVersion = 8;
  a.dep.mode = 0100644;
  a.dep.uid = 10;
  a.dep.gid = 20;
  a.dep.inode = 777;
  a.dep.mtime = 1000000;
  a.dep.ctime = 1000100;
  a.dep.atime = 1000200;
  return a;
}

// Keeps the owner, inode and times of the file record, so file and directory rows apply the same
// change to the same starting values.
Attrib dirRec() {
  Attrib a = fileRec();
  a.type = 0x24A;
  a.size = 4096;
  a.dep.mode = 040755;
  return a;
}

struct Case {
  // Also becomes the test name suffix, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  bool dir;
  // Gives both records fsType 41; otherwise it stays 0 on both.
  bool telvar;
  fioAttribOptions opts;
  bool byMtime;
  // Gets both records because some rows must alter the old one, such as the old-format rows that
  // set a status bit there.
  std::function<void(Attrib& o, Attrib& n)> change;
  int32_t expect;
};

class AttrCmp : public ::testing::TestWithParam<Case> {
 protected:
  // Runs even when an expectation failed, so one row's settings do not leak into later tests.
  void TearDown() override {
    fioSetAttribOptions(nullptr);
    TEST_BACKUPDIRBYMTIME.on = 0;
  }
};

TEST_P(AttrCmp, Decides) {
  const Case& c = GetParam();
  Attrib o = c.dir ? dirRec() : fileRec();
  // Copied before build and mod are changed below, so the new record keeps build 41 and mod 0
  // while the old one has 33 and 2. That difference shows whether values were carried over.
  Attrib n = o;
  if (c.telvar) o.fsType = n.fsType = 41;
  o.build = 33;
  o.mod = 2;
  c.change(o, n);
  // Options and flag must be in place before the comparison, as they are not passed to it.
  fioSetAttribOptions(&c.opts);
  TEST_BACKUPDIRBYMTIME.on = c.byMtime ? 1 : 0;
  // A marker value: the comparison is expected to leave its third argument untouched.
  int32_t unused = 12345;
  EXPECT_EQ(c.expect, fioCmpAttribs(&o, &n, &unused));
  EXPECT_EQ(12345, unused);
  // An update decision must also mark the new record and carry over the old build and mod. For
  // file_uid, build goes from 41 to 33 and mod from 0 to 2.
  if (c.expect == ATTRIBS_UPDATE) {
    EXPECT_EQ(1u, n.attrOnly);
    EXPECT_EQ(33, n.build);
    EXPECT_EQ(2, n.mod);
  } else {
    // For backup and equal the new record must stay as it was, with build still 41.
    EXPECT_EQ(0u, n.attrOnly);
    EXPECT_EQ(41, n.build);
  }
}

// These sets are filled by position, so reordering the members of fioAttribOptions would change
// which option each one turns on.
const fioAttribOptions kNone{};
const fioAttribOptions kSkipAcl{1, 0, 0, 0};
const fioAttribOptions kSkipCheck{0, 1, 0, 0};
const fioAttribOptions kUpdCtime{0, 0, 1, 0};

// Gives both sides the same non-zero ACL values, so the pair still matches until a row changes one
// more field.
auto withAcl = [](Attrib& o, Attrib& n) {
  o.dep.aclSize = n.dep.aclSize = 160;
  o.dep.aclCheckSum = n.dep.aclCheckSum = 0xabc;
};

// Neighbouring rows differ in one setting to pin down one rule. A new uid means update for a file
// but backup for a directory. With telvar set and equal ctime, a changed ACL checksum alone counts
// as equal; adding a uid change gives update, which shows that the owner is still compared. The
// mount point row expects a size change to mean backup, although the same change on a plain
// directory is equal.
INSTANTIATE_TEST_SUITE_P(
    Table, AttrCmp,
    ::testing::Values(
        Case{"file_same", false, false, kNone, false, [](Attrib&, Attrib&) {}, ATTRIBS_EQUAL},
        Case{"file_atime_only", false, false, kNone, false, [](Attrib&, Attrib& n) { n.dep.atime += 5; }, ATTRIBS_EQUAL},
        Case{"file_size", false, false, kNone, false, [](Attrib&, Attrib& n) { n.size++; }, ATTRIBS_BACKUP},
        Case{"file_mtime", false, false, kNone, false, [](Attrib&, Attrib& n) { n.dep.mtime++; }, ATTRIBS_BACKUP},
        Case{"file_acl_size", false, false, kNone, false, [](Attrib&, Attrib& n) { n.dep.aclSize = 160; }, ATTRIBS_BACKUP},
        Case{"file_acl_size_skipacl", false, false, kSkipAcl, false, [](Attrib&, Attrib& n) { n.dep.aclSize = 160; }, ATTRIBS_EQUAL},
        Case{"file_acl_checksum", false, false, kNone, false,
             [](Attrib& o, Attrib& n) { withAcl(o, n); n.dep.aclCheckSum++; }, ATTRIBS_BACKUP},
        Case{"file_acl_checksum_skipcheck", false, false, kSkipCheck, false,
             [](Attrib& o, Attrib& n) { withAcl(o, n); n.dep.aclCheckSum++; }, ATTRIBS_EQUAL},
        Case{"file_acl_checksum_telvar_same_ctime_falls_to_owner", false, true, kNone, false,
             [](Attrib& o, Attrib& n) { withAcl(o, n); n.dep.aclCheckSum++; n.dep.uid++; }, ATTRIBS_UPDATE},
        Case{"file_acl_checksum_telvar_same_ctime", false, true, kNone, false,
             [](Attrib& o, Attrib& n) { withAcl(o, n); n.dep.aclCheckSum++; }, ATTRIBS_EQUAL},
        Case{"file_ctime_no_acl", false, false, kNone, false, [](Attrib&, Attrib& n) { n.dep.ctime++; }, ATTRIBS_EQUAL},
        Case{"file_ctime_no_acl_updctime_not_telvar", false, false, kUpdCtime, false,
             [](Attrib&, Attrib& n) { n.dep.ctime++; }, ATTRIBS_EQUAL},
        Case{"file_ctime_no_acl_updctime_telvar", false, true, kUpdCtime, false,
             [](Attrib&, Attrib& n) { n.dep.ctime++; }, ATTRIBS_UPDATE},
        Case{"file_ctime_with_acl_telvar", false, true, kNone, false,
             [](Attrib& o, Attrib& n) { withAcl(o, n); n.dep.ctime++; }, ATTRIBS_BACKUP},
        Case{"file_ctime_with_acl_telvar_skipacl", false, true, kSkipAcl, false,
             [](Attrib& o, Attrib& n) { withAcl(o, n); n.dep.ctime++; }, ATTRIBS_EQUAL},
        Case{"file_xattr_size", false, false, kNone, false, [](Attrib&, Attrib& n) { n.dep.xattrSize = 5; }, ATTRIBS_BACKUP},
        Case{"file_xattr_checksum", false, false, kNone, false, [](Attrib&, Attrib& n) { n.dep.xattrCheckSum = 5; }, ATTRIBS_BACKUP},
        Case{"file_xattr_checksum_telvar", false, true, kNone, false, [](Attrib&, Attrib& n) { n.dep.xattrCheckSum = 5; }, ATTRIBS_EQUAL},
        Case{"file_uid", false, false, kNone, false, [](Attrib&, Attrib& n) { n.dep.uid++; }, ATTRIBS_UPDATE},
        Case{"file_gid", false, false, kNone, false, [](Attrib&, Attrib& n) { n.dep.gid++; }, ATTRIBS_UPDATE},
        Case{"file_mode", false, false, kNone, false, [](Attrib&, Attrib& n) { n.dep.mode ^= 1; }, ATTRIBS_UPDATE},
        Case{"file_inode", false, false, kNone, false, [](Attrib&, Attrib& n) { n.dep.inode++; }, ATTRIBS_UPDATE},
        Case{"file_old_format", false, false, kNone, false, [](Attrib& o, Attrib&) { o.status |= ATTR_STATUS_OLDFMT; }, ATTRIBS_UPDATE},
        Case{"mount_point_dir_follows_file_rules", false, false, kNone, false,
             [](Attrib& o, Attrib& n) { o.type = n.type = 0x25A; n.size++; }, ATTRIBS_BACKUP},
        Case{"dir_same", true, false, kNone, false, [](Attrib&, Attrib&) {}, ATTRIBS_EQUAL},
        Case{"dir_atime_only", true, false, kNone, false, [](Attrib&, Attrib& n) { n.dep.atime++; }, ATTRIBS_EQUAL},
        Case{"dir_size_not_compared", true, false, kNone, false, [](Attrib&, Attrib& n) { n.size = 8192; }, ATTRIBS_EQUAL},
        Case{"dir_mtime", true, false, kNone, false, [](Attrib&, Attrib& n) { n.dep.mtime++; }, ATTRIBS_EQUAL},
        Case{"dir_mtime_bymtime", true, false, kNone, true, [](Attrib&, Attrib& n) { n.dep.mtime++; }, ATTRIBS_BACKUP},
        Case{"dir_owner_is_backup", true, false, kNone, false, [](Attrib&, Attrib& n) { n.dep.uid++; }, ATTRIBS_BACKUP},
        Case{"dir_mode", true, false, kNone, false, [](Attrib&, Attrib& n) { n.dep.mode ^= 2; }, ATTRIBS_BACKUP},
        Case{"dir_acl_size", true, false, kNone, false, [](Attrib&, Attrib& n) { n.dep.aclSize = 160; }, ATTRIBS_BACKUP},
        Case{"dir_acl_size_skipacl", true, false, kSkipAcl, false, [](Attrib&, Attrib& n) { n.dep.aclSize = 160; }, ATTRIBS_EQUAL},
        Case{"dir_acl_checksum", true, false, kNone, false,
             [](Attrib& o, Attrib& n) { withAcl(o, n); n.dep.aclCheckSum++; }, ATTRIBS_BACKUP},
        Case{"dir_acl_checksum_telvar_same_ctime", true, true, kNone, false,
             [](Attrib& o, Attrib& n) { withAcl(o, n); n.dep.aclCheckSum++; }, ATTRIBS_EQUAL},
        Case{"dir_ctime_telvar", true, true, kNone, false, [](Attrib&, Attrib& n) { n.dep.ctime++; }, ATTRIBS_BACKUP},
        Case{"dir_ctime_not_telvar", true, false, kUpdCtime, false, [](Attrib&, Attrib& n) { n.dep.ctime++; }, ATTRIBS_EQUAL},
        Case{"dir_xattr_checksum_telvar_same_ctime", true, true, kNone, false,
             [](Attrib&, Attrib& n) { n.dep.xattrCheckSum = 3; }, ATTRIBS_EQUAL},
        Case{"dir_xattr_checksum", true, false, kNone, false, [](Attrib&, Attrib& n) { n.dep.xattrCheckSum = 3; }, ATTRIBS_BACKUP},
        Case{"dir_old_format", true, false, kNone, false, [](Attrib& o, Attrib&) { o.status |= ATTR_STATUS_OLDFMT; }, ATTRIBS_UPDATE}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// Either time is enough to make the first record newer, and equal times give 0.
TEST(AttrCmpMisc, CmpforNewer) {
  Attrib a = fileRec(), b = fileRec();
  EXPECT_EQ(0, fioCmpforNewer(&a, &b));
  b.dep.mtime = a.dep.mtime - 1;
  EXPECT_EQ(1, fioCmpforNewer(&a, &b));
  // The second record's mtime is now ahead, so only its ctime, one second behind, can produce the
  // 1.
  b.dep.mtime = a.dep.mtime + 10;
  b.dep.ctime = a.dep.ctime - 1;
  EXPECT_EQ(1, fioCmpforNewer(&a, &b));
  b.dep.ctime = a.dep.ctime + 1;
  EXPECT_EQ(0, fioCmpforNewer(&a, &b));
}

// The third argument picks the time: 1 is mtime and 3 is atime. Selector 2 yields an all-zero date
// and 7 leaves the date alone, yet both return 0, so the return value does not tell whether a date
// was stored.
TEST(AttrCmpMisc, AttrToNfdate) {
  Attrib a = fileRec();
  nfDate d;
  // The non-zero fill proves that the zeros found afterwards were written by the call.
  memset(&d, 0x55, sizeof d);
  EXPECT_EQ(0, fioAttrToNfdate(&a, &d, 2, 0));
  nfDate zero;
  memset(&zero, 0, sizeof zero);
  EXPECT_EQ(0, memcmp(&zero, &d, sizeof d));
  memset(&d, 0x55, sizeof d);
  nfDate before = d;
  EXPECT_EQ(0, fioAttrToNfdate(&a, &d, 7, 0));
  EXPECT_EQ(0, memcmp(&before, &d, sizeof d));
  nfDate m, at;
  fioAttrToNfdate(&a, &m, 1, 0);
  fioAttrToNfdate(&a, &at, 3, 0);
  EXPECT_LT(dateCmp(&m, &at), 0);  // atime is 200 seconds later
}

TEST(AttrCmpMisc, CmpRoot) {
  Attrib o = fileRec(), n = fileRec();
  EXPECT_EQ(0, fioCmpRoot(&o, &n, nullptr));
  n.rootCmp = 1;
  EXPECT_EQ(1, fioCmpRoot(&o, &n, nullptr));
  // Starts afresh to drop rootCmp, so that the size alone must cause the next 1.
  n = fileRec();
  n.size++;
  EXPECT_EQ(1, fioCmpRoot(&o, &n, nullptr));
  nfDate earlier, later;
  Attrib t = fileRec();
  t.dep.mtime -= 3600;
  fioAttrToNfdate(&t, &earlier, 1, 0);
  // The mtime was already moved back to 996400, so adding 7200 gives 1003600, an hour past the
  // records' 1000000. The size difference counts against the earlier date but not against the
  // later one.
  t.dep.mtime += 7200;
  fioAttrToNfdate(&t, &later, 1, 0);
  EXPECT_EQ(1, fioCmpRoot(&o, &n, &earlier));
  EXPECT_EQ(0, fioCmpRoot(&o, &n, &later));
}

// The last argument turns case sensitivity on. A missing name on one side decides the sign by
// itself.
TEST(AttrCmpMisc, CmpObjectName) {
  EXPECT_EQ(1, fioCmpObjectName(nullptr, "a", nullptr, nullptr, nullptr, nullptr, 1));
  EXPECT_EQ(-1, fioCmpObjectName(nullptr, nullptr, "a", nullptr, nullptr, nullptr, 1));
  EXPECT_EQ(0, fioCmpObjectName(nullptr, "Abc", "aBC", nullptr, nullptr, nullptr, 0));
  EXPECT_NE(0, fioCmpObjectName(nullptr, "Abc", "aBC", nullptr, nullptr, nullptr, 1));
  // The sign is the reverse of strcmp: "a" against "b" gives a positive result.
  EXPECT_GT(fioCmpObjectName(nullptr, "a", "b", nullptr, nullptr, nullptr, 1), 0);
}

TEST(AttrCmpMisc, AttrOnlyUpdate) {
  Attrib o = fileRec(), n = fileRec();
  o.build = 7;
  o.mod = 3;
  fioAttrOnlyUpdate(&o, &n);
  EXPECT_EQ(1u, n.attrOnly);
  EXPECT_EQ(7, n.build);
  EXPECT_EQ(3, n.mod);
}

// Each decision's trace line names the rule and the result; the table's header names
// what was compared.
TEST(AttrCmpTrace, NamesTheRuleAndTheResult) {
  struct Row {
    bool dir;
    void (*change)(Attrib& n);
    const char* header;
    // Searched for with a newline appended, so the trace line must end right after the result
    // name.
    const char* line;
  };
  const Row rows[] = {
      {false, [](Attrib& n) { n.size++; }, "fioCmpAttribs: Attribute comparison of two files",
       "-->Size different: returning ATTRIBS_BACKUP"},
      {false, [](Attrib& n) { n.dep.uid++; }, "fioCmpAttribs: Attribute comparison of two files",
       "-->UID or GID changed: returning ATTRIBS_UPDATE"},
      {false, [](Attrib&) {}, "fioCmpAttribs: Attribute comparison of two files", "-->Attribs equal: returning ATTRIBS_EQUAL"},
      {true, [](Attrib& n) { n.dep.mode = 040700; }, "fioCmpAttribs: Attribute comparison of two directories",
       "-->Attribs different: returning ATTRIBS_BACKUP"},
  };
  for (const Row& r : rows) {
    // Created inside the loop, so each row has its own trace object, destroyed before the next row
    // begins.
    TestTraceFile trace("FIOATTRIBS");
    ASSERT_TRUE(trace.ok());
    Attrib o = r.dir ? dirRec() : fileRec();
    Attrib n = o;
    r.change(n);
    // No options are set here, so the expected results rely on earlier tests having undone theirs.
    fioCmpAttribs(&o, &n, nullptr);
    const std::string t = trace.text();
    EXPECT_NE(t.find(r.header), std::string::npos) << t;
    EXPECT_NE(t.find(std::string(r.line) + "\n"), std::string::npos) << t;
  }
}

}  // namespace
