// Feeds outside bytes to the reader of restartable restores.  The first byte chooses the
// session: bit 0 function 46 (the byte limit in kilobytes); the second byte the size of
// the caller's node buffer (1 to 65).  The rest is a list of verbs, each a 2-byte
// big-endian length and that many bytes; the harness writes the length into the verb's
// header, as the session's receive guarantees.  The reader is called until it stops
// answering 0; every answer's names must end inside their buffers and its options lie
// inside the received verb.
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/cu/curestor.h"
#include "fuzz/verb_stream.h"

namespace {

struct RestartSess : zorfuzz::StreamSess {
  bool kilobytes = false;
  bool sessTestFuncMap(int bit) override { return bit == 46 && kilobytes; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  RestartSess s;
  s.kilobytes = data[0] & 1;
  const unsigned nodeSize = 1 + data[1] % 65;
  zorfuzz::SplitVerbs(s, data + 2, size - 2);
  for (int i = 0; i < 64; i++) {
    std::vector<char> node(nodeSize, 'x');
    char owner[65];
    memset(owner, 'x', sizeof owner);
    RestartOpts_t o;
    unsigned char* opt = nullptr;
    uint16_t optLen = 0;
    if (cuGetRestQryResp(&s, node.data(), nodeSize, owner, sizeof owner, &o, &opt, &optLen) != 0) break;
    if (memchr(node.data(), 0, nodeSize) == nullptr || memchr(owner, 0, sizeof owner) == nullptr) __builtin_trap();
    if (optLen != 0) {
      const unsigned char* b = s.cur.data();
      if (opt < b || opt + optLen > b + s.cur.size()) __builtin_trap();
    }
  }
  return 0;
}
