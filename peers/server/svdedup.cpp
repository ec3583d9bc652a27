// The data stream of an object being stored: plain data, stream markers, deduplicated
// chunks and the end-of-stream digest; the chunk query.
#include <cstring>

#include "peers/server/svsession.h"
#include "peers/server/svsessutil.h"

namespace sv {

namespace {
std::string PoolOf(const Policy& pol, const Op& op) { return pol.DestinationOf(op.obj.mgmtClass, op.kind == Op::ArchIns); }
}  // namespace

void Session::MakeStructured(Op* op) {
  ObjRec& o = op->obj;
  if (o.structured) return;
  o.structured = true;
  if (o.contentLen) {
    Elem e;
    e.kind = Elem::Data;
    e.file = o.contentFile;
    e.off = o.contentOff;
    e.len = o.contentLen;
    op->elems.push_back(std::move(e));
  }
  o.contentLen = 0;
}

void Session::RecordData(uint64_t start, uint64_t n) {
  Op& op = ops_[static_cast<size_t>(openObj_)];
  op.dataBytes += n;
  dataBytesIn_ += n;
  if (chunkOpen_) {
    Elem& c = op.elems[chunkElem_];
    if (c.len == 0) c.off = start;
    c.len += n;
    return;
  }
  if (!op.obj.structured) {
    op.obj.contentLen += n;
    return;
  }
  if (!op.elems.empty() && op.elems.back().kind == Elem::Data && op.elems.back().off + op.elems.back().len == start) {
    op.elems.back().len += n;
    return;
  }
  Elem e;
  e.kind = Elem::Data;
  e.file = content_->Name();
  e.off = start;
  e.len = n;
  op.elems.push_back(std::move(e));
}

void Session::CloseChunk() {
  if (!chunkOpen_) return;
  chunkOpen_ = false;
  Elem& c = ops_[static_cast<size_t>(openObj_)].elems[chunkElem_];
  // Compressed chunks are kept under the client's digest; uncompressed ones must have the
  // announced length and hash to the digest.  The digest is worked out by the checker's
  // thread from the content file while the session reads on; EndTxn collects the verdicts.
  if (c.len == 0) {
    Log("chunk sent without its bytes");
    if (txnFail_ == 0) txnFail_ = SV_REASON_BAD_CHUNK;
  } else if (!c.a && c.len != c.clen) {
    Log("chunk of %llu bytes does not match its announced length %u", static_cast<unsigned long long>(c.len), c.clen);
    if (txnFail_ == 0) txnFail_ = SV_REASON_BAD_CHUNK;
  } else if (!c.a && txnFail_ == 0) {
    // The checker reads the bytes from the file: what is gathered goes there first.
    if (content_ && content_->Flush() != 0) {
      NoSpaceForData();
      return;
    }
    ChunkChecker::Job j;
    j.path = ctx_->store.Dir() + "/content/" + c.file;
    j.off = c.off;
    j.len = c.len;
    j.sha = c.sha;
    j.elem = chunkElem_;
    checker_.Check(std::move(j));
  }
}

// The digest checks of the transaction's chunks: a chunk that does not hash to its digest
// aborts with 254, before any failure that came after it (the checks were queued while the
// transaction had not failed).
void Session::CollectChunkChecks() {
  std::vector<ChunkChecker::Job> bad = checker_.Wait();
  if (bad.empty()) return;
  Log("chunk of %llu bytes does not hash to its announced digest", static_cast<unsigned long long>(bad[0].len));
  txnFail_ = SV_REASON_BAD_CHUNK;
}

void Session::CloseObject() {
  if (openObj_ < 0) return;
  CloseChunk();
  const Op& op = ops_[static_cast<size_t>(openObj_)];
  // An estimate of 0 announces no data and is not checked.  The stream's own header and
  // framing and a cipher's last blocks come on top of the share (kStreamAllowance).
  constexpr unsigned kStreamAllowance = 64;
  uint64_t est = op.obj.sizeEstimate;
  const unsigned __int128 limit =
      est + static_cast<unsigned __int128>(est) * ctx_->cfg.sizeSlackPercent / 100 + kStreamAllowance;
  if (est && op.dataBytes > limit) {
    Log("object data of %llu bytes exceeds its size estimate %llu", static_cast<unsigned long long>(op.dataBytes),
        static_cast<unsigned long long>(est));
    if (txnFail_ == 0) txnFail_ = SV_REASON_SIZE_ESTIMATE;
  }
}

bool Session::StreamVerb(const Verb& v) {
  const Config& c = ctx_->cfg;
  if (!content_) return true;  // an insert that is refused already (a replica)
  Op& op = ops_[static_cast<size_t>(openObj_)];
  CloseChunk();
  MakeStructured(&op);
  Elem e;
  switch (v.code) {
    case V_STREAMMARKER:
      e.kind = Elem::Marker;
      e.a = v.U8(12);
      break;
    case V_ENDDATASTREAM: {
      if (!HasBit(46)) return Fail("EndDataStream without bit 46", v.code);
      e.kind = Elem::EndStream;
      e.md5 = v.Bytes(15);
      if (e.md5.size() != 16) return Fail("EndDataStream without a 16-byte digest", v.code);
      break;
    }
    case V_DISTDEDUPCHUNK: {
      if (!HasBit(46)) return Fail("DistDedupChunk without bit 46", v.code);
      e.kind = Elem::Chunk;
      e.sha = v.Bytes(19);
      if (e.sha.size() != 20) return Fail("chunk reference without a 20-byte digest", v.code);
      e.clen = v.U32(15);
      e.a = v.U8(23) ? 1 : 0;
      e.sent = v.U8(28) != 0;
      e.pool = PoolOf(c.policy, op);
      if (c.dedupRefuse && txnFail_ == 0) txnFail_ = c.dedupRefuse;
      if (e.sent) {
        e.file = content_->Name();
        e.off = content_->Size();
        txnChunkBytes_ += e.clen;
        // maxDedupTxnSize bounds the chunk bytes one transaction carries.
        if (txnChunkBytes_ > c.maxDedupTxnSize && txnFail_ == 0) {
          Log("chunk bytes of the transaction exceed maxDedupTxnSize");
          txnFail_ = SV_REASON_CHUNK_LIMIT;
        }
        chunkOpen_ = true;
        chunkElem_ = op.elems.size();
      }
      break;
    }
    default:
      return Fail("stream verb out of sequence", v.code);
  }
  op.elems.push_back(std::move(e));
  return true;
}

// The chunk query answers found for a committed chunk of that digest, length and pool
// (dedup_found yes: for every chunk).
bool Session::AnswerChunkQuery(const Verb& v) {
  uint16_t n = 0;
  const unsigned char* sha = v.Field(23, &n);
  std::vector<unsigned char> digest = v.Bytes(23);
  uint32_t clen = v.U32(19);
  bool found = ctx_->cfg.dedupFound || (!digest.empty() && ctx_->store.HasChunk(digest, clen, v.Str(15)));
  if (const FaultRule* f = Hit("chunk_length_wrong", v.code)) clen += static_cast<uint32_t>(f->value);
  Builder b(V_DEDUPCHUNKQRYRESP, 28);
  b.U8(12, 1);
  b.U16(13, 28);
  b.U32(15, clen);
  b.Var(19, sha, n);
  b.U8(23, found ? 1 : 0);
  b.Var(24, nullptr, 0);
  return Send(b.Finish());
}

}  // namespace sv
