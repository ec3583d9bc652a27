// A GUI session in memory and verbs laid out by hand, for the verb tests.
#pragma once

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "common/com/sess.h"
#include "diagent/dicu/dicu.h"

namespace fakegui {

using Bytes = std::vector<unsigned char>;

// A GUI session in memory: sends are recorded, receives come from a queue.
class FakeGui : public Sess_o {
 public:
  FakeGui() : buf_(40000, 0) {}
  int sessLock(int) override { return 0; }
  const char* sessGetString(int) override { return nullptr; }
  unsigned char* sessGetBufferP() override { return buf_.data(); }
  int sessSendVerb(unsigned char* v) override {
    const uint32_t len = diVerbLength(v);
    sent.emplace_back(v, v + len);
    return 0;
  }
  int sessFlushVerb() override { return 0; }
  int sessRecvVerb(unsigned char** v) override {
    if (incoming.empty()) return -50;
    const Bytes& b = incoming.front();
    std::memcpy(buf_.data(), b.data(), b.size());
    incoming.pop_front();
    *v = buf_.data();
    return 0;
  }
  std::vector<Bytes> sent;
  std::deque<Bytes> incoming;

 private:
  Bytes buf_;
};

// A verb laid out by hand: the 12-byte header, then fields at their offsets.
struct Verb {
  Verb(uint32_t code, unsigned fixed) : b(fixed, 0), code(code) {}
  Verb& u8(unsigned off, unsigned v) { b[off] = static_cast<unsigned char>(v); return *this; }
  Verb& u16(unsigned off, unsigned v) { b[off] = v >> 8; b[off + 1] = v & 0xFF; return *this; }
  Verb& u32(unsigned off, uint32_t v) { u16(off, v >> 16); return u16(off + 2, v & 0xFFFF); }
  // A text appended to the data area (which starts at base) as UCS-2 big-endian.
  Verb& text(unsigned off, unsigned base, const std::string& s) {
    u16(off, static_cast<unsigned>(b.size() - base));
    u16(off + 2, static_cast<unsigned>(2 * s.size()));
    for (char c : s) { b.push_back(0); b.push_back(static_cast<unsigned char>(c)); }
    return *this;
  }
  // Bytes appended to the data area, as they are.
  Verb& bin(unsigned off, unsigned base, const Bytes& bytes) {
    u16(off, static_cast<unsigned>(b.size() - base));
    u16(off + 2, static_cast<unsigned>(bytes.size()));
    b.insert(b.end(), bytes.begin(), bytes.end());
    return *this;
  }
  Bytes done() {
    b[0] = b[1] = 0;
    b[2] = 8;
    b[3] = 0xA5;
    u32(4, code);
    u32(8, static_cast<uint32_t>(b.size()));
    return b;
  }
  Bytes b;
  uint32_t code;
};

inline Bytes ucs(const std::string& s) {
  Bytes o;
  for (char c : s) { o.push_back(0); o.push_back(static_cast<unsigned char>(c)); }
  return o;
}

}  // namespace fakegui
