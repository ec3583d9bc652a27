// Operand parsing: canonical form, longest-mount-point split, brace forms, server
// file-space split, destinations and the path tokenizer.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/filem/fmname.h"
#include "common/mem/mempool.h"
#include "common/thrd/tsd.h"
#include "common/unx/fs/psoper.h"
#include "common/ut/svc/oper.h"

// Checks how path operands are split into file space (fs), directory (hl) and file name (ll) for
// backup, restore and destination use. Local splits take their mount points from a list source,
// here fixedList over two tables, while restore splits ask a FakeServer through operSrvTable_t.
// The tables, the read counter, the installed source and the thread's kept list outlive a single
// test, so the fixtures set up the first three beforehand and drop the list and the source
// afterwards.
#define ZOR_TEST_NLS_DIR ZOR_NLS_DIR
#include "common/nls/msg/nls_fixture.h"

namespace {

// ---- A fixed mount table handed to the parsers ------------------------------------

std::vector<std::string>& mountTable() {
  static std::vector<std::string> t;
  return t;
}
std::vector<std::string>& mountTableAfterRefresh() {
  static std::vector<std::string> t;
  return t;
}
int listReads = 0;

char** fixedList(uint32_t) {
  // The first read after a reset sees mountTable; later ones see the refreshed table if a test has
  // filled it. The count goes up on each call, as it is on the left side of the ||.
  const auto& t = (listReads++ == 0 || mountTableAfterRefresh().empty()) ? mountTable() : mountTableAfterRefresh();
  std::vector<const char*> p;
  for (const auto& s : t) p.push_back(s.c_str());
  // The null ends the list. With an empty table it is the sole entry, and psOperMakeFSList then
  // returns null, which stands for no list.
  p.push_back(nullptr);
  return psOperMakeFSList(p.data());
}

struct FsNameDeleter {
  void operator()(fileSpec_t* s) const { fmDeleteFileSpec(s); }
};
using FSpec = std::unique_ptr<fileSpec_t, FsNameDeleter>;

class OperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // /home/u2 lies inside /home to test the longest match, and the name with ? is there to give a
    // file space with a wildcard.
    mountTable() = {"/", "/home", "/home/u2", "/mnt/w?x"};
    mountTableAfterRefresh().clear();
    listReads = 0;
    psOperSetFSListSource(fixedList);
    char buf[PATH_MAX];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    savedCwd = buf;
  }
  void TearDown() override {
    // The kept list holds this test's mount points; without the drop a later test on the same
    // thread could be split against them.
    psOperDropThreadFSList();
    psOperSetFSListSource(nullptr);
    fmSetStatFSFn(nullptr);
    ASSERT_EQ(chdir(savedCwd.c_str()), 0);
    // rmdir removes just an empty directory, so a test must unlink what it creates there.
    if (!tempDir.empty()) rmdir(tempDir.c_str());
  }
  // A temporary directory (its real path), made the working directory.
  std::string enterTempDir() {
    char tmpl[] = "/tmp/opertestXXXXXX";
    EXPECT_NE(mkdtemp(tmpl), nullptr);
    char real[PATH_MAX];
    // getcwd gives a path without symbolic links, so the name put in the mount table must be
    // resolved too if /tmp is a link.
    EXPECT_NE(realpath(tmpl, real), nullptr);
    tempDir = real;
    EXPECT_EQ(chdir(real), 0);
    return tempDir;
  }
  std::string savedCwd;
  std::string tempDir;
};

// ---- Canonical form --------------------------------------------------------------------

struct CanonCase {
  const char* in;
  const char* out;
};

// Extra .. steps stop at the root, a trailing delimiter stays, and a braced prefix is kept as it
// is, with the rest reduced behind it: {/home}/u/../a becomes {/home}/a.
const CanonCase kCanon[] = {
    {"/home/./u//x/../a.txt", "/home/u/a.txt"},
    {"/home/u/docs/", "/home/u/docs/"},
    {"//a///b", "/a/b"},
    {"/", "/"},
    {"/a/..", "/"},
    {"/a/../../b", "/b"},
    {"/./", "/"},
    {"a/./b/../c", "a/c"},
    {"{/home}/u/../a", "{/home}/a"},
    {"/h\xc3\xa9/./x", "/h\xc3\xa9/x"},
    {"", ""},
};

TEST(DoCanon, Table) {
  for (const auto& c : kCanon) {
    std::string buf(c.in);
    DoCanon(buf.data(), '/');
    // DoCanon shortens the text in place and the string keeps its old size, so it is read as far
    // as the new terminator.
    EXPECT_STREQ(buf.c_str(), c.out) << "input " << c.in;
  }
}

