// The catalog files byte for byte: the control record of each database, the records
// and keys of every entry kind, against vectors built from the format tables.
#include <gtest/gtest.h>

#include <cstring>

#include "common/ut/base/rc.h"
#include "common/vs/fmdb/fmdbobj.h"
#include "fmdb_test_util.h"

namespace {

using fmdbtest::head;
using fmdbtest::put;
using fmdbtest::putText;

// Each row pairs a built key with the length and offset of its components. For
// "::FILESPACE::/home" the prefix takes 13 characters, so the name is the pair {5, 13}. In the
// object key "::OBJECT::" ends at 10, "/fs" fills 10 to 12, and two more colons put "/d/" at 15.
TEST(FmDbKeys, EveryKeyFormWithItsComponentPairs) {
  struct Row {
    const char* name;
    std::string key;
    std::string expect;
    std::vector<std::pair<uint16_t, uint16_t>> pairs;
    keyCompInfo got;
  };
  char k[FMDB_KEY_SIZE];
  std::vector<Row> rows;
  // The builders share the buffer k, so the key text and the pairs are copied into the row before
  // the next call overwrites them. A refused key is stored as "(null)" and fails as a plain text
  // mismatch.
  auto add = [&](const char* name, char* r, const std::string& expect, std::vector<std::pair<uint16_t, uint16_t>> pairs,
                 const keyCompInfo& ki) { rows.push_back({name, r ? std::string(r) : "(null)", expect, pairs, ki}); };
  keyCompInfo ki{};
  add("file space", buildFSKey("/home", k, &ki), "::FILESPACE::/home", {{5, 13}}, ki);
  // Cleared before each build, because the check below covers all four pairs and a leftover from a
  // longer key would show up in a shorter one.
  ki = {};
  add("fsid", buildFSIDKey(7, k, &ki), "::FSID::00000007", {{8, 8}}, ki);
  ki = {};
  add("domain", buildDomainKey("DOM", k, &ki), "::POLICYDOM::DOM", {{3, 13}}, ki);
  ki = {};
  add("policy set", buildPSKey("DOM", "PS1", k, &ki), "::POLICYSET::DOM::PS1", {{3, 13}, {3, 18}}, ki);
  ki = {};
  add("class", buildMCKey("D", "SS", "MCX", k, &ki), "::POLICYMC::D::SS::MCX", {{1, 12}, {2, 15}, {3, 19}}, ki);
  ki = {};
  add("group", buildCGKey("D", "S", "M", "CG", k, &ki), "::POLICYCG::D::S::M::CG", {{1, 12}, {1, 15}, {1, 18}, {2, 21}}, ki);
  ki = {};
  add("user", buildUserKey("NODE1", k, &ki), "::USERNODE::NODE1", {{5, 12}}, ki);
  ki = {};
  add("proxy", buildProxyRuleKey("T", "AG", k, &ki), "::PROXYRULE::T::AG", {{1, 13}, {2, 16}}, ki);
  ki = {};
  add("object", buildObjectKey("/fs", "/d/", "f", 1, k, &ki), "::OBJECT::/fs::/d/::f::000000001",
      {{3, 10}, {3, 15}, {1, 20}, {9, 23}}, ki);
  ki = {};
  // Id 0 gives the versions key: its last component is the single character "0", length 1 instead
  // of 9.
  add("versions", buildObjectKey("/fs", "/d/", "f", 0, k, &ki), "::OBJECT::/fs::/d/::f::0", {{3, 10}, {3, 15}, {1, 20}, {1, 23}},
      ki);
  ki = {};
  // This builder takes no component info, so all four pairs are expected to stay zero.
  add("object id", buildOBJIDKey(1, k), "::OBJID::000000001", {}, ki);
  for (const Row& r : rows) {
    EXPECT_EQ(r.key, r.expect) << r.name;
    for (size_t i = 0; i < 4; ++i) {
      // Pairs past the listed components must be {0, 0}, so a builder that fills too many is
      // caught too.
      const auto want = i < r.pairs.size() ? r.pairs[i] : std::pair<uint16_t, uint16_t>{0, 0};
      EXPECT_EQ(r.got.part[i].length, want.first) << r.name << " pair " << i;
      EXPECT_EQ(r.got.part[i].offset, want.second) << r.name << " pair " << i;
    }
  }
}

// A null return is the only sign of refusal. It covers an empty name, an empty component in the
// middle or at the end, a zero id and a name too long for a key.
TEST(FmDbKeys, RefusedKeysGiveNull) {
  char k[FMDB_KEY_SIZE];
  EXPECT_EQ(buildFSKey("", k, nullptr), nullptr);
  EXPECT_EQ(buildFSIDKey(0, k, nullptr), nullptr);
  EXPECT_EQ(buildOBJIDKey(0, k), nullptr);
  EXPECT_EQ(buildMCKey("D", "", "M", k, nullptr), nullptr);
  EXPECT_EQ(buildObjectKey("/fs", "/d/", "", 1, k, nullptr), nullptr);
  EXPECT_EQ(buildFSKey(std::string(2400, 'x').c_str(), k, nullptr), nullptr);
}

// The pairs filled in by the builder are handed to the parser, which then cuts by length and
// offset instead of searching for the separator.
TEST(FmDbKeys, NamesHoldingColonsParseBackThroughTheComponentPairsOnly) {
  char k[FMDB_KEY_SIZE], fs[256], hl[256], ll[256];
  keyCompInfo ki{};
  ASSERT_NE(buildObjectKey("a::b", "/x::y/", "z", 12, k, &ki), nullptr);
  uint64_t id = 0;
  ASSERT_EQ(parseObjectKey(k, fs, hl, ll, &id, &ki), 0);
  EXPECT_STREQ(fs, "a::b");
  EXPECT_STREQ(hl, "/x::y/");
  EXPECT_STREQ(ll, "z");
  EXPECT_EQ(id, 12u);
  // Without pairs the text is split at each double colon: "a::b" yields "a" as file space and "b"
  // as the next component. The call still returns 0, so success alone does not prove that the
  // names are right.
  ASSERT_EQ(parseObjectKey(k, fs, hl, ll, &id, nullptr), 0);
  EXPECT_STREQ(fs, "a");
  EXPECT_STREQ(hl, "b");
  char d[64], s[64], m[64], c[64];
  ASSERT_NE(buildCGKey("D::1", "S", "M::x", "G", k, &ki), nullptr);
  ASSERT_EQ(parseCGKey(k, d, s, m, c, &ki), 0);
  EXPECT_STREQ(d, "D::1");
  EXPECT_STREQ(m, "M::x");
  EXPECT_STREQ(c, "G");
  EXPECT_EQ(parseCGKey("", d, s, m, c, nullptr), -1);
  // One component where four are needed is an error, as is the empty key above.
  EXPECT_EQ(parseCGKey("::POLICYCG::only", d, s, m, c, nullptr), -1);
}

// The text is the upper 32 bits in decimal followed by the lower 32 bits padded to eight digits.
// Id 1 gives "0" and "00000001"; 100000000 needs nine digits for its lower half and so grows to
// ten characters. Id 0 is an exception and gives just "0".
TEST(FmDbKeys, IdTextsAreNineDigitsBelowOneHundredMillion) {
  char t[32];
  fmDbObjIdText(0, t, sizeof t);
  EXPECT_STREQ(t, "0");
  fmDbObjIdText(1, t, sizeof t);
  EXPECT_STREQ(t, "000000001");
  fmDbObjIdText(99999999, t, sizeof t);
  EXPECT_STREQ(t, "099999999");
  fmDbObjIdText(100000000, t, sizeof t);
  EXPECT_STREQ(t, "0100000000");
  // Upper half 1 and lower half 2 give "1" and "00000002", not the decimal value of the whole
  // number.
  fmDbObjIdText(0x100000002ull, t, sizeof t);
  EXPECT_STREQ(t, "100000002");
}

TEST(FmDbRecords, InitialisedHeadIsTheFortyBytesOfTheTable) {
  fmDBRecord rec;
  fmDbInitRecord(&rec, fmDbEntryObjId);
  EXPECT_EQ(fmdbtest::bytesOf(&rec, 40), head(14, {}));
  // The body must be zero as well, since the layout tests compare whole records, gaps included.
  for (size_t i = 40; i < sizeof rec; ++i) ASSERT_EQ(reinterpret_cast<unsigned char*>(&rec)[i], 0) << i;
}

TEST(FmDbRecords, FieldOffsetsMatchTheLayoutTables) {
  fmDBRecord rec;
  fmDbInitRecord(&rec, fmDbEntryObject);
  rec.u.object.objState = 1;
  // The bytes of the multi-byte values differ from each other, so a swapped byte order or a
  // shifted field changes the comparison.
  rec.u.object.objInfoLength = 0x0203;
  rec.u.object.objType = 2;
  rec.u.object.objId = 0x0102030405060708ull;
  rec.u.object.groupId = 9;
  rec.u.object.groupType = 2;
  rec.u.object.groupLeader = 1;
  std::strcpy(rec.u.object.owner, "own");
  std::strcpy(rec.u.object.domain, "DOM");
  std::strcpy(rec.u.object.mcName, "MC");
  std::strcpy(rec.u.object.cgName, "CG");
  rec.u.object.objInfo[0] = 0x55;
  std::string want = head(13, {});
  // Bytes not set below stay zero, so the comparison also fixes the total size at 1776 and
  // requires empty gaps, such as bytes 59 to 63 before the id.
  want.resize(1776, '\0');
  want[40] = 1;
  put(want, 56, 0x0203, 2);
  want[58] = 2;
  put(want, 64, 0x0102030405060708ull, 8);
  put(want, 72, 9, 8);
  want[80] = 2;
  want[81] = 1;
  putText(want, 82, "own");
  putText(want, 146, "DOM");
  putText(want, 176, "MC");
  putText(want, 206, "CG");
  want[236] = 0x55;
  EXPECT_EQ(fmdbtest::bytesOf(&rec, sizeof rec), want);

  fmDBRecord v;
  fmDbInitRecord(&v, fmDbEntryVersions);
  v.u.versions.numVersions = 3;
  v.u.versions.activeObjId = 5;
  v.u.versions.oldestObjId = 2;
  v.u.versions.oldestInsertDate.mon = 12;
  std::strcpy(v.u.versions.activeMCName, "STANDARD");
  std::string vw = head(12, {});
  vw.resize(1776, '\0');
  put(vw, 40, 3, 2);
  put(vw, 48, 5, 8);
  put(vw, 56, 2, 8);
  // The date starts at 64 with two year bytes, which puts the month at 66. Its seven bytes end at
  // 70, and the class name follows at 71 without padding.
  vw[66] = 12;
  putText(vw, 71, "STANDARD");
  EXPECT_EQ(fmdbtest::bytesOf(&v, sizeof v), vw);
}

TEST(FmDbRecords, ControlRecordFieldsSitAtTheirOffsets) {
  fmDbCntrlRecord c;
  // Clears padding and unset fields, because all 320 bytes are compared at the end.
  std::memset(&c, 0, sizeof c);
  c.dbType = 3;
  std::memcpy(c.version, fmDbVersion, 4);
  c.magic = FMDB_MAGIC;
  c.pid = 0x1234;
  c.reclaimInterval = 7;
  c.saveInterval = 1;
  c.counters.obj.lastOBJID = 0x11;
  c.counters.obj.numberOfObjs = 0x22;
  c.marker = 0x0100;
  std::strcpy(c.targetNode, "NODE1");
  std::memcpy(c.funcBitmap, fmDbFuncBitmapDefault, 16);
  std::strcpy(c.dbName, "SnapriftManager Virtual Server (Objects)");
  std::strcpy(c.dbPlatform, "Windows");
  std::string w(320, '\0');
  put(w, 0, 3, 4);
  w[4] = 1;
  w[5] = 1;
  put(w, 12, 0xBABAB00E, 4);
  put(w, 16, 0x1234, 4);
  put(w, 34, 7, 2);
  put(w, 44, 1, 2);
  put(w, 56, 0x11, 8);
  put(w, 64, 0x22, 8);
  put(w, 76, 0x0100, 2);
  putText(w, 78, "NODE1");
  // Spelled out instead of copied from fmDbFuncBitmapDefault, so a change to that constant fails
  // here.
  const unsigned char bm[16] = {0xf7, 0x7b, 0xbf, 0x6e, 0xf6, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02};
  std::memcpy(&w[206], bm, 16);
  putText(w, 222, "SnapriftManager Virtual Server (Objects)");
  putText(w, 286, "Windows");
  EXPECT_EQ(fmdbtest::bytesOf(&c, sizeof c), w);
}

}  // namespace
