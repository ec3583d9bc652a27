// The include-exclude list and the option values of its statements.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/ba/status/ZccRCMap.h"
#include "common/ba/txn/baobj.h"
#include "common/filem/fmname.h"
#include "common/opt/ie/ieoptval.h"
#include "common/opt/ie/inclexcl.h"
#include "common/opt/optstore.h"
#include "tests/common/standin_signon.h"
#include "tests/common/test_files.h"

namespace {

// Enters include-exclude statements through the option parser of a clientOptions and checks the
// lists they build, the answers of the matching functions, and the printed listings. Statements go
// in through add(), and list() then reads the head of the main list, where the newest statement
// normally stands. The statements of one test share the same options object, so each later check
// depends on what was entered before it. The last test does without the fixture and checks the
// reference count of the list object itself.
class InclExcl : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(o.usable());
    o.validMode = VM_SYSFILE;
  }
  int add(const char* keyword, const char* value, uint16_t source = SRC_FILE) {
    return o.optValidateOption(value, keyword, ++line, 1, source);
  }
  // Read again on each call, because a new statement usually becomes the head; a pointer kept from
  // earlier would then point further down the list.
  const mxInclExcl* list() const { return o.includeExclude->fileInExList; }
  // A null list counts as 0.
  size_t count(const mxInclExcl* l) const {
    size_t n = 0;
    for (; l; l = l->next) ++n;
    return n;
  }
  // Detail 0 prints the statements; the tests of option values pass 1 to get the lines of their
  // values as well.
  std::string listing(int detail = 0, DisplInclExclOptions_t what = DISPL_IE_LIST) {
    return printed([&](FILE* f) { DispInclExclList(&o, nullptr, detail, what, f, ZccRCMap::ccMap); });
  }
  // Hands the print function a temporary FILE and returns what it wrote.
  template <class Print>
  static std::string printed(Print print) {
    char tmpl[] = "/tmp/zoriedispXXXXXX";
    int fd = mkstemp(tmpl);
    FILE* f = fdopen(fd, "w+");
    print(f);
    // Closing flushes the buffered text; reading the file by name before this could miss some of
    // it.
    fclose(f);
    std::string text = testReadFile(tmpl);
    unlink(tmpl);
    return text;
  }
  clientOptions o;
  int line = 0;
};

// One question to the list and the mode expected back, where 0 means that no statement answered.
struct PathCase {
  const char* path;
  unsigned char function;
  uint16_t mode;
};

// The search runs from the newest statement and stops at the first one whose function and pattern
// both fit, so the order of these five lines decides the answers below.
TEST_F(InclExcl, NewestStatementAnswersFirst) {
  ASSERT_EQ(add("INCLUDE", "/home/.../*"), 0);
  ASSERT_EQ(add("EXCLUDE", "/home/tmp/*"), 0);
  ASSERT_EQ(add("EXCLUDE.BACKUP", "*.o"), 0);
  ASSERT_EQ(add("INCLUDE.ENCRYPTION", "/secret/.../*"), 0);
  ASSERT_EQ(add("EXCLUDE.ARCHIVE", "/home/u/big*"), 0);
  const PathCase cases[] = {
      {"/home/tmp/a", IE_FN_ALL, IE_MODE_EXCLUDE},
      {"/home/tmp/sub/a", IE_FN_ALL, IE_MODE_INCLUDE},
      {"/home/u/a", IE_FN_ALL, IE_MODE_INCLUDE},
      {"/var/a", IE_FN_ALL, 0},
      {"/src/x.o", IE_FN_BACKUP, IE_MODE_EXCLUDE},
      {"/src/x.o", IE_FN_ALL, 0},
      {"/secret/a/b", IE_FN_ENCRYPT, IE_MODE_INCLUDE},
      {"/home/u/bigfile", IE_FN_ARCHIVE, IE_MODE_EXCLUDE},
      {"/home/u/bigfile", IE_FN_ALL, IE_MODE_INCLUDE},
  };
  for (const PathCase& c : cases)
    EXPECT_EQ(checkIncludeExclude(list(), c.path, c.function, 1, 0), c.mode) << c.path << " fn " << int(c.function);
  EXPECT_EQ(list()->function, IE_FN_ARCHIVE) << "newest first";
  EXPECT_EQ(mxIEFuncMatches(3, IE_FN_ARCHIVE), 1);
  EXPECT_EQ(mxIEFuncMatches(3, IE_FN_ALL), 0);
  EXPECT_EQ(mxIEFuncMatches(5, IE_FN_RESTORE), 1);
  EXPECT_EQ(mxIEFuncMatches(1, IE_FN_FILE_BACKUP), 1);
  EXPECT_EQ(mxIEFuncMatches(1, IE_FN_ENCRYPT), 0);
}

