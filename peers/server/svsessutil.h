// Small helpers shared by the session's source files.
#pragma once

#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/ut/base/byteorder.h"
#include "peers/server/svstore.h"
#include "peers/server/codec/svverb.h"

namespace sv {

inline std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

inline Date GmtDate() {
  time_t t = time(nullptr);
  struct tm tm;
  gmtime_r(&t, &tm);
  Date d;
  SetTwo(d.data(), static_cast<unsigned short>(tm.tm_year + 1900));
  d[2] = static_cast<unsigned char>(tm.tm_mon + 1);
  d[3] = static_cast<unsigned char>(tm.tm_mday);
  d[4] = static_cast<unsigned char>(tm.tm_hour);
  d[5] = static_cast<unsigned char>(tm.tm_min);
  d[6] = static_cast<unsigned char>(tm.tm_sec);
  return d;
}

// An empty owner or a pattern of only match-any characters matches every owner.
inline bool OwnerMatches(const std::string& pat, const std::string& owner) {
  if (pat.find_first_not_of('\x18') == std::string::npos) return true;
  return WildMatch(pat, owner);
}

// The group facts of a version as a backup response carries them.
struct GroupView {
  uint8_t type = 0;      // groupType of the group named
  uint64_t leader = 0;   // groupObjId
  bool isLeader = false;
  bool avoidInfo = false;  // no groupInfo list
  std::vector<std::pair<uint8_t, uint64_t>> groups;
  // A sub-file delta: its base (the leader) and the base's attributes, answered with it.
  bool delta = false;
  std::vector<unsigned char> baseInfo;
};

// BackQryRespEnhanced2 (enh3 false) or BackQryRespEnhanced3 with the group fields of g.
std::vector<unsigned char> BackResp(const ObjRec& o, bool enh3, const GroupView* g);

// A table-of-contents entry as an object of the queries that carry a TOC token.
ObjRec TocObject(const TocEntry& e, const ObjRec& image);
std::vector<unsigned char> TocObjInfo(const TocEntry& e);

inline bool IsDataVerb(uint32_t c) { return c == V_DATA || c == V_EXTDATA || c == 0x21000; }
// The data verbs whose bytes an agent counts: Data, PartialObjData, ExtData, PartialObjDataEnh.
inline bool IsAgentDataVerb(uint32_t c) { return c == V_DATA || c == 0x52 || c == V_EXTDATA || c == V_PARTIALOBJDATAENH; }

// Policy-set items: {length incl. the 4-byte head, code, value}.
inline void Item(std::vector<unsigned char>* out, uint16_t code, const void* p, size_t n) {
  unsigned char h[4];
  SetTwo(h, static_cast<unsigned short>(n + 4));
  SetTwo(h + 2, code);
  out->insert(out->end(), h, h + 4);
  const unsigned char* b = static_cast<const unsigned char*>(p);
  out->insert(out->end(), b, b + n);
}
inline void ItemS(std::vector<unsigned char>* o, uint16_t c, const std::string& s) { Item(o, c, s.data(), s.size()); }
inline void Item8(std::vector<unsigned char>* o, uint16_t c, uint8_t v) { Item(o, c, &v, 1); }
inline void Item16(std::vector<unsigned char>* o, uint16_t c, uint16_t v) {
  unsigned char b[2];
  SetTwo(b, v);
  Item(o, c, b, 2);
}
inline void Item32(std::vector<unsigned char>* o, uint16_t c, uint32_t v) {
  unsigned char b[4];
  SetFour(b, v);
  Item(o, c, b, 4);
}

// True when the version was the active one at the point in time pit (nfDate, not all zero):
// inserted by then and not yet replaced or deleted.
inline bool ActiveAt(const ObjRec& o, const unsigned char* pit) {
  static const unsigned char never[7] = {};
  if (std::memcmp(o.insDate.data(), pit, 7) > 0) return false;
  return std::memcmp(o.expDate.data(), never, 7) == 0 || std::memcmp(o.expDate.data(), pit, 7) > 0;
}

inline bool IsDateSet(const unsigned char* d) {
  for (int i = 0; i < 7; i++)
    if (d[i]) return true;
  return false;
}

// True when the date lies within [lo, hi] (nfDates compare byte by byte).  An all-zero
// lower bound is minus infinity; an upper bound of year 0xFFFF (plus infinity) or all
// zeros sets no limit.  A stored date of
// all zeros (not set) counts as plus infinity when zeroIsLatest.
inline bool InBounds(const Date& d, const unsigned char* lo, const unsigned char* hi, bool zeroIsLatest) {
  static const unsigned char latest[7] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const unsigned char* v = zeroIsLatest && !IsDateSet(d.data()) ? latest : d.data();
  if (std::memcmp(v, lo, 7) < 0) return false;
  if (!IsDateSet(hi) || (hi[0] == 0xFF && hi[1] == 0xFF)) return true;
  return std::memcmp(v, hi, 7) <= 0;
}

}  // namespace sv
