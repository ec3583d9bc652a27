// A range of an object's data for a partial retrieve, out of a stored stream that is
// compressed or deduplicated: the stream is decoded here (the object's LZW expansion,
// each compressed chunk's own), its header and structured framing are taken off, and
// only the application's bytes of the range go out, in PartialObjDataEnh verbs.  A
// stream enciphered by the client is refused: its key never reaches the server.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include "peers/server/svsession.h"
#include "peers/server/svsessutil.h"
#include "shared/compress/cmlzw.h"

namespace sv {

namespace {

// Bytes pushed from one stage of the decoding into the next: false ends the decoding
// (the range is complete, or the stream cannot be decoded).
using Sink = std::function<bool(const unsigned char*, size_t)>;

enum : uint8_t { kMarker = 0x80, kChunkedCompr = 3, kFramingType = 2 };
constexpr uint64_t kOpenSegment = ~0ull;
constexpr size_t kReadBlock = 256 * 1024;

// Why the decoding stopped early.
struct Outcome {
  bool done = false;  // the range is complete
  uint8_t reason = 0; // else the object's end reason
  const char* why = nullptr;
  bool Failed(uint8_t r, const char* w) {
    reason = r;
    why = w;
    return false;
  }
};

// An LZW expansion between two stages.
class Expand {
 public:
  Expand(Sink next, Outcome* out) : next_(std::move(next)), out_(out), buf_(64 * 1024) {
    x_ = cmNewExpansion();
    if (x_ && x_->cmInitExpand(x_, CM_LZW_MAX_EXP_BITS) != 0) {
      cmDeleteExpansion(x_);
      x_ = nullptr;
    }
  }
  ~Expand() { cmDeleteExpansion(x_); }
  Expand(const Expand&) = delete;
  Expand& operator=(const Expand&) = delete;

  bool Push(const unsigned char* p, size_t n) { return n == 0 || Run(p, n); }
  // No more input: what the expander holds comes out.
  bool Finish() { return Run(nullptr, 0); }

 private:
  bool Run(const unsigned char* p, size_t n) {
    if (raw_) return !p || next_(p, n);
    if (ended_) return true;
    if (!x_) return out_->Failed(SV_REASON_INVENTORY, "no expander");
    for (;;) {
      uint32_t act = 0;
      int32_t status = 0;
      const int rc = x_->cmExpandData(x_, p, static_cast<uint32_t>(n), buf_.data(), static_cast<uint32_t>(buf_.size()),
                                      &act, &status);
      if (rc == 121) {
        ended_ = true;
        return true;
      }
      if (rc == 129 && p && !started_) {
        // Declared compressed but not: the bytes go on as they are.
        raw_ = true;
        return next_(p, n);
      }
      if (rc != 0) return out_->Failed(SV_REASON_INVENTORY, "the stored compressed data cannot be expanded");
      started_ = true;
      if (status == CM_OUTPUT_FULL) {
        if (act && !next_(buf_.data(), act)) return false;
        continue;
      }
      return true;  // all input taken; its output stays in buf_ until it fills
    }
  }

  Sink next_;
  Outcome* out_;
  std::vector<unsigned char> buf_;
  cmExpand_t* x_ = nullptr;
  bool raw_ = false, ended_ = false, started_ = false;
};

// Takes the structured framing off: the type byte, then segments behind 9-byte headers.
class Unframe {
 public:
  Unframe(Sink next, Outcome* out) : next_(std::move(next)), out_(out) {}
  bool Push(const unsigned char* p, size_t n) {
    while (n) {
      if (!typeSeen_) {
        if (p[0] != kFramingType) return out_->Failed(SV_REASON_INVENTORY, "the stored framing is not of type 2");
        typeSeen_ = true;
        ++p;
        --n;
        continue;
      }
      if (remaining_ == 0) {
        const size_t k = std::min(n, sizeof hdr_ - have_);
        std::memcpy(hdr_ + have_, p, k);
        have_ += k;
        p += k;
        n -= k;
        if (have_ < sizeof hdr_) return true;
        have_ = 0;
        remaining_ = GetEight(hdr_ + 1);
        continue;
      }
      const size_t k = remaining_ == kOpenSegment ? n : static_cast<size_t>(std::min<uint64_t>(n, remaining_));
      if (!next_(p, k)) return false;
      if (remaining_ != kOpenSegment) remaining_ -= k;
      p += k;
      n -= k;
    }
    return true;
  }

 private:
  Sink next_;
  Outcome* out_;
  bool typeSeen_ = false;
  unsigned char hdr_[9] = {};
  size_t have_ = 0;
  uint64_t remaining_ = 0;
};

// The object's data header: the stream type, or the marker and its 10 (9) header bytes.
// What follows goes to the framing, through an expansion when the header says so.
class Header {
 public:
  Header(Unframe* frame, Outcome* out) : frame_(frame), out_(out) {}
  bool Push(const unsigned char* p, size_t n) {
    while (n && !decided_) {
      hdr_[have_++] = *p++;
      --n;
      if (hdr_[0] != kMarker) {
        if (!Decide(hdr_[0] != 0)) return false;
      } else if (have_ >= 2 && have_ == HeaderLen()) {
        if (hdr_[1] >= 6) return out_->Failed(SV_REASON_INVENTORY, "unknown data header version");
        // The cipher's type: a client-enciphered stream cannot be decoded here.
        if (hdr_[3] != 0) return out_->Failed(SV_REASON_RANGE_ENCIPHERED, "the stored stream is enciphered by the client");
        if (!Decide(hdr_[2] != 0 && hdr_[2] != kChunkedCompr)) return false;
      }
    }
    if (!n) return true;
    return expand_ ? expand_->Push(p, n) : frame_->Push(p, n);
  }
  bool Finish() { return !expand_ || expand_->Finish(); }
  bool Decided() const { return decided_; }

