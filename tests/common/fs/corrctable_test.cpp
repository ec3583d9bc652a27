// Client file-system table: filled from the real mount table, look-ups, kinds,
// duplicate labels of removable media and virtual file spaces (by fixture).
#include <gtest/gtest.h>

#include <mntent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "common/ba/journal/jnlclient.h"
#include "common/filem/fmname.h"
#include "common/fs/corrctable.h"
#include "common/unx/fs/psmnt.h"
#include "common/ut/base/rc.h"
// A header sees only the macros defined ahead of its include, so the catalogue directory has to be
// set before the fixture header is read.
#define ZOR_TEST_NLS_DIR ZOR_NLS_DIR
#include "tests/common/nls/msg/nls_fixture.h"

namespace {

// Builds a record by hand, so that a table entry can be made without any such mount on the host.
// The memset leaves Remote, Removable, isVmp, fsIsMSDfs and driveLetterKnown at 0, so a record
// taken as it comes counts as a plain local file system, and a test switches on only the flag it
// is about.
fioStatFSInfo fixedInfo(const char* name, const char* type) {
  fioStatFSInfo i;
  memset(&i, 0, sizeof i);
  i.dirDelimiter = '/';
  i.hasOwnName = 1;
  i.volumeKnown = 1;
  i.bIsFSCaseSensitive = 1;
  i.basicType = FS_BASIC_UFS;
  // The "%s" format keeps a percent sign in a name from being read as a conversion, and the size
  // bound cuts a long name and still terminates it.
  snprintf(i.fsName, sizeof i.fsName, "%s", name);
  snprintf(i.fsTypeName, sizeof i.fsTypeName, "%s", type);
  return i;
}

// Gives each test a new, empty table on top of the message set-up of NlsTest. Tests fill it either
// from the mount table with ctGetTable or entry by entry with add(), then read the entries back
// through the ctGet functions. Entry pointers belong to the table, and file-name objects belong to
// the fixture.
class CorrCTableTest : public NlsTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(start("C"), 0);
    table = new_CorrCTable();
    ASSERT_NE(table, nullptr);
  }
  // The table goes before the file-name objects that were handed to it, and the base fixture's
  // part comes last, the reverse of SetUp.
  void TearDown() override {
    delete_CorrCTable(table);
    for (fileSpec_t* s : fspecs) fmDeleteFileSpec(s);
    NlsTest::TearDown();
  }
  // Keeps the object in fspecs, so a test can pass fspec("/") straight into a call and never
  // delete it. The pointer stays good until TearDown.
  fileSpec_t* fspec(const char* fs) {
    fileSpec_t* s = fmNewFileSpec(fs, "", "");
    fspecs.push_back(s);
    return s;
  }
  // Adds one entry by hand and returns the pointer AddCorrItem stored. EXPECT is used since the
  // ASSERT macros cannot return from a function with a result; after a failure the caller gets
  // null unless the call set id. The final argument 0 enters the file system as not journaled; the
  // case-sensitivity test passes 1 there and reads 1 back from ctIsJournaled.
  _CorrCInfo* add(const char* access, fioStatFSInfo info) {
    _CorrCInfo* id = nullptr;
    EXPECT_EQ(table->AddCorrItem(fspec(access), info, &id, 0), 0) << access;
    return id;
  }
  // Starts as null because gtest runs TearDown even when an ASSERT in SetUp fails before the table
  // is made.
  corrCTable_t* table = nullptr;
  std::vector<fileSpec_t*> fspecs;
};

