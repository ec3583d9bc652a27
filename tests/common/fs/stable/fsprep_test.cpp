// Preparing a file space: registration against the stand-in, the client entry's rules
// by fixture (removable media, cluster disks, drive letters), restores.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/cu/cufs.h"
#include "common/filem/fmname.h"
#include "common/fio/fiorec.h"
#include "common/fs/corrctable.h"
#include "common/fs/corrstable.h"
#include "common/fs/fsprep.h"
#include "standin_util.h"
// The macro has to be defined before the include that follows, since a header sees just the macros
// set ahead of it.
#define ZOR_TEST_NLS_DIR ZOR_NLS_DIR
#include "tests/common/nls/msg/nls_fixture.h"

namespace cutest {
namespace {

const char* kFsPrepBits = "funcbits = 0 1 5 12 18 19 23 53\n";

// Gives each test an empty client table, a server table for NODE1 and a loaded message catalogue.
// File specs made through fspec() are owned by the fixture.
class Prepare : public CuFixture {
 protected:
  void SetUp() override {
    CuFixture::SetUp();
    // The names of file systems without a name of their own come from the catalogue.
    newNlsGlobalObject(kCallbacks, 1);
    ASSERT_EQ(nlinit("en_US", 10, ZOR_NLS_DIR, ctCLBackup, 0, 0, 0, &info, "zorclientV3.cat"), 0);
    c = new_CorrCTable();
    st = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(st, nullptr);
  }
  void TearDown() override {
    // A prepared spec points into the client table through corrEntry, so the specs are deleted
    // while that table still exists.
    for (fileSpec_t* s : fspecs) fmDeleteFileSpec(s);
    delete_CorrCTable(c);
    delete_CorrSTable(st);
    fileSybsystemInfo_t* f = getFileSubsystemInfoHandle();
    // EntryRulesByFixture sets these flags in a structure shared beyond the test. Clearing them
    // keeps cluster rules out of the tests that run afterwards.
    f->clusterNode = f->clusterAvailable = f->clusterDisksOnly = 0;
    // Undone in the reverse order of SetUp: the catalogue is closed before the object that was
    // created ahead of it is destroyed.
    nlterm();
    destroyNlsGlobalObject();
    CuFixture::TearDown();
  }
  // The result stays valid until TearDown, which deletes it. A test must not delete it itself.
  fileSpec_t* fspec(const char* fs, const char* hl = "", const char* ll = "") {
    fileSpec_t* s = fmNewFileSpec(fs, hl, ll);
    fspecs.push_back(s);
    return s;
  }
  // The tables are created after nlinit. If that assertion fails, gtest skips the test body but
  // still runs TearDown, so the pointers start as null rather than indeterminate.
  corrCTable_t* c = nullptr;
  corrSTable_t* st = nullptr;
  std::vector<fileSpec_t*> fspecs;
  nlsReturnInfo_t info{};
};

// The split is at the last delimiter of the file name: "/a/b/c" gives up "/a/b", which is appended
// to "/tmp", and keeps "/c".
TEST_F(Prepare, RegistersOnceAndMovesDirectoriesOfTheFileNameIntoThePath) {
  auto s = Connect(kFsPrepBits);
  ASSERT_TRUE(s);
  fileSpec_t* f = fspec("/", "/tmp", "/a/b/c");
  f->tsaType = 0;
  const char* name = nullptr;
  ASSERT_EQ(fsPrepareFilespace(s.get(), c, st, f, &name, "backup"), 0) << srv_.Log();
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "/");
  EXPECT_NE(f->fsID, 0u);
  _CorrCInfo* e = c->ctFindItem(nullptr, nullptr, "/");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(ctGetAssociatedFsID(e), f->fsID);
  // The spec refers to the table's own entry, not to a copy of it.
  EXPECT_EQ(f->corrEntry, e);
  EXPECT_STREQ(f->fsServerCorr, "/");
  EXPECT_STREQ(f->hl, "/tmp/a/b");
  EXPECT_STREQ(f->ll, "/c");