TEST_F(InclExcl, DuplicatesStayAndDirectoriesAreApart) {
  ASSERT_EQ(add("INCLUDE", "/data/*"), 0);
  ASSERT_EQ(add("INCLUDE", "/data/*"), 0);
  EXPECT_EQ(count(list()), 2u) << "a duplicate is reported and kept";
  ASSERT_EQ(add("EXCLUDE.DIR", "/a"), 0);
  // EXCLUDE.DIR goes to dirExList, so the main list keeps its two entries.
  EXPECT_EQ(count(list()), 2u);
  ASSERT_NE(o.includeExclude->dirExList, nullptr);
  EXPECT_EQ(CheckDirExclude(o.includeExclude, "/a", 1, nullptr), IE_EXCLUDED);
  ASSERT_EQ(add("EXCLUDE.FS", "/mnt/*"), 0);
  EXPECT_EQ(CheckFsExclude(o.includeExclude, "/mnt/x", 1), IE_EXCLUDED);
  EXPECT_EQ(CheckFsExclude(o.includeExclude, "/mnt/x/y", 1), IE_NOT_EXCLUDED);
  // Without a list object nothing is excluded.
  EXPECT_EQ(CheckFsExclude(nullptr, "/mnt/x", 1), IE_NOT_EXCLUDED);
  std::string text = listing();
  EXPECT_NE(text.find("Excl Directory /a"), std::string::npos) << text;
  EXPECT_NE(text.find("Excl Filespace /mnt/*"), std::string::npos) << text;
  EXPECT_NE(text.find("Include All       /data/*"), std::string::npos) << text;
}

TEST_F(InclExcl, PatternFormsOfTheStatements) {
  ASSERT_EQ(add("INCLUDE.IMAGE", "/data"), 0);
  EXPECT_STREQ(list()->text, "/data/*/*");
  ASSERT_EQ(add("INCLUDE.IMAGE", "/data/*/*"), 0);
  EXPECT_STREQ(list()->text, "/data/*/*");
  ASSERT_EQ(add("INCLUDE.VAPP", "dc::org::app"), 0);
  // The parts are stored with "&&" between them, and the listing turns them back into "::". Code
  // that reads the stored text must expect the inner form.
  EXPECT_STREQ(list()->text, "dc&&org&&app");
  EXPECT_NE(listing().find("dc::org::app"), std::string::npos);
  // Three parts are needed and none may be empty: the first name has an empty last part, the
  // second has only two.
  EXPECT_EQ(add("INCLUDE.VAPP", "dc::org::"), 400);
  EXPECT_EQ(add("INCLUDE.VAPP", "dc::org"), 400);
  ASSERT_EQ(add("INCLUDE.SYSTEMOBJECT", "ALL"), 0);
  // ALL is kept as a bit in value, not as a pattern to compile.
  EXPECT_EQ(list()->value, 0x80000000u);
  // REGISTRY is refused for an include but accepted for an exclude, there also in lower case.
  EXPECT_EQ(add("INCLUDE.SYSTEMOBJECT", "REGISTRY"), 109);
  ASSERT_EQ(add("EXCLUDE.SYSTEMOBJECT", "registry"), 0);
  EXPECT_EQ(CheckSysObjExclude(list(), 0x20000), IE_EXCLUDED);
  ASSERT_EQ(add("EXCLUDE.SYSTEMSERVICE", "MYSERVICE"), 0);
  // The service name is kept as text, marked by hasText, and is compared without regard to case.
  EXPECT_EQ(list()->hasText, 1);
  EXPECT_EQ(CheckSysWriterExclude(list(), "myservice"), IE_EXCLUDED);
  EXPECT_EQ(CheckSysWriterExclude(list(), "other"), IE_NOT_EXCLUDED);
  EXPECT_EQ(add("INCLUDE.IMAGE", "/a=b"), 400) << "no = in an image pattern";
  EXPECT_EQ(add("INCLUDE", ("/" + std::string(1025, 'p')).c_str()), 400) << "over 1,024 characters";
  // The slash and 1,020 letters make 1,021 characters, which is within the limit of 1,024. The
  // text therefore passes the length check and fails later, with a code of its own, when it is
  // compiled.
  EXPECT_EQ(add("INCLUDE", ("/" + std::string(1020, 'p')).c_str()), 411) << "too big compiled";
  // Each misplaced "..." has its own code, depending on whether it ends the pattern, stands inside
  // a name or begins one.
  EXPECT_EQ(add("INCLUDE", "/a/..."), 412);
  EXPECT_EQ(add("INCLUDE", "/a...b"), 149);
  EXPECT_EQ(add("INCLUDE", "/a/...b"), 148);
  // A quote that is never closed.
  EXPECT_EQ(add("INCLUDE", "\"/a b"), 402);
  EXPECT_EQ(add("EXCLUDE.RESTORE", "/r/*"), 0);
  EXPECT_EQ(o.includeExclude->restoreStatements, 1);
}

