// Remote operations: NAS backups and restores as simulated server processes (no NDMP and
// no command runs), their progress, list and cancel; loading tables of contents.
#include <cstring>

#include "peers/server/svfiler.h"
#include "peers/server/svsession.h"
#include "peers/server/svsessutil.h"

namespace sv {

namespace {

void PutId(Builder* b, size_t off, uint64_t id) {
  b->U32(off, static_cast<uint32_t>(id >> 32));
  b->U32(off + 4, static_cast<uint32_t>(id));
}

}  // namespace

// RemoteOpInit (verbVersion@12, mover@14, operation@15, mountWait@16, pool@17, node@21,
// disks@25): begins the definition of an operation; RemoteOpInitResp answers at once.
bool Session::RemoteInit(const Verb& v) {
  remoteDef_ = RemoteDef{};
  const uint8_t mover = v.U8(14), operation = v.U8(15);
  const bool ok = mover == 1 && operation >= 1 && operation <= 8;
  const std::string nasNode = v.Str(21).empty() ? node_ : Upper(v.Str(21));
  const uint8_t filer = ok ? FilerInitResult(nasNode, operation, v.Str(25)) : 0;
  if (ok && filer == 0) {
    remoteDef_.active = true;
    remoteDef_.mover = mover;
    remoteDef_.operation = operation;
    // 5 to 8: a full (5, 6) or differential (7, 8) backup that also makes a table of contents.
    remoteDef_.backup = operation == 1 || operation == 2 || (operation >= 5 && operation <= 8);
    remoteDef_.nasNode = nasNode;
    remoteDef_.fs = v.Str(25);
  }
  Builder b(V_REMOTEOPINITRESP, 49);
  b.U16(12, HasBit(23) ? 2 : 1);
  b.U16(14, !ok ? 2 : filer);
  b.Var(16, nullptr, 0);
  return Send(b.Finish());
}

// RemoteRefNDMPBck / RemoteRefNDMPRst inside the definition's transaction: the image's
// data is moved by the process, so the transaction's changes wait for its end.
bool Session::RemoteRef(const Verb& v) {
  if (!remoteDef_.active) return Fail("remote reference without RemoteOpInit", v.code);
  remoteDef_.referenced = true;
  if (v.code == V_REMOTEREFNDMPRST) {
    remoteDef_.dstFs = v.Str(14);
    remoteDef_.dstHl = v.Str(18);
    remoteDef_.dstLl = v.Str(22);
    // A restore into a file system the node's filer lacks.
    const auto& filers = ctx_->cfg.filers;
    if (HasFiler(filers, remoteDef_.nasNode) && !FindFiler(filers, remoteDef_.nasNode, remoteDef_.dstFs))
      remoteDef_.refused = kFilerNoDestination;
  }
  return true;
}

// ImageObjRtrv (fsID@14, objType@18, hl@19, ll@23, objId@27/31, state@35, token@36): an image
// object a NAS restore reads; no answer.
bool Session::ImageRetrieve(const Verb& v) {
  if (!remoteDef_.active) return Fail("ImageObjRtrv without RemoteOpInit", v.code);
  ObjRec o;
  if (ObjectFor(v.U32Pair(27), 11, &o)) remoteDef_.images.push_back(o);
  else if (txnFail_ == 0) txnFail_ = 2;
  return true;
}

// RemoteOpEndDef (node@14): starts the defined operation as a process; the answer names it.
bool Session::RemoteEndDef(const Verb& v) {
  (void)v;
  const Config& c = ctx_->cfg;
  auto p = std::make_shared<RemoteProc>();
  if (remoteDef_.active && remoteDef_.committed && remoteDef_.refused == 0)
    remoteDef_.refused = FilerDefinitionResult();
  const bool ok = remoteDef_.active && remoteDef_.committed && remoteDef_.refused == 0;
  if (ok) {
    p->node = node_;
    p->mover = remoteDef_.mover;
    p->operation = remoteDef_.operation;
    p->backup = remoteDef_.backup;
    p->start = NowDate();
    p->startTime = ServerTime();
    p->total = c.remoteBytes;
    p->ops = std::move(remoteDef_.ops);
    for (const Op& op : p->ops)
      if (op.kind == Op::BackIns || op.kind == Op::ArchIns) {
        FsRec fs;
        if (ctx_->store.GetFs(node_, op.obj.fsId, &fs)) p->srcFs = fs.name;
        p->srcHl = op.obj.hl;
        p->srcLl = op.obj.ll;
      }
    if (!remoteDef_.images.empty()) {
      const ObjRec& img = remoteDef_.images.front();
      FsRec fs;
      if (ctx_->store.GetFs(img.node, img.fsId, &fs)) p->srcFs = fs.name;
      p->srcHl = img.hl;
      p->srcLl = img.ll;
    }
    p->dstFs = remoteDef_.dstFs;
    p->dstHl = remoteDef_.dstHl;
    p->dstLl = remoteDef_.dstLl;
    if (HasFiler(c.filers, remoteDef_.nasNode)) p->nasNode = remoteDef_.nasNode;
    for (const ObjRec& img : remoteDef_.images) p->images.push_back(img.id);
    unsigned char rnd[8];
    RandomBytes(rnd, sizeof rnd);
    char tok[32];
    snprintf(tok, sizeof tok, "P%02X%02X%02X%02X%02X%02X%02X%02X", rnd[0], rnd[1], rnd[2], rnd[3], rnd[4], rnd[5],
             rnd[6], rnd[7]);
    p->token = tok;
    std::lock_guard<std::mutex> g(ctx_->remoteMu);
    p->id = ++ctx_->nextProcess;
    ctx_->remotes[p->token] = p;
  } else if (remoteDef_.refused) {
    // The filer's refusal: the process ended at once with its result.
    p->status = 6;
    p->abortReason = remoteDef_.refused;
  } else {
    p->status = 3;
    p->abortReason = 2;
  }
  remoteDef_ = RemoteDef{};
  Builder b(V_REMOTEOPENDDEFRESP, 106, true);
  b.U16(12, 1);
  b.U32(14, p->id);
  b.Bytes(18, p->start.data(), 7);
  b.Var(25, p->token);
  b.U8(29, p->mover);
  b.U8(30, p->operation);
  b.Var(31, p->srcFs);
  b.Var(35, p->srcHl);
  b.Var(39, p->srcLl);
  b.Var(43, p->dstFs);
  b.Var(47, p->dstHl);
  b.Var(51, p->dstLl);
  PutId(&b, 55, p->total);
  b.Var(63, p->node);
  b.Var(67, nullptr, 0);
  b.U8(71, p->status);
  b.U8(72, p->abortReason);
  b.U8(73, 0);
  return Send(b.Finish());
}

// One progress request moves the process on: remote_bytes spread over remote_polls
// requests, then status 2 (a NAS backup then commits its image with its table of contents)
// or the status of the fault table: 3 failed, 5 waiting, 6 to 8 ended with a result code.
void Session::AdvanceRemote(RemoteProc* p) {
  const Config& c = ctx_->cfg;
  // A cancelled process answers 4 once, then it has ended as failed (reason 4): to a
  // follower 4 is not an end.
  if (p->status == 4) {
    if (p->cancelTold) {
      p->status = 3;
      p->abortReason = 4;
    }
    p->cancelTold = true;
    return;
  }
  if (p->status != 1) return;
  const FaultRule* stall = nullptr;
  for (const FaultRule& f : c.faults)
    if (f.name == "remote_stall") stall = &f;
  p->polls++;
  const uint32_t all = std::max<uint32_t>(1, c.remotePolls);
  if (stall) {
    // A stalled process stays at the given percentage until it is cancelled.
    p->percent = static_cast<uint8_t>(std::clamp<long>(stall->value, 0, 99));
    p->moved = p->total / 100 * p->percent;
    return;
  }
  p->percent = static_cast<uint8_t>(std::min<uint64_t>(100, 100ull * p->polls / all));
  p->moved = p->total / all * std::min(p->polls, all);
  if (p->polls < all) return;
  p->moved = p->total;
  p->end = NowDate();
  long status = FaultValue("remote_status", 2);
  p->status = static_cast<uint8_t>(status);
  if (status >= 6 && status <= 8) p->abortReason = static_cast<uint8_t>(FaultValue("remote_result", 0));
  if (status == 3) p->abortReason = static_cast<uint8_t>(FaultValue("remote_result", 0));
  if (status == 5) {
    p->status = 5;  // waiting (for media); it goes on waiting
    return;
  }
  // With a filer the data moves now: a backup's image stream and table of contents, or a
  // restore into the destination's folder.
  if (p->status == 2 && !p->nasNode.empty()) {
    if (const uint8_t failed = FilerMove(p)) {
      p->status = 3;
      p->abortReason = failed;
      return;
    }
    return;
  }
  if (p->status == 2 && p->backup && !p->ops.empty()) {
    CommitResult res;
    int rc = ctx_->Commit(p->node, p->ops, &res);
    if (rc != 0) {
      p->status = 3;
      p->abortReason = static_cast<uint8_t>(rc);
      return;
    }
    for (uint64_t id : res.inserted) ctx_->store.AddToc(id, c.tocFixture);
  }
}

std::shared_ptr<RemoteProc> Session::FindRemote(const std::string& token) {
  std::lock_guard<std::mutex> g(ctx_->remoteMu);
  auto it = ctx_->remotes.find(token);
  if (it == ctx_->remotes.end() || it->second->node != node_) return nullptr;
  return it->second;
}

// RemoteOpProgress (procToken@14): RemoteOpProgressResp.
bool Session::RemoteProgress(const Verb& v) {
  std::shared_ptr<RemoteProc> p = FindRemote(v.Str(14));
  Builder b(V_REMOTEOPPROGRESSRESP, 73);
  b.U16(12, 1);
  if (p) {
    std::lock_guard<std::mutex> g(ctx_->remoteMu);
    AdvanceRemote(p.get());
    b.U32(14, p->id);
    b.Bytes(18, p->end.data(), 7);
    b.U32(25, static_cast<uint32_t>(std::max<int64_t>(0, ServerTime() - p->startTime)));
    PutId(&b, 29, p->moved);
    b.U8(37, p->status);
    b.U8(38, p->abortReason);
    b.U8(39, p->percent);
  } else {
    b.U8(37, 3);
    b.U8(38, 2);  // no such process
  }
  b.U16(40, 0);
  return Send(b.Finish());
}

// RemoteOpQry (node pattern@14, mover@18): RemoteOpQryResp per live process of the node.
bool Session::RemoteQuery(const Verb& v) {
  if (!ops_.empty()) return Fail("query inside an update transaction", v.code);
  inTxn_ = false;
  std::string pat = Upper(v.Str(14));
  const uint8_t mover = v.U8(18);
  std::vector<std::shared_ptr<RemoteProc>> live;
  {
    std::lock_guard<std::mutex> g(ctx_->remoteMu);
    for (const auto& [tok, p] : ctx_->remotes)
      if (p->node == node_ && (p->status == 1 || p->status == 5) && (pat.empty() || WildMatch(pat, p->node)) &&
          (mover == 0 || mover == p->mover))
        live.push_back(p);
  }
  for (const auto& p : live) {
    Builder b(V_REMOTEOPQRYRESP, 117);
    b.U16(12, 1);
    b.Var(14, p->token);
    b.U32(18, p->id);
    b.Bytes(22, p->start.data(), 7);
    b.U8(29, p->mover);
    b.U8(30, p->operation);
    b.Var(31, p->srcFs);
    b.Var(35, p->srcHl);
    b.Var(39, p->srcLl);
    b.Var(43, p->dstFs);
    b.Var(47, p->dstHl);
    b.Var(51, p->dstLl);
    b.U32(55, static_cast<uint32_t>(std::max<int64_t>(0, ServerTime() - p->startTime)));
    PutId(&b, 59, p->moved);
    PutId(&b, 67, p->total);
    b.Var(75, p->node);
    b.U8(79, p->status);
    b.U8(80, p->percent);
    b.Var(81, nullptr, 0);
    b.U8(85, 0);
    if (!Send(b.Finish())) return false;
  }
  return live.empty() ? SendEndTxn(V_ENDTXN, 2, 2) : SendEndTxn(V_ENDTXN, 1, 0);
}

// RemoteOpCancel (procToken@14), alone in its transaction: the server ends the transaction
// with its answer, EndTxn vote 1 (the process ends, status 4), or vote 2 with reason 2 for
// an unknown token.
bool Session::RemoteCancel(const Verb& v) {
  if (!ops_.empty()) return Fail("cancel inside an update transaction", v.code);
  inTxn_ = false;
  std::shared_ptr<RemoteProc> p = FindRemote(v.Str(14));
  if (!p) return SendEndTxn(V_ENDTXN, 2, 2);
  {
    std::lock_guard<std::mutex> g(ctx_->remoteMu);
    if (p->status == 1 || p->status == 5) {
      p->status = 4;  // cancelled
      p->end = NowDate();
    }
  }
  return SendEndTxn(V_ENDTXN, 1, 0);
}

// LoadToc (verbVersion@12, action@14, idList@15, tocSetToken@19, mergeActive@23): action 5
// starts loading the tables of contents of the listed image objects under a new token,
// action 2 polls it (loading takes toc_load_polls polls), action 6 unloads the node's.
bool Session::LoadToc(const Verb& v) {
  const Config& c = ctx_->cfg;
  if (!HasBit(37)) return Fail("LoadToc without bit 37", v.code);
  const uint8_t action = v.U8(14);
  uint16_t n = 0;
  const unsigned char* list = v.Field(15, &n);
  if (n % 8 != 0 || n / 8 > c.txnGroupLimit) return Fail("id list of a wrong length", v.code);
  TocLoad t;
  {
    std::lock_guard<std::mutex> g(ctx_->remoteMu);
    if (action == 5) {
      t.token = ++ctx_->nextToc;
      t.node = node_;
      for (uint16_t i = 0; list && i < n; i += 8) {
        ObjRec o;
        uint64_t id = GetEight(list + i);
        if (!ctx_->store.GetObject(node_, id, &o) || ctx_->store.Toc(id).empty()) t.abortReason = 2;
        t.images.push_back(id);
      }
      if (t.images.empty()) t.abortReason = 2;
      t.status = t.abortReason || c.tocLoadPolls == 0 ? (t.abortReason ? 3 : 2) : 1;
      ctx_->tocs[t.token] = t;
    } else if (action == 6) {
      // Unload: the node's loaded tables of contents are dropped at once.
      for (auto it = ctx_->tocs.begin(); it != ctx_->tocs.end();)
        it = it->second.node == node_ ? ctx_->tocs.erase(it) : std::next(it);
      t.status = 2;
    } else {
      auto it = ctx_->tocs.find(v.U32(19));
      if (it == ctx_->tocs.end() || it->second.node != node_) {
        t.status = 3;
        t.abortReason = 2;
      } else {
        TocLoad& l = it->second;
        if (l.status == 1 && ++l.polls >= c.tocLoadPolls) l.status = 2;
        t = l;
      }
    }
  }
  Builder b(V_LOADTOCRESP, 56);
  b.U16(12, 1);
  b.U32(14, t.token);
  b.U8(18, t.status);
  b.U16(19, t.abortReason);
  b.U8(21, t.status == 2 ? 100 : static_cast<uint8_t>(100 * t.polls / std::max<uint32_t>(1, c.tocLoadPolls)));
  b.U16(22, 0);
  return Send(b.Finish());
}

// The entries of a loaded table of contents, when the token is a complete one of this node.
bool Session::TocEntries(uint32_t token, std::vector<TocEntry>* out, std::vector<ObjRec>* images) {
  std::vector<uint64_t> ids;
  {
    std::lock_guard<std::mutex> g(ctx_->remoteMu);
    auto it = ctx_->tocs.find(token);
    if (it == ctx_->tocs.end() || it->second.node != node_ || it->second.status != 2) return false;
    ids = it->second.images;
  }
  for (uint64_t id : ids) {
    ObjRec o;
    if (!ctx_->store.GetObject(node_, id, &o)) continue;
    if (images) images->push_back(o);
    for (TocEntry& e : ctx_->store.Toc(id)) out->push_back(std::move(e));
  }
  return true;
}

}  // namespace sv
