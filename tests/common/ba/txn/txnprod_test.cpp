// The producer's transaction object without a server: closing rules on destinations and
// object sizes, list uniqueness, selective-backup refusals, request items, the cipher
// choice, and the end-of-request record counted with the request's information.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/ba/engine/bacontrl.h"
#include "common/ba/txn/funcspec.h"
#include "common/ba/txn/txncons.h"
#include "common/ba/txn/txnprod.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/pol/polset.h"
#include "common/ut/fifo.h"
#include "common/ut/llist.h"
#include "common/ut/base/rc.h"
#include "common/unx/psproc.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/com/sessattr.h"
#include "common/opt/optstore.h"
#include "common/ut/testflag.h"
#include "tests/common/test_trace_file.h"

namespace {

// One callback as the tests saw it. The return code is copied out at once, so the record stays
// readable after the block is gone.
struct ProdSeen {
  int code;
  int objRc;
};

// objRc is taken from the block for the failed, removed and check-abort codes alone; other codes,
// or a null block, record 0. Returning RC_CONTINUE lets the producer go on after each report.
int prodRecord(int code, TxnBlock* b, void* data) {
  auto* v = static_cast<std::vector<ProdSeen>*>(data);
  v->push_back({code, (code == BA_CB_FAILED || code == BA_CB_REMOVED || code == BA_CB_CHECK_ABORT) && b ? b->objRc : 0});
  return RC_CONTINUE;
}

// A producer without a session that queues into q_ and reports into seen_. A test adds objects,
// ends or flushes the transaction, and then examines what was queued through Take or Counts.
class Producer : public ::testing::Test {
 protected:
  void SetUp() override {
    prod_ = tlNewProducerTxn(nullptr, prodRecord, 0, &seen_);
    ASSERT_NE(prod_, nullptr);
    tlSetTxnQ(prod_, &q_);
    // A limit of 100 objects keeps the count from closing a transaction unasked. Tests of the
    // limit call this again with a smaller third argument.
    tlInitialzeEx(prod_, 1ull << 40, 100, 0);
    ASSERT_EQ(tlInit(prod_, 0, 0), 0);
    // Two classes that differ in number and in the pool of their copy group, so Rec(…, 0) and
    // Rec(…, 1) go to different destinations.
    for (int i = 0; i < 2; i++) {
      memset(&cg_[i], 0, sizeof cg_[i]);
      memset(&mc_[i], 0, sizeof mc_[i]);
      cg_[i].copySer = 2;
      cg_[i].destination = const_cast<char*>(i == 0 ? "POOLA" : "POOLB");
      mc_[i].backupCG = &cg_[i];
      mc_[i].number = static_cast<uint32_t>(i + 1);
    }
  }
  void TearDown() override {
    // A request record still attached is finished first, which queues its end record. Take then
    // collects that together with everything the test left behind, and the producer and the names
    // go last.
    if (tlGetInfoP(prod_)) tlSetProdFinished(prod_, 0);
    for (txnSpec_t* t : Take()) tlPostProcessTxnSpecImpl(nullptr, t, 125, nullptr);
    tlDeleteProducerTxn(prod_);
    for (fileSpec_t* f : names_) fmDeleteFileSpec(f);
  }
  // The fixture keeps ownership until TearDown, so a test must not delete the returned
  // specification itself.
  fileSpec_t* Name(const std::string& ll) {
    names_.push_back(fmNewFileSpec("/fs", "/dir", ll.c_str()));
    return names_.back();
  }
  // A bound, included file record of size bytes in class c (-1: no class).
  Attrib Rec(uint64_t size, int c = 0, uint16_t kind = ATTR_KIND_FILE) {
    Attrib a;
    memset(&a, 0, sizeof a);
    a.size = size;
    a.type = static_cast<uint16_t>(kind | ATTR_PLACE_ORDINARY | ATTR_TYPE_NORMAL);
    a.status = 1u << 24;  // included
    // With -1 the class pointer is null and both numbers stay 0, which is how the refusal tests
    // build an unbound object.
    if (c >= 0) {
      a.mgmtClass = &mc_[c];
      a.mcNum = mc_[c].number;
      a.cgNum = 1;
    }
    return a;
  }
  // Empties the queue and hands the records to the caller, who must post-process them. The entry
  // count is tested before each get, so the loop ends instead of asking an empty queue.
  std::vector<txnSpec_t*> Take() {
    std::vector<txnSpec_t*> out;
    while (q_.fifoQreturnNumEntries() > 0) {
      void* e = nullptr;
      if (q_.fifoQget(&e) != 0 || !e) break;
      out.push_back(static_cast<txnSpec_t*>(e));
    }
    return out;
  }
  // Gives the object count of each queued transaction in queue order and disposes of the records,
  // so a second call sees just what was queued since.
  std::vector<uint32_t> Counts() {
    std::vector<uint32_t> c;
    for (txnSpec_t* t : Take()) {
      // Read before the post-processing, which disposes of the record.
      c.push_back(t->txnListCount);
      tlPostProcessTxnSpecImpl(nullptr, t, 125, nullptr);
    }
    return c;
  }