TEST_F(InclExcl, ManagementClassesAndTheRawList) {
  ASSERT_EQ(add("INCLUDE", "/home/.../* mcLong"), 0);
  // The class is stored in upper case, while the raw list below keeps it as typed.
  EXPECT_STREQ(list()->mgmtClass, "MCLONG");
  EXPECT_EQ(list()->line, line);
  ASSERT_EQ(add("INCLUDE", "\"/with blank/*\""), 0);
  // No class given leaves an empty string here, not a null pointer; null appears when option
  // values take the place of the class.
  EXPECT_STREQ(list()->mgmtClass, "");
  ASSERT_NE(o.includeExclude->rawList, nullptr);
  // The text as built: the closing quote is followed by a blank.
  EXPECT_STREQ(o.includeExclude->rawList->text, "INCLUDE \"/with blank/*\" ");
  // The raw list is newest first too, so the first statement is the second entry. Its pattern is
  // quoted here although it was entered without quotes.
  EXPECT_STREQ(o.includeExclude->rawList->next->text, "INCLUDE \"/home/.../*\" mcLong");
  EXPECT_EQ(o.inclExclGiven, 1);
}

// A named statement's class is set apart from its name in the raw list.
TEST_F(InclExcl, ANamedStatementsClassIsSetApartInTheRawList) {
  // Unlike a file pattern, the name ALL is written without quotes, so the blank is all that
  // divides it from the class.
  ASSERT_EQ(add("INCLUDE.SYSTEMSTATE", "ALL mcLong"), 0);
  ASSERT_NE(o.includeExclude->rawList, nullptr);
  EXPECT_STREQ(o.includeExclude->rawList->text, "INCLUDE.SYSTEMSTATE ALL mcLong");
}

// A statement read again in DFS mode is dropped: the one kept keeps its own class,
// line and source.
TEST_F(InclExcl, ADfsDuplicateLeavesTheKeptStatementAsItWas) {
  // In this mode the statements go to dfsFileInExList instead of the main list.
  o.validMode = VM_DFSIEFILE;
  ASSERT_EQ(add("INCLUDE", "/dfs/a/* MCONE"), 0);
  const mxInclExcl* kept = o.includeExclude->dfsFileInExList;
  ASSERT_NE(kept, nullptr);
  const uint16_t keptLine = kept->line;
  // The second statement differs in class, line and source number, so a change to any of the three
  // in the kept entry would show.
  o.includeExclude->currentSourceNumber = 5;
  ASSERT_EQ(add("INCLUDE", "/dfs/a/* MCTWO"), 0);
  // The same pointer at the head and a count of 1 show that no second entry was linked in.
  ASSERT_EQ(o.includeExclude->dfsFileInExList, kept);
  EXPECT_EQ(count(kept), 1u);
  EXPECT_STREQ(kept->mgmtClass, "MCONE");
  EXPECT_EQ(kept->line, keptLine);
  EXPECT_EQ(kept->sourceNumber, 0u);
  o.includeExclude->currentSourceNumber = 0;
}

