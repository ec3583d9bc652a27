// Object-set answers built by hand, byte for byte as a server sends them: the backup-set
// header (ObjectSetInsNorm), a member of a set (ObjectInsNorm), the volume request and
// the ends of a stream.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "common/com/sess.h"
#include "common/cu/frame/cuverb.h"
#include "common/ut/base/byteorder.h"

namespace objsetverbs {

using Bytes = std::vector<unsigned char>;

inline Bytes fixed(unsigned code, size_t len) {
  Bytes v(len, 0);
  SetVerbHdr(v.data(), code, static_cast<unsigned>(len));
  return v;
}

// Appends a text field behind the fixed part and sets its descriptor at off.
inline void field(Bytes* v, size_t off, size_t dataStart, const Bytes& bytes) {
  SetVchar(v->data() + off, static_cast<unsigned>(v->size() - dataStart), static_cast<unsigned>(bytes.size()));
  v->insert(v->end(), bytes.begin(), bytes.end());
  SetVerbHdr(v->data(), GetVerbCode(v->data()), static_cast<unsigned>(v->size()));
}
inline void text(Bytes* v, size_t off, size_t dataStart, const std::string& s) {
  field(v, off, dataStart, Bytes(s.begin(), s.end()));
}

// One backup set.
struct SetEntry {
  std::string name = "WEEKLY";
  std::string descr = "weekly set";
  uint8_t toc = 1;
  uint64_t id = 0x100000002ull;
  uint32_t retention = 30;
  uint16_t year = 2025;
  uint8_t month = 3, day = 4, hour = 10, minute = 20, second = 30;
  uint8_t version = 1;
};

// ObjectSetInsNorm (0x1100, data from 122).
inline Bytes setInsNorm(const SetEntry& e) {
  Bytes v = fixed(0x1100, 122);
  v[12] = 2;
  text(&v, 13, 122, "NODE1");
  text(&v, 17, 122, "Linux");
  text(&v, 21, 122, "STANDARD");
  text(&v, 25, 122, e.name);
  v[29] = 1;
  v[30] = e.toc;
  text(&v, 31, 122, "/home");
  text(&v, 35, 122, e.descr);
  SetFour(v.data() + 47, e.retention);
  SetTwo(v.data() + 51, e.year);
  v[53] = e.month;
  v[54] = e.day;
  v[55] = e.hour;
  v[56] = e.minute;
  v[57] = e.second;
  SetFour(v.data() + 58, static_cast<uint32_t>(e.id >> 32));
  SetFour(v.data() + 62, static_cast<uint32_t>(e.id));
  text(&v, 78, 122, "STANDIN");
  v[82] = e.version;
  text(&v, 92, 122, "NODE1");
  return v;
}

// ObjectInsNorm (0x1000, data from 149): a member hl + ll of file space fs with the
// attribute block objInfo, inserted on 4 March 2025 at 10:20:30, state active (1).
inline Bytes objectInsNorm(const std::string& fs, const std::string& hl, const std::string& ll,
                           const Bytes& objInfo, uint8_t state = 1) {
  Bytes v = fixed(0x1000, 149);
  v[12] = 2;
  text(&v, 26, 149, fs);
  v[34] = '/';
  v[35] = 1;
  text(&v, 36, 149, hl);
  text(&v, 40, 149, ll);
  field(&v, 56, 149, objInfo);
  SetTwo(v.data() + 68, 2025);
  v[70] = 3;
  v[71] = 4;
  v[72] = 10;
  v[73] = 20;
  v[74] = 30;
  SetFour(v.data() + 83, 1);
  SetFour(v.data() + 87, 2);
  v[133] = state;
  return v;
}

// GetVolumeInfo (0x10000) of the given volume order: 1 first, 3 mount, else next.
inline Bytes getVolumeInfo(uint8_t order) {
  Bytes v = fixed(0x10000, 35);
  v[12] = 1;
  v[13] = order;
  v[14] = 1;
  return v;
}

// EndTxn with its vote (1 commit, 2 abort) and reason; Confirm.
inline Bytes endTxn(uint8_t vote, uint8_t reason) {
  Bytes v = fixed(0x13, 6);
  v[4] = vote;
  v[5] = reason;
  return v;
}
inline Bytes confirm() { return fixed(0x09, 4); }

// A signed-on session whose receives come from a script (-50 when it ran out) and whose
// sends are kept; every server function is there but those in missing.
class ScriptedSess : public Sess_o {
 public:
  std::deque<Bytes> answers;
  std::vector<Bytes> sent;
  std::vector<int> missing;
  int sessLock(int) override { return 0; }
  const char* sessGetString(int) override { return ""; }
  int sessSetString(int, const char*) override { return 0; }
  int sessGetState() override { return sSignedOn; }
  int sessClose() override { return 0; }
  bool sessTestFuncMap(int f) override {
    for (int m : missing)
      if (m == f) return false;
    return true;
  }
  unsigned char* sessGetBufferP() override { return buffer_.data(); }
  void sessRetBuffer(unsigned char*) override {}
  int sessFlushVerb() override { return 0; }
  int sessSendVerb(unsigned char* v) override {
    sent.emplace_back(v, v + GetVerbLen(v));
    return 0;
  }
  int sessRecvVerb(unsigned char** v) override {
    if (answers.empty()) return -50;
    current_ = answers.front();
    answers.pop_front();
    *v = current_.data();
    return 0;
  }
  // The codes of the verbs sent, in order.
  std::vector<unsigned> sentCodes() const {
    std::vector<unsigned> out;
    for (const Bytes& v : sent) out.push_back(GetVerbCode(v.data()));
    return out;
  }

 private:
  Bytes buffer_ = Bytes(70000, 0);
  Bytes current_;
};

}  // namespace objsetverbs