// ---- Mail-server database operands ------------------------------------------------------

TEST(VarnelOperand, GroupAndDatabaseBecomePathAndName) {
  // The last component becomes ll and what is before it hl, both with a leading delimiter; doubled
  // and trailing ones are dropped. The file space stays empty.
  const struct {
    const char* operand;
    const char* hl;
    const char* ll;
  } rows[] = {
      {"db1", "", "/db1"},
      {"/db1", "", "/db1"},
      {"grp/db1", "/grp", "/db1"},
      {"/grp//db1", "/grp", "/db1"},
      {"/grp/sub/db1/", "/grp/sub", "/db1"},
  };
  for (const auto& r : rows) {
    FSpec s(parseVarnelOperand(r.operand));
    ASSERT_TRUE(s) << r.operand;
    EXPECT_STREQ(s->fs ? s->fs : "", "") << r.operand;
    EXPECT_STREQ(s->hl ? s->hl : "", r.hl) << r.operand;
    EXPECT_STREQ(s->ll ? s->ll : "", r.ll) << r.operand;
  }
  EXPECT_EQ(parseVarnelOperand(""), nullptr);
  EXPECT_EQ(parseVarnelOperand(nullptr), nullptr);
}

// ---- Backup operands -------------------------------------------------------------------

struct BackCase {
  const char* what;
  std::string operand;
  int rc;
  const char* fs;
  const char* hl;
  // Null leaves the name unchecked, for rows whose name is long and built at run time.
  const char* ll;
};

// start followed by components of at most 200 bytes, total bytes long in all.
std::string operDeep(const std::string& start, size_t total) {
  // Each turn of the loop adds a delimiter and up to 200 letters. From an empty start, 1206 bytes
  // take six turns of 201; from /home, 1279 bytes leave a last component of 68 with its delimiter.
  std::string name = start;
  while (name.size() < total) name += "/" + std::string(std::min<size_t>(200, total - name.size() - 1), 'c');
  return name;
}

// "./" repeated to n bytes.
std::string operDots(size_t n) {
  std::string dots;
  while (dots.size() < n) dots += "./";
  return dots;
}

// The path part of both deep operands of 1279 bytes below: six components of 200.
const std::string kDeepPath = operDeep("", 1206);

// Built at the first call, inside a test, when kDeepPath is already initialised: some rows hold
// its c_str(), so that string must stay as it is.
const std::vector<BackCase>& backCases() {
  // The codes tell the refusals apart: 135 for a wildcard in the file space, 119 for a name over
  // 256 bytes with its delimiter, 128 for an operand over 1279 bytes. The length is measured after
  // reduction, so 1280 bytes starting with /home// become 1279 and pass.
  static const std::vector<BackCase> v = {
      {"root file system keeps the directory", "/etc/passwd", 0, "/", "/etc", "/passwd"},
      {"trailing delimiter means every file", "/home/u/docs/", 0, "/home", "/u/docs", "/*"},
      {"canonical form first", "/home/./u//x/../a.txt", 0, "/home", "/u", "/a.txt"},
      {"mount point itself names the file system", "/home", 0, "/home", "", ""},
      {"mount point with a delimiter means its files", "/home/", 0, "/home", "", "/*"},
      {"root itself names the file system", "/", 0, "/", "", ""},
      {"root's files", "/*", 0, "/", "", "/*"},
      {"prefix without boundary is no mount point", "/homeless/x", 0, "/", "/homeless", "/x"},
      {"longest mount point wins", "/home/u2/f", 0, "/home/u2", "", "/f"},
      {"wildcard in the file name", "/home/u/*.txt", 0, "/home", "/u", "/*.txt"},
      {"wildcard in the file space", "/mnt/w?x/f", 135, nullptr, nullptr, nullptr},
      {"dot-dot beyond the root", "/a/../../b", 0, "/", "", "/b"},
      {"file name of 256 with its delimiter", "/home/d/" + std::string(255, 'n'), 0, "/home", "/d",
       nullptr},
      {"file name of 257 with its delimiter", "/home/d/" + std::string(256, 'n'), 119, nullptr,
       nullptr, nullptr},
      {"operand over 1279 bytes", "/home/" + std::string(1274, 'a'), 128, nullptr, nullptr, nullptr},
      // The limit is the canonical form's.
      {"operand of 1279 bytes", operDeep("/home", 1279), 0, "/home", kDeepPath.c_str(), nullptr},
      {"operand of 1280 bytes", operDeep("/home", 1280), 128, nullptr, nullptr, nullptr},
      {"1280 bytes before the canonical form, 1279 after", operDeep("/home/", 1280), 0, "/home", kDeepPath.c_str(),
       nullptr},
      {"over 1279 bytes before the canonical form, short after", "/home/" + operDots(1400) + "u/a.txt", 0, "/home",
       "/u", "/a.txt"},
  };
  return v;
}

