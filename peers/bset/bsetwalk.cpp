// A reader of backup-set volumes for bsetdump and the tests.
#include "peers/bset/bsetwalk.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "peers/bset/bsetwriter.h"
#include "peers/server/codec/svrecords.h"
#include "peers/ztape/zteimage.h"

namespace bset {

namespace {

// Reads backup-set volumes back without using the writer's bookkeeping. VolumeStream reduces a
// file or tape image to its stream bytes, and Walk then treats the streams of the volumes as one,
// so a record may start in one volume and end in another. Object records open an entry with its
// own digest and content parser, and later data frames find that entry by object id. Digests are
// completed on each way out of the walk, also after an error.
constexpr uint32_t kFramedData = 0x200;
constexpr size_t kFrameFixed = 51;

// The volumes seen as one stream.
class Stream {
 public:
  // Keeps a reference, so the volumes must outlive the stream. Sizes 100, 0 and 50 give starts 0,
  // 100 and 100 and a total of 150.
  explicit Stream(const std::vector<std::vector<unsigned char>>& v) : v_(v) {
    uint64_t at = 0;
    for (const auto& b : v_) {
      starts_.push_back(at);
      at += b.size();
    }
    total_ = at;
  }
  uint64_t Total() const { return total_; }
  uint32_t VolumeOf(uint64_t off) const {
    // The last volume that starts at or before off: empty volumes before it share its start.
    size_t i = static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), off) - starts_.begin());
    // The index of the first later start equals the volume number counted from 1. With starts 0,
    // 100 and 100, offset 99 is in volume 1 and offset 100 in volume 3.
    return static_cast<uint32_t>(i == 0 ? 1 : i);
  }
  // Copies n bytes from off; false past the end.
  bool Get(uint64_t off, size_t n, unsigned char* out) const {
    // Subtracting instead of adding n to off keeps the test free of overflow.
    if (off > total_ || n > total_ - off) return false;
    for (size_t i = 0; i < v_.size() && n; i++) {
      const uint64_t s = starts_[i], e = s + v_[i].size();
      // Skips volumes that end before off, empty ones included.
      if (off >= e) continue;
      size_t k = static_cast<size_t>(std::min<uint64_t>(n, e - off));
      std::memcpy(out, v_[i].data() + (off - s), k);
      out += k;
      off += k;
      n -= k;
    }
    return n == 0;
  }

 private:
  const std::vector<std::vector<unsigned char>>& v_;
  std::vector<uint64_t> starts_;
  uint64_t total_ = 0;
};

}  // namespace

int VolumeStream(const std::vector<unsigned char>& file, bool tape, std::vector<unsigned char>* out, std::string* why) {
  out->clear();
  if (!tape) {
    *out = file;
    return 0;
  }
  size_t pos = 0;
  zte::Entry e;
  size_t next = 0;
  // Only peeks: pos stays at 0, so an image without a label has its first block read again as data
  // below.
  if (zte::ReadEntry(file.data(), file.size(), pos, &e, &next, why) != 0) return 1;
  if (e.kind == zte::Entry::Record && e.length == 80 && zte::FromEbcdic(file.data() + e.dataOffset, 4) == "VOL1") {
    // The label group ends with the first tape mark.
    for (;;) {
      if (zte::ReadEntry(file.data(), file.size(), pos, &e, &next, why) != 0) return 1;
      pos = next;
      if (e.kind == zte::Entry::Mark) break;
      if (e.kind == zte::Entry::EndOfData) {
        *why = "the label group has no tape mark";
        return 1;
      }
    }
  }
  for (;;) {
    if (zte::ReadEntry(file.data(), file.size(), pos, &e, &next, why) != 0) return 1;
    // A tape mark or the end of data closes the stream, so the trailer labels behind the mark are
    // not taken for data.
    if (e.kind != zte::Entry::Record) return 0;
    out->insert(out->end(), file.begin() + static_cast<long>(e.dataOffset),
                file.begin() + static_cast<long>(e.dataOffset + e.length));
    pos = next;
  }
}

