// The NAS plug-in's records byte for byte: each record is zeroed, filled with marked
// values and compared with a dump built by hand from the field table (host byte order,
// the records never leave the process).
#include "common/ut/pinas.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Put {
  size_t offset;
  std::vector<uint8_t> bytes;
};

std::vector<uint8_t> U16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
std::vector<uint8_t> U32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
std::vector<uint8_t> HiLo(uint32_t hi, uint32_t lo) {
  auto v = U32(hi);
  auto l = U32(lo);
  v.insert(v.end(), l.begin(), l.end());
  return v;
}
std::vector<uint8_t> Txt(const char* s) { return std::vector<uint8_t>(s, s + std::strlen(s)); }
std::vector<uint8_t> Ptr(uintptr_t p) {
  std::vector<uint8_t> v;
  for (size_t i = 0; i < sizeof p; ++i) v.push_back(uint8_t(p >> (8 * i)));
  return v;
}
const uintptr_t kPtr = 0x1122334455667788ull;

template <typename T>
void ExpectDump(const char* name, const T& rec, size_t size, const std::vector<Put>& puts) {
  ASSERT_EQ(sizeof(T), size) << name;
  std::vector<uint8_t> want(size, 0);
  for (const Put& p : puts) {
    ASSERT_LE(p.offset + p.bytes.size(), size) << name;
    std::memcpy(want.data() + p.offset, p.bytes.data(), p.bytes.size());
  }
  const auto* got = reinterpret_cast<const uint8_t*>(&rec);
  for (size_t i = 0; i < size; ++i)
    ASSERT_EQ(got[i], want[i]) << name << ": byte " << i;
}

// Zeroed in place: a copy would not keep the padding bytes.
template <typename T>
void Zero(T* r) {
  std::memset(static_cast<void*>(r), 0, sizeof *r);
}

TEST(PiNasRecords, InitOpenAndHandle) {
  piNasInitIn_t init;
  Zero(&init);
  init.structVersion = 1;
  init.piVersion = 7;
  init.piRelease = 1;
  init.piLevel = 1;
  std::strcpy(init.zorDir, "/d");
  std::strcpy(init.zorConfig, "/o");
  std::strcpy(init.zorLog, "/l");
  std::strcpy(init.errorLogName, "e");
  init.argv = reinterpret_cast<char**>(kPtr);
  ExpectDump("piNasInitIn_t", init, 4112,
             {{0, U16(1)}, {2, U16(7)}, {4, U16(1)}, {6, U16(1)}, {8, Txt("/d")}, {1288, Txt("/o")},
              {2568, Txt("/l")}, {3848, Txt("e")}, {4104, Ptr(kPtr)}});
  piNasInitOut_t initOut;
  Zero(&initOut);
  initOut.structVersion = 3;
  ExpectDump("piNasInitOut_t", initOut, 12, {{0, U16(3)}});

  piNasOpenIn_t open;
  Zero(&open);
  open.structVersion = 1;
  std::strcpy(open.clientNodeName, "N");
  std::strcpy(open.clientOwnerName, "O");
  std::strcpy(open.clientOwnerPassword, "P");
  std::strcpy(open.userName, "U");
  std::strcpy(open.userPassword, "W");
  std::strcpy(open.applicationType, "KVTNAS");
  std::strcpy(open.options, "-x=1");
  ExpectDump("piNasOpenIn_t", open, 1386,
             {{0, U16(1)}, {2, Txt("N")}, {67, Txt("O")}, {132, Txt("P")}, {197, Txt("U")}, {262, Txt("W")},
              {327, Txt("KVTNAS")}, {361, Txt("-x=1")}});
  piNasOpenOut_t openOut;
  Zero(&openOut);
  openOut.structVersion = 1;
  openOut.handle = 0xA1B2C3D4;
  ExpectDump("piNasOpenOut_t", openOut, 8, {{0, U16(1)}, {4, U32(0xA1B2C3D4)}});
  piNasHandleIn_t h;
  Zero(&h);
  h.structVersion = 1;
  h.handle = 9;
  ExpectDump("piNasHandleIn_t", h, 8, {{0, U16(1)}, {4, U32(9)}});
  piNasStatusOut_t st;
  Zero(&st);
  st.structVersion = 2;
  ExpectDump("piNasStatusOut_t", st, 6, {{0, U16(2)}});
  piNasVersionOut_t v;
  Zero(&v);
  v.structVersion = 1;
  ExpectDump("piNasVersionOut_t", v, 2, {{0, U16(1)}});
}