TEST_F(OperTest, BackOperandTable) {
  for (const auto& c : backCases()) {
    SCOPED_TRACE(c.what);
    int rc = -7;
    FSpec s(parseBackOperand(c.operand.c_str(), &rc, 1));
    EXPECT_EQ(rc, c.rc);
    if (c.rc != 0) {
      EXPECT_EQ(s, nullptr);
      continue;
    }
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->fs, c.fs);
    EXPECT_STREQ(s->hl, c.hl);
    if (c.ll != nullptr) {
      EXPECT_STREQ(s->ll, c.ll);
    }
    EXPECT_EQ(s->fsBasicType, 0xFFFFu) << "lite parse leaves the type unknown";
    // The parts joined give back the canonical name (directory operands gain "/*").
    std::string full = std::string(c.fs == std::string("/") ? "" : c.fs) + s->hl + s->ll;
    // The root is left out of the join because hl brings its own delimiter: / with /etc would give
    // //etc.
    EXPECT_EQ(full.find("//"), std::string::npos) << full;
  }
}

TEST_F(OperTest, BackOperandFileNameLimitKeepsTheWholeName) {
  int rc = -1;
  const std::string name(255, 'n');
  FSpec s(parseBackOperand(("/home/d/" + name).c_str(), &rc, 1));
  ASSERT_NE(s, nullptr);
  // Checks the text that the table row for this length leaves open: 255 letters and the delimiter,
  // uncut.
  EXPECT_EQ(std::string(s->ll), "/" + name);
}

TEST_F(OperTest, RelativeOperandJoinsTheWorkingDirectory) {
  const std::string dir = enterTempDir();
  // With the directory itself as a mount point, docs/a.txt is joined to it and splits right after
  // the directory's name.
  mountTable() = {"/", dir};
  int rc = -1;
  FSpec s(parseBackOperand("docs/a.txt", &rc, 1));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(std::string(s->fs), dir);
  EXPECT_STREQ(s->hl, "/docs");
  EXPECT_STREQ(s->ll, "/a.txt");
  FSpec up(parseBackOperand("../x", &rc, 1));
  ASSERT_NE(up, nullptr);
  EXPECT_STREQ(up->fs, "/");
  EXPECT_STREQ(up->ll, "/x");
}

int statAnswer31(fileSpec_t*, uint32_t* type, int32_t* cs) {
  *type = 31;
  *cs = 1;
  return 0;
}
int statAnswer124(fileSpec_t*, uint32_t*, int32_t*) { return 124; }
int statAnswer5(fileSpec_t*, uint32_t*, int32_t*) { return 5; }

TEST_F(OperTest, BackOperandExaminesTheFileSystem) {
  int rc = -1;
  fmSetStatFSFn(statAnswer31);
  // A last argument of 0 asks for the file system type through the installed function; 1 skips
  // that and leaves 0xFFFF.
  FSpec a(parseBackOperand("/home/u/a", &rc, 0));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(a->fsBasicType, 31u);
  fmSetStatFSFn(statAnswer124);
  FSpec b(parseBackOperand("/home/u/a", &rc, 0));
  ASSERT_NE(b, nullptr) << "the object is still returned";
  EXPECT_EQ(rc, 124);
  EXPECT_EQ(b->fsBasicType, 0xFFFFu);
  fmSetStatFSFn(statAnswer5);
  // rc still holds 124 from the parse before, so the 0 below shows that it is written anew.
  FSpec c(parseBackOperand("/home/u/a", &rc, 0));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(rc, 0) << "another failure leaves only the type unknown";
  EXPECT_EQ(c->fsBasicType, 0xFFFFu);
}

TEST_F(OperTest, BackOperandNullIsInvalid) {
  int rc = 0;
  EXPECT_EQ(parseBackOperand(nullptr, &rc, 1), nullptr);
  EXPECT_EQ(rc, 109);
}

TEST_F(OperTest, NoMatchReadsAFreshListOnce) {
  // /home does not contain /data/x and there is no root entry, so the split finds nothing in this
  // list and reads once more; the second read brings /data.
  mountTable() = {"/home"};
  mountTableAfterRefresh() = {"/home", "/data"};
  int rc = -1;
  FSpec s(parseBackOperand("/data/x", &rc, 1));
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->fs, "/data");
  EXPECT_STREQ(s->ll, "/x");
  EXPECT_EQ(listReads, 2);
}

