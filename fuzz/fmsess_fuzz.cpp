// Feeds outside bytes to the local catalog's verb loop as a client's requests, over a
// session whose connection hands out the input's verbs in pool buffers.  The first byte
// chooses the session's state: bit 0 signed on as node FUZZNODE (the password exchange
// cannot be passed by fuzzed bytes), bit 1 also signed on as administrator, so that the
// administrative commands are reached; bit 2 opens a transaction.  The rest is a list of
// verbs, each a 2-byte big-endian length and that many bytes; the harness writes the
// length into the verb's header.  The catalog's files live in one private folder for the
// whole run.  Every answer the loop writes must be a whole verb of its own buffer.
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "common/com/comm.h"
#include "common/cu/frame/cuverb.h"
#include "common/mem/mempool.h"
#include "common/opt/optstore.h"
#include "common/ut/fifo.h"
#include "common/vs/server/vsfm.h"
#include "common/vs/server/vsfmmgr.h"
#include "common/vs/vserver.h"
#include "fuzz/fuzz_util.h"

namespace {

struct Feed {
  std::deque<std::vector<unsigned char>> verbs;
  Comm_p* comm = nullptr;
};
Feed* gFeed = nullptr;

int feedWrite(Comm_p*, unsigned char* b, unsigned len) {
  // An answer is a verb whose header tells the length written.
  if (len < 4 || b[3] != VB_MAGIC || GetVerbLen(b) != len) __builtin_trap();
  // The peer reads it at once and gives it back: a command answers many lines.
  gFeed->comm->freeQueue->fifoQpush(b, 1);
  return 0;
}
int feedRecv(Comm_p* c, unsigned char** out) {
  if (gFeed->verbs.empty()) return -72;
  void* e = nullptr;
  if (c->freeQueue->fifoQreturnNumEntries() == 0 || c->freeQueue->fifoQget(&e) != 0) return -72;
  unsigned char* b = static_cast<unsigned char*>(e);
  const std::vector<unsigned char>& v = gFeed->verbs.front();
  memcpy(b, v.data(), v.size());
  gFeed->verbs.pop_front();
  *out = b;
  if (c->currentBufOut) *c->currentBufOut = b;
  return 0;
}
int feedNop(Comm_p*) { return 0; }
int feedFlush(Comm_p*, unsigned char*, unsigned) { return 0; }
int feedRead(Comm_p*, unsigned char*, unsigned) { return -72; }

VSFM* catalog() {
  static VSFM* v = [] {
    static clientOptions opts;
    snprintf(opts.vssAltStagingDir, sizeof opts.vssAltStagingDir, "%s", zorfuzz::TempDir("fmsess").c_str());
    optionsP = &opts;
    if (!GvsAnchorP) GvsAnchorP = new ZccAnchorVS;
    return VSFM::vsfmForProcess();
  }();
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  if (!catalog()) return 0;
  const uint8_t mode = data[0];
  Feed feed;
  size_t pos = 1;
  while (pos + 2 <= size && feed.verbs.size() < 64) {
    size_t len = (static_cast<size_t>(data[pos]) << 8) | data[pos + 1];
    pos += 2;
    if (len > size - pos) len = size - pos;
    std::vector<unsigned char> v(data + pos, data + pos + len);
    pos += len;
    if (v.size() < 4) v.resize(4, 0);
    if (v.size() > 16384) v.resize(16384);
    if (v[2] == VB_EXT_MARK && v.size() >= 12) SetFour(v.data() + 8, static_cast<unsigned>(v.size()));
    else SetTwo(v.data(), static_cast<unsigned short>(v.size()));
    v[3] = v[3] == 0 ? VB_MAGIC : v[3];
    feed.verbs.push_back(std::move(v));
  }
  int pool = ZORPCREATE(8);
  Comm_p* c = commNewCommMethod(pool);
  c->commWrite = feedWrite;
  c->commRecvBuff = feedRecv;
  c->commRead = feedRead;
  c->commClose = feedNop;
  c->commFlush = feedFlush;
  c->method = COMM_KVTMEM;
  c->verbBufferCount = 0;
  allocateBufferPool(c, 6);
  feed.comm = c;
  gFeed = &feed;
  {
    ZccVirtualServerSession s(c, 0);
    s.sessInit();
    s.sessSetOpenState();
    ZccFMVirtualServerSessionManager sm;
    if (mode & 1) {
      s.sessSetString(vsaNodeName, DString("FUZZNODE"));
      sm.signedOn = 1;
      sm.adminSignedOn = (mode & 2) ? 1 : 0;
      sm.inTxn = (mode & 4) ? 1 : 0;
    }
    sm.smExecuteSession(&s);
  }
  gFeed = nullptr;
  deallocateBufferPool(c);
  ZORPDESTROY(pool);
  return 0;
}
