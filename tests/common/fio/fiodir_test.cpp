// Directory scans over a real tree: sorted lists, names too long or invalid in the
// locale, dangling and looping links, directory exclusion with its audit message and
// the binding of every entry through the policy object.
#include "common/fio/scan/fiodir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/opt/ie/inclexcl.h"
#include "common/filem/fmname.h"
#include "common/fs/corrctable.h"
#include "common/fs/fsstats.h"
#include "common/mem/mempool.h"
#include "common/opt/optstore.h"
#include "common/pol/polbind.h"
#include "common/unx/fs/psmnt.h"
#include "common/nls/logfile.h"
#include "common/ut/base/rc.h"
#include "common/nls/rcglobal.h"
#include "tests/common/pol/pol_fixture.h"
#include "tests/common/test_trace_file.h"
#define ZOR_TEST_NLS_DIR ZOR_NLS_DIR
#include "tests/common/nls/msg/nls_fixture.h"

using namespace poltest;

// The event collector sends its events through this verb; until the library has it,
// the tests link a stand-in that drops them.
__attribute__((weak)) int cuLogEvent(unsigned char, Sess_o*, unsigned, ...) { return 0; }

namespace {

const Bytes kPolicy = cat({header("STANDARD", 100), mclass("STANDARD", 1, cat({bcg(11, 60), acg(12, 365)})),
                           mclass("MCA", 2, cat({bcg(21, 30), acg(22, 30)}))});

std::vector<std::string> names(const S_DirEntNode* n) {
  std::vector<std::string> out;
  for (; n; n = n->next) out.emplace_back(n->name);
  return out;
}
const S_DirEntNode* find(const S_DirEntNode* n, const char* name) {
  for (; n; n = n->next)
    if (strcmp(n->name, name) == 0) return n;
  return nullptr;
}

class DirScanTest : public NlsTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(start("C"), 0);
    installFakeLayer();
    char tmpl[] = "/tmp/fiodir_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    dirPool = ZORPCREATE(4);
    objPool = ZORPCREATE(4);
    savedRC = gRC;
    gRC = GlobalRC::Instance();
    gRC->clearAllRC();
    savedOptions = optionsP;
  }
  void TearDown() override {
    if (auditLogFile.stream) fclose(auditLogFile.stream);
    auditLogFile.stream = nullptr;
    auditLogFile.loggingOn = 0;
    delete_PolicyObject(p);
    optionsP = savedOptions;
    delete o;
    sessInstallLayerFuncs(nullptr);
    if (fspec) fmDeleteFileSpec(fspec);
    zorpDestroy(dirPool, __FILE_NAME__, __LINE__);
    zorpDestroy(objPool, __FILE_NAME__, __LINE__);
    gRC = savedRC;
    setlocale(LC_ALL, "C");
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    NlsTest::TearDown();
  }
  // A file-name object of root + hl + ll whose file space is root's mount point.
  fileSpec_t* makeSpec(const std::string& hl = "", const char* ll = "") {
    char mp[ZMNT_TEXT];
    EXPECT_EQ(psMntFindMountPoint(root.c_str(), mp), 0);
    std::string fs = mp;
    std::string rest = fs == "/" ? root : root.substr(fs.size());
    return fmNewFileSpec(fs.c_str(), (rest + hl).c_str(), ll);
  }
  void file(const std::string& rel) { std::ofstream(root + "/" + rel) << "x"; }
  void dir(const std::string& rel) { ASSERT_EQ(mkdir((root + "/" + rel).c_str(), 0700), 0); }
  void link(const std::string& target, const std::string& rel) {
    ASSERT_EQ(symlink(target.c_str(), (root + "/" + rel).c_str()), 0);
  }
  // The options file with these statements, the policy set queried; the store
  // becomes the process's.
  void load(const std::string& statements, int archSymlinkAsFile = 0) {
    std::string opt = root + "/../" + std::filesystem::path(root).filename().string() + ".opt";
    std::ofstream(opt) << "SERVERNAME loopback\n" << statements;
    o = new clientOptions(ctCLBackup);
    ASSERT_TRUE(o->usable());
    optError* e = new_optError();
    std::string copy = opt;
    ASSERT_EQ(o->optProcessOptions(OPT_STORE_SYS_FILE, copy.data(), SRC_FILE, e, 1), 0);
    delete_optError(e);
    std::filesystem::remove(opt);
    o->archSymlinkAsFile = archSymlinkAsFile;
    optionsP = o;
    p = new_PolicyObject(o);
    s.answers = {psQryResp(kPolicy), endTxn()};
    ASSERT_EQ(p->psqSendQuery(p, &s, nullptr), 0);
  }
  std::string openAudit() {
    std::string path = root + ".audit";
    auditLogFile.InitializeLogFile(0, "zorerlog.pru", LOG_NEVER_PRUNE, 'D', 0, 0);
    EXPECT_NE(auditLogFile.utOpenOutputFile(path.c_str()), nullptr);
    return path;
  }
  static std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    std::filesystem::remove(path);
    return ss.str();
  }
  // Reads root (or rel below it) with both lists, sorted; the result code.
  int scan(const std::string& rel = "", uint8_t funcState = 0, const fileNameLimits* limits = nullptr,
           bool shared = false) {
    if (fspec) fmDeleteFileSpec(fspec);
    fspec = makeSpec(rel);
    fspec->frontEndWord[FM_FRONTEND_PREVIEW] = preview;
    dirs = objs = nullptr;
    return fioGetDirEntries2(p, dirPool, objPool, fspec, &dirs, shared ? &dirs : &objs, funcState, 1, limits, 1, 1, 0,
                             0, nullptr, ctCLBackup, nullptr);
  }

  // Reads root one entry at a time into objs; the code of each entry goes to codes.
  int walk(uint8_t sortObjs, std::vector<int>& codes) {
    fspec = makeSpec();
    GetDirEntryData st{};
    st.fspec = fspec;
    st.objPool = objPool;
    st.objList = &objs;
    st.dirMode = 1;
    st.sortObjs = sortObjs;
    int code = 0;
    int rc = fioGetFirstDirEntry(&st, &code);
    while (rc == 0 && code != RC_NO_MORE) {
      codes.push_back(code);
      rc = fioGetNextDirEntry(&st, &code);
    }
    return rc;
  }

  std::string root;
  int dirPool = -1, objPool = -1;
  fileSpec_t* fspec = nullptr;
  S_DirEntNode* dirs = nullptr;
  S_DirEntNode* objs = nullptr;
  clientOptions* o = nullptr;
  clientOptions* savedOptions = nullptr;
  policyObject_t* p = nullptr;
  PolicySession s;
  GlobalRC* savedRC = nullptr;
  uint32_t preview = 0;
};

