// No-query restores: the request forms, sub-transactions, paced confirms, the top
// directory, restart records of dropped restores, resumption and cancelling, extra data
// paths that share one restore, and the partial retrieve.
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "peers/server/svsession.h"
#include "peers/server/svsessutil.h"

namespace sv {

namespace {

// A stored sub-file delta, the group that ties it to its base, and the object types of
// the two halves a no-query stream sends it as.
constexpr uint8_t kNqrDelta = 9, kNqrDeltaGroup = 1, kNqrBaseHalf = 9, kNqrDeltaHalf = 10;
// The stream type and the framing's first 10 bytes, which a range's offset counts.
constexpr uint64_t kStreamHead = 11;

// Directories first, then by name: the order of every no-query stream.
bool NqrBefore(uint8_t aDir, const std::string& ahl, const std::string& all, uint8_t bDir, const std::string& bhl,
               const std::string& bll) {
  if (aDir != bDir) return aDir > bDir;
  if (ahl != bhl) return ahl < bhl;
  return all < bll;
}
bool ObjBefore(const ObjRec& a, const ObjRec& b) {
  return NqrBefore(a.objType == 2, a.hl, a.ll, b.objType == 2, b.hl, b.ll);
}

// The fields of the two request forms.
struct NqrRequest {
  std::string node, owner, hl, ll;
  uint32_t fsId = 0;
  uint8_t objType = 0, requestMigr = 0, confirms = 0, acl = 0, mountWait = 0, includeTopDir = 0, restart = 0;
  Date pit = {}, timeStamp = {};
  uint64_t byteLimit = 0;
  uint32_t minFileSize = 0;
  std::vector<unsigned char> options;
};

bool ParseNqr(const Verb& v, bool enh, bool kib, NqrRequest* r, std::string* why) {
  const size_t b = enh ? 9 : 0;  // the enhanced form shifts every field by 9
  r->node = Upper(v.Str(4 + b));
  r->fsId = v.U32(8 + b);
  r->objType = v.U8(12 + b);
  r->owner = v.Str(13 + b);
  std::memcpy(r->pit.data(), v.DateAt(17 + b), 7);
  r->requestMigr = v.U8(24 + b);
  r->confirms = v.U8(25 + b);
  r->acl = v.U8(26 + b);
  r->mountWait = v.U8(27 + b);
  r->includeTopDir = v.U8(32 + b);
  r->restart = v.U8(33 + b);
  r->byteLimit = uint64_t{v.U32(34 + b)} * (kib ? 1024 : 1);
  r->minFileSize = v.U32(38 + b);
  r->options = v.Bytes(42 + b);
  std::memcpy(r->timeStamp.data(), v.DateAt(47 + b), 7);
  // The qualifier: {len16, hl pattern, len16, ll pattern} at qualifierStart in the data area.
  if (v.U16(28 + b) >= 1) {
    size_t q = size_t{v.dataStart} + v.U16(30 + b);
    if (q > v.len) {
      *why = "qualifier outside the verb";
      return false;
    }
    vbCursor c = v.Whole().From(q);
    const unsigned char *lp, *hp, *l2, *llp;
    if (!c.Take(2, &lp) || !c.Take(GetTwo(lp), &hp) || !c.Take(2, &l2) || !c.Take(GetTwo(l2), &llp)) {
      *why = "qualifier longer than the verb";
      return false;
    }
    if (GetTwo(lp) > 6009 || GetTwo(l2) > 520) {
      *why = "qualifier names too long";
      return false;
    }
    r->hl.assign(reinterpret_cast<const char*>(hp), GetTwo(lp));
    r->ll.assign(reinterpret_cast<const char*>(llp), GetTwo(l2));
  }
  return true;
}

// A pattern for the log: the wildcard bytes as "*" and "?".
std::string Printable(std::string s) {
  for (char& c : s) c = c == '\x18' ? '*' : c == '\x19' ? '?' : c;
  return s;
}

bool SameRequest(const RestartRec& k, const NqrRequest& r) {
  return k.node == r.node && k.fsId == r.fsId && k.objType == r.objType && k.hl == r.hl && k.ll == r.ll &&
         k.owner == r.owner;
}

}  // namespace

bool Session::AwaitEndTxnResp() {
  Verb r;
  if (!Recv(&r)) return false;
  if (r.code != V_ENDTXNRESP) return Fail("expected EndTxnResp", r.code);
  return true;
}

// One no-query restore: its request, its objects and its restart record, in steps.
//
// The restart record names the last object the client has finished: it moves only on
// the client's answers (each EndTxnResp, and each paced ConfirmRespNum, which comes after
// the client has handled every verb before that header), never past an object that was
// only sent.  It is in the inventory from the first object sent on (naming none yet),
// written again at each answered batch end and at a drop; a killed server leaves the
// last answered batch end.  The finish drops it.  A shared restore keeps none.
struct Session::NqrRun {
  Session& s;
  const Verb& v;
  NqrRequest req;
  std::string node;
  RestartRec rec;
  bool resumed = false;
  std::shared_ptr<NqrShare> share;
  bool secondary = false;  // joined another session's restore
  std::vector<ObjRec> list;
  size_t nextOwn = 0;
  size_t ended = 0;
  bool finished = false;
  bool recorded = false;
  bool pending = false;  // rec has moved past what the inventory holds
  bool stop = false;
  // The last object sent whole in this run (sentAny: there is one).
  bool sentAny = false;
  uint8_t sentDir = 0;
  std::string sentHl, sentLl;
  uint32_t untilConfirm = 1;