// A pattern that does not compile prints the message the return-code map gives its code.
TEST_F(InclExcl, AQueriedPatternThatDoesNotCompileShowsTheMappedMessage) {
  // The expected text comes from the message catalogue, which has to be loaded first. A fatal
  // failure in the helper would only return from the helper, so the macro is needed to end this
  // test.
  ASSERT_NO_FATAL_FAILURE(standintest::LoadCatalogueOnce());
  const std::string text =
      printed([&](FILE* f) { DispInclExclList(&o, "/a/[b", 0, DISPL_IE_LIST, f, ZccRCMap::ccMap); });
  EXPECT_NE(text.find("/a/[b: an include-exclude pattern lacks its closing bracket (return code 412)."),
            std::string::npos)
      << text;
}

// An exclusion cache over a list of names.
struct NameCache : optExclusionCache {
  std::vector<std::string> names;
  // Visits the names in order. The first nonzero result of the visitor ends the walk and is
  // returned; an empty list returns 0.
  int forEach(int (*visit)(const char*, void*), void* data) override {
    for (const std::string& n : names)
      if (int rc = visit(n.c_str(), data)) return rc;
    return 0;
  }
};

// The cache listing walks the store's cache: every name on a line of its own, then the count.
TEST_F(InclExcl, TheCacheListingWalksTheExclusionCache) {
  ASSERT_NO_FATAL_FAILURE(standintest::LoadCatalogueOnce());
  NameCache cache;
  cache.names = {"/var/cache/one", "/var/cache/two"};
  o.exclusionCache = &cache;
  const std::string text = listing(0, DISPL_IE_CACHE);
  EXPECT_NE(text.find("\n/var/cache/one\n/var/cache/two\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Excluded files: 2"), std::string::npos) << text;
  // The protected-file listing walks it too; this platform reports none of them protected.
  const std::string sfp = printed([&](FILE* f) { DispSFPList(&o, f); });
  EXPECT_EQ(sfp, "   Protected files found on this machine:          0\n");
  // The options outlive the local cache, so the pointer is cleared before the cache goes out of
  // scope.
  o.exclusionCache = nullptr;
}

TEST_F(InclExcl, OptionValues) {
  ASSERT_EQ(add("INCLUDE.FS", "/home snapshotproviderfs=none"), 0);
  ASSERT_NE(list()->optValues, nullptr);
  EXPECT_EQ(list()->mgmtClass, nullptr) << "option values instead of a class";
  EXPECT_NE(listing(1).find("    SNAPSHOT PROVIDER FS: NONE"), std::string::npos) << listing(1);
  EXPECT_EQ(add("INCLUDE.FS", "/home snapshotproviderfs=vss"), 400);
  EXPECT_EQ(add("INCLUDE.FS", "/home"), 400) << "INCLUDE.FS needs its option values";
  EXPECT_EQ(add("INCLUDE.FS", "/home CLASS"), 400);
  // A value with a blank must be quoted; the quotes are not part of the stored path.
  ASSERT_EQ(add("INCLUDE.FS", "/home memoryefficientbackup=diskcachem diskcachelocation=\"/cache dir\""), 0);
  // The statement decides the type behind optValues: INCLUDE.FS and INCLUDE.IMAGE hold
  // ZccIEOptValFs, INCLUDE.FS.NAS holds ZccIEOptValNAS. The cast checks nothing, so it must follow
  // the statement just entered.
  auto* fsv = static_cast<ZccIEOptValFs*>(list()->optValues);
  EXPECT_EQ(fsv->diskCacheMethod, 1);
  EXPECT_STREQ(fsv->diskCacheLocation, "/cache dir");
  // The value may be shortened: "i" gives kind 1, yet "sys" is refused.
  ASSERT_EQ(add("INCLUDE.DEDUP", "/data/* ieobjtype=i"), 0);
  EXPECT_EQ(list()->dedupKind, 1);
  EXPECT_EQ(add("INCLUDE.DEDUP", "/data/* ieobjtype=sys"), 400);
  EXPECT_EQ(add("INCLUDE.DEDUP", "/data/* size=3"), 400) << "a name the statement does not take";
  ASSERT_EQ(add("INCLUDE.SIZE", "/big/* MCBIG size=100"), 0);
  // INCLUDE.SIZE has its own list, so the entry is read from sizeList and not from list(). It
  // needs both a class and a size above 0.
  EXPECT_EQ(o.includeExclude->sizeList->size, 100u);
  EXPECT_EQ(add("INCLUDE.SIZE", "/big/* MCBIG"), 400);
  EXPECT_EQ(add("INCLUDE.SIZE", "/big/* MCBIG size=0"), 400);
  EXPECT_EQ(add("INCLUDE.SIZE", "/big/* MCBIG size="), 400) << "an empty value";
  EXPECT_EQ(add("INCLUDE.DEDUP", "/data/* ieobjtype="), 400);
  ASSERT_EQ(add("EXCLUDE", "/tmp/* toc=yes"), 0);
  EXPECT_EQ(list()->mode, IE_MODE_EXCLUDE);
  ASSERT_EQ(add("INCLUDE.FS.NAS", "/nas/vol toc=p"), 0);
  auto* nas = static_cast<ZccIEOptValNAS*>(list()->optValues);
  ASSERT_NE(nas, nullptr);
  EXPECT_EQ(nas->toc, 2);
  ASSERT_EQ(add("INCLUDE.VMKVTVSS", "vm1 options=keepsqll"), 0);
  EXPECT_EQ(list()->vssKind, 1);
  int found = 0;
  // The head is now the VMKVTVSS statement, so the search has to pass it to reach the NAS
  // statement.
  EXPECT_NE(checkIncludeExcludeForOptValues(list(), "/nas/vol", IE_FN_NAS, 1, &found), nullptr);
  EXPECT_EQ(found, 1);
}