TEST(PiNasRecords, SendAndGet) {
  piNasSendIn_t s;
  Zero(&s);
  s.structVersion = 1;
  s.handle = 5;
  s.sendType = 0;
  std::strcpy(s.fsName, "/vol1");
  std::strcpy(s.hlName, "/NAS");
  std::strcpy(s.llName, "/IMAGE");
  std::strcpy(s.fsType, "WAFL");
  std::strcpy(s.owner, "o");
  s.opType = PI_NAS_OP_DIFF;
  piNasSet64(&s.fsOccupancy, 0x0000000100000002ull);
  piNasSet64(&s.fsCapacity, 0x0000000300000004ull);
  std::strcpy(s.nodeName, "N");
  s.tocMode = 2;
  s.tocGiven = 1;
  ExpectDump("piNasSendIn_t", s, 2508,
             {{0, U16(1)}, {4, U32(5)}, {12, Txt("/vol1")}, {1037, Txt("/NAS")}, {2062, Txt("/IMAGE")},
              {2319, Txt("WAFL")}, {2353, Txt("o")}, {2418, {14}}, {2420, HiLo(1, 2)}, {2428, HiLo(3, 4)},
              {2436, Txt("N")}, {2501, {2}}, {2504, U32(1)}});

  piNasSendOut_t o;
  Zero(&o);
  o.head.structVersion = 1;
  o.head.processId = 77;
  o.head.startTime = dsDate_t{2026, 12, 1, 10, 20, 30};
  std::memcpy(o.head.remoteProcessId, "TOKEN", 5);
  o.head.moverType = 1;
  o.head.opType = 13;
  std::strcpy(o.head.fsName, "/f");
  std::strcpy(o.head.hlName, "/h");
  std::strcpy(o.head.llName, "/l");
  piNasSet64(&o.totalBytes, 3000);
  std::strcpy(o.nodeName, "N");
  std::strcpy(o.adminName, "A");
  o.status[0] = 1;
  o.status[2] = 3;
  const std::vector<uint8_t> date = {0xEA, 0x07, 12, 1, 10, 20, 30};
  ExpectDump("piNasSendOut_t", o, 2500,
             {{0, U16(1)}, {4, U32(77)}, {8, date}, {15, Txt("TOKEN")}, {47, {1}}, {48, {13}}, {49, Txt("/f")},
              {1074, Txt("/h")}, {2099, Txt("/l")}, {2356, HiLo(0, 3000)}, {2364, Txt("N")}, {2429, Txt("A")},
              {2494, {1, 0, 3}}});

  piNasGetIn_t g;
  Zero(&g);
  g.structVersion = 1;
  g.handle = 6;
  std::strcpy(g.srcFsName, "/s");
  std::strcpy(g.dstFsName, "/d");
  g.flag1 = g.flag2 = 'X';
  piNasSet64(&g.objId, 0x0000000500000006ull);
  std::memcpy(g.objInfo, "inf", 3);
  g.cbData = reinterpret_cast<void*>(kPtr);
  g.reserved2 = 1;
  g.reserved3 = 1;
  g.userData = reinterpret_cast<void*>(kPtr);
  g.progressInterval = 0x40000;
  piNasSet64(&g.sizeEstimate, 1000);
  std::strcpy(g.nodeName, "N");
  g.fileList = reinterpret_cast<void*>(kPtr);
  ExpectDump("piNasGetIn_t", g, 2440,
             {{0, U16(1)}, {4, U32(6)}, {8, Txt("/s")}, {1033, Txt("/d")}, {2058, Txt("XX")}, {2064, HiLo(5, 6)},
              {2072, Txt("inf")}, {2328, Ptr(kPtr)}, {2336, U32(1)}, {2340, U16(1)}, {2344, Ptr(kPtr)},
              {2352, U32(0x40000)}, {2356, HiLo(0, 1000)}, {2364, Txt("N")}, {2432, Ptr(kPtr)}});

  piNasGetOut_t go;
  Zero(&go);
  go.head.structVersion = 1;
  go.head.processId = 8;
  std::strcpy(go.dstFsName, "/D");
  std::strcpy(go.dstHlName, "/H");
  std::strcpy(go.dstLlName, "/L");
  piNasSet64(&go.totalBytes, 0x0000000700000008ull);
  std::strcpy(go.nodeName, "N");
  std::strcpy(go.adminName, "A");
  go.status[1] = 2;
  ExpectDump("piNasGetOut_t", go, 4808,
             {{0, U16(1)}, {4, U32(8)}, {2356, Txt("/D")}, {3381, Txt("/H")}, {4406, Txt("/L")}, {4664, HiLo(7, 8)},
              {4672, Txt("N")}, {4737, Txt("A")}, {4803, {2}}});

  piNasCallBackIn ci;
  Zero(&ci);
  ci.structVersion = 1;
  piNasSet64(&ci.bytes, 0x0000000100000002ull);
  ci.msgType = PI_NAS_CB_BEGIN;
  ci.restoreFlag = 1;
  ci.objName = reinterpret_cast<char*>(kPtr);
  piNasSet64(&ci.objSize, 9);
  ci.userData = reinterpret_cast<void*>(kPtr);
  ExpectDump("piNasCallBackIn", ci, 48,
             {{0, U16(1)}, {4, HiLo(1, 2)}, {12, U32(3)}, {16, U32(1)}, {24, Ptr(kPtr)}, {32, HiLo(0, 9)},
              {40, Ptr(kPtr)}});
  piNasCallBackOut co;
  Zero(&co);
  co.structVersion = 1;
  co.abortFlag = 1;
  ExpectDump("piNasCallBackOut", co, 8, {{0, U16(1)}, {4, U32(1)}});
}

