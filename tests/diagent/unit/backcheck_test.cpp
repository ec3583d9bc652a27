// The options that do not go with a backup kind.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "common/ba/rec/baspec.h"
#include "common/ba/txn/baobj.h"
#include "common/com/sess.h"
#include "common/filem/fmname.h"
#include "common/fs/corrctable.h"
#include "common/opt/optstore.h"
#include "common/thrd/anchor.h"
#include "diagent/agent/dibackctx.h"
#include "diagent/agent/dihandlers.h"
#include "diagent/agent/distate.h"
#include "diagent/dicu/dicu.h"
#include "diagent/dicu/diverbcodes.h"
#include "fakegui.h"

namespace {

class OptionsSession : public Sess_o {
 public:
  int sessLock(int) override { return 0; }
  const char* sessGetString(int) override { return nullptr; }
  unsigned char* sessGetBufferP() override { return nullptr; }
  int sessSendVerb(unsigned char*) override { return 0; }
  int sessFlushVerb() override { return 0; }
  int sessRecvVerb(unsigned char**) override { return -50; }
  clientOptions* sessGetOptions() override { return &options; }
  clientOptions options;
};

TEST(OptionsConsistency, OnlyTheVirtualMachineKindRefusesItsOptionsAndTheLastOneIsNamed) {
  DomainEntryList* someList = reinterpret_cast<DomainEntryList*>(&someList);
  struct Row {
    int kind;
    bool mountPoint, subfile;
    int provider;
    int rc;
    const char* name;
  } rows[] = {
      {44, false, false, 0, 0, ""},
      {44, true, false, 0, -1, "VIRTUALMOUNTPOINT"},
      {44, false, true, 0, -1, "SUBFILEBACKUP"},
      {44, true, true, 0, -1, "SUBFILEBACKUP"},
      {44, true, true, 2, -1, "SNAPSHOTPROVIDERFS"},
      {0, true, true, 2, 0, ""},
      {2, true, true, 2, 0, ""},
      {4, true, true, 2, 0, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.kind) + " " + std::to_string(row.mountPoint) + std::to_string(row.subfile) +
                 std::to_string(row.provider));
    OptionsSession s;
    s.options.fileSpaceList = row.mountPoint ? someList : nullptr;
    s.options.subfileBackup = row.subfile ? 1 : 0;
    s.options.snapshotProviderFs = row.provider;
    backupSpec request = baInitDefaultSpec(nullptr, static_cast<dsBackType_t>(row.kind));
    char name[32] = "junk";
    EXPECT_EQ(row.rc, CheckOptionsConsistency(&s, &request, name, sizeof name));
    EXPECT_STREQ(row.name, name);
    EXPECT_STREQ(row.rc ? "CLI_InconsistentOptions" : "", request.errorMsgId ? request.errorMsgId : "");
    s.options.fileSpaceList = nullptr;  // not the store's own list
    baFreeSpecBuffersImpl(&request);
  }
}

}  // namespace

namespace {

// A named entry is walked alone; without one the list is walked entry by entry, and a
// missing list cannot be walked.
TEST(DomainIteration, ANamedEntryAloneOrEveryEntryOfTheList) {
  clientOptions o;
  DomainEntryList* list = nullptr;
  ASSERT_NE(o.optAddDomainEntry("/home", &list), 0);
  ASSERT_NE(o.optAddDomainEntry("/data", &list), 0);
  std::vector<std::string> seen;
  domainIterator_t it;
  ASSERT_EQ(StartDomainIterator(&it, "", list), 0);
  do seen.push_back(it.entry);
  while (GetNextDomain(&it) == 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"/home", "/data"}));
  EXPECT_EQ(GetNextDomain(&it), 121);
  ASSERT_EQ(StartDomainIterator(&it, "/named", list), 0);
  EXPECT_STREQ(it.entry, "/named");
  EXPECT_EQ(GetNextDomain(&it), 121);
  EXPECT_EQ(StartDomainIterator(&it, nullptr, nullptr), -1);
  EXPECT_EQ(StartDomainIterator(&it, "", nullptr), -1);
  optFreeNameList(&list);
}

// A snapshot-writer thread in the anchor is told to stop, waiting.
class RecordingWriter : public CKvtVssWriterThread {
 public:
  void Stop(int wait) override { stops.push_back(wait); }
  std::vector<int> stops;
};

TEST(SnapshotWriter, AWriterThreadInTheAnchorIsToldToStop) {
  ZccAnchor local;
  ZccAnchor* saved = GAnchorP;
  if (!GAnchorP) GAnchorP = &local;
  RecordingWriter writer;
  void* kept = GAnchorP->get(2);
  GAnchorP->store(2, &writer);
  EXPECT_EQ(0, StopKvtVssWriter());
  GAnchorP->store(2, kept);
  GAnchorP = saved;
  EXPECT_EQ(writer.stops, (std::vector<int>{1}));
}

