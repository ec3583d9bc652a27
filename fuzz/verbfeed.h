// A session's connection for the fuzz entry points that feed outside bytes to a verb
// loop: the input after its first byte is a list of verbs, each a 2-byte big-endian
// length and that many bytes, handed to the session one by one in pool buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "common/com/comm.h"
#include "common/cu/frame/cuverb.h"
#include "common/mem/mempool.h"
#include "common/ut/fifo.h"

namespace zorfuzz {

// The verbs of data[1..size): at most 64, each at least a header and at most maxVerb
// bytes, its header's length set to its size (the short form's, or the extended
// form's) and a zero magic byte made the verb magic.
inline std::deque<std::vector<unsigned char>> SplitVerbs(const uint8_t* data, size_t size, size_t maxVerb) {
  std::deque<std::vector<unsigned char>> verbs;
  size_t pos = 1;
  while (pos + 2 <= size && verbs.size() < 64) {
    size_t len = (static_cast<size_t>(data[pos]) << 8) | data[pos + 1];
    pos += 2;
    if (len > size - pos) len = size - pos;
    std::vector<unsigned char> v(data + pos, data + pos + len);
    pos += len;
    if (v.size() < 4) v.resize(4, 0);
    if (v.size() > maxVerb) v.resize(maxVerb);
    if (v[2] == VB_EXT_MARK && v.size() >= 12) SetFour(v.data() + 8, static_cast<unsigned>(v.size()));
    else SetTwo(v.data(), static_cast<unsigned short>(v.size()));
    v[3] = v[3] == 0 ? VB_MAGIC : v[3];
    verbs.push_back(std::move(v));
  }
  return verbs;
}

// The connection of one input: a memory connection with pool buffers (six unless told) whose receive
// gives back the buffers written since (inFlight) and hands out the next verb; what the
// session writes goes to the entry point's write.  One at a time (current).
struct VerbFeed {
  using Write = int (*)(Comm_p*, unsigned char*, unsigned);

  VerbFeed(std::deque<std::vector<unsigned char>> input, Write write, int buffers = 6) : verbs(std::move(input)) {
    pool = ZORPCREATE(8);
    comm = commNewCommMethod(pool);
    comm->commWrite = write;
    comm->commRecvBuff = recv;
    comm->commRead = [](Comm_p*, unsigned char*, unsigned) { return -72; };
    comm->commClose = [](Comm_p*) { return 0; };
    comm->commFlush = [](Comm_p*, unsigned char*, unsigned) { return 0; };
    comm->method = COMM_KVTMEM;
    comm->verbBufferCount = 0;
    allocateBufferPool(comm, buffers);
    current = this;
  }
  ~VerbFeed() {
    current = nullptr;
    deallocateBufferPool(comm);
    ZORPDESTROY(pool);
  }
  VerbFeed(const VerbFeed&) = delete;
  VerbFeed& operator=(const VerbFeed&) = delete;

  // Returns the written buffers to the pool.
  void giveBack() {
    for (unsigned char* b : inFlight) comm->freeQueue->fifoQpush(b, 1);
    inFlight.clear();
  }

  static int recv(Comm_p* c, unsigned char** out) {
    VerbFeed* f = current;
    f->giveBack();
    if (f->verbs.empty()) return -72;
    void* e = nullptr;
    if (c->freeQueue->fifoQreturnNumEntries() == 0 || c->freeQueue->fifoQget(&e) != 0) return -72;
    unsigned char* b = static_cast<unsigned char*>(e);
    const std::vector<unsigned char>& v = f->verbs.front();
    memcpy(b, v.data(), v.size());
    f->verbs.pop_front();
    *out = b;
    if (c->currentBufOut) *c->currentBufOut = b;
    return 0;
  }

  std::deque<std::vector<unsigned char>> verbs;
  std::vector<unsigned char*> inFlight;  // replies the session wrote
  int pool = 0;
  Comm_p* comm = nullptr;
  static inline VerbFeed* current = nullptr;
};

}  // namespace zorfuzz