  NqrRun(Session& session, const Verb& verb) : s(session), v(verb) {}

  bool EndNqr(uint8_t code);
  bool ForOtherAgent(bool enh);
  bool EndSignal();
  bool ChooseRecord();
  void FindShare();
  void ListOwn();
  void AddTopDir(bool pit);
  bool Next(ObjRec* o);
  void WriteRecord();
  void StartRecord();
  void Finished();
  void DropRecord();
  void OnExit();
  bool EmptyRestore();
  void PaceConfirms();
  int Confirm();
  bool OfferPaths();
  bool SendBatch(ObjRec* o, bool* more);
  bool SendDeltaPair(const ObjRec& delta);
  bool Finish();
};

bool Session::NqrRun::EndNqr(uint8_t code) {
  if (const FaultRule* f = s.Hit("endnqr_code", V_ENDNOQUERYRESTORE)) code = static_cast<uint8_t>(f->value);
  Builder b(V_ENDNOQUERYRESTORE, 20);
  b.U8(4, code);
  return s.Send(b.Finish());
}

// The relay names the agent a restore goes through; an agent serves only its own.
bool Session::NqrRun::ForOtherAgent(bool enh) {
  const std::string st = Upper(v.Str(enh ? 63 : 54));
  if (!st.empty() || s.sa_)
    s.Log("no-query restore for agent \"%s\", maxTxnByteLimit %u as sent", st.substr(0, 64).c_str(),
          v.U32(enh ? 43 : 34));
  if (!s.sa_ || st == s.sa_->conf.name) return false;
  s.Log("no-query restore names another agent");
  return true;
}

// The end signal of a finished restore drops its restart record.
bool Session::NqrRun::EndSignal() {
  for (const RestartRec& k : s.ctx_->store.Restarts(node))
    if (SameRequest(k, req)) s.ctx_->store.DropRestart(k.sessionNum, k.start);
  return EndNqr(0);
}

// The restart record this request resumes, or a new one for this request: false when
// the record to resume is not there.
bool Session::NqrRun::ChooseRecord() {
  if (req.restart == 1) {
    for (const RestartRec& k : s.ctx_->store.Restarts(node))
      if (SameRequest(k, req)) {
        rec = k;
        resumed = true;
      }
    return resumed;
  }
  rec.sessionNum = s.id_;
  rec.start = NowDate();
  rec.node = node;
  rec.owner = req.owner;
  rec.fsId = req.fsId;
  rec.objType = req.objType;
  rec.hl = req.hl;
  rec.ll = req.ll;
  rec.pit = req.pit;
  rec.requestMigr = req.requestMigr;
  rec.confirms = req.confirms;
  rec.acl = req.acl;
  rec.mountWait = req.mountWait;
  rec.includeTopDir = req.includeTopDir;
  rec.byteLimit = req.byteLimit;
  rec.minFileSize = req.minFileSize;
  rec.options = req.options;
  return true;
}

// A shared restore when the position date names one.
void Session::NqrRun::FindShare() {
  if (IsDateSet(req.timeStamp.data()) && s.HasBit(21)) {
    std::lock_guard<std::mutex> g(s.ctx_->sharesMu);
    auto it = s.ctx_->shares.find(req.timeStamp);
    if (it != s.ctx_->shares.end()) share = it->second;
  }
  secondary = share != nullptr;
}

// includeTopDir (any value but 0, "files only"): the directory the hl pattern names
// comes first.
void Session::NqrRun::AddTopDir(bool pit) {
  std::string d = req.hl;
  while (!d.empty() && (d.back() == '\x18' || d.back() == '/')) d.pop_back();
  size_t slash = d.rfind('/');
  if (slash == std::string::npos) return;
  std::string phl = d.substr(0, slash + 1), pll = d.substr(slash + 1);
  for (ObjRec& o : s.ctx_->store.QueryBackup(node, req.fsId, 2, phl, pll, pit ? 0 : 1, 0, 0))
    if (o.hl == phl && o.ll == pll && (!pit || ActiveAt(o, req.pit.data())) && s.RuleCovers(node, o, 11) &&
        std::none_of(list.begin(), list.end(), [&](const ObjRec& x) { return x.id == o.id; }))
      list.push_back(std::move(o));
}

// Our own list: the matching versions in stream order, after the last ended object
// when resumed.
void Session::NqrRun::ListOwn() {
  const bool pit = IsDateSet(req.pit.data());
  if (node == s.node_ || s.AccessAllowed(node, 11)) {
    // Type 5 is the client's restore-path form of "files and directories".
    const uint8_t filterType = req.objType == 5 ? 0xFF : req.objType;
    for (ObjRec& o : s.ctx_->store.QueryBackup(node, req.fsId, filterType, req.hl, req.ll, pit ? 0 : 1, 0, 0))
      if ((!pit || ActiveAt(o, req.pit.data())) && OwnerMatches(req.owner, o.owner) && s.RuleCovers(node, o, 11))
        list.push_back(std::move(o));
    if (req.includeTopDir != 0) AddTopDir(pit);
  }
  std::stable_sort(list.begin(), list.end(), ObjBefore);
  if (resumed && !(rec.lastHl.empty() && rec.lastLl.empty())) {
    // Resume after the last object the client finished (none yet: from the start).  The
    // directories come again: the client puts a directory's times back only once it has
    // written what goes below it, which a stopped restore never did.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const ObjRec& o) {
                                return o.objType != 2 &&
                                       !NqrBefore(rec.lastDir, rec.lastHl, rec.lastLl, o.objType == 2, o.hl, o.ll);
                              }),
               list.end());
  }
}

