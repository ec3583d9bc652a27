// The include-exclude binding: statements from a zor.opt, a policy set queried over a
// session with canned answers, and a table of files and directories.
#include "common/pol/polbind.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/opt/ie/inclexcl.h"
#include "common/fio/attrib.h"
#include "common/opt/optstore.h"
#include "common/unx/psproc.h"
#include "common/ut/svc/clientutil.h"
#include "common/ut/testflag.h"
#include "pol_fixture.h"

using namespace poltest;

namespace {

// Two classes besides the default: MCA with both copy groups, MCNOBACK with an
// archive copy group only, MCBIG for large files.
const Bytes kPolicy = cat({header("STANDARD", 100), mclass("STANDARD", 1, cat({bcg(11, 60), acg(12, 365)})),
                           mclass("MCA", 2, cat({bcg(21, 30), acg(22, 30)})), mclass("MCNOBACK", 3, acg(32, 7)),
                           mclass("MCBIG", 4, cat({bcg(41, 10), acg(42, 10)}))});

// A test calls load first, which makes the option store and the policy object; SetUp only prepares
// the session layer and the directory.
class Binding : public ::testing::Test {
 protected:
  void SetUp() override {
    installFakeLayer();
    // The process id keeps test processes that run side by side from overwriting each other's
    // zor.opt.
    dir_ = std::filesystem::temp_directory_path() / ("zorpolbind." + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // The policy object goes before the option store it was made on, since it refers to the
    // store's records and lists.
    delete_PolicyObject(p);
    delete o;
    sessInstallLayerFuncs(nullptr);
    std::filesystem::remove_all(dir_);
  }
  // Reads the statements as a zor.opt and queries the policy set.
  void load(const std::string& statements) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the option parser opens it.
    std::ofstream(dir_ / "zor.opt") << "SERVERNAME loopback\n" << statements;
    o = new clientOptions(ctCLBackup);
    ASSERT_TRUE(o->usable());
    optError* e = new_optError();
    std::string name = (dir_ / "zor.opt").string();
    // The parser takes a writable char pointer, hence a copy of the name.
    std::string copy = name;
    ASSERT_EQ(o->optProcessOptions(OPT_STORE_SYS_FILE, copy.data(), SRC_FILE, e, 1), 0);
    delete_optError(e);
    // The statements must be in the store before the query runs, because the query is what ties
    // their class names to classes of the loaded set.
    p = new_PolicyObject(o);
    s.answers = {psQryResp(kPolicy), endTxn()};
    ASSERT_EQ(p->psqSendQuery(p, &s, nullptr), 0);
  }
  // The defaults describe a small plain file. Tests pass 0x0250 as flags where a symbolic link is
  // wanted.
  Attrib file(uint64_t size = 10, uint16_t flags = 0x0248) {
    Attrib a{};
    a.fsType = 1;
    a.size = size;
    a.type = flags;
    return a;
  }
  std::filesystem::path dir_;
  clientOptions* o = nullptr;
  policyObject_t* p = nullptr;
  PolicySession s;
};

// A later statement outranks an earlier one: /data/tmp/x matches the first two and the EXCLUDE
// wins. The symlink rule is different: it stands before the INCLUDE for the same pattern and still
// decides for links.
const char kStatements[] =
    "INCLUDE /data/.../* mca\n"
    "EXCLUDE /data/tmp/.../*\n"
    "EXCLUDE.ARCHIVE /data/arch/*\n"
    "INCLUDE.BACKUP /data/bk/* mcnoback\n"
    "EXCLUDE.ATTRIBUTE.SYMLINK /data/links/*\n"
    "INCLUDE /data/links/* mca\n"
    "EXCLUDE.BACKUP /data/late/*\n"
    "INCLUDE.SIZE /data/.../* mcbig size=1048576\n"
    "INCLUDE.SIZE /data/.../* mcnoback size=1024\n"
    "EXCLUDE.DIR /data/skip\n";

// One row holds the arguments of pbFileBind and what the Attrib must contain afterwards.
struct FileCase {
  // Becomes part of the test's name, so it must be unique and use only letters, digits and
  // underscores.
  const char* name;
  const char* path;
  // 0 and 1 are backups, 1 being the selective one, and 3 is archive. The same path can be
  // excluded for one and included for another.
  uint8_t function;
  uint16_t flags;
  uint64_t size;
  int bypass;
  uint32_t state;
  // Excluded files are expected to carry a class too, DEFAULT, so this is never null.
  const char* mc;
  uint32_t mcNum;
  // Depends on the function as well as the class: MCA gives 21 for a backup and 22 for an archive.
  uint32_t cgNum;
};

// A size of 2 << 20 is 2097152, over the 1048576 of the MCBIG rule. A size of 4096 passes only the
// 1024 rule, whose class has no backup copy group, so a backup falls through to MCA while an
// archive takes MCNOBACK. Excluded rows expect numbers of 0 for function 0, but the default's
// numbers for functions 1 and 3.
const FileCase kFiles[] = {
    {"IncludedWithItsClass", "/data/a", 0, 0x0248, 10, 0, PB_INCLUDED, "MCA", 2, 21},
    {"ExcludedBySubdirectoryRuleReadLater", "/data/tmp/x", 0, 0x0248, 10, 0, PB_EXCLUDED, "DEFAULT", 0, 0},
    {"PlainExcludeDoesNotHoldForArchive", "/data/tmp/x", 3, 0x0248, 10, 0, PB_INCLUDED, "MCA", 2, 22},
    {"ExcludeArchiveHoldsForArchive", "/data/arch/f", 3, 0x0248, 10, 0, PB_EXCLUDED, "DEFAULT", 100, 12},
    {"ExcludeArchiveNotForBackup", "/data/arch/f", 0, 0x0248, 10, 0, PB_INCLUDED, "MCA", 2, 21},
    {"NoRuleGivesTheDefault", "/other/f", 0, 0x0248, 10, 0, PB_INCLUDED_IMPLICIT, "DEFAULT", 100, 11},
    {"SymlinkRuleBeforeALaterInclude", "/data/links/l", 0, 0x0250, 10, 0, PB_EXCLUDED, "DEFAULT", 0, 0},
    {"SymlinkRuleNotForPlainFiles", "/data/links/l", 0, 0x0248, 10, 0, PB_INCLUDED, "MCA", 2, 21},
    {"BypassIncludesWithTheDefault", "/data/tmp/x", 0, 0x0248, 10, 1, PB_INCLUDED_IMPLICIT, "DEFAULT", 100, 11},
    {"GroupBackupIncludesExcludedFiles", "/data/tmp/x", 25, 0x0248, 10, 0, PB_INCLUDED_IMPLICIT, "DEFAULT", 100, 11},
    {"BigFileToTheSizeClass", "/data/a", 0, 0x0248, 2 << 20, 0, PB_INCLUDED, "MCBIG", 4, 41},
    {"SizeRuleWithoutBackupGroupIsSkipped", "/data/a", 0, 0x0248, 4096, 0, PB_INCLUDED, "MCA", 2, 21},
    {"SizeRuleForArchive", "/data/a", 3, 0x0248, 4096, 0, PB_INCLUDED, "MCNOBACK", 3, 32},
    {"ImageFunctionsIgnorePlainRules", "/data/tmp/x", 14, 0x0248, 10, 0, PB_INCLUDED_IMPLICIT, "DEFAULT", 100, 0},
    {"ExcludeBackupForSelective", "/data/late/f", 1, 0x0248, 10, 0, PB_EXCLUDED, "DEFAULT", 100, 11},
};

// Binding already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class FileTable : public Binding, public ::testing::WithParamInterface<FileCase> {};

TEST_P(FileTable, StateClassAndNumbers) {
  load(kStatements);
  const FileCase& c = GetParam();
  Attrib a = file(c.size, c.flags);
  pbFileBind(p, c.path, &a, c.function, 0, c.bypass);
  EXPECT_EQ(pbGetState(&a), c.state);
  // An assertion rather than an expectation, because the next line reads through the pointer.
  ASSERT_NE(a.mgmtClass, nullptr);
  EXPECT_STREQ(a.mgmtClass->name, c.mc);
  EXPECT_EQ(a.mcNum, c.mcNum);
  EXPECT_EQ(a.cgNum, c.cgNum);
}

INSTANTIATE_TEST_SUITE_P(Files, FileTable, ::testing::ValuesIn(kFiles),
                         [](const ::testing::TestParamInfo<FileCase>& i) { return std::string(i.param.name); });

// The table's first two statements in reverse order. The INCLUDE is now read last, so the same
// path that is excluded there is included here.
TEST_F(Binding, TheOrderOfTheStatementsDecides) {
  load("EXCLUDE /data/tmp/.../*\nINCLUDE /data/.../* mca\n");
  Attrib a = file();
  pbFileBind(p, "/data/tmp/x", &a, 0, 0, 0);
  EXPECT_EQ(pbGetState(&a), PB_INCLUDED);
  EXPECT_STREQ(a.mgmtClass->name, "MCA");
}

// The INCLUDE matches in all three calls. Function 1 takes BACKMC's class over it, function 0
// keeps MCA, and function 3 takes ARCHMC's.
TEST_F(Binding, BACKMCForSelectiveBackupOnlyAndARCHMCForArchive) {
  load("INCLUDE /data/.../* mca\nBACKMC mcbig\nARCHMC mcnoback\n");
  Attrib a = file();
  pbFileBind(p, "/data/a", &a, 1, 0, 0);
  EXPECT_STREQ(a.mgmtClass->name, "MCBIG");
  EXPECT_EQ(a.cgNum, 41u);
  // A fresh Attrib, so that a class left from the previous bind cannot satisfy the next check.
  a = file();
  pbFileBind(p, "/data/a", &a, 0, 0, 0);
  EXPECT_STREQ(a.mgmtClass->name, "MCA");
  a = file();
  pbFileBind(p, "/data/a", &a, 3, 0, 0);
  EXPECT_STREQ(a.mgmtClass->name, "MCNOBACK");
  EXPECT_EQ(a.cgNum, 32u);
  // The directories of backups go by BACKMC, of archives by ARCHMC.
  Attrib d = file();
  pbDirBind(p, &d, 0);
  EXPECT_STREQ(d.mgmtClass->name, "MCBIG");
  EXPECT_EQ(pbGetState(&d), PB_INCLUDED_IMPLICIT);
  // The same Attrib is bound again on purpose: the archive class has to replace the backup class
  // already in it.
  pbDirBind(p, &d, 3);
  EXPECT_STREQ(d.mgmtClass->name, "MCNOBACK");
  EXPECT_EQ(d.cgNum, 32u);
}

TEST_F(Binding, DirectoriesAndTheirExclusion) {
  load(kStatements);
  Attrib d = file();
  pbDirBindWithName(p, "/data/skip", &d, 0, 0);
  EXPECT_EQ(pbGetState(&d), PB_EXCLUDED);
  EXPECT_NE(d.mgmtClass, nullptr) << "the directory class stays bound";
  d = file();
  pbDirBindWithName(p, "/data/keep", &d, 0, 0);
  EXPECT_EQ(pbGetState(&d), PB_INCLUDED_IMPLICIT);
  ASSERT_NE(d.mgmtClass, nullptr);
  // Only-version retention is 60 days in STANDARD, 30 in MCA and 10 in MCBIG, and MCNOBACK has no
  // backup copy group. The class is picked from the list, so it appears under its own name and not
  // as DEFAULT.
  EXPECT_STREQ(d.mgmtClass->name, "STANDARD") << "the longest only-version retention";
  EXPECT_EQ(d.cgNum, 11u);
  d = file();
  pbDirBindWithName(p, "/data/skip", &d, 3, 0);
  EXPECT_EQ(pbGetState(&d), PB_INCLUDED_IMPLICIT) << "archives do not look at EXCLUDE.DIR";

  // The file-system layer's check: 0 with the rule's source, else 3; only system-object
  // types 0, 32 and 64 look at the rules.
  struct Row {
    const char* dir;
    uint16_t sysObjType;
    int result;
  } rows[] = {{"/data/skip", 0, 0}, {"/data/skip", 32, 0}, {"/data/skip", 64, 0}, {"/data/keep", 0, 3},
              {"/data/skip", 1, 3}, {"/data/skip", 16, 3}, {"/data/skip", 65, 3}};
  for (const Row& r : rows) {
    // 77 is a marker: it must survive when no rule applies, and turn into the rule's source, 0,
    // when one does.
    uint32_t src = 77;
    EXPECT_EQ(fioCheckDirExclude(p, r.dir, 0, r.sysObjType, &src), r.result) << r.dir << " " << r.sysObjType;
    EXPECT_EQ(src, r.result == 0 ? 0u : 77u) << r.dir << " " << r.sysObjType;
  }
  // A null name matches nothing, and the source pointer may be null.
  EXPECT_EQ(fioCheckDirExclude(p, nullptr, 0, 0, nullptr), 3);

  // A distributed file system (type 7) uses the second rule list only when one of the first
  // two flag words of the system-information record is 1: the rules move to that list here.
  mxDirExcl* rules = p->psqGetDirExcl(p, PS_LIST_DIREXCL);
  ASSERT_NE(rules, nullptr);
  // The setter takes the address of a list head, so an empty list is passed as the address of a
  // null pointer.
  mxDirExcl* none = nullptr;
  mxDirExcl** savedFirst = &rules;
  p->psqSetDirExcl(p, PS_LIST_DIREXCL, &none);
  p->psqSetDirExcl(p, PS_LIST_DFSDIREXCL, savedFirst);
  osSystemInfo_t* si = dsGetSystemInfo();
  ASSERT_NE(si, nullptr);
  // The record outlives this test, so both words are saved here and put back after the loop.
  const int32_t flagsWere[2] = {si->clientFlags, si->dirExclFlags};
  struct ListRow {
    const char* name;
    uint8_t fsType;
    int32_t clientFlags, dirExclFlags;
    int result;  // 0: the second list was used
  } lists[] = {{"DfsWithoutFlagsUsesTheFirstList", PB_FSTYPE_DFS, 0, 0, 3},
               {"DfsWithFirstFlagWord", PB_FSTYPE_DFS, 1, 0, 0},
               {"DfsWithSecondFlagWord", PB_FSTYPE_DFS, 0, 1, 0},
               {"DfsWithAFlagWordOfTwo", PB_FSTYPE_DFS, 2, 0, 3},
               {"OtherTypeWithFlags", 0, 1, 1, 3}};
  // The first list is empty now, so a result of 0 can only come from the second. A flag word of 2
  // does not count: the word has to be exactly 1.
  for (const ListRow& r : lists) {
    si->clientFlags = r.clientFlags;
    si->dirExclFlags = r.dirExclFlags;
    EXPECT_EQ(fioCheckDirExclude(p, "/data/skip", r.fsType, 0, nullptr), r.result) << r.name;
  }
  si->clientFlags = flagsWere[0];
  si->dirExclFlags = flagsWere[1];
  static mxDirExcl* noDfs = nullptr;
  p->psqSetDirExcl(p, PS_LIST_DFSDIREXCL, &noDfs);
  p->psqSetDirExcl(p, PS_LIST_DIREXCL, savedFirst);
  EXPECT_EQ(fioCheckDirExclude(p, "/data/skip", 0, 0, nullptr), 0) << "the first list is back";

  // The marker text shows whether the function wrote to the buffer at all.
  char text[1280] = "untouched";
  uint32_t source = 9;
  EXPECT_EQ(pbGetIEDirPattern(p, "/data/skip", 0, 1, 0, text, &source), 1);
  EXPECT_STREQ(text, "EXCLUDE.DIR \"/data/skip\"");
  EXPECT_EQ(source, 0u);
  // The marker is set again because the previous call overwrote it; the next one finds no rule,
  // returns 0 and must leave it alone.
  strcpy(text, "untouched");
  EXPECT_EQ(pbGetIEDirPattern(p, "/data/keep", 0, 1, 0, text, &source), 0);
  EXPECT_STREQ(text, "untouched");
}

// The wording comes from the rule that decided, with its pattern in quotes and without the class
// name. The symlink rule has a form of its own, without quotes, and a path with no rule leaves the
// buffer as it was.
TEST_F(Binding, TheDecidingRuleInWords) {
  load(kStatements);
  struct Case {
    const char* path;
    uint8_t function;
    uint16_t flags;
    const char* text;
  } cases[] = {
      {"/data/bk/f", 0, 0x0248, "INCLUDE.BACKUP \"/data/bk/*\""},
      {"/data/tmp/x", 0, 0x0248, "EXCLUDE \"/data/tmp/.../*\""},
      {"/data/arch/f", 3, 0x0248, "EXCLUDE.ARCHIVE \"/data/arch/*\""},
      {"/data/links/l", 0, 0x0250, "Exclude Symlink /data/links/*"},
      {"/other/f", 0, 0x0248, "untouched"},
  };
  for (const Case& c : cases) {
    char text[1280] = "untouched";
    uint32_t source = 9;
    pbGetIEFilePattern(p, c.path, c.function, 1, c.flags, text, &source);
    EXPECT_STREQ(text, c.text) << c.path;
  }
}

// The first file is included by its rule, yet its class MCNOBACK has only an archive copy group.
// It therefore counts as excluded for a backup and not for function 3.
TEST_F(Binding, ConsideredExcluded) {
  load(kStatements);
  Attrib a = file();
  pbFileBind(p, "/data/bk/f", &a, 0, 0, 0);
  EXPECT_EQ(pbGetState(&a), PB_INCLUDED);
  EXPECT_STREQ(a.mgmtClass->name, "MCNOBACK");
  EXPECT_TRUE(pbIsConsideredExcluded(&a, 0)) << "no backup copy group";
  EXPECT_FALSE(pbIsConsideredExcluded(&a, 3));
  a = file();
  pbFileBind(p, "/data/tmp/x", &a, 0, 0, 0);
  EXPECT_TRUE(pbIsConsideredExcluded(&a, 0));
  a = file();
  pbFileBind(p, "/data/a", &a, 0, 0, 0);
  EXPECT_FALSE(pbIsConsideredExcluded(&a, 0));
  // Without an Attrib the answer is false.
  EXPECT_FALSE(pbIsConsideredExcluded(nullptr, 0));
}

// The same path and size are bound to MCBIG in the table above, so the exclusion here can come
// only from the flag.
TEST_F(Binding, TestFlagExcludesLargeFiles) {
  load(kStatements);
  ASSERT_EQ(trProcTestFlags("EXCLUDESIZE:1"), 0);
  Attrib a = file(2 << 20);
  pbFileBind(p, "/data/a", &a, 0, 0, 0);
  // Cleared before the check, since the flag would otherwise reach later tests in the same
  // process.
  trClearTestFlags();
  EXPECT_EQ(pbGetState(&a), PB_EXCLUDED);
}

}  // namespace