TEST(PiNasRecords, QueryRequestAndAnswer) {
  piNasBeginQueryIn_t q;
  Zero(&q);
  q.structVersion = 1;
  q.handle = 4;
  q.queryType = PI_NAS_QRY_OPTION;
  std::strcpy(q.optionName, "DOMAIN.NAS");
  std::strcpy(q.nodeName, "N");
  std::strcpy(q.fsName, "/f");
  std::strcpy(q.hlName, "/h");
  std::strcpy(q.llName, "/l");
  std::memcpy(q.objInfo, "i", 1);
  q.objType = PI_NAS_OBJ_ANY;
  q.objState = PI_NAS_STATE_ANY;
  std::strcpy(q.owner, "o");
  q.pitDate = dsDate_t{0xFFFF, 0, 0, 0, 0, 0};
  q.objTypeCount = 2;
  ExpectDump("piNasBeginQueryIn_t", q, 3744,
             {{0, U16(1)}, {4, U32(4)}, {8, U32(8)}, {12, Txt("DOMAIN.NAS")}, {1037, Txt("N")}, {1102, Txt("/f")},
              {2127, Txt("/h")}, {3152, Txt("/l")}, {3409, Txt("i")}, {3664, {253, 255}}, {3666, Txt("o")},
              {3731, {0xFF, 0xFF}}, {3740, U32(2)}});

  piNasGetQueryRespOut r;
  Zero(&r);
  r.structVersion = 2;
  r.handle = 4;
  r.queryType = 1;
  std::strcpy(r.fsName, "/f");
  std::strcpy(r.hlName, "/NAS");
  std::strcpy(r.llName, "/IMAGE");
  r.objState = 2;
  piNasSet64(&r.objId, 0x0000000A0000000Bull);
  r.objInfoLen = 3;
  std::memcpy(r.objInfo, "abc", 3);
  piNasSet64(&r.sizeEstimate, 0x0000000C0000000Dull);
  std::strcpy(r.fsType, "T");
  piNasSet64(&r.fsOccupancy, 14);
  piNasSet64(&r.fsCapacity, 15);
  r.fullBackupDate = dsDate_t{2026, 1, 2, 3, 4, 5};
  std::strcpy(r.optionValue, "/all-nas");
  r.imageKind = 13;
  std::strcpy(r.mgmtClass, "DEFAULT");
  r.fsImageCount = 0x01020304;
  r.fsHasToc = 1;
  ExpectDump("piNasGetQueryRespOut", r, 4940,
             {{0, U16(2)}, {4, U32(4)}, {8, U32(1)}, {12, Txt("/f")}, {1037, Txt("/NAS")}, {2062, Txt("/IMAGE")},
              {2319, {2}}, {2320, HiLo(10, 11)}, {2328, U16(3)}, {2330, Txt("abc")}, {2588, HiLo(12, 13)},
              {2596, Txt("T")}, {2632, HiLo(0, 14)}, {2640, HiLo(0, 15)}, {2648, {0xEA, 0x07, 1, 2, 3, 4, 5}},
              {2655, Txt("/all-nas")}, {3680, {13}}, {3681, Txt("DEFAULT")}, {3712, U32(0x01020304)},
              {3716, {1}}});
}