bool Session::NqrRun::Next(ObjRec* o) {
  if (share) return share->Take(o);
  if (nextOwn >= list.size()) return false;
  *o = list[nextOwn++];
  return true;
}

void Session::NqrRun::WriteRecord() {
  if (!pending) return;
  pending = false;
  if (s.ctx_->store.AddRestart(rec) == 0) recorded = true;
}

// From the first object sent on, the inventory holds the record.
void Session::NqrRun::StartRecord() {
  if (share || s.ctx_->cfg.replica || recorded) return;
  pending = true;
  WriteRecord();
}

// The client has answered after the last object sent: it is finished on its side.
void Session::NqrRun::Finished() {
  if (share || s.ctx_->cfg.replica || !sentAny) return;
  // A resumed run sends the directories again: they never move the point back.
  if (!(rec.lastHl.empty() && rec.lastLl.empty()) &&
      !NqrBefore(rec.lastDir, rec.lastHl, rec.lastLl, sentDir, sentHl, sentLl))
    return;
  rec.lastDir = sentDir;
  rec.lastHl = sentHl;
  rec.lastLl = sentLl;
  pending = true;
}

void Session::NqrRun::DropRecord() {
  if (recorded && !s.ctx_->cfg.replica) (void)s.ctx_->store.DropRestart(rec.sessionNum, rec.start);
  recorded = false;
}

