// The backup kinds' snapshot-writer routes: the platform's answer (none), the system
// objects taking the snapshot-writer request when a double says there are writers,
// and the system-state check of the domain.
#include <gtest/gtest.h>

#include <algorithm>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "common/ba/engine/bacontrl.h"
#include "common/ba/rec/baspec.h"
#include "common/ba/status/ZccStatusBlock.h"
#include "common/ba/txn/baobj.h"
#include "common/com/sess.h"
#include "common/filem/fmname.h"
#include "common/opt/optstore.h"
#include "diagent/agent/dihandlers.h"
#include "tests/common/engine_env.h"
#include "tests/common/standin_signon.h"
#include "tests/diagent/unit/fakegui.h"

namespace {

enginetest::ThreadMgrEnv* const sysStateEnv = enginetest::TheThreadMgrEnv();

enum : uint32_t { kSystemObjects = 0x27fbe0, kSystemState = 0x4000000 };

// Puts a system-information answer in place for one test.
class SupportAnswer {
 public:
  explicit SupportAnswer(diSystemSupport (*answer)()) : saved_(diSystemSupportAnswer) { diSystemSupportAnswer = answer; }
  ~SupportAnswer() { diSystemSupportAnswer = saved_; }

 private:
  diSystemSupport (*saved_)();
};
diSystemSupport writersAndAsr() { return {true, true}; }

// A loopback port nothing listens on.
int ClosedPort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (s >= 0) close(s);
    return 0;
  }
  close(s);
  return ntohs(a.sin_port);
}

// A server session with options of its own and a domain.
class DomainSession : public fakegui::FakeGui {
 public:
  clientOptions* sessGetOptions() override { return &options; }
  clientOptions options;
};

TEST(SystemStateBackup, ThisPlatformHasNeitherSnapshotWritersNorAsr) {
  EXPECT_EQ(diSystemSupportAnswer, &diPlatformSystemSupport);
  const diSystemSupport s = diPlatformSystemSupport();
  EXPECT_FALSE(s.snapshotWriter);
  EXPECT_FALSE(s.asr);
}

TEST(SystemStateBackup, WithoutSnapshotWritersTheSystemObjectsGoTheirOwnWayAndQueueNothingHere) {
  ZccBackupController controller;
  fakegui::FakeGui server, gui;
  fileSpec_t* own = fmNewFileSpec("/fs", "/d", "/f");
  ASSERT_NE(own, nullptr);
  backupSpec request = baInitDefaultSpec(own, static_cast<dsBackType_t>(2));
  const int32_t type = request.objectType;
  EXPECT_EQ(diSystemObjectProcessing(kSystemObjects, &controller, &request, &server, &gui), 0);
  EXPECT_EQ(request.fileSpec, own);
  EXPECT_EQ(request.objectType, type);
  EXPECT_EQ(request.controller, nullptr) << "no snapshot-writer request was made";
  EXPECT_TRUE(gui.sent.empty());
  baFreeSpecBuffersImpl(&request);
  fmDeleteFileSpec(own);
}

TEST(SystemStateBackup, WithSnapshotWritersAFailedRecoveryStepAbortsTheRequestWithItsCode) {
  SupportAnswer answer(writersAndAsr);
  standintest::InstallSessionLayer();
  const int port = ClosedPort();
  ASSERT_GT(port, 0);
  clientOptions opts;
  standintest::StandinOptions(&opts);
  opts.tcpPort = port;
  auto server = std::make_unique<SessionObject>(&opts, 1);
  ASSERT_TRUE(server->constructed());
  ZccBackupController controller;
  fakegui::FakeGui gui;
  fileSpec_t* own = fmNewFileSpec("/fs", "/d", "/f");
  ASSERT_NE(own, nullptr);
  backupSpec request = baInitDefaultSpec(own, static_cast<dsBackType_t>(2));
  const int32_t type = request.objectType;
  EXPECT_EQ(diSystemObjectProcessing(kSystemState, &controller, &request, server.get(), &gui), 4655);
  EXPECT_EQ(request.fileSpec, own) << "the request's own names are put back";
  EXPECT_EQ(request.objectType, type);
  EXPECT_EQ(request.controller, &controller);
  ASSERT_EQ(gui.sent.size(), 1u);
  const fakegui::Bytes& v = gui.sent[0];
  ASSERT_GT(v.size(), 18u);
  EXPECT_EQ(diVerbCode(const_cast<unsigned char*>(v.data())), 0x10C00u) << "the end of the transaction";
  EXPECT_EQ(v[16], 2) << "abort";
  EXPECT_NE((v[17] << 8) | v[18], 0) << "with the session check's code";
  baFreeSpecBuffersImpl(&request);
  fmDeleteFileSpec(own);
}

