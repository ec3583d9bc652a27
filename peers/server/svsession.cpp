// One client connection: framing, fault rules, logging and socket I/O.
#include "peers/server/svsession.h"

#include <sys/sendfile.h>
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
// How long a shared-memory session that the server ends waits for the client's close.
constexpr int kShmCloseWaitMs = 5000;
}  // namespace

// ---------------------------------------------------------------------------------------
// Verb reader

int VerbReader::ReadOne(Frame* f, std::string* why, bool* eof, bool mayDivert, bool* taken) {
  *eof = false;
  *taken = false;
  if (!read_(buf_.data(), VB_SHORT_HDR_LEN)) {
    *eof = true;
    return 1;
  }
  if (buf_[3] != VB_MAGIC) {
    *why = "bad magic byte";
    return 136;
  }
  if (buf_[2] == VB_EXT_MARK && !read_(buf_.data() + 4, VB_EXT_HDR_LEN - 4)) {
    *why = "connection lost inside a header";
    return 136;
  }
  if (ParseHeader(buf_.data(), buf_[2] == VB_EXT_MARK ? VB_EXT_HDR_LEN : VB_SHORT_HDR_LEN, largeBuffers, f) != 0) {
    *why = "verb length outside the limits";
    return 136;
  }
  if (f->len > buf_.size()) {
    *why = "verb longer than the buffer";
    return 136;
  }
  if (mayDivert && bodySink && f->len > f->hdrLen) {
    int r = bodySink(*f);
    if (r < 0) {
      *why = "the verb's data could not be stored";
      return 136;
    }
    if (r == 1) {
      *taken = true;
      return 0;
    }
  }
  if (f->len > f->hdrLen && !read_(buf_.data() + f->hdrLen, f->len - f->hdrLen)) {
    *why = "connection lost inside a verb";
    return 136;
  }
  return 0;
}

int VerbReader::Next(Verb* v, std::string* why) {
  bool pending = false, check = false;
  uint32_t crcValue = 0, following = 0;
  for (int crcs = 0;;) {
    Frame f;
    bool eof = false, taken = false;
    int rc = ReadOne(&f, why, &eof, !(pending && check), &taken);
    if (rc == 1) {
      if (crcs == 0) return 1;
      *why = "connection lost after a CRC verb";
      return 136;
    }
    if (rc != 0) return rc;
    if (pending && check) {
      if (f.code != following) {
        *why = "the verb after a CRC verb is not the announced one";
        return 113;
      }
      if (Crc32(buf_.data(), f.len) != crcValue) {
        *why = "CRC mismatch";
        return 236;
      }
    }
    pending = false;
    if (f.code == V_CRC) {
      if (f.len != VB_CRC_LEN) {
        *why = "CRC verb of a wrong length";
        return 136;
      }
      if (++crcs > kMaxCrcNesting) {
        *why = "CRC verbs nested too deep";
        return 136;
      }
      pending = true;
      check = buf_[12] == 0;  // an unknown CRC version lets the next verb through unchecked
      crcValue = GetFour(&buf_[13]);
      following = GetFour(&buf_[17]);
      continue;
    }
    if (taken) {
      v->p = buf_.data();
      v->len = f.len;
      v->code = f.code;
      v->dataStart = f.len;
      v->bodyTaken = true;
      return 0;
    }
    v->bodyTaken = false;
    return CheckVerb(buf_.data(), f.len, v, why);
  }
}

// ---------------------------------------------------------------------------------------
// Session transport

Session::Session(ServerCtx* ctx, int fd, unsigned id, AgentState* agent, std::unique_ptr<shml::Link> shm)
    : ctx_(ctx), sa_(agent), fd_(fd), shm_(std::move(shm)), id_(id), reader_([this](unsigned char* p, size_t n) { return ReadExact(p, n); }),
      rbuf_(128 * 1024) {
  reader_.bodySink = [this](const Frame& f) { return TakeBody(f); };
  faultHits_.assign(ctx_->cfg.faults.size(), 0);
  startTime_ = std::chrono::steady_clock::now();
}

bool Session::HasBit(int n) const {
  if (!sa_ || !sa_->conf.ownMap) return ctx_->cfg.HasBit(n);
  for (int b : sa_->conf.funcBits)
    if (b == n) return true;
  return false;
}

const std::string& Session::Personality() const {
  static const std::string kServer = "server";
  return sa_ ? sa_->conf.name : kServer;
}

