// Whole transactions against the stand-in: objects committed with their bytes behind the
// data header, the server's limits closing transactions, the votes and abort reasons of
// its fault table ending in the item states, compression and encryption as stored.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <cstring>
#include <thread>

#include "common/ba/db/nrtable.h"
#include "common/ba/journal/jnlclient.h"
#include "common/ba/journal/jnlcomm.h"
#include "common/ba/engine/bacsentdirs.h"
#include "common/ba/txn/funcspec.h"
#include "common/ba/rec/attrnet.h"
#include "common/ba/txn/txnsend.h"
#include "common/com/sessattrids.h"
#include "common/dedup/dedup.h"
#include "common/fio/fiostream.h"
#include "common/filem/fmname.h"
#include "common/pol/polbind.h"
#include "common/ut/base/funcstate.h"
#include "common/opt/optstore.h"
#include "common/ut/base/rc.h"
#include "common/ut/llist.h"
#include "common/ut/testflag.h"
#include "tests/common/test_files.h"
#include "txn_util.h"

namespace txntest {
namespace {

std::string TextBytes(size_t n) {
  std::string s;
  while (s.size() < n) s += "the quick brown fox jumps over the lazy dog, again and again. ";
  s.resize(n);
  return s;
}

// The backup stream of a file as the file layer reads it.
std::string StreamOf(const std::string& fs, const std::string& ll) {
  fileSpec_t* f = fmNewFileSpec(fs.c_str(), "", ll.c_str());
  Attrib a;
  memset(&a, 0, sizeof a);
  fioGetAttrib(f, &a, 0);
  fioStream_t* h = nullptr;
  std::string out;
  if (fioOpen(f, &a, 1, nullptr, &h) == 0) {
    std::vector<unsigned char> buf(65536);
    for (;;) {
      uint32_t placed = 0;
      sendMarkerState sm{};
      int r = fioRead(h, buf.data(), static_cast<uint32_t>(buf.size()), &placed, &sm);
      out.append(reinterpret_cast<char*>(buf.data()), placed);
      if (r != 0) break;
    }
    fioClose(h);
  }
  fmDeleteFileSpec(f);
  return out;
}

std::string Header(uint8_t compression, uint8_t encryption, uint32_t sum) {
  unsigned char h[SD_DATA_HDR_LEN];
  sdPutDataHeader(h, compression, encryption, sum);
  return std::string(reinterpret_cast<char*>(h), sizeof h);
}

TEST(DataHeader, LaidOutByteForByte) {
  const unsigned char want[] = {0x80, 0x05, 0x02, 0x82, 0x29, 0x00, 0x12, 0x34, 0x56, 0x78, 0x00};
  EXPECT_EQ(Header(2, 0x82, 0x12345678), std::string(reinterpret_cast<const char*>(want), sizeof want));
}

TEST_F(TxnStandin, CommitsFilesWithTheirStreamsBehindTheDataHeader) {
  ASSERT_TRUE(Start(""));
  File("a", TextBytes(5000));
  File("b", RandomBytes(70000, 1));
  File("empty", "");
  for (const char* n : {"a", "b", "empty"}) ASSERT_EQ(Back(n), 0);
  const auto results = SendAll();
  ASSERT_EQ(results.size(), 2u) << "one transaction and the end-of-request record";
  EXPECT_EQ(results[0], 0);
  EXPECT_EQ(Count(BA_CB_COMMITTED), 3);
  EXPECT_EQ(Count(BA_CB_FAILED), 0);
  const std::string want = Header(0, 0, 0) + StreamOf(root_, "/b");
  const std::string got = Content("/b");
  EXPECT_TRUE(got == want) << got.size() << " bytes stored, " << want.size() << " expected";
  auto rows = node_.Rows("SELECT ll, size_est FROM objects WHERE state = 1 ORDER BY ll");
  EXPECT_EQ(rows, (std::vector<std::string>{"a|5120", "b|70656", "empty|0"}));
}

// A file whose name record carries object type 22 is inserted as type 22; the others
// of its transaction as files.
TEST_F(TxnStandin, AFileOfOwnType22GoesAsThatType) {
  ASSERT_TRUE(Start(""));
  File("own", "marked");
  File("plain", "plain");
  for (const char* n : {"own", "plain"}) ASSERT_EQ(Back(n), 0);
  ASSERT_EQ(tlEnd(prod_, 0), 0);
  ASSERT_EQ(tlSetProdFinished(prod_, 1), 0);
  int marked = 0;
  for (txnSpec_t* t : Take()) {
    LinkedList_t* l = t->itemList;
    for (llNode_t* n = l ? l->llGetNextItem(l, nullptr) : nullptr; n; n = l->llGetNextItem(l, n)) {
      auto* b = static_cast<TxnBlock*>(l->llGetData(l, n));
      const char* ll = b && b->objName ? b->objName->ll : nullptr;
      if (ll && strcmp(ll, "/own") == 0) {
        b->objName->systemObjectType = 22;
        ++marked;
      }
    }
    tlSendImpl(cons_, t, nullptr);
    tlPostProcessTxnSpecImpl(cons_, t, t->result, nullptr);
  }
  ASSERT_EQ(marked, 1);
  EXPECT_EQ(Count(BA_CB_COMMITTED), 2);
  Finish();
  sess_.reset();
  node_.stop();
  EXPECT_EQ(node_.Rows("SELECT ll, objtype FROM objects WHERE state = 1 AND repo = 11 ORDER BY ll"),
            (std::vector<std::string>{"own|22", "plain|1"}));
}

// A transaction that stops on a failure ends at the failed item once it is reported:
// the item is neither retired nor counted, and nothing after it goes.
TEST_F(TxnStandin, AStopOnFailureEndsAtTheReportedItem) {
  ASSERT_TRUE(Start(""));
  File("a", TextBytes(100));
  File("b", TextBytes(100));
  for (const char* n : {"a", "b"}) ASSERT_EQ(Back(n), 0);
  ASSERT_EQ(tlEnd(prod_, 0), 0);
  ASSERT_EQ(tlSetProdFinished(prod_, 1), 0);
  std::vector<txnSpec_t*> txns = Take();
  ASSERT_FALSE(txns.empty());
  txnSpec_t* t = txns[0];
  ASSERT_EQ(t->txnListCount, 2u);
  t->stopOnFailure = 1;
  auto* first = static_cast<TxnBlock*>(t->itemList->llGetItemAt(t->itemList, 0)->data);
  first->retries = 5;  // past the tries an item is given
  const int32_t fails = info_->failCount;
  tlSendImpl(cons_, t, nullptr);
  EXPECT_EQ(t->result, RC_TOO_MANY_TRIES);
  EXPECT_EQ(Count(BA_CB_FAILED), 1);
  EXPECT_EQ(first->state & TXN_ST_DONE, 0);
  EXPECT_EQ(t->num_to_complete, 2u);
  EXPECT_EQ(info_->failCount, fails);
  EXPECT_EQ(Count(BA_CB_COMMITTED), 0);
  for (txnSpec_t* x : txns) tlPostProcessTxnSpecImpl(cons_, x, x == t ? t->result : 125, nullptr);
}

TEST_F(TxnStandin, GroupLimitClosesTransactions) {
  ASSERT_TRUE(Start(""));
  tlInitialzeEx(prod_, 1ull << 40, 2, 0);
  for (int i = 0; i < 5; i++) {
    File("f" + std::to_string(i), "x");
    // Queuing gives the session lock up while it waits and leaves it as it was.
    const bool hold = i == 2;
    if (hold) {
      ASSERT_EQ(sess_->sessLock(GETLOCK), 0);
    }
    ASSERT_EQ(Back("f" + std::to_string(i)), 0);
    EXPECT_EQ(sess_->sessLock(HAVELOCK), hold ? 1 : 0) << i;
    if (hold) sess_->sessLock(FREELOCK);
  }
  const auto results = SendAll();
  EXPECT_EQ(results.size(), 4u) << "2 + 2 + 1 objects and the end record";
  EXPECT_EQ(Count(BA_CB_COMMITTED), 5);
  EXPECT_EQ(Stored().size(), 5u);
}

TEST_F(TxnStandin, ByteLimitClosesTransactions) {
  ASSERT_TRUE(Start(""));
  // Each 3000-byte file is estimated at its size; 7000 bytes take two of them.
  tlInitialzeEx(prod_, 7000, 256, 0);
  File("big", TextBytes(9000));
  ASSERT_EQ(Back("big"), 0);
  for (int i = 0; i < 3; i++) {
    File("f" + std::to_string(i), TextBytes(3000));
    ASSERT_EQ(Back("f" + std::to_string(i)), 0);
  }
  auto txns = Take();
  tlEnd(prod_, 0);
  for (txnSpec_t* t : Take()) txns.push_back(t);
  std::vector<uint32_t> counts;
  for (txnSpec_t* t : txns) {
    counts.push_back(t->txnListCount);
    tlPostProcessTxnSpecImpl(nullptr, t, 125, nullptr);
  }
  // (empty: big alone exceeds the limit) | big | f0 f1 | f2
  EXPECT_EQ(counts, (std::vector<uint32_t>{0, 1, 2, 1}));
}

// One object, one fault of the stand-in: the callbacks and the stored result.
struct VoteCase {
  const char* name;
  const char* fault;
  int result;         // the send's result
  int committed;      // code 65 reports
  int failedRc;       // the return code reported with code 66 (0: none)
  int stored;         // active objects afterwards
};

const VoteCase kVotes[] = {
    {"Committed", "", 0, 1, 0, 1},
    {"NotFoundFails", "fault txn_abort 2\n", 0, 0, 2, 0},
    {"Reason4Fails", "fault txn_abort 4\n", 0, 0, 4, 0},
    {"MediaWaitResendsOnce", "fault txn_abort 9 nth=1\n", 0, 1, 0, 1},
    {"NoSpaceStops", "fault txn_abort 11\n", 11, 0, 0, 0},
    {"NoSpace12Fails", "fault txn_abort 12\n", 0, 0, 12, 0},
    {"EstimateExceededResends", "fault txn_abort 13 nth=1\n", 0, 1, 0, 1},
    {"DuplicateResends", "fault txn_abort 32 nth=1\n", 0, 1, 0, 1},
    {"Reason41Returned", "fault txn_abort 41\n", 41, 0, 0, 0},
    {"BadChunkReturned", "fault txn_abort 254\n", 254, 0, 0, 0},
    {"DedupRefused255Returned", "fault txn_abort 255\n", 255, 0, 0, 0},
    {"DedupRefused257Returned", "add_funcbits 46\nfault txn_abort 257\n", 257, 0, 0, 0},
    {"ServerFullStops", "fault server_full 1\n", 11, 0, 0, 0},
    {"DeferredVoteHeld", "fault deferred_vote 0\n", RC_CONTINUE, 0, 0, -1},
};

class Votes : public TxnStandin, public ::testing::WithParamInterface<VoteCase> {};

TEST_P(Votes, EndInTheItemStates) {
  const VoteCase& c = GetParam();
  ASSERT_TRUE(Start(c.fault));
  File("obj", TextBytes(2000));
  ASSERT_EQ(Back("obj"), 0);
  ASSERT_EQ(tlEnd(prod_, 0), 0);
  auto txns = Take();
  ASSERT_EQ(txns.size(), 1u);
  txnSpec_t* t = txns[0];
  tlSendImpl(cons_, t, nullptr);
  EXPECT_EQ(t->result, c.result);
  EXPECT_EQ(sess_->sessLock(HAVELOCK), 0) << "the send leaves the session lock as it found it";
  if (c.result == RC_CONTINUE) {
    EXPECT_EQ(t->serverVote, TXN_VOTE_DEFERRED);
  }
  tlPostProcessTxnSpecImpl(cons_, t, t->result, nullptr);
  EXPECT_EQ(Count(BA_CB_COMMITTED), c.committed);
  int failed = 0;
  for (const Seen& s : seen_)
    if (s.code == BA_CB_FAILED) failed = s.objRc;
  EXPECT_EQ(failed, c.failedRc);
  if (std::string(c.name) == "MediaWaitResendsOnce") {
    EXPECT_GE(Count(BA_CB_WAIT), 1);
  }
  if (c.stored >= 0) {
    EXPECT_EQ(static_cast<int>(Stored().size()), c.stored) << node_.Log();
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, Votes, ::testing::ValuesIn(kVotes),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(TxnStandin, ConfirmRefusedResendsTheObject) {
  ASSERT_TRUE(Start("fault confirm_resp 0\n"));
  // The first data verb's report waits past the confirm timer's first interval.
  bool waited = false;
  answer_ = [&](int code, TxnBlock*) {
    if (code == BA_CB_TIMER && !waited) {
      waited = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    }
    return RC_CONTINUE;
  };
  File("obj", TextBytes(2000));
  ASSERT_EQ(Back("obj"), 0);
  const auto results = SendAll();
  ASSERT_FALSE(results.empty());
  bool sawRefused = false;
  for (const Seen& s : seen_) sawRefused = sawRefused || (s.code == BA_CB_SENT && s.objRc == RC_CONFIRM_NO);
  EXPECT_TRUE(sawRefused) << "the refused confirm is the object's 157";
  EXPECT_EQ(Count(BA_CB_COMMITTED), 1) << "sent again in the next attempt";
}

TEST_F(TxnStandin, TooManyTriesFailWith863) {
  // A duplicate without a rename is sent again unchanged, every time.
  ASSERT_TRUE(Start("fault txn_abort 32\n"));
  File("obj", TextBytes(2000));
  ASSERT_EQ(Back("obj"), 0);
  SendAll();
  int failed = 0;
  for (const Seen& s : seen_)
    if (s.code == BA_CB_FAILED) failed = s.objRc;
  EXPECT_EQ(failed, 863);
  EXPECT_EQ(Count(BA_CB_START), 5) << "an object is tried five times";
}

// A failed object of a request the journal daemon follows stays journaled: the daemon
// is told to keep its entry; when the daemon refuses, the request stops telling it.
struct FailNote {
  int kind;
  std::string name;
};
std::vector<FailNote> gFailNotes;
int gFailConn = 0;
int gFailNoteRc = 0;

class JournalFail : public TxnStandin, public ::testing::WithParamInterface<int> {};

TEST_P(JournalFail, AFailedObjectStaysInTheJournal) {
  static const jnlClientFuncs_t kClient = {
      [](Comm_p*) { return reinterpret_cast<Comm_p*>(&gFailConn); },
      nullptr,
      [](Comm_p*) { return 0; },
      nullptr,
      [](Comm_p*, const char*, const char*, const char* name, int64_t, int, int notice, int64_t, int) {
        gFailNotes.push_back({notice, name ? name : ""});
        return gFailNoteRc;
      }};
  const int noteRc = GetParam();
  gFailNotes.clear();
  gFailNoteRc = noteRc;
  jnlInstallClient(&kClient);
  ASSERT_TRUE(Start("fault txn_abort 32\n"));
  info_->jnlMode = 1;
  File("obj", TextBytes(2000));
  ASSERT_EQ(Back("obj"), 0);
  SendAll();
  Finish();
  jnlInstallClient(nullptr);
  EXPECT_EQ(Count(BA_CB_FAILED), 1);
  std::vector<std::string> kept;
  for (const FailNote& n : gFailNotes)
    if (n.kind == JF_ADD_JOURNAL_ENTRY) kept.push_back(n.name);
  EXPECT_EQ(kept, std::vector<std::string>{root_ + "/obj"});
  // The request's end tells the daemon its path is done only while it still listens.
  bool pathDone = false;
  for (const FailNote& n : gFailNotes) pathDone = pathDone || n.kind == JF_DELETE_EXPIRE_DIR;
  EXPECT_EQ(pathDone, noteRc == 0);
}

INSTANTIATE_TEST_SUITE_P(NoteAnswers, JournalFail, ::testing::Values(0, -1));

// A renamed object the server already holds goes again with a rename that merges into
// the existing one (the rename the first try sent could not).
TEST_F(TxnStandin, ADuplicateRenamedObjectGoesAgainWithAMergingRename) {
  TestTempDir logDir("renamelog");
  const std::string log = logDir.path() + "/verbs";
  ASSERT_TRUE(Start("fault txn_abort 32\nverb_log " + log + "\n"));
  File("obj", TextBytes(2000));
  Attrib a;
  fileSpec_t* f = Bound("", "/obj", CLI_FUNC_BACKUP_INCR, &a);
  ASSERT_NE(f, nullptr);
  fmSetDoRename(f, 1);
  fmSetNewPathName(f, "");
  fmSetNewFileName(f, "/obj2");
  EXPECT_EQ(tlBackObj(prod_, TXN_ITEM_FILE, nullptr, &a, f), 0);
  fmDeleteFileSpec(f);
  SendAll();
  const std::string verbs = testReadFile(log);
  size_t plain = 0, merging = 0;
  for (size_t at = 0; (at = verbs.find(" in 0x96 ", at)) != std::string::npos; ++at) ++plain;
  for (size_t at = 0; (at = verbs.find(" in 0x97 ", at)) != std::string::npos; ++at) ++merging;
  EXPECT_EQ(plain, 1u) << verbs;
  EXPECT_GE(merging, 1u) << verbs;
}

// The expiration of a special object alone in its transaction that the server aborts
// with reason 4 is done: the daemon hears it expired and was looked at, and it is not
// sent again.
TEST_F(TxnStandin, ASpecialExpirationAbortedWithReasonFourIsDone) {
  static const jnlClientFuncs_t kClient = {
      [](Comm_p*) { return reinterpret_cast<Comm_p*>(&gFailConn); },
      nullptr,
      [](Comm_p*) { return 0; },
      nullptr,
      [](Comm_p*, const char*, const char*, const char* name, int64_t, int, int notice, int64_t, int) {
        gFailNotes.push_back({notice, name ? name : ""});
        return 0;
      }};
  gFailNotes.clear();
  jnlInstallClient(&kClient);
  ASSERT_TRUE(Start("fault txn_abort 4\n"));
  info_->jnlMode = 1;
  File("obj", TextBytes(100));
  Attrib a;
  fileSpec_t* f = Bound("", "/obj", CLI_FUNC_BACKUP_INCR, &a);
  ASSERT_NE(f, nullptr);
  a.type = 255;
  EXPECT_EQ(tlBackObj(prod_, TXN_ITEM_EXPIRE, nullptr, &a, f), 0);
  fmDeleteFileSpec(f);
  SendAll();
  Finish();
  jnlInstallClient(nullptr);
  EXPECT_EQ(Count(BA_CB_START), 1) << "not sent again";
  EXPECT_EQ(Count(BA_CB_FAILED), 0);
  std::vector<int> kinds;
  for (const FailNote& n : gFailNotes)
    if (n.name == root_ + "/obj") kinds.push_back(n.kind);
  EXPECT_EQ(kinds, (std::vector<int>{JF_DELETE_JOURNAL_ENTRY, JF_ADD_EXPIRE_DIR}));
}

// Compression: random data grows and goes again uncompressed unless COMPRESSALWAYS
// keeps it compressed; text is stored compressed.
struct CompressCase {
  const char* name;
  bool random;
  int compressAlways;
  bool grew;            // a send reported 155
  uint8_t storedFlag;   // the stored data header's compression byte
};

const CompressCase kCompress[] = {
    {"RandomGrowsAndGoesUncompressed", true, 0, true, 0},
    {"TextIsStoredCompressed", false, 0, false, 2},
    {"CompressAlwaysKeepsRandomCompressed", true, 1, false, 2},
};

class Compression : public TxnStandin, public ::testing::WithParamInterface<CompressCase> {};

TEST_P(Compression, AsStored) {
  const CompressCase& c = GetParam();
  ASSERT_TRUE(Start("", [&](clientOptions& o) {
    o.compression = 1;
    o.compressAlways = c.compressAlways;
  }));
  const size_t n = 50000;
  File("data", c.random ? RandomBytes(n, 7) : TextBytes(n));
  ASSERT_EQ(Back("data"), 0);
  SendAll();
  bool grew = false;
  for (const Seen& s : seen_) grew = grew || (s.code == BA_CB_SENT && s.objRc == SD_RC_GREW);
  EXPECT_EQ(grew, c.grew);
  EXPECT_EQ(Count(BA_CB_COMMITTED), 1);
  const std::string plain = Header(0, 0, 0) + StreamOf(root_, "/data");
  const std::string got = Content("/data");
  ASSERT_GT(got.size(), SD_DATA_HDR_LEN);
  EXPECT_EQ(got.substr(0, SD_DATA_HDR_LEN), Header(c.storedFlag, 0, 0));
  if (c.storedFlag == 0) {
    EXPECT_TRUE(got == plain) << got.size() << " bytes stored, " << plain.size() << " expected";
  } else {
    EXPECT_EQ(static_cast<unsigned char>(got[SD_DATA_HDR_LEN]), 0xF1) << "the compressor's stream mark";
    if (c.random) {
      EXPECT_GT(got.size(), n);
    } else {
      EXPECT_LT(got.size(), n / 2);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, Compression, ::testing::ValuesIn(kCompress),
                         [](const auto& i) { return std::string(i.param.name); });


// The copy group's serialization with a file that grows at every data verb sent.
struct SerialCase {
  const char* name;
  int serial;
  int starts;     // code 64 reports
  bool stored;
};

const SerialCase kSerial[] = {
    {"StaticFailsAtOnce", 1, 1, false},
    {"SharedStaticRetriesThenFails", 2, 3, false},
    {"SharedDynamicRetriesThenAccepts", 3, 3, true},
    {"DynamicAcceptsAtOnce", 4, 1, true},
};

class Serialization : public TxnStandin, public ::testing::WithParamInterface<SerialCase> {};

TEST_P(Serialization, OfAChangingFile) {
  const SerialCase& c = GetParam();
  ASSERT_TRUE(Start("class STANDARD 1 serial=" + std::to_string(c.serial) + "\n",
                    [](clientOptions& o) { o.changingRetries = 2; }));
  const std::string full = File("grows", TextBytes(3000));
  answer_ = [&](int code, TxnBlock* b) {
    if (code == BA_CB_TIMER && reinterpret_cast<sdTransferReport_t*>(b)->kind == 16)
      std::ofstream(full, std::ios::app) << "more";
    return RC_CONTINUE;
  };
  ASSERT_EQ(Back("grows"), 0);
  SendAll();
  EXPECT_EQ(Count(BA_CB_START), c.starts);
  int failed = 0;
  for (const Seen& s : seen_)
    if (s.code == BA_CB_FAILED) failed = s.objRc;
  EXPECT_EQ(failed, c.stored ? 0 : SD_RC_CHANGED);
  EXPECT_EQ(Count(BA_CB_COMMITTED), c.stored ? 1 : 0);
  EXPECT_EQ(Stored().size(), c.stored ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Rows, Serialization, ::testing::ValuesIn(kSerial),
                         [](const auto& i) { return std::string(i.param.name); });

// A file read from a snapshot (the snapshot's root, or a volume under its alias) is not
// compared after its send, unless the test flag asks for it: under a static copy group
// a file that grew is stored all the same.
struct SnapCompareCase {
  const char* name;
  bool snapRoot, volAlias, flag;
  bool stored;
};

const SnapCompareCase kSnapCompare[] = {
    {"PlainFileIsCompared", false, false, false, false},
    {"SnapshotRootIsNot", true, false, false, true},
    {"AliasedVolumeIsNot", false, true, false, true},
    {"SnapshotRootIsUnderTheFlag", true, false, true, false},
};

class SnapCompare : public TxnStandin, public ::testing::WithParamInterface<SnapCompareCase> {
 protected:
  void TearDown() override {
    TEST_SNAPSHOTCMPATTRIB.on = 0;
    TxnStandin::TearDown();
  }
};

TEST_P(SnapCompare, OfAFileThatGrewWhileItWasRead) {
  const SnapCompareCase& c = GetParam();
  ASSERT_TRUE(Start("class STANDARD 1 serial=1\n"));
  TEST_SNAPSHOTCMPATTRIB.on = c.flag ? 1 : 0;
  const std::string full = File("grows", TextBytes(3000));
  answer_ = [&](int code, TxnBlock* b) {
    if (code == BA_CB_TIMER && reinterpret_cast<sdTransferReport_t*>(b)->kind == 16)
      std::ofstream(full, std::ios::app) << "more";
    return RC_CONTINUE;
  };
  Attrib a;
  fileSpec_t* f = Bound("", "/grows", CLI_FUNC_BACKUP_INCR, &a);
  ASSERT_NE(f, nullptr);
  f->snapRootInUse = c.snapRoot ? 1 : 0;
  f->useVolAlias = c.volAlias ? 1 : 0;
  EXPECT_EQ(tlBackObj(prod_, TXN_ITEM_FILE, nullptr, &a, f), 0);
  fmDeleteFileSpec(f);
  SendAll();
  int failed = 0;
  for (const Seen& s : seen_)
    if (s.code == BA_CB_FAILED) failed = s.objRc;
  EXPECT_EQ(failed, c.stored ? 0 : SD_RC_CHANGED);
  EXPECT_EQ(Stored().size(), c.stored ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Rows, SnapCompare, ::testing::ValuesIn(kSnapCompare),
                         [](const auto& i) { return std::string(i.param.name); });

// A deduplicating consumer whose transaction the client aborted for a changed object:
// the server dropped the chunks the transaction sent, so one that is to be sent again
// hands the whole transaction back (972); one that failed for good lets the transaction go on.
struct DedupChangeCase {
  const char* name;
  int serial;
  int result;
  int failed;  // the code 66 return code, 0 for none
};

const DedupChangeCase kDedupChange[] = {
    {"ToBeSentAgainHandsTheTransactionBack", 2, RC_DEDUP_RETRY, 0},
    {"FailedForGoodGoesOn", 1, 0, SD_RC_CHANGED},
};

class DedupChange : public TxnStandin, public ::testing::WithParamInterface<DedupChangeCase> {};

TEST_P(DedupChange, OfAChangingFile) {
  const DedupChangeCase& c = GetParam();
  ASSERT_TRUE(Start("class STANDARD 1 serial=" + std::to_string(c.serial) + "\n",
                    [](clientOptions& o) { o.changingRetries = 2; }));
  DedupMT dedup;
  ASSERT_TRUE(NewConsumer(&dedup));
  const std::string full = File("grows", TextBytes(3000));
  answer_ = [&](int code, TxnBlock* b) {
    if (code == BA_CB_TIMER && reinterpret_cast<sdTransferReport_t*>(b)->kind == 16)
      std::ofstream(full, std::ios::app) << "more";
    return RC_CONTINUE;
  };
  ASSERT_EQ(Back("grows"), 0);
  ASSERT_EQ(tlEnd(prod_, 0), 0);
  ASSERT_EQ(tlSetProdFinished(prod_, 1), 0);
  for (txnSpec_t* t : Take()) {
    const int rc = tlSendImpl(cons_, t, nullptr);
    if (t->txnListCount > 0) {
      EXPECT_EQ(rc == RC_CONTINUE ? 0 : rc, c.result);
      TxnBlock* b = static_cast<TxnBlock*>(t->itemList->head->data);
      EXPECT_EQ((b->state & TXN_ST_DONE) != 0, c.result == 0);
    }
    tlPostProcessTxnSpecImpl(cons_, t, 0, nullptr);
  }
  EXPECT_EQ(Count(BA_CB_START), 1);
  int failed = 0;
  for (const Seen& s : seen_)
    if (s.code == BA_CB_FAILED) failed = s.objRc;
  EXPECT_EQ(failed, c.failed);
  EXPECT_EQ(Count(BA_CB_COMMITTED), 0);
  Finish();
  EXPECT_EQ(Stored().size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Rows, DedupChange, ::testing::ValuesIn(kDedupChange),
                         [](const auto& i) { return std::string(i.param.name); });

std::string gNrDir;

int TestNrOptions(nrOptionValues* out) {
  snprintf(out->path, sizeof out->path, "%s", gNrDir.c_str());
  out->sizeMB = 0;
  return 0;
}

// With a usable replication server and a server that keeps store dates, each
// transaction sends its file space's store date inside it, and each committed object
// dates its file space in the node replication table; without either, neither.
struct StoreDateCase {
  const char* name;
  bool feature53;
  bool replication;
  bool dated;
};

const StoreDateCase kStoreDates[] = {
    {"ReplicationAndServer", true, true, true},
    {"NoReplicationServer", true, false, false},
    {"ServerWithoutStoreDates", false, true, false},
};

class StoreDates : public TxnStandin, public ::testing::WithParamInterface<StoreDateCase> {
 protected:
  void TearDown() override {
    TxnStandin::TearDown();
    NodeReplicationTable::releaseInstance();
    nrSetOptionSource(nullptr);
  }
};

TEST_P(StoreDates, OfACommittedTransaction) {
  const StoreDateCase& c = GetParam();
  TestTempDir nr("txnnrtable");
  gNrDir = nr.path();
  nrSetOptionSource(TestNrOptions);
  const std::string log = nr.path() + "/verbs.log";
  ASSERT_TRUE(Start(std::string(c.feature53 ? "add_funcbits 53\n" : "") + "verb_log " + log + "\n",
                    [&](clientOptions& o) { o.replFailover = c.replication ? 1 : 0; }));
  File("a", TextBytes(100));
  ASSERT_EQ(Back("a"), 0);
  const std::vector<int> results = SendAll();
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0], 0);
  EXPECT_EQ(Count(BA_CB_COMMITTED), 1);
  const std::string server = sess_->sessGetString(SESS_ATTR_HOME_SERVER);
  const std::string node = sess_->sessGetString(SESS_ATTR_NODENAME);
  nfDate date{};
  EXPECT_EQ(NodeReplicationTable::getLastStoreDate(NR_BACKUP_DATA, server.c_str(), node.c_str(), root_.c_str(), &date),
            c.dated);
  // The update travels between the transaction's begin and its end.
  const std::string verbs = testReadFile(log);
  const size_t update = verbs.find(" in 0x22700 ");
  EXPECT_EQ(update != std::string::npos, c.dated) << verbs;
  if (c.dated) {
    EXPECT_NE(verbs.find(" in 0x13 ", update), std::string::npos) << verbs;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, StoreDates, ::testing::ValuesIn(kStoreDates),
                         [](const auto& i) { return std::string(i.param.name); });

// A file whose attributes alone change while its data is read: the object fails as
// changed under a static copy group; one left alone is stored.
struct AttrChangeCase {
  const char* name;
  int (*change)(const std::string& full);  // run once while the data is sent
  bool stored;
};

const AttrChangeCase kAttrChange[] = {
    {"Unchanged", [](const std::string&) { return 0; }, true},
    {"ModeChanged", [](const std::string& f) { return chmod(f.c_str(), 0600); }, false},
    {"ExtendedAttributeAdded", [](const std::string& f) { return setxattr(f.c_str(), "user.note", "x", 1, 0); },
     false},
    {"SameModeSetAgain", [](const std::string& f) { return chmod(f.c_str(), 0644); }, true},
};

class AttribChange : public TxnStandin, public ::testing::WithParamInterface<AttrChangeCase> {};

TEST_P(AttribChange, WhileTheDataIsRead) {
  const AttrChangeCase& c = GetParam();
  ASSERT_TRUE(Start("class STANDARD 1 serial=1\n"));
  const std::string full = File("f", TextBytes(3000));
  ASSERT_EQ(0, chmod(full.c_str(), 0644));
  bool done = false;
  int changeRc = 0;
  answer_ = [&](int code, TxnBlock* b) {
    if (!done && code == BA_CB_TIMER && reinterpret_cast<sdTransferReport_t*>(b)->kind == 16) {
      done = true;
      changeRc = c.change(full);
    }
    return RC_CONTINUE;
  };
  ASSERT_EQ(Back("f"), 0);
  SendAll();
  if (changeRc != 0 && errno == ENOTSUP) GTEST_SKIP() << "no user attributes on this file system";
  ASSERT_EQ(0, changeRc);
  ASSERT_TRUE(done);
  int failed = 0;
  for (const Seen& s : seen_)
    if (s.code == BA_CB_FAILED) failed = s.objRc;
  EXPECT_EQ(failed, c.stored ? 0 : SD_RC_CHANGED);
  EXPECT_EQ(Stored().size(), c.stored ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Rows, AttribChange, ::testing::ValuesIn(kAttrChange),
                         [](const auto& i) { return std::string(i.param.name); });

// Client-side encryption with a generated key: the data header names the cipher and
// the key check, the attribute block carries the encrypted flag and the cipher bits.
struct CipherCase {
  const char* name;
  int encryptionType;
  uint8_t typeByte;
  uint8_t flagsB;   // cipher bits of the attribute block's second flag byte
};

const CipherCase kCiphers[] = {
    {"Des56", 0, 0xC1, 0},
    {"Aes128", 1, 0xC2, NA_B_AES128},
    {"Aes256", 2, 0xC4, NA_B_AES256},
};

class Encryption : public TxnStandin, public ::testing::WithParamInterface<CipherCase> {};

TEST_P(Encryption, HeaderAndFlagsAsStored) {
  const CipherCase& c = GetParam();
  ASSERT_TRUE(Start("add_funcbits 40\n", [&](clientOptions& o) {
    o.encryptKey = 2;
    o.encryptionType = c.encryptionType;
    o.validMode = VM_SYSFILE;
    ASSERT_EQ(o.optValidateOption("/.../*", "INCLUDE.ENCRYPTION", 1, 1, SRC_FILE), 0);
  }));
  ASSERT_EQ(sess_->sessSetString(SESS_ATTR_ENCRYPT_KEY_PSWD, "generated-key-1"), 0);
  const std::string plain = TextBytes(4000);
  File("sec", plain);
  ASSERT_EQ(Back("sec"), 0);
  SendAll();
  ASSERT_EQ(Count(BA_CB_COMMITTED), 1);
  const std::string got = Content("/sec");
  ASSERT_GT(got.size(), SD_DATA_HDR_LEN);
  EXPECT_EQ(static_cast<uint8_t>(got[0]), 0x80);
  EXPECT_EQ(static_cast<uint8_t>(got[1]), 5);
  EXPECT_EQ(static_cast<uint8_t>(got[2]), 0) << "not compressed";
  EXPECT_EQ(static_cast<uint8_t>(got[3]), c.typeByte & 0x87) << "the cipher's own type code";
  EXPECT_NE(got.find("quick brown fox"), 0u);
  EXPECT_EQ(got.find("quick brown fox"), std::string::npos) << "the text does not travel in the clear";
  auto info = node_.Rows("SELECT hex(objinfo) FROM objects WHERE ll = 'sec'");
  ASSERT_EQ(info.size(), 1u);
  // Flags A and B are bytes 18 and 19 of the header.
  const unsigned flagsA = std::stoul(info[0].substr(36, 2), nullptr, 16);
  const unsigned flagsB = std::stoul(info[0].substr(38, 2), nullptr, 16);
  EXPECT_TRUE(flagsA & NA_A_ENCRYPTED);
  EXPECT_EQ(flagsB & (NA_B_AES128 | NA_B_AES256), c.flagsB);
  EXPECT_TRUE(flagsB & NA_B_CLIENT_KEY) << "the key came from the session";
}

INSTANTIATE_TEST_SUITE_P(Rows, Encryption, ::testing::ValuesIn(kCiphers),
                         [](const auto& i) { return std::string(i.param.name); });


// The file space's backup-complete date after the request's last transaction.
struct DateCase {
  const char* name;
  const char* fault;
  bool restart;  // the server goes away and comes back while the object is sent
  bool moves;
};

const DateCase kDates[] = {
    {"CleanRunMovesIt", "", false, true},
    {"FailedObjectKeepsIt", "fault txn_abort 2\n", false, false},
    {"RunReconnectedMovesIt", "", true, true},
};

class CompleteDate : public TxnStandin, public ::testing::WithParamInterface<DateCase> {};

TEST_P(CompleteDate, MovesOnlyAfterARunWithoutFailures) {
  const DateCase& c = GetParam();
  ASSERT_TRUE(Start(c.fault, [](clientOptions& o) {
    o.commRestartDuration = 1;
    o.commRestartInterval = 0;
  }));
  bool restarted = false;
  answer_ = [&](int code, TxnBlock*) {
    if (c.restart && code == BA_CB_TIMER && !restarted) {
      restarted = true;
      EXPECT_TRUE(node_.Restart());
    }
    return RC_CONTINUE;
  };
  tlSetFuncSpecfsUpdateTimes(prod_, 1, 1);
  File("one", TextBytes(20000));
  ASSERT_EQ(Back("one"), 0);
  SendAll();
  EXPECT_EQ(restarted, c.restart);
  EXPECT_EQ(Count(BA_CB_COMMITTED), c.moves ? 1 : 0);
  Stored();
  auto rows = node_.Rows("SELECT hex(back_start) = hex(back_complete) FROM filespaces");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], c.moves ? "0" : "1");
}

INSTANTIATE_TEST_SUITE_P(Rows, CompleteDate, ::testing::ValuesIn(kDates),
                         [](const auto& i) { return std::string(i.param.name); });


TEST_F(TxnStandin, SymbolicLinkTravelsAsItsText) {
  ASSERT_TRUE(Start(""));
  File("target", TextBytes(3000));
  ASSERT_EQ(symlink("target", (root_ + "/lnk").c_str()), 0);
  ASSERT_EQ(Back("lnk", TXN_ITEM_SYMLINK), 0);
  SendAll();
  EXPECT_EQ(Count(BA_CB_COMMITTED), 1);
  EXPECT_EQ(Content("/lnk"), "target") << "the link text, never the target's data";
}

// On the file-system type whose link sizes count the text's terminating zero (57) a link
// goes with one byte less than its size; elsewhere the size is its text's own.
struct LinkSizeRow {
  const char* name;
  uint8_t fsType;
  uint64_t sizeExtra;  // added to the text's length in the attributes handed over
  int failedRc;        // 0: committed with its text
};
const LinkSizeRow kLinkSizes[] = {
    {"OwnSize", 0, 0, 0},
    {"SizeWithTheZeroOnTheCountingType", 57, 1, 0},
    {"OwnSizeOnTheCountingType", 57, 0, SD_RC_CHANGED},
};

class LinkSize : public TxnStandin, public ::testing::WithParamInterface<LinkSizeRow> {};

TEST_P(LinkSize, OfTheTextSent) {
  const LinkSizeRow& row = GetParam();
  ASSERT_TRUE(Start(""));
  File("target", TextBytes(3000));
  ASSERT_EQ(symlink("target", (root_ + "/lnk").c_str()), 0);
  Attrib a;
  fileSpec_t* f = Bound("", "/lnk", CLI_FUNC_BACKUP_INCR, &a);
  ASSERT_NE(f, nullptr);
  a.fsType = row.fsType;
  a.size = strlen("target") + row.sizeExtra;
  const int rc = tlBackObj(prod_, TXN_ITEM_SYMLINK, nullptr, &a, f);
  fmDeleteFileSpec(f);
  ASSERT_EQ(rc, 0);
  SendAll();
  int failed = 0;
  for (const Seen& s : seen_)
    if (s.code == BA_CB_FAILED) failed = s.objRc;
  EXPECT_EQ(failed, row.failedRc);
  if (row.failedRc == 0) {
    EXPECT_EQ(Count(BA_CB_COMMITTED), 1);
    EXPECT_EQ(Content("/lnk"), "target");
  } else {
    EXPECT_EQ(Count(BA_CB_COMMITTED), 0);
  }
}
INSTANTIATE_TEST_SUITE_P(Rows, LinkSize, ::testing::ValuesIn(kLinkSizes),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(TxnStandin, LinkPutInPlaceOfAFileFailsTheObject) {
  ASSERT_TRUE(Start(""));
  File("f", TextBytes(3000));
  File("other", "not to be sent");
  ASSERT_EQ(Back("f"), 0);
  ASSERT_EQ(unlink((root_ + "/f").c_str()), 0);
  ASSERT_EQ(symlink("other", (root_ + "/f").c_str()), 0);
  SendAll();
  int failed = 0;
  for (const Seen& s : seen_)
    if (s.code == BA_CB_FAILED) failed = s.objRc;
  EXPECT_EQ(failed, SD_RC_NOT_THE_FILE);
  EXPECT_EQ(Count(BA_CB_COMMITTED), 0);
  EXPECT_TRUE(Stored().empty());
}

// Whatever takes the name of a file between the walk and the send fails the object, and
// nothing is stored for it; a file removed in between is not found.
struct ReplaceRow {
  const char* name;
  void (*replace)(const std::string& root);
  int failedRc;
};
const ReplaceRow kReplaced[] = {
    {"AnotherFileRenamedOverIt",
     [](const std::string& r) { ASSERT_EQ(rename((r + "/other").c_str(), (r + "/f").c_str()), 0); },
     SD_RC_NOT_THE_FILE},
    {"AFolderInItsPlace",
     [](const std::string& r) {
       ASSERT_EQ(unlink((r + "/f").c_str()), 0);
       ASSERT_EQ(mkdir((r + "/f").c_str(), 0755), 0);
     },
     SD_RC_NOT_THE_FILE},
    {"RemovedSinceTheWalk", [](const std::string& r) { ASSERT_EQ(unlink((r + "/f").c_str()), 0); }, RC_NOT_FOUND},
};

class Replaced : public TxnStandin, public ::testing::WithParamInterface<ReplaceRow> {};

TEST_P(Replaced, FileFailsTheObject) {
  ASSERT_TRUE(Start(""));
  File("f", TextBytes(3000));
  File("other", "not to be sent");
  ASSERT_EQ(Back("f"), 0);
  GetParam().replace(root_);
  SendAll();
  int failed = 0;
  for (const Seen& s : seen_)
    if (s.code == BA_CB_FAILED) failed = s.objRc;
  EXPECT_EQ(failed, GetParam().failedRc);
  EXPECT_EQ(Count(BA_CB_FAILED), 1);
  EXPECT_EQ(Count(BA_CB_COMMITTED), 0);
  EXPECT_TRUE(Stored().empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, Replaced, ::testing::ValuesIn(kReplaced),
                         [](const auto& i) { return std::string(i.param.name); });

// A file whose whole folder was removed after the walk listed it is not found (each
// file of such a folder is reported so, once).
TEST_F(TxnStandin, AFileOfAFolderRemovedSinceTheWalkIsNotFound) {
  ASSERT_TRUE(Start(""));
  ASSERT_EQ(mkdir((root_ + "/d").c_str(), 0755), 0);
  File("d/f", TextBytes(3000));
  struct stat folder;
  ASSERT_EQ(stat((root_ + "/d").c_str(), &folder), 0);
  Attrib a;
  fileSpec_t* f = Bound("/d", "/f", CLI_FUNC_BACKUP_INCR, &a);
  ASSERT_NE(f, nullptr);
  f->folderSeen = 1;
  f->folderDev = folder.st_dev;
  f->folderIno = folder.st_ino;
  const int rc = tlBackObj(prod_, TXN_ITEM_FILE, nullptr, &a, f);
  fmDeleteFileSpec(f);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(unlink((root_ + "/d/f").c_str()), 0);
  ASSERT_EQ(rmdir((root_ + "/d").c_str()), 0);
  SendAll();
  int failed = 0;
  for (const Seen& s : seen_)
    if (s.code == BA_CB_FAILED) failed = s.objRc;
  EXPECT_EQ(failed, RC_NOT_FOUND);
  EXPECT_EQ(Count(BA_CB_FAILED), 1);
  EXPECT_TRUE(Stored().empty());
}

// A file of a folder the walk saw changes while it is read (serialization shared static
// asks for a retry) and something takes a name meanwhile: a link to another folder that
// holds a file of the same name in place of the folder fails the object, and nothing of
// the other folder is read or stored; another file in place of the file, in the same
// folder, is sent again as itself.
struct ChangedRow {
  const char* name;
  void (*change)(const std::string& root);
  int failedRc;
  const char* stored;  // the content stored behind the data header, or null for none
};
const ChangedRow kChangedWhileRead[] = {
    {"ALinkToAnotherFolderTakesTheFoldersName",
     [](const std::string& r) {
       ASSERT_EQ(rename((r + "/d").c_str(), (r + "/d.moved").c_str()), 0);
       ASSERT_EQ(symlink((r + "/secret").c_str(), (r + "/d").c_str()), 0);
     },
     SD_RC_NOT_THE_FILE, nullptr},
    {"AnotherFileTakesTheFilesName",
     [](const std::string& r) {
       std::ofstream(r + "/d/new", std::ios::binary) << "the file now";
       ASSERT_EQ(rename((r + "/d/new").c_str(), (r + "/d/f").c_str()), 0);
     },
     0, "the file now"},
};

class ChangedWhileRead : public TxnStandin, public ::testing::WithParamInterface<ChangedRow> {};

TEST_P(ChangedWhileRead, RetriesOnlyInTheFolderTheWalkSaw) {
  const ChangedRow& row = GetParam();
  ASSERT_TRUE(Start("class STANDARD 1 serial=2\n", [](clientOptions& o) { o.changingRetries = 2; }));
  ASSERT_EQ(mkdir((root_ + "/d").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((root_ + "/secret").c_str(), 0700), 0);
  const std::string mine = File("d/f", TextBytes(3000));
  File("secret/f", "another user's secret");
  struct stat folder;
  ASSERT_EQ(stat((root_ + "/d").c_str(), &folder), 0);
  bool changed = false;
  answer_ = [&](int code, TxnBlock* b) {
    if (!changed && code == BA_CB_TIMER && reinterpret_cast<sdTransferReport_t*>(b)->kind == 16) {
      changed = true;
      std::ofstream(mine, std::ios::app) << "more";
      row.change(root_);
    }
    return RC_CONTINUE;
  };
  Attrib a;
  fileSpec_t* f = Bound("/d", "/f", CLI_FUNC_BACKUP_INCR, &a);
  ASSERT_NE(f, nullptr);
  // As the walk hands it over: the folder as its listing saw it.
  f->folderSeen = 1;
  f->folderDev = folder.st_dev;
  f->folderIno = folder.st_ino;
  const int rc = tlBackObj(prod_, TXN_ITEM_FILE, nullptr, &a, f);
  fmDeleteFileSpec(f);
  ASSERT_EQ(rc, 0);
  SendAll();
  ASSERT_TRUE(changed);
  int failed = 0;
  for (const Seen& s : seen_)
    if (s.code == BA_CB_FAILED) failed = s.objRc;
  EXPECT_EQ(failed, row.failedRc);
  EXPECT_EQ(Count(BA_CB_COMMITTED), row.stored ? 1 : 0);
  if (row.stored)
    EXPECT_EQ(Content("/f"), Header(0, 0, 0) + StreamOf(root_, "/d/f")) << "the file now at the name";
  else
    EXPECT_TRUE(Stored().empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, ChangedWhileRead, ::testing::ValuesIn(kChangedWhileRead),
                         [](const auto& i) { return std::string(i.param.name); });


// A stop asked for once the server has voted (the end-of-transaction timer, or the
// report of the first committed object, answers 101) still reports every object the
// vote committed, and sends nothing more.
struct StopRow {
  const char* name;
  bool atTimer;  // the answer to the end-of-transaction timer, else to every commit report
};
const StopRow kStops[] = {{"AtTheEndOfTheTransaction", true}, {"AtTheFirstCommittedObject", false}};

class StopAfterVote : public TxnStandin, public ::testing::WithParamInterface<StopRow> {};

TEST_P(StopAfterVote, EveryCommittedObjectIsReported) {
  const StopRow& row = GetParam();
  ASSERT_TRUE(Start(""));
  answer_ = [&](int code, TxnBlock* b) {
    const bool endOfTxn = code == BA_CB_TIMER && reinterpret_cast<_TimerMsg*>(b)->subType == 17;
    return (row.atTimer ? endOfTxn : code == BA_CB_COMMITTED) ? RC_USER_ABORT : RC_CONTINUE;
  };
  for (const char* n : {"a", "b", "c"}) {
    File(n, TextBytes(1000));
    ASSERT_EQ(Back(n), 0);
  }
  const auto results = SendAll();
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0], RC_USER_ABORT);
  EXPECT_EQ(Count(BA_CB_COMMITTED), 3);
  EXPECT_EQ(Stored().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Rows, StopAfterVote, ::testing::ValuesIn(kStops),
                         [](const auto& i) { return std::string(i.param.name); });

// The consumer's reconnection callback is handed the consumer's object (as its session
// check passes it): every event reaches the consumer's status callback as its code.
TEST_F(TxnStandin, TheConsumersReconnectionEventsReachItsCallback) {
  ASSERT_TRUE(Start(""));
  for (uint8_t event = 1; event <= 5; ++event)
    EXPECT_EQ(tlHandleReopenCallBackConImpl(sess_.get(), event, cons_, "00:00:01"), RC_CONTINUE) << int{event};
  std::vector<int> codes;
  for (const Seen& s : seen_) codes.push_back(s.code);
  EXPECT_EQ(codes, (std::vector<int>{BA_CB_REOPEN_BEGIN, BA_CB_REOPEN_TEXT, BA_CB_REOPEN_ENDED_SIGNON,
                                     BA_CB_REOPEN_WAITING, BA_CB_REOPEN_DONE}));
  EXPECT_EQ(tlHandleReopenCallBackConImpl(sess_.get(), REOPEN_BEGIN, nullptr, ""), RC_CONTINUE);
}

// The server goes away after the object's first data verb and comes back on the same
// port and data: the session is reopened and the object sent again.
TEST_F(TxnStandin, ServerRestartedMidTransactionReopensAndResends) {
  ASSERT_TRUE(Start("", [](clientOptions& o) {
    o.commRestartDuration = 1;
    o.commRestartInterval = 0;
  }));
  bool restarted = false;
  answer_ = [&](int code, TxnBlock*) {
    if (code == BA_CB_TIMER && !restarted) {
      restarted = true;
      EXPECT_TRUE(node_.Restart());
    }
    return RC_CONTINUE;
  };
  File("obj", TextBytes(20000));
  ASSERT_EQ(Back("obj"), 0);
  const auto results = SendAll();
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0], 0);
  EXPECT_TRUE(restarted);
  EXPECT_GE(Count(BA_CB_REOPEN_BEGIN), 1);
  EXPECT_EQ(Count(BA_CB_COMMITTED), 1);
  EXPECT_EQ(Count(BA_CB_START), 2) << "sent again after the reopen";
  EXPECT_EQ(Stored().size(), 1u);
}


TEST_F(TxnStandin, DirectoryIsStoredAsADirectory) {
  ASSERT_TRUE(Start(""));
  ASSERT_EQ(mkdir((root_ + "/sub").c_str(), 0750), 0);
  ASSERT_EQ(Back("sub", TXN_ITEM_DIR), 0);
  SendAll();
  EXPECT_EQ(Count(BA_CB_COMMITTED), 1);
  Stored();
  EXPECT_EQ(node_.Rows("SELECT ll, objtype FROM objects WHERE state = 1"), (std::vector<std::string>{"sub|2"}));
}


TEST_F(TxnStandin, ExpireDeactivatesTheStoredVersion) {
  ASSERT_TRUE(Start(""));
  File("gone", TextBytes(500));
  File("kept", TextBytes(500));
  ASSERT_EQ(Back("gone"), 0);
  ASSERT_EQ(Back("kept"), 0);
  SendAll();
  ASSERT_EQ(Count(BA_CB_COMMITTED), 2);
  // The next request expires one of them.
  ASSERT_TRUE(NextRequest());
  ASSERT_EQ(Back("gone", TXN_ITEM_EXPIRE), 0);
  SendAll();
  EXPECT_EQ(Count(BA_CB_COMMITTED), 3);
  Stored();
  EXPECT_EQ(node_.Rows("SELECT ll, state FROM objects ORDER BY ll"),
            (std::vector<std::string>{"gone|2", "kept|1"}));
}


TEST_F(TxnStandin, ArchiveCarriesItsDescription) {
  ASSERT_TRUE(Start(""));
  File("arc", TextBytes(800));
  tlSetTxnType(prod_, TXN_TYPE_ARCHIVE);
  Attrib a;
  fileSpec_t* f = Bound("", "/arc", CLI_FUNC_ARCHIVE, &a);
  ASSERT_NE(f, nullptr);
  char descr[] = "monthly set";
  EXPECT_EQ(tlArchFile(prod_, TXN_ITEM_ARCHIVE, nullptr, &a, nullptr, descr, f), 0);
  fmDeleteFileSpec(f);
  SendAll();
  EXPECT_EQ(Count(BA_CB_COMMITTED), 1);
  Stored();
  EXPECT_EQ(node_.Rows("SELECT ll, repo, descr FROM objects"), (std::vector<std::string>{"arc|10|monthly set"}));
}

// A file for the migration server goes as an archive whenever MIGRATESERVER is not
// SERVERNAME, also when MIGRATESERVER is empty.
TEST_F(TxnStandin, AMigrationServerFileIsArchivedWithoutAMigrationServer) {
  ASSERT_TRUE(Start("", [](clientOptions& o) {
    snprintf(o.serverName, sizeof o.serverName, "SRV1");
    o.migrateServer[0] = '\0';
  }));
  File("m", TextBytes(300));
  ASSERT_EQ(Back("m", TXN_ITEM_MIGR_SRV), 0);
  SendAll();
  EXPECT_EQ(Count(BA_CB_COMMITTED), 1);
  Stored();
  EXPECT_EQ(node_.Rows("SELECT ll, repo FROM objects"), (std::vector<std::string>{"m|10"}));
}

TEST_F(TxnStandin, RebindMovesTheVersionToTheNewClass) {
  ASSERT_TRUE(Start("class STANDARD 1\nclass OTHER 2\n"));
  File("r", TextBytes(300));
  ASSERT_EQ(Back("r"), 0);
  SendAll();
  ASSERT_EQ(Count(BA_CB_COMMITTED), 1);
  ASSERT_TRUE(NextRequest());
  Attrib a;
  fileSpec_t* f = Bound("", "/r", CLI_FUNC_BACKUP_INCR, &a);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(tlBackRebind(prod_, f, &a, 2), 0);
  fmDeleteFileSpec(f);
  SendAll();
  EXPECT_EQ(Count(BA_CB_COMMITTED), 2);
  Stored();
  EXPECT_EQ(node_.Rows("SELECT ll, mgmtclass FROM objects WHERE state = 1"), (std::vector<std::string>{"r|2"}));
}


// Selective backup of a file deep in the tree: its parent directories that the server
// does not have are sent first, once.
TEST_F(TxnStandin, SparseTreeSendsTheMissingParentsOnce) {
  ASSERT_TRUE(Start(""));
  ASSERT_EQ(mkdir((root_ + "/d1").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((root_ + "/d1/d2").c_str(), 0755), 0);
  File("d1/d2/f", TextBytes(100));
  File("d1/d2/g", TextBytes(100));
  tlSetTxnType(prod_, TXN_TYPE_SELECTIVE);
  tlSetSparseTree(prod_, 1);
  for (const char* ll : {"/f", "/g"}) {
    Attrib a;
    fileSpec_t* f = Bound("/d1/d2", ll, CLI_FUNC_BACKUP_SEL, &a);
    ASSERT_NE(f, nullptr);
    a.dep.uid = static_cast<uint32_t>(getuid());
    EXPECT_EQ(tlBackObj(prod_, TXN_ITEM_FILE, nullptr, &a, f), 0);
    fmDeleteFileSpec(f);
  }
  SendAll();
  EXPECT_EQ(Count(BA_CB_COMMITTED), 4) << "d1, d2 and the two files";
  EXPECT_EQ(Count(BA_CB_FAILED), 0);
  // A later request finds the parents on the server and sends only its file.
  ASSERT_TRUE(NextRequest());
  File("d1/d2/h", TextBytes(100));
  Attrib ha;
  fileSpec_t* h = Bound("/d1/d2", "/h", CLI_FUNC_BACKUP_SEL, &ha);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(tlBackObj(prod_, TXN_ITEM_FILE, nullptr, &ha, h), 0);
  fmDeleteFileSpec(h);
  SendAll();
  EXPECT_EQ(Count(BA_CB_COMMITTED), 5) << "only the new file";
  Stored();
  EXPECT_EQ(node_.Rows("SELECT hl, ll, objtype FROM objects WHERE state = 1 ORDER BY hl, ll"),
            (std::vector<std::string>{"/|d1|2", "/d1/|d2|2", "/d1/d2/|f|1", "/d1/d2/|g|1", "/d1/d2/|h|1"}));
}

// Parents shared by the requests of one run go to the server once, though the first
// request's transaction is not committed yet when the second solves them; a transaction
// dropped before it was queued gives its parents back to the run.
TEST_F(TxnStandin, ParentsSharedByTheRunsRequestsAreSentOnce) {
  ASSERT_TRUE(Start(""));
  for (const char* d : {"/d1", "/d1/d2", "/d1/d3"}) ASSERT_EQ(mkdir((root_ + d).c_str(), 0755), 0);
  for (const char* f : {"d1/d2/f", "d1/d2/g", "d1/d3/h"}) File(f, TextBytes(100));
  tlSentDirs_t* sent = tlNewSentDirs();
  ASSERT_NE(sent, nullptr);
  backupSpec req = baInitDefaultSpec(fsSpec_, backType_Selective);
  req.sentDirs = sent;
  auto back = [&](const char* hl, const char* ll) {
    tlSetTxnType(prod_, TXN_TYPE_SELECTIVE);
    tlSetSparseTree(prod_, 1);
    Attrib a;
    fileSpec_t* f = Bound(hl, ll, CLI_FUNC_BACKUP_SEL, &a);
    if (!f) return 104;
    a.dep.uid = static_cast<uint32_t>(getuid());
    const int rc = tlBackObj(prod_, TXN_ITEM_FILE, &req, &a, f);
    fmDeleteFileSpec(f);
    return rc;
  };
  ASSERT_EQ(back("/d1/d2", "/f"), 0);
  // The request ends with its transaction queued, not sent.
  ASSERT_EQ(tlEnd(prod_, 0), 0);
  ASSERT_EQ(tlSetProdFinished(prod_, 1), 0);
  ASSERT_TRUE(NextRequest(backType_Selective));
  ASSERT_EQ(back("/d1/d2", "/g"), 0);
  ASSERT_EQ(tlEnd(prod_, 0), 0);
  ASSERT_EQ(tlSetProdFinished(prod_, 1), 0);
  ASSERT_TRUE(NextRequest(backType_Selective));
  // d3's claim goes with the dropped transaction; the retry sends it.
  ASSERT_EQ(back("/d1/d3", "/h"), 0);
  tlAbort(prod_);
  ASSERT_EQ(back("/d1/d3", "/h"), 0);
  SendAll();
  EXPECT_EQ(Count(BA_CB_FAILED), 0);
  EXPECT_EQ(Count(BA_CB_COMMITTED), 6) << "d1, d2, d3 and the three files";
  Stored();
  EXPECT_EQ(node_.Rows("SELECT hl, ll, COUNT(*) FROM objects WHERE repo = 11 GROUP BY hl, ll ORDER BY hl, ll"),
            (std::vector<std::string>{"/|d1|1", "/d1/|d2|1", "/d1/|d3|1", "/d1/d2/|f|1", "/d1/d2/|g|1",
                                      "/d1/d3/|h|1"}));
  tlDeleteSentDirs(sent);
}

// The case map of an object of a file space that is not case-sensitive: of its high-level
// name, or for a file space of type 31, 32 or 36 known by another name of its real name,
// "|" when the sent name carries it, and the high-level name.
struct CaseMapCase {
  const char* name;
  uint32_t fsType;
  const char* real;  // null for none; "@" for the file space's own name
  int inHL;
  int systemObject;
  const char* mapped;  // the high-level name mapped; "@" for the file space's name
};

const CaseMapCase kCaseMaps[] = {
    {"PlainFileSpace", 1, "RealFs", 0, 0, "/Dir"},
    {"RealName", 31, "RealFs", 0, 0, "RealFs/Dir"},
    {"RealNameCarriedInTheName", 32, "RealFs", 1, 0, "RealFs|/Dir"},
    {"RealNameOfType36", 36, "RealFs", 1, 0, "RealFs|/Dir"},
    {"RealNameTheFileSpacesOwn", 31, "@", 1, 0, "/Dir"},
    {"NoRealName", 31, nullptr, 1, 0, "/Dir"},
    {"SystemObject", 31, "RealFs", 1, 1, "/Dir"},
};

class CaseMap : public TxnStandin, public ::testing::WithParamInterface<CaseMapCase> {};

TEST_P(CaseMap, OfTheHighLevelNameAsTheFileSpaceNamesIt) {
  const CaseMapCase& c = GetParam();
  ASSERT_TRUE(Start(""));
  ASSERT_EQ(mkdir((root_ + "/Dir").c_str(), 0755), 0);
  File("Dir/Obj", "data");
  Attrib a;
  fileSpec_t* f = Bound("/Dir", "/Obj", CLI_FUNC_BACKUP_INCR, &a);
  ASSERT_NE(f, nullptr);
  f->bIsFSCaseSensitive = 0;
  f->fsBasicType = c.fsType;
  std::string real = c.real ? (std::string(c.real) == "@" ? root_ : c.real) : "";
  f->realFsName = c.real ? real.data() : nullptr;
  f->realFsInHL = c.inHL;
  f->isSystemObject = c.systemObject;
  ASSERT_EQ(tlBackObj(prod_, TXN_ITEM_FILE, nullptr, &a, f), 0);
  f->realFsName = nullptr;
  fmDeleteFileSpec(f);
  SendAll();
  ASSERT_EQ(Count(BA_CB_COMMITTED), 1);
  Stored();
  const auto info = node_.Rows("SELECT hex(objinfo) FROM objects WHERE state = 1");
  ASSERT_EQ(info.size(), 1u);
  unsigned char map[4096];
  const int n = AttribCaseMapToNet(map, sizeof map, c.mapped, "/Obj");
  ASSERT_GT(n, 0);
  std::string want;
  char hex[3];
  for (int i = 0; i < n; ++i) {
    snprintf(hex, sizeof hex, "%02X", map[i]);
    want += hex;
  }
  ASSERT_GE(info[0].size(), 2u * (NA_HDR_LEN + 114));
  EXPECT_EQ(info[0].substr(2 * (NA_HDR_LEN + 114)), want);
}

INSTANTIATE_TEST_SUITE_P(Rows, CaseMap, ::testing::ValuesIn(kCaseMaps),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace txntest
