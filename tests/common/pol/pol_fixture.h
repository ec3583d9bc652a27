// Policy-set items built by hand, and a session that answers the policy-set query
// from canned verbs.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "common/com/sess.h"
#include "common/com/sessfuncs.h"
#include "common/com/wire/sharedvals.h"
#include "common/pol/polset.h"
#include "common/ut/base/byteorder.h"

namespace poltest {

using Bytes = std::vector<unsigned char>;

// Joins finished items end to end in the order given. The order matters for classes, because a
// loaded set lists them newest first.
inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// The length in front counts its own four bytes: two bytes of data give an item of length 6. Items
// nest by passing one item's bytes as the data of another.
inline Bytes item(uint16_t code, const Bytes& data) {
  Bytes b(4);
  // The length field is 16 bits wide, so data must stay at or below 65531 bytes or the cast wraps.
  SetTwo(b.data(), static_cast<unsigned short>(data.size() + 4));
  SetTwo(b.data() + 2, code);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}
// The text goes in without a terminator; only the item's length says where it ends.
inline Bytes text(uint16_t code, const std::string& s) { return item(code, Bytes(s.begin(), s.end())); }
inline Bytes u32(uint16_t code, uint32_t v) {
  Bytes d(4);
  SetFour(d.data(), v);
  return item(code, d);
}
inline Bytes u16(uint16_t code, uint16_t v) {
  Bytes d(2);
  SetTwo(d.data(), v);
  return item(code, d);
}
inline Bytes u8(uint16_t code, uint8_t v) { return item(code, Bytes{v}); }

// A backup copy group keeping retainOnly days of the only version.
inline Bytes bcg(uint32_t number, uint16_t retainOnly, uint8_t native = 0, const std::string& dest = "BACKUPPOOL") {
  return item(PS_ITEM_BACKCG, cat({text(CG_ITEM_NAME, "STANDARD"), u32(CG_ITEM_NUMBER, number),
                                   u16(CG_ITEM_FREQUENCY, 0), u16(CG_ITEM_VEREXISTS, 2), u16(CG_ITEM_VERDELETED, 1),
                                   u16(CG_ITEM_RETEXTRA, 30), u16(CG_ITEM_RETONLY, retainOnly), u8(CG_ITEM_SERIAL, 2),
                                   u8(CG_ITEM_MODE, 1), text(CG_ITEM_DEST, dest), u8(CG_ITEM_NATIVEDEST, native)}));
}
// The native flag marks the destination as native, which decides whether a NAS session may choose
// the class for directories.
inline Bytes acg(uint32_t number, uint16_t retainVers, uint8_t native = 0) {
  return item(PS_ITEM_ARCHCG, cat({text(CG_ITEM_NAME, "STANDARD"), u32(CG_ITEM_NUMBER, number),
                                   u16(CG_ITEM_RETVERS, retainVers), u8(CG_ITEM_SERIAL, 1), u8(CG_ITEM_MODE, 2),
                                   text(CG_ITEM_DEST, "ARCHIVEPOOL"), u8(CG_ITEM_NATIVEDEST, native)}));
}
// The groups follow the class's own items inside the same parent. Without them the class has no
// copy group, which tests use for classes that cannot take backups or archives.
inline Bytes mclass(const std::string& name, uint32_t number, const Bytes& groups = {}) {
  return item(PS_ITEM_MCLASS, cat({text(MC_ITEM_NAME, name), u32(MC_ITEM_NUMBER, number),
                                   text(MC_ITEM_DESC, "class " + name), u8(MC_ITEM_SPACEMGTECH, 3), groups}));
}
// Names the default class but does not contain it; the class itself must come in an mclass item.
// The default number is separate from that class's own number, so tests can tell DEFAULT (100)
// from the class it copies.
inline Bytes header(const std::string& defaultName, uint32_t defaultNumber = 100, uint32_t graceNumber = 900) {
  // The year takes two bytes, high byte first: 0x07E9 is 2025. Month, day, hour, minute and second
  // follow.
  Bytes date = {0x07, 0xE9, 12, 24, 10, 30, 0};
  return cat({text(PS_ITEM_DOMAIN, "STANDARD"), text(PS_ITEM_PSNAME, "ACTIVE"), item(PS_ITEM_ACTDATE, date),
              text(PS_ITEM_DEFMC, defaultName), u32(PS_ITEM_DEFMCNUM, defaultNumber),
              u32(PS_ITEM_GPMCNUM, graceNumber), u16(PS_ITEM_GPBACKRET, 30), u16(PS_ITEM_GPARCHRET, 365)});
}

// A PSQryResp carrying items, and EndTxn verbs.
inline Bytes psQryResp(const Bytes& items) {
  // Eight bytes of header: total length, verb, magic, then offset and length of the items. The
  // offset is 0 because it counts from the end of this header.
  Bytes v(8);
  SetTwo(v.data(), static_cast<unsigned short>(8 + items.size()));
  v[2] = VB_PSQryResp;
  v[3] = VB_MAGIC;
  SetTwo(v.data() + 4, 0);
  SetTwo(v.data() + 6, static_cast<unsigned short>(items.size()));
  v.insert(v.end(), items.begin(), items.end());
  return v;
}
// Vote 1 commits. Vote 2 aborts, and the reason then decides the query's return code.
inline Bytes endTxn(uint8_t vote = 1, uint8_t reason = 0) { return {0, 6, VB_EndTxn, VB_MAGIC, vote, reason}; }

// The session the query runs on: answers from a queue of verbs, keeps what is sent.
class PolicySession : public Sess_o {
 public:
  // Each receive takes one verb from the front, so a test refills the queue before every query.
  std::deque<Bytes> answers;
  std::vector<Bytes> sent;
  std::string node = "NODE1";
  std::string platform = "Solaris";
  bool proxy = false;
  std::set<int> features;
  unsigned char serverCodeSet = 21;
  int beginTxns = 0;

