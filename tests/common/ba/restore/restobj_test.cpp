// The restore object: creation, notices, the last preparation of a request and the
// resuming of a restartable restore.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/ba/journal/jnlclient.h"
#include "common/ba/restore/restobj.h"
#include "common/cu/cufs.h"
#include "common/cu/curestor.h"
#include "common/filem/fmname.h"
#include "common/fs/corrstable.h"
#include "common/mem/mempool.h"
#include "common/rs/rsrequest.h"
#include "restore_testutil.h"
#include "tests/common/test_files.h"

namespace {

using Obj = std::unique_ptr<RestorePrivObject_t, ObjDel>;
using Req = std::unique_ptr<RestoreSpec_t, SpecDel>;

// The last two arguments are a callback and the user pointer that goes with it. The value 0x1 is
// only a marker to compare with afterwards, so nothing on this path may dereference it.
TEST(RestoreObj, CreatedWithItsBuffersAndDefaults) {
  Obj o(new_RestoreObj(nullptr, 1, nullptr, reinterpret_cast<void*>(0x1)));
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->rpType, 1);
  EXPECT_EQ(o->activeState, 1);
  EXPECT_EQ(o->poolHandle, -1);
  EXPECT_NE(o->cbData, nullptr);
  EXPECT_NE(o->expand, nullptr);
  EXPECT_EQ(o->dataBufSize, static_cast<uint32_t>(RP_DATA_BUF_SMALL));
  EXPECT_EQ(o->mediaWait, RP_MEDIA_WAIT_NO_PROMPT);
  EXPECT_EQ(o->userData, reinterpret_cast<void*>(0x1));
}

// The setter keeps a stored notice against a later one: 955 stays when 957 is given. Only an empty
// slot (0) or RP_REBOOT_REPLACEABLE gives way to the new number.
TEST(RestoreObj, RebootNoticeKeepsTheFirstUnlessReplaceable) {
  const struct {
    const char* name;
    int stored, given, want;
  } rows[] = {
      {"none stored", 0, 955, 955},
      {"replaceable stored", RP_REBOOT_REPLACEABLE, 957, 957},
      {"another stored", 955, 957, 955},
  };
  for (const auto& r : rows) {
    Obj o(new_RestoreObj(nullptr, 0, nullptr, nullptr));
    // The stored notice is written straight into the field, so each row exercises the setter
    // exactly once and starts from a known state.
    o->rebootMsg = r.stored;
    rmSetRebootMsg(o.get(), r.given);
    EXPECT_EQ(rmGetRebootMsg(o.get()), r.want) << r.name;
  }
  Obj o(new_RestoreObj(nullptr, 0, nullptr, nullptr));
  // Restart notices accumulate instead of keeping the first one: 1 followed by 4 reads back as 5.
  rmSetRestartMsg(o.get(), 1);
  rmSetRestartMsg(o.get(), 4);
  EXPECT_EQ(rmGetReStartMsg(o.get()), 5u);
}

// The rows fill this struct by position, so the order of the fields must match them. The numbers
// from inactive to delType are copied into the request before the preparation runs.
struct FinalRow {
  const char* name;
  func_t func;
  int inactive, latest, selection, dirsOnly, filesOnly, allFiles, subdir, delType;
  uint8_t wantActive, wantType;
  // This result is read from the request, not from the object, because the preparation can change
  // the request's own switch: an archive delete goes in with 0 and comes out with 1.
  int wantFilesOnly;
};

// A journal daemon that never answers a contact.
int restobjSilentDaemon(Comm_p*, const char*, const char*, fileSpec_t*, int, int*) { return 131; }

