#include "peers/server/svsession.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <openssl/crypto.h>


#include "peers/server/svsessutil.h"

namespace sv {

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

}  // namespace sv