// A snapshot command the private store marks blocked is shown as blocked, whatever its
// text.  (No statement gives one here, where snapshots are refused: the record is set
// directly.)
TEST_F(InclExcl, BlockedSnapshotCommandsShowAsBlocked) {
  // The gap size only serves to give the statement option values with a private store, which the
  // lines below fill in.
  ASSERT_EQ(add("INCLUDE.IMAGE", "/data imagegapsize=64"), 0);
  auto* v = static_cast<ZccIEOptValFs*>(list()->optValues);
  ASSERT_NE(v, nullptr);
  ASSERT_NE(v->options, nullptr);
  EXPECT_NE(listing(1).find("          PRESNAPSHOTCMD: <not entered>\n"), std::string::npos) << listing(1);
  // A command counts as entered once its flag and its source are set; until then the listing shows
  // "<not entered>".
  v->ovPreSnapshotCmd = v->ovPostSnapshotCmd = 1;
  v->options->sources[OPTID_PRESNAPSHOTCMD] = SRC_FILE;
  v->options->sources[OPTID_POSTSNAPSHOTCMD] = SRC_FILE;
  snprintf(v->options->preSnapshotCmd, sizeof v->options->preSnapshotCmd, "/bin/pre");
  snprintf(v->options->postSnapshotCmd, sizeof v->options->postSnapshotCmd, "/bin/post");
  EXPECT_NE(listing(1).find("          PRESNAPSHOTCMD: /bin/pre\n"), std::string::npos) << listing(1);
  // An entered command with empty text prints nothing after the colon, which keeps it apart from
  // both "<not entered>" and "<blocked>".
  v->options->preSnapshotCmd[0] = '\0';
  EXPECT_NE(listing(1).find("          PRESNAPSHOTCMD: \n"), std::string::npos) << "empty, not blocked";
  // The mark outranks the text in both cases: the post command still holds "/bin/post", the pre
  // command has been emptied, and both print as blocked.
  v->options->srvClearedPostSnap = 1;
  EXPECT_NE(listing(1).find("         POSTSNAPSHOTCMD: <blocked>\n"), std::string::npos) << listing(1);
  v->options->srvClearedPreSnap = 1;
  EXPECT_NE(listing(1).find("          PRESNAPSHOTCMD: <blocked>\n"), std::string::npos) << listing(1);
}