namespace {

// The first call of a process chooses the matcher's characters; after a first NAS
// call, NAS calls match without case and other calls keep their file system's rule.
// The calls run in a fresh process, so that they are its first.
using NasCase = Binding;

TEST_F(NasCase, OnlyNasCallsMatchWithoutCaseAfterAFirstNasCall) {
  // In this style the child starts the test program again and runs this test from its beginning.
  // Its first matching call is then the one inside the statement, whatever earlier tests did in
  // the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  load("EXCLUDE /data/tmp/*\n");
  // The four answers travel in the exit code, one bit each: 1 for the first NAS call, 2 for the
  // second, 4 for the backup in the wrong case, 8 for the exact one. The expected 1 + 2 + 0 + 8 is
  // 11.
  EXPECT_EXIT(
      {
        S_mclass* mc = nullptr;
        uint32_t source = 0;
        auto excluded = [&](const char* name, uint8_t function) {
          // Reduced to 0 or 1, so that each answer fills exactly one bit of the exit code.
          return IncludeObj(p, 0, name, &mc, function, 1, 0x0248, &source, 0) == PB_EXCLUDED ? 1 : 0;
        };
        const int nas = excluded("/DATA/TMP/x", CLI_FUNC_NAS);
        const int again = excluded("/DATA/TMP/y", CLI_FUNC_NAS);
        const int backup = excluded("/DATA/TMP/x", 0);
        const int exact = excluded("/data/tmp/x", 0);
        std::exit(nas | again << 1 | backup << 2 | exact << 3);
      },
      ::testing::ExitedWithCode(1 | 1 << 1 | 0 << 2 | 1 << 3), "");
}

}  // namespace
