// A session for the fuzz entry points of the verb readers: it answers receives from a
// queue of verbs cut out of the input, and discards what is sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "common/com/sess.h"
#include "common/cu/frame/cuverb.h"
#include "common/ut/base/byteorder.h"

namespace zorfuzz {

class StreamSess : public Sess_o {
 public:
  std::deque<std::vector<unsigned char>> in;
  std::vector<unsigned char> cur;
  int sessLock(int) override { return 0; }
  const char* sessGetString(int) override { return nullptr; }
  uint8_t sessGetUint8(int) override { return 0; }
  bool sessGetBool(int) override { return false; }
  bool sessTestFuncMap(int) override { return true; }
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

// Queues the verbs of p: each a 2-byte big-endian length and that many bytes.  The
// length is written into the verb's header, as the session's receive guarantees.
inline void SplitVerbs(StreamSess& s, const uint8_t* p, size_t n) {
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

// Traps unless the text in s ends inside its size bytes.
inline void CheckName(const char* s, size_t size) {
  if (memchr(s, 0, size) == nullptr) __builtin_trap();
}

}  // namespace zorfuzz