TEST_F(InclExcl, FileSpaceRuleOfTheVolume) {
  ASSERT_EQ(add("INCLUDE.FS", "/home memoryefficientbackup=diskcachem diskcachelocation=/cache"), 0);
  const struct {
    const char* fs;
    bool found;
  } rows[] = {{"/home", true}, {"/other", false}};
  for (const auto& r : rows) {
    fileSpec_t* f = fmNewFileSpec(r.fs, "/d", "/x");
    ASSERT_NE(f, nullptr);
    // The rule is looked up by the volume name, so even "/home" finds nothing until fmSetVolume
    // has set it.
    EXPECT_EQ(baHandleFileSpaceInclExcl(&o, f), nullptr) << "no volume name";
    ASSERT_EQ(fmSetVolume(f, r.fs), 0);
    const ZccIEOptValFs* v = baHandleFileSpaceInclExcl(&o, f);
    EXPECT_EQ(v != nullptr, r.found) << r.fs;
    if (v) {
      EXPECT_EQ(v->diskCacheMethod, 1);
      EXPECT_EQ(v->ovDiskCacheLocation, 1);
      EXPECT_STREQ(v->diskCacheLocation, "/cache");
    }
    // Null options give no rule, although the volume name is set by now.
    EXPECT_EQ(baHandleFileSpaceInclExcl(nullptr, f), nullptr);
    fmDeleteFileSpec(f);
  }
}

TEST_F(InclExcl, DedupKindsAndNasSet) {
  ASSERT_EQ(add("INCLUDE.DEDUP", "/img/* ieobjtype=image"), 0);
  ASSERT_EQ(add("EXCLUDE.DEDUP", "/x/* ieobjtype=systemstate"), 0);
  EXPECT_EQ(checkIncludeExclude(list(), "/anything", IE_FN_DEDUP, 1, 2), IE_MODE_EXCLUDE) << "kind 2 answers unmatched";
  EXPECT_EQ(checkIncludeExclude(list(), "/img/a", IE_FN_DEDUP, 1, 1), IE_MODE_INCLUDE);
  EXPECT_EQ(checkIncludeExclude(list(), "/img/a", IE_FN_DEDUP, 1, 0), 0) << "another kind";
  ASSERT_EQ(add("INCLUDE.FS.NAS", "*"), 0);
  EXPECT_EQ(checkIncludeExclude(list(), "vol0", IE_FN_NAS, 1, 0), IE_MODE_INCLUDE) << "the NAS set: no anchor";
  // Even without an anchor the star does not cross a slash.
  EXPECT_EQ(checkIncludeExclude(list(), "vol0/x", IE_FN_NAS, 1, 0), 0);
}

// A NAS name is the node and the filespace joined: a rule may name either part.
TEST_F(InclExcl, NasRulesMatchTheJoinedNodeAndFilespace) {
  struct Row {
    const char* pattern;
    const char* name;
    bool matches;
  } rows[] = {{"NODE1/*", "NODE1/nas", true},  {"*/nas", "NODE1/nas", true},   {"NODE1/nas", "NODE1/nas", true},
              {"NODE1/*", "NODE2/nas", false}, {"NODE1/*", "NODE1/a/b", false}, {"NODE1/.../*", "NODE1/a/b", true},
              {"node1/*", "NODE1/nas", true}};
  for (const Row& r : rows) {
    clientOptions fresh;
    ASSERT_TRUE(fresh.usable());
    fresh.validMode = VM_SYSFILE;
    // The option value is there because the search below is for statements that carry some.
    ASSERT_EQ(fresh.optValidateOption((std::string(r.pattern) + " toc=yes").c_str(), "INCLUDE.FS.NAS", 1, 1, SRC_FILE), 0)
        << r.pattern;
    int found = 0;
    checkIncludeExcludeForOptValues(fresh.includeExclude->fileInExList, r.name, IE_FN_NAS, 0, &found);
    EXPECT_EQ(found, r.matches ? 1 : 0) << r.pattern << " against " << r.name;
  }
}