TEST(PiNasRecords, SignOnDeleteAndToc) {
  piNasSignOnAsAdminIn_t a;
  Zero(&a);
  a.structVersion = 1;
  std::strcpy(a.clientNodeName, "N");
  std::strcpy(a.userName, "U");
  std::strcpy(a.userPassword, "W");
  std::strcpy(a.applicationType, "KVTNAS");
  std::strcpy(a.options, "-o");
  ExpectDump("piNasSignOnAsAdminIn_t", a, 1370,
             {{0, U16(1)}, {2, Txt("N")}, {197, Txt("U")}, {262, Txt("W")}, {327, Txt("KVTNAS")}, {344, Txt("-o")}});
  piNasSignOnAsAdminOut_t ao;
  Zero(&ao);
  ao.structVersion = 1;
  ao.handle = 3;
  ao.adminAuthority = 0x0102;
  ExpectDump("piNasSignOnAsAdminOut_t", ao, 12, {{0, U16(1)}, {4, U32(3)}, {8, U16(0x0102)}});

  piNasAuthExchangeIn_t x;
  Zero(&x);
  x.structVersion = 1;
  x.handle = 3;
  x.data1[0] = 0x11;
  piNasSet64(&x.data1Len, 1);
  x.data2[63] = 0x22;
  piNasSet64(&x.data2Len, 64);
  x.singleBuffer = 1;
  ExpectDump("piNasAuthExchangeIn_t", x, 156,
             {{0, U16(1)}, {4, U32(3)}, {8, {0x11}}, {72, HiLo(0, 1)}, {143, {0x22}}, {144, HiLo(0, 64)},
              {152, U32(1)}});
  piNasSignOnAuthExOut_t xo;
  Zero(&xo);
  xo.structVersion = 1;
  xo.answer1[0] = 0xA0;
  piNasSet64(&xo.answer1Len, 4);
  xo.answer2[0] = 0xB0;
  piNasSet64(&xo.answer2Len, 5);
  ExpectDump("piNasSignOnAuthExOut_t", xo, 148,
             {{0, U16(1)}, {2, {0xA0}}, {68, HiLo(0, 4)}, {76, {0xB0}}, {140, HiLo(0, 5)}});
  piNasSoAuthResultOut_t ro;
  Zero(&ro);
  ro.structVersion = 1;
  ro.result1 = 7;
  ro.result2 = 9;
  ro.date1[0] = 1;
  ro.date2[6] = 2;
  ExpectDump("piNasSoAuthResultOut_t", ro, 22, {{0, U16(1)}, {2, U16(7)}, {4, U16(9)}, {6, {1}}, {20, {2}}});
  piNasBeginVerifierUpdateIn_t bv;
  Zero(&bv);
  bv.structVersion = 1;
  bv.handle = 3;
  std::strcpy(bv.adminName, "ADM");
  bv.authWho = 2;
  ExpectDump("piNasBeginVerifierUpdateIn_t", bv, 76, {{0, U16(1)}, {4, U32(3)}, {8, Txt("ADM")}, {73, {2}}});
  piNasVerifierUpdateIn_t vu;
  Zero(&vu);
  vu.structVersion = 1;
  vu.handle = 3;
  vu.verifier1[0] = 0x5A;
  piNasSet64(&vu.verifier1Len, 1);
  vu.verifier2[0] = 0x6B;
  piNasSet64(&vu.verifier2Len, 2);
  ExpectDump("piNasVerifierUpdateIn_t", vu, 152,
             {{0, U16(1)}, {4, U32(3)}, {8, {0x5A}}, {72, HiLo(0, 1)}, {80, {0x6B}}, {144, HiLo(0, 2)}});

  piNasDeleteIn_t d;
  Zero(&d);
  d.structVersion = 1;
  d.handle = 3;
  std::strcpy(d.fsName, "/vol1");
  d.deleteType = 1;
  d.repository = 11;
  piNasSet64(&d.objId, 0x0000000200000003ull);
  ExpectDump("piNasDeleteIn_t", d, 1052,
             {{0, U16(1)}, {4, U32(3)}, {8, Txt("/vol1")}, {1036, U32(1)}, {1040, {11}}, {1044, HiLo(2, 3)}});

  piNasLoadTocIn_t t;
  Zero(&t);
  t.structVersion = 1;
  t.handle = 3;
  t.action = 5;
  t.list = reinterpret_cast<LinkedList_t*>(kPtr);
  t.tocSetToken = 77;
  t.value = -1;
  ExpectDump("piNasLoadTocIn_t", t, 32,
             {{0, U16(1)}, {4, U32(3)}, {8, {5}}, {16, Ptr(kPtr)}, {24, U32(77)}, {28, U32(0xFFFFFFFF)}});
  piNasLoadTocOut_t to;
  Zero(&to);
  to.structVersion = 1;
  to.tocSetToken = 77;
  to.status = 2;
  to.abortReasonCode = 0x0304;
  to.percentComplete = 100;
  to.statusQryDelay = 0x0506;
  ExpectDump("piNasLoadTocOut_t", to, 16,
             {{0, U16(1)}, {4, U32(77)}, {8, {2}}, {10, U16(0x0304)}, {12, {100}}, {14, U16(0x0506)}});
}

TEST(PiNasRecords, HighWordFirst) {
  piNasHiLo v;
  piNasSet64(&v, 0x0102030405060708ull);
  EXPECT_EQ(v.hi, 0x01020304u);
  EXPECT_EQ(v.lo, 0x05060708u);
  EXPECT_EQ(piNasGet64(v), 0x0102030405060708ull);
}

}  // namespace