  fifoObject q_;
  txnProducerObject_t* prod_ = nullptr;
  std::vector<ProdSeen> seen_;
  std::vector<fileSpec_t*> names_;
  S_bcg cg_[2];
  S_mclass mc_[2];
  std::vector<txnSpec_t*> pieces_;
};

// The empty directory is bound to POOLB but stays with /a, giving 2. /b then changes the pool and
// /c changes it back, which gives two transactions of 1.
TEST_F(Producer, OtherDestinationClosesButNotAnEmptyObject) {
  Attrib a = Rec(100, 0), b = Rec(100, 1), dir = Rec(0, 1, ATTR_KIND_DIR), c = Rec(100, 0);
  ASSERT_EQ(tlBackObj(prod_, TXN_ITEM_FILE, nullptr, &a, Name("/a")), 0);
  ASSERT_EQ(tlBackObj(prod_, TXN_ITEM_DIR, nullptr, &dir, Name("/d")), 0);  // size 0: stays
  ASSERT_EQ(tlBackObj(prod_, TXN_ITEM_FILE, nullptr, &b, Name("/b")), 0);   // POOLB: closes
  ASSERT_EQ(tlBackObj(prod_, TXN_ITEM_FILE, nullptr, &c, Name("/c")), 0);   // POOLA again: closes
  ASSERT_EQ(tlEnd(prod_, 0), 0);
  EXPECT_EQ(Counts(), (std::vector<uint32_t>{2, 1, 1}));
}

TEST_F(Producer, GroupLimitAcceptsTheNthAndClosesBeforeTheNext) {
  // Replaces the limit of 100 set by the fixture. Seven objects make 3, 3 and 1: the third object
  // is still accepted, and the fourth and the seventh find the transaction full.
  tlInitialzeEx(prod_, 1ull << 40, 3, 0);
  for (int i = 0; i < 7; i++) {
    Attrib a = Rec(10);
    ASSERT_EQ(tlBackObj(prod_, TXN_ITEM_FILE, nullptr, &a, Name("/f" + std::to_string(i))), 0);
  }
  ASSERT_EQ(tlEnd(prod_, 0), 0);
  EXPECT_EQ(Counts(), (std::vector<uint32_t>{3, 3, 1}));
}

TEST_F(Producer, LongNamesCountTheirRenames) {
  // With one object that has a rename the sum is already 1 + 1 + 1 = 3, the limit, so each of the
  // four objects travels alone.
  tlInitialzeEx(prod_, 1ull << 40, 3, 0);
  for (int i = 0; i < 4; i++) {
    Attrib a = Rec(10);
    fileSpec_t* f = Name("/r" + std::to_string(i));
    f->longNameInfo = 2;
    f->doRename = 1;
    ASSERT_EQ(tlBackObj(prod_, TXN_ITEM_FILE, nullptr, &a, f), 0);
  }
  ASSERT_EQ(tlEnd(prod_, 0), 0);
  // count + renames + 1 reaches 3 one object earlier per rename.
  EXPECT_EQ(Counts(), (std::vector<uint32_t>{1, 1, 1, 1}));
}

// It is the earlier /same that is dropped: the list keeps /other and then the later /same. The
// dropped item is reported with BA_CB_REMOVED and is not in txnListCount.
TEST_F(Producer, DuplicateNamesLeaveOneAndReportTheOther) {
  Attrib a = Rec(10), b = Rec(10), c = Rec(10);
  ASSERT_EQ(tlBackObj(prod_, TXN_ITEM_FILE, nullptr, &a, Name("/same")), 0);
  ASSERT_EQ(tlBackObj(prod_, TXN_ITEM_FILE, nullptr, &b, Name("/other")), 0);
  ASSERT_EQ(tlBackObj(prod_, TXN_ITEM_FILE, nullptr, &c, Name("/same")), 0);
  ASSERT_EQ(tlEnd(prod_, 0), 0);
  auto txns = Take();
  ASSERT_EQ(txns.size(), 1u);
  EXPECT_EQ(txns[0]->txnListCount, 2u);
  std::vector<std::string> names;
  for (llNode_t* n = txns[0]->itemList->head; n; n = n->next)
    names.push_back(static_cast<TxnBlock*>(n->data)->objName->ll);
  EXPECT_EQ(names, (std::vector<std::string>{"/other", "/same"}));
  int removed = 0;
  for (const ProdSeen& s : seen_) removed += s.code == BA_CB_REMOVED;
  EXPECT_EQ(removed, 1);
  tlPostProcessTxnSpecImpl(nullptr, txns[0], 125, nullptr);
}

// Once the pool is destroyed there is no open transaction to close. tlEnd counts that as success
// and does not queue an empty record.
TEST_F(Producer, EndWithoutAPoolQueuesNothing) {
  ASSERT_EQ(tlDestroyMP(prod_), 0);
  EXPECT_EQ(tlEnd(prod_, 0), 0);
  EXPECT_TRUE(Take().empty());
}

// One object offered to the producer. bound selects whether it has a management class, and
// includeState goes into the top byte of its status.
struct RefuseCase {
  const char* name;
  uint16_t txnType;
  bool bound;
  unsigned includeState;
  dsBackType_t backType;
  int reported;  // the code 66 return code, 0 for none
  uint32_t counted;
};

// Exclusion is reported as 185 and a missing class as 184, the latter for incremental transactions
// too. A snapshot-difference backup drops an excluded object without a report. The
// attribute-update tests further down run the same rows.
const RefuseCase kRefusals[] = {
    {"SelectiveIncluded", TXN_TYPE_SELECTIVE, true, 1, backType_Selective, 0, 1},
    {"SelectiveExcluded", TXN_TYPE_SELECTIVE, true, 0, backType_Selective, 185, 0},
    {"SnapDiffExcludedIsSilent", TXN_TYPE_SELECTIVE, true, 0, backType_SnapDiff, 0, 0},
    {"SelectiveWithoutClass", TXN_TYPE_SELECTIVE, false, 1, backType_Selective, 184, 0},
    {"IncrementalWithoutClass", TXN_TYPE_INCR, false, 1, backType_Incremental, 184, 0},
};

class Refusals : public Producer, public ::testing::WithParamInterface<RefuseCase> {};

TEST_P(Refusals, ReportedAndSkipped) {
  const RefuseCase& c = GetParam();
  tlSetTxnType(prod_, static_cast<uint8_t>(c.txnType));
  Attrib a = Rec(10, c.bound ? 0 : -1);
  a.status = c.includeState << 24;
  // The object belongs to the user running the test, so the owner rules cannot refuse it and mask
  // the check under test.
  a.dep.uid = static_cast<uint32_t>(getuid());
  backupSpec req;
  memset(&req, 0, sizeof req);
  req.backType = c.backType;
  // A refusal is not an error of the call: it returns 0, and the failure shows in the callback
  // alone.
  EXPECT_EQ(tlBackObj(prod_, TXN_ITEM_FILE, &req, &a, Name("/x")), 0);
  int reported = 0;
  for (const ProdSeen& s : seen_)
    if (s.code == BA_CB_FAILED) reported = s.objRc;
  EXPECT_EQ(reported, c.reported);
  ASSERT_EQ(tlEnd(prod_, 0), 0);
  // The refused rows expect {0}, not an empty list: the transaction is still open without its
  // object, and tlEnd queues it with a count of 0.
  EXPECT_EQ(Counts(), (std::vector<uint32_t>{c.counted}));
}

INSTANTIATE_TEST_SUITE_P(Rows, Refusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& i) { return std::string(i.param.name); });

// The object always has its class pointer; mcNum alone varies, so the row NoClassId shows that the
// number decides.
struct ArchRefuseCase {
  const char* name;
  uint32_t mcNum;
  unsigned includeState;
  int reported;  // the code 66 return code, 0 for none
  uint32_t counted;
};

// An archive object is refused for its class id alone: one of a class without an
// archive copy group still goes.
const ArchRefuseCase kArchRefusals[] = {
    {"ClassWithoutArchiveCopyGroupGoes", 1, 1, 0, 1},
    {"NoClassId", 0, 1, 186, 0},
    {"Excluded", 1, 0, 185, 0},
};

class ArchRefusals : public Producer, public ::testing::WithParamInterface<ArchRefuseCase> {};

TEST_P(ArchRefusals, ReportedAndSkipped) {
  const ArchRefuseCase& c = GetParam();
  tlSetTxnType(prod_, TXN_TYPE_ARCHIVE);
  Attrib a = Rec(10);
  // Overrides the number that Rec took from the class while a.mgmtClass stays set.
  a.mcNum = c.mcNum;
  a.status = c.includeState << 24;
  char descr[] = "set";
  // As with a backup, a refused object still returns 0, and the reason has to be read from the
  // reported item.
  EXPECT_EQ(tlArchFile(prod_, TXN_ITEM_ARCHIVE, nullptr, &a, nullptr, descr, Name("/x")), 0);
  int reported = 0;
  for (const ProdSeen& s : seen_)
    if (s.code == BA_CB_FAILED) reported = s.objRc;
  EXPECT_EQ(reported, c.reported);
  ASSERT_EQ(tlEnd(prod_, 0), 0);
  // A refused object leaves an empty transaction, which tlEnd queues with count 0.
  EXPECT_EQ(Counts(), (std::vector<uint32_t>{c.counted}));
}

INSTANTIATE_TEST_SUITE_P(Rows, ArchRefusals, ::testing::ValuesIn(kArchRefusals),
                         [](const auto& i) { return std::string(i.param.name); });

// A session that names its owner, for the selective backup's owner rules.
class OwnerSession : public Sess_o {
 public:
  // sessGetString returns a pointer into this string, so the name must be set before the producer
  // asks for it and left alone while it is in use.
  std::string owner;
  // Answers success without taking a lock, since each test uses the session from one thread.
  int sessLock(int) override { return 0; }
  const char* sessGetString(int attribute) override {
    return attribute == SESS_ATTR_OWNER ? owner.c_str() : nullptr;
  }
};

// fsType is written to the specification's fsBasicType, which decides whether a matching owner
// name is enough to permit the backup.
struct OwnerCase {
  const char* name;
  uint8_t fsType;
  bool ownerIsTheObjects;  // the session's owner is the name of the object's user
  int reported;            // the code 66 return code, 0 for none
};