int Walk(const std::vector<std::vector<unsigned char>>& volumes, std::vector<WalkRecord>* recs,
         std::vector<WalkObject>* objs, bool keepData, std::string* why) {
  Stream s(volumes);
  // Index into objs and mds, which grow together; objs must therefore be empty on entry. If an id
  // comes twice, later frames go to the newer object.
  std::map<uint64_t, size_t> byId;
  struct Md {
    EVP_MD_CTX* c;
    // Parser state has to last between frames, since a data header or block may be split over two
    // of them.
    StreamContent content;
    ~Md() { EVP_MD_CTX_free(c); }
  };
  std::vector<std::unique_ptr<Md>> mds;
  std::vector<unsigned char> buf;
  auto finish = [&]() {
    for (size_t i = 0; i < objs->size() && i < mds.size(); i++) {
      unsigned char md5[16];
      unsigned int n = 0;
      EVP_DigestFinal_ex(mds[i]->c, md5, &n);
      (*objs)[i].md5 = HexOf(md5, n);
    }
  };
  uint64_t off = 0;
  while (off < s.Total()) {
    unsigned char h[VB_EXT_HDR_LEN];
    const uint64_t left = s.Total() - off;
    // The short header is read first because the last record may be smaller than an extended
    // header. Byte 2 then tells whether the longer one must be fetched.
    if (left < VB_SHORT_HDR_LEN || !s.Get(off, VB_SHORT_HDR_LEN, h)) {
      *why = "the stream ends inside a record header at offset " + std::to_string(off);
      finish();
      return 1;
    }
    if (h[3] != VB_MAGIC) {
      *why = "the record at offset " + std::to_string(off) + " is no verb";
      finish();
      return 1;
    }
    size_t hdr = h[2] == VB_EXT_MARK ? VB_EXT_HDR_LEN : VB_SHORT_HDR_LEN;
    if (left < hdr || !s.Get(off, hdr, h)) {
      *why = "the stream ends inside a record header at offset " + std::to_string(off);
      finish();
      return 1;
    }
    sv::Frame f;
    if (sv::ParseHeader(h, hdr, true, &f) != 0) {
      *why = "the record at offset " + std::to_string(off) + " has a length outside the verb limits";
      finish();
      return 1;
    }
    // Checked before the buffer is sized, so a false length cannot make it larger than the bytes
    // left.
    if (f.len > left) {
      *why = "the stream ends inside the record at offset " + std::to_string(off);
      finish();
      return 1;
    }
    buf.resize(f.len);
    s.Get(off, f.len, buf.data());
    recs->push_back({f.code, off, s.VolumeOf(off), f.len});
    if (f.code == sv::V_OBJECTINSNORM) {
      sv::Verb v;
      if (sv::RecordView(buf.data(), f.len, &v)) {
        WalkObject o;
        o.id = v.U32Pair(83);
        o.type = v.U8(35);
        o.fs = v.Str(26);
        o.hl = v.Str(36);
        o.ll = v.Str(40);
        byId[o.id] = objs->size();
        objs->push_back(std::move(o));
        auto md = std::make_unique<Md>();
        md->c = EVP_MD_CTX_new();
        EVP_DigestInit_ex(md->c, EVP_md5(), nullptr);
        mds.push_back(std::move(md));
      }
    } else if (f.code == kFramedData && f.len >= kFrameFixed) {
      // The id sits in two four-byte halves, high half first, at the places where the writer's
      // FrameHeader puts them.
      uint64_t id = uint64_t{GetFour(buf.data() + 23)} << 32 | GetFour(buf.data() + 27);
      auto it = byId.find(id);
      // Frames of an id not seen before still count as records but add to no object.
      if (it != byId.end()) {
        WalkObject& o = (*objs)[it->second];
        Md& md = *mds[it->second];
        md.content.Feed(buf.data() + kFrameFixed, f.len - kFrameFixed, [&](const unsigned char* c, size_t k) {
          o.bytes += k;
          EVP_DigestUpdate(md.c, c, k);
        });
        // Keeps the raw frame bytes, while the count and digest above cover only what the content
        // parser passes on.
        if (keepData) o.data.insert(o.data.end(), buf.begin() + kFrameFixed, buf.end());
      }
    }
    off += f.len;
  }
  finish();
  return 0;
}

}  // namespace bset