TEST_F(DirScanTest, ListsAreSplitAndSortedInByteOrder) {
  file("a");
  file("B");
  dir("c");
  ASSERT_EQ(scan(), 0);
  EXPECT_EQ(names(objs), (std::vector<std::string>{"/B", "/a"}));
  EXPECT_EQ(names(dirs), (std::vector<std::string>{"/c"}));
  const S_DirEntNode* c = find(dirs, "/c");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->attr.type & ATTR_KIND_MASK, ATTR_KIND_DIR);
  EXPECT_EQ(find(objs, "/a")->attr.size, 1u);

  // One shared list holds both kinds, sorted together.
  ASSERT_EQ(scan("", 0, nullptr, true), 0);
  EXPECT_EQ(names(dirs), (std::vector<std::string>{"/B", "/a", "/c"}));

  // The entries of a sub-directory; an empty one gives empty lists.
  file("c/z");
  ASSERT_EQ(scan("/c"), 0);
  EXPECT_EQ(names(objs), (std::vector<std::string>{"/z"}));
  EXPECT_EQ(dirs, nullptr);
}

TEST_F(DirScanTest, MissingDirectory) { EXPECT_EQ(scan("/none"), RC_FIO_DIR_MISSING); }

// The listing keeps each directory's device and inode; a scan of a directory whose
// name knows them reads it only while it is that directory, whatever took its name.
TEST_F(DirScanTest, AFolderIsReadOnlyWhileItIsTheOneItsListingSaw) {
  struct Row {
    const char* name;
    void (*change)(const std::string& top);  // after the listing, before the folder's scan
    bool known;                              // the scan is given what the listing saw
    int want;
    std::vector<std::string> entries;
  } rows[] = {
      {"TheFolderListed", [](const std::string&) {}, true, 0, {"/mine"}},
      {"ALinkInItsPlace",
       [](const std::string& top) {
         ASSERT_EQ(rename((top + "/c").c_str(), (top + "/c.old").c_str()), 0);
         ASSERT_EQ(symlink((top + "/secret").c_str(), (top + "/c").c_str()), 0);
       },
       true, RC_OBJ_CHANGED, {}},
      {"AnotherFolderRenamedIntoItsPlace",
       [](const std::string& top) {
         ASSERT_EQ(rename((top + "/c").c_str(), (top + "/c.old").c_str()), 0);
         ASSERT_EQ(rename((top + "/secret").c_str(), (top + "/c").c_str()), 0);
       },
       true, RC_OBJ_CHANGED, {}},
      {"NothingKnownReadsTheNameAsItIs",
       [](const std::string& top) {
         ASSERT_EQ(rename((top + "/c").c_str(), (top + "/c.old").c_str()), 0);
         ASSERT_EQ(symlink((top + "/secret").c_str(), (top + "/c").c_str()), 0);
       },
       false, 0, {"/hidden"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    dir(r.name);
    dir(std::string(r.name) + "/c");
    file(std::string(r.name) + "/c/mine");
    dir(std::string(r.name) + "/secret");
    file(std::string(r.name) + "/secret/hidden");
    ASSERT_EQ(scan(std::string("/") + r.name), 0);
    const S_DirEntNode* c = find(dirs, "/c");
    ASSERT_NE(c, nullptr);
    struct stat st;
    ASSERT_EQ(stat((root + "/" + r.name + "/c").c_str(), &st), 0);
    EXPECT_EQ(c->seen, 1);
    EXPECT_EQ(c->dev, static_cast<uint64_t>(st.st_dev));
    EXPECT_EQ(c->ino, static_cast<uint64_t>(st.st_ino));
    const S_DirEntNode seenNode = *c;
    r.change(root + "/" + r.name);
    fileSpec_t* f = makeSpec(std::string("/") + r.name + "/c");
    ASSERT_NE(f, nullptr);
    f->folderSeen = r.known ? seenNode.seen : 0;
    f->folderDev = seenNode.dev;
    f->folderIno = seenNode.ino;
    S_DirEntNode* d = nullptr;
    S_DirEntNode* o = nullptr;
    EXPECT_EQ(fioGetDirEntries2(nullptr, dirPool, objPool, f, &d, &o, 0, 1, nullptr, 1, 1, 0, 0, nullptr, ctCLBackup,
                                nullptr),
              r.want);
    EXPECT_EQ(names(o), r.entries);
    EXPECT_EQ(d, nullptr);
    fmDeleteFileSpec(f);
  }
}

TEST_F(DirScanTest, EachEntryOneAtATime) {
  file("f1");
  file("f2");
  std::vector<int> codes;
  EXPECT_EQ(walk(0, codes), 0);
  EXPECT_EQ(codes.size(), 2u);
  EXPECT_EQ(names(objs).size(), 2u);
}

TEST_F(DirScanTest, NameInvalidInTheLocaleIsListedWithItsMark) {
  ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
  file("ok");
  file("bad\xff\xfe");
  std::vector<int> codes;
  ASSERT_EQ(walk(1, codes), 0);
  EXPECT_EQ(std::count(codes.begin(), codes.end(), RC_FIO_LOCALE_ENTRY), 1);
  const S_DirEntNode* bad = find(objs, "/bad\xff\xfe");
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(bad->attr.type & FIO_TYPE_BAD_LOCALE, FIO_TYPE_BAD_LOCALE);
  EXPECT_EQ(find(objs, "/ok")->attr.type & FIO_TYPE_BAD_LOCALE, 0);
  EXPECT_EQ(gRC->get(), GlobalRC::codeFor(14042));
  EXPECT_EQ(GlobalRC::codeFor(14042), 4);
}

// Which entries the locale cannot read, by the directory's own name and each entry's.
struct LocaleRow {
  const char* name;
  const char* locale;
  const char* dir;  // below root, read by the scan
  std::vector<std::string> entries;
  std::vector<std::string> marked;
};

class DirScanLocale : public DirScanTest, public ::testing::WithParamInterface<LocaleRow> {};

TEST_P(DirScanLocale, EntriesTheLocaleCannotReadAreMarked) {
  const LocaleRow& row = GetParam();
  ASSERT_NE(setlocale(LC_ALL, row.locale), nullptr) << row.locale;
  dir(row.dir);
  for (const std::string& e : row.entries) file(std::string(row.dir) + "/" + e);
  ASSERT_EQ(scan(std::string("/") + row.dir), 0);
  std::vector<std::string> marked;
  for (const S_DirEntNode* n = objs; n; n = n->next)
    if ((n->attr.type & FIO_TYPE_BAD_LOCALE) == FIO_TYPE_BAD_LOCALE) marked.emplace_back(n->name + 1);
  EXPECT_EQ(names(objs).size(), row.entries.size()) << "every entry is listed";
  EXPECT_EQ(marked, row.marked);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DirScanLocale,
    ::testing::Values(
        LocaleRow{"Utf8NamesRead", "C.UTF-8", "d", {"gr\xc3\xbc\xc3\x9f", "plain"}, {}},
        LocaleRow{"AnInvalidByteMarksOnlyItsEntry", "C.UTF-8", "d", {"a\xff", "b", "c\xc3"}, {"a\xff", "c\xc3"}},
        LocaleRow{"ADirectoryThatDoesNotReadMarksEveryEntry", "C.UTF-8", "d\xff", {"a", "b"}, {"a", "b"}},
        LocaleRow{"ADirectoryThatReadsWithNonAsciiLetters", "C.UTF-8", "\xc3\xa9t\xc3\xa9", {"x"}, {}},
        LocaleRow{"TheCLocaleReadsAsciiOnly", "C", "d", {"gr\xc3\xbc\xc3\x9f", "plain"}, {"gr\xc3\xbc\xc3\x9f"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DirScanTest, NamesTooLongAreDroppedWithTheirReturnCode) {
  // A 300-byte name named by the file-name object itself.
  std::string longName = "/" + std::string(300, 'n');
  fspec = makeSpec("", longName.c_str());
  S_DirEntNode* one = nullptr;
  EXPECT_EQ(fioGetDirEntries2(nullptr, dirPool, objPool, fspec, nullptr, &one, 0, 0, nullptr, 0, 0, 0, 0, nullptr,
                              ctCLBackup, nullptr),
            0);
  EXPECT_EQ(one, nullptr);
  EXPECT_EQ(gRC->get(), GlobalRC::codeFor(14018));
  EXPECT_EQ(gRC->get(), 4);

  // A directory entry longer than the target's limit; shorter ones stay.
  gRC->clearAllRC();
  file(std::string(40, 'l'));
  file("short");
  fileNameLimits limits{1024, 20};
  ASSERT_EQ(scan("", 0, &limits), 0);
  EXPECT_EQ(names(objs), (std::vector<std::string>{"/short"}));
  EXPECT_EQ(gRC->get(), 4);
  // Without limits, or told to skip them, it is listed.
  ASSERT_EQ(scan(), 0);
  EXPECT_EQ(names(objs).size(), 2u);
}

// The path limit of the scan (1,024 bytes) is on the folder, in object mode as in a
// directory scan: an object whose own name takes its full name past the limit in a
// folder within it is read as the directory scan reads it; one in a folder past the
// limit is dropped with the too-long code either way.
TEST_F(DirScanTest, ThePathLimitIsOnTheFolderInObjectModeToo) {
  std::string shallow;  // the deepest folder within the limit by a name of 100 bytes
  while ((root + shallow + "/" + std::string(100, 'd')).size() <= FIO_DIR_PATH_MAX) {
    shallow += "/" + std::string(100, 'd');
    dir(shallow.substr(1));
  }
  const std::string deep = shallow + "/" + std::string(100, 'e');
  dir(deep.substr(1));
  const std::string name = "/" + std::string(150, 'f');
  file((shallow + name).substr(1));
  file((deep + "/g").substr(1));
  ASSERT_GT((root + shallow + name).size(), FIO_DIR_PATH_MAX);
  fileNameLimits limits{6000, 255};
  struct Row {
    const char* what;
    std::string hl;
    std::string ll;
    bool listed;
  } rows[] = {{"a long name in a folder within the limit", shallow, name, true},
              {"a short name in a folder past the limit", deep, "/g", false}};
  for (const Row& row : rows) {
    for (uint32_t dirMode : {0u, 1u}) {
      gRC->clearAllRC();
      if (fspec) fmDeleteFileSpec(fspec);
      fspec = makeSpec(row.hl, dirMode ? "" : row.ll.c_str());
      objs = nullptr;
      EXPECT_EQ(fioGetDirEntries2(nullptr, dirPool, objPool, fspec, nullptr, &objs, 0, dirMode, &limits, 0, 0, 0, 0,
                                  nullptr, ctCLBackup, nullptr),
                0)
          << row.what << ", mode " << dirMode;
      EXPECT_EQ(names(objs), row.listed ? std::vector<std::string>{row.ll} : std::vector<std::string>{})
          << row.what << ", mode " << dirMode;
      EXPECT_EQ(gRC->get(), row.listed ? 0 : GlobalRC::codeFor(14018)) << row.what << ", mode " << dirMode;
    }
  }
}

TEST_F(DirScanTest, DanglingLinkIsListedAsTheLinkEvenWhenFollowing) {
  link(root + "/nowhere", "dangling");
  for (int follow : {0, int(FIO_SEL_FOLLOW)}) {
    fspec = makeSpec();
    char path[FIO_PATH_BUF];
    snprintf(path, sizeof path, "%s", root.c_str());
    fioScanHandle_t* h = nullptr;
    ASSERT_EQ(fioScanBegin(fspec, 1, path, static_cast<uint16_t>(root.size()), static_cast<uint8_t>(FIO_SEL_OBJS | follow), 0, &h), 0);
    S_DirEntNode node;
    size_t size = 0;
    EXPECT_EQ(fioScanDirEntry(fspec, &node, &size, h, nullptr, 0), 0) << follow;
    EXPECT_STREQ(node.name, "/dangling");
    EXPECT_EQ(size, offsetof(S_DirEntNode, name) + strlen("/dangling") + 1);
    EXPECT_EQ(node.attr.type & (ATTR_KIND_MASK | ATTR_PLACE_MASK), ATTR_KIND_FILE | ATTR_PLACE_SYMLINK);
    EXPECT_EQ(fioScanDirEntry(fspec, &node, &size, h, nullptr, 0), RC_NO_MORE);
    fioScanEnd(h);
    fmDeleteFileSpec(fspec);
    fspec = nullptr;
  }
  ASSERT_EQ(scan(), 0);
  EXPECT_EQ(names(objs), (std::vector<std::string>{"/dangling"}));
}

// Each entry read names itself in the file-name object (the path part stays the
// directory's), so what reads the object meanwhile sees the entry.
TEST_F(DirScanTest, TheFileNameObjectNamesEachEntryAsItIsRead) {
  file("one");
  dir("two");
  fspec = makeSpec();
  const std::string folder = fmGetFullPath(fspec);
  char path[FIO_PATH_BUF];
  snprintf(path, sizeof path, "%s", root.c_str());
  fioScanHandle_t* h = nullptr;
  ASSERT_EQ(fioScanBegin(fspec, 1, path, static_cast<uint16_t>(root.size()), FIO_SEL_OBJS | FIO_SEL_DIRS, 0, &h), 0);
  std::vector<std::string> seen;
  S_DirEntNode node;
  size_t size = 0;
  while (fioScanDirEntry(fspec, &node, &size, h, nullptr, 0) == 0) {
    EXPECT_STREQ(fspec->ll, node.name);
    EXPECT_EQ(std::string(fmGetFullName(fspec)), folder + node.name);
    EXPECT_EQ(std::string(fmGetFullPath(fspec)), folder);
    seen.emplace_back(node.name);
  }
  fioScanEnd(h);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"/one", "/two"}));
}

// The entries take the file-system type of their file system's table entry, else the
// file-name object's own.
TEST_F(DirScanTest, EntriesTakeTheTypeOfTheTableEntry) {
  file("f");
  _CorrCInfo entry{};
  struct Row {
    bool withEntry;
    uint32_t entryType;
    uint8_t want;
  };
  for (const Row& r : {Row{true, 33, 33}, Row{true, 0xFFFF, 31}, Row{false, 0, 31}}) {
    fspec = makeSpec();
    fmSetFsBasicType(fspec, 31);
    entry.basicType = r.entryType;
    fmSetCorrEntry(fspec, r.withEntry ? &entry : nullptr);
    char path[FIO_PATH_BUF];
    snprintf(path, sizeof path, "%s", root.c_str());
    fioScanHandle_t* h = nullptr;
    ASSERT_EQ(fioScanBegin(fspec, 1, path, static_cast<uint16_t>(root.size()), FIO_SEL_OBJS, 0, &h), 0);
    S_DirEntNode node;
    size_t size = 0;
    EXPECT_EQ(fioScanDirEntry(fspec, &node, &size, h, nullptr, 0), 0);
    EXPECT_STREQ(node.name, "/f");
    EXPECT_EQ(node.attr.fsType, r.want) << r.entryType;
    fioScanEnd(h);
    fmDeleteFileSpec(fspec);
    fspec = nullptr;
  }
}

TEST_F(DirScanTest, LinkLoopIsListedMarkedAndCountedWhenArchivingLinksAsFiles) {
  load("", 1);
  link("loop", "loop");
  file("plain");
  ASSERT_EQ(scan("", CLI_FUNC_ARCHIVE), 0);
  const S_DirEntNode* loop = find(objs, "/loop");
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(loop->flags & FIO_DE_LOOP, FIO_DE_LOOP);
  EXPECT_EQ(find(objs, "/plain")->flags, 0);
  EXPECT_EQ(gRC->get(), GlobalRC::codeFor(3008));
  EXPECT_EQ(gRC->get(), 4);

  // A backup does not follow links: the link itself, unmarked.
  gRC->clearAllRC();
  ASSERT_EQ(scan("", CLI_FUNC_BACKUP_INCR), 0);
  EXPECT_EQ(find(objs, "/loop")->flags, 0);
  EXPECT_EQ(gRC->get(), 0);
}

TEST_F(DirScanTest, ExcludedDirectoryDroppedWithAuditMessageKeptInPreview) {
  load("EXCLUDE.DIR " + root + "/skip\nINCLUDE " + root + "/.../* mca\n");
  dir("skip");
  dir("keep");
  file("f");
  std::string audit = openAudit();
  ASSERT_EQ(scan(), 0);
  EXPECT_EQ(names(dirs), (std::vector<std::string>{"/keep"}));
  std::string logged = slurp(audit);
  EXPECT_NE(logged.find("Excluded: " + root + "/skip"), std::string::npos) << logged;
  EXPECT_NE(logged.find("QJS1660I"), std::string::npos) << logged;

  // Binding through the policy object: the file by its INCLUDE rule.
  const S_DirEntNode* f = find(objs, "/f");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(pbGetState(&f->attr), PB_INCLUDED);
  ASSERT_NE(f->attr.mgmtClass, nullptr);
  EXPECT_STREQ(f->attr.mgmtClass->name, "MCA");

  preview = 1;
  ASSERT_EQ(scan(), 0);
  EXPECT_EQ(names(dirs), (std::vector<std::string>{"/keep", "/skip"}));
  // Archives do not look at directory exclusion.
  preview = 0;
  ASSERT_EQ(scan("", CLI_FUNC_ARCHIVE), 0);
  EXPECT_EQ(names(dirs).size(), 2u);
}

TEST_F(DirScanTest, ExcludedFilesAreAuditedAtAuditLevelFull) {
  load("EXCLUDE " + root + "/x*\n");
  p->psqPolicySetAuditLogging(p, 4);
  file("xone");
  file("keep");
  std::string audit = openAudit();
  ASSERT_EQ(scan(), 0);
  EXPECT_EQ(names(objs), (std::vector<std::string>{"/keep", "/xone"}));
  EXPECT_EQ(pbGetState(&find(objs, "/xone")->attr), PB_EXCLUDED);
  std::string logged = slurp(audit);
  EXPECT_NE(logged.find(root + "/xone"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("keep"), std::string::npos) << logged;
  // Below level 4 nothing is audited.
  p->psqPolicySetAuditLogging(p, 3);
  audit = openAudit();
  ASSERT_EQ(scan(), 0);
  EXPECT_EQ(slurp(audit).find("xone"), std::string::npos);
}

TEST_F(DirScanTest, SubdirectoriesExist) {
  fspec = makeSpec();
  EXPECT_EQ(fioDoSubdirsExist(fspec, 0, 0, nullptr, 0), 0) << "empty";
  EXPECT_EQ(fioDoSubdirsExist(fspec, 1, 0, nullptr, 0), 0) << "empty, any object";
  file("f");
  EXPECT_EQ(fioDoSubdirsExist(fspec, 0, 0, nullptr, 0), 0) << "files only";
  EXPECT_EQ(fioDoSubdirsExist(fspec, 1, 0, nullptr, 0), 1) << "files, any object";
  dir("d");
  EXPECT_EQ(fioDoSubdirsExist(fspec, 0, 0, nullptr, 0), 1) << "a directory";
}

TEST_F(DirScanTest, ObjectModeReturnsTheNamedObjectOnce) {
  file("one");
  fspec = makeSpec("", "/one");
  ASSERT_EQ(fioGetDirEntries2(nullptr, dirPool, objPool, fspec, &dirs, &objs, 0, 0, nullptr, 0, 0, 0, 0, nullptr,
                              ctCLBackup, nullptr),
            0);
  EXPECT_EQ(names(objs), (std::vector<std::string>{"/one"}));
  EXPECT_EQ(dirs, nullptr);
}

// A named object that cannot be read is the file system's loss when the file system
// is no longer there, else the object's own.
TEST_F(DirScanTest, ObjectModeReadFailureOnAFileSystemThatIsGone) {
  const struct {
    const char* what;
    bool mounted;
    int rc;
  } rows[] = {{"mounted", true, RC_NOT_FOUND}, {"gone", false, RC_FIO_FS_GONE}};
  for (const auto& r : rows) {
    fspec = r.mounted ? makeSpec("", "/missing") : fmNewFileSpec(root.c_str(), "", "/missing");
    std::string full = std::string(fmGetFullName(fspec));
    char path[FIO_PATH_BUF];
    snprintf(path, sizeof path, "%s", full.c_str());
    fioScanHandle_t* h = nullptr;
    ASSERT_EQ(fioScanBegin(fspec, 0, path, static_cast<uint16_t>(full.size()), FIO_SEL_OBJS, 0, &h), 0);
    S_DirEntNode node;
    EXPECT_EQ(fioScanDirEntry(fspec, &node, nullptr, h, nullptr, 0), r.rc) << r.what;
    fioScanEnd(h);
    fmDeleteFileSpec(fspec);
    fspec = nullptr;
  }
}

// Entries come through the platform's directory reader, and a name the locale
// cannot read is traced with the locale's categories.
TEST_F(DirScanTest, EntriesAreReadThroughThePlatformAndBadNamesTraceTheLocale) {
  ASSERT_NE(setlocale(LC_ALL, "C.UTF-8"), nullptr);
  file("one");
  file("bad\xff");
  TestTraceFile trace("FILEOPS");
  ASSERT_TRUE(trace.ok());
  std::vector<int> codes;
  ASSERT_EQ(walk(1, codes), 0);
  const std::string t = trace.text();
  EXPECT_NE(t.find("psReadDir: next entry: one"), std::string::npos) << t;
  for (const char* cat : {"LC_CTYPE", "LC_COLLATE", "LC_MESSAGES", "LC_ALL"})
    EXPECT_NE(t.find(cat), std::string::npos) << cat << "\n" << t;
}

// The statistics measure an entry by its actual name, which differs from the name
// read when the file space is reached through an alias.
TEST_F(DirScanTest, TheLongestPathIsTheActualName) {
  file("f");
  const std::string actual = "/an/actual/volume/name/longer/than/the/read/one";
  fspec = makeSpec();
  ASSERT_EQ(fmSetActualVolName(fspec, actual.c_str()), 0);
  fspec->useVolAlias = 1;
  const std::string expect = std::string(fmGetActualFullPath(fspec)) + "/f";
  ASSERT_NE(expect.size(), std::string(fmGetFullPath(fspec)).size() + 2);
  fsStatsObject stats("/", 0);
  S_DirEntNode* got = nullptr;
  ASSERT_EQ(fioGetDirEntries2(nullptr, dirPool, objPool, fspec, nullptr, &got, 0, 1, nullptr, 0, 0, 0, 0, nullptr,
                              ctCLBackup, &stats),
            0);
  EXPECT_EQ(names(got), (std::vector<std::string>{"/f"}));
  EXPECT_EQ(stats.maxPath, expect.size()) << expect;
}

TEST(DirScanNodes, InsertCopiesTheNodeBySize) {
  int pool = ZORPCREATE(1);
  S_DirEntNode n{};
  snprintf(n.name, sizeof n.name, "/abc");
  n.attr.size = 9;
  S_DirEntNode* head = nullptr;
  S_DirEntNode* tail = nullptr;
  ASSERT_EQ(InsertNodeInList(pool, &head, &tail, &n, fioDirEntNodeSize(&n)), 0);
  snprintf(n.name, sizeof n.name, "/Ab");
  ASSERT_EQ(InsertNodeInList(pool, &head, &tail, &n, fioDirEntNodeSize(&n)), 0);
  EXPECT_EQ(names(head), (std::vector<std::string>{"/abc", "/Ab"}));
  EXPECT_EQ(tail, head->next);
  EXPECT_EQ(head->attr.size, 9u);
  EXPECT_GT(CmpDirEntNode(head, head->next, nullptr), 0);
  zorpDestroy(pool, __FILE_NAME__, __LINE__);
}

}  // namespace