// Every exit once the stream began: a dropped restore keeps its restart record.
void Session::NqrRun::OnExit() {
  s.afterHeader_ = nullptr;
  if (!finished) WriteRecord();
  if (!finished && recorded) s.Log("restore dropped; restart record of session %u kept", rec.sessionNum);
}

bool Session::NqrRun::EmptyRestore() {
  if (!s.SendEndTxn(V_ENDTXN, 2, 2) || !s.AwaitEndTxnResp()) return false;
  finished = true;
  DropRecord();
  return EndNqr(2);
}

// Paced confirms: a Confirm after an object's header, answered by ConfirmRespNum; the
// next one comes nextConfirm objects later; skip ends the object, no ends the restore.
void Session::NqrRun::PaceConfirms() {
  if (req.confirms) s.afterHeader_ = [this]() -> int { return Confirm(); };
}

int Session::NqrRun::Confirm() {
  if (--untilConfirm > 0) return 0;
  Builder cf(V_CONFIRM, 4);
  if (!s.Send(cf.Finish())) return -1;
  Verb r;
  if (!s.Recv(&r)) return -1;
  if (r.code != V_CONFIRMRESPNUM) {
    s.Fail("expected ConfirmRespNum", r.code);
    return -1;
  }
  // Every object before this header has been handled by the client.
  Finished();
  untilConfirm = std::max<uint32_t>(1, r.U16(5));
  if (r.U8(4) == 2) {
    s.Log("confirm answered no: the restore ends");
    stop = true;
  }
  return r.U8(4) == 1 ? 0 : 1;
}

// Offer further paths: the rest of the list becomes a share other sessions join by
// the position date; later offers (one after each of the next ended objects) name
// the same share.
bool Session::NqrRun::OfferPaths() {
  const Config& c = s.ctx_->cfg;
  if (!share) {
    share = std::make_shared<NqrShare>();
    share->list.assign(list.begin() + static_cast<long>(nextOwn), list.end());
    Date pos = NowDate();
    {
      std::lock_guard<std::mutex> g(s.ctx_->sharesMu);
      while (s.ctx_->shares.count(pos)) pos[6] = static_cast<unsigned char>(pos[6] + 1);
      s.ctx_->shares[pos] = share;
    }
    s.sharePos_ = pos;
  }
  const Date pos = s.sharePos_;
  Builder ri(V_RESTOREOBJECTINFO, 24);
  ri.U8(12, 1);
  ri.U16(13, 0);
  ri.U16(15, static_cast<uint16_t>(c.nqrExtraPaths));
  ri.Bytes(17, pos.data(), 7);
  return s.Send(ri.Finish());
}

// One sub-transaction: up to txnGroupLimit objects or maxTxnByteLimit bytes, then
// EndTxn and the client's EndTxnResp.  *o is the next object, *more whether there is one.
bool Session::NqrRun::SendBatch(ObjRec* o, bool* more) {
  const Config& c = s.ctx_->cfg;
  const size_t batch = c.txnGroupLimit;
  const bool extraPaths = c.nqrExtraPaths && s.HasBit(16) && s.HasBit(21) && !secondary;
  Builder bt(V_BEGINTXN, 4);
  if (!s.Send(bt.Finish())) return false;
  uint64_t bytes = 0;
  for (size_t k = 0; *more && !stop && k < batch && (req.byteLimit == 0 || bytes < req.byteLimit); k++) {
    bool sent = false;
    if (o->objType == kNqrDelta) {
      if (!SendDeltaPair(*o)) return false;
    } else if (!s.SendObject(*o, V_BACKINSNORMENH, &sent)) {
      return false;
    }
    bytes += o->contentLen;
    ended++;
    sentAny = true;
    sentDir = o->objType == 2;
    sentHl = o->hl;
    sentLl = o->ll;
    if (extraPaths && ended <= c.nqrPathOffers && (share || ended == 1) && !OfferPaths()) return false;
    StartRecord();
    *more = Next(o);
  }
  if (!s.SendEndTxn(V_ENDTXN, 1, 0) || !s.AwaitEndTxnResp()) return false;
  // The client answers a batch's end once it has handled every object of it.
  Finished();
  WriteRecord();
  return true;
}

