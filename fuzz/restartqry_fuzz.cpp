// Feeds outside bytes to the reader of restartable restores.  The first byte chooses the
// session: bit 0 function 46 (the byte limit in kilobytes); the second byte the size of
// the caller's node buffer (1 to 65).  The rest is a list of verbs, each a 2-byte
// big-endian length and that many bytes; the harness writes the length into the verb's
// header, as the session's receive guarantees.  The reader is called until it stops
// answering 0; every answer's names must end inside their buffers and its options lie
// inside the received verb.
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "common/com/byteorder.h"
#include "common/com/sess.h"
#include "common/cu/curestor.h"
#include "common/cu/cuverb.h"

namespace {

class StreamSess : public Sess_o {
 public:
  std::deque<std::vector<unsigned char>> in;
  std::vector<unsigned char> cur;
  bool kilobytes = false;
  int sessLock(int) override { return 0; }
  const char* sessGetString(int) override { return nullptr; }
  uint8_t sessGetUint8(int) override { return 0; }
  bool sessGetBool(int) override { return false; }
  bool sessTestFuncMap(int bit) override { return bit == 46 && kilobytes; }
  cliType_t sessGetClientType() override { return ctCLBackup; }
  unsigned char sendBuf[64];
  unsigned char* sessGetBufferP() override { return sendBuf; }
  int sessSendVerb(unsigned char*) override { return 0; }
  int sessRecvVerb(unsigned char** verb) override {
    if (in.empty()) return 999;
    cur = in.front();
    in.pop_front();
    *verb = cur.data();
    return 0;
  }
};

void split(StreamSess& s, const uint8_t* p, size_t n) {
  while (n >= 2) {
    size_t len = GetTwo(p);
    p += 2;
    n -= 2;
    if (len > n) len = n;
    std::vector<unsigned char> v(p, p + len);
    p += len;
    n -= len;
    if (v.size() < 4) v.resize(4, 0);
    if (v[2] == VB_EXT_MARK) {
      if (v.size() < 12) v.resize(12, 0);
      SetFour(v.data() + 8, static_cast<unsigned>(v.size()));
      SetTwo(v.data(), 0);
    } else {
      SetTwo(v.data(), static_cast<unsigned short>(v.size()));
    }
    s.in.push_back(std::move(v));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  StreamSess s;
  s.kilobytes = data[0] & 1;
  const unsigned nodeSize = 1 + data[1] % 65;
  split(s, data + 2, size - 2);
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