// The two rows with the matching name differ in the file system type alone: type 7 accepts the
// name, type 0 refuses the object in spite of it.
const OwnerCase kOwnerCases[] = {
    {"OtherUserRefused", 0, false, RC_NOT_AUTHORIZED},
    {"NameCountsNotOnOrdinaryFileSystems", 0, true, RC_NOT_AUTHORIZED},
    {"NameOfTheUserOnFileSystemSeven", 7, true, 0},
    {"OtherNameOnFileSystemSeven", 7, false, RC_NOT_AUTHORIZED},
};

class OwnerRules : public ::testing::TestWithParam<OwnerCase> {};

TEST_P(OwnerRules, SelectiveBackupOfAnotherUsersObject) {
  const OwnerCase& c = GetParam();
  // A user other than the process's, known by name.
  const uid_t other = getuid() == 0 ? 1 : 0;
  // Root tests with user id 1 and any other user with id 0, so the object never belongs to the
  // process. The id must have an entry in the user database, since the session is given its name.
  osUserInfo_t* user = psGetUserInfo(other);
  ASSERT_NE(user, nullptr);
  OwnerSession sess;
  sess.owner = c.ownerIsTheObjects ? user->name : "nobody-of-this-name";
  // The name was copied into sess.owner above, so the record can be freed before the producer is
  // used.
  psFreeUserInfo(user);
  std::vector<ProdSeen> seen;
  // The fixture's producer has no session and so no owner name; this test needs one of its own,
  // with its own queue and class.
  txnProducerObject_t* prod = tlNewProducerTxn(&sess, prodRecord, 0, &seen);
  ASSERT_NE(prod, nullptr);
  fifoObject q;
  tlSetTxnQ(prod, &q);
  tlInitialzeEx(prod, 1ull << 40, 100, 0);
  ASSERT_EQ(tlInit(prod, 0, 0), 0);
  tlSetTxnType(prod, TXN_TYPE_SELECTIVE);
  S_bcg cg{};
  cg.destination = const_cast<char*>("POOLA");
  S_mclass mc{};
  mc.backupCG = &cg;
  mc.number = 1;
  Attrib a{};
  a.size = 10;
  a.type = static_cast<uint16_t>(ATTR_KIND_FILE | ATTR_PLACE_ORDINARY | ATTR_TYPE_NORMAL);
  a.status = 1u << 24;
  a.mgmtClass = &mc;
  a.mcNum = 1;
  a.cgNum = 1;
  a.dep.uid = static_cast<uint32_t>(other);
  fileSpec_t* f = fmNewFileSpec("/fs", "/dir", "/x");
  f->fsBasicType = c.fsType;
  backupSpec req;
  memset(&req, 0, sizeof req);
  req.backType = backType_Selective;
  EXPECT_EQ(tlBackObj(prod, TXN_ITEM_FILE, &req, &a, f), 0);
  int reported = 0;
  for (const ProdSeen& s : seen)
    if (s.code == BA_CB_FAILED) reported = s.objRc;
  EXPECT_EQ(reported, c.reported);
  // Drops the open transaction instead of queuing it, so nothing has to be drained from q before
  // the producer and the name are deleted.
  tlAbort(prod);
  tlDeleteProducerTxn(prod);
  fmDeleteFileSpec(f);
}

INSTANTIATE_TEST_SUITE_P(Rows, OwnerRules, ::testing::ValuesIn(kOwnerCases),
                         [](const auto& i) { return std::string(i.param.name); });

// base holds bits that must survive in the result, type is the cipher asked for, and map has one
// bit for each cipher on offer.
struct CipherRow {
  const char* name;
  uint8_t base;
  int type;
  uint8_t map;
  uint8_t byte;
};

// An AES type the support map does not offer goes as DES-56.
const CipherRow kCipherRows[] = {
    {"DesAlways", 0x80, 0, 1, 0x81},
    {"Aes128", 0x80, 1, 7, 0x82},
    {"Aes256Generated", 0xC0, 2, 7, 0xC4},
    {"Aes128MissingGoesAsDes", 0x80, 1, 1, 0x81},
    {"Aes256MissingGoesAsDes", 0xC0, 2, 3, 0xC1},
};

class CipherChoice : public ::testing::TestWithParam<CipherRow> {};

TEST_P(CipherChoice, TheAskedCipherWhenOfferedElseDes) {
  const CipherRow& r = GetParam();
  EXPECT_EQ(tlEncryptionTypeFor(r.base, r.type, r.map), r.byte);
}

INSTANTIATE_TEST_SUITE_P(Rows, CipherChoice, ::testing::ValuesIn(kCipherRows),
                         [](const auto& i) { return std::string(i.param.name); });

// The request's record: counted per queued record, released once after the end record
// and every transaction were post-processed, in any order.
int endRecord(int code, TxnBlock*, void* data) {
  // Counts status reports alone, so the caller's counter stays 0 when no end report is made.
  if (code == BA_CB_STATUS) ++*static_cast<int*>(data);
  return RC_CONTINUE;
}