TEST_F(OperTest, NoListTakesTheWholeNameAsFileSpace) {
  mountTable().clear();  // the source then hands out no list
  char fs[PSOPER_BUF], path[PSOPER_BUF];
  EXPECT_EQ(psParseLocalFS("/any/where", fs, path, nullptr, 0, nullptr, 0), 0);
  EXPECT_STREQ(fs, "/any/where");
  EXPECT_STREQ(path, "");
}

TEST_F(OperTest, ThreadKeepsItsListUntilDropped) {
  // The kept list lives in thread data under resFSListKey, so the thread data is started before
  // the key is created, and the key before the first parse with a last argument of 1.
  ASSERT_EQ(pkTSDinit(), 0);
  ASSERT_EQ(psOperCreateFSListKey(), 0);
  ASSERT_GE(resFSListKey, 0);
  char fs[PSOPER_BUF], path[PSOPER_BUF];
  ASSERT_EQ(psParseLocalFS("/home/a", fs, path, nullptr, 0, nullptr, 1), 0);
  ASSERT_EQ(psParseLocalFS("/home/b", fs, path, nullptr, 0, nullptr, 1), 0);
  EXPECT_EQ(listReads, 1) << "second parse uses the kept list";
  psOperDropThreadFSList();
  ASSERT_EQ(psParseLocalFS("/home/c", fs, path, nullptr, 0, nullptr, 1), 0);
  EXPECT_EQ(listReads, 2);
  // Without the thread list every parse reads its own.
  ASSERT_EQ(psParseLocalFS("/home/d", fs, path, nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(listReads, 3);
  EXPECT_STREQ(fs, "/home");
  EXPECT_STREQ(path, "/d");
}

TEST_F(OperTest, FollowedLinkNamesTheFileSpace) {
  const std::string dir = enterTempDir();
  const std::string link = dir + "/lnk";
  ASSERT_EQ(symlink("/home/u2", link.c_str()), 0);
  char fs[PSOPER_BUF], path[PSOPER_BUF];
  // The fifth argument asks for the link to be followed; with 0 the link's own path lies under /
  // alone.
  ASSERT_EQ(psParseLocalFS(link.c_str(), fs, path, nullptr, 1, nullptr, 0), 0);
  EXPECT_EQ(std::string(fs), link) << "the link stands for the file system it points to";
  ASSERT_EQ(psParseLocalFS(link.c_str(), fs, path, nullptr, 0, nullptr, 0), 0);
  EXPECT_STREQ(fs, "/") << "not followed";
  unlink(link.c_str());
}

TEST_F(OperTest, FullQNameSkipsCanonicalForm) {
  FSpec s(parseFullQName("/home/./a", nullptr));
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->fs, "/home");
  EXPECT_STREQ(s->hl, "/.");
  EXPECT_STREQ(s->ll, "/a");
  EXPECT_EQ(parseFullQName(nullptr, nullptr), nullptr);
}

// ---- Restore operands against a server table ---------------------------------------------

struct FakeServer {
  std::map<std::string, operSrvFsInfo_t> spaces;  // what a load brings
  std::map<std::string, operSrvFsInfo_t> table;   // what is loaded
  int loads = 0;
  // Returned by load; when it is not 0 the table stays as it was.
  int loadRc = 0;
  operSrvTable_t iface() {
    // The table carries this as ctx, so the FakeServer must outlive it and stay at the same
    // address. The callbacks are static because they are stored as plain function pointers.
    return operSrvTable_t{this, &FakeServer::load, &FakeServer::count, &FakeServer::find};
  }
  static int load(void* ctx, void*, const char*) {
    auto* f = static_cast<FakeServer*>(ctx);
    ++f->loads;
    if (f->loadRc == 0) f->table = f->spaces;
    return f->loadRc;
  }
  static int count(void* ctx) { return static_cast<int>(static_cast<FakeServer*>(ctx)->table.size()); }
  static int find(void* ctx, const char* name, size_t len, operSrvFsInfo_t* info) {
    auto* f = static_cast<FakeServer*>(ctx);
    // The length counts, not a terminator, so the lookup takes exactly len bytes.
    auto it = f->table.find(std::string(name, len));
    if (it == f->table.end()) return 0;
    if (info) *info = it->second;
    return 1;
  }
};

struct RestCase {
  const char* what;
  const char* operand;
  std::vector<const char*> spaces;
  const char* fs;  // null: the parse fails
  const char* hl;
  const char* ll;
  uint32_t fsID;
};

const std::vector<RestCase>& restCases() {
  static const std::vector<RestCase> v = {
      {"braces name an unknown file space", "{/home}/u/a.txt", {}, "/home", "/u", "/a.txt", 0},
      {"braces with a colon", "{/home}:/u/a.txt", {}, "/home", "/u", "/a.txt", 0},
      {"braces of a known file space", "{/home}/u/a.txt", {"/home"}, "/home", "/u", "/a.txt", 50},
      {"unclosed brace", "{/home/u/a.txt", {"/home"}, nullptr, nullptr, nullptr, 0},
      {"longest server file space", "/home/u/a.txt", {"/", "/home"}, "/home", "/u", "/a.txt", 50},
      {"only the root", "/home/u/a.txt", {"/"}, "/", "/home/u", "/a.txt", 10},
      {"no boundary after the name", "/homes/a", {"/", "/home"}, "/", "/homes", "/a", 10},
      {"a star ends the file space", "/home*", {"/", "/home"}, "/home", "", "/*", 50},
      {"trailing delimiter names the directory", "/home/u/docs/", {"/home"}, "/home", "/u", "/docs", 50},
      {"file space alone", "/home/", {"/home"}, "/home", "", "/*", 50},
      {"wildcard in a braced file space", "{/h*}/x", {}, nullptr, nullptr, nullptr, 0},
      {"canonical form first", "/home/./u/../v/a", {"/home"}, "/home", "/v", "/a", 50},
      {"nothing known", "/x/y", {}, "", "/x", "/y", 0},
  };
  return v;
}

std::map<std::string, operSrvFsInfo_t> spacesOf(const std::vector<const char*>& names) {
  std::map<std::string, operSrvFsInfo_t> m;
  // The id is the name's length times 10, so /home gets 50 and / gets 10, and the rows can tell
  // which file space matched. The 3 comes back as fsCsType.
  for (const char* n : names) m[n] = operSrvFsInfo_t{static_cast<uint32_t>(std::strlen(n) * 10), 3, 1};
  return m;
}

TEST_F(OperTest, RestOperandTable) {
  for (const auto& c : restCases()) {
    SCOPED_TRACE(c.what);
    FakeServer server;
    server.spaces = spacesOf(c.spaces);
    operSrvTable_t table = server.iface();
    // Filled beforehand so that the row with no known file space shows fsName being set to an
    // empty text.
    char fsName[PSOPER_BUF] = "junk";
    FSpec s(parseRestOperand(c.operand, nullptr, fsName, &table, nullptr));
    if (c.fs == nullptr) {
      EXPECT_EQ(s, nullptr);
      continue;
    }
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->fs, c.fs);
    EXPECT_STREQ(fsName, c.fs);
    EXPECT_STREQ(s->hl, c.hl);
    EXPECT_STREQ(s->ll, c.ll);
    EXPECT_EQ(s->fsID, c.fsID);
    EXPECT_EQ(s->fsCsType, c.fsID ? 3 : 0);
    EXPECT_LE(server.loads, 2) << "a table found empty is asked once more at most";
  }
}

