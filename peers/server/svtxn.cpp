// A session's main loop and its transactions: object verbs, data and end of transaction.
#include "peers/server/svsession.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <openssl/crypto.h>


#include "peers/server/svsessutil.h"

namespace sv {

namespace {
// Name, type, info and delimiter of a file space, laid out in that order from off.
void ReadFsNames(const Verb& v, size_t off, FsRec* fs) {
  // The four fields take 13 bytes: three four-byte field descriptors and a one-byte delimiter. A
  // caller's next fixed field therefore starts at off + 13. FSAdd passes 4 and reads its code page
  // at 17, FSUpd passes 10 and reads occupancy at 23, and the enhanced update passes 27 and reads
  // it at 40. A change to this layout shifts those offsets too.
  fs->name = v.Str(off);
  fs->type = v.Str(off + 4);
  fs->info = v.Bytes(off + 8);
  fs->delim = v.U8(off + 12);
}
}  // namespace

// ---------------------------------------------------------------------------------------
// Signed on

bool Session::MainLoop() {
  // Returns true when the peer ended the session in an orderly way (a sign-off, or the end of a
  // persistent session) and false when the connection or a handler failed. Handlers follow the
  // same convention: false from any of them ends the loop.
  const Config& c = ctx_->cfg;
  Verb v;
  while (Recv(&v)) {
    // This test stands ahead of the inTxn_ dispatch, so it also covers verbs inside a transaction:
    // BeginTxn, VerUpd and EndTxn pass, while an FSAdd between them is turned down. EndTxn clears
    // pwExpired_ once a VerUpd has committed, and from then on the same session takes the other
    // verbs as well.
    if (pwExpired_ && v.code != V_PING && v.code != V_TIMEQRY && v.code != V_SIGNOFF && v.code != V_BEGINTXN &&
        v.code != V_BEGINTXNENH && v.code != V_VERUPD && v.code != V_ENDTXN && v.code != V_ENDTXNENH &&
        v.code != V_CONFIRM)
      return Fail("only a password update is allowed with an expired password", v.code);
    if (adminSess_) {
      // An administrator's session carries administrative commands only.
      if (v.code == V_ADMCMD) {
        if (!AdminCommand(v)) return false;
        continue;
      }
      // The three verbs let through here are not answered in this block. They fall through to the
      // switch below, which handles them as for a node session.
      if (v.code != V_PING && v.code != V_TIMEQRY && v.code != V_SIGNOFF)
        return Fail("verb out of sequence on an administrative session", v.code);
    }
    // The agent's list applies between transactions only. Once BeginTxn has passed it, InTxn alone
    // decides which verbs are accepted.
    if (sa_ && !inTxn_ && !AgentVerbAllowed(v)) return false;
    // While a transaction is open every verb goes to InTxn, and the switch below is not reached.
    // EndTxn, Rollback and queries that end their own transaction clear inTxn_, which brings the
    // next verb back to the switch.
    if (inTxn_) {
      if (!InTxn(v)) return false;
      continue;
    }
    switch (v.code) {
      case V_QUERYCONFIG:
        if (!sa_) return Fail("QueryConfig asked of the server", v.code);
        if (!AnswerQueryConfig()) return false;
        break;
      case V_SIGNOFFENH: {
        // With bit 23 the same verb answers and the session ends; without, it just ends.
        if (!HasBit(23)) {
          Log("SignOffEnhanced without bit 23; closing");
          return false;
        }
        Builder b(V_SIGNOFFENH, 6);
        b.U8(4, 1);
        b.U8(5, v.U8(5));
        Log("signed off (enhanced, type %u)", v.U8(5));
        (void)Send(b.Finish());
        return true;
      }
      case V_ADMCMD:
        // Only after an administrator signed on inside this node session.
        if (admin_.empty()) return Fail("administrative command on a node session", v.code);
        if (!AdminCommand(v)) return false;
        break;
      case V_CSQRYPENDING:
        if (!QueryPending(v)) return false;
        break;
      case V_CSSTARTOP:
      case V_CSRESULTS:
        if (!StartOrResult(v)) return false;
        break;
      case V_OPENCLIENTSESSION:
        if (!OpenClientSession()) return false;
        break;
      case V_CSENDSCHEDPING:
        Log("persistent session ended");
        return true;
      case V_PROXYNODEBEGIN:
        if (!ProxyBegin(v)) return false;
        break;
      case V_PROXYNODEEND:
        if (!ProxyEnd()) return false;
        break;
      case V_PROXYNODEQRY:
        if (!ProxyQuery(v)) return false;
        break;
      case V_QRYNODES:
        if (!QueryNodes(v)) return false;
        break;
      case V_REMOTEOPINIT:
        if (!RemoteInit(v)) return false;
        break;
      case V_REMOTEOPENDDEF:
        if (!RemoteEndDef(v)) return false;
        break;
      case V_REMOTEOPPROGRESS:
        if (!RemoteProgress(v)) return false;
        break;
      case V_LOADTOC:
        if (!LoadToc(v)) return false;
        break;
      case V_OBJECTNOQUERYRESTORE:
        if (!ObjectRestore(v)) return false;
        break;
      case V_OBJECTDESCQRY:
        if (!QueryObjectDesc(v)) return false;
        break;
      case V_OBJECTSETQUERY:
        if (!QueryObjectSets(v)) return false;
        break;
      case V_OBJECTSETCONTENTSQUERY:
        if (!QuerySetContents(v)) return false;
        break;
      case V_PING: {
        Builder b(V_PING, 4);
        if (!Send(b.Finish())) return false;
        break;
      }
      case V_TIMEQRY: {
        Builder b(V_TIMEQRYRESP, 18);
        Date l = NowDate(), g = GmtDate();
        // The 18 bytes are the 4-byte header, the local date at 4 to 10 and the GMT date at 11 to
        // 17, with 7 bytes for each nfDate.
        b.Bytes(4, l.data(), 7);
        b.Bytes(11, g.data(), 7);
        if (!Send(b.Finish())) return false;
        break;
      }
      case V_SIGNOFF:
        Log("signed off");
        return true;
      case V_BEGINTXN:
      case V_BEGINTXNENH:
        if (sessType_ == 2 && !c.openRegistration) return Fail("transaction on a registration session", v.code);
        // All per-transaction state is reset here, because a transaction can end by several routes
        // and not every route clears every field. Rollback, for example, leaves the insert count
        // and the group state alone. A new per-transaction member needs its reset in this block.
        inTxn_ = true;
        txnInserts_ = 0;
        txnChunkBytes_ = 0;
        chunkOpen_ = false;
        grpBegin_ = false;
        grpAdd_ = 0;
        grpCloseAdd_ = false;
        grpOpen_ = grpClose_ = -1;
        grpOpens_ = 0;
        ops_.clear();
        // An Op is a large record, so the reservation is capped: a limit of 4096 reserves room for
        // 256 operations and the vector grows if more arrive, while a limit of 100 reserves 100.
        ops_.reserve(std::min<size_t>(ctx_->cfg.txnGroupLimit, 256));
        fsNamed_.clear();
        openObj_ = -1;
        txnFail_ = 0;
        // Marks where this transaction's bytes begin in the content file. Rollback rewinds to the
        // mark and EndTxn compares the size with it to see whether data was written. Without a
        // content file the mark is 0, which is also what AddInsert sets when it opens one.
        txnContentStart_ = content_ ? content_->Size() : 0;
        break;
      case V_EVENTLOG: {
        std::string text = v.Str(14);
        ctx_->store.LogEvent(node_, id_, v.U16(4), v.U8(6), text);
        break;
      }
      case V_CONFIRM:
        if (!SendConfirmResp()) return false;
        break;
      case V_NOQUERYRESTORE:
      case V_NOQUERYRESTOREENH:
        if (!NoQueryRestore(v)) return false;
        break;
      case V_DEDUPCHUNKQRY:
        if (!AnswerChunkQuery(v)) return false;
        break;
      case V_DEDUPPARMSQRY: {
        if (!HasBit(46)) return Fail("dedup parameters asked of a server without them", v.code);
        Builder b(V_DEDUPPARMSQRYRESP, 85);
        // The answer carries the lower of the version asked for and 2, and at least 1: a client
        // asking with 3 gets 2, one asking with 0 gets 1. Only version 2 fills the further tiers
        // below.
        b.U8(12, v.U8(12) >= 2 ? 2 : 1);
        b.U8(15, c.distDedup);
        b.U8(16, 1);
        b.U64(17, c.rabinMask);
        b.U32(25, c.minFileSize);
        b.U32(29, c.minChunk);
        b.U32(33, c.maxChunk);
        b.U64(37, c.maxDedupTxnSize);
        if (v.U8(12) >= 2) {
          // Tiers 2 and 3 repeat tier 1 from files of 999,999,999 MB on.
          for (unsigned off : {45u, 65u}) {
            // One tier takes 20 bytes (4 + 8 + 4 + 4), so the tiers at 45 and 65 fill 45 to 64 and
            // 65 to 84, exactly up to the end of the 85-byte verb.
            b.U32(off, 999999999);
            b.U64(off + 4, c.rabinMask);
            b.U32(off + 12, c.minChunk);
            b.U32(off + 16, c.maxChunk);
          }
        }
        if (!Send(b.Finish())) return false;
        break;
      }
      default:
        return Fail("verb out of sequence", v.code);
    }
  }
  // Recv gave no further verb and no sign-off was seen, so the end counts as a failure.
  return false;
}

// The verbs an agent session takes outside a transaction; any other is logged and closes.
bool Session::AgentVerbAllowed(const Verb& v) {
  static const uint32_t kAllowed[] = {V_PING,      V_SIGNOFF,   V_SIGNOFFENH,      V_PROXYNODEBEGIN,   V_PROXYNODEEND,
                                      V_BEGINTXN,  V_BEGINTXNENH, V_NOQUERYRESTORE, V_NOQUERYRESTOREENH, V_CONFIRM,
                                      V_QUERYCONFIG};
  bool ok = false;
  for (uint32_t c : kAllowed) ok = ok || c == v.code;
  if (!ok) {
    Log("not an agent verb (0x%X); closing", v.code);
    return false;
  }
  // Nothing is stored or restored without the encrypted sign-on.
  if ((v.code == V_BEGINTXN || v.code == V_BEGINTXNENH || v.code == V_NOQUERYRESTORE || v.code == V_NOQUERYRESTOREENH) &&
      !encAuth_) {
    // The sign-on is checked when a transaction begins, so the inserts and retrieves that InTxn
    // handles later need no check of their own.
    Log("agent session without the encrypted sign-on (0x%X); closing", v.code);
    return false;
  }
  return true;
}

// Undoes everything the open transaction did in this session. The store needs no undo, because
// queued operations reach it only through Commit. txnFail_ is cleared too, so a caller that still
// has to report the reason must have copied it before.
void Session::Rollback() {
  checker_.Cancel();  // its thread reads the bytes about to be dropped
  // Bytes before the mark belong to earlier transactions and stay. With a mark of 4096 and a size
  // of 10000 the last 5904 bytes go; when nothing was appended the file is not touched.
  if (content_ && content_->Size() > txnContentStart_) content_->Rewind(txnContentStart_);
  ops_.clear();
  openObj_ = -1;
  inTxn_ = false;
  txnFail_ = 0;
  chunkOpen_ = false;
}

// ObjectSignal: a retention event, hold or release for archive objects of this node,
// applied at commit; an unknown or foreign id aborts with 2.
bool Session::SignalObjects(const Verb& v) {
  if (!HasBit(30)) return Fail("ObjectSignal without bit 30", v.code);
  const uint8_t type = v.U8(13);
  uint16_t n = 0;
  const unsigned char* list = v.Field(14, &n);
  if (type < 1 || type > 3) return Fail("signal type out of range", v.code);
  // Each id takes 8 bytes, so a list of 24 bytes names 3 objects, and one of 20 bytes is rejected
  // rather than read past its end. An empty list passes and queues an operation without ids.
  if (n % 8 != 0 || n / 8 > ctx_->cfg.txnGroupLimit) return Fail("object list of a wrong length", v.code);
  Op op;
  op.kind = Op::Signal;
  op.signal = type;
  // The 16-bit counter cannot wrap: n is a multiple of 8 and so at most 65528, a value i reaches
  // exactly.
  for (uint16_t i = 0; list && i < n; i += 8) op.ids.push_back(GetEight(list + i));
  ops_.push_back(std::move(op));
  return true;
}

// OptQry: the configured client options as OptQryResp items {length, id, force, value},
// then EndTxn; vote 2 reason 2 (no option set) when there are none.  The fault table adds
// items with ids no option has.
bool Session::QueryOptions(const Verb& v) {
  // The answer to this query ends the transaction without a commit. Changes already queued would
  // be lost without notice, so their presence is an error instead.
  if (!ops_.empty()) return Fail("query inside an update transaction", v.code);
  inTxn_ = false;
  std::vector<Config::ClientOption> opts = ctx_->cfg.clientOptions;
  if (Hit("optqry_bad_ids", v.code)) {
    opts.push_back({0xFFFF, 0, "bad"});
    opts.push_back({0, 1, "zero"});
  }
  if (opts.empty()) return SendEndTxn(V_ENDTXN, 2, 2);
  std::vector<unsigned char> items;
  for (const Config::ClientOption& o : opts) {
    unsigned char h[5];
    // The item length counts its own 5-byte header: a value of 3 characters gives a length of 8. A
    // reader steps from one item to the next by this number.
    SetTwo(h, static_cast<unsigned short>(o.value.size() + 5));
    SetTwo(h + 2, o.id);
    h[4] = o.force;
    items.insert(items.end(), h, h + 5);
    items.insert(items.end(), o.value.begin(), o.value.end());
  }
  Builder b(V_OPTQRYRESP, 20);
  b.Var(4, items.data(), items.size());
  if (!Send(b.Finish())) return false;
  return SendEndTxn(V_ENDTXN, 1, 0);
}

bool Session::SendConfirmResp() {
  const FaultRule* r = Hit("confirm_resp", V_CONFIRM);
  Builder b(V_CONFIRMRESP, 5);
  b.U8(4, r ? static_cast<uint8_t>(r->value) : 1);
  return Send(b.Finish());
}

// Sends the outcome in the form the client's own EndTxn used, which is why callers pass the verb
// code through. It sends only: the transaction's state must already have been rolled back or
// cleared by the caller.
bool Session::SendEndTxn(uint32_t code, uint8_t vote, uint16_t reason, uint8_t deferredVote, uint16_t deferredReason,
                         uint64_t groupLeader) {
  stored_.Close();  // a batch's end lets the restore's content file go
  // The name-to-id cache holds for one transaction. A file space may be removed or renamed before
  // the next one, so the ids are looked up again then.
  fsNamed_.clear();
  if (code == V_ENDTXNENH && !Hit("endtxn_plain", code)) {
    Builder b(V_ENDTXNENH, 28);
    b.U8(4, vote);
    b.U16(5, reason);
    b.U8(7, deferredVote);
    b.U16(8, deferredReason);
    b.U16(12, 1);
    // The 64-bit leader id goes out as two 32-bit halves, the high one first: 0x100000002 is sent
    // as 1 and then 2. An id of 0 means that the transaction began no group.
    b.U32(14, static_cast<uint32_t>(groupLeader >> 32));
    b.U32(18, static_cast<uint32_t>(groupLeader));
    return Send(b.Finish());
  }
  // The plain answer holds one byte of reason.
  Builder b(V_ENDTXN, 6);
  b.U8(4, vote);
  b.U8(5, static_cast<uint8_t>(reason));
  return Send(b.Finish());
}

// Settles the vote first, then any refusal collected in txnFail_, and only then touches durable
// state: sync the content, commit the inventory, move the content mark, release freed space,
// answer. Each step relies on the one before it, and every refusal goes through Rollback, so a
// refused transaction leaves neither operations nor content behind.
bool Session::EndTxn(const Verb& v) {
  const Config& c = ctx_->cfg;
  uint8_t vote = v.U8(4);
  // The plain verb has one byte of reason and the enhanced one has two, as in the answers
  // SendEndTxn builds.
  uint16_t reason = v.code == V_ENDTXN ? v.U8(5) : v.U16(5);
  // Votes 3 and 5 ask for a deferred commit: the answer is vote 4 with the outcome beside it.
  bool deferred = vote == 3 || vote == 5;
  bool commitVote = vote == 1 || deferred;
  uint16_t deferredAbort = 0;
  CollectChunkChecks();
  if (commitVote) {
    const FaultRule* a = Hit("txn_abort", v.code);
    // A reason found while the transaction ran takes precedence over the injected one.
    if (a && txnFail_ == 0) txnFail_ = static_cast<uint16_t>(a->value);
    const FaultRule* d = Hit("deferred_vote", v.code);
    if (d) {
      deferred = true;
      deferredAbort = static_cast<uint16_t>(d->value);
    }
  }
  // The reason is taken by value on purpose: callers pass txnFail_, which Rollback sets to 0
  // before the answer is built. By reference, the client would be told reason 0.
  auto refuse = [&](uint16_t r) {
    Rollback();
    return deferred ? SendEndTxn(v.code, 4, 0, 2, r) : SendEndTxn(v.code, 2, r);
  };
  if (!commitVote) {
    // The client itself asked for the abort, so its own reason is echoed with vote 2, whatever
    // txnFail_ holds.
    Rollback();
    return SendEndTxn(v.code, 2, reason);
  }
  // A replica serves reads only: every change is refused.
  if (c.replica && !ops_.empty() && txnFail_ == 0) {
    Log("a change refused on a replica");
    txnFail_ = 2;
  }
  if (txnFail_ != 0) return refuse(txnFail_);
  if (deferredAbort != 0) return refuse(deferredAbort);
  if (remoteDef_.active && remoteDef_.referenced) {
    // The defined operation's changes wait for its process (committed when it completes).
    remoteDef_.ops = std::move(ops_);
    remoteDef_.committed = true;
    // Moving from a vector leaves its contents unspecified, so the explicit clear is what makes
    // ops_ empty for the next transaction.
    ops_.clear();
    openObj_ = -1;
    inTxn_ = false;
    return SendEndTxn(v.code, 1, 0);
  }
  int rc = 0;
  // The sync must come before the commit. In the other order, a crash between the two could leave
  // an inventory that names content which never reached the disk. A transaction that appended
  // nothing skips it.
  if (content_ && content_->Size() > txnContentStart_ && content_->Sync() != 0) {
    Log("cannot sync object data");
    rc = kReasonNoSpace;
  }
  if (rc == 0 && FaultValue("exit_before_commit") > 0) {
    Log("fault table: exiting before the commit");
    _exit(137);
  }
  CommitResult res;
  if (rc == 0) rc = ctx_->store.Commit(node_, ops_, &res);
  if (rc != 0) {
    Log("transaction refused with reason %d", rc);
    // The inventory took nothing, so refuse also rewinds the content that was just synced.
    return refuse(static_cast<uint16_t>(rc));
  }
  if (content_) {
    // The committed bytes now belong to the inventory. Moving the mark past them keeps a later
    // Rollback from rewinding over stored versions, and the guard is given the same new limit.
    txnContentStart_ = content_->Size();
    ctx_->guard.Pin(content_->Name(), txnContentStart_);
  }
  if (res.dropped && FaultValue("exit_before_reclaim") > 0) {
    Log("fault table: exiting before the space of deleted versions is reclaimed");
    _exit(137);
  }
  // The commit is durable: what it no longer names goes back, outside the inventory's lock.
  ctx_->guard.Free(&ctx_->store, std::move(res.freed));
  // This pass needs ops_ and so runs before the clear. It also runs after the commit, so a refused
  // password update leaves the session restricted and refused inserts are not counted for the
  // agent.
  for (const Op& op : ops_) {
    if (op.kind == Op::VerUpd) pwExpired_ = false;
    if (sa_ && (op.kind == Op::BackIns || op.kind == Op::ArchIns)) sa_->stored++;
  }
  ops_.clear();
  openObj_ = -1;
  inTxn_ = false;
  bool sent = deferred ? SendEndTxn(v.code, 4, 0, 1, 0, res.groupLeader)
                       : SendEndTxn(v.code, 1, 0, 0, 0, res.groupLeader);
  // The client has its answer before the inventory's log is folded back.
  if (sent && ctx_->store.CheckpointDue()) {
    // The checkpoint runs even when the flush fails, since the commit stands either way. The
    // failed flush is still returned and ends the session.
    sent = FlushOut();
    ctx_->store.Checkpoint();
  }
  return sent;
}

// Derives both cipher keys from a password of 1 to 64 bytes. Registration, password updates and
// the check of the old password all come through here, so the same case folding applies to each
// and equal passwords give equal keys.
bool Session::PasswordKeys(const unsigned char* pw, size_t n, Op* op) {
  if (n == 0 || n > 64) return false;
  std::vector<unsigned char> up(pw, pw + n);
  Upper7(&up);
  unsigned char kd[32], ka[32];
  bool ok = DeriveKey(Cipher::DES56, up.data(), up.size(), kd) == 0 && DeriveKey(Cipher::AES128, up.data(), up.size(), ka) == 0;
  // The outcome is kept in ok instead of returning early, so the password copy and both key
  // buffers are wiped on failure as well. OPENSSL_cleanse is used because a compiler may drop a
  // plain memset of memory that is not read again.
  OPENSSL_cleanse(up.data(), up.size());
  if (ok) {
    op->pkDes.assign(kd, kd + 8);
    op->pkAes.assign(ka, ka + 16);
  }
  OPENSSL_cleanse(kd, sizeof kd);
  OPENSSL_cleanse(ka, sizeof ka);
  return ok;
}

// The key an insert brings for its object comes enciphered under the node's password key
// (or in clear on a session under TLS): it is kept in clear, so that any later session gets
// it back under that key again.  False when it does not decipher to a key.
bool Session::TakeClientKey(const Verb& v, size_t off, ObjRec* o) {
  const std::vector<unsigned char> sent = v.Bytes(off);
  // An insert without a key is no error: the object is stored with an empty clientKey.
  if (sent.empty()) return true;
  if (!encAuth_) {
    o->clientKey = sent;
    return true;
  }
  unsigned char key[32] = {};
  // The node may lack the key for the cipher this session uses. Without it the client's key cannot
  // be deciphered, and the caller refuses the transaction with reason 2.
  if (!(aes_ ? nodeRec_.hasAes : nodeRec_.hasDes)) return false;
  std::memcpy(key, aes_ ? nodeRec_.pkAes : nodeRec_.pkDes, aes_ ? 16 : 8);
  const bool ok = CipherData(aes_ ? Cipher::AES128 : Cipher::DES56, false, key, sent.data(), sent.size(),
                             &o->clientKey) == 0 &&
                  o->clientKey.size() >= 4 && o->clientKey[0] == 0xA5;
  OPENSSL_cleanse(key, sizeof key);
  return ok;
}

// A stored object key as this session receives it.
std::vector<unsigned char> Session::ClientKeyOut(const std::vector<unsigned char>& clear) {
  if (!encAuth_ || clear.empty()) return clear;
  unsigned char key[32] = {};
  std::memcpy(key, aes_ ? nodeRec_.pkAes : nodeRec_.pkDes, aes_ ? 16 : 8);
  std::vector<unsigned char> out;
  // When enciphering fails the result is empty, so the clear key is not sent in its place.
  if (CipherData(aes_ ? Cipher::AES128 : Cipher::DES56, true, key, clear.data(), clear.size(), &out) != 0) out.clear();
  OPENSSL_cleanse(key, sizeof key);
  return out;
}

// Verifiers are enciphered under the session key, unlike object keys, which use the node's
// password key. An empty field decodes successfully to an empty value, and PasswordKeys then turns
// down an empty new password.
bool Session::DecodeVerifier(const unsigned char* p, uint16_t n, std::vector<unsigned char>* out) {
  out->clear();
  if (n == 0) return true;
  if (!encAuth_) {
    out->assign(p, p + n);
    return true;
  }
  return CipherData(aes_ ? Cipher::AES128 : Cipher::DES56, false, sessKey_, p, n, out) == 0;
}

// No space management here: the transaction ends refused, the data is dropped.
bool Session::RefuseMigrationInsert(const Verb& v) {
  Log("space-management insert (0x%X) refused", v.code);
  if (txnFail_ == 0) txnFail_ = 131;
  // The operation is only a placeholder. It gives openObj_ something to point at, so the data
  // verbs that follow are accepted and the stream stays in step. The reason set above keeps it
  // from being committed.
  Op op;
  op.kind = Op::BackIns;
  ops_.push_back(std::move(op));
  openObj_ = static_cast<int>(ops_.size() - 1);
  return true;
}

bool Session::QueueObjectDel(const Verb& v) {
  if (!HasBit(15)) return Fail("ObjectDel without bit 15", v.code);
  Op op;
  op.kind = Op::ObjDel;
  op.repository = v.U8(5);
  op.obj.id = v.U32Pair(6);
  ops_.push_back(std::move(op));
  return true;
}

// ArchDel and ArchUpd.
bool Session::QueueArchiveChange(const Verb& v) {
  Op op;
  op.kind = v.code == V_ARCHDEL ? Op::ArchDel : Op::ArchUpd;
  op.obj.id = v.U32Pair(4);
  // ArchDel carries the id and nothing more; the fields from 12 on exist in ArchUpd alone.
  if (v.code == V_ARCHUPD) {
    op.action = v.U16(12);
    op.obj.owner = v.Str(14);
    op.obj.objInfo = v.Bytes(18);
    op.obj.descr = v.Str(22);
  }
  ops_.push_back(std::move(op));
  return true;
}

// FSAdd, FSDel and the three forms of FSUpd.
bool Session::QueueFsChange(const Verb& v) {
  Op op;
  switch (v.code) {
    case V_FSADD:
      op.kind = Op::FsAdd;
      ReadFsNames(v, 4, &op.fs);
      op.fs.codePage = v.U16(17);
      op.fs.occupancy = v.U32Pair(19);
      op.fs.capacity = v.U32Pair(27);
      // Only an add needs a name. Updates and deletes find the file space by its id, and in an
      // update the action vector says which fields count, so an empty name passes there.
      if (op.fs.name.empty()) return Fail("file space without a name", v.code);
      break;
    case V_FSUPD:
    case V_FSUPDEX:
      op.kind = Op::FsUpd;
      op.fs.fsId = v.U32(4);
      op.action = v.U16(8);
      ReadFsNames(v, 10, &op.fs);
      op.fs.occupancy = v.U32Pair(23);
      op.fs.capacity = v.U32Pair(31);
      // The short form ends before these two fields, which then keep their defaults.
      if (v.code == V_FSUPDEX) {
        op.fs.maxPathLength = v.U32(47);
        op.fs.objectCount = v.U32(51);
      }
      break;
    case V_FSUPDENH:
      op.kind = Op::FsUpd;
      op.fs.fsId = v.U32(15);
      op.action = v.U64(19);
      ReadFsNames(v, 27, &op.fs);
      op.fs.occupancy = v.U64(40);
      op.fs.capacity = v.U64(48);
      op.fs.maxPathLength = v.U32(64);
      op.fs.objectCount = v.U32(68);
      break;
    default:  // V_FSDEL
      op.kind = Op::FsDel;
      op.fs.fsId = v.U32(4);
      op.repository = v.U8(8);
      break;
  }
  ops_.push_back(std::move(op));
  return true;
}

// BackDel, BackRebind and BackUpd.
bool Session::QueueBackupChange(const Verb& v) {
  Op op;
  op.kind = v.code == V_BACKDEL ? Op::BackDel : v.code == V_BACKREBIND ? Op::BackRebind : Op::BackUpd;
  op.obj.fsId = v.U32(4);
  op.obj.objType = v.U8(8);
  op.obj.hl = v.Str(9);
  op.obj.ll = v.Str(13);
  op.obj.copyGroup = v.U32(17);
  // Offset 21 means different things by verb: a 4-byte management class in BackRebind and a 2-byte
  // action vector in BackUpd. The reads must stay tied to the verb code.
  if (v.code == V_BACKREBIND) op.newMgmtClass = v.U32(21);
  if (v.code == V_BACKUPD) {
    op.action = v.U16(21);
    op.obj.owner = v.Str(23);
    op.obj.objInfo = v.Bytes(27);
  }
  ops_.push_back(std::move(op));
  return true;
}

// VerUpd: the new password's keys, once the old verifier matches the node's; 15 otherwise.
bool Session::QueuePasswordUpdate(const Verb& v) {
  uint16_t on = 0, nn = 0;
  const unsigned char* oldP = v.Field(4, &on);
  const unsigned char* newP = v.Field(8, &nn);
  std::vector<unsigned char> oldV, newV;
  Op op;
  op.kind = Op::VerUpd;
  // A bad verifier sets txnFail_ instead of failing the session: the verb itself gets no answer,
  // and the client learns of reason 15 when it ends the transaction. PasswordKeys writes the new
  // keys straight into the operation that is queued below.
  if (!DecodeVerifier(oldP, on, &oldV) || !DecodeVerifier(newP, nn, &newV) || !PasswordKeys(newV.data(), newV.size(), &op)) {
    txnFail_ = 15;
  } else if (!oldV.empty()) {
    Op check;
    if (!PasswordKeys(oldV.data(), oldV.size(), &check) || !nodeRec_.hasDes ||
        CRYPTO_memcmp(check.pkDes.data(), nodeRec_.pkDes, 8) != 0)
      txnFail_ = 15;
  }
  OPENSSL_cleanse(oldV.data(), oldV.size());
  OPENSSL_cleanse(newV.data(), newV.size());
  if (const FaultRule* f = Hit("verupd_refuse", v.code)) txnFail_ = static_cast<uint16_t>(f->value);
  // Any failure, including one from an earlier verb of this transaction, keeps the operation out
  // of the queue.
  if (txnFail_ == 0) ops_.push_back(std::move(op));
  return true;
}

// OpenReg, in a registration session only.
bool Session::QueueOpenRegistration(const Verb& v) {
  if (sessType_ != 2) return Fail("OpenReg outside a registration session", v.code);
  uint16_t n = 0;
  const unsigned char* p = v.Field(4, &n);
  Op op;
  op.kind = Op::OpenReg;
  if (!p || !PasswordKeys(p, n, &op)) txnFail_ = 15;
  op.contact = v.Str(8);
  if (txnFail_ == 0) ops_.push_back(std::move(op));
  return true;
}

// Routes one verb by whether an object is open for data. After an insert, Data, Ping, Data, EndTxn
// works like this: the Ping leaves the object open, the second Data still belongs to it, and
// EndTxn closes it before the vote is handled. Data with no open object reaches the default case
// and is out of sequence.
bool Session::InTxn(const Verb& v) {
  if (openObj_ >= 0 && (v.code == V_DATA || v.code == V_EXTDATA)) return DataVerb(v);
  if (openObj_ >= 0 && (v.code == V_STREAMMARKER || v.code == V_ENDDATASTREAM || v.code == V_DISTDEDUPCHUNK))
    return StreamVerb(v);
  // Handled ahead of the close below, so a client may ask about chunks in the middle of an
  // object's stream.
  if (v.code == V_DEDUPCHUNKQRY) return AnswerChunkQuery(v);
  if (v.code != V_CONFIRM && v.code != V_PING) {
    CloseObject();
    openObj_ = -1;
  }
  switch (v.code) {
    case V_ENDTXN:
    case V_ENDTXNENH:
      return EndTxn(v);
    case V_SIGNOFF:
      Log("signed off inside a transaction; rolled back");
      Rollback();
      return false;
    case V_CONFIRM:
      return SendConfirmResp();
    case V_PING: {
      Builder b(V_PING, 4);
      return Send(b.Finish());
    }
    case V_OPTQRY:
      return QueryOptions(v);
    case V_PSQRY:
    case V_PSQRYENH:
      return QueryPolicy(v);
    case V_MIGRINS:
    case V_MIGRINSNORM:
      return RefuseMigrationInsert(v);
    case V_MIGRRTRV:
    case V_MIGRRTRVPARTIAL:
      Log("space-management retrieve (0x%X) refused", v.code);
      if (!ops_.empty()) Rollback();
      // Rollback ran only if something was queued, so the flag is cleared here for the other case.
      inTxn_ = false;
      return SendEndTxn(V_ENDTXN, 2, 131);
    case V_FSQRY:
    case V_FSQRYENH:
      return QueryFs(v);
    case V_BACKQRY:
      return QueryBackup(v);
    case V_BACKQRYENH3:
      if (!HasBit(15)) return Fail("enhanced backup query without bit 15", v.code);
      return QueryBackupEnh3(v);
    case V_BACKACTIVEQRY:
      return QueryActive(v);
    case V_BACKQRYGROUPS:
      return QueryGroups(v);
    case V_GROUPHANDLER:
      return GroupHandler(v);
    case V_BACKRENAME:
    case V_BACKRENAMEENH:
      return RenameBackup(v);
    case V_ARCHRENAME:
      return RenameArchive(v);
    case V_ARCHDESCQRY:
      return QueryArchDesc(v);
    case V_PITRECONQRY:
      return QueryPitRecon(v);
    case V_RESTOREQRY:
      return QueryRestarts(v);
    case V_CANCELRESTORE:
      return CancelRestore(v);
    case V_OBJRTRVPARTIAL:
      return RetrievePartial(v);
    case V_AUTHDEF:
    case V_AUTHDEFENH:
      return DefineRule(v);
    case V_AUTHDEL:
      return DeleteRule(v);
    case V_AUTHQRY:
      return QueryRules(v);
    case V_CSQRYSCHEDULES:
      return QuerySchedules(v);
    case V_REGISTERZIR:
      return RegisterAcceptor(v);
    case V_SIGNONASADMIN:
      return SignOnAsAdmin(v);
    case V_PROXYNODEQRY:
      return ProxyQuery(v);
    case V_QRYAUTHNODES:
      return QueryAuthNodes(v);
    case V_QRYREMOTEFS:
      return QueryRemoteFs(v);
    case V_QRYNODES:
      return QueryNodes(v);
    case V_REMOTEREFNDMPBCK:
    case V_REMOTEREFNDMPRST:
      return RemoteRef(v);
    case V_IMAGEOBJRTRV:
      return ImageRetrieve(v);
    case V_REMOTEOPQRY:
      return RemoteQuery(v);
    case V_REMOTEOPCANCEL:
      return RemoteCancel(v);
    case V_OBJECTDESCQRY:
      return QueryObjectDesc(v);
    case V_OBJECTSETQUERY:
      return QueryObjectSets(v);
    case V_OBJECTSETCONTENTSQUERY:
      return QuerySetContents(v);
    case V_FSOBJECTSETQRY:
    case V_OBJECTSETFORFSQUERY:
      return QuerySetFs(v);
    case V_OBJECTDEL:
      return QueueObjectDel(v);
    case V_ARCHQRY:
      return QueryArchive(v);
    case V_ARCHINS:
    case V_ARCHINSNORM:
      return AddInsert(v);
    case V_OBJECTSIGNAL:
      return SignalObjects(v);
    case V_ARCHDEL:
    case V_ARCHUPD:
      return QueueArchiveChange(v);
    case V_OBJRTRV:
    case V_OBJRTRVENH:
      return Retrieve(v);
    case V_FSADD:
    case V_FSUPD:
    case V_FSUPDEX:
    case V_FSUPDENH:
    case V_FSDEL:
      return QueueFsChange(v);
    case V_BACKINS:
    case V_BACKINSENH:
    case V_BACKINSNORM:
    case V_BACKINSNORMENH:
      return AddInsert(v);
    case V_BACKDEL:
    case V_BACKREBIND:
    case V_BACKUPD:
      return QueueBackupChange(v);
    case V_VERUPD:
      return QueuePasswordUpdate(v);
    case V_OPENREG:
      return QueueOpenRegistration(v);
    case V_EVENTLOG:
      // The event goes to the store at once and not into ops_, so it stays logged even when the
      // transaction is rolled back.
      ctx_->store.LogEvent(node_, id_, v.U16(4), v.U8(6), v.Str(14));
      return true;
    case V_ADDPGSCAN:
    case V_UPDATEPGSCAN:
    case V_ADDPLATREL:
    case V_UPDATEPLATREL:
      return QueueReport(v);
    case V_QRYPLATREL:
      return QueryPlatRel(v);
    default:
      return Fail("verb out of sequence inside a transaction", v.code);
  }
}

// The class and copy group named by a normalized insert: the copy group is STANDARD (or
// empty), the class a configured one, "DEFAULT" or empty for the default class.
bool Session::ClassByName(const std::string& cg, const std::string& mc, bool archive, ObjRec* o) {
  const Policy& pol = ctx_->cfg.policy;
  std::string c = Upper(cg), m = Upper(mc);
  const ClassPolicy* cls = m.empty() ? pol.Default() : pol.FindName(m);
  if ((!c.empty() && c != "STANDARD") || !cls) return false;
  // The numbers follow from the class: class 3 gives copy group 5 for a backup and 6 for an
  // archive. When the names do not resolve, the function has returned already and the record is
  // unchanged.
  o->mgmtClass = cls->number;
  o->copyGroup = archive ? Policy::ArchiveCg(cls->number) : Policy::BackupCg(cls->number);
  return true;
}

// Remembers ids for the length of a transaction, so a long run of inserts into one file space asks
// the store once.
uint32_t Session::FsIdNamed(const std::string& name) {
  auto it = fsNamed_.find(name);
  if (it != fsNamed_.end()) return it->second;
  const uint32_t id = ctx_->store.FsIdOf(node_, name);
  // The commit checks the file space again; a name not found is asked each time.
  if (id != 0) fsNamed_.emplace(name, id);
  return id;
}

// Decodes one of the insert forms into a queued operation, then applies the checks common to all
// of them. Most refusals only set txnFail_ and return true: the client is already sending the
// object's data, which must still be read, and it gets the reason from EndTxn. The reference op is
// valid only while ops_ neither grows nor shrinks, so the paths that pop it return at once.
bool Session::AddInsert(const Verb& v) {
  // Built where it is kept: an operation is a large record.
  Op& op = ops_.emplace_back();
  op.kind = Op::BackIns;
  ObjRec& o = op.obj;
  uint64_t sizeEst = 0;
  if (v.code == V_ARCHINS) {
    op.kind = Op::ArchIns;
    o.fsId = v.U32(4);
    o.objType = v.U8(8);
    o.hl = v.Str(9);
    o.ll = v.Str(13);
    o.copyGroup = v.U32(17);
    o.mgmtClass = v.U32(21);
    o.owner = v.Str(25);
    o.descr = v.Str(29);
    o.objInfo = v.Bytes(33);
    sizeEst = v.U32Pair(37);
  } else if (v.code == V_ARCHINSNORM) {
    op.kind = Op::ArchIns;
    if (v.U8(4) == 2 && v.len < 83) {
      ops_.pop_back();
      return Fail("keyed archive insert shorter than its fixed part", v.code);
    }
    // An empty node name stands for the session's own node. Normalized inserts name their node,
    // file space and class, whereas the plain forms carry ready-made numbers and skip these
    // lookups.
    if (!v.Str(5).empty() && Upper(v.Str(5)) != node_) txnFail_ = 2;
    o.fsId = FsIdNamed(v.Str(17));
    if (o.fsId == 0) txnFail_ = 2;
    o.objType = v.U8(21);
    o.hl = v.Str(22);
    o.ll = v.Str(26);
    if (!ClassByName(v.Str(30), v.Str(34), true, &o)) txnFail_ = 2;
    o.owner = v.Str(38);
    o.descr = v.Str(42);
    o.objInfo = v.Bytes(46);
    sizeEst = v.U32Pair(50);
    if (v.U8(4) == 2 && !TakeClientKey(v, 67, &o)) txnFail_ = 2;
  } else if (v.code == V_BACKINS || v.code == V_BACKINSENH) {
    o.fsId = v.U32(4);
    o.objType = v.U8(8);
    o.hl = v.Str(9);
    o.ll = v.Str(13);
    o.copyGroup = v.U32(17);
    o.mgmtClass = v.U32(21);
    o.owner = v.Str(25);
    o.objInfo = v.Bytes(29);
    sizeEst = v.U32Pair(33);
  } else {
    if (!v.Str(5).empty() && Upper(v.Str(5)) != node_) {
      txnFail_ = 2;  // objects of another node
    }
    o.fsId = FsIdNamed(v.Str(17));
    if (o.fsId == 0) txnFail_ = 2;
    o.objType = v.U8(21);
    o.hl = v.Str(22);
    o.ll = v.Str(26);
    if (!ClassByName(v.Str(30), v.Str(34), false, &o)) txnFail_ = 2;
    o.owner = v.Str(38);
    o.objInfo = v.Bytes(42);
    sizeEst = v.U32Pair(46);
    // Version 3 of the enhanced insert carries the object's key.
    if (v.code == V_BACKINSNORMENH && v.U8(4) == 3 && !TakeClientKey(v, 82, &o)) txnFail_ = 2;
  }
  o.sizeEstimate = sizeEst;
  if (sa_) {
    // What an agent stores is marked with its path; strict: only classes with a LAN-free
    // destination for the insert.
    o.path = sa_->conf.name;
    const ClassPolicy* cls = ctx_->cfg.policy.Find(o.mgmtClass);
    // An unknown class number gives a null cls and therefore counts as not LAN-free, so a strict
    // agent refuses it.
    const bool lanfree = cls && (op.kind == Op::ArchIns ? cls->lanfreeArchive : cls->lanfreeBackup);
    if (sa_->conf.strict && !lanfree && txnFail_ == 0) {
      Log("insert of a class without a LAN-free destination refused");
      txnFail_ = 2;
    }
  }
  if (ctx_->cfg.replica) {
    // A replica stores nothing: the transaction ends refused (reason 2).
    if (txnFail_ == 0) txnFail_ = 2;
    openObj_ = static_cast<int>(ops_.size() - 1);  // its data is read and dropped
    return true;
  }
  // The file is opened by the first insert that needs it and then kept for the session's later
  // transactions, so sessions that only read create none.
  if (!content_) {
    content_ = std::make_unique<ContentFile>();
    std::string err;
    if (content_->Open(ctx_->store.Dir(), &err, sa_ ? "lf-" + sa_->conf.name + "-" : std::string("c")) != 0) {
      Log("%s", err.c_str());
      content_.reset();
      txnFail_ = 131;
      ops_.pop_back();
      return true;
    }
    ctx_->guard.Pin(content_->Name(), 0);
    txnContentStart_ = 0;
  }
  // More objects than txnGroupLimit in one transaction: refused at commit with reason 1.
  if (++txnInserts_ > ctx_->cfg.txnGroupLimit && txnFail_ == 0) txnFail_ = 1;
  o.contentFile = content_->Name();
  // Data is appended at the end of the file and one object is open at a time, so the current size
  // is where this object's bytes will begin.
  o.contentOff = content_->Size();
  o.contentLen = 0;
  // The fault table's "server full": the insert is refused with 11 or 12.
  if (const FaultRule* f = Hit("server_full", v.code)) {
    // A rule value of 1 stands for reason 11; other values are used as the reason themselves, so
    // 12 gives 12.
    if (txnFail_ == 0) txnFail_ = static_cast<uint16_t>(f->value == 1 ? 11 : f->value);
  }
  // A restartable restore holds the file space: backups into it wait for its end.
  if (op.kind == Op::BackIns && txnFail_ == 0 && ctx_->store.HasRestart(node_, o.fsId)) txnFail_ = 38;
  // Places the insert in at most one leading role. The begin and close marks are used up by the
  // first backup insert after them, so just that one becomes the leader. Later inserts take the
  // else branch and join as members for as long as grpAdd_ or grpOpen_ is set, possibly both.
  // Archive inserts leave the marks untouched.
  if (op.kind == Op::BackIns) {
    if (grpBegin_) {
      op.beginGroup = -2;
      op.groupType = grpBeginType_;
      grpBegin_ = false;
    } else if (grpClose_ >= 0) {
      // The leader refers to its group by the index of the OPEN, the same index its members carry
      // in memberOfOpen. That is how the commit can match them before any object has an id.
      op.beginGroup = grpClose_;
      op.groupType = grpOpenType_;
      grpClose_ = -1;
    } else if (grpCloseAdd_) {
      op.beginGroup = kLeaderAlone;
      grpCloseAdd_ = false;
    } else {
      if (grpAdd_) {
        op.memberOf = grpAdd_;
        op.memberType = grpAddType_;
      }
      if (grpOpen_ >= 0) op.memberOfOpen = grpOpen_;
    }
  }
  openObj_ = static_cast<int>(ops_.size() - 1);
  return true;
}

void Session::NoSpaceForData() {
  Log("cannot write object data: the transaction is refused for lack of space");
  // Only the first reason is kept. Once it is set, DataVerb stops appending, so a full disk is not
  // tried again for each further data verb.
  if (txnFail_ == 0) txnFail_ = kReasonNoSpace;
}

bool Session::DataVerb(const Verb& v) {
  if (v.bodyTaken) return true;  // already stored by TakeBody
  size_t hdr = v.code == V_DATA ? VB_SHORT_HDR_LEN : VB_EXT_HDR_LEN;
  size_t n = v.len - hdr;
  if (!content_) return true;  // an insert that is refused already (a replica)
  // The start is taken before Append, which moves Size past the new bytes.
  uint64_t start = content_->Size();
  // In a transaction that has already failed the bytes are not written, yet the verb is still
  // accepted so that the client can go on to its EndTxn.
  if (txnFail_ == 0 && content_->Append(v.At(hdr, n), n) != 0) NoSpaceForData();
  RecordData(start, n);
  return true;
}

}  // namespace sv