TEST(RestoreObj, FinalPreparationChoosesVersionsAndObjects) {
  // Static storage keeps the function table valid even when an ASSERT leaves the test before the
  // client is taken out again.
  static const jnlClientFuncs_t silent = {nullptr, restobjSilentDaemon, nullptr, nullptr, nullptr};
  jnlInstallClient(&silent);
  // When dirsOnly and filesOnly are both 1, the selection switch decides: with it the object type
  // is 11, without it the directories win and the type is 2. An archive delete is narrowed to
  // files (type 1) unless allFiles and subdir are both set, which gives 255.
  const FinalRow rows[] = {
      {"active files and directories", func_Restore, 0, 0, 0, 0, 0, 0, 0, 0, 1, 255, 0},
      {"inactive too", func_Restore, 1, 0, 0, 0, 0, 0, 0, 0, 255, 255, 0},
      {"newest only", func_Restore, 0, 1, 0, 0, 0, 0, 0, 0, 255, 255, 0},
      {"selection", func_Restore, 0, 0, 1, 1, 1, 0, 0, 0, 1, 11, 1},
      {"directories only", func_Restore, 0, 0, 0, 1, 1, 0, 0, 0, 1, 2, 1},
      {"files only", func_Retrieve, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1},
      {"archive delete forces files", func_ArchiveDelete, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1},
      {"archive delete of a tree", func_ArchiveDelete, 0, 0, 0, 0, 0, 1, 1, 0, 1, 255, 0},
      {"backup delete of inactive", func_BackupDelete, 0, 0, 0, 0, 0, 0, 0, 1, 2, 1, 1},
      {"backup delete of all", func_BackupDelete, 0, 0, 0, 0, 0, 1, 0, 2, 255, 255, 0},
  };
  for (const FinalRow& r : rows) {
    Obj o(new_RestoreObj(nullptr, 0, nullptr, nullptr));
    Req s(new_RestoreSpec(-1));
    fileSpec_t* f = fmNewFileSpec("/nonexistent-fs", "/d", "/f");
    ASSERT_EQ(initDefaultSpec(s.get(), nullptr, f, nullptr, r.func, 1), 0);
    // The request does not depend on f any more once the defaults are set, so the test can free it
    // here.
    fmDeleteFileSpec(f);
    s->inactive = r.inactive;
    s->latest = r.latest;
    s->selection = r.selection;
    s->dirsOnly = r.dirsOnly;
    s->filesOnly = r.filesOnly;
    s->allFiles = r.allFiles;
    s->subdir = r.subdir;
    s->delType = r.delType;
    // The pointer is not null but refers to no connection. The check for nullptr below can
    // therefore pass only if the preparation cleared the field.
    s->journal = reinterpret_cast<Comm_p*>(0x8);
    ASSERT_EQ(rmInitFinalSpec(o.get(), s.get()), 0) << r.name;
    EXPECT_EQ(o->activeState, r.wantActive) << r.name;
    EXPECT_EQ(o->objectType, r.wantType) << r.name;
    EXPECT_EQ(s->filesOnly, r.wantFilesOnly) << r.name;
    // The condition groups as (inactive or latest) ? 1 : 0, so asking for inactive versions also
    // sets latest in the request, although the row passed 0 for it.
    EXPECT_EQ(s->latest, r.inactive || r.latest ? 1 : 0) << r.name;
    EXPECT_EQ(s->journal, nullptr) << r.name << ": no journal without the daemon's answer";
    EXPECT_NE(o->dirTree, nullptr) << r.name;
  }
  // The client is installed for the whole process, so it is removed to keep later tests from
  // running with the silent daemon.
  jnlInstallClient(nullptr);
}

// Every test starts from a table with one file space, /home with id 7, and an entry whose source
// lies in it. A test then changes only the fields it is about.
class RestartObjs : public ::testing::Test {
 protected:
  void SetUp() override {
    table_ = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
    ASSERT_NE(table_, nullptr);
    fileSpaceInfo_t info{};
    snprintf(info.fsName, sizeof info.fsName, "/home");
    snprintf(info.fsType, sizeof info.fsType, "EXT4");
    info.fsID = 7;
    info.dirDelimiter = '/';
    ASSERT_EQ(table_->AddCorrItem(&info, "", "", "NODE1"), 0);
    // The member has no initializer, so its bytes are indeterminate until this point. Zeroing it
    // also leaves the destination empty, which the test of the second form relies on.
    memset(&entry_, 0, sizeof entry_);
    snprintf(entry_.nodeName, sizeof entry_.nodeName, "NODE1");
    snprintf(entry_.ownerName, sizeof entry_.ownerName, "root");
    // This date means that no point in time was asked for, and the resumed request accordingly
    // shows pitPresent 0.
    dateSetMinusInfinite(&entry_.pitDate);
    snprintf(entry_.source, sizeof entry_.source, "/home/u/*");
    entry_.replace = 4;
    entry_.subdir = 1;
    entry_.ifNewer = 1;
    entry_.optBytes[1] = 2;
  }
  void TearDown() override { delete_CorrSTable(table_); }
  corrSTable_t* table_ = nullptr;
  RestartEntry_t entry_;
};

