// The producer's journal step for each request it takes: without a journal connection
// the request is neither journal-based nor journal-notified; with one the daemon's
// answer for the file space decides.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/ba/journal/jnlclient.h"
#include "common/filem/fmname.h"
#include "common/mem/zormem.h"
#include "common/ut/fifo.h"
#include "common/ut/base/rc.h"
#include "engine_util.h"
#include "unit_util.h"

namespace enginetest {
namespace {

// Runs a real producer over a queue that holds one request and a death token, with a fake journal
// client answering for the daemon. The globals carry a row's answer into contact() and bring the
// whole-file-space flag of each call back out, so they are set before HandleQueue() runs. The
// journal flags the producer settled on are then read from S().journalSeen and compared with the
// row.
int gContactRc = 0;
int gContactState = 0;
std::vector<int> gWholeFs;

int contact(Comm_p*, const char*, const char*, fileSpec_t*, int wholeFs, int* state) {
  gWholeFs.push_back(wholeFs);
  *state = gContactState;
  return gContactRc;
}

const jnlClientFuncs_t kClient = {nullptr, contact, nullptr, nullptr, nullptr};

struct Row {
  const char* name;
  bool connected;
  int rc, state;
  dsBackType_t kind;
  int entire;
  std::pair<int, int> want;  // journaled, journalNotify
  int wantWhole;             // the whole-file-space flag asked with (-1: not asked)
};

// The flag asked with depends on the kind as well as on entire: InvalidActive is by date with
// entire 1 and asks with 1, Inactive has entire 0 and asks with 0, SelectiveAsksForPart has entire
// 1 and still asks with 0.
const Row kRows[] = {
    {"NoConnection", false, 0, 0, backType_Incremental, 1, {0, 0}, -1},
    {"ContactFails", true, -1, 0, backType_Incremental, 1, {0, 0}, 1},
    {"Valid", true, 0, JNL_VALID, backType_Incremental, 1, {1, 1}, 1},
    {"InvalidActive", true, 0, JNL_INVALID_ACTIVE, backType_IncrByDate, 1, {0, 1}, 1},
    {"Inactive", true, 0, JNL_INACTIVE, backType_Incremental, 0, {0, 0}, 0},
    {"NotJournaled", true, 0, JNL_NOT_JOURNALED, backType_Incremental, 1, {0, 0}, 1},
    {"SelectiveAsksForPart", true, 0, JNL_VALID, backType_Selective, 1, {1, 1}, 0},
};

class ProducerJournal : public ::testing::TestWithParam<Row> {};

TEST_P(ProducerJournal, TheDaemonsAnswerDecides) {
  const Row& row = GetParam();
  Begin();
  S().requestResult[1] = 0;
  gContactRc = row.rc;
  gContactState = row.state;
  gWholeFs.clear();
  // Installed for the NoConnection row too, so an empty gWholeFs there shows that the missing
  // connection alone kept the producer from asking.
  jnlInstallClient(&kClient);
  FakeManager tm;
  FakeSession sess;
  int32_t finished = 0;
  ZccBackupController ctl;
  ASSERT_EQ(ctl.bacInit(&tm.mgr, &finished, &sess, nullptr, BAC_OWN_CONSUMER_SESSIONS, 1, 0, 0), 0);
  ctl.bacBoolRequest(baC_SetAllQueued);
  auto* req = static_cast<backupSpec*>(ZORCALLOC(1, sizeof(backupSpec)));
  ASSERT_NE(req, nullptr);
  req->fileSpec = fmNewFileSpec("/fs", "/dir", "/*");
  req->backType = row.kind;
  req->isEntireFilespace = row.entire;
  // Both flags start at 1, so a row that wants {0, 0} passes only if the producer clears them
  // itself.
  req->journaled = 1;
  req->journalNotify = 1;
  ASSERT_EQ(ctl.baSpecQ->fifoQinsert(req), 0);
  // Queued behind the request, so the producer takes the one request and then meets its end.
  ASSERT_EQ(ctl.baSpecQ->fifoQinsert(FIFO_DEATH_TOKEN), 0);
  threadLaunchRecord r{};
  r.controller = &ctl;
  {
    ZccTxnProducer p(&r);
    p.baSpecQ = ctl.baSpecQ;
    p.session = &sess;
    int conn = 0;
    // Only the address matters: contact() never looks at the connection it is given.
    p.journalComm = row.connected ? reinterpret_cast<Comm_p*>(&conn) : nullptr;
    EXPECT_EQ(p.HandleQueue(), 0);
    p.session = nullptr;
  }
  // Taken out before the checks, so that a failing ASSERT cannot leave the fake installed for
  // later tests.
  jnlInstallClient(nullptr);
  ASSERT_EQ(S().journalSeen.size(), 1u);
  EXPECT_EQ(S().journalSeen[0], row.want);
  if (row.wantWhole < 0)
    EXPECT_TRUE(gWholeFs.empty());
  else
    EXPECT_EQ(gWholeFs, std::vector<int>{row.wantWhole});
}

INSTANTIATE_TEST_SUITE_P(Rows, ProducerJournal, ::testing::ValuesIn(kRows),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace enginetest