// Loading the library installs the platform's splits; without them no name is split.
TEST_F(OperTest, ThePlatformsSplitsAreInstalledAndWithoutThemNoNameIsSplit) {
  // Each of these calls returns the function installed before it, and null takes it out. The
  // fixture does not restore the splits, so both are kept here and put back below.
  const fmLocalFSSplitFn_t local = fmInstallLocalFSSplit(nullptr);
  const operServerFSSplitFn_t server = operInstallServerFSSplit(nullptr);
  EXPECT_EQ(local, &psParseLocalFS);
  EXPECT_EQ(server, &psParseServerFS);
  int rc = 0;
  FSpec back(parseBackOperand("/home/u/a", &rc, 1));
  EXPECT_EQ(back, nullptr);
  EXPECT_EQ(rc, 131);
  FakeServer fake;
  fake.spaces = spacesOf({"/home"});
  operSrvTable_t table = fake.iface();
  FSpec rest(parseRestOperand("/home/u/a.txt", nullptr, nullptr, &table, nullptr));
  EXPECT_EQ(rest, nullptr);
  char fs[PSOPER_BUF], path[PSOPER_BUF];
  EXPECT_EQ(fmSplitLocalFS("/home/u", fs, path, nullptr, 0, nullptr, 1), 131);

  // The checks up to here are EXPECTs, which go on after a failure, so a failed one does not keep
  // the splits from being put back.
  fmInstallLocalFSSplit(local);
  operInstallServerFSSplit(server);
  FSpec backAgain(parseBackOperand("/home/u/a", &rc, 1));
  ASSERT_NE(backAgain, nullptr);
  EXPECT_STREQ(backAgain->fs, "/home");
  FSpec restAgain(parseRestOperand("/home/u/a.txt", nullptr, nullptr, &table, nullptr));
  ASSERT_NE(restAgain, nullptr);
  EXPECT_STREQ(restAgain->fs, "/home");
}