long Session::FaultValue(std::string_view k, long dflt) const {
  for (const FaultRule& r : ctx_->cfg.faults)
    if (r.name == k && (r.on.empty() || r.on == Personality())) return r.value;
  return dflt;
}

double Session::SessionSeconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime_).count();
}

const FaultRule* Session::Hit(const char* point, uint32_t code) {
  const std::vector<FaultRule>& rules = ctx_->cfg.faults;
  const FaultRule* fired = nullptr;
  for (size_t i = 0; i < rules.size(); i++) {
    const FaultRule& r = rules[i];
    if (r.name != point || (r.verb != 0 && r.verb != code)) continue;
    if (!r.on.empty() && r.on != Personality()) continue;
    // Time and byte triggers: the rule is not reached before them.
    if (r.at && SessionSeconds() < static_cast<double>(r.at)) continue;
    if (r.afterBytes && dataBytesIn_ + restoreBytesOut_ < r.afterBytes) continue;
    faultHits_[i]++;
    if (!fired && (r.nth == 0 || faultHits_[i] == r.nth) && (r.times == 0 || ctx_->TakeFault(i, r.times)))
      fired = &r;
  }
  if (fired) Log("fault table: %s %ld on verb 0x%X", point, fired->value, code);
  return fired;
}

// Object data of an open insert goes from the socket to the content file without passing
// through the verb buffer.
int Session::TakeBody(const Frame& f) {
  if (!inTxn_ || openObj_ < 0 || txnFail_ != 0 || !content_ || (f.code != V_DATA && f.code != V_EXTDATA))
    return 0;
  size_t n = f.len - f.hdrLen;
  size_t k = std::min(n, rlen_ - rpos_);
  uint64_t start = content_->Size();
  if (k && content_->Append(&rbuf_[rpos_], k) != 0) {
    // Nothing of the verb was taken yet: it is read as usual and dropped.
    NoSpaceForData();
    return 0;
  }
  rpos_ += k;
  bool written = true;
  if (n > k && shm_) {
    // The bytes lie in the shared buffers: copied from there.
    for (size_t left = n - k; left;) {
      long r = shm_->Read(rbuf_.data(), std::min(left, rbuf_.size()));
      if (r <= 0) return -1;
      if (written && content_->Append(rbuf_.data(), static_cast<size_t>(r)) != 0) written = false;
      left -= static_cast<size_t>(r);
    }
  } else if (n > k) {
    if (!out_.empty() && !FlushOut()) return -1;
    const int rc = content_->SpliceFrom(fd_, n - k);
    if (rc == ContentFile::kWriteFailed) {
      written = false;
    } else if (rc != 0) {
      return -1;
    }
  }
  if (!written) {
    NoSpaceForData();
    return 1;
  }
  RecordData(start, n);
  return 1;
}

Session::~Session() {
  Rollback();
  if (content_) ctx_->guard.Unpin(content_->Name());
  OPENSSL_cleanse(sessKey_, sizeof sessKey_);
  if (sa_) sa_->Leave(fd_);
  // The client's close word is waited for only briefly: it may never come.
  if (shm_) shm_->Finish(kShmCloseWaitMs);
  (void)FlushOut();
  close(fd_);
}

void Session::Log(const char* fmt, ...) {
  char msg[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(msg, sizeof msg, fmt, ap);
  va_end(ap);
  fprintf(stderr, "storage-standin: session %u%s%s: %s\n", id_, node_.empty() ? "" : " node ", node_.c_str(), msg);
}

bool Session::Fail(const char* what, uint32_t code) {
  Log("%s (verb 0x%X); closing the session", what, code);
  return false;
}

bool Session::ReadExact(unsigned char* p, size_t n) {
  while (n) {
    if (rpos_ < rlen_) {
      size_t k = std::min(n, rlen_ - rpos_);
      std::memcpy(p, &rbuf_[rpos_], k);
      rpos_ += k;
      p += k;
      n -= k;
      continue;
    }
    long r;
    if (n >= rbuf_.size()) {
      r = RecvSome(p, n);
      if (r > 0) {
        p += r;
        n -= static_cast<size_t>(r);
        continue;
      }
    } else {
      r = RecvSome(rbuf_.data(), rbuf_.size());
      if (r > 0) {
        rpos_ = 0;
        rlen_ = static_cast<size_t>(r);
        continue;
      }
    }
    return false;
  }
  return true;
}

long Session::RecvSome(unsigned char* p, size_t n) {
  if (shm_) return shm_->Read(p, n);
  if (!out_.empty() && !FlushOut()) return -1;
  // Bytes already there are taken at once; the blocking read comes only when there are
  // none, after a short wait only while the client is sending (the last read found its
  // bytes there): a client that waits for an answer is not polled for.
  for (bool polled = false;;) {
    ssize_t r = recv(fd_, p, n, polled ? 0 : MSG_DONTWAIT);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && !polled && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (clientSending_) PollBeforeSleep(fd_);
      polled = true;
      continue;
    }
    clientSending_ = r > 0 && !polled;
    return r;
  }
}