  int sessLock(int) override { return 0; }
  const char* sessGetString(int a) override {
    if (a == SESS_ATTR_NODENAME) return node.c_str();
    if (a == SESS_ATTR_PLATFORM) return platform.c_str();
    return nullptr;
  }
  unsigned char* sessGetBufferP() override { return buffer_; }
  // BeginTxn is counted; every other verb is kept.
  int sessSendVerb(unsigned char* b) override {
    // The length is tested along with the verb code, so only the bare four-byte verb is counted
    // and left out of sent.
    if (b[2] == 0x12 && GetTwo(b) == 4)
      beginTxns++;
    else
      sent.emplace_back(b, b + GetTwo(b));
    return 0;
  }
  int sessFlushVerb() override { return 0; }
  int sessRecvVerb(unsigned char** verb) override {
    // An empty queue plays a broken connection; the query hands the -50 on to its caller.
    if (answers.empty()) return -50;
    // The copy keeps the caller's pointer valid after the pop, until the next receive replaces it.
    current_ = answers.front();
    answers.pop_front();
    *verb = current_.data();
    return 0;
  }
  bool sessGetBool(int a) override { return a == SESS_ATTR_PROXY && proxy; }
  uint8_t sessGetUint8(int a) override { return a == SESS_ATTR_SERVER_CODESET ? serverCodeSet : 0; }
  bool sessTestFuncMap(int f) override { return features.count(f) != 0; }

 private:
  unsigned char buffer_[65536] = {};
  Bytes current_;
};

// The table is static so that its address stays valid after this returns. Fixtures take it out
// again with a null pointer in TearDown.
inline void installFakeLayer() {
  static const sessLayerFuncs_t layer = {nullptr, nullptr, nullptr, nullptr, nullptr};
  sessInstallLayerFuncs(&layer);
}

}  // namespace poltest