// No snapshot writer runs on this platform: stopping it is done at once.
TEST(SnapshotWriter, StoppingItWithoutAWriterThreadAnswersZero) {
  EXPECT_EQ(0, StopKvtVssWriter());
  EXPECT_EQ(0, StopKvtVssWriter());
}

}  // namespace

namespace {

// Every member a backup request carries reaches the engine's record as the GUI sent it,
// whatever the kind (an empty path, a speed outside 1 and 2, an empty description
// included); the preview companion of the whole-file-space mark is 0; the file
// specification takes the HFS name and flag and the case sensitivity last.
TEST(BackupRequestSettings, EveryMemberOfTheRequestGoesIntoTheEnginesRecordAsSent) {
  struct Row {
    const char* what;
    unsigned kind;
    uint8_t value;   // every flag of the request
    uint8_t speed;   // incrSpeed
    const char* description;
  } rows[] = {
      {"an incremental with every flag set", 0, 1, 7, "desc one"},
      {"a selective with none", 2, 0, 0, ""},
      {"an archive", 4, 1, 2, "kept"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    auto q = std::make_unique<diBackupReq>();
    q->backupType = static_cast<uint8_t>(r.kind);
    q->fullyWildcarded = q->wildcarded = q->isSubdirsIncluded = q->backupVolInfo = r.value;
    q->dirsOnly = q->filesOnly = q->journaled = q->solveSparseTree = r.value;
    q->deleteAfterArchive = q->isEntireFilespace = q->isRootDir = q->isUseVSS = r.value;
    q->imageTOC = q->dRecover = q->txnFilesOnly = r.value;
    q->diffSnapshotType = static_cast<uint8_t>(r.value * 2);
    q->incrSpeed = r.speed;
    q->backHives = r.value ? 0x11u : 0u;
    q->objectType = r.value ? 0x20u : 0u;
    q->bIsMacHfsFS = r.value;
    q->bIsFSCaseSensitive = r.value;
    std::snprintf(q->archDescription, sizeof q->archDescription, "%s", r.description);
    std::snprintf(q->DRImageDestination, sizeof q->DRImageDestination, "%s", r.value ? "/dr/dest" : "");
    std::snprintf(q->macHfsFsName, sizeof q->macHfsFsName, "%s", r.value ? "hfsname" : "");
    int prc = -1;
    fileSpec_t* fs = diRequestFileSpec("/fs", "", "/f", 'c', &prc);
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(prc, 0);
    backupSpec s = baInitDefaultSpec(fs, static_cast<dsBackType_t>(r.kind));
    s.isEntireFsByPreview = 1;
    std::list<std::string> texts;
    ASSERT_EQ(diApplyRequestSettings(&s, *q, &texts), 0);
    const int32_t v = r.value;
    EXPECT_EQ(s.isFullyWildcarded, v);
    EXPECT_EQ(s.isWildcarded, v);
    EXPECT_EQ(s.isSubdirsIncluded, v);
    EXPECT_EQ(s.processStartDir, v) << "the volume information as sent (an empty path too)";
    EXPECT_EQ(s.dirsOnly, v);
    EXPECT_EQ(s.filesOnly, v);
    EXPECT_EQ(s.journaled, v);
    EXPECT_EQ(s.sparseTree, v);
    EXPECT_EQ(s.archiveValue, v) << "delete-after-archive for every kind";
    EXPECT_EQ(s.isEntireFilespace, v);
    EXPECT_EQ(s.isEntireFsByPreview, 0);
    EXPECT_EQ(s.startsAtFsRoot, v) << "the root flag as sent (an empty path too)";
    EXPECT_EQ(s.memEfficient, r.speed) << "the speed byte as sent";
    EXPECT_EQ(s.isUseVSS, v);
    EXPECT_EQ(s.registryHives[0], q->backHives);
    EXPECT_EQ(s.registryHives[1], q->backHives);
    EXPECT_EQ(s.objectType, static_cast<int32_t>(q->objectType));
    EXPECT_EQ(s.imageTOC, r.value);
    EXPECT_EQ(s.dRecover, r.value);
    EXPECT_EQ(s.txnFilesOnly, r.value);
    EXPECT_EQ(s.diffSnapshotType, q->diffSnapshotType);
    ASSERT_NE(s.archiveDescription, nullptr);
    EXPECT_STREQ(s.archiveDescription, r.description);
    EXPECT_NE(s.archiveDescription, q->archDescription) << "a copy";
    ASSERT_NE(s.drImageDestination, nullptr);
    EXPECT_STREQ(s.drImageDestination, q->DRImageDestination);
    EXPECT_STREQ(fs->macHfsFsName ? fs->macHfsFsName : "", q->macHfsFsName);
    EXPECT_EQ(fs->bIsMacHfsFS, v);
    EXPECT_EQ(fs->bIsFSCaseSensitive, v);
    baFreeSpecBuffersImpl(&s);
    fmDeleteFileSpec(fs);
  }
}

// The request's file specification is the GUI's three names as they came (no parse: a
// name that a parse would split elsewhere keeps its parts) with the drive letter.
TEST(BackupRequestSettings, TheFileSpecificationIsTheThreeNamesAsSent) {
  struct Row {
    const char* fs;
    const char* hl;
    const char* ll;
    char drive;
  } rows[] = {
      {"/", "/tmp/a", "/b", 0},
      {"/home", "", "/*", 'd'},
      {"", "", "vm1", 0},
  };
  for (const Row& r : rows) {
    int prc = -1;
    fileSpec_t* fs = diRequestFileSpec(r.fs, r.hl, r.ll, r.drive, &prc);
    ASSERT_NE(fs, nullptr) << r.fs << r.hl << r.ll;
    EXPECT_EQ(prc, 0);
    EXPECT_STREQ(fs->fs ? fs->fs : "", r.fs);
    EXPECT_STREQ(fs->hl ? fs->hl : "", r.hl);
    EXPECT_STREQ(fs->ll ? fs->ll : "", r.ll);
    EXPECT_EQ(fs->driveLetter, r.drive ? static_cast<char>(std::toupper(r.drive)) : '\0');
    fmDeleteFileSpec(fs);
  }
}

}  // namespace

namespace {

// The end of a preview: the thread's key no longer names its context, the context is
// released and the output file closed; without a context the file stays the caller's.
TEST(PreviewCleanUp, TheContextGoesWithTheKeyAndTheOutputFile) {
  auto* ctx = new controllerInfo_t;
  ctx->op.header.tag = DI_OP_PREVIEW;
  ctx->localFsTable = new_CorrCTable();
  diThreadContext() = ctx;
  ASSERT_EQ(ctx, diThreadContextOf(DI_OP_PREVIEW));
  EXPECT_EQ(nullptr, diThreadContextOf(DI_OP_OPERATION));
  FILE* out = tmpfile();
  ASSERT_NE(nullptr, out);
  prevCleanup(nullptr, -1, nullptr, out);
  EXPECT_EQ(nullptr, diThreadContext());
  EXPECT_NE(nullptr, out) << "no context: the file is the caller's";
  diThreadContext() = ctx;
  prevCleanup(nullptr, -1, ctx, out);
  EXPECT_EQ(nullptr, diThreadContext());
  EXPECT_EQ(nullptr, out);
}

}  // namespace

namespace {

// A snapshot verb releases a backup's context the slot holds, clears the thread's key and
// ends the connection after its abort answer; another record in the slot is left alone.
TEST(SnapshotVerb, ABackupsContextInTheSlotIsReleased) {
  auto* ctx = new controllerInfo_t;
  ctx->op.header.tag = DI_OP_OPERATION;
  ctx->localFsTable = new_CorrCTable();
  diThreadContext() = ctx;
  void* data = ctx;
  fakegui::FakeGui g;
  EXPECT_EQ(-1, diSnapshot(nullptr, &g, &data));
  EXPECT_EQ(nullptr, data);
  EXPECT_EQ(nullptr, diThreadContext());
  ASSERT_EQ(1u, g.sent.size());
  diOpHeader other{DI_OP_RESTORE};
  data = &other;
  EXPECT_EQ(-1, diSnapshot(nullptr, &g, &data));
  EXPECT_EQ(&other, data);
}

// A guest-scan request that cannot be read is traced only: no answer, and the
// connection goes on.
TEST(GuestScanVerb, AnUnreadableRequestGetsNoAnswer) {
  fakegui::FakeGui g;
  fakegui::Verb v(diverb::StartGuestScan, 40);
  v.u16(12, 1).u16(14, 40);
  v.u16(20, 0).u16(22, 4000).u16(24, 4).u16(26, 3);  // a user past the verb's end
  const fakegui::Bytes req = v.done();
  std::memcpy(g.sessGetBufferP(), req.data(), req.size());
  void* data = nullptr;
  EXPECT_EQ(0, diStartGuestScan(nullptr, &g, &data));
  EXPECT_TRUE(g.sent.empty());
}

}  // namespace
