// A session whose sent verbs are kept and whose received verbs come from a byte stream
// read through the real frame reader (header checks, size limits, CRC verbs), so that
// a parser sees exactly what a connection would hand it.
#pragma once

#include <cstring>
#include <vector>

#include "common/com/sessattr.h"
#include "common/cu/frame/cuverb.h"

class StreamSess : public SessionObject {
 public:
  using Bytes = std::vector<unsigned char>;
  explicit StreamSess(clientOptions* o) : SessionObject(o, 1), out_(VB_BUFFER_SIZE), in_(VB_BUFFER_SIZE) {
    sessSetState(sSignedOn);
  }
  // Appends bytes the peer "sends".
  void feed(const Bytes& b) { stream_.insert(stream_.end(), b.begin(), b.end()); }
  void feed(const unsigned char* p, size_t n) { stream_.insert(stream_.end(), p, p + n); }
  unsigned char* sessGetBufferP() override { return out_.data(); }
  int sessSendVerb(unsigned char* v) override {
    sent.emplace_back(v, v + GetVerbLen(v));
    return 0;
  }
  int sessFlushVerb() override { return 0; }
  int sessRecvVerb(unsigned char** v) override {
    unsigned char mode = 0;
    vbRecvArgs args{readStream, this, 0, &mode};
    int close = 0;
    *v = in_.data();
    return vbRecvVerb(args, in_.data(), static_cast<unsigned>(in_.size()), &close);
  }
  int sessClose() override {
    closes++;
    sessSetState(sInit);
    return 0;
  }
  std::vector<Bytes> sent;
  int closes = 0;

 private:
  static int readStream(void* ctx, unsigned char* buf, unsigned len) {
    StreamSess* s = static_cast<StreamSess*>(ctx);
    if (s->stream_.size() - s->pos_ < len) return -50;
    memcpy(buf, s->stream_.data() + s->pos_, len);
    s->pos_ += len;
    return 0;
  }
  Bytes out_, in_, stream_;
  size_t pos_ = 0;
};
