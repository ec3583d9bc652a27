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

#include "common/cu/frame/cuverb.h"
#include "common/opt/optstore.h"
#include "common/vs/server/vsfm.h"
#include "common/vs/server/vsfmmgr.h"
#include "common/vs/vserver.h"
#include "fuzz/fuzz_util.h"
#include "fuzz/verbfeed.h"

namespace {

// An answer is a verb whose header tells the length written; the peer reads it at once
// and gives it back (a command answers many lines).
int feedWrite(Comm_p*, unsigned char* b, unsigned len) {
  if (len < 4 || b[3] != VB_MAGIC || GetVerbLen(b) != len) __builtin_trap();
  zorfuzz::VerbFeed::current->comm->freeQueue->fifoQpush(b, 1);
  return 0;
}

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
  zorfuzz::VerbFeed feed(zorfuzz::SplitVerbs(data, size, 16384), feedWrite);
  {
    ZccVirtualServerSession s(feed.comm, 0);
    s.sessInit();
    s.sessSetOpenState();
    ZccFMVirtualServerSessionManager sm;
    if (mode & 1) {
      s.sessSetString(vsaNodeName, DString("FUZZNODE"));
      sm.signedOn = 1;
      sm.inTxn = (mode & 4) ? 1 : 0;
    }
    sm.smExecuteSession(&s);
  }
  return 0;
}