TEST_F(OperTest, RestOperandKeywords) {
  FakeServer server;
  server.spaces = spacesOf({"SYSTEM OBJECT", "/"});
  operSrvTable_t table = server.iface();
  // The keyword ignores case and has a short form; it maps to the file space named SYSTEM OBJECT.
  for (const char* op : {"systemobject", "SystemObj", "SYSTEMOBJECT"}) {
    SCOPED_TRACE(op);
    FSpec s(parseRestOperand(op, nullptr, nullptr, &table, nullptr));
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->fs, "SYSTEM OBJECT");
    EXPECT_EQ(s->isSystemObject, 1);
  }
  FSpec st(parseRestOperand("systemstate", nullptr, nullptr, &table, nullptr));
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(st->isSystemObject, 1);
  EXPECT_STREQ(st->fs, "");
  EXPECT_STREQ(st->hl, "");
}

TEST_F(OperTest, RestOperandReportsAFailedLoad) {
  FakeServer server;
  server.loadRc = 55;
  operSrvTable_t table = server.iface();
  int rc = 0;
  // The last three arguments are the pool, with -1 when the caller has none, whether to load the
  // table, and the return code. A load that fails ends the parse even though braces name the file
  // space.
  fileSpec_t* s = parseRestOperand("{/home}/u/a", nullptr, nullptr, &table, nullptr, -1, 1, &rc);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(rc, 55);
  // Without refresh no load is made and the braces still decide.
  rc = 0;
  FSpec t(parseRestOperand("{/home}/u/a", nullptr, nullptr, &table, nullptr, -1, 0, &rc));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(server.loads, 1);
}

TEST_F(OperTest, RestOperandInTheCallersPool) {
  FakeServer server;
  server.spaces = spacesOf({"/home"});
  operSrvTable_t table = server.iface();
  const int pool = ZORPCREATE(4);
  // Taken after the pool is created, so a different count later would mean that the parse made a
  // pool or destroyed one.
  const int before = PoolCount;
  fileSpec_t* s = parseRestOperand("/home/u/a", nullptr, nullptr, &table, nullptr, pool, 1, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->poolHandle, pool);
  EXPECT_EQ(PoolCount, before) << "no pool of its own";
  // Fails at the unclosed brace; an error path that destroyed the object's pool would take s with
  // it.
  EXPECT_EQ(parseRestOperand("{/x", nullptr, nullptr, &table, nullptr, pool, 1, nullptr), nullptr);
  EXPECT_EQ(PoolCount, before);
  EXPECT_EQ(mpStatus(pool), 0) << "the caller's pool survives a failed parse";
  ZORPDESTROY(pool);
}

TEST(PsParseServerFS, SplitsWithoutTable) {
  char fsName[PSOPER_BUF], fs[PSOPER_BUF], path[PSOPER_BUF];
  // Without a server table just braces can name a file space: the colon after them is dropped, a
  // missing closing brace gives -1, and a plain name goes whole into path.
  EXPECT_EQ(psParseServerFS(nullptr, nullptr, nullptr, nullptr, "{fs}:rest", fsName, fs, path, 0), 0);
  EXPECT_STREQ(fs, "fs");
  EXPECT_STREQ(path, "rest");
  EXPECT_EQ(psParseServerFS(nullptr, nullptr, nullptr, nullptr, "{fs", fsName, fs, path, 0), -1);
  EXPECT_EQ(psParseServerFS(nullptr, nullptr, nullptr, nullptr, "/a/b", fsName, fs, path, 0), 0);
  EXPECT_STREQ(fs, "");
  EXPECT_STREQ(path, "/a/b");
}

// ---- Destinations ------------------------------------------------------------------------

TEST_F(OperTest, DestOperand) {
  FSpec source(fmNewFileSpec("/home", "/u", "/a"));
  // These two values are expected to carry over to the destination; its fs, hl and ll come from
  // the operand.
  source->nameSpace = 3;
  source->serverNameSpace = 4;
  FSpec d(parseDestOperand(source.get(), "/home/u/new/"));
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->fs, "/home");
  EXPECT_STREQ(d->hl, "/u/new");
  EXPECT_STREQ(d->ll, "/") << "a trailing delimiter names the directory to restore into";
  EXPECT_EQ(d->isDestination, 1);
  EXPECT_EQ(d->nameSpace, 3u);
  EXPECT_EQ(d->serverNameSpace, 4u);
  FSpec w(parseDestOperand(source.get(), L"/home/x/y"));
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(w->hl, "/x");
}

