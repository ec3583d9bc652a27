// The options that do not go with a backup kind.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/ba/rec/baspec.h"
#include "common/ba/txn/baobj.h"
#include "common/com/sess.h"
#include "common/opt/optstore.h"
#include "common/thrd/anchor.h"
#include "diagent/agent/dihandlers.h"
#include "diagent/dicu/dicu.h"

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

// The request's own settings reach the engine's record: the root-directory flag (an
// empty path is the root as well), the incremental speed (only the engine's two values),
// and the flags kept for the snapshot, image and recovery services.
TEST(BackupRequestSettings, TheRequestsOwnSettingsGoIntoTheEnginesRecord) {
  struct Row {
    const char* hl;
    uint8_t isRootDir, incrSpeed;
    int32_t startsAtFsRoot;
    uint8_t memEfficient;
  } rows[] = {
      {"/dir", 1, 1, 1, 1},
      {"/dir", 0, 2, 0, 2},
      {"", 0, 1, 1, 1},
      {"/dir", 0, 0, 0, 2},  // not given: the default stays
      {"/dir", 0, 7, 0, 2},  // no such speed: the default stays
  };
  for (const Row& r : rows) {
    auto q = std::make_unique<diBackupReq>();
    std::snprintf(q->hl, sizeof q->hl, "%s", r.hl);
    q->isRootDir = r.isRootDir;
    q->incrSpeed = r.incrSpeed;
    q->journaled = 1;
    q->txnFilesOnly = 1;
    q->imageTOC = 1;
    q->dRecover = 1;
    q->isUseVSS = 1;
    q->diffSnapshotType = 2;
    backupSpec s = baInitDefaultSpec(nullptr, static_cast<dsBackType_t>(0));
    s.journaled = 0;
    diApplyRequestSettings(&s, *q);
    SCOPED_TRACE(std::string("hl '") + r.hl + "' root " + std::to_string(r.isRootDir) + " speed " +
                 std::to_string(r.incrSpeed));
    EXPECT_EQ(s.startsAtFsRoot, r.startsAtFsRoot);
    EXPECT_EQ(s.memEfficient, r.memEfficient);
    EXPECT_EQ(s.journaled, 1);
    EXPECT_EQ(s.txnFilesOnly, 1);
    EXPECT_EQ(s.imageTOC, 1);
    EXPECT_EQ(s.dRecover, 1);
    EXPECT_EQ(s.isUseVSS, 1);
    EXPECT_EQ(s.diffSnapshotType, 2);
  }
}

}  // namespace
