/*
 * Drives the object enumeration scan over small folder trees, together with the volume matching
 * and audit file rewriting that go with it. A test builds a list of objects and compiled exclude
 * patterns, opens a scan handle, asks for names until a nonzero code ends the loop, and closes the
 * handle. The fetch call has two forms, told apart by the type of their last argument: one yields
 * a name with volume and attribute, the other a source and a destination. When a scan reads from
 * snapshot volumes, a volume list maps original names to snapshot names, and excludes are matched
 * against the original ones.
 */
#include "common/ba/snap/objenum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "common/opt/ie/matchx.h"
#include "common/mem/zormem.h"
#include "common/unx/psfile.h"
#include "common/ut/llist.h"
#include "common/ut/base/rc.h"
#include "tests/common/db/dbtest_util.h"
#include "tests/common/standin_signon.h"
#include "tests/common/test_trace_file.h"

namespace {

// Allocated with ZORMALLOC because the library's own cleanup calls release these strings, not the
// tests. The extra byte copies the terminator.
char* enumDup(const std::string& s) {
  char* p = static_cast<char*>(ZORMALLOC(s.size() + 1));
  std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// An object list the scan owns through objEnumDeleteEnumEntry.
struct EnumList {
  objEnum_t* list;
  EnumList() {
    // Zeroed memory leaves altVolumeScan and resolveByPath off, so a test that reads from snapshot
    // volumes has to set both.
    list = static_cast<objEnum_t*>(ZORCALLOC(1, sizeof(objEnum_t)));
    list->objects = new_LinkedList(nullptr, 0);
    // The exclude list gets a destructor because its nodes are plain blocks that one free
    // releases. The object list has none: its entries hold further strings, and their cleanup is
    // left to objEnumDeleteEnumEntry.
    list->excludes = new_LinkedList(StandardFreeDestructor, 0);
  }
  ~EnumList() { objEnumDeleteEnumEntry(list); }
  // With alt given, names are read from alt and path becomes the destination root. With alt empty,
  // altLocation stays null and names are read from path.
  void add(const std::string& path, const std::string& pattern, bool recursive, unsigned char attr = 0,
           const std::string& alt = "") {
    auto* f = static_cast<objEnumFile_t*>(ZORCALLOC(1, sizeof(objEnumFile_t)));
    f->path = enumDup(path);
    f->fileSpec = enumDup(pattern);
    f->recursive = recursive ? 1 : 0;
    f->attribute = attr;
    if (!alt.empty()) f->altLocation = enumDup(alt);
    list->objects->llInsertAtBottom(list->objects, f);
  }
  void exclude(const std::string& pattern) {
    // The pattern compiles into an array of 32-bit words, which gives it word alignment. The
    // capacity is in bytes, hence the division by 4.
    std::vector<int32_t> words(MX_PATTERN_CAPACITY / 4);
    int used = 0;
    specialchars set;
    mxSetSpecialChars(12, &set);
    // A failed assertion returns from this helper only; the calling test is marked as failed but
    // goes on without the pattern.
    ASSERT_EQ(mxCompile(reinterpret_cast<const unsigned char*>(pattern.c_str()), words.data(), MX_PATTERN_CAPACITY,
                        &used, set, MX_MODE_STANDARD),
              0);
    // Only the used bytes are kept, in a block that passes to the exclude list.
    void* block = ZORMALLOC(static_cast<size_t>(used));
    std::memcpy(block, words.data(), static_cast<size_t>(used));
    list->excludes->llInsertAtBottom(list->excludes, block);
  }
};

// A volume list of (volume, snapshot volume) nodes.
struct EnumVolumes {
  std::vector<kvtSnapVolumeList_t> nodes;
  LinkedList_t* list;
  // The vector gets its full size up front because the list stores pointers to its elements;
  // growing it later would leave those pointers dangling.
  EnumVolumes(std::initializer_list<std::pair<std::string, std::string>> init) : nodes(init.size()) {
    const std::vector<std::pair<std::string, std::string>> v(init);
    list = new_LinkedList(nullptr, 0);
    for (size_t i = 0; i < v.size(); ++i) {
      nodes[i] = {};
      nodes[i].volumeName = enumDup(v[i].first);
      nodes[i].targetName = enumDup(v[i].second);
      list->llInsertAtBottom(list, &nodes[i]);
    }
  }
  ~EnumVolumes() {
    // The nodes are vector elements, so only the strings they hold may be freed here, never the
    // nodes themselves.
    for (auto& n : nodes) freeSnapList(&n, 0);
    delete_LinkedList(list);
  }
};

// Runs one complete scan on a fresh handle, so the same object list can be scanned again after a
// change. lastRc receives the code that ended the loop, RC_NO_MORE when the names ran out. volume
// receives what the last fetch left in vol, or an empty string if nothing was written there.
std::vector<std::string> enumAll(objEnum_t* objects, LinkedList_t* volumes, int* lastRc,
                                 std::vector<int>* attrs = nullptr, std::string* volume = nullptr) {
  objEnumScanHandle_t* h = nullptr;
  EXPECT_EQ(objEnumScanBegin(&h, volumes), 0);
  std::vector<std::string> out;
  char name[OBJENUM_NAME_BUF], vol[OBJENUM_NAME_BUF] = "";
  unsigned char attr = 0;
  int rc;
  while ((rc = objEnumGetNextObj(h, objects, name, vol, &attr)) == 0) {
    out.push_back(name);
    if (attrs) attrs->push_back(attr);
  }
  *lastRc = rc;
  if (volume) *volume = vol;
  objEnumScanEnd(h);
  return out;
}

void enumTouch(const std::string& p) { std::ofstream(p) << "x"; }

class ObjEnum : public ::testing::Test {
 protected:
  void SetUp() override {
    root = dir.path() + "/data";
    // The empty first entry creates the root itself, which has to exist before its subfolders.
    for (const char* d : {"", "/sub", "/tmp", "/empty"}) mkdir((root + d).c_str(), 0755);
    for (const char* f : {"/a.log", "/b.txt", "/sub/c.log", "/tmp/x.log"}) enumTouch(root + f);
  }
  dbtest::TempDir dir;
  std::string root;
};

TEST_F(ObjEnum, RecursiveWildcardGivesTheEnumerationLessTheExcluded) {
  LinkedList_t* expect = nullptr;
  // The expected names come from the enumeration the platform layer gives, so the comparison below
  // also fixes their order without assuming how the file system sorts them.
  ASSERT_EQ(psFileEnumEntries(root.c_str(), "*.log", 1, &expect, PS_ENUM_FILES), 0);
  std::vector<std::string> want;
  for (llNode_t* n = expect->llGetNextItem(expect, nullptr); n; n = expect->llGetNextItem(expect, n)) {
    const std::string p = static_cast<psEnumEntry_t*>(expect->llGetData(expect, n))->path;
    if (p.rfind(root + "/tmp/", 0) != 0) want.push_back(p);
  }
  delete_LinkedList(expect);
  // a.log and sub/c.log remain once tmp/x.log is dropped. The count keeps an empty enumeration
  // from matching an empty scan.
  ASSERT_EQ(want.size(), 2u);

  EnumList l;
  l.add(root, "*.log", true, 7);
  l.add(root + "/empty", "*.none", false, 8);  // nothing matches: skipped, no error
  l.add(root, "b.txt", false, 9);              // no wildcard: the one name
  l.exclude(root + "/tmp/*");
  int rc = 0;
  std::vector<int> attrs;
  const auto got = enumAll(l.list, nullptr, &rc, &attrs);
  EXPECT_EQ(rc, RC_NO_MORE);
  std::vector<std::string> all = want;
  all.push_back(root + "/b.txt");
  EXPECT_EQ(got, all);
  // The attribute travels from the list entry to its names: 7 for the two wildcard hits, 9 for
  // b.txt, and no 8 because that entry matched nothing.
  EXPECT_EQ(attrs, (std::vector<int>{7, 7, 9}));
}

// A volume holds a name only at a "/" boundary: the longest such volume wins.
TEST_F(ObjEnum, VolumeMatchIsTheLongestVolumeAtAComponentBoundary) {
  // /database/x begins with the text /data, but the next character is b and not a slash, so it
  // falls back to the root volume. The volume /data/sub/ includes its slash, so the rest of
  // /data/sub/z is z, while /data leaves /x with the slash. /DATA/y shows that case is ignored and
  // that the volume comes back in the list's spelling.
  EnumVolumes v({{"/", "/snap/root"}, {"/data", "/snap/data"}, {"/data/sub/", "/snap/sub"}});
  struct {
    const char* name;
    int rc;
    const char* volume;
    const char* rest;
  } rows[] = {{"/data/x", 0, "/data", "/x"},
              {"/database/x", 0, "/", "database/x"},
              {"/data2", 0, "/", "data2"},
              {"/DATA/y", 0, "/data", "/y"},
              {"/data", 0, "/data", ""},
              {"/data/sub/z", 0, "/data/sub/", "z"},
              {"/data/subway", 0, "/data", "/subway"},
              {"/other", 0, "/", "other"}};
  for (const auto& r : rows) {
    char vol[OBJENUM_NAME_BUF], snap[OBJENUM_NAME_BUF], rest[OBJENUM_NAME_BUF];
    std::string n = r.name;
    ASSERT_EQ(GetBestVolumeMatch(n.data(), v.list, vol, snap, rest), r.rc) << r.name;
    EXPECT_STREQ(vol, r.volume) << r.name;
    EXPECT_STREQ(rest, r.rest) << r.name;
  }
  // With no root volume in the list there is nothing to fall back to, so the same kind of name now
  // gives RC_NO_VOLUME_MATCH.
  EnumVolumes dataOnly({{"/data", "/snap/data"}});
  char vol[OBJENUM_NAME_BUF], snap[OBJENUM_NAME_BUF], rest[OBJENUM_NAME_BUF];
  char other[] = "/other", longer[] = "/database/x";
  EXPECT_EQ(GetBestVolumeMatch(other, dataOnly.list, vol, snap, rest), RC_NO_VOLUME_MATCH);
  EXPECT_EQ(GetBestVolumeMatch(longer, dataOnly.list, vol, snap, rest), RC_NO_VOLUME_MATCH);
  EXPECT_EQ(GetBestVolumeMatch(other, nullptr, vol, snap, rest), RC_INVALID_PARM);
}

TEST_F(ObjEnum, AlternateVolumeScanReadsFromTheSnapshotVolume) {
  // The snapshot volume is another folder with the same tree.
  const std::string snapRoot = dir.path() + "/snapvol";
  mkdir(snapRoot.c_str(), 0755);
  mkdir((snapRoot + "/sub").c_str(), 0755);
  enumTouch(snapRoot + "/sub/c.log");
  EnumVolumes v({{root, snapRoot}});
  EnumList l;
  l.list->altVolumeScan = 1;
  l.list->resolveByPath = 1;
  // The object is named on the original volume, where sub/c.log exists too, so only the prefix of
  // the result shows which tree was read.
  l.add(root + "/sub", "*.log", false);
  int rc = 0;
  std::string volume;
  EXPECT_EQ(enumAll(l.list, v.list, &rc, nullptr, &volume), (std::vector<std::string>{snapRoot + "/sub/c.log"}));
  EXPECT_EQ(rc, RC_NO_MORE);
  EXPECT_EQ(volume, root);

  // Excluded by the name on the original volume.
  l.exclude(root + "/sub/*");
  EXPECT_TRUE(enumAll(l.list, v.list, &rc).empty());
  EXPECT_EQ(rc, RC_NO_MORE);

  // Without a volume list the scan is refused.
  EXPECT_TRUE(enumAll(l.list, nullptr, &rc).empty());
  EXPECT_EQ(rc, RC_INVALID_PARM);
}

// The snapshot volume that holds a handed-out name is found at a "/" boundary too: a
// snapshot volume whose name is only a text prefix of another's does not take its names.
TEST_F(ObjEnum, ExclusionTakesTheSnapshotVolumeThatHoldsTheName) {
  const std::string snapRoot = dir.path() + "/snap", snapLong = dir.path() + "/snapshot";
  for (const std::string& d : {snapRoot, snapLong, snapLong + "/sub"}) mkdir(d.c_str(), 0755);
  enumTouch(snapLong + "/sub/c.log");
  // The first snapshot name is a text prefix of the second, and its volume comes first in the
  // list, so a plain prefix search would stop at the wrong one.
  EnumVolumes v({{"/vol/a", snapRoot}, {"/vol/b", snapLong}});
  EnumList l;
  l.list->altVolumeScan = 1;
  l.list->resolveByPath = 1;
  l.add("/vol/b/sub", "*.log", false);
  // Read as under /vol/a the name would be /vol/a/shot/sub/c.log.
  l.exclude("/vol/a/shot/sub/*");
  int rc = 0;
  EXPECT_EQ(enumAll(l.list, v.list, &rc), (std::vector<std::string>{snapLong + "/sub/c.log"}));
  EXPECT_EQ(rc, RC_NO_MORE);
  // Under its own volume it is /vol/b/sub/c.log.
  l.exclude("/vol/b/sub/*");
  EXPECT_TRUE(enumAll(l.list, v.list, &rc).empty());
  EXPECT_EQ(rc, RC_NO_MORE);
}

TEST_F(ObjEnum, SecondFormNamesTheSourceAndTheDestination) {
  EnumList l;
  // The destination folder is never created; the scan reads from the alternate location and only
  // composes the destination name.
  l.add("/restore/here", "*.log", false, 0, root);
  objEnumScanHandle_t* h = nullptr;
  ASSERT_EQ(objEnumScanBegin(&h, nullptr), 0);
  char src[OBJENUM_NAME_BUF], dst[OBJENUM_NAME_BUF], vol[OBJENUM_NAME_BUF] = "";
  ASSERT_EQ(objEnumGetNextObj(h, l.list, src, dst, vol), 0);
  EXPECT_EQ(std::string(src), root + "/a.log");
  EXPECT_STREQ(dst, "/restore/here/a.log");
  EXPECT_EQ(objEnumGetNextObj(h, l.list, src, dst, vol), RC_NO_MORE);
  objEnumScanEnd(h);
}

TEST_F(ObjEnum, SecondFormGivesAnObjectWithoutAPathNoDestination) {
  EnumList l;
  l.add("", "*.log", false, 0, root);
  objEnumScanHandle_t* h = nullptr;
  ASSERT_EQ(objEnumScanBegin(&h, nullptr), 0);
  // dst starts as x so that the empty string checked below must have been written by the call.
  char src[OBJENUM_NAME_BUF], dst[OBJENUM_NAME_BUF] = "x", vol[OBJENUM_NAME_BUF] = "";
  ASSERT_EQ(objEnumGetNextObj(h, l.list, src, dst, vol), 0);
  EXPECT_EQ(std::string(src), root + "/a.log");
  EXPECT_STREQ(dst, "") << "not the name it is read from";
  objEnumScanEnd(h);
}

// A volume named by its identifier is reported when the second form hands it out.
TEST_F(ObjEnum, SecondFormReportsAVolumeNamedByItsIdentifier) {
  const std::string snapRoot = dir.path() + "/snapid";
  mkdir(snapRoot.c_str(), 0755);
  enumTouch(snapRoot + "/c.log");
  // The second row is the control: an ordinary path as volume name must not produce the message.
  const struct {
    std::string volume;
    bool reported;
  } rows[] = {{"\\\\?\\Volume{0a1b}", true}, {root, false}};
  ASSERT_NO_FATAL_FAILURE(standintest::LoadCatalogueOnce());
  for (const auto& r : rows) {
    // A trace object for each row, declared inside the loop, ends before the next row starts its
    // own.
    TestTraceFile trace("SNAPSHOT");
    ASSERT_TRUE(trace.ok());
    EnumVolumes v({{r.volume, snapRoot}});
    EnumList l;
    l.list->altVolumeScan = 1;
    l.list->resolveByPath = 1;
    l.add(r.volume, "*.log", false);
    objEnumScanHandle_t* h = nullptr;
    ASSERT_EQ(objEnumScanBegin(&h, v.list), 0);
    char src[OBJENUM_NAME_BUF], dst[OBJENUM_NAME_BUF], vol[OBJENUM_NAME_BUF] = "";
    ASSERT_EQ(objEnumGetNextObj(h, l.list, src, dst, vol), 0);
    EXPECT_EQ(std::string(src), snapRoot + "/c.log");
    EXPECT_EQ(std::string(vol), r.volume);
    objEnumScanEnd(h);
    const std::string want = "The volume " + r.volume + " is named by its volume identifier.";
    EXPECT_EQ(trace.text().find(want) != std::string::npos, r.reported) << trace.text();
  }
}

TEST_F(ObjEnum, SecondFormGivesEveryNameOfAnExpansionItsDestination) {
  EnumList l;
  l.add("/restore/here", "*.log", true, 0, root);
  objEnumScanHandle_t* h = nullptr;
  ASSERT_EQ(objEnumScanBegin(&h, nullptr), 0);
  char src[OBJENUM_NAME_BUF], dst[OBJENUM_NAME_BUF], vol[OBJENUM_NAME_BUF] = "";
  std::vector<std::string> dests;
  while (objEnumGetNextObj(h, l.list, src, dst, vol) == 0) {
    const std::string s(src), d(dst);
    ASSERT_EQ(s.rfind(root, 0), 0u) << s;
    // The part after the source root is appended to the destination, so root/sub/c.log becomes
    // /restore/here/sub/c.log and the folder levels survive.
    EXPECT_EQ(d, "/restore/here" + s.substr(root.size()));
    dests.push_back(d);
  }
  objEnumScanEnd(h);
  // Sorted because the order of the enumeration is not what this test checks.
  std::sort(dests.begin(), dests.end());
  EXPECT_EQ(dests, (std::vector<std::string>{"/restore/here/a.log", "/restore/here/sub/c.log",
                                             "/restore/here/tmp/x.log"}));
}

std::string enumRead(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(ObjEnum, AuditFileNamesTheSnapshotVolumes) {
  EnumVolumes v({{"/data", "/snap/data"}, {"/other", ""}});
  const std::string audit = dir.path() + "/audit.txt";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // rewrite opens the file.
  std::ofstream(audit) << "/data/a\n/other/b\n/data\n/data/sub/c\n";
  // The call takes a writable char pointer, so the path is passed from a string of its own.
  std::string p = audit;
  ASSERT_EQ(objEnumAuditFileSub(p.data(), v.list), 0);
  EXPECT_EQ(enumRead(audit), "/snap/data/a\n/snap/data\n/snap/data/sub/c\n")
      << "a line of a volume without a snapshot volume is dropped";
  struct stat st;
  EXPECT_NE(stat((audit + ".tmp").c_str(), &st), 0) << "the copy is removed";

  // A line no volume holds ends the rewrite with 105: the lines before it are written and
  // the first content stays under the copy's name.
  const std::string content = "/data/a\n/database/d\n/data/x\n";
  // The second line matches no volume because /data is followed by b. The third would match but is
  // never reached, so the output holds one line while the .tmp copy keeps the three.
  std::ofstream(audit) << content;
  EXPECT_EQ(objEnumAuditFileSub(p.data(), v.list), RC_NO_VOLUME_MATCH);
  EXPECT_EQ(enumRead(audit), "/snap/data/a\n");
  EXPECT_EQ(enumRead(audit + ".tmp"), content);
  std::string missing = dir.path() + "/none.txt";
  EXPECT_EQ(objEnumAuditFileSub(missing.data(), v.list), RC_NOT_FOUND);
}

TEST(ObjEnumVolumes, SearchIgnoresCase) {
  kvtSnapVolumeList_t e = {};
  // The name is a string literal, so this entry must not go through freeSnapList.
  e.volumeName = const_cast<char*>("/Data");
  char same[] = "/data", other[] = "/zzz", before[] = "/a";
  EXPECT_EQ(SearchOnVolume(&e, same), DS_CMP_EQUAL);
  // The result places the entry relative to the searched name, not the reverse: /Data sorts before
  // /zzz, so the answer is less.
  EXPECT_EQ(SearchOnVolume(&e, other), DS_CMP_LESS);
  EXPECT_EQ(SearchOnVolume(&e, before), DS_CMP_GREATER);
}

}  // namespace