TEST_F(Producer, EndProcessingRunsOnceAfterTheLastOfAnyOrder) {
  fileSpec_t* fs = Name("/");
  txnFuncSpec_t s;
  tlInitFuncSpecInfo(&s);
  // The kind set by tlInitFuncSpecInfo, which holds for callers that do not choose another.
  EXPECT_EQ(s.reqKind, backType_Selective);
  s.producer = prod_;
  s.fileSpec = fs;
  // Attaches a request record to the producer. From here on each queued transaction counts in it,
  // and tlGetInfoP returns it until the producer is finished.
  ASSERT_EQ(tlCreateFuncSpecInfo(&s), 0);
  funcSpecInfo_t* info = tlGetInfoP(prod_);
  ASSERT_TRUE(tlFuncSpecValid(info));
  // With a limit of one object, three objects make three transactions. The end record is the
  // fourth, which is the value expected in info->counter.
  tlInitialzeEx(prod_, 1ull << 40, 1, 0);
  for (int i = 0; i < 3; i++) {
    Attrib a = Rec(10);
    ASSERT_EQ(tlBackObj(prod_, TXN_ITEM_FILE, nullptr, &a, Name("/o" + std::to_string(i))), 0);
  }
  ASSERT_EQ(tlEnd(prod_, 0), 0);
  // Queues the end record and detaches the request record from the producer. The record itself
  // lives on until the last of the four transactions is post-processed, so info may be read here
  // but not after the loop below.
  ASSERT_EQ(tlSetProdFinished(prod_, 1), 0);
  EXPECT_EQ(tlGetInfoP(prod_), nullptr);
  auto txns = Take();
  ASSERT_EQ(txns.size(), 4u);
  EXPECT_EQ(info->counter, 4);
  EXPECT_EQ(info->producerDone, 1);
  EXPECT_EQ(txns[3]->txnListCount, 0u) << "the end record is empty";
  int ends = 0;
  txnConsumerObject_t* cons = tlNewConsumerTxnImpl(nullptr, endRecord, &ends, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(cons, nullptr);
  // The end processing releases the record once; without a session there is no end report.
  TestTraceFile trace("TXN");
  ASSERT_TRUE(trace.ok());
  const std::string released = "Txn Post Processing deleting info Mutex.";
  // Counts the release messages in the trace, moving past each match. The message stands for the
  // release, since info cannot be read once it is gone.
  auto releases = [&] {
    const std::string t = trace.text();
    int n = 0;
    for (size_t at = 0; (at = t.find(released, at)) != std::string::npos; at += released.size()) ++n;
    return n;
  };
  // The end record, index 3, goes first, so the release cannot hang on that record being last. The
  // second one is given result 4 to show that a failed transaction is counted down like the
  // others.
  const int order[] = {3, 1, 0, 2};
  for (int k = 0; k < 4; k++) {
    // Checked before each step: after three of the four records nothing may have been released.
    EXPECT_EQ(releases(), 0);
    EXPECT_EQ(tlPostProcessTxnSpecImpl(cons, txns[order[k]], k == 1 ? 4 : 0, nullptr), 0);
  }
  EXPECT_EQ(releases(), 1);
  EXPECT_EQ(ends, 0);
  // A null transaction is refused with -1 and not treated as one more that is done.
  EXPECT_EQ(tlPostProcessTxnSpecImpl(cons, nullptr, 0, nullptr), -1);
  tlDeleteConsumerTxnImpl(cons);
}

// The record's file specification: its snapshot handle and volume-name alias, through
// the producer; without a record the reads answer nothing and the others 109.
TEST_F(Producer, RecordFileSpecHandleAndAliasGoThroughTheProducer) {
  EXPECT_EQ(tlGetFuncSpecFileSpecSnapHandle(prod_), 0u);
  EXPECT_EQ(tlSetFuncSpecFileSpecSnapHandle(prod_, 7), RC_INVALID_PARM);
  EXPECT_EQ(tlGetFuncSpecFileSpecVolNameAlias(prod_), nullptr);
  EXPECT_EQ(tlSetFuncSpecFileSpecVolNameAlias(prod_, "vol1"), RC_INVALID_PARM);
  EXPECT_EQ(tlFuncSpecFileSpecUseVolAlias(prod_), RC_INVALID_PARM);
  fileSpec_t* fs = Name("/");
  txnFuncSpec_t s;
  tlInitFuncSpecInfo(&s);
  s.producer = prod_;
  s.fileSpec = fs;
  ASSERT_EQ(tlCreateFuncSpecInfo(&s), 0);
  EXPECT_EQ(tlSetFuncSpecFileSpecSnapHandle(prod_, 7), 0);
  EXPECT_EQ(tlGetFuncSpecFileSpecSnapHandle(prod_), 7u);
  EXPECT_EQ(fmGetSnapHandle(fs), 0u) << "the record holds its own copy";
  EXPECT_EQ(tlSetFuncSpecFileSpecVolNameAlias(prod_, "vol1"), 0);
  EXPECT_STREQ(tlGetFuncSpecFileSpecVolNameAlias(prod_), "vol1");
  EXPECT_EQ(tlFuncSpecFileSpecUseVolAlias(prod_), 0);
  // Switching to the alias replaces the file system name in the record's copy, not just a flag.
  EXPECT_STREQ(tlGetInfoP(prod_)->fileSpec->fs, "vol1");
  ASSERT_EQ(tlEnd(prod_, 0), 0);
  ASSERT_EQ(tlSetProdFinished(prod_, 1), 0);
  // Post-processing the queued transaction and the end record lets the request record go. The
  // producer no longer points at it, so TearDown does not finish it a second time.
  for (txnSpec_t* t : Take()) tlPostProcessTxnSpecImpl(nullptr, t, 125, nullptr);
}

TEST_F(Producer, RequestItemTravelsAlone) {
  fileSpec_t* fs = Name("/img");
  txnFuncSpec_t s;
  tlInitFuncSpecInfo(&s);
  s.producer = prod_;
  s.fileSpec = fs;
  ASSERT_EQ(tlCreateFuncSpecInfo(&s), 0);
  Attrib a = Rec(10);
  // This object opens a transaction that the tlInit below discards. Without that step the request
  // item would not start from an empty list, and the check for a single item would not hold.
  ASSERT_EQ(tlBackObj(prod_, TXN_ITEM_FILE, nullptr, &a, Name("/f")), 0);
  ASSERT_EQ(tlInit(prod_, 0, 0), 0);  // the caller starts the request's transaction empty
  // A request item is queued by the call itself, with no tlEnd. Its size is counted as the fixed
  // TXN_REQUEST_ESTIMATE.
  ASSERT_EQ(tlBackImage(prod_, TXN_ITEM_NAS), 0);
  auto txns = Take();
  ASSERT_EQ(txns.size(), 1u);
  EXPECT_EQ(txns[0]->txnListCount, 1u);
  EXPECT_EQ(txns[0]->txnByteSize, TXN_REQUEST_ESTIMATE);
  EXPECT_EQ(static_cast<TxnBlock*>(txns[0]->itemList->head->data)->type, TXN_ITEM_NAS);
  tlPostProcessTxnSpecImpl(nullptr, txns[0], 125, nullptr);
  // Queues the end record and leaves it in q_, where TearDown collects it.
  ASSERT_EQ(tlSetProdFinished(prod_, 1), 0);
}


// A transaction queued to be sent in pieces: cut by the object limit, each piece owning
// copies of its items, one more outstanding transaction per extra piece.
TEST_F(Producer, SplitTransactionIsCutIntoPieces) {
  fileSpec_t* fs = Name("/");
  txnFuncSpec_t s;
  tlInitFuncSpecInfo(&s);
  s.producer = prod_;
  s.fileSpec = fs;
  ASSERT_EQ(tlCreateFuncSpecInfo(&s), 0);
  funcSpecInfo_t* info = tlGetInfoP(prod_);
  for (int i = 0; i < 5; i++) {
    Attrib a = Rec(10);
    ASSERT_EQ(tlBackObj(prod_, TXN_ITEM_FILE, nullptr, &a, Name("/p" + std::to_string(i))), 0);
  }
  // The second argument marks the record for splitting; it is queued whole and cut later by its
  // reader.
  ASSERT_EQ(tlEnd(prod_, 1), 0);
  auto txns = Take();
  ASSERT_EQ(txns.size(), 1u);
  txnSpec_t* big = txns[0];
  EXPECT_EQ(big->splitTxn, 1);
  // The limit is read from the queued record while cutting, so 2 turns the five objects into
  // pieces of 2, 2 and 1.
  big->txnGroupLimit = 2;
  EXPECT_EQ(info->counter, 1);
  std::vector<uint32_t> counts;
  std::vector<std::string> names;
  // The loop ends when a piece comes back without an item list, here on the fourth pass. The bound
  // of 10 keeps a cut that never ends from hanging the test.
  for (int guard = 0; guard < 10; guard++) {
    txnSpec_t* piece = nullptr;
    ASSERT_EQ(tlSpecInitImpl(big, &piece), 0);
    ASSERT_EQ(tlGetNextPieceOfTxnImpl(big, piece), 0);
    if (!piece || !piece->itemList) break;
    counts.push_back(piece->txnListCount);
    for (llNode_t* n = piece->itemList->head; n; n = n->next)
      names.push_back(static_cast<TxnBlock*>(n->data)->objName->ll);
    // A pool of its own lets a piece be disposed of without regard to the others.
    EXPECT_NE(piece->memPool, big->memPool);
    pieces_.push_back(piece);
  }
  EXPECT_EQ(counts, (std::vector<uint32_t>{2, 2, 1}));
  EXPECT_EQ(names, (std::vector<std::string>{"/p0", "/p1", "/p2", "/p3", "/p4"}));
  // The big record was already counted as 1, so three pieces add 2.
  EXPECT_EQ(info->counter, 3) << "one for each piece";
  // The pieces outlive the big record's pool.
  for (txnSpec_t* p : pieces_) {
    EXPECT_STREQ(static_cast<TxnBlock*>(p->itemList->head->data)->objName->fs, "/fs");
    tlPostProcessTxnSpecImpl(nullptr, p, 0, nullptr);
  }
  // The pointers are no longer valid after the post-processing, so none is left in the fixture.
  pieces_.clear();
}


// Two objects of leader 5 share a transaction. Leader 6 closes it, and 0 closes the next one,
// because having no leader also counts as a change. That gives 2, 1 and 1.
TEST_F(Producer, AnotherGroupLeaderClosesTheTransaction) {
  const uint64_t leaders[] = {5, 5, 6, 0};
  int i = 0;
  for (uint64_t g : leaders) {
    Attrib a = Rec(10);
    fileSpec_t* f = Name("/g" + std::to_string(i++));
    f->groupId[0] = g;
    ASSERT_EQ(tlBackObj(prod_, TXN_ITEM_FILE, nullptr, &a, f), 0);
  }
  ASSERT_EQ(tlEnd(prod_, 0), 0);
  EXPECT_EQ(Counts(), (std::vector<uint32_t>{2, 1, 1}));
}


// Keeps the last name part of each object reported as failed, in the order of the reports.
int failedRecord(int code, TxnBlock* b, void* data) {
  if (code == BA_CB_FAILED) static_cast<std::vector<std::string>*>(data)->push_back(b->objName->ll);
  return RC_CONTINUE;
}

TEST_F(Producer, FailedObjectsReportedAreOnlyThoseStillOpen) {
  const char* names[] = {"/pending", "/done", "/failed", "/alone", "/sent"};
  // Paired by position with names: the states are assigned while walking the item list, which
  // keeps the order in which the objects were added.
  const int32_t states[] = {TXN_ST_PENDING, TXN_ST_DONE, TXN_ST_FAILED, TXN_ST_ALONE, TXN_ST_SENT};
  for (const char* n : names) {
    Attrib a = Rec(10);
    ASSERT_EQ(tlBackObj(prod_, TXN_ITEM_FILE, nullptr, &a, Name(n)), 0);
  }
  // Queues the open transaction, so the five objects arrive as one record.
  ASSERT_EQ(tlFlush(prod_), 0);
  auto txns = Take();
  ASSERT_EQ(txns.size(), 1u);
  int i = 0;
  for (llNode_t* n = txns[0]->itemList->head; n; n = n->next) static_cast<TxnBlock*>(n->data)->state = states[i++];
  // The transaction's result becomes the return code of each item reported. Done and failed items
  // are passed over, since their outcome is already settled.
  txns[0]->result = 41;
  std::vector<std::string> reported;
  txnConsumerObject_t* cons = tlNewConsumerTxnImpl(nullptr, failedRecord, &reported, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(cons, nullptr);
  EXPECT_EQ(tlReportFailedObjectsImpl(cons, txns[0]), 0);
  EXPECT_EQ(reported, (std::vector<std::string>{"/pending", "/alone", "/sent"}));
  EXPECT_EQ(static_cast<TxnBlock*>(txns[0]->itemList->head->data)->objRc, 41);
  tlDeleteConsumerTxnImpl(cons);
  tlPostProcessTxnSpecImpl(nullptr, txns[0], 125, nullptr);
}


// The end of a group request that cannot re-drive its leader only marks its
// post-processing complete: without a master group, or outside group mode.
struct GroupEndCase {
  // The group's id and mode go into the request record, and trace is the message that must explain
  // why the leader is not re-driven.
  const char* name;
  uint64_t masterGroupId;
  int32_t groupMode;
  const char* trace;
};

// Each row breaks one condition and keeps the other: group mode with master id 0, then master id 7
// outside group mode.
const GroupEndCase kGroupEnds[] = {
    {"NoMasterGroup", 0, 1, "GroupPostProcess masterGroupObjId is zero"},
    {"NotInGroupMode", 7, 0, "GroupPostProcess errors encountered"},
};

class GroupEnd : public Producer, public ::testing::WithParamInterface<GroupEndCase> {};

TEST_P(GroupEnd, MarksCompleteAndQueuesNothing) {
  const GroupEndCase& c = GetParam();
  TestTraceFile trace("TXN");
  ASSERT_TRUE(trace.ok());
  fileSpec_t* leader = Name("/g1");
  txnFuncSpec_t s;
  tlInitFuncSpecInfo(&s);
  s.producer = prod_;
  s.fileSpec = Name("/list");
  s.groupLeaderSpec = leader;
  ASSERT_EQ(tlCreateFuncSpecInfo(&s), 0);
  if (c.masterGroupId != 0 || c.groupMode != 0) tlSetGroupOpened(prod_, c.masterGroupId);
  funcSpecInfo_t* info = tlGetInfoP(prod_);
  // Written after tlSetGroupOpened, so the row's mode is the one GroupPostProcess sees, whatever
  // opening the group left there.
  info->groupMode = c.groupMode;
  // Takes the record away from the producer. TearDown then finds none to finish, and the test
  // frees it itself at the end.
  tlSetTxnFuncSpec(prod_, nullptr);
  ZccBackupController ctl;  // not started: it counts nothing
  // A record on the stack that carries just the request information. It belongs to no pool or
  // queue, so it is not post-processed like the queued ones.
  txnSpec_t rec{};
  rec.funcSpecInfo = info;
  EXPECT_EQ(GroupPostProcess(nullptr, &rec, &ctl, 0), 0);
  // The mark goes on the record's own file specification; the next check shows that the leader
  // passed in keeps its 0.
  EXPECT_EQ(info->fileSpec->postProcessing, FM_POSTPROC_COMPLETE);
  EXPECT_EQ(leader->postProcessing, 0) << "the caller's leader is left as it was";
  const std::string t = trace.text();
  EXPECT_NE(t.find(c.trace), std::string::npos) << t;
  EXPECT_NE(t.find("Setting PostProcessingComplete"), std::string::npos) << t;
  EXPECT_EQ(t.find("redriving"), std::string::npos) << t;
  tlFreeFuncSpecInfo(info);
}

INSTANTIATE_TEST_SUITE_P(Rows, GroupEnd, ::testing::ValuesIn(kGroupEnds),
                         [](const auto& i) { return std::string(i.param.name); });

// A controller that does not count its requests still takes the leader's request: a
// group-leader request for a copy of the leader, marked as re-driven and in progress,
// carrying the master group and the record's numbers.
TEST_F(Producer, ALeaderIsRedrivenThroughAControllerThatDoesNotCount) {
  TestTraceFile trace("TXN");
  ASSERT_TRUE(trace.ok());
  fileSpec_t* leader = Name("/g1");
  txnFuncSpec_t s;
  tlInitFuncSpecInfo(&s);
  s.producer = prod_;
  s.fileSpec = Name("/list");
  s.groupLeaderSpec = leader;
  ASSERT_EQ(tlCreateFuncSpecInfo(&s), 0);
  // Gives the request the master group 7, which must come back below as openGroupId and as the
  // first group id of the queued copy.
  tlSetGroupOpened(prod_, 7);
  funcSpecInfo_t* info = tlGetInfoP(prod_);
  info->failCount = 0;
  // Two different numbers, so that a mix-up would show: 3 must arrive as groupMcNum and 4 as
  // groupCgNum.
  info->mcNumbers[0] = 3;
  info->mcNumbers[1] = 4;
  tlSetTxnFuncSpec(prod_, nullptr);
  ZccBackupController ctl;  // not started: a request queue only, nothing counted
  // Set by hand because the controller is not started; without a queue there would be nowhere to
  // put the leader's request.
  ctl.baSpecQ = newfifoObject();
  // The answer -1 confirms that this controller does not count, which is the condition the test is
  // about.
  ASSERT_EQ(ctl.bacChangeReturnNum(baC_NumBaSpecs, 0, nullptr), -1);
  txnSpec_t rec{};
  rec.funcSpecInfo = info;
  EXPECT_EQ(GroupPostProcess(nullptr, &rec, &ctl, 0), 0);
  ASSERT_EQ(ctl.baSpecQ->fifoQreturnNumEntries(), 1);
  auto* queued = static_cast<backupSpec*>(ctl.baSpecQ->fifoQreturnIndex0());
  EXPECT_EQ(queued->backType, backType_GroupLeader);
  EXPECT_EQ(queued->controller, &ctl);
  EXPECT_EQ(queued->groupMcNum, 3u);
  EXPECT_EQ(queued->groupCgNum, 4u);
  EXPECT_EQ(queued->openGroupId, 7u);
  ASSERT_NE(queued->fileSpec, nullptr);
  // The request must hold a copy: its marks for being re-driven and in progress would otherwise
  // change the caller's leader.
  EXPECT_NE(queued->fileSpec, leader);
  EXPECT_EQ(queued->fileSpec->postProcessing, FM_POSTPROC_IN_PROGRESS);
  EXPECT_EQ(queued->fileSpec->systemObjectType, 22u);
  EXPECT_EQ(queued->fileSpec->groupId[0], 7u);
  EXPECT_NE(info->fileSpec->postProcessing, FM_POSTPROC_COMPLETE) << "the leader's request completes it";
  EXPECT_NE(trace.text().find("GroupPostProcess redriving "), std::string::npos) << trace.text();
  tlFreeFuncSpecInfo(info);
}


// A transaction whose insert into the queue fails: every way of queuing aborts the open
// transaction and reports 71 with the insert's result; the failed record is held until
// the producer is deleted.
struct FailedInsertRow {
  const char* name;
  // A plain function pointer, which is enough because none of the lambdas captures anything.
  int (*queue)(txnProducerObject_t* prod, Attrib* a, fileSpec_t* f);
};

// A failure while preparing is returned with 10000 or 20000 added. Otherwise an RC_UNEXPECTED from
// adding the object could pass for the expected result of the insert.
const FailedInsertRow kFailedInserts[] = {
    {"Flush",
     [](txnProducerObject_t* prod, Attrib* a, fileSpec_t* f) {
       if (int rc = tlBackObj(prod, TXN_ITEM_FILE, nullptr, a, f)) return rc + 10000;
       return tlFlush(prod);
     }},
    {"End",
     [](txnProducerObject_t* prod, Attrib* a, fileSpec_t* f) {
       if (int rc = tlBackObj(prod, TXN_ITEM_FILE, nullptr, a, f)) return rc + 10000;
       return tlEnd(prod, 0);
     }},
    {"EndInPieces",
     [](txnProducerObject_t* prod, Attrib* a, fileSpec_t* f) {
       if (int rc = tlBackObj(prod, TXN_ITEM_FILE, nullptr, a, f)) return rc + 10000;
       return tlEnd(prod, 1);
     }},
    {"ClosingRule",
     [](txnProducerObject_t* prod, Attrib* a, fileSpec_t* f) {
       tlInitialzeEx(prod, 1ull << 40, 1, 0);  // the second object closes the first's transaction
       // The first object just opens a transaction and has to succeed without a queue. Adding the
       // second one closes it, and the insert fails there.
       if (int rc = tlBackObj(prod, TXN_ITEM_FILE, nullptr, a, f)) return rc + 10000;
       return tlBackObj(prod, TXN_ITEM_FILE, nullptr, a, f);
     }},
    {"MigratedFile",
     [](txnProducerObject_t* prod, Attrib* a, fileSpec_t* f) {
       // itemRc tells whether the file was accepted, while the return value carries the result of
       // queuing. The row needs an accepted file, or no insert would be tried.
       int itemRc = -1;
       int rc = tlMigrObj(prod, TXN_ITEM_MIGR_OBJ, f, a, 0, &itemRc);
       return itemRc == 0 ? rc : itemRc + 20000;
     }},
    {"RequestItem",
     [](txnProducerObject_t* prod, Attrib*, fileSpec_t*) { return tlBackImage(prod, TXN_ITEM_NAS); }},
};

class FailedInsert : public Producer, public ::testing::WithParamInterface<FailedInsertRow> {};

TEST_P(FailedInsert, AbortsReportsAndKeepsTheRecordUntilDeleted) {
  txnFuncSpec_t s;
  tlInitFuncSpecInfo(&s);
  s.producer = prod_;
  s.fileSpec = Name("/img");
  // The request record gives TearDown an end record to queue, so disposal is also tested with a
  // second failed insert.
  ASSERT_EQ(tlCreateFuncSpecInfo(&s), 0);
  ASSERT_EQ(tlInit(prod_, 0, 0), 0);
  tlSetTxnQ(prod_, nullptr);  // no queue: the insert fails
  Attrib a = Rec(10);
  EXPECT_EQ(GetParam().queue(prod_, &a, Name("/f")), RC_UNEXPECTED);
  int aborts = 0;
  // Exactly one report is expected for each way of queuing; a second would mean that the abort was
  // announced twice.
  for (const ProdSeen& v : seen_)
    if (v.code == BA_CB_CHECK_ABORT) {
      aborts++;
      EXPECT_EQ(v.objRc, RC_UNEXPECTED);
    }
  EXPECT_EQ(aborts, 1);

  // TearDown queues the end record (its insert fails too) and deletes the producer, which
  // disposes of the failed record: under AddressSanitizer, without touching freed memory.
}

INSTANTIATE_TEST_SUITE_P(Rows, FailedInsert, ::testing::ValuesIn(kFailedInserts),
                         [](const ::testing::TestParamInfo<FailedInsertRow>& i) { return std::string(i.param.name); });

// After a failed insert the producer goes on in a pool of its own: the held record's
// items stay apart from the next transaction's, and nothing of the aborted one travels.
TEST_F(Producer, AfterAFailedInsertTheNextTransactionHasAPoolOfItsOwn) {
  // With a limit of one, adding /b closes the transaction of /a. Its insert fails for lack of a
  // queue, and /b is not accepted either.
  tlInitialzeEx(prod_, 1ull << 40, 1, 0);
  Attrib a = Rec(10), b = Rec(10), c = Rec(10);
  ASSERT_EQ(tlBackObj(prod_, TXN_ITEM_FILE, nullptr, &a, Name("/a")), 0);
  tlSetTxnQ(prod_, nullptr);
  ASSERT_EQ(tlBackObj(prod_, TXN_ITEM_FILE, nullptr, &b, Name("/b")), RC_UNEXPECTED);
  tlSetTxnQ(prod_, &q_);
  tlInitialzeEx(prod_, 1ull << 40, 100, 0);
  // Needed after the abort: it opens a new transaction for /next. The raised limit just above
  // keeps that one from being closed by the count.
  ASSERT_EQ(tlInit(prod_, 0, 0), 0);
  ASSERT_EQ(tlBackObj(prod_, TXN_ITEM_FILE, nullptr, &c, Name("/next")), 0);
  ASSERT_EQ(tlEnd(prod_, 0), 0);
  auto txns = Take();
  ASSERT_EQ(txns.size(), 1u);
  ASSERT_EQ(txns[0]->txnListCount, 1u);
  EXPECT_STREQ(static_cast<TxnBlock*>(txns[0]->itemList->head->data)->objName->ll, "/next");
  tlPostProcessTxnSpecImpl(nullptr, txns[0], 125, nullptr);
}

// A migrated file is refused, reported with 66 and its code, and not counted when its class
// allows no migration (191, before the other checks), it is premigrated (192), or its include
// state is 4 (821) or 0 (185); otherwise it travels alone.
struct MigrRefusalRow {
  // spaceMgTech goes into the class, migrState and includeState into the file's record, and rc is
  // both the item's code and the code reported.
  const char* name;
  uint8_t spaceMgTech;
  uint8_t migrState;
  unsigned includeState;
  int rc;
};

// The second row would qualify for three refusals at once: class value 3, premigrated and include
// state 0. Getting 191 shows that the class is checked first.
const MigrRefusalRow kMigrRefusals[] = {
    {"ClassAllowsNoMigration", 3, 0, 1, 191},
    {"ClassAllowsNoMigrationOfAPremigratedFile", 3, 2, 0, 191},
    {"Premigrated", 1, 2, 1, 192},
    {"IncludeState4", 2, 0, 4, 821},
    {"Excluded", 1, 0, 0, 185},
    {"Accepted", 1, 0, 1, 0},
    {"AcceptedSelective", 2, 0, 1, 0},
};

class MigrRefusal : public Producer, public ::testing::WithParamInterface<MigrRefusalRow> {};

TEST_P(MigrRefusal, RefusedItemIsReportedAndNotSent) {
  const MigrRefusalRow& r = GetParam();
  mc_[0].spaceMgTech = r.spaceMgTech;
  mc_[0].migDestination = const_cast<char*>("MIGPOOL");
  Attrib a = Rec(100, 0);
  a.migrState = r.migrState;
  a.status = r.includeState << 24;
  int itemRc = -1;
  // The call returns 0 for refused files too; the refusal is given in itemRc and in the callback.
  ASSERT_EQ(tlMigrObj(prod_, TXN_ITEM_MIGR_OBJ, Name("/m"), &a, 0, &itemRc), 0);
  EXPECT_EQ(itemRc, r.rc);
  int failed = 0;
  for (const ProdSeen& v : seen_)
    if (v.code == BA_CB_FAILED) {
      failed++;
      EXPECT_EQ(v.objRc, r.rc);
    }
  EXPECT_EQ(failed, r.rc ? 1 : 0);
  // Migrated files are queued by the call itself. Since no tlEnd follows, a refusal leaves the
  // queue empty, unlike the refused backups, which leave a transaction with count 0.
  EXPECT_EQ(Counts(), r.rc ? std::vector<uint32_t>{} : std::vector<uint32_t>{1});
}

INSTANTIATE_TEST_SUITE_P(Rows, MigrRefusal, ::testing::ValuesIn(kMigrRefusals),
                         [](const ::testing::TestParamInfo<MigrRefusalRow>& i) { return std::string(i.param.name); });

}  // namespace

namespace {

// The deduplication minimum: 2,048 bytes, raised (never lowered) by the test flag's kilobytes.
struct DedupMinRow {
  // on and kb are copied into the test flag, and minimum is the expected number of bytes.
  const char* name;
  uint8_t on;
  int32_t kb;
  uint64_t minimum;
};

// 8 kilobytes give 8 * 1024 = 8192. One kilobyte would be 1024, below the floor, so 2048 stays.
// The first row has the same 8 with the flag off, which must have no effect.
const DedupMinRow kDedupMins[] = {
    {"Off", 0, 8, 2048},
    {"OneKilobyteKeepsTheFloor", 1, 1, 2048},
    {"TwoKilobytes", 1, 2, 2048},
    {"EightKilobytes", 1, 8, 8192},
    {"ZeroIgnored", 1, 0, 2048},
};

class DedupMinimum : public ::testing::TestWithParam<DedupMinRow> {};

TEST_P(DedupMinimum, FromTheTestFlag) {
  const DedupMinRow& r = GetParam();
  TEST_DEDUP_MINSIZE.on = r.on;
  TEST_DEDUP_MINSIZE.value = r.kb;
  // An EXPECT rather than an ASSERT, so that a failed row still reaches the reset below. The flag
  // is global and would change the minimum for later tests.
  EXPECT_EQ(tlDedupMinimum(), r.minimum);
  TEST_DEDUP_MINSIZE.on = 0;
  TEST_DEDUP_MINSIZE.value = 0;
}

INSTANTIATE_TEST_SUITE_P(Rows, DedupMinimum, ::testing::ValuesIn(kDedupMins),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace

// Under the encrypting-file-system test flag an object is only checked: nothing is counted.
TEST_F(Producer, EfsTestFlagOnlyChecks) {
  Attrib a = Rec(100, 0), b = Rec(100, 0);
  // Set around the first call alone. /a succeeds but is not added, so the transaction queued at
  // the end holds just /b.
  TEST_EFSSIZEESTIMATE.on = 1;
  EXPECT_EQ(tlBackObj(prod_, TXN_ITEM_FILE, nullptr, &a, Name("/a")), 0);
  TEST_EFSSIZEESTIMATE.on = 0;
  ASSERT_EQ(tlBackObj(prod_, TXN_ITEM_FILE, nullptr, &b, Name("/b")), 0);
  ASSERT_EQ(tlEnd(prod_, 0), 0);
  EXPECT_EQ(Counts(), (std::vector<uint32_t>{1}));
}

// The attribute update takes the same selective-backup checks as a backup.
class UpdAttrRefusals : public Producer, public ::testing::WithParamInterface<RefuseCase> {};

TEST_P(UpdAttrRefusals, ReportedAndSkipped) {
  const RefuseCase& c = GetParam();
  tlSetTxnType(prod_, static_cast<uint8_t>(c.txnType));
  Attrib a = Rec(10, c.bound ? 0 : -1);
  a.status = c.includeState << 24;
  a.dep.uid = static_cast<uint32_t>(getuid());
  backupSpec req;
  memset(&req, 0, sizeof req);
  req.backType = c.backType;
  // A refused update also returns 0, and the reason is read from the last failure reported.
  EXPECT_EQ(tlBackUpdAttr(prod_, TXN_ITEM_FILE, &req, &a, 3, Name("/x")), 0);
  int reported = 0;
  for (const ProdSeen& s : seen_)
    if (s.code == BA_CB_FAILED) reported = s.objRc;
  EXPECT_EQ(reported, c.reported);
  ASSERT_EQ(tlEnd(prod_, 0), 0);
  // The item is left out but its transaction is not, so a refused row expects one record with
  // count 0.
  EXPECT_EQ(Counts(), (std::vector<uint32_t>{c.counted}));
}

INSTANTIATE_TEST_SUITE_P(Rows, UpdAttrRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(Producer, UpdAttrOfAnotherUsersObjectIsRefusedInASelectiveBackup) {
  tlSetTxnType(prod_, TXN_TYPE_SELECTIVE);
  Attrib a = Rec(10, 0);
  // The object is included and has a class, so its user id is the one thing left that can cause a
  // refusal.
  a.dep.uid = static_cast<uint32_t>(getuid() == 0 ? 1 : 0);
  // The owner name matches no user the test relies on, so it cannot permit the object by name.
  OwnerSession sess;
  sess.owner = "nobody-of-this-name";
  std::vector<ProdSeen> seen;
  txnProducerObject_t* prod = tlNewProducerTxn(&sess, prodRecord, 0, &seen);
  ASSERT_NE(prod, nullptr);
  fifoObject q;
  tlSetTxnQ(prod, &q);
  tlInitialzeEx(prod, 1ull << 40, 100, 0);
  ASSERT_EQ(tlInit(prod, 0, 0), 0);
  tlSetTxnType(prod, TXN_TYPE_SELECTIVE);
  EXPECT_EQ(tlBackUpdAttr(prod, TXN_ITEM_FILE, nullptr, &a, 0, Name("/x")), 0);
  // Exactly one report, and an ASSERT because the next lines read its first element.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].code, BA_CB_FAILED);
  EXPECT_EQ(seen[0].objRc, RC_NOT_AUTHORIZED);
  tlAbort(prod);
  tlDeleteProducerTxn(prod);
}

namespace {

// A signed-on session whose server offers every feature.
class FeatureSess : public SessionObject {
 public:
  explicit FeatureSess(clientOptions* o) : SessionObject(o, 0) {}
  // Each feature question is answered with yes, so the options and attributes set by a test decide
  // instead of the server's feature map.
  bool sessTestFuncMap(int) override { return true; }
  int sessLock(int) override { return 0; }
};

}  // namespace

// The deduplication verdict names every input; a server maximum of 0 leaves no object below it.
struct DedupMaxRow {
  // serverMax becomes the session's limit, size the object's size, and verdict the word expected
  // at the end of the trace line.
  const char* name;
  uint64_t serverMax;
  uint64_t size;
  const char* verdict;
};

// Both limits are strict. 5000 against a maximum of 5000 is excluded, as is 1500 against the
// minimum of 2048, and a maximum of 0 shuts out even the 5000 bytes accepted in the first row.
const DedupMaxRow kDedupMax[] = {
    {"BelowTheMaximum", 1ull << 30, 5000, "included"},
    {"MaximumZero", 0, 5000, "excluded"},
    {"NotBelowTheMaximum", 5000, 5000, "excluded"},
    {"NotAboveTheMinimum", 1ull << 30, 1500, "excluded"},
};

class DedupVerdict : public ::testing::TestWithParam<DedupMaxRow> {};

TEST_P(DedupVerdict, TracedWithEveryInput) {
  const DedupMaxRow& r = GetParam();
  TestTraceFile trace("TXN");
  ASSERT_TRUE(trace.ok());
  // Declared before the session that is built from it, and therefore destroyed after it.
  clientOptions opts;
  opts.deduplication = 1;
  FeatureSess sess(&opts);
  ASSERT_EQ(sess.sessSetUint8(SESS_ATTR_DIST_DEDUP, 1), 0);
  ASSERT_EQ(sess.sessSetUint64(SESS_ATTR_MAX_DEDUP_TXN_SIZE, r.serverMax), 0);
  std::vector<ProdSeen> seen;
  txnProducerObject_t* prod = tlNewProducerTxn(&sess, prodRecord, 0, &seen);
  ASSERT_NE(prod, nullptr);
  fifoObject q;
  tlSetTxnQ(prod, &q);
  tlInitialzeEx(prod, 1ull << 40, 100, 0);
  ASSERT_EQ(tlInit(prod, 0, 0), 0);
  S_bcg cg{};
  cg.destination = const_cast<char*>("POOLA");
  // Option, node, feature and copy group all say yes, so size and server maximum alone decide the
  // verdict of a row.
  cg.dedupData = 1;
  S_mclass mc{};
  mc.backupCG = &cg;
  mc.number = 1;
  Attrib a{};
  a.size = r.size;
  a.type = static_cast<uint16_t>(ATTR_KIND_FILE | ATTR_PLACE_ORDINARY | ATTR_TYPE_NORMAL);
  a.status = 1u << 24;
  a.mgmtClass = &mc;
  a.mcNum = 1;
  a.cgNum = 1;
  fileSpec_t* f = fmNewFileSpec("/fs", "/dir", "/d");
  EXPECT_EQ(tlBackObj(prod, TXN_ITEM_FILE, nullptr, &a, f), 0);
  tlAbort(prod);
  tlDeleteProducerTxn(prod);
  fmDeleteFileSpec(f);
  const std::string text = trace.text();
  // The trace gives the approximate size, so the expected text uses fioApproxSize and not the
  // row's plain size.
  const size_t at = text.find("IsIncludedDistDedup(/fs/dir/d): option 1, node 1, feature 1, copy group 1, size " +
                              std::to_string(fioApproxSize(&a)));
  // Stops here if the line is missing, since cutting a substring at npos would throw.
  ASSERT_NE(at, std::string::npos) << text;
  // Limits the search to this one line, so that a verdict traced elsewhere cannot satisfy the
  // check.
  const std::string line = text.substr(at, text.find('\n', at) - at);
  EXPECT_NE(line.find("server maximum " + std::to_string(r.serverMax) + ": " + r.verdict), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Rows, DedupVerdict, ::testing::ValuesIn(kDedupMax),
                         [](const auto& i) { return std::string(i.param.name); });

// An object the list leaves unencrypted is traced as such.
TEST_F(Producer, ObjectExcludedFromEncryptionIsTraced) {
  // The message belongs to the ENCRYPT trace class, so a file opened for TXN alone would not be
  // the one to look in.
  TestTraceFile trace("ENCRYPT");
  ASSERT_TRUE(trace.ok());
  Attrib a = Rec(10, 0);
  ASSERT_EQ(tlBackObj(prod_, TXN_ITEM_FILE, nullptr, &a, Name("/plain")), 0);
  EXPECT_NE(trace.text().find("FulfillKeyPasswordNeeds(/fs/dir/plain): excluded from encryption."), std::string::npos)
      << trace.text();
}

// A generated key goes to the caller's name record as well as to the item's copy.
TEST(ProducerKey, GeneratedKeyReachesTheCallersNameRecord) {
  clientOptions opts;
  opts.encryptKey = 2;
  opts.validMode = VM_SYSFILE;
  // The pattern covers every path, which makes the object one to be encrypted. Without such a rule
  // it would be excluded, as in the test above, and would need no key.
  ASSERT_EQ(opts.optValidateOption("/.../*", "INCLUDE.ENCRYPTION", 1, 1, SRC_FILE), 0);
  FeatureSess sess(&opts);
  // This is the key the producer is expected to pick up and store in the name record.
  ASSERT_EQ(sess.sessSetString(SESS_ATTR_ENCRYPT_KEY_PSWD, "generated-key-1"), 0);
  std::vector<ProdSeen> seen;
  txnProducerObject_t* prod = tlNewProducerTxn(&sess, prodRecord, 0, &seen);
  ASSERT_NE(prod, nullptr);
  fifoObject q;
  tlSetTxnQ(prod, &q);
  tlInitialzeEx(prod, 1ull << 40, 100, 0);
  ASSERT_EQ(tlInit(prod, 0, 0), 0);
  S_bcg cg{};
  cg.destination = const_cast<char*>("POOLA");
  S_mclass mc{};
  mc.backupCG = &cg;
  mc.number = 1;
  Attrib a{};
  a.size = 10;
  a.type = static_cast<uint16_t>(ATTR_KIND_FILE | ATTR_PLACE_ORDINARY | ATTR_TYPE_NORMAL);
  a.status = 1u << 24;
  a.mgmtClass = &mc;
  a.mcNum = 1;
  a.cgNum = 1;
  fileSpec_t* f = fmNewFileSpec("/fs", "/dir", "/k");
  EXPECT_EQ(tlBackObj(prod, TXN_ITEM_FILE, nullptr, &a, f), 0);
  // The object must be taken without any report; a failure here would explain a missing key below.
  EXPECT_TRUE(seen.empty());
  // Checked before the tidying up, while f still exists. The ASSERT keeps the comparison from
  // being made with a null key.
  ASSERT_NE(f->clientEncrKey, nullptr);
  EXPECT_STREQ(f->clientEncrKey, "generated-key-1");
  tlAbort(prod);
  tlDeleteProducerTxn(prod);
  fmDeleteFileSpec(f);
}

// A failed insert of the end-of-request record reports the producer's failure.
TEST_F(Producer, FailedEndRecordInsertIsReported) {
  // Taking the queue away makes the insert fail. No object was added and no request record
  // created, so the failure can come from the end record alone.
  tlSetTxnQ(prod_, nullptr);
  EXPECT_EQ(tlSetProdFinished(prod_, 0), RC_UNEXPECTED);
  int aborts = 0;
  for (const ProdSeen& v : seen_)
    if (v.code == BA_CB_CHECK_ABORT) {
      aborts++;
      EXPECT_EQ(v.objRc, RC_UNEXPECTED);
    }
  // One failed insert gives one report. TearDown adds none, because without a request record it
  // does not finish the producer again.
  EXPECT_EQ(aborts, 1);
}