 private:
  size_t HeaderLen() const { return hdr_[1] <= 3 ? 10 : 11; }
  bool Decide(bool compressed) {
    decided_ = true;
    if (compressed) expand_ = std::make_unique<Expand>([f = frame_](const unsigned char* q, size_t k) {
      return f->Push(q, k);
    }, out_);
    return true;
  }

  Unframe* frame_;
  Outcome* out_;
  unsigned char hdr_[11] = {};
  size_t have_ = 0;
  bool decided_ = false;
  std::unique_ptr<Expand> expand_;
};

}  // namespace

// BeginObjData, the application's bytes [from, to) of the object in PartialObjDataEnh
// verbs, EndObjData: reason 0, 5 when the range holds nothing, 20 for a stream the client
// enciphered, 131 for one that cannot be read or decoded.
bool Session::SendDecodedRange(const ObjRec& o, uint64_t from, uint64_t to) {
  Builder bb(V_BEGINOBJDATA, 12);
  bb.U32(4, static_cast<uint32_t>(o.id >> 32));
  bb.U32(8, static_cast<uint32_t>(o.id));
  if (!Send(bb.Finish())) return false;
  const size_t room = (reader_.largeBuffers ? VB_MAX_LEN_LARGE : VB_MAX_LEN) - VB_EXT_HDR_LEN;
  std::vector<unsigned char>& out = dataOut_;
  out.assign(VB_EXT_HDR_LEN, 0);
  bool sendFailed = false;
  uint64_t pos = 0, sentBytes = 0;
  auto flush = [&] {
    if (out.size() == VB_EXT_HDR_LEN) return true;
    WriteHeader(out.data(), V_PARTIALOBJDATAENH, static_cast<uint32_t>(out.size()));
    const size_t n = out.size() - VB_EXT_HDR_LEN;
    if (!Send(out)) return false;
    restoreBytesOut_ += n;
    sentBytes += n;
    out.assign(VB_EXT_HDR_LEN, 0);
    return true;
  };
  Outcome oc;
  // The application's bytes: those inside the range go out.
  Sink app = [&](const unsigned char* p, size_t n) {
    const uint64_t a = std::max(pos, from), b = std::min(pos + n, to);
    for (uint64_t i = a; i < b;) {
      const size_t k = static_cast<size_t>(std::min<uint64_t>(b - i, room - (out.size() - VB_EXT_HDR_LEN)));
      out.insert(out.end(), p + (i - pos), p + (i - pos) + k);
      i += k;
      if (out.size() - VB_EXT_HDR_LEN == room && !flush()) {
        sendFailed = true;
        return false;
      }
    }
    pos += n;
    if (pos >= to) oc.done = true;
    return !oc.done;
  };
  Unframe frame(app, &oc);
  Header head(&frame, &oc);
  // The stored stream as spans: the content, or the elements' data and chunks.
  struct Span {
    std::string file;
    uint64_t off, len;
    bool compressed;
  };
  std::vector<Span> spans;
  if (!o.structured) {
    spans.push_back({o.contentFile, o.contentOff, o.contentLen, false});
  } else {
    for (const Elem& e : ctx_->store.Elements(o.id)) {
      ChunkRec ch;
      if (e.kind == Elem::Data) {
        spans.push_back({e.file, e.off, e.len, false});
      } else if (e.kind == Elem::Chunk) {
        if (!ctx_->store.GetChunk(e.sha, e.clen, e.pool, &ch)) {
          oc.Failed(SV_REASON_INVENTORY, "a chunk is missing from the chunk store");
          break;
        }
        spans.push_back({ch.file, ch.off, ch.len, ch.compressed != 0});
      }
    }
  }
  std::vector<unsigned char> block(kReadBlock);
  bool going = oc.why == nullptr;
  for (const Span& pc : spans) {
    if (!going) break;
    std::unique_ptr<Expand> chunk;
    if (pc.compressed)
      chunk = std::make_unique<Expand>([&head](const unsigned char* q, size_t k) { return head.Push(q, k); }, &oc);
    for (uint64_t done = 0; going && done < pc.len;) {
      const size_t k = static_cast<size_t>(std::min<uint64_t>(block.size(), pc.len - done));
      if (stored_.Read(ctx_->store.Dir(), pc.file, pc.off + done, block.data(), k) != 0) {
        going = oc.Failed(SV_REASON_INVENTORY, "the stored data cannot be read");
        break;
      }
      going = chunk ? chunk->Push(block.data(), k) : head.Push(block.data(), k);
      done += k;
    }
    if (going && chunk) going = chunk->Finish();
  }
  if (going) head.Finish();
  if (sendFailed || !flush()) return false;
  uint8_t reason = oc.why && !oc.done ? oc.reason : 0;
  if (oc.why && !oc.done)
    Log("range of %s%s (object %llu) not sent: %s", o.hl.c_str(), o.ll.c_str(), static_cast<unsigned long long>(o.id),
        oc.why);
  else if (sentBytes == 0)
    reason = 5;
  Builder be(V_ENDOBJDATA, 13);
  be.U32(4, static_cast<uint32_t>(o.id >> 32));
  be.U32(8, static_cast<uint32_t>(o.id));
  be.U8(12, reason);
  return Send(be.Finish());
}

}  // namespace sv