// Every mount point of the host whose information can be read is one entry, named
// by its mount point, and "/" is among them.
TEST_F(CorrCTableTest, FilledFromTheRealMountTable) {
  // Null puts the path back to the default, /proc/self/mounts, which is also the list read
  // independently below.
  psMntSetTablePath(nullptr);
  ASSERT_EQ(table->ctGetTable(ZMNT_ALL), 0);
  std::set<std::string> mounted;
  // The set folds several mounts on one directory into one name, which is enough for a membership
  // test.
  FILE* f = setmntent("/proc/self/mounts", "r");
  ASSERT_NE(f, nullptr);
  while (struct mntent* m = getmntent(f)) mounted.insert(m->mnt_dir);
  endmntent(f);

  ASSERT_GT(table->ctGetNumEntries(), 0u);
  bool sawRoot = false;
  uint32_t walked = 0;
  // Null asks for the first entry, and passing an entry back asks for the one after it. Null as
  // the answer ends the walk.
  for (_CorrCInfo* e = table->ctGetNextItem(nullptr, CT_KIND_ALL); e; e = table->ctGetNextItem(e, CT_KIND_ALL)) {
    walked++;
    EXPECT_EQ(ctGetcorrCID(e), e);
    // Checked in one direction only: an entry must be a mount of the host, while a mount without
    // an entry passes, since its information may not have been readable.
    EXPECT_TRUE(mounted.count(ctGetFilespaceName(e))) << ctGetFilespaceName(e);
    EXPECT_STREQ(ctGetFilespaceAccess(e), ctGetFilespaceName(e));
    EXPECT_EQ(ctIsJournaled(e), 0);
    EXPECT_EQ(ctGetAssociatedFsID(e), 0u);
    if (strcmp(ctGetFilespaceName(e), "/") == 0) {
      sawRoot = true;
      EXPECT_EQ(e->remote, 0);
      EXPECT_EQ(table->ctFindItem(nullptr, "/", nullptr), e);
    }
  }
  EXPECT_TRUE(sawRoot);
  // An upper bound only: the walk may visit fewer entries than the count holds, but not more.
  EXPECT_LE(walked, table->ctGetNumEntries());

  // A second fill empties the table first.
  uint32_t n = table->ctGetNumEntries();
  // Server and node are named this time. The same count is expected, so the names must not change
  // which file systems are taken in. The comparison also relies on the host's mounts staying as
  // they are between the two fills.
  ASSERT_EQ(table->ctGetTable(ZMNT_ALL, "server", "node"), 0);
  EXPECT_EQ(table->ctGetNumEntries(), n);
}