// A sub-file delta goes as a pair that the client puts together: its base as the base
// half (9), then the delta as the delta half (10), both under the base's id.  A delta
// whose base is gone goes as a delta half alone (the client reports it failed).
bool Session::NqrRun::SendDeltaPair(const ObjRec& delta) {
  ObjRec half = delta;
  half.objType = kNqrDeltaHalf;
  for (const auto& [type, leader] : s.ctx_->store.GroupsOf(delta.id)) {
    ObjRec base;
    if (type != kNqrDeltaGroup || !s.ctx_->store.GetObjectAny(leader, &base)) continue;
    base.objType = kNqrBaseHalf;
    bool sent = false;
    if (!s.SendObject(base, V_BACKINSNORMENH, &sent)) return false;
    half.id = leader;
    break;
  }
  bool sent = false;
  return s.SendObject(half, V_BACKINSNORMENH, &sent);
}

bool Session::NqrRun::Finish() {
  finished = true;
  DropRecord();
  if (share && !secondary) {
    // The offer stays known, emptied: a session that joins it late gets an empty stream
    // instead of the whole restore a second time.
    std::lock_guard<std::mutex> g(share->mu);
    share->list.clear();
    share->list.shrink_to_fit();
    share->next = 0;
  }
  return EndNqr(0);
}

// NoQueryRestore or NoQueryRestoreEnh: the matching versions in sub-transactions of
// txnGroupLimit objects or maxTxnByteLimit bytes, each ended by EndTxn and the client's
// EndTxnResp, then EndNoQueryRestore.
bool Session::NoQueryRestore(const Verb& v) {
  const bool enh = v.code == V_NOQUERYRESTOREENH;
  if (enh && !HasBit(40)) return Fail("NoQueryRestoreEnh without bit 40", v.code);
  NqrRun run(*this, v);
  NqrRequest& req = run.req;
  std::string why;
  if (!ParseNqr(v, enh, HasBit(46), &req, &why)) return Fail(why.c_str(), v.code);
  if (run.ForOtherAgent(enh)) {
    Builder b(V_ENDNOQUERYRESTORE, 20);
    b.U8(4, 2);
    return Send(b.Finish());
  }
  if (req.node.empty()) req.node = node_;
  Log("no-query restore of file space %u, \"%s\" \"%s\", restart %u", req.fsId, Printable(req.hl).c_str(),
      Printable(req.ll).c_str(), req.restart);
  run.node = req.node;
  if (req.restart == 2) return run.EndSignal();
  ReadLease lease(ctx_);
  if (!run.ChooseRecord()) return run.EndNqr(37);
  // The objects: from a shared restore when the position date names one, else our own list.
  run.FindShare();
  if (!run.secondary) run.ListOwn();
  restoreCode_ = v.code;
  run.recorded = run.resumed;
  struct OnExit {
    NqrRun& r;
    ~OnExit() { r.OnExit(); }
  } onExit{run};

  if (!run.secondary && run.list.empty()) return run.EmptyRestore();
  run.PaceConfirms();
  ObjRec o;
  bool more = run.Next(&o);
  while (more && !run.stop)
    if (!run.SendBatch(&o, &more)) return false;
  return run.Finish();
}