TEST_F(RestartObjs, ARestartableRestoreIsMadeReadyToResume) {
  // A preservePath of 0 narrows the resumed restore to files (object type 1, filesOnly 1), while 2
  // keeps directories as well (255 and 0).
  for (int pp : {0, 2}) {
    // The global data and the path buffer are declared before the object that points to them, so
    // they are destroyed after it.
    ZccRestoreGlobalData g;
    char subPath[1025] = "";
    Obj o(new_RestoreObj(nullptr, 0, nullptr, nullptr));
    rmSetRestGlobalData(o.get(), &g);
    rmSetDcSubPath(o.get(), subPath);
    Req s(new_RestoreSpec(-1));
    entry_.preservePath = static_cast<uint8_t>(pp);
    snprintf(entry_.subPath, sizeof entry_.subPath, "sub");
    snprintf(entry_.destination, sizeof entry_.destination, "/tmp/r/");
    ASSERT_EQ(rmInitRestartObjs(o.get(), s.get(), &entry_, table_), 0) << pp;
    ASSERT_NE(s->srcFileSpec, nullptr);
    EXPECT_EQ(s->srcFileSpec->fsID, 7u);
    EXPECT_STREQ(s->fsName, "/home");
    EXPECT_NE(s->destFileSpec, nullptr);
    EXPECT_STREQ(s->nodeName, "NODE1");
    EXPECT_EQ(s->pitPresent, 0);
    EXPECT_EQ(s->subdir, 1);
    EXPECT_EQ(s->ifNewer, 1);
    EXPECT_EQ(s->restart, 1);
    // The entry's replace value 4 is passed on as it is, while overwriteMode is derived: it is 2
    // here and 1 for the replace value 2 in the next test.
    EXPECT_EQ(g.replaceMode, 4);
    EXPECT_EQ(g.overwriteMode, 2);
    EXPECT_EQ(g.tapePrompt, 2);
    EXPECT_EQ(o->mediaWait, RP_MEDIA_WAIT_NO_PROMPT);
    EXPECT_EQ(o->objectType, pp ? 255 : 1) << pp;
    EXPECT_EQ(s->filesOnly, pp ? 0 : 1) << pp;
    EXPECT_STREQ(subPath, "sub");
  }
}

// This overload takes the global data and the path buffer as arguments, so it works with a null
// first argument and no restore object.
TEST_F(RestartObjs, TheSecondFormRunsWithoutQuery) {
  ZccRestoreGlobalData g;
  char subPath[1025] = "";
  Req s(new_RestoreSpec(-1));
  entry_.replace = 2;
  ASSERT_EQ(rmInitRestartObjs(nullptr, &g, s.get(), &entry_, table_, subPath), 0);
  EXPECT_EQ(s->noQuery, 1);
  EXPECT_EQ(s->restart, 1);
  EXPECT_EQ(g.overwriteMode, 1);
  EXPECT_EQ(s->destFileSpec, nullptr) << "no destination operand";
}

// The braces set the file space name off from the rest of the path. The table knows only /home, so
// the look-up of /gone fails, and this entry point reports that as 133.
TEST_F(RestartObjs, AnUnknownFileSpaceIsRefused) {
  snprintf(entry_.source, sizeof entry_.source, "{/gone}/u/*");
  Obj o(new_RestoreObj(nullptr, 0, nullptr, nullptr));
  Req s(new_RestoreSpec(-1));
  EXPECT_EQ(rmInitRestartObjs(o.get(), s.get(), &entry_, table_), 133);
}

}  // namespace

namespace {

// A group restore without a destination looks for the target path only when its source
// is a special operand.
TEST(RestoreObj, AGroupRestoresSpecialSourceFindsItsTargetPath) {
  // A real directory serves as the file space, so that there is an existing path to be found.
  TestTempDir dir{"restobjtarget"};
  for (const int special : {0, 1}) {
    SCOPED_TRACE(special);
    Obj o(new_RestoreObj(nullptr, 0, nullptr, nullptr));
    Req s(new_RestoreSpec(-1));
    fileSpec_t* f = fmNewFileSpec(dir.path().c_str(), "/d", "/f");
    ASSERT_EQ(initDefaultSpec(s.get(), nullptr, f, nullptr, func_Restore, 1), 0);
    fmDeleteFileSpec(f);
    s->groupRestore = 1;
    s->srcFileSpec->isSystemObject = special;
    // The length is cleared first, so that a value above 0 afterwards can come only from the
    // preparation.
    s->targetPathLen = 0;
    ASSERT_EQ(rmInitFinalSpec(o.get(), s.get()), 0);
    if (special)
      EXPECT_GT(s->targetPathLen, 0u);
    else
      EXPECT_EQ(s->targetPathLen, 0u);
  }
}

// An element of a list of requests takes its members with it (the leak check sees them).
TEST(RestoreSpecList, TheDestructorFreesTheElementAndItsMembers) {
  // The element and its blocks come from the C allocator, and the destructor releases them all.
  // Nothing may use e after that call. A null element is accepted and also gives 0.
  auto* e = static_cast<RestoreSpecList_t*>(calloc(1, sizeof(RestoreSpecList_t)));
  ASSERT_NE(e, nullptr);
  e->first = malloc(8);
  e->fspec = fmNewFileSpec("/fs", "/d", "/f");
  e->second = malloc(8);
  e->third = malloc(8);
  EXPECT_EQ(restSpecListDestructor(e), 0);
  EXPECT_EQ(restSpecListDestructor(nullptr), 0);
}

}  // namespace