struct DestCase {
  const char* what;
  std::string operand;
  bool ok;
};

// Eight components of 128 bytes with their delimiters: a path of 1,024 bytes.
std::string eightComponents() {
  std::string p;
  for (int i = 0; i < 8; ++i) p += "/" + std::string(127, 'p');
  return p;
}

TEST_F(OperTest, DestOperandLimits) {
  // Limits count the delimiter: a component may have 255 bytes and the path between file space and
  // name 1024. The extra q lengthens the last component to 129, still allowed, so that row fails
  // on the path alone.
  const std::vector<DestCase> cases = {
      {"wildcard refused", "/home/u/*", false},
      {"question mark refused", "/home/u?/x", false},
      {"component of 255 with delimiter", "/home/" + std::string(254, 'c') + "/f", true},
      {"component of 256 with delimiter", "/home/" + std::string(255, 'c') + "/f", false},
      {"path of 1024", "/home" + eightComponents() + "/f", true},
      {"path of 1025", "/home" + eightComponents() + "q/f", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FSpec d(parseDestOperand(nullptr, c.operand.c_str()));
    EXPECT_EQ(d != nullptr, c.ok);
  }
  std::wstring tooLong(OPER_DEST_WIDE_MAX, L'a');
  // A leading delimiter makes the operand absolute, so no working directory is joined and its own
  // length is what is tested.
  tooLong[0] = L'/';
  EXPECT_EQ(parseDestOperand(nullptr, tooLong.c_str()), nullptr);
}

TEST_F(OperTest, DestOperandRelative) {
  const std::string dir = enterTempDir();
  mountTable() = {"/", dir};
  FSpec d(parseDestOperand(nullptr, "sub/f"));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(std::string(d->fs), dir);
  EXPECT_STREQ(d->hl, "/sub");
  EXPECT_STREQ(d->ll, "/f");
}

// ---- Path tokenizer and small answers ------------------------------------------------------

TEST(ParsePath, WalksComponents) {
  pathParse_t pp;
  // The call with a path stores it and returns null; the components come from the calls with null
  // that follow.
  EXPECT_EQ(parsePath(&pp, "/usr/lib/x"), nullptr);
  std::vector<std::string> got;
  for (char* c; (c = parsePath(&pp, nullptr)) != nullptr;) got.push_back(c);
  EXPECT_EQ(got, (std::vector<std::string>{"/usr", "/lib", "/x"}));
  EXPECT_EQ(parsePath(&pp, nullptr), nullptr);
  EXPECT_EQ(parsePath(&pp, ""), nullptr);
  EXPECT_EQ(parsePath(&pp, nullptr), nullptr) << "an empty path ends the walk at once";
  // The first character is the delimiter of the walk.
  EXPECT_EQ(parsePath(&pp, "\\a\\b"), nullptr);
  EXPECT_STREQ(parsePath(&pp, nullptr), "\\a");
  EXPECT_STREQ(parsePath(&pp, nullptr), "\\b");
  EXPECT_EQ(parsePath(&pp, nullptr), nullptr);
  const std::string tooLong(OPER_PARSE_PATH_MAX + 1, '/');
  EXPECT_EQ(parsePath(&pp, tooLong.c_str()), nullptr);
  EXPECT_EQ(parsePath(&pp, nullptr), nullptr);
}

TEST(PsIsFSCaseInsensitive, Table) {
  EXPECT_EQ(psIsFSCaseInsensitive("API:VCDVAPP"), 1);
  EXPECT_EQ(psIsFSCaseInsensitive("API:VCDVM"), 1);
  EXPECT_EQ(psIsFSCaseInsensitive("API:VCDMAP"), 1);
  EXPECT_EQ(psIsFSCaseInsensitive("API:KVTVM"), 0);
  EXPECT_EQ(psIsFSCaseInsensitive("/home"), 0);
  EXPECT_EQ(psIsFSCaseInsensitive(nullptr), 0);
  EXPECT_EQ(psIsPathValid(nullptr), 102);
}

TEST(FsListCleanup, FreesAListAndIgnoresNull) {
  const char* pts[] = {"/", "/a", nullptr};
  char** list = psOperMakeFSList(pts);
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list[1], "/a");
  EXPECT_EQ(list[2], nullptr);
  fsListCleanup(list);
  fsListCleanup(nullptr);
  const char* none[] = {nullptr};
  // No entries give null and not an empty list; fixedList relies on this for its no-list case.
  EXPECT_EQ(psOperMakeFSList(none), nullptr);
}