// RestoreQry: one answer per restart record of the node (RestoreQryEnhResp with bit 40),
// then EndTxn; vote 2 reason 2 when none.
bool Session::QueryRestarts(const Verb& v) {
  if (!ops_.empty()) return Fail("query inside an update transaction", v.code);
  inTxn_ = false;
  std::string who = Upper(v.Str(4));
  const std::string owner = v.Str(8);
  const bool enh = HasBit(40), kib = HasBit(46);
  size_t sent = 0;
  if (who.empty() || who == node_) {
    for (const RestartRec& r : ctx_->store.Restarts(node_)) {
      if (!OwnerMatches(owner, r.owner)) continue;
      // The data area: node, owner, the qualifier, the options.
      std::vector<unsigned char> q;
      unsigned char len[2];
      SetTwo(len, static_cast<unsigned short>(r.hl.size()));
      q.insert(q.end(), len, len + 2);
      q.insert(q.end(), r.hl.begin(), r.hl.end());
      SetTwo(len, static_cast<unsigned short>(r.ll.size()));
      q.insert(q.end(), len, len + 2);
      q.insert(q.end(), r.ll.begin(), r.ll.end());
      const size_t e = enh ? 8 : 0;
      Builder b(enh ? V_RESTOREQRYENHRESP : V_RESTOREQRYRESP, enh ? 75 : 65);
      b.Var(4 + e, r.node);
      b.U32(8 + e, r.fsId);
      b.U8(12 + e, r.objType);
      b.Var(13 + e, r.owner);
      b.Bytes(17 + e, r.start.data(), 7);
      b.Bytes(24 + e, r.pit.data(), 7);
      b.U8(31 + e, r.requestMigr);
      b.U8(32 + e, r.confirms);
      b.U8(33 + e, r.acl);
      b.U8(34 + e, r.mountWait);
      b.U16(35 + e, 1);
      const size_t qStart = r.node.size() + r.owner.size();
      if (enh) b.U32(45, static_cast<uint32_t>(qStart));
      else b.U16(37, static_cast<uint16_t>(qStart));
      const size_t f = enh ? 10 : 0;  // the wider qualifierStart moves the rest by two more
      b.U8(39 + f, r.includeTopDir);
      b.U8(40 + f, 1);
      b.U32(41 + f, static_cast<uint32_t>(kib ? r.byteLimit / 1024 : r.byteLimit));
      b.U32(45 + f, r.minFileSize);
      b.Append(q.data(), q.size());
      b.Var(49 + f, r.options.data(), r.options.size());
      b.U32(53 + f, r.sessionNum);
      if (!Send(b.Finish())) return false;
      sent++;
    }
  }
  return sent == 0 ? SendEndTxn(V_ENDTXN, 2, 2) : SendEndTxn(V_ENDTXN, 1, 0);
}

// CancelRestore: drops the restart record named by session number and start time; the
// server closes the transaction itself and answers with EndTxn (reason 2: no such record).
bool Session::CancelRestore(const Verb& v) {
  Op op;
  op.kind = Op::CancelRestore;
  op.sessionNum = v.U32(4);
  std::memcpy(op.start.data(), v.DateAt(8), 7);
  ops_.push_back(std::move(op));
  unsigned char commit[6] = {0, 6, static_cast<unsigned char>(V_ENDTXN), 0xA5, 1, 0};
  Verb end;
  end.p = commit;
  end.len = sizeof commit;
  end.code = V_ENDTXN;
  end.dataStart = sizeof commit;
  return EndTxn(end);
}