  // The second time the client entry knows the id: nothing is sent, so it works
  // with the server gone.
  const uint32_t id = f->fsID;
  srv_.Stop();
  fileSpec_t* g = fspec("/", "/etc", "/passwd");
  ASSERT_EQ(fsPrepareFilespace(s.get(), c, st, g, &name, "again"), 0);
  EXPECT_EQ(g->fsID, id);
  // A file name with a single component has no directories to move, so it comes back unchanged.
  EXPECT_STREQ(g->ll, "/passwd");
}

TEST_F(Prepare, VirtualFileSpaceNameIsTheServerName) {
  auto s = Connect(kFsPrepBits);
  ASSERT_TRUE(s);
  fileSpec_t* f = fspec("/", "/tmp", "/x");
  fmSetVirtualFSName(f, "/virtual");
  const char* name = nullptr;
  ASSERT_EQ(fsPrepareFilespace(s.get(), c, st, f, &name, "vfs"), 0) << srv_.Log();
  EXPECT_STREQ(name, "/virtual");
  // The file space is filed under the virtual name, although the spec still names the file system
  // "/".
  ASSERT_NE(st->ctFindItem(0, "/virtual"), nullptr);
  EXPECT_STREQ(f->fsServerCorr, "/virtual");
}

// Rows are filled by position, so a field added or moved here shifts the values in each row of the
// table below.
struct EntryRow {
  const char* what;
  int removable, hasOwnName, dup, letterKnown, remote, clusterDisk;
  char letter;
  int clusterOn, disksOnly;
  int want;
};

TEST_F(Prepare, EntryRulesByFixture) {
  // A drive letter changes the code, not the verdict: the two "support off" rows differ just in
  // 'E', and the result goes from RC_FSP_CLUSTER_OFF to RC_FSP_CLUSTER_OFF_LETTER.
  const EntryRow rows[] = {
      {"removable without a label", 1, 0, 0, 0, 0, 0, 0, 0, 0, RC_FSP_NO_LABEL},
      {"label shared with another removable", 1, 1, 1, 0, 0, 0, 0, 0, 0, RC_FSP_DUP_NAME},
      {"drive letter known, not remote", 0, 1, 0, 1, 0, 0, 0, 0, 0, RC_FSP_DRIVE_NOT_REMOTE},
      {"cluster disk, cluster support off", 0, 1, 0, 0, 0, 1, 0, 0, 0, RC_FSP_CLUSTER_OFF},
      {"cluster disk with a letter, support off", 0, 1, 0, 0, 0, 1, 'E', 0, 0, RC_FSP_CLUSTER_OFF_LETTER},
      {"only cluster disks, not one", 0, 1, 0, 0, 0, 0, 0, 1, 1, RC_FSP_NOT_CLUSTER},
      {"only cluster disks, not one, a letter", 0, 1, 0, 0, 0, 0, 'E', 1, 1, RC_FSP_NOT_CLUSTER_LETTER},
      {"cluster on, remote", 0, 1, 0, 0, 1, 0, 0, 1, 0, RC_FSP_CLUSTER_REMOTE},
  };
  ScriptSess s;  // no answers: any verb sent would fail the row
  int n = 0;
  for (const EntryRow& r : rows) {
    fileSybsystemInfo_t* fi = getFileSubsystemInfoHandle();
    fi->clusterNode = fi->clusterAvailable = r.clusterOn;
    fi->clusterDisksOnly = r.disksOnly;
    // All rows share one client table, so each gets a name of its own, "/media/m0" to "/media/m7",
    // and cannot meet the entry of an earlier row.
    std::string fs = "/media/m" + std::to_string(n++);
    fileSpec_t* f = fspec(fs.c_str(), "", "/f");
    f->driveLetter = r.letter;
    fioStatFSInfo info{};
    info.dirDelimiter = '/';
    info.volumeKnown = 1;
    info.hasOwnName = static_cast<uint32_t>(r.hasOwnName);
    info.Removable = static_cast<uint32_t>(r.removable);
    info.driveLetterKnown = static_cast<uint32_t>(r.letterKnown);
    info.Remote = static_cast<uint32_t>(r.remote);
    info.clusterVolume = static_cast<uint32_t>(r.clusterDisk);
    snprintf(info.fsName, sizeof info.fsName, "%s", fs.c_str());
    snprintf(info.fsTypeName, sizeof info.fsTypeName, "UFS");
    _CorrCInfo* id = nullptr;
    // Adding the entry beforehand is what lets the rules read the flags of this row instead of
    // those of a real mount.
    ASSERT_EQ(c->AddCorrItem(f, info, &id, 0), 0) << r.what;
    // The duplicate mark lives on the table entry and not in fioStatFSInfo, so it can be set only
    // once the entry exists.
    id->dupName = r.dup;
    const char* name = nullptr;
    EXPECT_EQ(fsPrepareFilespace(&s, c, st, f, &name, "rows"), r.want) << r.what;
    EXPECT_TRUE(s.sent.empty()) << r.what;
  }
  // A file system that is not there.
  EXPECT_EQ(fsPrepareFilespace(&s, c, st, fspec("/no/such/fs", "", "/f"), nullptr, "none"), RC_FSP_NOT_FOUND);
}

// Two of the pointers are null throughout, so the answers come from the server table alone.
TEST_F(Prepare, ServerSideOnlyForRestores) {
  fileSpaceInfo_t rec{};
  snprintf(rec.fsName, sizeof rec.fsName, "/home");
  rec.fsID = 7;
  rec.codePage = CT_CS_UCS2;
  ASSERT_EQ(st->AddCorrItem(&rec, nullptr, nullptr, nullptr), 0);
  const char* name = nullptr;
  fileSpec_t* byName = fspec("/home", "", "/f");
  EXPECT_EQ(fsPrepareFilespaceForRestore(nullptr, st, nullptr, byName, &name), 0);
  EXPECT_EQ(byName->fsID, 7u);
  // This follows from the CT_CS_UCS2 code page of the record added above.
  EXPECT_EQ(byName->fsCsType, 1);
  EXPECT_STREQ(name, "/home");
  fileSpec_t* byId = fspec("/other", "", "/f");
  // An id set in the spec wins over its name: "/other" with id 7 resolves to "/home".
  byId->fsID = 7;
  EXPECT_EQ(fsPrepareFilespaceForRestore(nullptr, st, nullptr, byId, &name), 0);
  EXPECT_STREQ(name, "/home");
  // A miss returns 2 and also clears name, which still held "/home" from the call before.
  EXPECT_EQ(fsPrepareFilespaceForRestore(nullptr, st, nullptr, fspec("/none"), &name), 2);
  EXPECT_EQ(name, nullptr);
  // Without a server table there is nothing to look up, and that counts as success, unlike the
  // miss above.
  EXPECT_EQ(fsPrepareFilespaceForRestore(nullptr, nullptr, nullptr, fspec("/none"), &name), 0);
}

// A null spec is refused with 109, while a null table is accepted and the file system is still
// found.
TEST_F(Prepare, AvailabilityOfAFileSystem) {
  EXPECT_EQ(fsCheckAvailability(nullptr, nullptr, 0xFFFF, 0), 109);
  EXPECT_EQ(fsCheckAvailability(fspec("/"), nullptr, 0xFFFF, 0), 0);
  // Not a mount point.
  EXPECT_EQ(fsCheckAvailability(fspec("/no/such/mount"), nullptr, 0xFFFF, 0), RC_CT_FS_NOT_FOUND);
  // With the caller's table.
  ASSERT_EQ(c->ctGetTable(0xFFFF), 0);
  EXPECT_EQ(fsCheckAvailability(fspec("/"), c, 0xFFFF, 0), 0);
}

}  // namespace
}  // namespace cutest