TEST_F(InclExcl, ThreadsAskNasAndOtherStatementsAtOnce) {
  ASSERT_EQ(add("INCLUDE.FS.NAS", "/nas/*"), 0);
  ASSERT_EQ(add("EXCLUDE", "*.tmp"), 0);
  // Both threads may add to this count, so it is atomic.
  std::atomic<int> wrong{0};
  // NAS names and file names are matched by different rules. If the choice between them were kept
  // in shared state, one thread could match under the other's rules and count a wrong answer.
  // Neither thread changes the list.
  auto ask = [&](bool nas) {
    for (int i = 0; i < 20000; ++i) {
      uint16_t a = nas ? checkIncludeExclude(list(), "/nas/v", IE_FN_NAS, 0, 0)
                       : checkIncludeExclude(list(), "/a/b.tmp", IE_FN_ALL, 1, 0);
      if (a != (nas ? IE_MODE_INCLUDE : IE_MODE_EXCLUDE)) ++wrong;
    }
  };
  std::thread t1(ask, true), t2(ask, false);
  // Both threads must be done before the count is read and before the list they use is destroyed.
  t1.join();
  t2.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(InclExcl, RemovingBySourceAndPlacement) {
  ASSERT_EQ(add("INCLUDE", "/file/*"), 0);
  // Statements take their source number from this field, so it is set before the server's
  // statements and changed again before the editor's.
  o.includeExclude->currentSourceNumber = IE_SRC_SERVER;
  ASSERT_EQ(add("EXCLUDE", "/server/*", SRC_SERVER), 0);
  ASSERT_EQ(add("EXCLUDE", "/forced/*", SRC_SERVER_FORCED), 0);
  ASSERT_EQ(add("EXCLUDE.DIR", "/srvdir", SRC_SERVER), 0);
  o.includeExclude->currentSourceNumber = IE_SRC_SYSFILE;
  // Placed by its source and not simply at the head: the two server statements stay in front of it
  // although they were entered earlier, and the file's statement stays behind.
  ASSERT_EQ(AddIncludeExcludeEntry(&o, 1, "/editor/*", IE_MODE_EXCLUDE, IE_FN_ALL, SRC_EDITOR, 1, 2, 1), 0);
  std::vector<std::string> order;
  for (const mxInclExcl* e = list(); e; e = e->next) order.emplace_back(e->text);
  EXPECT_EQ(order, (std::vector<std::string>{"/forced/*", "/server/*", "/editor/*", "/file/*"}))
      << "after the server's statements, before the file's";
  // The sources are a mask, so both kinds of server statement go in one call. The directory list
  // is cleared of them as well.
  TypeFreeInExList(o.includeExclude, SRC_SERVER | SRC_SERVER_FORCED, -1);
  order.clear();
  for (const mxInclExcl* e = list(); e; e = e->next) order.emplace_back(e->text);
  EXPECT_EQ(order, (std::vector<std::string>{"/editor/*", "/file/*"}));
  EXPECT_EQ(o.includeExclude->dirExList, nullptr);
  TypeFreeInExList(o.includeExclude, SRC_ANY, 2);
  EXPECT_EQ(count(list()), 1u);
  // A value that cannot be mistaken for the result: the removal must overwrite 77 with 9, the
  // number the entry was added with. The entry is found although the case differs.
  unsigned number = 77;
  ASSERT_EQ(AddExcludeDir(&o, "/x/.../y", 9), 0);
  EXPECT_EQ(RemoveExcludeDir(&o, "/X/.../Y", number), 0);
  EXPECT_EQ(number, 9u);
  EXPECT_EQ(o.includeExclude->dirExList, nullptr);
}

TEST_F(InclExcl, AnEmptyDirectoryExclusionIsTheAnchorAlone) {
  // '' compiles as the relative anchor '/.../': only names that end on a delimiter match.
  unsigned number = 0;
  ASSERT_EQ(AddExcludeDir(&o, "", 6), 0);
  ASSERT_NE(o.includeExclude->dirExList, nullptr);
  EXPECT_EQ(CheckDirExclude(o.includeExclude, "/", 1, nullptr), IE_EXCLUDED);
  EXPECT_EQ(CheckDirExclude(o.includeExclude, "/a/b/", 1, nullptr), IE_EXCLUDED);
  EXPECT_EQ(CheckDirExclude(o.includeExclude, "/a", 1, nullptr), IE_NOT_EXCLUDED);
  EXPECT_EQ(CheckDirExclude(o.includeExclude, "", 1, nullptr), IE_NOT_EXCLUDED);
  // The empty text and "/.../" name the same exclusion, so the entry added as "" is removed by its
  // anchor.
  EXPECT_EQ(RemoveExcludeDir(&o, "/.../", number), 0);
  EXPECT_EQ(number, 6u);
  EXPECT_EQ(o.includeExclude->dirExList, nullptr);
  EXPECT_EQ(mxAddExcludeEntry(&o, static_cast<const char*>(nullptr), 1), RC_INVALID_PARM);
}

TEST_F(InclExcl, IncludeExcludeFiles) {
  char tmpl[] = "/tmp/zorieXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string d = tmpl, f1 = d + "/ie list.txt", f2 = d + "/bad.txt";
  // The comment, the blank line and the lower-case keyword must all be accepted by the reader.
  ASSERT_TRUE(testWriteFile(f1, "* comment\nINCLUDE /inc/*\n\nexclude.dir /exdir\n"));
  ASSERT_TRUE(testWriteFile(f2, "INCLUDE /ok/*\nTCPPORT 1\n"));
  optError* e = new_optError();
  // A failing statement leaves its details in this object, which the checks on e further down rely
  // on.
  o.currentError = e;
  ASSERT_EQ(add("INCLEXCL", f1.c_str()), 0) << "an unquoted name with a blank";
  ASSERT_EQ(add("INCLEXCL", ("\"" + f1 + "\"").c_str()), 0);
  // The first call gives the name without quotes and the second with them, yet both count as the
  // same file.
  EXPECT_EQ(count(list()), 1u) << "a file named twice is read once";
  EXPECT_EQ(list()->sourceNumber, IE_SRC_FIRST_FILE);
  EXPECT_EQ(std::string(GetIEFileName(o.includeExclude, 4, &o)), "\"" + f1 + "\"");
  EXPECT_EQ(GetIEFileName(o.includeExclude, 9, &o), nullptr);
  EXPECT_EQ(CheckDirExclude(o.includeExclude, "/exdir", 1, nullptr), IE_EXCLUDED);
  EXPECT_EQ(o.validMode, VM_SYSFILE) << "the reading restores the mode";
  EXPECT_EQ(add("INCLEXCL", f2.c_str()), 400);
  EXPECT_STREQ(e->keyword, "TCPPORT");
  EXPECT_EQ(e->line, 2);
  EXPECT_EQ(std::string(e->fileName), f2);
  EXPECT_EQ(add("INCLEXCL", (d + "/missing").c_str()), 400);
  // The parser returns 400 for a file that cannot be read; the exact reason, 420, is only in the
  // error object.
  EXPECT_EQ(e->rc, 420);
  EXPECT_NE(o.includeExclude->rawList, nullptr);
  bool recorded = false;
  // The INCLEXCL statement itself is recorded too, with its name quoted, among the statements read
  // from the files. The loop therefore looks through the whole raw list.
  for (ieRawStmt* r = o.includeExclude->rawList; r; r = r->next)
    recorded |= std::string(r->text) == "INCLEXCL \"" + f1 + "\"";
  EXPECT_TRUE(recorded);
  // Cleared before the object is deleted, because the options live on after it.
  o.currentError = nullptr;
  delete_optError(e);
  std::filesystem::remove_all(d);
}

TEST(InclExclObject, SharedReferencesAndTheFileLayer) {
  inclExclObj* obj = new_InclExclObject();
  ASSERT_NE(obj, nullptr);
  // Counts of the references: creation gives one, the retain a second, and the file layer takes
  // its own. The two deletes give back the test's two, so the object lives until the layer is set
  // to null.
  EXPECT_EQ(inclExclRetain(obj), obj);
  baSetInclExclObj(obj);
  delete_InclExclObject(obj);
  delete_InclExclObject(obj);
  EXPECT_EQ(baCheckFsExclude("/x", 1), IE_NOT_EXCLUDED) << "the file layer still holds it";
  baSetInclExclObj(nullptr);
  EXPECT_EQ(baCheckFsExclude("/x", 1), IE_NOT_EXCLUDED);
  char out[32];
  mxGetDisplayMode(7, out);
  // An unknown mode and an unknown function have different fallback texts.
  EXPECT_STREQ(out, "????");
  mxGetDisplayFunction(23, out);
  EXPECT_STREQ(out, "KVT VSS");
  mxGetDisplayFunction(99, out);
  EXPECT_STREQ(out, "unknown");
}

}  // namespace