namespace {
constexpr size_t kOutLimit = 64 * 1024;  // verbs gathered before a write
}  // namespace

bool Session::SendAll(const unsigned char* p, size_t n) {
  if (shm_) return shm_->Write(p, n);
  if (out_.size() + n <= kOutLimit) {
    out_.insert(out_.end(), p, p + n);
    return true;
  }
  if (!FlushOut()) return false;
  if (n < kOutLimit) {
    out_.assign(p, p + n);
    return true;
  }
  return WriteSocket(p, n);
}

bool Session::WriteSocket(const unsigned char* p, size_t n, int flags) {
  while (n) {
    ssize_t w = send(fd_, p, n, MSG_NOSIGNAL | flags);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool Session::FlushOut() {
  const bool ok = WriteSocket(out_.data(), out_.size());
  out_.clear();
  return ok;
}

void Session::CutConnection() {
  (void)FlushOut();
  if (shm_) shm_->Flush();
  shutdown(fd_, SHUT_RDWR);
}

// Sends one verb, changed first when the fault table says so for the answer to the verb
// just read.
bool Session::Send(const std::vector<unsigned char>& v) {
  const FaultRule* r = answerFault_;
  const unsigned nth = answerSends_++;
  if (!r) return SendRaw(v);
  const std::string& k = r->name;
  if (k == "no_answer") return true;  // every verb of the answer is dropped
  if (k == "query_abort") {
    // The first answer goes out, then the stream ends with an aborting EndTxn of the
    // given reason; the rest of the answer is dropped.
    if (nth == 0) return SendRaw(v);
    if (nth > 1) return true;
    Builder e(V_ENDTXN, 6);
    e.U8(4, 2);
    e.U8(5, static_cast<uint8_t>(r->value));
    return SendRaw(e.Finish());
  }
  if (nth != 0) return SendRaw(v);
  Frame f;
  ParseHeader(v.data(), v.size(), true, &f);
  if (k == "double_answer") return SendRaw(v) && SendRaw(v);
  if (k == "bad_magic") {
    std::vector<unsigned char> w = v;
    w[3] = 0xA4;
    return SendRaw(w);
  }
  if (k == "short_length") {
    std::vector<unsigned char> w = v;
    if (f.hdrLen == VB_EXT_HDR_LEN) SetFour(&w[8], static_cast<uint32_t>(r->value));
    else SetTwo(&w[0], static_cast<unsigned short>(r->value));
    return SendRaw(w);
  }
  if (k == "long_length") {
    // The answer's code with the given total length; the body is padded with zeros.
    uint32_t total = static_cast<uint32_t>(std::clamp<long>(r->value, VB_EXT_HDR_LEN, VB_BUFFER_SIZE + 16));
    bool ext = IsExtCode(f.code) || total > 0xFFFF;
    std::vector<unsigned char> w(total, 0);
    unsigned hdr = ext ? VB_EXT_HDR_LEN : VB_SHORT_HDR_LEN;
    if (ext) {
      w[2] = VB_EXT_MARK;
      w[3] = VB_MAGIC;
      SetFour(&w[4], f.code);
      SetFour(&w[8], total);
    } else {
      SetTwo(&w[0], static_cast<unsigned short>(total));
      w[2] = static_cast<unsigned char>(f.code);
      w[3] = VB_MAGIC;
    }
    size_t body = std::min<size_t>(v.size() - f.hdrLen, total - hdr);
    std::memcpy(&w[hdr], v.data() + f.hdrLen, body);
    return SendRaw(w);
  }
  if (k == "partial_obj") {
    uint32_t total = static_cast<uint32_t>(std::clamp<long>(r->value, VB_EXT_HDR_LEN, VB_BUFFER_SIZE + 16));
    std::vector<unsigned char> w(total, 0);
    w[2] = VB_EXT_MARK;
    w[3] = VB_MAGIC;
    SetFour(&w[4], VB_PartialObjDataEnh);
    SetFour(&w[8], total);
    return SendRaw(w) && SendRaw(v);
  }
  if (k == "truncate") {
    size_t n = r->value > 0 && static_cast<size_t>(r->value) < v.size() ? static_cast<size_t>(r->value) : v.size() / 2;
    std::vector<unsigned char> w(v.begin(), v.begin() + static_cast<long>(n));
    (void)SendRaw(w);
    Log("fault table: answer cut after %zu bytes; closing", n);
    CutConnection();
    return false;
  }
  if (k == "wrong_answer" || k == "ping_other") {
    // Another verb in place of the answer: the given code, TimeQryResp when none is given.
    uint32_t code = r->value > 1 ? static_cast<uint32_t>(r->value) : V_TIMEQRYRESP;
    uint32_t fixed = code == V_TIMEQRYRESP ? 18 : (IsExtCode(code) ? VB_EXT_HDR_LEN : VB_SHORT_HDR_LEN);
    Builder b(code, fixed);
    return SendRaw(b.Finish());
  }
  return SendRaw(v);
}

bool Session::SendRaw(const std::vector<unsigned char>& v) {
  const Config& c = ctx_->cfg;
  Frame f;
  ParseHeader(v.data(), v.size(), true, &f);
  // Resource faults: a delay per verb, and a cap on the bytes per second sent.
  if (long ms = FaultValue("latency_ms", 0); ms > 0) usleep(static_cast<useconds_t>(std::min<long>(ms, 10000) * 1000));
  if (long cap = FaultValue("throughput_cap", 0); cap > 0) {
    // Each verb is due when the bytes before it have had their time; a quiet spell
    // earns no credit, so no burst ever goes above the cap.
    const double now = SessionSeconds();
    if (capClock_ < now) capClock_ = now;
    capClock_ += static_cast<double>(v.size()) / static_cast<double>(cap);
    if (capClock_ > now) usleep(static_cast<useconds_t>(std::min(capClock_ - now, 10.0) * 1e6));
  }
  if (crcOn_ && HasBit(23) && (c.crcMode == 2 || (c.crcMode == 1 && IsDataVerb(f.code)))) {
    // CRC faults: a wrong value, another verb named, version 1, two in a row, none at all.
    const bool missing = Hit("crc_missing", f.code) != nullptr;
    unsigned char crc[VB_CRC_LEN] = {};
    WriteHeader(crc, V_CRC, VB_CRC_LEN);
    crc[12] = Hit("crc_version1", f.code) ? 1 : 0;
    uint32_t value = Crc32(v.data(), v.size());
    if (Hit("crc_wrong", f.code)) value ^= 1;
    SetFour(crc + 13, value);
    SetFour(crc + 17, Hit("crc_other_code", f.code) ? f.code ^ 1 : f.code);
    if (!missing && Hit("crc_nested", f.code) && !SendAll(crc, sizeof crc)) return false;
    if (!missing && !SendAll(crc, sizeof crc)) return false;
  }
  ctx_->LogVerb(id_, Personality(), false, f.code, f.len);
  if (sa_) {
    sa_->verbsOut++;
    sa_->bytesOut += v.size();
    if (IsAgentDataVerb(f.code)) sa_->dataOut += f.len - f.hdrLen;
  }
  if (!SendAll(v.data(), v.size())) return false;
  // Paced answers reach the client verb by verb.
  if (FaultValue("latency_ms", 0) > 0 || FaultValue("throughput_cap", 0) > 0) return FlushOut();
  return true;
}

bool Session::DirectData() const {
  if (shm_ || !ctx_->cfg.faults.empty()) return false;
  const uint8_t m = ctx_->cfg.crcMode;
  return !(crcOn_ && HasBit(23) && m != 0);
}

int Session::SendFileVerb(uint32_t code, uint64_t off, size_t n) {
  const size_t total = VB_EXT_HDR_LEN + n;
  unsigned char hdr[VB_EXT_HDR_LEN];
  WriteHeader(hdr, code, static_cast<uint32_t>(total));
  if (out_.size() + total <= kOutLimit) {
    // A small verb joins the others in the output buffer, its bytes read straight into it.
    const size_t at = out_.size();
    out_.resize(at + total);
    std::memcpy(&out_[at], hdr, sizeof hdr);
    if (stored_.ReadOpen(off, &out_[at + sizeof hdr], n) != 0) {
      out_.resize(at);
      return 2;
    }
  } else {
    // A large one: what is gathered and the header go out first, then the file's bytes.
    out_.insert(out_.end(), hdr, hdr + sizeof hdr);
    const bool ok = WriteSocket(out_.data(), out_.size(), MSG_MORE);
    out_.clear();
    if (!ok) return 1;
    off_t pos = static_cast<off_t>(off);
    size_t left = n;
    while (left) {
      ssize_t w = sendfile(fd_, stored_.Fd(), &pos, left);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return 1;  // the header is out: the stream cannot be mended
      left -= static_cast<size_t>(w);
    }
  }
  ctx_->LogVerb(id_, Personality(), false, code, static_cast<uint32_t>(total));
  if (sa_) {
    sa_->verbsOut++;
    sa_->bytesOut += total;
    if (IsAgentDataVerb(code)) sa_->dataOut += n;
  }
  return 0;
}

bool Session::Recv(Verb* v) {
  answerFault_ = nullptr;
  answerSends_ = 0;
  long dropAt = FaultValue("drop_after_bytes");
  if (dropAt >= 0 && dataBytesIn_ >= static_cast<uint64_t>(dropAt)) {
    Log("fault table: dropping the connection after %llu data bytes", static_cast<unsigned long long>(dataBytesIn_));
    return false;
  }
  std::string why;
  int rc = reader_.Next(v, &why);
  if (rc == 1) {
    Log("connection closed by the client");
    return false;
  }
  if (rc != 0) {
    Log("protocol error %d: %s; closing the session", rc, why.c_str());
    return false;
  }
  verbsIn_++;
  ctx_->LogVerb(id_, Personality(), true, v->code, v->len);
  if (sa_) {
    sa_->verbsIn++;
    sa_->bytesIn += v->len;
    if (IsAgentDataVerb(v->code)) sa_->dataIn += v->len - (IsExtCode(v->code) ? VB_EXT_HDR_LEN : VB_SHORT_HDR_LEN);
  }
  long closeAfter = FaultValue("close_after_verbs");
  if (closeAfter >= 0 && verbsIn_ > static_cast<unsigned long>(closeAfter)) {
    Log("fault table: closing after %u verbs", verbsIn_ - 1);
    return false;
  }
  if (Hit("close", v->code)) return false;
  if (Hit("hold", v->code)) {
    HoldUntilReleased();
    // An agent marked down while it held the verb does not act on it: its session ends and
    // what it holds of a transaction is not committed.
    if (sa_ && sa_->down) {
      Log("the agent %s went down while it held the verb; closing the session", sa_->conf.name.c_str());
      return false;
    }
  }
  if ((v->code == V_ENDTXN || v->code == V_ENDTXNENH) && Hit("drop_before_endtxn", v->code)) return false;
  static const char* const kAnswerPoints[] = {"bad_magic", "long_length", "short_length", "partial_obj", "truncate",
                                              "wrong_answer", "double_answer", "no_answer", "query_abort"};
  for (const char* p : kAnswerPoints) {
    const FaultRule* r = Hit(p, v->code);
    if (r && !answerFault_) answerFault_ = r;
  }
  if (v->code == V_PING) {
    const FaultRule* r = Hit("ping_other", v->code);
    if (r && !answerFault_) answerFault_ = r;
  }
  return true;
}

void Session::HoldUntilReleased() {
  const std::string release = ctx_->cfg.dataDir + "/hold.release";
  Log("fault table: holding the verb until %s exists", release.c_str());
  // At most five minutes, so that a test that never releases it does not hang for ever.
  for (int i = 0; i < 30000 && access(release.c_str(), F_OK) != 0; ++i) usleep(10000);
  Log("fault table: the verb is released");
}

bool Session::RecvAnsweringPings(Verb* v) {
  for (;;) {
    if (!Recv(v)) return false;
    if (v->code != V_PING) return true;
    Builder b(V_PING, 4);
    if (!Send(b.Finish())) return false;
  }
}

}  // namespace sv
