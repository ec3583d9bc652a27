// A real session object whose connection is a byte stream in memory, for the fuzz entry
// points of the verb exchanges: sends and receives take the session's own paths (state
// table, frame reader, CRC verbs, receives into a caller's buffer, pooled verb buffers)
// and only the method's read and write are replaced.  Reads take the bytes fed so far
// and fail as a closed connection at their end; every write is kept and handed to
// onWrite, which may feed the answer to it (feedNext).  sessInit keeps this connection, so that
// code that initialises and opens a session of its own can run over it too.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "common/com/comm.h"
#include "common/com/sessattr.h"
#include "common/cu/frame/cuverb.h"

namespace zorfuzz {

class WireSess : public SessionObject {
 public:
  using Bytes = std::vector<unsigned char>;

  // pool: verb buffers come from a pool of kPoolSize, as on a pooled connection.
  explicit WireSess(clientOptions* o, int serverSession = 1, bool pool = false) : SessionObject(o, serverSession) {
    Comm_p* c = sessGetCommObj();
    if (c == nullptr) abort();
    c->loaded = 1;
    c->method = COMM_TCPIP;
    c->slots = commSlots_t{};
    c->slots.Read = readSlot;
    c->slots.Write = writeSlot;
    if (pool) {
      c->slots.GetBuff = getBuffSlot;
      c->slots.RetBuff = retBuffSlot;
      poolMode_ = 1;
    }
    {
      std::lock_guard<std::mutex> g(lock());
      table()[c] = this;
    }
    sessSetState(sSignedOn);
  }
  ~WireSess() override {
    // The session's own close runs now, while the connection is still this one.
    sessClose();
    std::lock_guard<std::mutex> g(lock());
    table().erase(sessGetCommObj());
  }
  WireSess(const WireSess&) = delete;
  WireSess& operator=(const WireSess&) = delete;

  int sessInit() override {
    if (sessGetState() != sUninit && sessGetState() != sInit) return 136;
    sessSetState(sInit);
    return 0;
  }

  void feed(const unsigned char* p, size_t n) {
    std::lock_guard<std::mutex> g(streamLock_);
    stream_.insert(stream_.end(), p, p + n);
  }
  void feed(const Bytes& b) { feed(b.data(), b.size()); }
  // Puts b before the bytes not read yet: a peer's answer computed from a write.
  void feedNext(const Bytes& b) {
    std::lock_guard<std::mutex> g(streamLock_);
    stream_.insert(stream_.begin() + static_cast<long>(pos_), b.begin(), b.end());
  }
  size_t unread() {
    std::lock_guard<std::mutex> g(streamLock_);
    return stream_.size() - pos_;
  }
  // Whether text occurs in any byte the session wrote.
  bool wrote(const void* text, size_t n) const {
    for (const Bytes& w : written)
      for (size_t i = 0; n && i + n <= w.size(); i++)
        if (memcmp(w.data() + i, text, n) == 0) return true;
    return false;
  }
  bool wrote(const char* text) const { return wrote(text, strlen(text)); }

  std::vector<Bytes> written;
  std::function<void(WireSess&, const Bytes&)> onWrite;
  static constexpr int kPoolSize = 4;

 private:
  static std::mutex& lock() {
    static std::mutex m;
    return m;
  }
  static std::map<Comm_p*, WireSess*>& table() {
    static std::map<Comm_p*, WireSess*> t;
    return t;
  }
  static WireSess* of(Comm_p* c) {
    std::lock_guard<std::mutex> g(lock());
    auto it = table().find(c);
    return it == table().end() ? nullptr : it->second;
  }
  static int readSlot(Comm_p* c, unsigned char* buf, unsigned len) {
    WireSess* s = of(c);
    if (s == nullptr) return COMM_RC_CONN_FAILED;
    std::lock_guard<std::mutex> g(s->streamLock_);
    if (s->stream_.size() - s->pos_ < len) {
      s->pos_ = s->stream_.size();
      return COMM_RC_CONN_FAILED;
    }
    memcpy(buf, s->stream_.data() + s->pos_, len);
    s->pos_ += len;
    return 0;
  }
  static int writeSlot(Comm_p* c, unsigned char* buf, unsigned len) {
    WireSess* s = of(c);
    if (s == nullptr) return COMM_RC_CONN_FAILED;
    s->written.emplace_back(buf, buf + len);
    if (s->onWrite) s->onWrite(*s, s->written.back());
    return 0;
  }
  // A buffer handed back twice, or one the pool never handed out, is a fault.
  static unsigned char* getBuffSlot(Comm_p* c) {
    WireSess* s = of(c);
    if (s == nullptr) return nullptr;
    for (int i = 0; i < kPoolSize; i++)
      if (!s->inUse_[i]) {
        s->inUse_[i] = true;
        if (s->pool_[i].empty()) s->pool_[i].resize(VB_BUFFER_SIZE);
        return s->pool_[i].data();
      }
    return nullptr;
  }
  static void retBuffSlot(Comm_p* c, unsigned char* b) {
    WireSess* s = of(c);
    if (s == nullptr) return;
    for (int i = 0; i < kPoolSize; i++)
      if (!s->pool_[i].empty() && s->pool_[i].data() == b) {
        if (!s->inUse_[i]) __builtin_trap();
        s->inUse_[i] = false;
        return;
      }
    __builtin_trap();
  }

  std::mutex streamLock_;
  Bytes stream_;
  size_t pos_ = 0;
  Bytes pool_[kPoolSize];  // made when first handed out
  bool inUse_[kPoolSize] = {};
};

}  // namespace zorfuzz
