#include "engine_util.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>

#include "common/ba/status/ZccTaskletStatus.h"
#include "common/ba/status/txnblock.h"
#include "common/com/commglobal.h"
#include "common/cu/cubackins.h"
#include "common/cu/cufs.h"
#include "common/cu/cutxn.h"
#include "common/cu/frame/cuverb.h"
#include "common/fio/attrib.h"
#include "common/fio/fiostream.h"
#include "common/filem/fmname.h"
#include "common/mem/zormem.h"
#include "common/thrd/anchor.h"
#include "common/thrd/tsd.h"
#include "common/ut/fifo.h"
#include "common/ut/llist.h"
#include "common/ut/base/rc.h"
#include "tests/common/cu/attrblock.h"
#include "tests/common/engine_env.h"

namespace enginetest {

namespace {

ThreadMgrEnv* const env = TheThreadMgrEnv();

Script* gScript = new Script;

struct BackupObj {
  Sess_o* sess;
  baStatusCallback_t cb;
  void* cbData;
  fifoObject* txnQ = nullptr;
};

struct ConsumerObj {
  Sess_o* sess;
  baStatusCallback_t cb;
  void* cbData;
};

BackupObj* B(backupPrivObject_t* o) { return reinterpret_cast<BackupObj*>(o); }
ConsumerObj* C(txnConsumerObject_t* o) { return reinterpret_cast<ConsumerObj*>(o); }

TxnBlock* firstItem(txnSpec_t* t) {
  return t && t->itemList && t->itemList->head ? static_cast<TxnBlock*>(t->itemList->head->data) : nullptr;
}

void freeTxn(txnSpec_t* t) {
  if (!t) return;
  if (t->itemList) {
    for (llNode_t* n = t->itemList->head; n; n = n->next) {
      auto* b = static_cast<TxnBlock*>(n->data);
      if (!b) continue;
      if (b->objName) fmDeleteFileSpec(b->objName);
      ZORFREE(b);
    }
    delete_LinkedList(t->itemList);
  }
  if (t->funcSpecInfo) ZORFREE(t->funcSpecInfo);
  ZORFREE(t);
}

backupPrivObject_t* newBackupObj(Sess_o* sess, baStatusCallback_t cb, void* data, Comm_p*, Comm_p*) {
  return reinterpret_cast<backupPrivObject_t*>(new BackupObj{sess, cb, data});
}
void deleteBackupObj(backupPrivObject_t* o) { delete B(o); }
void setTxnQ(backupPrivObject_t* o, fifoObject* q) {
  if (o) B(o)->txnQ = q;
}
void setIdObject(backupPrivObject_t*, idObject_t*) {}
void setSnapObjP(backupPrivObject_t*, ZccPISnapshot*) {}
void freeSpecBuffers(backupSpec*) {}

// One transaction per regular file of the request's directory.
int requestHandler(backupPrivObject_t* o, backupSpec* req) {
  Script& s = S();
  const int nth = ++s.requests;
  if (s.beforeRequest) s.beforeRequest(nth);
  {
    std::lock_guard<std::mutex> g(s.lock);
    if (req) s.journalSeen.push_back({req->journaled, req->journalNotify});
    auto it = s.requestResult.find(nth);
    if (it != s.requestResult.end()) return it->second;
  }
  BackupObj* obj = B(o);
  if (!obj || !obj->txnQ || !req || !req->fileSpec) return RC_INVALID_PARM;
  const std::string fs = req->fileSpec->fs, hl = req->fileSpec->hl;
  std::vector<std::string> names;
  if (DIR* d = opendir((fs + hl).c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_type == DT_REG) names.push_back(std::string("/") + e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  bool first = true;
  for (const std::string& n : names) {
    auto* b = static_cast<TxnBlock*>(ZORCALLOC(1, sizeof(TxnBlock)));
    b->type = TXN_ITEM_FILE;
    b->objName = fmNewFileSpec(fs.c_str(), hl.c_str(), n.c_str());
    b->objName->fsID = 1;
    fioGetAttrib(b->objName, &b->objAttrib, 0);
    int cb = obj->cb(BA_CB_PROCESSED, b, obj->cbData);
    if (cb == RC_CONTINUE && first && s.requestCallback) {
      cb = obj->cb(s.requestCallback, b, obj->cbData);
      s.requestCallbackAnswer = cb;
      if (cb != RC_USER_ABORT) cb = RC_CONTINUE;
    }
    first = false;
    if (cb != RC_CONTINUE) {
      fmDeleteFileSpec(b->objName);
      ZORFREE(b);
      return cb;
    }
    auto* t = static_cast<txnSpec_t*>(ZORCALLOC(1, sizeof(txnSpec_t)));
    t->itemList = new_LinkedList(nullptr, 0);
    t->itemList->llInsertAtBottom(t->itemList, b);
    t->txnListCount = 1;
    t->memPool = -1;
    t->txnType = 1;
    t->funcSpecInfo = static_cast<funcSpecInfo_t*>(ZORCALLOC(1, sizeof(funcSpecInfo_t)));
    t->funcSpecInfo->reqKind = req->backType;
    t->funcSpecInfo->dispatchValue = req->baSpecID;
    {
      std::lock_guard<std::mutex> g(s.lock);
      s.outstanding.insert(t);
    }
    ++s.queued;
    int q = obj->txnQ->fifoQinsert(t);
    if (q != 0) return q;
  }
  return 0;
}

txnConsumerObject_t* newConsumerTxn(Sess_o* sess, baStatusCallback_t cb, void* data, idObject_t*, Comm_p*,
                                    dcObject* dc, DedupMT* dedup) {
  ++S().consumersMade;
  if (dedup) ++S().consumersWithDedup;
  if (dc) ++S().consumersWithSubfile;
  if (sess && sess->sessGetBool(SESS_ATTR_LARGE_BUFFERS)) ++S().consumersWithLargeBuffers;
  if (sess && sess->sessGetBool(SESS_ATTR_TXN_CONSUMER)) ++S().consumersOnMarkedSessions;
  return reinterpret_cast<txnConsumerObject_t*>(new ConsumerObj{sess, cb, data});
}
void deleteConsumerTxn(txnConsumerObject_t* o) { delete C(o); }

// Stores the transaction's object: begin, insert with its attributes, its data, end.
int store(ConsumerObj* c, txnSpec_t* t) {
  TxnBlock* b = firstItem(t);
  if (!b) return RC_INVALID_PARM;
  Sess_o* s = c->sess;
  if (c->cb(BA_CB_START, b, c->cbData) == RC_USER_ABORT) {
    t->result = RC_USER_ABORT;
    return t->result;
  }
  int rc = cuBeginTxn(s);
  attrblock::Hdr h;
  h.sizeHi = static_cast<uint32_t>(b->objAttrib.size >> 32);
  h.sizeLo = static_cast<uint32_t>(b->objAttrib.size);
  attrblock::Bytes block = attrblock::newBlock(h);
  if (rc == 0)
    rc = cuBackInsEnh(s, b->objName, 1, 1, 1, nullptr, block.data(), static_cast<uint32_t>(block.size()),
                      b->objAttrib.size + 1024, 1, nullptr, nullptr, 0, nullptr, 0);
  uint64_t sent = 0;
  if (rc == 0) rc = SendObjectData(s, b->objName, b->objAttrib, &sent);
  uint8_t vote = 1;
  uint16_t reason = 0;
  if (rc == 0) rc = cuEndTxn(s, &vote, &reason);
  if (rc != 0) {
    t->result = rc;
    return rc;
  }
  t->serverVote = vote;
  t->serverReason = reason;
  if (vote != TXN_VOTE_COMMITTED) {
    t->result = reason ? reason : 8;
    return t->result;
  }
  t->result = 0;
  b->bytesSent = b->bytesBefore = sent;
  c->cb(BA_CB_SENT, b, c->cbData);
  c->cb(BA_CB_COMMITTED, b, c->cbData);
  _TimerMsg tm{};
  tm.subType = TIMER_SENT;
  tm.bytes = sent;
  tm.elapsedUs = 1000;
  c->cb(BA_CB_TIMER, reinterpret_cast<TxnBlock*>(&tm), c->cbData);
  std::lock_guard<std::mutex> g(S().lock);
  S().stored.push_back(std::string(b->objName->hl) + b->objName->ll);
  return 0;
}

int send(txnConsumerObject_t* o, txnSpec_t* t, txnSpec_t* deferred) {
  Script& s = S();
  if (deferred) {
    // The held transaction's outcome arrives with this one.
    deferred->result = 0;
    deferred->serverVote = TXN_VOTE_COMMITTED;
  }
  if (!t) return 0;
  const int nth = ++s.sends;
  if (s.beforeSend) s.beforeSend(nth);
  bool haveScript = false, defer = false;
  int scripted = 0;
  {
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.resultOfSend.find(nth);
    if (it != s.resultOfSend.end()) {
      haveScript = true;
      scripted = it->second;
    }
    defer = s.deferSend.count(nth) != 0;
  }
  int rc;
  if (haveScript) {
    t->result = scripted;
    rc = scripted;
  } else {
    rc = store(C(o), t);
    if (rc == 0 && defer) t->serverVote = TXN_VOTE_DEFERRED;
  }
  if (s.afterSend) s.afterSend(nth);
  return rc;
}

int postProcess(txnConsumerObject_t*, txnSpec_t* t, int rc, ZccBackupController*) {
  if (!t) return -1;
  Script& s = S();
  bool known;
  {
    std::lock_guard<std::mutex> g(s.lock);
    known = s.outstanding.erase(t) == 1;
    if (!known) ++s.postedTwice;
    s.postCodes.push_back(rc);
  }
  if (known) freeTxn(t);
  return 0;
}

int reportFailed(txnConsumerObject_t*, txnSpec_t*) {
  ++S().reportsFailed;
  return 0;
}

int isNoSpace(txnConsumerObject_t*) { return S().noSpace ? 1 : 0; }

const baScanFuncs_t& doubles() {
  static const baScanFuncs_t table = [] {
    baScanFuncs_t f{};
    f.newBackupObj = newBackupObj;
    f.requestHandler = requestHandler;
    f.deleteBackupObj = deleteBackupObj;
    f.setTxnQ = setTxnQ;
    f.setIdObject = setIdObject;
    f.setSnapObjP = setSnapObjP;
    f.freeSpecBuffers = freeSpecBuffers;
    f.newConsumerTxn = newConsumerTxn;
    f.deleteConsumerTxn = deleteConsumerTxn;
    f.send = send;
    f.reportFailedObjects = reportFailed;
    f.isErrorNoSpace = isNoSpace;
    f.postProcessTxnSpec = postProcess;
    return f;
  }();
  return table;
}

}  // namespace

Thread_o* Mgr() { return env->mgr(); }

int SendObjectData(Sess_o* s, fileSpec_t* name, const Attrib& attrib, uint64_t* sent) {
  fioStream_t* h = nullptr;
  Attrib a = attrib;
  int rc = fioOpen(name, &a, 1, nullptr, &h);
  while (rc == 0) {
    unsigned char* v = s->sessGetBufferP();
    if (!v) {
      rc = -72;
      break;
    }
    uint32_t placed = 0;
    sendMarkerState sm{};
    int r = fioRead(h, v + 12, 32768 - 12, &placed, &sm);
    if (placed) {
      SetVerbHdrExt(v, VB_ExtData, 12 + placed);
      rc = s->sessSendVerb(v);
      if (sent) *sent += placed;
    } else {
      s->sessRetBuffer(v);
    }
    if (r == RC_NO_MORE) break;
    if (r != 0 && rc == 0) rc = r;
  }
  if (h) fioClose(h);
  return rc;
}

Script& S() { return *gScript; }

void Begin() {
  // A run with threshold 1 leaves it behind; every test starts from the default.
  setsessionThreshold(BAC_DEFAULT_THRESHOLD);
  delete gScript;
  gScript = new Script;
  baInstallScanFuncs(&doubles());
}

void ExpectEveryTxnFinishedOnce() {
  std::lock_guard<std::mutex> g(S().lock);
  EXPECT_TRUE(S().outstanding.empty()) << S().outstanding.size() << " transactions never finished";
  EXPECT_EQ(S().postedTwice, 0) << "transactions finished twice";
  EXPECT_EQ(static_cast<int>(S().postCodes.size()), S().queued.load());
}

Tree MakeTree(const std::string& root, int dirs, int filesPerDir, size_t size) {
  Tree t;
  t.root = root;
  mkdir(root.c_str(), 0700);
  std::mt19937 rng(11);
  for (int d = 0; d < dirs; ++d) {
    char dn[16];
    snprintf(dn, sizeof dn, "/d%02d", d);
    t.dirs.push_back(dn);
    mkdir((root + dn).c_str(), 0700);
    for (int f = 0; f < filesPerDir; ++f) {
      char fn[16];
      snprintf(fn, sizeof fn, "/f%02d", f);
      std::string data(size, '\0');
      for (char& ch : data) ch = static_cast<char>('a' + rng() % 26);
      std::ofstream(root + dn + fn, std::ios::binary) << data;
      t.files.push_back(std::string(dn) + fn);
    }
  }
  return t;
}

backupSpec TreeRequest(fileSpec_t* fname, dsBackType_t kind, corrSTable_t* st, corrCTable_t* ct) {
  backupSpec req = baInitDefaultSpec(fname, kind);
  req.isFullyWildcarded = 1;
  req.isWildcarded = 1;
  req.isSubdirsIncluded = 1;
  req.processStartDir = 0;
  req.serverFsTable = st;
  req.clientFsTable = ct;
  req.memEfficient = 2;
  return req;
}

FrontEnd::FrontEnd(const std::string& extra, const std::function<void(clientOptions&)>& tune) : node_("baengine") {
  standintest::LoadCatalogueOnce();
  if (tune) tune(node_.opts);
  if (!node_.Start(extra, STANDIN_BIN)) return;
  main_ = node_.SignOn();
  if (!main_) return;
  ctl_ = std::make_unique<ZccBackupController>();
  ok_ = true;
}

FrontEnd::~FrontEnd() {
  ctl_.reset();
  if (main_) main_->sessClose();
  main_.reset();
}

int FrontEnd::Init(int ru, uint32_t flags, cliFuncState_t f, bool shareMain) {
  int rc = ctl_->bacInit(Mgr(), &finished, main_.get(), shareMain ? main_.get() : nullptr, flags, ru, f, 0);
  ctl_->bacSetOutputObject(&out_, 0, 0, 0);
  return rc;
}

void FrontEnd::NextRun() {
  ctl_ = std::make_unique<ZccBackupController>();
  finished = 0;
}

int FrontEnd::Queue(const Tree& t) {
  char fs[1025], type[] = "EXT4";
  snprintf(fs, sizeof fs, "%s", t.root.c_str());
  uint8_t info[8] = {};
  int rc = cuFSAdd(main_.get(), fs, type, info, 8, '/', 0, 1 << 30, 1 << 20);
  if (rc != 0) return rc;
  for (const std::string& d : t.dirs) {
    backupSpec req{};
    req.fileSpec = fmNewFileSpec(t.root.c_str(), d.c_str(), "");
    req.backType = backType_Selective;
    rc = ctl_->bacRequestHandler(main_.get(), &req);
    if (rc != 0) return rc;
  }
  return 0;
}

bool FrontEnd::WaitIdleProducer() {
  return testWaitFor([&] { return ctl_->producerInTransit.load() == 0 && ctl_->txnQueuesInUse >= 1; });
}

fifoObject* FrontEnd::QueueAt(int i) {
  fifoObject* q = nullptr;
  return ctl_->bacTxnQRequest(&q, baC_QNext, i) == i ? q : nullptr;
}

bool FrontEnd::SecondProducer() {
  if (!WaitIdleProducer() || !testWaitFor([&] { return Consumers() >= 1; })) return false;
  if (ctl_->bacNewCPRequest(baC_NewProducer, nullptr) != 1) return false;
  return testWaitFor([&] {
    return ctl_->producerInTransit.load() == 0 && ctl_->txnQueuesInUse >= 2 && Consumers() >= 2;
  });
}

bool FrontEnd::SecondConsumer() {
  if (!WaitIdleProducer() || !testWaitFor([&] { return Consumers() >= 1; })) return false;
  if (ctl_->bacNewCPRequest(baC_ForceConsumer, QueueAt(0)) != 1) return false;
  return testWaitFor([&] { return Consumers() >= 2; });
}

int FrontEnd::Consumers() { return ctl_->bacChangeReturnNum(baC_NumConsumers, 0, nullptr); }

int FrontEnd::Wait() {
  ctl_->bacBoolRequest(baC_SetAllQueued);
  return ctl_->bacWaitTillComplete(0);
}

std::vector<std::string> FrontEnd::Inventory() {
  ctl_.reset();
  if (main_) main_->sessClose();
  main_.reset();
  node_.stop();
  return node_.Rows("SELECT hl || ll FROM objects WHERE node = 'NODE1' ORDER BY hl, ll");
}

std::vector<std::string> FrontEnd::Stored() {
  std::lock_guard<std::mutex> g(S().lock);
  std::vector<std::string> v = S().stored;
  std::sort(v.begin(), v.end());
  return v;
}

int FrontEnd::SessionPeak() {
  const std::string log = node_.Log();
  int peak = 0;
  const std::string key = "node NODE1: session peak ";
  for (size_t p = log.find(key); p != std::string::npos; p = log.find(key, p + 1))
    peak = std::max(peak, atoi(log.c_str() + p + key.size()));
  return peak;
}

}  // namespace enginetest
