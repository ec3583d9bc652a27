// The backup-set volume writer.
#include "peers/bset/bsetwriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "peers/server/codec/svverb.h"
#include "peers/ztape/zteimage.h"

namespace bset {

namespace {

// Turns sets of members into a stream of records, cuts that stream into file or tape volumes and
// writes a manifest of what it holds. WriteSets first lists the records with their lengths, then
// settles offsets and volume ends, fills in the tables that refer to those offsets, and only then
// creates files. Object data is produced frame by frame while writing, so just the lengths need to
// be known beforehand. Sink takes the finished bytes and handles volume changes, labels and tape
// blocks. StreamContent finds the plain content inside the framed data, for the manifest here and
// for the reader.
constexpr uint32_t kFramedData = 0x200, kEndFramedData = 0x300, kObjectSetTocIndex = 0x1300, kObjectSetVol = 0x1800,
                   kObjectSetMtoc = 0x1900, kObjectSetMtocIndex = 0x1A00;
// Bytes of a data frame before its data, verb header included; FrameHeader fills them.
constexpr size_t kFrameFixed = 51;
// The bytes that mark a Unicode text at the end of a table-of-contents file-space name.
constexpr unsigned char kUnicodeTag[8] = {0x01, 0xFF, 0xFE, 0x11, 0xFF, 0xFF, 0xFF, 0xFE};

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Digits only, because strtoull would also take a sign or blanks; errno catches values of twenty
// digits beyond 64 bits. *out is left alone on failure.
bool Number(const std::string& s, uint64_t max, uint64_t* out) {
  if (s.empty() || s.size() > 20 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  unsigned long long v = std::strtoull(s.c_str(), nullptr, 10);
  if (errno || v > max) return false;
  *out = v;
  return true;
}

// The SplitMix64 step as a pure function: with no running state, any word of a seeded sequence can
// be computed directly.
uint64_t SplitMix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// One record of the stream: whole bytes, or a frame of an object's data.
struct Rec {
  uint32_t code = 0;
  // Bytes the record takes in the stream. For a frame it is set long before the bytes exist, and
  // the offsets rest on it.
  uint64_t len = 0;
  std::vector<unsigned char> bytes;  // empty for a frame
  // A frame: the member, its piece, the range within the piece.
  int set = -1, member = -1, piece = -1;
  // Counts from the start of the piece's head, not from its content.
  uint64_t pieceOff = 0;
  // Starts at 1 for each member and runs on across its pieces.
  uint32_t seqNo = 0;
  // Position within all the framed data of the member, heads included.
  uint64_t objOff = 0;
  bool tocEntry = false;  // an ObjectSetTOC whose volume, offset and ordinal are filled later
  int tocOf = -1;         // record index of the member's ObjectInsNorm
  // Place of the member in its set's table, from 1.
  uint32_t ordinal = 0;
  bool badMagic = false;
};

// Gives 0 when the header does not parse, so a caller's odd record can still be listed.
uint32_t CodeOf(const std::vector<unsigned char>& v) {
  sv::Frame f;
  return sv::ParseHeader(v.data(), v.size(), true, &f) == 0 ? f.code : 0;
}

// A checked view of a record (the writer's own and the caller's).
bool View(const std::vector<unsigned char>& v, sv::Verb* out) { return sv::RecordView(v.data(), v.size(), out); }

// The volume, ordinal and stream offset are not known yet; WriteSets patches them into the
// finished bytes, which keeps the length unchanged.
std::vector<unsigned char> TocEntryRec(const Member& m, const std::vector<unsigned char>& setHeader) {
  const sv::ObjRec& o = m.obj;
  const sv::FsRec& fs = m.ctx.fs;
  sv::Builder b(sv::V_OBJECTSETTOC, 170);
  b.U8(12, 3);
  b.U8(13, 0);
  b.Var(14, o.node);
  b.Var(18, m.ctx.platform);
  b.Var(22, m.ctx.domain);
  std::string fsName = fs.name;
  // The length is passed explicitly, so the tag goes in as eight raw bytes without a terminator.
  if (m.unicode) fsName.append(reinterpret_cast<const char*>(kUnicodeTag), sizeof kUnicodeTag);
  b.Var(26, fsName);
  b.Var(30, fs.type);
  const bool fsEntry = o.objType == 8;
  // Only a file-space entry carries this field, and at most 513 bytes of it.
  b.Var(38, fsEntry ? fs.info.data() : nullptr, fsEntry ? std::min<size_t>(fs.info.size(), 513) : 0);
  b.U8(42, fs.delim ? fs.delim : '/');
  b.U8(43, o.objType);
  b.Var(44, o.hl);
  b.Var(48, o.ll);
  b.Var(52, o.objInfo.data(), o.objInfo.size());
  if (fsEntry) {
    b.U32(70, static_cast<uint32_t>(fs.occupancy >> 32));
    b.U32(74, static_cast<uint32_t>(fs.occupancy));
    b.U32(78, static_cast<uint32_t>(fs.capacity >> 32));
    b.U32(82, static_cast<uint32_t>(fs.capacity));
  }
  b.Bytes(86, o.insDate.data(), 7);
  b.U32(93, static_cast<uint32_t>(o.id >> 32));
  b.U32(97, static_cast<uint32_t>(o.id));
  b.Var(126, nullptr, 0);
  b.Var(130, std::string("STANDARD"));
  b.Var(134, m.ctx.className);
  b.U32(138, static_cast<uint32_t>(o.contentLen >> 32));
  b.U32(142, static_cast<uint32_t>(o.contentLen));
  (void)setHeader;
  return b.Finish();
}

// The length does not depend on the value. WriteSets relies on that when it copies the real record
// over a placeholder made with 0.
std::vector<unsigned char> IndexRec(uint32_t code, uint64_t v) {
  sv::Builder b(code, 36);
  b.U32(12, static_cast<uint32_t>(v >> 32));
  b.U32(16, static_cast<uint32_t>(v));
  return b.Finish();
}

// Grows with the number and length of the names, which is why the offsets after it must be
// computed again whenever the list changes.
std::vector<unsigned char> VolRec(Dev dev, const std::vector<std::string>& names) {
  sv::Builder b(kObjectSetVol, 29);
  b.U8(12, 1);
  b.Var(17, std::string(dev == Dev::Tape ? "TAPE" : "FILE"));
  b.U32(21, static_cast<uint32_t>(names.size()));
  b.Var(25, sv::JoinComma(names));
  return b.Finish();
}

// The master table-of-contents entry of a set, from its header's fields.
std::vector<unsigned char> MtocRec(const std::vector<unsigned char>& header, uint32_t setVol, uint64_t setPos,
                                   uint32_t tocVol, uint64_t tocPos) {
  // The result of the view is not tested here: WriteSets has already refused headers that do not
  // parse. The record's length depends on the header's texts alone, so filling in positions later
  // moves nothing.
  sv::Verb h;
  View(header, &h);
  sv::Builder b(kObjectSetMtoc, 77);
  b.U8(12, 1);
  b.Var(17, h.Str(13));
  b.Var(21, h.Str(17));
  b.Var(25, h.Str(25));
  b.U8(29, h.U8(29));
  b.U8(30, h.U8(30));
  b.U8(31, h.U8(82));
  b.Var(32, h.Str(35));
  // The date takes bytes 51 to 57, so the header must hold at least 58.
  if (h.len >= 58) b.Bytes(36, h.p + 51, 7);
  b.U32(43, h.U32(58));
  b.U32(47, h.U32(62));
  b.U8(51, h.U8(83));
  b.U32(61, setVol);
  b.U32(65, static_cast<uint32_t>(setPos));
  b.U32(69, tocVol);
  b.U32(73, static_cast<uint32_t>(tocPos));
  return b.Finish();
}

// h needs room for kFrameFixed bytes, and len counts those plus the data. Clearing first gives the
// fields not named here a value of 0.
void FrameHeader(unsigned char* h, uint32_t len, uint32_t seqNo, uint64_t id, uint64_t objOff) {
  std::memset(h, 0, kFrameFixed);
  sv::WriteHeader(h, kFramedData, len);
  h[12] = 1;
  SetFour(h + 15, seqNo);
  SetFour(h + 19, 0);  // crc
  SetFour(h + 23, static_cast<uint32_t>(id >> 32));
  SetFour(h + 27, static_cast<uint32_t>(id));
  SetFour(h + 31, 0);  // blockPos
  SetFour(h + 35, static_cast<uint32_t>(objOff));
}

// reason: 0 after the object's data, 5 (no more data) for an object without any, as the
// server's own restore ends one, so that a restore still makes a directory or an empty file.
std::vector<unsigned char> EndFrameRec(uint32_t seqNo, uint64_t id, uint64_t objOff, uint8_t reason) {
  sv::Builder b(kEndFramedData, 52);
  b.U8(12, 1);
  b.U32(15, seqNo);
  b.U8(23, reason);
  b.U32(24, static_cast<uint32_t>(id >> 32));
  b.U32(28, static_cast<uint32_t>(id));
  b.U32(36, static_cast<uint32_t>(objOff));
  return b.Finish();
}

// Writes the stream into volumes: plain files, or tape images with labels and blocks.
class Sink {
 public:
  // ends must rise and finish with the length of the whole stream. The options are held by
  // reference and must outlive the sink.
  Sink(const Options& o, std::string dir, std::string prefix, std::vector<uint64_t> ends, std::string setName)
      : o_(o), dir_(std::move(dir)), prefix_(std::move(prefix)), ends_(std::move(ends)), setName_(std::move(setName)) {}
  // Closes the descriptor without flushing a block or writing trailers; a complete volume needs
  // Close.
  ~Sink() { CloseFd(); }
  // Appends stream bytes, moving to the next volume at each end.
  bool Put(const unsigned char* p, size_t n) {
    // With ends 100 and 250, a first call of 120 bytes puts 100 in volume 1, finishes it, and puts
    // 20 in volume 2. The caller must not pass more than the last end in total: the room would be
    // 0 and the loop would not advance.
    while (n) {
      // A volume is created when its first byte arrives. Open also raises vol_, which makes the
      // index on the next line valid.
      if (fd_ < 0 && !Open()) return false;
      uint64_t room = ends_[vol_ - 1] - pos_;
      size_t k = static_cast<size_t>(std::min<uint64_t>(room, n));
      if (!Data(p, k)) return false;
      p += k;
      n -= k;
      pos_ += k;
      // The last volume stays open at its end and is left to Close.
      if (pos_ == ends_[vol_ - 1] && vol_ < ends_.size() && !Finish()) return false;
    }
    return true;
  }
  bool Close() { return fd_ < 0 || Finish(); }
  const std::vector<std::string>& Created() const { return created_; }
  std::string err;

 private:
  bool Open() {
    vol_++;
    std::string name = VolumeName(prefix_, o_.dev, static_cast<unsigned>(vol_));
    // O_EXCL refuses a file that appeared after WriteSets looked for existing names, and
    // O_NOFOLLOW refuses a symbolic link.
    fd_ = open((dir_ + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
      err = "cannot create " + name + ": " + std::strerror(errno);
      return false;
    }
    // Noted only once the file is ours, so the cleanup after a failure cannot remove one that was
    // there before.
    created_.push_back(name);
    img_ = std::make_unique<zte::ImageWriter>(fd_);
    if (o_.dev == Dev::Tape && !Labels(true)) return false;
    // The junk goes through Data and not Put, so pos_ does not count it and the stream offsets in
    // the manifest stay as planned.
    if (o_.corruptVolume == vol_) {
      unsigned char junk[64];
      std::memset(junk, 0xEE, sizeof junk);
      if (!Data(junk, sizeof junk)) return false;
    }
    return true;
  }
  bool Data(const unsigned char* p, size_t n) {
    if (o_.dev == Dev::File) return WriteAll(p, n);
    while (n) {
      // A block collects bytes over several calls. With a block size of 100, 250 bytes write two
      // blocks and leave 50 waiting for more data or for Finish.
      size_t k = std::min<size_t>(n, o_.blockSize - block_.size());
      block_.insert(block_.end(), p, p + k);
      p += k;
      n -= k;
      if (block_.size() == o_.blockSize && !FlushBlock()) return false;
    }
    return true;
  }
  bool FlushBlock() {
    // Nothing pending must not produce a tape record of length 0.
    if (block_.empty()) return true;
    bool ok = img_->Record(block_.data(), block_.size());
    block_.clear();
    if (!ok) err = "cannot write a tape block";
    return ok;
  }
  bool WriteAll(const unsigned char* p, size_t n) {
    while (n) {
      ssize_t w = write(fd_, p, n);
      // An interrupted write is tried again; a short one continues from where it stopped.
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        err = std::string("cannot write a volume: ") + std::strerror(errno);
        return false;
      }
      p += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  }
  bool Label(const std::string& text) {
    unsigned char b[80];
    zte::ToEbcdic(text, b, sizeof b);
    return img_->Record(b, sizeof b);
  }
  // Pads with blanks or cuts, so the result has exactly n characters.
  static std::string Field(std::string s, size_t n) {
    s.resize(n, ' ');
    return s;
  }
  // The header group (start) or the trailer group of a tape volume.
  bool Labels(bool start) {
    const bool last = vol_ == ends_.size();
    char serial[16];
    // Volume 12 gives BS0012. The remainder keeps the number at four digits.
    snprintf(serial, sizeof serial, "BS%04u", static_cast<unsigned>(vol_ % 10000));
    char blk[8];
    // The field has five digits, so a larger block size is written as 00000.
    snprintf(blk, sizeof blk, "%05u", o_.blockSize > 99999 ? 0u : o_.blockSize);
    const std::string h1 = Field(setName_, 17), h2 = std::string("U") + blk;
    bool ok = true;
    if (start) {
      // Without labels the tape starts with data, so there is no mark to write either.
      if (o_.labels == Labels::None) return true;
      ok = Label("VOL1" + std::string(serial));
      if (o_.labels != Labels::Vol1Only) {
        ok = ok && Label("HDR1" + h1) && Label("HDR2" + h2);
        if (o_.labels == Labels::Uhl1) ok = ok && Label("UHL1");
        if (o_.labels == Labels::BadUhl1) ok = ok && Label("XXX1");
      }
      // The comma expression stores the message and then yields false.
      return (ok && img_->Mark()) || (err = "cannot write the labels", false);
    }
    // This mark ends the data and is written even on a tape without labels, as are the two marks
    // and the end of data below.
    ok = img_->Mark();
    // EOV tells that the set goes on in another volume, EOF that this is the last one.
    if (o_.labels != Labels::None && o_.labels != Labels::Vol1Only)
      ok = ok && Label((last ? "EOF1" : "EOV1") + h1) && Label((last ? "EOF2" : "EOV2") + h2);
    ok = ok && img_->Mark() && img_->Mark() && img_->EndOfData();
    if (!ok) err = "cannot write the trailer labels";
    return ok;
  }
  bool Finish() {
    bool ok = true;
    // The partly filled block has to go out before the trailer, or its data would land behind the
    // closing mark.
    if (o_.dev == Dev::Tape) ok = FlushBlock() && Labels(false);
    if (ok && fsync(fd_) != 0) {
      err = "cannot sync a volume";
      ok = false;
    }
    CloseFd();
    return ok;
  }
  void CloseFd() {
    if (fd_ >= 0) close(fd_);
    // Makes a second close harmless and tells Put to open the next volume.
    fd_ = -1;
  }

  const Options& o_;
  std::string dir_, prefix_;
  std::vector<uint64_t> ends_;  // stream offset at which each volume ends
  std::string setName_;
  // Number of the volume opened last, from 1; 0 before the first.
  size_t vol_ = 0;
  // Offset in the stream, not in the file: labels and junk bytes are not part of it.
  uint64_t pos_ = 0;
  int fd_ = -1;
  std::unique_ptr<zte::ImageWriter> img_;
  std::vector<unsigned char> block_;
  std::vector<std::string> created_;
};

}  // namespace

// The result contains no blank, so manifest lines can be split at blanks. An empty name becomes
// "-", and a name that is just "-" becomes "%2D" to stay distinct from it; "a b" becomes "a%20b".
std::string EscapeName(const std::string& s) {
  if (s.empty()) return "-";
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (c > 0x20 && c < 0x7F && c != '%' && !(c == '-' && s.size() == 1)) out.push_back(static_cast<char>(c));
    else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::string HexOf(const unsigned char* p, size_t n) {
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    s.push_back(hex[p[i] >> 4]);
    s.push_back(hex[p[i] & 15]);
  }
  return s;
}

// Keys and values are matched without regard to case. After an error the options may be partly
// changed, as with cut, whose old list is dropped before the new one is checked.
int SetOption(const std::string& keyIn, const std::string& value, Options* o, std::string* err) {
  const std::string key = Lower(keyIn), v = Lower(value);
  uint64_t n = 0;
  auto bad = [&](const std::string& why) {
    *err = why;
    return 3;
  };
  if (key == "devclass") {
    if (v == "file") o->dev = Dev::File;
    else if (v == "tape") o->dev = Dev::Tape;
    else return bad("devclass is file or tape");
  } else if (key == "volsize") {
    if (!Number(v, ~0ull, &n) || n < 64) return bad("volsize is a byte count of at least 64");
    o->volSize = n;
  } else if (key == "cut") {
    o->cuts.clear();
    size_t p = 0;
    // The test includes the end of the string so that a trailing comma is seen: "10," yields an
    // empty second item, which Number refuses.
    while (p <= v.size()) {
      size_t c = v.find(',', p);
      std::string item = v.substr(p, c == std::string::npos ? std::string::npos : c - p);
      // Each offset must be above the one before it, since equal or falling cuts would ask for
      // empty or negative volumes.
      if (!Number(item, ~0ull, &n) || n == 0 || (!o->cuts.empty() && n <= o->cuts.back()) || o->cuts.size() >= 9999)
        return bad("cut is a rising list of stream offsets");
      o->cuts.push_back(n);
      if (c == std::string::npos) break;
      p = c + 1;
    }
  } else if (key == "blocksize") {
    if (!Number(v, zte::kMaxRecord, &n) || n < 80) return bad("blocksize is 80 to 1048576 bytes");
    o->blockSize = static_cast<uint32_t>(n);
  } else if (key == "labels") {
    if (v == "full") o->labels = Labels::Full;
    else if (v == "uhl1") o->labels = Labels::Uhl1;
    else if (v == "vol1only") o->labels = Labels::Vol1Only;
    else if (v == "baduhl1") o->labels = Labels::BadUhl1;
    else if (v == "none") o->labels = Labels::None;
    else return bad("labels are full, uhl1, vol1only, baduhl1 or none");
  } else if (key == "frame") {
    // Leaves room for the fixed part within the largest verb: 1048576 - 51 = 1048525.
    if (!Number(v, VB_MAX_LEN_LARGE - kFrameFixed, &n) || n == 0)
      return bad("frame is 1 to 1048525 bytes");
    o->frame = static_cast<uint32_t>(n);
  } else if (key == "fault") {
    size_t p = 0;
    while (p <= v.size()) {
      size_t c = v.find(',', p);
      std::string f = v.substr(p, c == std::string::npos ? std::string::npos : c - p);
      // Going one past the end stops the loop, while a trailing comma leaves p at the end and has
      // its empty item refused.
      p = c == std::string::npos ? v.size() + 1 : c + 1;
      size_t eq = f.find('=');
      // Without an equals sign eq is npos, so the name is the whole item.
      std::string name = f.substr(0, eq), arg = eq == std::string::npos ? "" : f.substr(eq + 1);
      if (name == "first" && arg == "other") o->firstOther = true;
      else if (name == "badmagic" && Number(arg, 0xFFFFFFFF, &n) && n) o->badMagic = static_cast<uint32_t>(n);
      else if (name == "protocol" && Number(arg, 255, &n)) o->protocol = static_cast<int>(n);
      else if (name == "version" && Number(arg, 255, &n)) o->version = static_cast<int>(n);
      else if (name == "unicode" && arg.empty()) o->unicode = true;
      else if (name == "longverb" && Number(arg, 0xFFFFFFFF, &n) && n > VB_MAX_LEN_LARGE) o->longVerb = n;
      else if (name == "truncate" && arg.empty()) o->truncate = true;
      else if (name == "corrupt_volume" && Number(arg, 9999, &n) && n) o->corruptVolume = static_cast<uint32_t>(n);
      else if (name == "toc" && arg == "no") o->noToc = true;
      else if (name == "badheader" && arg.empty()) o->badHeader = true;
      else
        return bad("faults are first=other, badmagic=N, protocol=N, version=N, unicode, longverb=N (above 1 MiB),"
                   " truncate, corrupt_volume=N, toc=no and badheader");
    }
  } else {
    return bad("keys are devclass, volsize, cut, blocksize, labels, frame and fault");
  }
  return 0;
}

// Three digits are a minimum: volume 2 of prefix a on tape is a.002.tap, and volume 1000 gets
// .1000.
std::string VolumeName(const std::string& prefix, Dev dev, unsigned n) {
  char num[16];
  snprintf(num, sizeof num, ".%03u", n);
  return prefix + num + (dev == Dev::Tape ? ".tap" : "");
}

std::string ManifestName(const std::string& prefix) { return prefix + ".manifest"; }

// No slash is allowed and the two dot names are refused, so a valid name stays inside the target
// directory.
bool ValidName(const std::string& s) {
  if (s.empty() || s.size() > 64) return false;
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
          c == '-'))
      return false;
  return s != "." && s != "..";
}

// 21 bytes, as StreamContent reads them: the second byte, 5, announces an 11-byte header, byte 11
// is version 5, byte 12 marks a content block, and bytes 13 to 20 hold its length, high half
// first.
std::vector<unsigned char> PlainFileHead(uint64_t len) {
  std::vector<unsigned char> h = {0x80, 5, 0, 0, 0x29, 0, 0, 0, 0, 0, 0, 5, 2, 0, 0, 0, 0, 0, 0, 0, 0};
  SetFour(&h[13], static_cast<uint32_t>(len >> 32));
  SetFour(&h[17], static_cast<uint32_t>(len));
  return h;
}

// Input may be split at any byte, since all progress is kept in members between calls. emit may
// run several times per call, or not at all when only header bytes arrive.
void StreamContent::Feed(const unsigned char* p, size_t n, const Emit& emit) {
  size_t i = 0;
  while (i < n) {
    switch (state_) {
      case State::Header: {
        const unsigned char c = p[i++];
        hdr_[hdrHave_++] = c;
        // A first byte without the high bit is a complete header of its own. Otherwise the length
        // stays at -1 until the second byte settles it.
        if (hdrHave_ == 1) hdrLen_ = c & 0x80 ? -1 : 1;
        else if (hdrHave_ == 2 && hdrLen_ < 0) hdrLen_ = c == 2 ? 13 : c == 3 ? 10 : c == 4 || c == 5 ? 11 : 2;
        if (hdrLen_ < 0 || hdrHave_ < static_cast<unsigned>(hdrLen_)) break;
        // Length 2 stands for a header form not known here, whose remaining bytes cannot be
        // interpreted.
        const bool known = hdrLen_ != 2;
        const unsigned comp = hdrLen_ == 1 ? hdr_[0] : hdr_[2], encr = hdrLen_ == 1 ? 0 : hdr_[3];
        // Only data with an accepted comp value and encr 0 has readable framing; anything else is
        // passed on as it is after the header.
        state_ = known && (comp == 0 || comp == 3) && encr == 0 ? State::Version : State::Whole;
        // The same buffer collects the block headers next, so the count has to start again.
        hdrHave_ = 0;
        break;
      }
      case State::Version:
        // The byte is not consumed, so the Whole state emits it as content.
        if (p[i] < 1 || p[i] > 5) {
          state_ = State::Whole;
          break;
        }
        // One type byte, then a length of four bytes in version 1 and eight in the others.
        blockHdrLen_ = p[i] == 1 ? 5 : 9;
        state_ = State::BlockHeader;
        i++;
        break;
      case State::BlockHeader:
        hdr_[hdrHave_++] = p[i++];
        if (hdrHave_ < blockHdrLen_) break;
        // Blocks of another type are stepped over by their length but not emitted.
        content_ = hdr_[0] == 2;
        left_ = blockHdrLen_ == 5 ? GetFour(hdr_ + 1) : uint64_t{GetFour(hdr_ + 1)} << 32 | GetFour(hdr_ + 5);
        hdrHave_ = 0;
        state_ = left_ ? State::Block : State::BlockHeader;
        break;
      case State::Block: {
        // A block may go on beyond this buffer; left_ carries the remainder to the next call.
        const size_t k = static_cast<size_t>(std::min<uint64_t>(left_, n - i));
        if (content_) emit(p + i, k);
        i += k;
        left_ -= k;
        if (left_ == 0) state_ = State::BlockHeader;
        break;
      }
      // There is no way out of this state: all later input of the object is content.
      case State::Whole:
        emit(p + i, n - i);
        i = n;
        break;
    }
  }
}

// Any range can be made alone, so the frame size does not change the content. From offset 13, word
// 1 is used from its byte 5, and then word 2 from its start. Bytes are taken low end first by
// shifting, so the byte order of the machine does not matter.
void SeededBytes(uint64_t seed, uint64_t from, unsigned char* out, size_t n) {
  uint64_t word = from / 8, skip = from % 8;
  size_t i = 0;
  while (i < n) {
    uint64_t v = SplitMix(seed * 0x100000001B3ull + word++);
    for (uint64_t b = skip; b < 8 && i < n; b++) out[i++] = static_cast<unsigned char>(v >> (8 * b));
    skip = 0;
  }
}

// Puts file-space entries first, then each file space's directories before its files, and sorts
// those by hl and ll.
void StreamOrder(std::vector<Member>* members, const std::vector<std::string>& fsOrder) {
  auto fsRank = [&](const Member& m) {
    // A name missing from fsOrder ranks behind all listed ones.
    auto it = std::find(fsOrder.begin(), fsOrder.end(), m.ctx.fs.name);
    return static_cast<size_t>(it - fsOrder.begin());
  };
  std::stable_sort(members->begin(), members->end(), [&](const Member& a, const Member& b) {
    const bool fa = a.obj.objType == 8, fb = b.obj.objType == 8;
    if (fa != fb) return fa;
    if (fsRank(a) != fsRank(b)) return fsRank(a) < fsRank(b);
    // Two entries of equal rank count as equal, so the stable sort keeps them in the order given.
    if (fa) return false;
    const bool da = a.obj.objType == 2, db = b.obj.objType == 2;
    if (da != db) return da;
    if (a.obj.hl != b.obj.hl) return a.obj.hl < b.obj.hl;
    return a.obj.ll < b.obj.ll;
  });
}

// Takes the sets by value because it alters headers and members. Up to the existence checks no
// file is touched, so errors with 3 or 10 leave the directory as it was. On success files lists
// the volumes in order and then the manifest.
int WriteSets(std::vector<SetData> sets, const Options& o, const std::string& dir, const std::string& prefix,
              const Reader& read, std::vector<std::string>* files, std::string* err) {
  files->clear();
  if (sets.empty()) {
    *err = "no set to write";
    return 3;
  }
  if (!o.cuts.empty() && o.volSize) {
    *err = "volsize and cut exclude each other";
    return 3;
  }
  // The set headers as the faults change them.
  for (SetData& s : sets) {
    sv::Verb h;
    // The size is tested first, which keeps the changes to bytes 12, 30 and 82 below inside the
    // record.
    if (s.header.size() < 122 || !View(s.header, &h) || h.code != sv::V_OBJECTSETINSNORM) {
      *err = "a set header is not an ObjectSetInsNorm";
      return 3;
    }
    // A negative option keeps the value the header came with.
    if (o.version >= 0) s.header[12] = static_cast<unsigned char>(o.version);
    if (o.protocol >= 0) s.header[82] = static_cast<unsigned char>(o.protocol);
    if (o.noToc) s.header[30] = 0;
    for (Member& m : s.members) {
      if (o.badHeader)
        for (Piece& p : m.pieces)
          if (p.head.size() >= 2) p.head[1] = 9;
      if (o.unicode) m.unicode = true;
      if (m.unicode && m.header.size() >= 149) {
        // Raises the byte to at least 2 and never lowers it.
        m.header[12] = std::max<unsigned char>(m.header[12], 2);
        SetTwo(&m.header[118], sv::kUnicodeCodePage);
      }
    }
  }
  // Read after the version option was applied, so that option also decides this. Below version 2
  // only the first set is written, and no volume list or master table.
  const bool multi = sv::SetHeaderVersion(sets[0].header) >= 2;
  if (!multi) sets.resize(1);

  // The records, with frames and the table entries still to be placed.
  std::vector<Rec> recs;
  // Returns an index and not a reference, because recs moves its elements as it grows.
  auto whole = [&](std::vector<unsigned char> bytes) {
    Rec r;
    r.code = CodeOf(bytes);
    r.len = bytes.size();
    r.bytes = std::move(bytes);
    recs.push_back(std::move(r));
    return recs.size() - 1;
  };
  if (o.firstOther) {
    sv::Builder ping(sv::V_PING, 4);
    whole(ping.Finish());
  }
  std::vector<size_t> headerAt(sets.size()), firstToc(sets.size(), 0);
  size_t volAt = 0;
  for (size_t si = 0; si < sets.size(); si++) {
    SetData& s = sets[si];
    headerAt[si] = whole(s.header);
    if (si == 0 && o.longVerb) {
      // A record that declares more than a verb may hold; its body never comes.
      Rec r;
      r.code = kFramedData;
      // Counts the bytes really written, not the length declared in the header, so the offsets
      // after it stay right.
      r.len = VB_EXT_HDR_LEN;
      r.bytes.assign(VB_EXT_HDR_LEN, 0);
      r.bytes[2] = VB_EXT_MARK;
      r.bytes[3] = VB_MAGIC;
      SetFour(&r.bytes[4], kFramedData);
      SetFour(&r.bytes[8], static_cast<uint32_t>(o.longVerb));
      recs.push_back(std::move(r));
    }
    std::vector<size_t> memberAt(s.members.size());
    for (size_t mi = 0; mi < s.members.size(); mi++) {
      Member& m = s.members[mi];
      memberAt[mi] = whole(m.header);
      uint32_t seq = 0;
      uint64_t objOff = 0;
      for (size_t pi = 0; pi < m.pieces.size(); pi++) {
        const Piece& p = m.pieces[pi];
        // Ready-made records go in unchanged and use up neither a sequence number nor object
        // offset.
        if (p.kind == Piece::Verb) {
          whole(p.bytes);
          continue;
        }
        const uint64_t len = p.head.size() + (p.kind == Piece::Data && p.file.empty() ? p.bytes.size() : p.len);
        // With a frame of 1000, 2500 content bytes and a 21-byte head make 2521: frames of 1000,
        // 1000 and 521 data bytes, 51 more each as records. o.frame must not be 0, or the loop
        // would not advance.
        for (uint64_t off = 0; off < len; off += o.frame) {
          Rec r;
          r.code = kFramedData;
          r.len = kFrameFixed + std::min<uint64_t>(o.frame, len - off);
          r.set = static_cast<int>(si);
          r.member = static_cast<int>(mi);
          r.piece = static_cast<int>(pi);
          r.pieceOff = off;
          r.seqNo = ++seq;
          r.objOff = objOff + off;
          recs.push_back(std::move(r));
        }
        objOff += len;
      }
      // File-space entries carry no data and get no end record. seq is still 0 when no frame was
      // written, which selects reason 5.
      if (m.obj.objType != 8) whole(EndFrameRec(seq + 1, m.obj.id, objOff, seq == 0 ? 5 : 0));
    }
    if (!o.noToc) {
      for (size_t mi = 0; mi < s.members.size(); mi++) {
        size_t at = whole(TocEntryRec(s.members[mi], s.header));
        recs[at].tocEntry = true;
        // Remembers the member's own record, because its offset is only known once all lengths are
        // settled.
        recs[at].tocOf = static_cast<int>(memberAt[mi]);
        recs[at].ordinal = static_cast<uint32_t>(mi + 1);
        if (mi == 0) firstToc[si] = at;
      }
      // A placeholder; the distance is copied in after the offsets are final.
      size_t idx = whole(IndexRec(kObjectSetTocIndex, 0));
      // With no entries the table begins at its index record.
      if (s.members.empty()) firstToc[si] = idx;
    }
  }
  std::vector<size_t> mtocAt;
  size_t mtocIndexAt = 0;
  if (multi) {
    volAt = whole(VolRec(o.dev, {VolumeName(prefix, o.dev, 1)}));
    // Zeros hold the place for now; only the number fields change later, not the length.
    for (size_t si = 0; si < sets.size(); si++) mtocAt.push_back(whole(MtocRec(sets[si].header, 0, 0, 0, 0)));
    mtocIndexAt = whole(IndexRec(kObjectSetMtocIndex, 0));
  }
  // Counts records from 1; a number beyond the last has no effect.
  if (o.badMagic && o.badMagic <= recs.size()) recs[o.badMagic - 1].badMagic = true;

  // Offsets, the volume ends and the volume list settle together: the list's length moves
  // the total.
  std::vector<uint64_t> offs(recs.size()), ends;
  uint64_t total = 0;
  std::vector<std::string> names;
  // names starts empty, so the first round cannot match. Each later round uses the longer list,
  // which may push the total past another volume end. A round that wants the same names leaves
  // offs and ends in agreement with the list.
  for (int round = 0; round < 16; round++) {
    total = 0;
    for (size_t i = 0; i < recs.size(); i++) {
      offs[i] = total;
      total += recs[i].len;
    }
    ends.clear();
    // Ends equal to the total are left out here and added once below: size 1000 and total 2000
    // give 1000 and 2000, not an empty third volume.
    if (o.volSize)
      for (uint64_t e = o.volSize; e < total; e += o.volSize) ends.push_back(e);
    for (uint64_t c : o.cuts)
      if (c < total) ends.push_back(c);
    ends.push_back(total);
    std::vector<std::string> want;
    for (size_t v = 1; v <= ends.size(); v++) want.push_back(VolumeName(prefix, o.dev, static_cast<unsigned>(v)));
    if (want == names) break;
    names = want;
    if (multi) {
      recs[volAt].bytes = VolRec(o.dev, names);
      recs[volAt].len = recs[volAt].bytes.size();
    }
  }
  if (names.size() > 9999) {
    *err = "more than 9999 volumes";
    return 3;
  }
  for (const std::string& n : names)
    if (!ValidName(n)) {
      *err = "the volume name " + n + " is not valid";
      return 3;
    }
  if (!ValidName(ManifestName(prefix))) {
    *err = "the prefix is not valid";
    return 3;
  }
  // An offset equal to an end belongs to the next volume: with ends 100 and 250, offset 99 gives 1
  // and offset 100 gives 2.
  auto volumeOf = [&](uint64_t off) {
    return static_cast<uint32_t>(std::upper_bound(ends.begin(), ends.end(), off) - ends.begin() + 1);
  };
  for (Rec& r : recs)
    if (r.tocEntry) {
      // The entry points at its member's ObjectInsNorm record by volume and stream offset.
      // Patching in place keeps the settled offsets true.
      uint64_t at = offs[static_cast<size_t>(r.tocOf)];
      SetFour(&r.bytes[34], volumeOf(at));
      SetFour(&r.bytes[101], 0);
      SetFour(&r.bytes[105], r.ordinal);
      SetFour(&r.bytes[109], static_cast<uint32_t>(at >> 32));
      SetFour(&r.bytes[113], static_cast<uint32_t>(at));
    }
  for (size_t si = 0; si < sets.size(); si++) {
    if (!o.noToc) {
      // The set's index record is the first one of that code from its table's start on, so the
      // search ends within the same set.
      size_t idx = firstToc[si];
      while (recs[idx].code != kObjectSetTocIndex) idx++;
      // Distance from the set's header to its table, not an offset in the whole stream.
      const uint64_t rel = offs[firstToc[si]] - offs[headerAt[si]];
      std::vector<unsigned char> b = IndexRec(kObjectSetTocIndex, rel);
      std::copy(b.begin(), b.end(), recs[idx].bytes.begin());
    }
    if (multi) {
      const uint64_t tocPos = o.noToc ? 0 : offs[firstToc[si]];
      recs[mtocAt[si]].bytes = MtocRec(sets[si].header, volumeOf(offs[headerAt[si]]), offs[headerAt[si]],
                                       o.noToc ? 0 : volumeOf(tocPos), tocPos);
    }
  }
  if (multi) {
    // Length from the volume list to the end of the stream; taken off the stream's end, it leads
    // back to the list.
    std::vector<unsigned char> b = IndexRec(kObjectSetMtocIndex, total - offs[volAt]);
    std::copy(b.begin(), b.end(), recs[mtocIndexAt].bytes.begin());
  }

  // Nothing is overwritten: every name is checked before the first is written.
  const std::string manifest = ManifestName(prefix);
  for (const std::string& n : std::vector<std::string>(names.begin(), names.end())) {
    struct stat st;
    // lstat also finds a dangling symbolic link, which counts as an existing name.
    if (lstat((dir + "/" + n).c_str(), &st) == 0) {
      *err = n + " exists already";
      return 10;
    }
  }
  struct stat mst;
  if (lstat((dir + "/" + manifest).c_str(), &mst) == 0) {
    *err = manifest + " exists already";
    return 10;
  }

  // Cuts inside the last record: one of 36 bytes loses 36 / 2 + 1 = 19 and keeps 17.
  const uint64_t stopAt = o.truncate ? total - recs.back().len / 2 - 1 : total;
  std::string setName;
  {
    sv::Verb h;
    if (View(sets[0].header, &h)) setName = h.Str(25);
  }
  Sink sink(o, dir, prefix, ends, setName);
  // Removes only the volumes this call created. The sink may still hold one open, which does not
  // hinder unlink.
  auto fail = [&](const std::string& why) {
    for (const std::string& n : sink.Created()) unlink((dir + "/" + n).c_str());
    *err = why;
    return 12;
  };
  // Per member: data bytes after the data header and their digest, for the manifest.
  struct Sum {
    uint64_t bytes = 0;
    EVP_MD_CTX* md = nullptr;
    StreamContent content;
  };
  std::vector<std::vector<Sum>> sums(sets.size());
  for (size_t si = 0; si < sets.size(); si++) {
    sums[si].resize(sets[si].members.size());
    for (Sum& s : sums[si]) {
      s.md = EVP_MD_CTX_new();
      EVP_DigestInit_ex(s.md, EVP_md5(), nullptr);
    }
  }
  // Frees the digests on each way out. It is declared after sums and so is destroyed before it,
  // while the pointers are still there.
  struct FreeSums {
    std::vector<std::vector<Sum>>* s;
    ~FreeSums() {
      for (auto& v : *s)
        for (Sum& x : v) EVP_MD_CTX_free(x.md);
    }
  } freeSums{&sums};
  uint64_t written = 0;
  // Bytes past the stopping point are dropped but reported as written, so the loop goes on and the
  // manifest describes the whole stream.
  auto put = [&](const unsigned char* p, size_t n) {
    if (written >= stopAt) return true;
    size_t k = static_cast<size_t>(std::min<uint64_t>(n, stopAt - written));
    written += k;
    return sink.Put(p, k);
  };
  std::vector<unsigned char> buf;
  for (size_t i = 0; i < recs.size(); i++) {
    Rec& r = recs[i];
    if (r.piece < 0) {
      // Done after codes and lengths were taken, so the manifest still shows the record's real
      // code.
      if (r.badMagic && r.bytes.size() > 3) r.bytes[3] = 0xA4;
      if (!put(r.bytes.data(), r.bytes.size())) return fail(sink.err);
      continue;
    }
    const Member& m = sets[static_cast<size_t>(r.set)].members[static_cast<size_t>(r.member)];
    const Piece& p = m.pieces[static_cast<size_t>(r.piece)];
    const size_t n = static_cast<size_t>(r.len - kFrameFixed);
    buf.resize(static_cast<size_t>(r.len));
    FrameHeader(buf.data(), static_cast<uint32_t>(r.len), r.seqNo, m.obj.id, r.objOff);
    if (r.badMagic) buf[3] = 0xA4;
    unsigned char* data = buf.data() + kFrameFixed;
    // The part of the piece's head in this frame, then its data from where the head ends.
    const size_t headN = r.pieceOff < p.head.size()
                             ? static_cast<size_t>(std::min<uint64_t>(n, p.head.size() - r.pieceOff))
                             : 0;
    if (headN) std::memcpy(data, p.head.data() + r.pieceOff, headN);
    // Wraps when the frame ends inside the head, but restN is then 0 and from goes unused. With a
    // 21-byte head and frames of 10, the third frame starts at 20, takes 1 head byte and gets from
    // = 0.
    const uint64_t from = r.pieceOff + headN - p.head.size();
    unsigned char* rest = data + headN;
    const size_t restN = n - headN;
    if (restN == 0) {
    } else if (p.kind == Piece::Seeded) {
      SeededBytes(p.seed, from, rest, restN);
    } else if (p.file.empty()) {
      std::memcpy(rest, p.bytes.data() + from, restN);
    } else if (!read || read(p.file, p.off + from, rest, restN) != 0) {
      return fail("the data of object " + std::to_string(m.obj.id) + " cannot be read");
    }
    Sum& s = sums[static_cast<size_t>(r.set)][static_cast<size_t>(r.member)];
    // Fed with the frame's data before any cut by put, so counts and digests cover the complete
    // object.
    s.content.Feed(data, n, [&s](const unsigned char* c, size_t k) {
      s.bytes += k;
      EVP_DigestUpdate(s.md, c, k);
    });
    if (!put(buf.data(), buf.size())) return fail(sink.err);
  }
  // Flushes and syncs the last volume, which has to succeed before a manifest may describe it.
  if (!sink.Close()) return fail(sink.err);

  // The manifest: the volumes, every record and every object.
  std::string text = "manifest 1 " + std::string(o.dev == Dev::Tape ? "tape" : "file") + "\n";
  for (size_t v = 0; v < names.size(); v++) text += "volume " + std::to_string(v + 1) + " " + names[v] + "\n";
  for (size_t i = 0; i < recs.size(); i++) {
    // Large enough: with the longest numbers a line takes 72 bytes, terminator included.
    char line[96];
    snprintf(line, sizeof line, "record 0x%08X %llu %u %llu\n", recs[i].code, static_cast<unsigned long long>(offs[i]),
             volumeOf(offs[i]), static_cast<unsigned long long>(recs[i].len));
    text += line;
  }
  for (size_t si = 0; si < sets.size(); si++)
    for (size_t mi = 0; mi < sets[si].members.size(); mi++) {
      const Member& m = sets[si].members[mi];
      unsigned char md5[16];
      unsigned int mdLen = 0;
      EVP_DigestFinal_ex(sums[si][mi].md, md5, &mdLen);
      text += "object " + std::to_string(m.obj.id) + " " + std::to_string(m.obj.objType) + " " +
              EscapeName(m.ctx.fs.name) + " " + EscapeName(m.obj.hl) + " " + EscapeName(m.obj.ll) + " " +
              std::to_string(sums[si][mi].bytes) + " " + HexOf(md5, mdLen) + "\n";
    }
  // Created last, after the volumes are complete and synced. If this fails, the volumes are
  // removed too, so no set is left without its manifest.
  int fd = open((dir + "/" + manifest).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail("cannot create " + manifest + ": " + std::strerror(errno));
  size_t done = 0;
  while (done < text.size()) {
    ssize_t w = write(fd, text.data() + done, text.size() - done);
    if (w <= 0) break;
    done += static_cast<size_t>(w);
  }
  bool ok = done == text.size() && fsync(fd) == 0;
  close(fd);
  if (!ok) {
    // fail knows only the sink's volumes, so the manifest has to be removed here.
    unlink((dir + "/" + manifest).c_str());
    return fail("cannot write " + manifest);
  }
  *files = sink.Created();
  files->push_back(manifest);
  return 0;
}

}  // namespace bset
