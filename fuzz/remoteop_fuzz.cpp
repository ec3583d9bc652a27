// Feeds outside bytes to the remote-operation readers.  The first byte chooses the reader
// (modulo 7): 0 the nodes this node may act for, 1 another node's file spaces, 2 the
// definition's first answer, 3 the answer naming the started process, 4 progress, 5 the
// list of running operations, 6 the TOC-loading answer; the second byte is the token
// capacity (0 to 255, the buffer is one byte longer than any capacity tried).  The rest is
// a list of verbs, each a 2-byte big-endian length and that many bytes; the harness writes
// the length into the verb's header, as the session's receive guarantees.  Every text a
// reader delivers ends inside its buffer, and a token it writes fits its capacity.
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/cu/curemote.h"
#include "fuzz/verb_stream.h"

namespace {

struct RemoteSess : zorfuzz::StreamSess {
  bool sessTestFuncMap(int f) override { return f != 22; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0] % 7;
  const size_t cap = data[1];
  RemoteSess s;
  zorfuzz::SplitVerbs(s, data + 2, size - 2);
  for (int i = 0; i < 64 && !s.in.empty(); i++) {
    // The token buffer is guarded: one byte past the capacity must stay as it was.
    uint8_t token[257];
    memset(token, 0xA5, sizeof token);
    char a[16], b[32], c[16], d[16], e[16], f[16], node[16], admin[16];
    uint32_t u32 = 0, u32b = 0;
    uint64_t u64 = 0, u64b = 0;
    uint8_t x = 0, y = 0, z = 0, w = 0;
    uint16_t h = 0, h2 = 0;
    nfDate date;
    int rc = 0;
    switch (mode) {
      case 0: {
        int locked = 0;
        rc = cuGetQryAuthNodesResp(&s, a, sizeof a, b, sizeof b, c, sizeof c, &u32, &u32b, &locked);
        if (rc == 0) {
          zorfuzz::CheckName(a, sizeof a);
          zorfuzz::CheckName(b, sizeof b);
          zorfuzz::CheckName(c, sizeof c);
          if (locked != 0 && locked != 1) __builtin_trap();
        }
        break;
      }
      case 1:
        rc = cuGetQryRemoteFSResp(&s, b, sizeof b, a, sizeof a, &u64, &u64b);
        if (rc == 0) {
          zorfuzz::CheckName(a, sizeof a);
          zorfuzz::CheckName(b, sizeof b);
        }
        break;
      case 2:
        rc = cuGetRemoteOpInitResp(&s, &h, nullptr, 0, nullptr);
        break;
      case 3:
        rc = cuGetRemoteOpEndDefResp(&s, &u32, &date, token, cap, &x, &y, a, sizeof a, b, sizeof b, c, sizeof c, d,
                                     sizeof d, e, sizeof e, f, sizeof f, &u64, node, sizeof node, admin, sizeof admin,
                                     &z, &w, &x);
        break;
      case 4:
        rc = cuGetRemoteOpProgressResp(&s, &u32, &date, &u32b, &u64, &x, &y, &z, &h);
        break;
      case 5:
        rc = cuGetRemoteOpQryResp(&s, &u32, &date, token, cap, &x, &y, a, sizeof a, nullptr, 0, c, sizeof c, nullptr, 0,
                                  e, sizeof e, nullptr, 0, &u32b, &u64, &u64b, node, sizeof node, &z, &w, nullptr, 0,
                                  &x);
        break;
      default:
        rc = cuGetLoadTocResp(&s, &u32, &x, &h, &y, &h2);
        break;
    }
    if (token[cap] != 0xA5) __builtin_trap();
    if (rc == 0 && cap > 0 && (mode == 3 || mode == 5) && token[0] + 1u > cap) __builtin_trap();
    if (rc != 0) break;
  }
  return 0;
}
