#include "txn_util.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/ba/txn/funcspec.h"
#include "common/cu/cufs.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fio/fiostream.h"
#include "common/fs/fsreg.h"
#include "common/pol/polbind.h"
#include "common/ut/base/funcstate.h"
#include "common/ut/base/rc.h"
#include "tests/common/engine_env.h"

namespace txntest {

namespace {

enginetest::ThreadMgrEnv* const env = enginetest::TheThreadMgrEnv();

// Both producer and consumer are created with this function and the fixture as data, which is why
// the cast holds.
int record(int code, TxnBlock* b, void* data) {
  auto* t = static_cast<TxnStandin*>(data);
  return t->OnCallback(code, b);
}

}  // namespace

int TxnStandin::OnCallback(int code, TxnBlock* b) {
  static const int itemCodes[] = {BA_CB_START, BA_CB_COMMITTED, BA_CB_FAILED, BA_CB_PROCESSED, BA_CB_SENT, BA_CB_WAIT,
                                  BA_CB_REMOVED};
  // The block is read only for the codes listed above; for another code the entry keeps the code
  // with zeros and an empty name.
  bool item = false;
  for (int c : itemCodes) item = item || c == code;
  Seen s{code, 0, 0, ""};
  if (item && b) {
    s.type = b->type;
    s.objRc = b->objRc;
    if (b->objName && b->objName->ll) s.name = b->objName->ll;
    s.subfileDelta = b->subfileDelta;
    s.deduplicated = b->deduplicated;
  }
  seen_.push_back(s);
  return answer_ ? answer_(code, b) : RC_CONTINUE;
}

void TxnStandin::Finish() {
  // A request the test left open ends here, so that its record is released.
  if (prod_ && tlGetInfoP(prod_)) tlSetProdFinished(prod_, 0);
  // Leftover transactions are released before the producer and consumer go. The pointers are
  // nulled afterwards, so TearDown may call this again after Stored or Content.
  for (txnSpec_t* t : Take()) tlPostProcessTxnSpecImpl(nullptr, t, 125, nullptr);
  if (prod_) tlDeleteProducerTxn(prod_);
  if (cons_) tlDeleteConsumerTxnImpl(cons_);
  prod_ = nullptr;
  cons_ = nullptr;
}

bool TxnStandin::NewConsumer(DedupMT* dedup, dcObject* dc) {
  if (cons_) tlDeleteConsumerTxnImpl(cons_);
  cons_ = tlNewConsumerTxnImpl(sess_.get(), record, this, nullptr, nullptr, dc, dedup);
  return cons_ != nullptr;
}

void TxnStandin::TearDown() {
  Finish();
  if (fsSpec_) fmDeleteFileSpec(fsSpec_);
  sess_.reset();
  node_.stop();
}

bool TxnStandin::Start(const std::string& extra, const std::function<void(clientOptions&)>& tune) {
  (void)env;
  standintest::LoadCatalogueOnce();
  // Options are tuned before the first start, and a restart below uses the same node_.opts.
  if (tune) tune(node_.opts);
  // The file space is registered before the fault table is in force.
  if (!node_.Start("", STANDIN_BIN)) return false;
  sess_ = node_.SignOn();
  if (!sess_) return false;
  root_ = tree_.path();
  fsSpec_ = fmNewFileSpec(root_.c_str(), "", "");
  fileSpaceInfo_t rec;
  uint8_t info[513] = {};
  memset(&rec, 0, sizeof rec);
  snprintf(rec.fsName, sizeof rec.fsName, "%s", root_.c_str());
  rec.fsInfo = info;
  if (fsCheckAdd(sess_.get(), &rec, fsSpec_) != 0) return false;
  fsID_ = fsSpec_->fsID;
  // The session is dropped before its node stops. fsSpec_ and fsID_ from the first run stay in use
  // after the restart.
  if (!extra.empty()) {
    sess_.reset();
    node_.stop();
    if (!node_.Start(extra, STANDIN_BIN)) return false;
    sess_ = node_.SignOn();
    if (!sess_) return false;
  }
  prod_ = tlNewProducerTxn(sess_.get(), record, 0, this);
  cons_ = tlNewConsumerTxnImpl(sess_.get(), record, this, nullptr, nullptr, nullptr, nullptr);
  if (!prod_ || !cons_) return false;
  tlSetTxnQ(prod_, &queue_);
  tlInitialzeEx(prod_, 1ull << 40, sess_->sessGetUint16(SESS_ATTR_TXN_GROUP_LIMIT), 0);
  return NextRequest();
}

bool TxnStandin::NextRequest(dsBackType_t kind) {
  txnFuncSpec_t fs;
  tlInitFuncSpecInfo(&fs);
  fs.producer = prod_;
  fs.fileSpec = fsSpec_;
  fs.reqKind = kind;
  if (tlCreateFuncSpecInfo(&fs) != 0) return false;
  // The request record is new for each call, so info_ has to be fetched again.
  info_ = tlGetInfoP(prod_);
  return tlInit(prod_, 0, 0) == 0;
}

std::string TxnStandin::File(const std::string& name, const std::string& bytes) {
  const std::string full = root_ + "/" + name;
  std::ofstream(full, std::ios::binary) << bytes;
  return full;
}

// The caller owns the returned spec and frees it with fmDeleteFileSpec; null means the attributes
// could not be read. They are read first because the policy binding takes them.
fileSpec_t* TxnStandin::Bound(const std::string& hl, const std::string& ll, cliFuncState_t fn, Attrib* a) {
  fileSpec_t* f = fmNewFileSpec(root_.c_str(), hl.c_str(), ll.c_str());
  f->fsID = fsID_;
  memset(a, 0, sizeof *a);
  if (fioGetAttrib(f, a, 0) != 0) {
    fmDeleteFileSpec(f);
    return nullptr;
  }
  pbFileBind(sess_->sessGetPolicyObject(), fmGetFullName(f), a, static_cast<uint8_t>(fn), 0, 0);
  return f;
}

int TxnStandin::Back(const std::string& name, int kind) {
  Attrib a;
  fileSpec_t* f = Bound("", "/" + name, CLI_FUNC_BACKUP_INCR, &a);
  if (!f) return 104;
  int rc = tlBackObj(prod_, kind, nullptr, &a, f);
  fmDeleteFileSpec(f);
  return rc;
}

// The caller takes over the transactions and must post-process them.
std::vector<txnSpec_t*> TxnStandin::Take() {
  std::vector<txnSpec_t*> out;
  while (queue_.fifoQreturnNumEntries() > 0) {
    void* e = nullptr;
    if (queue_.fifoQget(&e) != 0 || !e) break;
    out.push_back(static_cast<txnSpec_t*>(e));
  }
  return out;
}

// An empty result means that ending the request failed or that nothing was queued. After a failure
// the queued transactions stay for Finish.
std::vector<int> TxnStandin::SendAll() {
  std::vector<int> results;
  if (tlEnd(prod_, 0) != 0) return results;
  if (tlSetProdFinished(prod_, 1) != 0) return results;
  for (txnSpec_t* t : Take()) {
    tlSendImpl(cons_, t, nullptr);
    // The result is copied out before post-processing, after which t is not touched.
    results.push_back(t->result);
    tlPostProcessTxnSpecImpl(cons_, t, t->result, nullptr);
  }
  return results;
}

std::vector<std::string> TxnStandin::Stored() {
  Finish();
  sess_.reset();
  node_.stop();
  return node_.Rows("SELECT ll, size_est, content_len FROM objects WHERE state = 1 AND repo = 11 ORDER BY ll");
}

// A leading slash is dropped for the lookup, so "/a" is sought as "a". No match, or more than one,
// gives an empty string.
std::string TxnStandin::Content(const std::string& ll) {
  Finish();
  sess_.reset();
  node_.stop();
  auto rows = node_.Rows("SELECT content_file, content_off, content_len FROM objects WHERE state = 1 AND ll = '" +
                         ll.substr(ll[0] == '/' ? 1 : 0) + "'");
  if (rows.size() != 1) return "";
  const std::string& r = rows[0];
  // A row "f|100|5" has its bars at 1 and 5, giving file f, offset 100 and length 5.
  const size_t a = r.find('|'), b = r.find('|', a + 1);
  const std::string file = node_.path() + "/data/content/" + r.substr(0, a);
  const long off = std::stol(r.substr(a + 1, b - a - 1));
  const long len = std::stol(r.substr(b + 1));
  std::ifstream in(file, std::ios::binary);
  std::string out(static_cast<size_t>(len), '\0');
  in.seekg(off);
  in.read(out.data(), len);
  return out;
}

int TxnStandin::Count(int code) const {
  int n = 0;
  for (const Seen& s : seen_) n += s.code == code;
  return n;
}

std::string FileStream(const std::string& fs, const std::string& ll, bool* ok) {
  fileSpec_t* f = fmNewFileSpec(fs.c_str(), "", ll.c_str());
  Attrib a;
  memset(&a, 0, sizeof a);
  const bool gotAttrib = fioGetAttrib(f, &a, 0) == 0;
  fioStream_t* h = nullptr;
  std::string out;
  const bool opened = fioOpen(f, &a, 1, nullptr, &h) == 0;
  if (opened) {
    std::vector<unsigned char> buf(65536);
    for (;;) {
      uint32_t placed = 0;
      sendMarkerState sm{};
      const int r = fioRead(h, buf.data(), static_cast<uint32_t>(buf.size()), &placed, &sm);
      // Bytes are appended before the return code is checked, so what the last read placed is
      // kept.
      out.append(reinterpret_cast<char*>(buf.data()), placed);
      if (r != 0) break;
    }
    fioClose(h);
  }
  fmDeleteFileSpec(f);
  // ok reports the attributes and the open only, not how reading ended.
  if (ok) *ok = gotAttrib && opened;
  return out;
}

// The same length and seed give the same bytes again, so a test can rebuild its expected content.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 g(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(g());
  return s;
}

}  // namespace txntest