// ObjRtrvPartial (repository@4, mountWait@5, list@6 of {id, offset, length} 24 bytes
// each): the bytes offset..offset+length of each stored stream (length 0: to the end), in
// PartialObjDataEnh verbs; a range (0, 0) is the whole object, sent as a retrieve sends it.
bool Session::RetrievePartial(const Verb& v) {
  if (!HasBit(3)) return Fail("ObjRtrvPartial without bit 3", v.code);
  if (!ops_.empty()) return Fail("retrieve inside an update transaction", v.code);
  inTxn_ = false;
  ReadLease lease(ctx_);
  uint16_t n = 0;
  const unsigned char* list = v.Field(6, &n);
  if (n % 24 != 0 || n / 24 > ctx_->cfg.txnGroupLimit) return Fail("partial object list of a wrong length", v.code);
  struct Want {
    ObjRec o;
    uint64_t off, len;
  };
  std::vector<Want> wants;
  for (size_t i = 0; list && i < n; i += 24) {
    Want w;
    uint64_t id = GetEight(list + i);
    w.off = GetEight(list + i + 8);
    w.len = GetEight(list + i + 16);
    if (!ObjectFor(id, v.U8(4), &w.o)) return SendEndTxn(V_ENDTXN, 2, 2);
    wants.push_back(std::move(w));
  }
  restoreCode_ = v.code;
  // The ranges go out as partial-object data: the wanted bytes only.
  struct DataCode {
    uint32_t& c;
    ~DataCode() { c = V_EXTDATA; }
  } keep{restoreDataCode_};
  restoreDataCode_ = V_PARTIALOBJDATAENH;
  // A plain stream is cut as it is stored: the client's offset already skips its first
  // bytes (the stream type and the framing).  A compressed (LZW, type 2) or deduplicated
  // one is decoded and its application bytes cut; an enciphered one is refused, object by
  // object.
  auto plain = [&](const ObjRec& o) {
    if (o.structured || !o.clientKey.empty()) return false;
    if (o.contentLen == 0) return true;
    unsigned char first = 0;
    if (stored_.Read(ctx_->store.Dir(), o.contentFile, o.contentOff, &first, 1) != 0) return true;
    return first != 0x80 && first != 0x02;  // neither the cipher's marker nor LZW
  };
  for (Want& w : wants) {
    if (w.off == 0 && w.len == 0) {
      // No range: the whole object, as a plain retrieve sends it.
      restoreDataCode_ = V_EXTDATA;
      bool sent = false;
      if (!SendObject(w.o, V_BEGINOBJDATA, &sent)) return false;
      restoreDataCode_ = V_PARTIALOBJDATAENH;
      continue;
    }
    if (!plain(w.o)) {
      const uint64_t from = std::max<uint64_t>(w.off, kStreamHead) - kStreamHead;
      const uint64_t end = w.len == 0 || w.len > UINT64_MAX - w.off ? UINT64_MAX : w.off + w.len;
      const uint64_t to = end == UINT64_MAX ? UINT64_MAX : (end > kStreamHead ? end - kStreamHead : 0);
      if (!SendDecodedRange(w.o, from, std::max(from, to))) return false;
      continue;
    }
    Builder bb(V_BEGINOBJDATA, 12);
    bb.U32(4, static_cast<uint32_t>(w.o.id >> 32));
    bb.U32(8, static_cast<uint32_t>(w.o.id));
    if (!Send(bb.Finish())) return false;
    // The stored stream as ranges of content: plain data and the bytes of each chunk.
    std::vector<std::tuple<std::string, uint64_t, uint64_t>> parts;
    if (!w.o.structured) {
      parts.push_back({w.o.contentFile, w.o.contentOff, w.o.contentLen});
    } else {
      for (const Elem& e : ctx_->store.Elements(w.o.id)) {
        ChunkRec ch;
        if (e.kind == Elem::Data) parts.push_back({e.file, e.off, e.len});
        else if (e.kind == Elem::Chunk && ctx_->store.GetChunk(e.sha, e.clen, e.pool, &ch))
          parts.push_back({ch.file, ch.off, ch.len});
      }
    }
    uint64_t total = 0;
    for (const auto& p : parts) total += std::get<2>(p);
    uint64_t from = std::min(w.off, total), to = w.len == 0 ? total : std::min(total, w.off + w.len);
    uint64_t pos = 0, objOff = 0;
    uint8_t reason = total == 0 ? 5 : 0;
    bool stop = false;
    for (const auto& [file, off, len] : parts) {
      uint64_t a = std::max(from, pos), b = std::min(to, pos + len);
      if (a < b && !SendStored(file, off + (a - pos), b - a, w.o.id, &objOff, &reason, &stop)) return false;
      pos += len;
      if (stop) break;
    }
    Builder be(V_ENDOBJDATA, 13);
    be.U32(4, static_cast<uint32_t>(w.o.id >> 32));
    be.U32(8, static_cast<uint32_t>(w.o.id));
    be.U8(12, reason);
    if (!Send(be.Finish())) return false;
  }
  return SendEndTxn(V_ENDTXN, 1, 0);
}

}  // namespace sv