// ---- Messages and the host's own tables ------------------------------------------------------

class OperMsgTest : public NlsTest {
 protected:
  void SetUp() override {
    mountTable() = {"/"};
    mountTableAfterRefresh().clear();
    listReads = 0;
    psOperSetFSListSource(fixedList);
  }
  void TearDown() override {
    psOperDropThreadFSList();
    psOperSetFSListSource(nullptr);
    if (!link.empty()) unlink(link.c_str());
    if (!dir.empty()) rmdir(dir.c_str());
    NlsTest::TearDown();
  }
  std::string dir, link;
};

TEST_F(OperMsgTest, OperandThroughALinkIntoAnotherFileSystemIsReported) {
  ASSERT_EQ(0, start("en_US.UTF-8", ZOR_NLS_DIR));
  char tmpl[] = "/tmp/opermsgXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  dir = tmpl;
  link = dir + "/lnk";
  ASSERT_EQ(symlink("/proc", link.c_str()), 0);
  const std::string operand = link + "/self";
  ::testing::internal::CaptureStderr();
  int rc = -1;
  FSpec s(parseBackOperand(operand.c_str(), &rc, 1));
  std::string err = ::testing::internal::GetCapturedStderr();
  // The message may go to stderr or to the fixture's capture, so both texts are joined before the
  // search.
  for (auto& [sev, text] : Captured::out()) err += text;
  ASSERT_NE(s, nullptr) << "the parse goes on";
  EXPECT_EQ(rc, 0);
  EXPECT_NE(err.find("crosses into another file system"), std::string::npos) << err;
  EXPECT_NE(err.find(operand), std::string::npos) << err;
}

TEST(OperHost, BackOperandAgainstTheRealMountTable) {
  psOperSetFSListSource(nullptr);
  int rc = -1;
  FSpec s(parseBackOperand("/etc/passwd", &rc, 0));
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(rc == 0 || rc == 124) << rc;
  // The file space is one of the host's mount points that contains the name.
  const std::string fs = s->fs;
  // An empty fs would pass the prefix comparison below, so it is ruled out first.
  ASSERT_FALSE(fs.empty());
  EXPECT_EQ(std::string("/etc/passwd").compare(0, fs.size(), fs), 0) << fs;
  EXPECT_STREQ(s->ll, "/passwd");
  if (rc == 0) {
    EXPECT_NE(s->fsBasicType, 0xFFFFu);
  }
  // Keeps the host's mount points out of later tests on this thread.
  psOperDropThreadFSList();
}

// Arbitrary bytes never crash a parser or the tokenizer (the sanitizers watch).
TEST_F(OperTest, ArbitraryOperandsAreHandled) {
  FakeServer server;
  server.spaces = spacesOf({"/", "/home", "{x"});
  operSrvTable_t table = server.iface();
  const char alphabet[] = "/./{}:*?\\ax\x18\xc3\xa9|";
  uint32_t seed = 12345;
  // A fixed seed and unsigned wrap-around give the same 2000 operands on each run, so a failure
  // can be repeated.
  auto next = [&]() { return seed = seed * 1103515245u + 12345u; };
  for (int round = 0; round < 2000; ++round) {
    std::string op;
    const size_t len = next() % 40;
    // The shift skips the low bits, which repeat after few steps in such a generator; the - 1
    // leaves out the terminator.
    for (size_t i = 0; i < len; ++i) op += alphabet[(next() >> 8) % (sizeof alphabet - 1)];
    int rc = 0;
    FSpec b(parseBackOperand(op.c_str(), &rc, 1));
    if (b) {
      EXPECT_TRUE(rc == 0) << op;
    }
    FSpec r(parseRestOperand(op.c_str(), nullptr, nullptr, &table, nullptr));
    FSpec d(parseDestOperand(nullptr, op.c_str()));
    FSpec q(parseFullQName(op.c_str(), nullptr));
    std::string canon = op;
    DoCanon(canon.data(), '/');
    // Reduction works in place, so a longer result would run past the string.
    EXPECT_LE(std::strlen(canon.c_str()), op.size());
    pathParse_t pp;
    parsePath(&pp, op.c_str());
    // op has at most 39 bytes, so a correct walk ends well before 64 calls; the bound stops one
    // that would not end.
    for (int i = 0; i < 64 && parsePath(&pp, nullptr) != nullptr; ++i) {
    }
  }
}

}  // namespace