TEST(SystemStateBackup, ASnapshotWriterRequestNotToBeQueuedIsOnlyLinked) {
  SupportAnswer answer(writersAndAsr);
  ZccBackupController controller;
  fakegui::FakeGui server, gui;
  backupSpec request = baInitDefaultSpec(nullptr, static_cast<dsBackType_t>(0));
  EXPECT_EQ(ProcessVssRequest(&controller, &request, &server, &gui, 0), 0);
  EXPECT_EQ(request.controller, &controller);
  EXPECT_TRUE(gui.sent.empty());
  baFreeSpecBuffersImpl(&request);
}

// The recovery object queued beside a snapshot-writer request: its own empty names,
// object type 0x800, kind selective, a zeroed work block and a second empty file
// specification; the request it came from keeps its own.
TEST(SystemStateBackup, TheRecoveryObjectCarriesItsWorkBlockAndSecondFileSpecification) {
  fileSpec_t* own = fmNewFileSpec("/fs", "/d", "/f");
  ASSERT_NE(own, nullptr);
  backupSpec request = baInitDefaultSpec(own, static_cast<dsBackType_t>(0));
  backupSpec asr;
  ASSERT_EQ(diMakeAsrRequest(request, &asr), 0);
  EXPECT_EQ(request.fileSpec, own);
  EXPECT_EQ(request.asrWorkBlock, nullptr);
  EXPECT_EQ(request.asrFileSpec, nullptr);
  EXPECT_EQ(asr.objectType, 0x800);
  EXPECT_EQ(asr.backType, 2);
  ASSERT_NE(asr.fileSpec, nullptr);
  ASSERT_NE(asr.asrFileSpec, nullptr);
  EXPECT_NE(asr.fileSpec, asr.asrFileSpec);
  for (const fileSpec_t* f : {asr.fileSpec, asr.asrFileSpec}) {
    EXPECT_STREQ(f->fs ? f->fs : "", "");
    EXPECT_STREQ(f->hl ? f->hl : "", "");
    EXPECT_STREQ(f->ll ? f->ll : "", "");
  }
  ASSERT_NE(asr.asrWorkBlock, nullptr);
  const auto* block = static_cast<const unsigned char*>(asr.asrWorkBlock);
  EXPECT_EQ(std::count(block, block + BA_ASR_WORK_BLOCK, 0), static_cast<long>(BA_ASR_WORK_BLOCK));
  fmDeleteFileSpec(asr.fileSpec);
  baFreeSpecBuffersImpl(&asr);
  EXPECT_EQ(asr.asrWorkBlock, nullptr);
  EXPECT_EQ(asr.asrFileSpec, nullptr);
  baFreeSpecBuffersImpl(&request);
  fmDeleteFileSpec(own);
}

TEST(SystemStateBackup, ADomainWhoseSystemStateThisPlatformLacksBacksNothingUpSeparately) {
  struct Row {
    const char* name;
    const char* domainName;
    std::vector<const char*> domain;
  } rows[] = {
      {"the keyword among file systems", "", {"/home", "SYSTEMSTATE", "/usr"}},
      {"the keyword in another case", "", {"/home", "systemstate"}},
      {"the named file space is the keyword", "SYSTEMSTATE", {"/home"}},
      {"no keyword", "", {"/home", "/usr"}},
      {"no domain", "", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DomainSession server;
    fakegui::FakeGui gui;
    for (const char* d : row.domain) ASSERT_NE(server.options.optAddDomainEntry(d, &server.options.domain), 0);
    int done = -1;
    StatusBlock stats{};
    stats.assigned = 7;
    EXPECT_EQ(CheckAndBackupSystemState(&server, &gui, nullptr, nullptr, row.domainName, &done, &stats), 0);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(stats.assigned, 7) << "no statistics of a run that did not happen";
    EXPECT_TRUE(gui.sent.empty());
  }
}

}  // namespace