// A mount table that lists nothing gives no mount list: 102.
TEST_F(CorrCTableTest, AnEmptyMountTableGivesNoMemory) {
  // Opening with "w" and closing at once leaves a file of zero bytes: the table can be opened but
  // has no line in it.
  const std::string empty = ::testing::TempDir() + "/corrct-empty-mtab";
  FILE* f = fopen(empty.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fclose(f);
  psMntSetTablePath(empty.c_str());
  EXPECT_EQ(table->ctGetTable(ZMNT_ALL), 102);
  // The path is set by a free function and outlives this test's table, so it goes back to the
  // default before the file is removed.
  psMntSetTablePath(nullptr);
  remove(empty.c_str());
}

// Two different file-name objects for "/" must lead to one entry: the first call adds it, the
// second finds it by name, and the count stays at 1.
TEST_F(CorrCTableTest, CheckAddFindsOrAddsTheFileSystemOfAName) {
  _CorrCInfo* id = nullptr;
  fileSpec_t* s = fspec("/");
  ASSERT_EQ(table->ctCheckAddFileSpace(s, &id), 0);
  ASSERT_NE(id, nullptr);
  // The entry is also noted in the file-name object itself, not only handed back through the
  // pointer argument.
  EXPECT_EQ(s->corrEntry, id);
  EXPECT_EQ(table->ctGetNumEntries(), 1u);
  _CorrCInfo* again = nullptr;
  ASSERT_EQ(table->ctCheckAddFileSpace(fspec("/"), &again), 0);
  EXPECT_EQ(again, id);
  EXPECT_EQ(table->ctGetNumEntries(), 1u);
  // A name that is no file system is refused with its own code instead of getting an entry.
  EXPECT_EQ(table->ctCheckAddFileSpace(fspec("/no/such/file/system"), &again), RC_CT_FS_NOT_FOUND);
}

// Adding the second CD has to go back and mark the first as well, so the flags are read only after
// all three calls. The third entry has the label BACKUPS too but is not removable, and so stays at
// 0.
TEST_F(CorrCTableTest, RemovableMediaWithOneLabelAreMarkedAsDuplicates) {
  fioStatFSInfo cd = fixedInfo("BACKUPS", "HSFS");
  cd.Removable = 1;
  cd.basicType = FS_BASIC_CDROM;
  _CorrCInfo* a = add("/media/cd0", cd);
  _CorrCInfo* b = add("/media/cd1", cd);
  _CorrCInfo* c = add("/export/fixed", fixedInfo("BACKUPS", "UFS"));
  EXPECT_EQ(a->dupName, 1);
  EXPECT_EQ(b->dupName, 1);
  EXPECT_EQ(c->dupName, 0);
  // Starting from a, the search passes over a itself and gives the other removable entry with that
  // label.
  EXPECT_EQ(table->CheckDupFSNameEntryInCorrT(a, nullptr, CT_KIND_ALL), b);
}

// One entry can belong to several kinds. The USB entry is both removable and a virtual mount
// point, so it is listed as local and as removable, while the CD, removable only, is missing from
// the local list. Under CT_KIND_ALL the USB entry still appears just once.
TEST_F(CorrCTableTest, KindsOfTheMask) {
  fioStatFSInfo nfs = fixedInfo("/net/data", "NFS");
  nfs.Remote = 1;
  fioStatFSInfo cd = fixedInfo("/media/cd", "HSFS");
  cd.Removable = 1;
  fioStatFSInfo usb = fixedInfo("/media/usb", "PCFS");
  usb.Removable = 1;
  usb.isVmp = 1;  // a removable virtual mount point keeps its mount path
  snprintf(usb.mountPath, sizeof usb.mountPath, "/media/usb");
  _CorrCInfo* local = add("/", fixedInfo("/", "UFS"));
  _CorrCInfo* remote = add("/net/data", nfs);
  _CorrCInfo* removable = add("/media/cd", cd);
  _CorrCInfo* mountedUsb = add("/media/usb", usb);
  struct Row {
    uint32_t kinds;
    std::vector<_CorrCInfo*> want;
  } rows[] = {{CT_KIND_LOCAL, {local, mountedUsb}},
              {CT_KIND_REMOTE, {remote}},
              {CT_KIND_REMOVABLE, {removable, mountedUsb}},
              {CT_KIND_ALL, {local, remote, removable, mountedUsb}}};
  // Comparing whole vectors checks the order too: entries come out in the order in which they were
  // added.
  for (const Row& r : rows) {
    std::vector<_CorrCInfo*> got;
    for (_CorrCInfo* e = table->ctGetNextItem(nullptr, r.kinds); e; e = table->ctGetNextItem(e, r.kinds))
      got.push_back(e);
    EXPECT_EQ(got, r.want) << "kinds " << r.kinds;
  }
}

// The Dfs flag comes from the information; the Dfs kind asks for it only where the
// system-information record says the platform has such volumes (not here).
TEST_F(CorrCTableTest, TheDfsFlagIsTheInformations) {
  fioStatFSInfo dfs = fixedInfo("/dfs", "UFS");
  dfs.fsIsMSDfs = 1;
  _CorrCInfo* e = add("/dfs", dfs);
  _CorrCInfo* plain = add("/", fixedInfo("/", "UFS"));
  EXPECT_EQ(e->isDfs, 1);
  EXPECT_EQ(plain->isDfs, 0);
  // The kind finds nothing although e has isDfs set. The same entry is the first local one in the
  // next check, so the flag does not take it out of the local kind.
  EXPECT_EQ(table->ctGetNextItem(nullptr, CT_KIND_DFS), nullptr);
  EXPECT_EQ(table->ctGetNextItem(nullptr, CT_KIND_LOCAL), e);
}

// Whether "/DATA" finds "/data" is decided by the flag of the stored entry, not by the caller: 0
// in the record makes it match, 1 does not. The rule is checked for either text argument of
// ctFindItem.
TEST_F(CorrCTableTest, LookUpsFollowTheEntrysCaseSensitivity) {
  fioStatFSInfo ci = fixedInfo("/data", "PCFS");
  ci.bIsFSCaseSensitive = 0;
  _CorrCInfo* insensitive = add("/data", ci);
  EXPECT_EQ(table->ctFindItem(nullptr, "/DATA", nullptr), insensitive);
  EXPECT_EQ(table->ctFindItem(nullptr, nullptr, "/DATA"), insensitive);

  // The second entry has the same name and needs a table of its own. Beside the insensitive entry,
  // a look-up of "/DATA" would find that one and prove nothing.
  corrCTable_t* other = new_CorrCTable();
  ASSERT_NE(other, nullptr);
  _CorrCInfo* id = nullptr;
  ASSERT_EQ(other->AddCorrItem(fspec("/data"), fixedInfo("/data", "UFS"), &id, 1), 0);
  EXPECT_EQ(other->ctFindItem(nullptr, "/DATA", nullptr), nullptr);
  EXPECT_EQ(other->ctFindItem(nullptr, "/data", nullptr), id);
  EXPECT_EQ(ctIsJournaled(id), 1);
  // A correlation id is returned as it is, even one of another table.
  EXPECT_EQ(table->ctFindItem(id, nullptr, nullptr), id);
  // With no id and no text there is nothing to look for, and the answer is null rather than the
  // first entry.
  EXPECT_EQ(table->ctFindItem(nullptr, nullptr, nullptr), nullptr);
  // The fixture deletes only its own table. The entry behind id goes with this one, so id is not
  // to be used after this line.
  delete_CorrCTable(other);
}

// The name is chosen in steps. With volumeKnown 0 it is NO-VOLUME, and a known drive letter D
// makes it NO-VOLUME-D. With the volume known but hasOwnName 0 it is NO-LABEL, even though the
// record carries "/x" as its fsName.
TEST_F(CorrCTableTest, NamesOfFileSystemsWithoutANameOfTheirOwn) {
  fioStatFSInfo noVol = fixedInfo("", "UFS");
  noVol.volumeKnown = 0;
  fioStatFSInfo letter = noVol;
  letter.driveLetterKnown = 1;
  letter.driveLetter = 'D';
  fioStatFSInfo noName = fixedInfo("/x", "UFS");
  noName.hasOwnName = 0;
  EXPECT_STREQ(ctGetFilespaceName(add("/a", noVol)), "NO-VOLUME");
  EXPECT_STREQ(ctGetFilespaceName(add("/b", letter)), "NO-VOLUME-D");
  _CorrCInfo* e = add("/c", noName);
  EXPECT_STREQ(ctGetFilespaceName(e), "NO-LABEL");
  EXPECT_EQ(e->volumeLabel, nullptr);
}

TEST_F(CorrCTableTest, VirtualFileSpaces) {
  struct Row {
    const char* what;
    uint32_t serverNameSpace;
    uint32_t sysObjType;
    const char* type;
    const char* name;
    uint32_t basic;
  } rows[] = {{"plain", 0, 0, "KVTVFS", "/vfs/mine", 0x30},
              {"server side", 1, 0, "SYSTEM", "NO-LABEL", 0x30},
              {"writer", 0, 0x4000000, "VSS", "NO-LABEL", 0x38}};
  // The record is derived from the object: with both fields 0 the type is KVTVFS, with
  // serverNameSpace 1 it is SYSTEM, and with the object type of the last row it is VSS with
  // another basicType. The entry's name follows that type: only the KVTVFS row takes its access
  // path, the others get NO-LABEL.
  for (const Row& r : rows) {
    fileSpec_t* s = fspec("/vfs/mine");
    // Has to come before virtualStatFS, which takes the record's fsName from this virtual name.
    fmSetVirtualFSName(s, "virtual");
    s->serverNameSpace = r.serverNameSpace;
    s->systemObjectType = r.sysObjType;
    fioStatFSInfo info;
    virtualStatFS(s, &info);
    EXPECT_STREQ(info.fsTypeName, r.type) << r.what;
    EXPECT_EQ(info.basicType, r.basic) << r.what;
    EXPECT_EQ(info.blockSize, 1024u) << r.what;
    EXPECT_STREQ(info.fsName, "virtual") << r.what;
    EXPECT_EQ(info.driveLetter, r.serverNameSpace ? '\0' : 'z') << r.what;
    info.hasOwnName = 0;  // virtual file spaces have no name of their own
    EXPECT_STREQ(ctGetFilespaceName(add("/vfs/mine", info)), r.name) << r.what;
  }
  _CorrCInfo* id = nullptr;
  fileSpec_t* s = fspec("/vfs/other");
  fmSetVirtualFSName(s, "/vfs/other");
  // No mount is needed here: the virtual name makes the call build the entry, where the unknown
  // path of the earlier test was refused.
  ASSERT_EQ(table->ctCheckAddFileSpace(s, &id), 0);
  EXPECT_STREQ(ctGetFilespaceType(id), "KVTVFS");
  char letter[3];
  ctGetDriveLetter(id, letter);
  EXPECT_EQ(std::string(letter, 3), std::string("z:\0", 3));
}

// The mount path is taken over for a virtual mount point only.
TEST_F(CorrCTableTest, TheMountPathOfAVirtualMountPoint) {
  // A null in want stands for no path at all. The second row does have a path in its record, so
  // null there shows that it was dropped, not that it was never given.
  const struct {
    const char* access;
    uint32_t isVmp;
    const char* mountPath;
    const char* want;
  } rows[] = {{"/vmp/a", 1, "/vmp/a", "/vmp/a"}, {"/plain/b", 0, "/plain/b", nullptr}};
  for (const auto& r : rows) {
    fioStatFSInfo info = fixedInfo(r.access, "UFS");
    info.isVmp = r.isVmp;
    snprintf(info.mountPath, sizeof info.mountPath, "%s", r.mountPath);
    const char* got = ctGetMountPath(add(r.access, info));
    if (r.want)
      EXPECT_STREQ(got, r.want) << r.access;
    else
      EXPECT_EQ(got, nullptr) << r.access;
  }
}

TEST_F(CorrCTableTest, DriveLetterAndSetters) {
  _CorrCInfo* e = add("/", fixedInfo("/", "UFS"));
  // Filled with x, so a byte the call leaves unwritten would show in the comparison.
  char letter[3] = {'x', 'x', 'x'};
  ctGetDriveLetter(e, letter);
  // Without a known letter the first byte is 0 and the colon still follows. As a C string that is
  // empty, so the three bytes are compared with an explicit length.
  EXPECT_EQ(std::string(letter, 3), std::string("\0:\0", 3));
  // A null entry is reported with RC_NO_MEMORY, the same code ctSetIsSnapActive gives below.
  EXPECT_EQ(table->ctSetAltName(nullptr, "a"), RC_NO_MEMORY);
  EXPECT_EQ(table->ctSetAltName(e, "alt"), 0);
  EXPECT_STREQ(ctGetAltName(e), "alt");
  EXPECT_EQ(table->ctSetAltName(e, nullptr), 0);
  EXPECT_EQ(ctGetAltName(e), nullptr);
  ctSetBIsMacHfsFS(e, 1);
  // An empty name clears the stored one and also takes back the flag set just before, so both
  // getters answer as if neither had been set.
  EXPECT_EQ(table->ctSetMacHfsFsName(e, ""), 0);
  EXPECT_EQ(ctGetBIsMacHfsFS(e), 0);
  EXPECT_EQ(ctGetMacHfsFsName(e), nullptr);
  EXPECT_EQ(table->ctSetRemoteServer(e, "filer"), 0);
  // An empty text is stored as no text: the getter gives null, not "".
  EXPECT_EQ(table->ctSetRemoteVolume(e, ""), 0);
  EXPECT_STREQ(ctGetRemoteServer(e), "filer");
  EXPECT_EQ(ctGetRemoteVolume(e), nullptr);
  EXPECT_EQ(ctSetIsSnapActive(nullptr, 1), RC_NO_MEMORY);
  EXPECT_EQ(ctSetSnapHandle(e, 7), 0);
  EXPECT_EQ(ctGetSnapHandle(e), 7u);
  EXPECT_EQ(ctGetMountPath(nullptr), nullptr);
  ctSetAssociatedFsID(e, 42);
  ctSetAssociatedFsCsType(e, 1);
  EXPECT_EQ(ctGetAssociatedFsID(e), 42u);
  EXPECT_EQ(ctGetAssociatedFsCsType(e), 1);
  // After ctRemTable the table holds nothing and is only fit for destruction.
  EXPECT_EQ(table->ctRemTable(), 0);
  // The pool handle is -1 once the pool is gone. TearDown still deletes this table, so destruction
  // has to work after ctRemTable as well.
  EXPECT_EQ(table->pool, -1);
  EXPECT_EQ(table->ctGetNumEntries(), 0u);
}


// ---- Journal step -------------------------------------------------------------------

namespace jnlfake {

// The scripted reply for "/": the return code of the contact call and the state it writes.
struct Answer {
  int rc, state;
};
Answer gRoot{0, 0};
// Shared by the plain functions below, which have no object to keep counts in. The fixture's SetUp
// resets the counters but not gRoot, so a test sets gRoot before it fills the table.
int gSignons = 0, gCloses = 0, gContacts = 0;
bool gSignonFails = false;
// Made-up addresses that are compared and never dereferenced. They differ, so a test can tell a
// connection the fill opened from one its caller passed in.
Comm_p* const kOwn = reinterpret_cast<Comm_p*>(0x1000);
Comm_p* const kCallers = reinterpret_cast<Comm_p*>(0x2000);
Comm_p* gLastConn = nullptr;

// Counts the attempt even when it is told to fail, so a test can tell a refused sign-on from one
// that was never tried.
Comm_p* signon(Comm_p*) {
  gSignons++;
  return gSignonFails ? nullptr : kOwn;
}
// Plays the daemon's answer for one file system and checks on the way that the names given to
// ctGetTable arrive here unchanged.
int contact(Comm_p* c, const char* server, const char* node, fileSpec_t* fs, int whole, int* state) {
  gContacts++;
  gLastConn = c;
  EXPECT_STREQ(server, "SRV");
  EXPECT_STREQ(node, "NODE1");
  EXPECT_EQ(whole, 0);
  EXPECT_EQ(*state, JNL_INACTIVE);  // the state starts at 2
  // The state is written even when rc is -1. A caller that looked at the state without the code
  // would take the failed answer for a valid journal.
  if (strcmp(fs->fs, "/") == 0) {
    *state = gRoot.state;
    return gRoot.rc;
  }
  *state = JNL_NOT_JOURNALED;
  return 0;
}
// Accepts only the connection that signon gave out, so closing a caller's connection would fail
// the test.
int close(Comm_p* c) {
  EXPECT_EQ(c, kOwn);
  gCloses++;
  return 0;
}
const jnlClientFuncs_t kFuncs = {signon, contact, close, nullptr, nullptr};

}  // namespace jnlfake

// Installs the fake journal client over the table fixture and fills from the host's real mounts.
// Only "/" gets the scripted answer, and the other file systems are answered as not journaled.
class CorrCTableJournal : public CorrCTableTest {
 protected:
  void SetUp() override {
    CorrCTableTest::SetUp();
    psMntSetTablePath(nullptr);
    jnlfake::gSignons = jnlfake::gCloses = jnlfake::gContacts = 0;
    jnlfake::gSignonFails = false;
    jnlInstallClient(&jnlfake::kFuncs);
  }
  // The client is taken out again so that later tests in this process run without one, as the last
  // test of this group needs.
  void TearDown() override {
    jnlInstallClient(nullptr);
    CorrCTableTest::TearDown();
  }
  // Looks the entry up afresh, because each fill empties the table and earlier entry pointers are
  // gone. The -1 for a missing entry matches neither expected value.
  int rootJournaled() {
    _CorrCInfo* e = table->ctFindItem(nullptr, "/", nullptr);
    EXPECT_NE(e, nullptr);
    return e ? ctIsJournaled(e) : -1;
  }
  // Adds up the flags, so a single wrongly marked file system makes the result differ from 0.
  int othersJournaled() {
    int n = 0;
    for (_CorrCInfo* e = table->ctGetNextItem(nullptr, CT_KIND_ALL); e; e = table->ctGetNextItem(e, CT_KIND_ALL))
      if (strcmp(ctGetFilespaceName(e), "/") != 0) n += ctIsJournaled(e);
    return n;
  }
};

// Valid, invalid but active and inactive journals count as journaled; "not journaled"
// and a daemon that did not answer do not.
TEST_F(CorrCTableJournal, StatesOfTheDaemon) {
  // The last row pairs a good state with rc -1 and expects 0: the code has to be looked at before
  // the state.
  const struct {
    jnlfake::Answer root;
    int want;
  } rows[] = {{{0, JNL_VALID}, 1}, {{0, JNL_INVALID_ACTIVE}, 1}, {{0, JNL_INACTIVE}, 1},
              {{0, JNL_NOT_JOURNALED}, 0}, {{-1, JNL_VALID}, 0}};
  for (const auto& r : rows) {
    jnlfake::gRoot = r.root;
    ASSERT_EQ(table->ctGetTable(ZMNT_ALL, "SRV", "NODE1"), 0);
    EXPECT_EQ(rootJournaled(), r.want) << "rc " << r.root.rc << " state " << r.root.state;
    EXPECT_EQ(othersJournaled(), 0);
  }
  // Each fill signed on, asked for every file system it read, and closed once.
  EXPECT_EQ(jnlfake::gSignons, 5);
  // One per row of the five. The contact count is only a lower bound, since it depends on how many
  // file systems the host has.
  EXPECT_EQ(jnlfake::gCloses, 5);
  EXPECT_GE(jnlfake::gContacts, 5);
  EXPECT_EQ(jnlfake::gLastConn, jnlfake::kOwn);
}

// Neither a sign-on nor a close may happen: the connection stays the caller's to close after the
// fill.
TEST_F(CorrCTableJournal, TheCallersConnectionIsUsedAndKept) {
  jnlfake::gRoot = {0, JNL_VALID};
  ASSERT_EQ(table->ctGetTable(ZMNT_ALL, "SRV", "NODE1", jnlfake::kCallers), 0);
  EXPECT_EQ(rootJournaled(), 1);
  EXPECT_EQ(jnlfake::gSignons, 0);
  EXPECT_EQ(jnlfake::gCloses, 0);
  EXPECT_EQ(jnlfake::gLastConn, jnlfake::kCallers);
}

TEST_F(CorrCTableJournal, NoDaemonOrNoNamesLeavesTheStepOut) {
  jnlfake::gRoot = {0, JNL_VALID};
  jnlfake::gSignonFails = true;
  ASSERT_EQ(table->ctGetTable(ZMNT_ALL, "SRV", "NODE1"), 0);
  EXPECT_EQ(rootJournaled(), 0);
  EXPECT_EQ(jnlfake::gSignons, 1);
  EXPECT_EQ(jnlfake::gContacts, 0);
  EXPECT_EQ(jnlfake::gCloses, 0);
  // A sign-on would succeed from here on, so the counts staying at 1 and 0 show that a missing
  // name alone is enough to skip the step.
  jnlfake::gSignonFails = false;
  ASSERT_EQ(table->ctGetTable(ZMNT_ALL, "SRV", nullptr), 0);
  ASSERT_EQ(table->ctGetTable(ZMNT_ALL, nullptr, "NODE1"), 0);
  EXPECT_EQ(jnlfake::gSignons, 1);
  EXPECT_EQ(jnlfake::gContacts, 0);
  // Leaving out the journal step does not fail the fill; the entries are there all the same.
  EXPECT_GT(table->ctGetNumEntries(), 0u);
}

// The host has no journal support: no connection, every entry not journaled.
TEST_F(CorrCTableTest, WithoutJournalSupportNothingIsJournaled) {
  psMntSetTablePath(nullptr);
  // With no client installed the sign-on gives null, and closing null is accepted with 0.
  EXPECT_EQ(jnlSignon(), nullptr);
  EXPECT_EQ(jnlClose(nullptr), 0);
  ASSERT_EQ(table->ctGetTable(ZMNT_ALL, "SRV", "NODE1"), 0);
  ASSERT_GT(table->ctGetNumEntries(), 0u);
  for (_CorrCInfo* e = table->ctGetNextItem(nullptr, CT_KIND_ALL); e; e = table->ctGetNextItem(e, CT_KIND_ALL))
    EXPECT_EQ(ctIsJournaled(e), 0) << ctGetFilespaceName(e);
}

}  // namespace
