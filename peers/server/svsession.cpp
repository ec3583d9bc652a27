#include "peers/server/svsession.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <openssl/crypto.h>

namespace sv {

namespace {

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

Date GmtDate() {
  time_t t = time(nullptr);
  struct tm tm;
  gmtime_r(&t, &tm);
  Date d;
  SetTwo(d.data(), static_cast<unsigned short>(tm.tm_year + 1900));
  d[2] = static_cast<unsigned char>(tm.tm_mon + 1);
  d[3] = static_cast<unsigned char>(tm.tm_mday);
  d[4] = static_cast<unsigned char>(tm.tm_hour);
  d[5] = static_cast<unsigned char>(tm.tm_min);
  d[6] = static_cast<unsigned char>(tm.tm_sec);
  return d;
}

bool IsDataVerb(uint32_t c) { return c == V_DATA || c == V_EXTDATA || c == 0x21000; }

// Policy-set items: {length incl. the 4-byte head, code, value}.
void Item(std::vector<unsigned char>* out, uint16_t code, const void* p, size_t n) {
  unsigned char h[4];
  SetTwo(h, static_cast<unsigned short>(n + 4));
  SetTwo(h + 2, code);
  out->insert(out->end(), h, h + 4);
  const unsigned char* b = static_cast<const unsigned char*>(p);
  out->insert(out->end(), b, b + n);
}
void ItemS(std::vector<unsigned char>* o, uint16_t c, const std::string& s) { Item(o, c, s.data(), s.size()); }
void Item8(std::vector<unsigned char>* o, uint16_t c, uint8_t v) { Item(o, c, &v, 1); }
void Item16(std::vector<unsigned char>* o, uint16_t c, uint16_t v) {
  unsigned char b[2];
  SetTwo(b, v);
  Item(o, c, b, 2);
}
void Item32(std::vector<unsigned char>* o, uint16_t c, uint32_t v) {
  unsigned char b[4];
  SetFour(b, v);
  Item(o, c, b, 4);
}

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

Session::Session(ServerCtx* ctx, int fd, unsigned id)
    : ctx_(ctx), fd_(fd), id_(id), reader_([this](unsigned char* p, size_t n) { return ReadExact(p, n); }),
      rbuf_(256 * 1024) {
  reader_.bodySink = [this](const Frame& f) { return TakeBody(f); };
}

// Object data of an open insert goes from the socket to the content file without passing
// through the verb buffer.
int Session::TakeBody(const Frame& f) {
  if (!inTxn_ || openObj_ < 0 || txnFail_ != 0 || !content_ || (f.code != V_DATA && f.code != V_EXTDATA)) return 0;
  size_t n = f.len - f.hdrLen;
  size_t k = std::min(n, rlen_ - rpos_);
  if (k && content_->Append(&rbuf_[rpos_], k) != 0) return -1;
  rpos_ += k;
  if (n > k && content_->SpliceFrom(fd_, n - k) != 0) return -1;
  ops_[static_cast<size_t>(openObj_)].obj.contentLen += n;
  return 1;
}

Session::~Session() {
  Rollback();
  OPENSSL_cleanse(sessKey_, sizeof sessKey_);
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
    ssize_t r;
    if (n >= rbuf_.size()) {
      r = recv(fd_, p, n, 0);
      if (r > 0) {
        p += r;
        n -= static_cast<size_t>(r);
        continue;
      }
    } else {
      r = recv(fd_, rbuf_.data(), rbuf_.size(), 0);
      if (r > 0) {
        rpos_ = 0;
        rlen_ = static_cast<size_t>(r);
        continue;
      }
    }
    if (r < 0 && errno == EINTR) continue;
    return false;
  }
  return true;
}

bool Session::Send(const std::vector<unsigned char>& v) {
  auto sendAll = [this](const unsigned char* p, size_t n) {
    while (n) {
      ssize_t w = send(fd_, p, n, MSG_NOSIGNAL);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      p += w;
      n -= static_cast<size_t>(w);
    }
    return true;
  };
  const Config& c = ctx_->cfg;
  Frame f;
  ParseHeader(v.data(), v.size(), true, &f);
  if (crcOn_ && c.HasBit(23) && (c.crcMode == 2 || (c.crcMode == 1 && IsDataVerb(f.code)))) {
    unsigned char crc[VB_CRC_LEN] = {};
    WriteHeader(crc, V_CRC, VB_CRC_LEN);
    crc[12] = 0;
    SetFour(crc + 13, Crc32(v.data(), v.size()));
    SetFour(crc + 17, f.code);
    if (!sendAll(crc, sizeof crc)) return false;
  }
  return sendAll(v.data(), v.size());
}

bool Session::Recv(Verb* v) {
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
  long closeAfter = ctx_->cfg.Fault("close_after_verbs");
  if (closeAfter >= 0 && verbsIn_ > static_cast<unsigned long>(closeAfter)) {
    Log("fault table: closing after %u verbs", verbsIn_ - 1);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Sign-on

void Session::Run() {
  if (SignOnPhase() && Authenticate()) MainLoop();
  Rollback();
}

bool Session::SignOnPhase() {
  const Config& c = ctx_->cfg;
  Verb v;
  if (!Recv(&v)) return false;
  if (v.code != V_IDENTIFY) return Fail("expected Identify", v.code);
  {
    Builder b(V_IDENTIFYRESP, 45);
    b.U8(4, 102);
    b.U8(5, c.codeSet);
    Date now = NowDate();
    b.Bytes(6, now.data(), now.size());
    b.Var(13, c.serverName);
    b.Var(17, c.serverType);
    b.U16(21, 7);
    b.U16(23, 1);
    b.U16(25, 1);
    b.U16(27, 0);
    unsigned char map[16];
    c.FuncMap(map);
    b.Bytes(29, map, 16);
    if (!Send(b.Finish())) return false;
  }
  if (!Recv(&v)) return false;
  if (v.code != V_SIGNON) return Fail("expected SignOn", v.code);
  sessType_ = v.U8(9);
  idType_ = v.U8(10);
  node_ = Upper(v.Str(11));
  std::memcpy(clientMap_, v.p + 26, 16);
  if (c.HasBit(5) && (clientMap_[0] & 0x01)) reader_.largeBuffers = true;
  aes_ = c.HasBit(34) && c.HasBit(49) && MapBit(clientMap_, 25);
  uint16_t reqUserAuths = 0;
  uint32_t parentAffinity = 0;
  uint16_t affinity = 0;
  if (idType_ == 2 && c.HasBit(6)) {
    uint32_t want = c.HasBit(26) ? V_SIGNONENH2 : V_SIGNONENH;
    if (!Recv(&v)) return false;
    if (v.code != want) return Fail("expected the enhanced sign-on", v.code);
    enhanced_ = true;
    if (want == V_SIGNONENH2) {
      if (c.HasBit(10)) user_ = Upper(v.Str(21));
      reqUserAuths = v.U16(25);
      affinity = v.U16(27);
      if (v.U16(4) >= 2) parentAffinity = v.U32(49);
    } else {
      if (c.HasBit(10)) user_ = Upper(v.Str(17));
      reqUserAuths = v.U16(21);
      affinity = v.U16(23);
    }
  }
  bool known = ctx_->store.GetNode(node_, &nodeRec_);
  uint8_t rc = 0;
  long forced = c.Fault("signon_rc");
  if (forced >= 0) rc = static_cast<uint8_t>(forced);
  else if (idType_ != 2 || node_.empty()) rc = 3;
  else if (sessType_ == 2) rc = c.openRegistration ? 0 : 3;
  else if (!known) rc = 3;
  else if (nodeRec_.locked) rc = 11;
  if (enhanced_) {
    Builder b(V_SIGNONERESP, 193);
    b.U8(4, rc);
    unsigned char events[125] = {};
    b.Var(5, events, sizeof events);
    b.U32(9, c.commTimeout);
    b.U16(13, user_.empty() ? 2 : (reqUserAuths ? reqUserAuths : 2));
    b.U16(15, affinity ? affinity : 1);
    b.U8(17, 1);
    b.U8(18, 2);
    b.U8(19, c.HasBit(23) ? c.crcMode : 0);
    b.U16(20, 4);
    b.U8(22, 2);
    b.U16(23, 193);
    b.U32(25, parentAffinity ? parentAffinity : c.parentAffinity);
    b.U16(29, 30);
    if (!Send(b.Finish())) return false;
  }
  {
    Builder b(V_SIGNONRESP, 18);
    b.Var(4, c.platform);
    b.U8(8, rc);
    b.U8(9, c.openRegistration ? 1 : 2);
    b.U8(10, 3);
    b.U8(11, 3);
    b.U8(12, 1);
    b.U8(13, 1);
    b.U8(14, 1);
    b.U8(15, c.authMethod);
    b.U16(16, c.txnGroupLimit);
    if (!Send(b.Finish())) return false;
  }
  crcOn_ = true;
  if (rc != 0) {
    Log("sign-on refused with result %u", rc);
    return false;
  }
  return true;
}

bool Session::SendAuthResult(uint8_t codeNode, uint8_t codeUser) {
  const Config& c = ctx_->cfg;
  bool ex = c.HasBit(10) && (sessType_ == 4 || sessType_ == 5);
  if (c.authMethod == 2) ex = true;
  NodeRec userRec;
  bool haveUser = !user_.empty() && ctx_->store.GetNode(user_, &userRec);
  if (!ex) {
    Builder b(V_AUTHRESULT, 12);
    b.Bytes(4, nodeRec_.lastAccess.data(), 7);
    b.U8(11, codeNode);
    return Send(b.Finish());
  }
  Builder b(V_AUTHRESULTEX, 44);
  b.Bytes(4, nodeRec_.lastAccess.data(), 7);
  if (haveUser) b.Bytes(11, userRec.lastAccess.data(), 7);
  b.U8(18, codeNode);
  b.U8(19, codeUser);
  b.Var(20, nullptr, 0);
  return Send(b.Finish());
}

bool Session::Authenticate() {
  const Config& c = ctx_->cfg;
  if (sessType_ == 2) return true;  // open registration: no exchange, no result
  bool ex = c.HasBit(10) && (sessType_ == 4 || sessType_ == 5);
  if (c.authMethod == 0) {
    ctx_->store.SetLastAccess(node_, NowDate());
    return SendAuthResult(1, user_.empty() ? 2 : 1);
  }
  if (c.authMethod == 2) return SimpleExchange();
  return EncryptedExchange(ex);
}

// Result code of one identity once its password proved right.
static uint8_t StateCode(const NodeRec& r, uint8_t sessType) {
  if (r.locked) return 4;
  if (r.expired && sessType != 3 && sessType != 8) return 3;
  return 1;
}

bool Session::SimpleExchange() {
  Verb v;
  if (!Recv(&v)) return false;
  if (v.code != V_SIMPLEAUTH) return Fail("expected SignOnSimpleAuth", v.code);
  auto check = [&](size_t off, const std::string& who, uint8_t* code) {
    *code = 2;
    uint16_t n = 0;
    const unsigned char* p = v.Field(off, &n);
    NodeRec r;
    if (!p || who.empty() || !ctx_->store.GetNode(who, &r)) return;
    size_t len = 0;
    while (len < n && p[len]) len++;
    std::vector<unsigned char> pw(p, p + len);
    Upper7(&pw);
    unsigned char key[32];
    bool ok = DeriveKey(Cipher::DES56, pw.data(), pw.size(), key) == 0 && r.hasDes &&
              CRYPTO_memcmp(key, r.pkDes, 8) == 0;
    OPENSSL_cleanse(pw.data(), pw.size());
    OPENSSL_cleanse(key, sizeof key);
    if (ok) *code = StateCode(r, sessType_);
  };
  uint8_t cn = 2, cu = 2;
  if (user_.empty() || user_ == node_) check(15, node_, &cn);
  if (!user_.empty()) check(19, user_, &cu);
  std::memset(sessKey_, 0, sizeof sessKey_);
  encAuth_ = false;
  Date prev = nodeRec_.lastAccess;
  if (cn == 1 || cn == 3) ctx_->store.SetLastAccess(node_, NowDate());
  nodeRec_.lastAccess = prev;
  if (!SendAuthResult(cn, cu)) return false;
  if (cn != 1 && cn != 3 && cu != 1 && cu != 3) {
    Log("authentication failed");
    return false;
  }
  return true;
}

bool Session::EncryptedExchange(bool ex) {
  const Cipher ci = aes_ ? Cipher::AES128 : Cipher::DES56;
  const size_t n = KeySize(ci);
  const uint32_t code = ex ? V_SIGNONAUTHEX : V_SIGNONAUTH;
  Verb v;
  if (!Recv(&v)) return false;
  if (v.code != code) return Fail("expected the first authentication message", v.code);

  struct Part {
    bool present = false;
    std::string who;
    NodeRec rec;
    bool known = false;
    unsigned char k[32] = {}, c[16] = {};
    std::vector<unsigned char> reply;
    uint8_t result = 2;
  } parts[2];
  parts[0].present = !ex || user_.empty() || user_ == node_;
  parts[0].who = node_;
  parts[1].present = ex && !user_.empty();
  parts[1].who = user_;
  const size_t descs[2] = {4, 8};
  bool anyMsg = false;
  for (int i = 0; i < 2; i++) {
    Part& p = parts[i];
    if (!p.present) continue;
    uint16_t len = 0;
    const unsigned char* msg = v.Field(descs[i], &len);
    p.known = ctx_->store.GetNode(p.who, &p.rec) && (aes_ ? p.rec.hasAes : p.rec.hasDes);
    unsigned char pk[32] = {};
    if (p.known) std::memcpy(pk, aes_ ? p.rec.pkAes : p.rec.pkDes, n);
    else RandomBytes(pk, n);
    std::vector<unsigned char> plain;
    unsigned char vtok[16] = {};
    if (!msg || CipherData(ci, false, pk, msg, len, &plain) != 0 || plain.size() != 2 * n) {
      // A wrong password or a malformed message: answer with noise, the check fails.
      RandomBytes(p.k, n);
      RandomBytes(vtok, n);
    } else {
      std::memcpy(p.k, plain.data(), n);
      std::memcpy(vtok, plain.data() + n, n);
    }
    OPENSSL_cleanse(plain.data(), plain.size());
    OPENSSL_cleanse(pk, sizeof pk);
    RandomBytes(p.c, n);
    unsigned char body[32];
    std::memcpy(body, vtok, n);
    std::memcpy(body + n, p.c, n);
    if (CipherData(ci, true, p.k, body, 2 * n, &p.reply) != 0) return Fail("cipher failure", code);
    anyMsg = true;
  }
  if (!anyMsg) return Fail("no authentication part to run", code);
  if (ex) {
    Builder b(V_SIGNONAUTHEX, 32);
    b.Var(4, parts[0].reply.data(), parts[0].reply.size());
    b.Var(8, parts[1].reply.data(), parts[1].reply.size());
    if (!Send(b.Finish())) return false;
  } else {
    Builder b(V_SIGNONAUTH, 8);
    b.Var(4, parts[0].reply.data(), parts[0].reply.size());
    if (!Send(b.Finish())) return false;
  }
  if (!Recv(&v)) return false;
  if (v.code != code) return Fail("expected the third authentication message", v.code);
  for (int i = 0; i < 2; i++) {
    Part& p = parts[i];
    if (!p.present) continue;
    uint16_t len = 0;
    const unsigned char* msg = v.Field(descs[i], &len);
    std::vector<unsigned char> plain;
    if (p.known && msg && CipherData(ci, false, p.k, msg, len, &plain) == 0 && plain.size() == n &&
        CRYPTO_memcmp(plain.data(), p.c, n) == 0)
      p.result = StateCode(p.rec, sessType_);
    OPENSSL_cleanse(plain.data(), plain.size());
  }
  int good = parts[0].result == 1 || parts[0].result == 3 ? 0 : (parts[1].result == 1 || parts[1].result == 3 ? 1 : -1);
  if (good >= 0) {
    std::memcpy(sessKey_, parts[good].k, sizeof sessKey_);
    encAuth_ = true;
  }
  Date now = NowDate();
  for (Part& p : parts)
    if (p.result == 1 || p.result == 3) ctx_->store.SetLastAccess(p.who, now);
  for (Part& p : parts) OPENSSL_cleanse(p.k, sizeof p.k);
  if (!SendAuthResult(parts[0].result, parts[1].result)) return false;
  if (good < 0) {
    Log("authentication failed");
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Signed on

bool Session::MainLoop() {
  const Config& c = ctx_->cfg;
  Verb v;
  while (Recv(&v)) {
    if (inTxn_) {
      if (!InTxn(v)) return false;
      continue;
    }
    switch (v.code) {
      case V_PING: {
        Builder b(V_PING, 4);
        if (!Send(b.Finish())) return false;
        break;
      }
      case V_TIMEQRY: {
        Builder b(V_TIMEQRYRESP, 18);
        Date l = NowDate(), g = GmtDate();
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
        inTxn_ = true;
        ops_.clear();
        openObj_ = -1;
        txnFail_ = 0;
        txnContentStart_ = content_ ? content_->Size() : 0;
        break;
      case V_EVENTLOG: {
        std::string text = v.Str(14);
        ctx_->store.LogEvent(node_, v.U16(4), v.U8(6), text);
        break;
      }
      case V_CONFIRM: {
        Builder b(V_CONFIRMRESP, 5);
        b.U8(4, 1);
        if (!Send(b.Finish())) return false;
        break;
      }
      case V_DEDUPPARMSQRY: {
        if (!c.HasBit(46)) return Fail("dedup parameters asked of a server without them", v.code);
        Builder b(V_DEDUPPARMSQRYRESP, 85);
        b.U8(12, v.U8(12) >= 2 ? 2 : 1);
        b.U8(15, c.distDedup);
        b.U8(16, 1);
        b.U64(17, c.rabinMask);
        b.U32(25, c.minFileSize);
        b.U32(29, c.minChunk);
        b.U32(33, c.maxChunk);
        b.U64(37, c.maxDedupTxnSize);
        if (!Send(b.Finish())) return false;
        break;
      }
      default:
        return Fail("verb out of sequence", v.code);
    }
  }
  return false;
}

void Session::Rollback() {
  if (content_ && content_->Size() > txnContentStart_) content_->Rewind(txnContentStart_);
  ops_.clear();
  openObj_ = -1;
  inTxn_ = false;
  txnFail_ = 0;
}

bool Session::SendEndTxn(uint32_t code, uint8_t vote, uint16_t reason) {
  if (code == V_ENDTXNENH) {
    Builder b(V_ENDTXNENH, 28);
    b.U8(4, vote);
    b.U16(5, reason);
    b.U16(12, 1);
    return Send(b.Finish());
  }
  Builder b(V_ENDTXN, 6);
  b.U8(4, vote);
  b.U8(5, static_cast<uint8_t>(reason));
  return Send(b.Finish());
}

bool Session::EndTxn(const Verb& v) {
  const Config& c = ctx_->cfg;
  uint8_t vote = v.U8(4);
  uint16_t reason = v.code == V_ENDTXN ? v.U8(5) : v.U16(5);
  long forced = c.Fault("txn_abort");
  if (vote == 1 && txnFail_ == 0 && forced >= 0) txnFail_ = static_cast<uint16_t>(forced);
  if (vote != 1 || txnFail_ != 0) {
    uint16_t r = vote != 1 ? reason : txnFail_;
    Rollback();
    return SendEndTxn(v.code, 2, r);
  }
  int rc = 0;
  if (content_ && content_->Size() > txnContentStart_ && content_->Sync() != 0) rc = 131;
  if (rc == 0 && c.Fault("exit_before_commit") > 0) {
    Log("fault table: exiting before the commit");
    _exit(137);
  }
  if (rc == 0) rc = ctx_->store.Commit(node_, ops_, c.vere, c.verd);
  if (rc != 0) {
    Log("transaction refused with reason %d", rc);
    Rollback();
    return SendEndTxn(v.code, 2, static_cast<uint16_t>(rc));
  }
  if (content_) txnContentStart_ = content_->Size();
  ops_.clear();
  openObj_ = -1;
  inTxn_ = false;
  return SendEndTxn(v.code, 1, 0);
}

bool Session::PasswordKeys(const unsigned char* pw, size_t n, Op* op) {
  if (n == 0 || n > 64) return false;
  std::vector<unsigned char> up(pw, pw + n);
  Upper7(&up);
  unsigned char kd[32], ka[32];
  bool ok = DeriveKey(Cipher::DES56, up.data(), up.size(), kd) == 0 && DeriveKey(Cipher::AES128, up.data(), up.size(), ka) == 0;
  OPENSSL_cleanse(up.data(), up.size());
  if (ok) {
    op->pkDes.assign(kd, kd + 8);
    op->pkAes.assign(ka, ka + 16);
  }
  OPENSSL_cleanse(kd, sizeof kd);
  OPENSSL_cleanse(ka, sizeof ka);
  return ok;
}

bool Session::DecodeVerifier(const unsigned char* p, uint16_t n, std::vector<unsigned char>* out) {
  out->clear();
  if (n == 0) return true;
  if (!encAuth_) {
    out->assign(p, p + n);
    return true;
  }
  return CipherData(aes_ ? Cipher::AES128 : Cipher::DES56, false, sessKey_, p, n, out) == 0;
}

bool Session::InTxn(const Verb& v) {
  if (openObj_ >= 0 && (v.code == V_DATA || v.code == V_EXTDATA)) return DataVerb(v);
  if (openObj_ >= 0 && (v.code == V_STREAMMARKER || v.code == V_ENDDATASTREAM)) return true;
  if (v.code != V_CONFIRM && v.code != V_PING) openObj_ = -1;
  switch (v.code) {
    case V_ENDTXN:
    case V_ENDTXNENH:
      return EndTxn(v);
    case V_SIGNOFF:
      Log("signed off inside a transaction; rolled back");
      Rollback();
      return false;
    case V_CONFIRM: {
      Builder b(V_CONFIRMRESP, 5);
      b.U8(4, 1);
      return Send(b.Finish());
    }
    case V_PING: {
      Builder b(V_PING, 4);
      return Send(b.Finish());
    }
    case V_OPTQRY:
      if (!ops_.empty()) return Fail("query inside an update transaction", v.code);
      inTxn_ = false;
      return SendEndTxn(V_ENDTXN, 2, 2);  // no option set
    case V_PSQRY:
      return QueryPolicy(v);
    case V_FSQRY:
    case V_FSQRYENH:
      return QueryFs(v);
    case V_BACKQRY:
      return QueryBackup(v);
    case V_OBJRTRV:
      return Retrieve(v);
    case V_FSADD: {
      Op op{};
      op.kind = Op::FsAdd;
      op.fs.name = v.Str(4);
      op.fs.type = v.Str(8);
      uint16_t n = 0;
      const unsigned char* info = v.Field(12, &n);
      if (info) op.fs.info.assign(info, info + n);
      op.fs.delim = v.U8(16);
      op.fs.codePage = v.U16(17);
      op.fs.occupancy = (static_cast<uint64_t>(v.U32(19)) << 32) | v.U32(23);
      op.fs.capacity = (static_cast<uint64_t>(v.U32(27)) << 32) | v.U32(31);
      if (op.fs.name.empty()) return Fail("file space without a name", v.code);
      ops_.push_back(std::move(op));
      return true;
    }
    case V_FSUPD:
    case V_FSUPDEX: {
      Op op{};
      op.kind = Op::FsUpd;
      op.fs.fsId = v.U32(4);
      op.action = v.U16(8);
      op.fs.name = v.Str(10);
      op.fs.type = v.Str(14);
      uint16_t n = 0;
      const unsigned char* info = v.Field(18, &n);
      if (info) op.fs.info.assign(info, info + n);
      op.fs.delim = v.U8(22);
      op.fs.occupancy = (static_cast<uint64_t>(v.U32(23)) << 32) | v.U32(27);
      op.fs.capacity = (static_cast<uint64_t>(v.U32(31)) << 32) | v.U32(35);
      if (v.code == V_FSUPDEX) {
        op.fs.maxPathLength = v.U32(47);
        op.fs.objectCount = v.U32(51);
      }
      ops_.push_back(std::move(op));
      return true;
    }
    case V_FSDEL: {
      Op op{};
      op.kind = Op::FsDel;
      op.fs.fsId = v.U32(4);
      op.repository = v.U8(8);
      ops_.push_back(std::move(op));
      return true;
    }
    case V_BACKINS:
    case V_BACKINSENH:
    case V_BACKINSNORM:
    case V_BACKINSNORMENH:
      return AddInsert(v);
    case V_BACKDEL:
    case V_BACKREBIND:
    case V_BACKUPD: {
      Op op{};
      op.kind = v.code == V_BACKDEL ? Op::BackDel : v.code == V_BACKREBIND ? Op::BackRebind : Op::BackUpd;
      op.obj.fsId = v.U32(4);
      op.obj.objType = v.U8(8);
      op.obj.hl = v.Str(9);
      op.obj.ll = v.Str(13);
      op.obj.copyGroup = v.U32(17);
      if (v.code == V_BACKREBIND) op.newMgmtClass = v.U32(21);
      if (v.code == V_BACKUPD) {
        op.action = v.U16(21);
        op.obj.owner = v.Str(23);
        uint16_t n = 0;
        const unsigned char* info = v.Field(27, &n);
        if (info) op.obj.objInfo.assign(info, info + n);
      }
      ops_.push_back(std::move(op));
      return true;
    }
    case V_VERUPD: {
      uint16_t on = 0, nn = 0;
      const unsigned char* oldP = v.Field(4, &on);
      const unsigned char* newP = v.Field(8, &nn);
      std::vector<unsigned char> oldV, newV;
      Op op{};
      op.kind = Op::VerUpd;
      if (!DecodeVerifier(oldP, on, &oldV) || !DecodeVerifier(newP, nn, &newV) || !PasswordKeys(newV.data(), newV.size(), &op)) {
        txnFail_ = 15;
      } else if (!oldV.empty()) {
        Op check{};
        if (!PasswordKeys(oldV.data(), oldV.size(), &check) || !nodeRec_.hasDes ||
            CRYPTO_memcmp(check.pkDes.data(), nodeRec_.pkDes, 8) != 0)
          txnFail_ = 15;
      }
      OPENSSL_cleanse(oldV.data(), oldV.size());
      OPENSSL_cleanse(newV.data(), newV.size());
      if (txnFail_ == 0) ops_.push_back(std::move(op));
      return true;
    }
    case V_OPENREG: {
      if (sessType_ != 2) return Fail("OpenReg outside a registration session", v.code);
      uint16_t n = 0;
      const unsigned char* p = v.Field(4, &n);
      Op op{};
      op.kind = Op::OpenReg;
      if (!p || !PasswordKeys(p, n, &op)) txnFail_ = 15;
      op.contact = v.Str(8);
      if (txnFail_ == 0) ops_.push_back(std::move(op));
      return true;
    }
    case V_EVENTLOG:
      ctx_->store.LogEvent(node_, v.U16(4), v.U8(6), v.Str(14));
      return true;
    default:
      return Fail("verb out of sequence inside a transaction", v.code);
  }
}

bool Session::AddInsert(const Verb& v) {
  Op op{};
  op.kind = Op::BackIns;
  ObjRec& o = op.obj;
  uint64_t sizeEst = 0;
  if (v.code == V_BACKINS || v.code == V_BACKINSENH) {
    o.fsId = v.U32(4);
    o.objType = v.U8(8);
    o.hl = v.Str(9);
    o.ll = v.Str(13);
    o.copyGroup = v.U32(17);
    o.mgmtClass = v.U32(21);
    o.owner = v.Str(25);
    uint16_t n = 0;
    const unsigned char* info = v.Field(29, &n);
    if (info) o.objInfo.assign(info, info + n);
    sizeEst = (static_cast<uint64_t>(v.U32(33)) << 32) | v.U32(37);
  } else {
    if (!v.Str(5).empty() && Upper(v.Str(5)) != node_) {
      txnFail_ = 2;  // objects of another node
    }
    std::string fsName = v.Str(17);
    std::vector<FsRec> fs = ctx_->store.QueryFs(node_, "");
    for (const FsRec& f : fs)
      if (f.name == fsName) o.fsId = f.fsId;
    if (o.fsId == 0) txnFail_ = 2;
    o.objType = v.U8(21);
    o.hl = v.Str(22);
    o.ll = v.Str(26);
    // The default policy has one class and one backup copy group, both numbered 1.
    std::string cg = Upper(v.Str(30)), mc = Upper(v.Str(34));
    if ((!cg.empty() && cg != "STANDARD") || (!mc.empty() && mc != "STANDARD" && mc != "DEFAULT")) txnFail_ = 2;
    o.copyGroup = 1;
    o.mgmtClass = 1;
    o.owner = v.Str(38);
    uint16_t n = 0;
    const unsigned char* info = v.Field(42, &n);
    if (info) o.objInfo.assign(info, info + n);
    sizeEst = (static_cast<uint64_t>(v.U32(46)) << 32) | v.U32(50);
  }
  (void)sizeEst;
  if (!content_) {
    content_ = std::make_unique<ContentFile>();
    std::string err;
    if (content_->Open(ctx_->store.Dir(), &err) != 0) {
      Log("%s", err.c_str());
      content_.reset();
      txnFail_ = 131;
      return true;
    }
    txnContentStart_ = 0;
  }
  o.contentFile = content_->Name();
  o.contentOff = content_->Size();
  o.contentLen = 0;
  ops_.push_back(std::move(op));
  openObj_ = static_cast<int>(ops_.size() - 1);
  return true;
}

bool Session::DataVerb(const Verb& v) {
  if (v.bodyTaken) return true;  // already stored by TakeBody
  size_t hdr = v.code == V_DATA ? VB_SHORT_HDR_LEN : VB_EXT_HDR_LEN;
  size_t n = v.len - hdr;
  if (txnFail_ == 0 && content_->Append(v.p + hdr, n) != 0) {
    Log("cannot write object data");
    txnFail_ = 131;
  }
  ops_[static_cast<size_t>(openObj_)].obj.contentLen += n;
  return true;
}

// ---------------------------------------------------------------------------------------
// Queries and retrieval: the server answers and ends the transaction itself.

bool Session::QueryPolicy(const Verb& v) {
  const Config& c = ctx_->cfg;
  if (!ops_.empty()) return Fail("query inside an update transaction", v.code);
  inTxn_ = false;
  std::string who = Upper(v.Str(4));
  if (!who.empty() && who != node_) return SendEndTxn(V_ENDTXN, 2, 2);
  std::vector<unsigned char> d, cls, bcg, acg;
  ItemS(&d, 2010, "STANDARD");
  ItemS(&d, 2020, "STANDARD");
  unsigned char act[7] = {0x07, 0xD0, 1, 1, 0, 0, 0};  // 2000-01-01, older than every backup
  Item(&d, 2030, act, 7);
  ItemS(&d, 2040, "STANDARD");
  Item32(&d, 2050, 1);
  Item32(&d, 2060, 2);
  Item16(&d, 2070, 30);
  Item16(&d, 2080, 365);
  ItemS(&bcg, 4010, "STANDARD");
  Item32(&bcg, 4020, 1);
  Item16(&bcg, 4030, 0);
  Item16(&bcg, 4040, c.vere);
  Item16(&bcg, 4050, c.verd);
  Item16(&bcg, 4060, 30);
  Item16(&bcg, 4070, 60);
  Item8(&bcg, 4090, 2);
  Item8(&bcg, 4100, 1);
  ItemS(&bcg, 4110, "BACKUPPOOL");
  Item8(&bcg, 4120, 0);
  Item8(&bcg, 4125, 0);
  Item8(&bcg, 4160, c.distDedup);
  ItemS(&acg, 4010, "STANDARD");
  Item32(&acg, 4020, 2);
  Item16(&acg, 4030, 0);
  Item16(&acg, 4080, 365);
  Item8(&acg, 4090, 2);
  Item8(&acg, 4100, 2);
  ItemS(&acg, 4110, "ARCHIVEPOOL");
  Item8(&acg, 4120, 0);
  Item8(&acg, 4125, 0);
  Item8(&acg, 4160, c.distDedup);
  ItemS(&cls, 3010, "STANDARD");
  Item32(&cls, 3020, 1);
  ItemS(&cls, 3030, "Default management class");
  Item8(&cls, 3040, 3);
  Item16(&cls, 3050, 0);
  Item8(&cls, 3060, 0);
  ItemS(&cls, 3070, "SPACEMGPOOL");
  Item8(&cls, 3080, 0);
  Item(&cls, 4000, bcg.data(), bcg.size());
  Item(&cls, 4001, acg.data(), acg.size());
  Item(&d, 3000, cls.data(), cls.size());
  Builder b(V_PSQRYRESP, 8);
  b.Var(4, d.data(), d.size());
  if (!Send(b.Finish())) return false;
  return SendEndTxn(V_ENDTXN, 1, 0);
}

bool Session::QueryFs(const Verb& v) {
  if (!ops_.empty()) return Fail("query inside an update transaction", v.code);
  inTxn_ = false;
  bool enh = v.code == V_FSQRYENH;
  std::string who = Upper(v.Str(enh ? 13 : 4)), pat = v.Str(enh ? 17 : 8);
  std::vector<FsRec> list;
  if (who.empty() || who == node_) list = ctx_->store.QueryFs(node_, pat);
  for (const FsRec& f : list) {
    Builder b(V_FSQRYRESPENH2, 118);
    b.U8(4, 1);
    b.U16(5, 118);
    b.Var(7, f.name);
    b.U32(11, f.fsId);
    b.Var(15, f.type);
    b.Var(19, f.info.data(), f.info.size());
    b.U8(23, f.delim);
    b.U16(24, f.codePage);
    b.Bytes(26, f.backStart.data(), 7);
    b.Bytes(33, f.backComplete.data(), 7);
    b.U32(40, static_cast<uint32_t>(f.occupancy >> 32));
    b.U32(44, static_cast<uint32_t>(f.occupancy));
    b.U32(48, static_cast<uint32_t>(f.capacity >> 32));
    b.U32(52, static_cast<uint32_t>(f.capacity));
    b.U32(71, f.maxPathLength);
    b.U32(75, f.objectCount);
    if (!Send(b.Finish())) return false;
  }
  return list.empty() ? SendEndTxn(V_ENDTXN, 2, 2) : SendEndTxn(V_ENDTXN, 1, 0);
}

bool Session::QueryBackup(const Verb& v) {
  if (!ops_.empty()) return Fail("query inside an update transaction", v.code);
  inTxn_ = false;
  std::string who = Upper(v.Str(4));
  std::vector<ObjRec> list;
  if (who.empty() || who == node_)
    list = ctx_->store.QueryBackup(node_, v.U32(8), v.U8(12), v.Str(13), v.Str(17), v.U8(33), v.U32(21), v.U32(25));
  for (const ObjRec& o : list) {
    Builder b(V_BACKQRYRESP, 66);
    b.U32(4, o.fsId);
    b.U8(8, o.objType);
    b.Var(9, o.hl);
    b.Var(13, o.ll);
    b.U32(17, o.copyGroup);
    b.U32(21, o.mgmtClass);
    b.Var(25, o.owner);
    b.U32(29, static_cast<uint32_t>(o.id >> 32));
    b.U32(33, static_cast<uint32_t>(o.id));
    b.U32(37, static_cast<uint32_t>(o.id >> 32));
    b.U32(41, static_cast<uint32_t>(o.id));
    b.U8(45, 0x10);
    b.U8(46, o.state);
    b.Bytes(47, o.insDate.data(), 7);
    b.Bytes(54, o.expDate.data(), 7);
    b.U8(61, 1);
    b.Var(62, o.objInfo.data(), o.objInfo.size());
    if (!Send(b.Finish())) return false;
  }
  return list.empty() ? SendEndTxn(V_ENDTXN, 2, 2) : SendEndTxn(V_ENDTXN, 1, 0);
}

bool Session::Retrieve(const Verb& v) {
  if (!ops_.empty()) return Fail("retrieve inside an update transaction", v.code);
  inTxn_ = false;
  uint16_t n = 0;
  const unsigned char* list = v.Field(6, &n);
  if (n % 8 != 0) return Fail("object list of a wrong length", v.code);
  const size_t chunk = (reader_.largeBuffers ? VB_MAX_LEN_LARGE : VB_MAX_LEN) - VB_EXT_HDR_LEN;
  long abortAt = ctx_->cfg.Fault("restore_abort");
  std::vector<unsigned char> out;
  for (size_t i = 0; list && i < n; i += 8) {
    uint64_t id = GetEight(list + i);
    ObjRec o;
    if (!ctx_->store.GetObject(node_, id, &o)) {
      Log("retrieve of an unknown object %llu skipped", static_cast<unsigned long long>(id));
      continue;
    }
    Builder bb(V_BEGINOBJDATA, 12);
    bb.U32(4, static_cast<uint32_t>(id >> 32));
    bb.U32(8, static_cast<uint32_t>(id));
    if (!Send(bb.Finish())) return false;
    uint8_t reason = 0;
    for (uint64_t off = 0; off < o.contentLen;) {
      size_t k = static_cast<size_t>(std::min<uint64_t>(chunk, o.contentLen - off));
      out.assign(VB_EXT_HDR_LEN + k, 0);
      WriteHeader(out.data(), V_EXTDATA, static_cast<uint32_t>(out.size()));
      if (ReadContent(ctx_->store.Dir(), o.contentFile, o.contentOff + off, out.data() + VB_EXT_HDR_LEN, k) != 0) {
        Log("stored data of object %llu cannot be read", static_cast<unsigned long long>(id));
        reason = 131;
        break;
      }
      if (!Send(out)) return false;
      off += k;
      if (abortAt >= 0) {
        reason = static_cast<uint8_t>(abortAt);
        break;
      }
    }
    Builder be(V_ENDOBJDATA, 13);
    be.U32(4, static_cast<uint32_t>(id >> 32));
    be.U32(8, static_cast<uint32_t>(id));
    be.U8(12, reason);
    if (!Send(be.Finish())) return false;
  }
  return SendEndTxn(V_ENDTXN, 1, 0);
}

}  // namespace sv
