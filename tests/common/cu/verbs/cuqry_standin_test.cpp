// The backup queries, the group verb, the data-stream verbs and the restore verbs against
// the stand-in server on loopback: what the client's builders send is what the server
// understands, and the client reads the server's answers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/cu/cubackqry.h"
#include "common/cu/curestor.h"
#include "common/cu/cutxn.h"
#include "common/cu/frame/cuverb.h"
#include "common/filem/fmname.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/llist.h"
#include "verbs_util.h"

namespace vt {
namespace {


FsName HomeFsName(const char* ll) {
  FsName s(fmNewFileSpec("/home", "/home/u", ll));
  s->fsID = 1;
  s->dirDelimiter = '/';
  s->dirDelimiterStr[0] = '/';
  s->dirDelimiterStr[1] = '\0';
  s->bIsFSCaseSensitive = 1;
  return s;
}

class QueryStandin : public StandinTest {
 protected:
  void start(const std::string& config) { launch(config); }
  void populate() {
    ASSERT_EQ(txn({kFsAdd}), std::make_pair(1, 0));
    ASSERT_EQ(txn({backIns('f'), ExtData("first body")}), std::make_pair(1, 0));
    ASSERT_EQ(txn({backIns('g'), ExtData("second body")}), std::make_pair(1, 0));
  }
  // The answers of a query up to its EndTxn: their codes and the EndTxn's vote and reason.
  std::vector<Bytes> answers(std::pair<int, int>* end = nullptr) {
    EXPECT_EQ(s_->sessFlushVerb(), 0);
    std::vector<Bytes> out;
    Bytes v;
    while (recvVerb(s_.get(), &v)) {
      if (GetVerbCode(v.data()) == 0x13) {
        if (end) *end = {v[4], v[5]};
        break;
      }
      out.push_back(v);
    }
    return out;
  }
};

TEST_F(QueryStandin, BackupQueriesFindWhatWasStored) {
  ASSERT_NO_FATAL_FAILURE(start(""));
  ASSERT_NO_FATAL_FAILURE(populate());
  FsName all = HomeFsName("/*"), one = HomeFsName("/g");
  ASSERT_EQ(cuBeginTxn(s_.get()), 0);
  ASSERT_EQ(cuBackQry(s_.get(), nullptr, all.get(), 1, 0, 0, nullptr, 1, 0, nullptr, 0), 0);
  std::vector<Bytes> a = answers();
  ASSERT_EQ(a.size(), 2u);
  for (const Bytes& v : a) EXPECT_TRUE(v[2] == 14 || v[2] == 89) << "a backup query answer";

  ASSERT_EQ(cuBeginTxn(s_.get()), 0);
  ASSERT_EQ(cuBackQryEnh(s_.get(), (char*)"node1", one.get(), 1, 0, 0, nullptr, 1, 0, nullptr, 0, 0, 0), 0);
  a = answers();
  ASSERT_EQ(a.size(), 1u) << "only g";
  EXPECT_EQ(GetVerbCode(a[0].data()), 77u);

  ASSERT_EQ(cuBeginTxn(s_.get()), 0);
  ASSERT_EQ(cuBackActiveQry(s_.get(), 1, 1), 0);
  EXPECT_EQ(answers().size(), 2u);

  // Point-in-time reconciliation: from before the inserts to a time after them both
  // versions are to be restored.
  nfDate from{}, now{}, to{};
  SetTwo(from.year, 2000);
  from.mon = from.day = 1;
  dateLocal(&now);
  dateIncr(&now, 2, &to);
  ASSERT_EQ(cuBeginTxn(s_.get()), 0);
  ASSERT_EQ(cuPitReconQry(s_.get(), nullptr, 1, 1, 2, &from, &to), 0);
  a = answers();
  EXPECT_EQ(a.size(), 2u);
  for (const Bytes& v : a) EXPECT_EQ(GetVerbCode(v.data()), 76u);

  // Another node's versions are not this node's to see.
  std::pair<int, int> end;
  ASSERT_EQ(cuBeginTxn(s_.get()), 0);
  ASSERT_EQ(cuBackQry(s_.get(), (char*)"node2", all.get(), 1, 0, 0, nullptr, 1, 0, nullptr, 0), 0);
  EXPECT_TRUE(answers(&end).empty());
  EXPECT_EQ(end, std::make_pair(2, 2));
  EXPECT_EQ(Ping(s_.get()), 0);
}

TEST_F(QueryStandin, GroupAssignedThenQueriedThenRemoved) {
  ASSERT_NO_FATAL_FAILURE(start(""));
  ASSERT_NO_FATAL_FAILURE(populate());
  FsName all = HomeFsName("/*");
  ASSERT_EQ(cuBeginTxn(s_.get()), 0);
  ASSERT_EQ(cuBackQry(s_.get(), nullptr, all.get(), 1, 0, 0, nullptr, 1, 0, nullptr, 0), 0);
  std::vector<uint64_t> ids;
  for (const Bytes& v : answers()) ids.push_back(GetEight(v.data() + 29));
  ASSERT_EQ(ids.size(), 2u);

  uint64_t leader = ids[0];
  LinkedList_t* members = new_LinkedList(nullptr, 0);
  members->llInsertAtBottom(members, &ids[1]);
  ASSERT_EQ(cuBeginTxn(s_.get()), 0);
  ASSERT_EQ(cuGroupHandler(s_.get(), GROUP_ACTION_ASSIGNTO, GROUP_TYPE_PEER, &leader, members), 0);
  EXPECT_EQ(endTxn(), std::make_pair(1, 0));

  ASSERT_EQ(cuBeginTxn(s_.get()), 0);
  ASSERT_EQ(cuBackQryGroups(s_.get(), nullptr, nullptr, 1, GROUP_TYPE_PEER, leader, 0xFF, nullptr, 1, 0, 0, 0), 0);
  std::vector<Bytes> a = answers();
  ASSERT_EQ(a.size(), 1u);
  EXPECT_EQ(GetVerbCode(a[0].data()), 77u);
  EXPECT_EQ(GetEight(a[0].data() + 29), ids[1]);

  // Assigning the same member again is refused by the server at the end of the transaction.
  ASSERT_EQ(cuBeginTxn(s_.get()), 0);
  ASSERT_EQ(cuGroupHandler(s_.get(), GROUP_ACTION_ASSIGNTO, GROUP_TYPE_PEER, &leader, members), 0);
  EXPECT_EQ(endTxn().first, 2);

  ASSERT_EQ(cuBeginTxn(s_.get()), 0);
  ASSERT_EQ(cuGroupHandler(s_.get(), GROUP_ACTION_REMOVE, GROUP_TYPE_PEER, &leader, members), 0);
  EXPECT_EQ(endTxn(), std::make_pair(1, 0));
  std::pair<int, int> end;
  ASSERT_EQ(cuBeginTxn(s_.get()), 0);
  ASSERT_EQ(cuBackQryGroups(s_.get(), nullptr, nullptr, 1, GROUP_TYPE_PEER, leader, 0xFF, nullptr, 1, 0, 0, 0), 0);
  EXPECT_TRUE(answers(&end).empty());
  EXPECT_EQ(end, std::make_pair(2, 2));

  // CLOSE without an open group aborts; OPEN then CLOSE commits.
  ASSERT_EQ(cuBeginTxn(s_.get()), 0);
  ASSERT_EQ(cuGroupHandler(s_.get(), GROUP_ACTION_CLOSE, GROUP_TYPE_DELTA, nullptr, nullptr), 0);
  EXPECT_EQ(endTxn(), std::make_pair(2, 2));
  ASSERT_EQ(cuBeginTxn(s_.get()), 0);
  ASSERT_EQ(cuGroupHandler(s_.get(), GROUP_ACTION_OPEN, GROUP_TYPE_DELTA, nullptr, nullptr), 0);
  ASSERT_EQ(cuGroupHandler(s_.get(), GROUP_ACTION_CLOSE, GROUP_TYPE_DELTA, nullptr, nullptr), 0);
  EXPECT_EQ(endTxn(), std::make_pair(1, 0));
  delete_LinkedList(members);
  EXPECT_EQ(Ping(s_.get()), 0);
}

// An insert whose data stream carries both markers and ends with its digest.
TEST_F(QueryStandin, MarkersAndEndOfDataStreamInsideAnInsert) {
  ASSERT_NO_FATAL_FAILURE(start("add_funcbits = 46\n"));
  ASSERT_EQ(txn({kFsAdd}), std::make_pair(1, 0));
  ASSERT_EQ(cuBeginTxn(s_.get()), 0);
  ASSERT_TRUE(sendVerb(s_.get(), backIns('m')));
  sendMarkerState m;
  memset(&m, 0, sizeof m);
  m.enabled = 1;
  m.bSendMetadataMarker = 1;
  uint8_t hdr = 0;
  ASSERT_EQ(cuSendMarker(s_.get(), &hdr, &m), 0);
  ASSERT_TRUE(sendVerb(s_.get(), ExtData("meta")));
  m.sendDataMarker = 1;
  ASSERT_EQ(cuSendMarker(s_.get(), &hdr, &m), 0);
  ASSERT_TRUE(sendVerb(s_.get(), ExtData("data")));
  uint8_t md5[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  ASSERT_EQ(cuSendEndDataStream(s_.get(), md5, 16), 0);
  EXPECT_EQ(endTxn(), std::make_pair(1, 0)) << sv_->log();
  EXPECT_EQ(Ping(s_.get()), 0);
}

// Reads a no-query restore up to its end, answering each sub-transaction's EndTxn: the
// objects ended and the end code.
int drainRestore(SessionObject* s, int* objects) {
  *objects = 0;
  EXPECT_EQ(s->sessFlushVerb(), 0);
  Bytes v;
  while (recvVerb(s, &v)) {
    const unsigned code = GetVerbCode(v.data());
    if (code == 0x51) ++*objects;  // EndObjData
    if (code == 0x13) {
      EXPECT_EQ(cuEndTxnResp(s, 1, 0), 0);
    }
    if (code == 0x55) return v[4];
  }
  return -1;
}

// Restores /home + ll without a query (objects of type 1, 1024 bytes a transaction) and
// drains it to a good end: the objects ended.
void restoreHome(SessionObject* s, const char* ll, uint8_t* lan, int* objects) {
  FsName fspec = HomeFsName(ll);
  RestartOpts_t o{};
  o.objType = 1;
  o.maxTxnByteLimit = 1024;
  ASSERT_EQ(cuNoQryRestore(s, fspec.get(), nullptr, nullptr, &o, 0, nullptr, 0, nullptr, lan, nullptr, nullptr), 0);
  EXPECT_EQ(drainRestore(s, objects), 0);
}

TEST_F(QueryStandin, NoQueryRestoreFindsTheStoredObjects) {
  ASSERT_NO_FATAL_FAILURE(start("add_funcbits = 21\n"));
  ASSERT_NO_FATAL_FAILURE(populate());
  uint8_t lan = 0;
  int n = 0;
  ASSERT_NO_FATAL_FAILURE(restoreHome(s_.get(), "", &lan, &n));
  EXPECT_EQ(n, 2);
  EXPECT_EQ(Ping(s_.get()), 0);
}

TEST_F(QueryStandin, NoQueryRestoreEnhancedWithCapability40) {
  ASSERT_NO_FATAL_FAILURE(start("add_funcbits = 40\n"));
  ASSERT_NO_FATAL_FAILURE(populate());
  int n = 0;
  ASSERT_NO_FATAL_FAILURE(restoreHome(s_.get(), "/f", nullptr, &n));
  EXPECT_EQ(n, 1);
  EXPECT_EQ(Ping(s_.get()), 0);
}

// An object-set restore of a set the server does not hold: the requests before the last
// wait, the last one ends the restore at once with code 2.
TEST_F(QueryStandin, ObjectSetRestoreOfAnUnknownSet) {
  ASSERT_NO_FATAL_FAILURE(start(""));
  ASSERT_NO_FATAL_FAILURE(populate());
  FsName fspec = HomeFsName("");
  ASSERT_EQ(cuObjNoQryRestore(s_.get(), (char*)"node1", nullptr, (char*)"set1", 1, (char*)"node1", nullptr, 5,
                              fspec.get(), 0, 0, 0, 1 << 20, 0, 0),
            0);
  ASSERT_EQ(cuObjNoQryRestore(s_.get(), (char*)"node1", nullptr, (char*)"set1", 1, (char*)"node1", nullptr, 5,
                              fspec.get(), 0, 0, 0, 1 << 20, 1, 0),
            0);
  ASSERT_EQ(s_->sessFlushVerb(), 0);
  Bytes v;
  ASSERT_TRUE(recvVerb(s_.get(), &v));
  EXPECT_EQ(ToHex(v), "000613a50202");
  ASSERT_EQ(cuEndTxnResp(s_.get(), 1, 0), 0);
  ASSERT_TRUE(recvVerb(s_.get(), &v));
  ASSERT_EQ(GetVerbCode(v.data()), 0x1700u);
  EXPECT_EQ(v[12], 2);
  EXPECT_EQ(Ping(s_.get()), 0);
}

// A restore dropped after its first sub-transaction leaves a restart record: the query
// finds it, CancelRestore drops it, and a second cancel finds nothing.
TEST_F(QueryStandin, RestartableRestoreFoundAndCancelled) {
  ASSERT_NO_FATAL_FAILURE(start("txn_group_limit = 1\nadd_funcbits = 40 46\n"));
  ASSERT_NO_FATAL_FAILURE(populate());
  FsName fspec = HomeFsName("");
  RestartOpts_t o{};
  o.objType = 1;
  o.maxTxnByteLimit = 64;
  uint8_t opt[] = {7, 7};
  {
    std::unique_ptr<SessionObject> r = SignedOn(&opts_, *sv_);
    ASSERT_TRUE(r);
    ASSERT_EQ(cuNoQryRestore(r.get(), fspec.get(), nullptr, nullptr, &o, 0, opt, 2, nullptr, nullptr, nullptr, nullptr),
              0);
    ASSERT_EQ(r->sessFlushVerb(), 0);
    Bytes v;
    do {
      ASSERT_TRUE(recvVerb(r.get(), &v));
    } while (GetVerbCode(v.data()) != 0x13);
    r->sessClose();
  }
  char node[65], owner[65];
  RestartOpts_t got{};
  unsigned char* options = nullptr;
  uint16_t optLen = 0;
  int rc = -1;
  for (int i = 0; i < 50 && rc != 0; i++) {
    ASSERT_EQ(cuBeginTxn(s_.get()), 0);
    ASSERT_EQ(cuRestQry(s_.get(), nullptr, nullptr), 0);
    ASSERT_EQ(s_->sessFlushVerb(), 0);
    rc = cuGetRestQryResp(s_.get(), node, sizeof node, owner, sizeof owner, &got, &options, &optLen);
    if (rc != 0) usleep(20000);
  }
  ASSERT_EQ(rc, 0);
  EXPECT_STREQ(node, "NODE1");
  EXPECT_EQ(got.objType, 1);
  EXPECT_EQ(got.maxTxnByteLimit, 64u) << "kilobytes with capability 46";
  ASSERT_EQ(optLen, 2);
  EXPECT_EQ(options[0], 7);
  EXPECT_NE(got.sessionNum, 0u);
  EXPECT_EQ(cuGetRestQryResp(s_.get(), node, sizeof node, owner, sizeof owner, &got, &options, &optLen), 121);

  RestartEntry_t e{};
  e.sessionNum = got.sessionNum;
  e.restStartTime = got.restStartTime;
  EXPECT_EQ(cuCancelRestore(s_.get(), &e), 0);
  ASSERT_EQ(cuBeginTxn(s_.get()), 0);
  ASSERT_EQ(cuRestQry(s_.get(), nullptr, nullptr), 0);
  ASSERT_EQ(s_->sessFlushVerb(), 0);
  EXPECT_EQ(cuGetRestQryResp(s_.get(), node, sizeof node, owner, sizeof owner, &got, &options, &optLen), 2)
      << "none kept";
  EXPECT_EQ(cuCancelRestore(s_.get(), &e), 2) << "already cancelled";
  EXPECT_EQ(Ping(s_.get()), 0);
}

}  // namespace
}  // namespace vt
