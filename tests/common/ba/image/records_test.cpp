// The image plug-in records byte for byte: each record filled through its fields
// against a dump built by hand from the field order and widths.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/ut/piimage.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct At {
  size_t offset;
  Bytes bytes;
};

Bytes le(uint64_t v, int n) {
  Bytes b;
  for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return b;
}
Bytes text(const char* s) { return Bytes(s, s + std::strlen(s) + 1); }

Bytes golden(size_t size, const std::vector<At>& fields) {
  Bytes b(size, 0);
  for (const At& f : fields) std::memcpy(b.data() + f.offset, f.bytes.data(), f.bytes.size());
  return b;
}

template <typename T>
T zeroed() {
  T r;
  std::memset(static_cast<void*>(&r), 0, sizeof r);
  return r;
}

template <typename T>
Bytes dump(const T& r) {
  const auto* p = reinterpret_cast<const uint8_t*>(&r);
  return Bytes(p, p + sizeof r);
}

// The first differing offset, or -1.
long firstDiff(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size()) return -2;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return static_cast<long>(i);
  return -1;
}

#define EXPECT_DUMP(rec, expected) EXPECT_EQ(firstDiff(dump(rec), expected), -1) << #rec

TEST(ImageRecords, InitAndOpenRecords) {
  auto init = zeroed<piImgInitIn_t>();
  init.structVersion = 1;
  init.piVersion[0] = 7;
  init.piVersion[1] = 1;
  init.piVersion[2] = 1;
  std::strcpy(init.zorDir, "/opt/d");
  std::strcpy(init.zorConfig, "/etc/c.opt");
  std::strcpy(init.zorLog, "/var/l");
  std::strcpy(init.errorLogName, "e.log");
  init.argv = reinterpret_cast<char**>(0x1122334455667788ull);
  init.traceFlags[1] = 1;
  init.clientUtil = reinterpret_cast<void*>(0x0102030405060708ull);
  EXPECT_DUMP(init, golden(4128, {{0, le(1, 2)},
                                  {2, le(7, 2)},
                                  {4, le(1, 2)},
                                  {6, le(1, 2)},
                                  {8, text("/opt/d")},
                                  {1288, text("/etc/c.opt")},
                                  {2568, text("/var/l")},
                                  {3848, text("e.log")},
                                  {4104, le(0x1122334455667788ull, 8)},
                                  {4113, {1}},
                                  {4120, le(0x0102030405060708ull, 8)}}));

  auto open = zeroed<piImgOpenIn_t>();
  open.structVersion = 1;
  std::strcpy(open.nodeName, "N");
  std::strcpy(open.ownerName, "O");
  std::strcpy(open.ownerPassword, "P");
  std::strcpy(open.userName, "U");
  std::strcpy(open.userPassword, "Q");
  std::strcpy(open.appType, PI_IMG_APPTYPE);
  std::strcpy(open.options, "-A=1");
  open.groupLeaderFlag = 1;
  EXPECT_DUMP(open, golden(1392, {{0, le(1, 2)},
                                  {2, text("N")},
                                  {67, text("O")},
                                  {132, text("P")},
                                  {197, text("U")},
                                  {262, text("Q")},
                                  {327, text("KVTIMG")},
                                  {361, text("-A=1")},
                                  {1388, le(1, 4)}}));

  auto openOut = zeroed<piImgOpenOut_t>();
  openOut.structVersion = 1;
  openOut.handle = 0xA1B2C3D4;
  EXPECT_DUMP(openOut, golden(12, {{0, le(1, 2)}, {4, le(0xA1B2C3D4, 4)}}));
  auto handle = zeroed<piImgHandleIn_t>();
  handle.structVersion = 1;
  handle.handle = 77;
  EXPECT_DUMP(handle, golden(8, {{0, le(1, 2)}, {4, le(77, 4)}}));
  auto shortOut = zeroed<piImgShortOut_t>();
  shortOut.structVersion = 1;
  EXPECT_DUMP(shortOut, golden(6, {{0, le(1, 2)}}));
}

TEST(ImageRecords, QueryRecords) {
  auto q = zeroed<piImgBeginQueryIn_t>();
  q.structVersion = 3;
  q.handle = 9;
  q.queryType = 1;
  std::strcpy(q.fsName, "/dev/sdb");
  q.objInfo[0] = 0xEE;
  q.objKind = 6;
  q.objState = 0xff;
  std::strcpy(q.owner, "root");
  q.pitDate = {2026, 12, 27, 23, 5, 9};
  std::strcpy(q.virtualFsName, "V");
  std::strcpy(q.virtualHlName, "H");
  q.tocSetToken = 0x01020304;
  q.tocFsId = 5;
  EXPECT_DUMP(q, golden(4708, {{0, le(3, 2)},
                               {4, le(9, 4)},
                               {8, le(1, 4)},
                               {12, text("/dev/sdb")},
                               {2319, {0xEE}},
                               {2574, {6, 0xff}},
                               {2576, text("root")},
                               {2641, {0xEA, 0x07, 12, 27, 23, 5, 9}},
                               {2648, text("V")},
                               {3673, text("H")},
                               {4700, le(0x01020304, 4)},
                               {4704, le(5, 4)}}));

  auto r = zeroed<piImgGetQueryRespOut>();
  r.structVersion = 2;
  r.handle = 9;
  r.queryType = 1;
  std::strcpy(r.fsName, "/data");
  std::strcpy(r.hlName, "/h");
  std::strcpy(r.llName, "l");
  r.objType = 6;
  r.state = 2;
  r.copyGroup = 3;
  std::strcpy(r.mgmtClass, "STANDARD");
  std::strcpy(r.owner, "own");
  r.objIdHi = 1;
  r.objIdLo = 2;
  r.mediaClass = 4;
  r.backupDate = {2025, 1, 2, 3, 4, 5};
  r.expireDate = {2026, 6, 7, 8, 9, 10};
  r.objInfoLen = 3;
  r.objInfo[2] = 0x55;
  r.imageValue1 = 11;
  r.imageValue2 = 12;
  r.imageSizeHi = 0;
  r.imageSizeLo = 4096;
  r.fsType = 31;
  r.volumeSizeHi = 1;
  r.volumeSizeLo = 0;
  r.imageKind = 2;
  r.accessMode = 1;
  std::strcpy(r.fsTypeName, "EXT4");
  r.respValue = 0xDEADBEEF;
  EXPECT_DUMP(r, golden(3584, {{0, le(2, 2)},
                               {4, le(9, 4)},
                               {8, le(1, 4)},
                               {12, text("/data")},
                               {1037, text("/h")},
                               {2062, text("l")},
                               {2319, {6, 2}},
                               {2324, le(3, 4)},
                               {2328, text("STANDARD")},
                               {2359, text("own")},
                               {2424, le(1, 4)},
                               {2428, le(2, 4)},
                               {2432, {4, 0xE9, 0x07, 1, 2, 3, 4, 5}},
                               {2441, {0xEA, 0x07, 6, 7, 8, 9, 10}},
                               {2450, le(3, 2)},
                               {2454, {0x55}},
                               {2708, le(11, 4)},
                               {2712, le(12, 4)},
                               {2720, le(4096, 4)},
                               {2724, le(31, 4)},
                               {2736, le(1, 4)},
                               {2748, le(2, 4)},
                               {2752, le(1, 4)},
                               {2772, text("EXT4")},
                               {2812, le(0xDEADBEEF, 4)}}));
  auto e = zeroed<imgListData>();
  e.selected = 1;
  e.resp.structVersion = 2;
  EXPECT_DUMP(e, golden(3588, {{0, le(1, 4)}, {4, le(2, 2)}}));
}

TEST(ImageRecords, RestoreRecords) {
  auto g = zeroed<piImgGetIn>();
  g.structVersion = 4;
  g.handle = 3;
  std::strcpy(g.srcFsName, "/s");
  std::strcpy(g.dstFsName, "/d");
  g.dstFullName = reinterpret_cast<const char*>(0x10);
  std::strcpy(g.fromNode, "NODE");
  g.subType[0] = g.subType[1] = 'X';
  g.objIdHi = 7;
  g.objIdLo = 8;
  g.objInfo[0] = 0x99;
  g.cbData = reinterpret_cast<void*>(0x20);
  g.cbStyle = 1;
  g.progressInterval = 1;
  g.imgP = reinterpret_cast<void*>(0x30);
  g.writeSize = 0x40000;
  g.sizeEstimateLo = 100;
  g.restoreKind = 0;
  g.respValue = 6;
  g.volumeTable = 1;
  g.verifyImage = 1;
  g.skipCount = 2;
  std::strcpy(g.virtualFsName, "V");
  std::strcpy(g.virtualHlName, "H");
  g.tocSetToken = 4;
  g.tocFsId = 5;
  g.clusterFlag = 1;
  g.objInfoLen = 4;
  EXPECT_DUMP(g, golden(4544, {{0, le(4, 2)},
                               {4, le(3, 4)},
                               {8, text("/s")},
                               {1033, text("/d")},
                               {2064, le(0x10, 8)},
                               {2072, text("NODE")},
                               {2137, {'X', 'X'}},
                               {2144, le(7, 4)},
                               {2148, le(8, 4)},
                               {2152, {0x99}},
                               {2408, le(0x20, 8)},
                               {2416, le(1, 4)},
                               {2420, le(1, 2)},
                               {2424, le(0x30, 8)},
                               {2432, le(0x40000, 4)},
                               {2440, le(100, 4)},
                               {2448, le(6, 4)},
                               {2452, le(1, 4)},
                               {2456, le(1, 4)},
                               {2468, le(2, 4)},
                               {2472, text("V")},
                               {3497, text("H")},
                               {4524, le(4, 4)},
                               {4528, le(5, 4)},
                               {4532, le(1, 4)},
                               {4536, le(4, 2)}}));
  auto o = zeroed<piImgGetOut>();
  o.structVersion = 1;
  EXPECT_DUMP(o, golden(132, {{0, le(1, 2)}}));
}

TEST(ImageRecords, BackupRecords) {
  auto s = zeroed<piImgSendIn>();
  s.structVersion = 5;
  s.handle = 2;
  s.tocGiven = 1;
  s.txnBlockFlag = 3;
  s.txnSpecValue = 4;
  std::strcpy(s.fsName, "/dev/sdc");
  std::strcpy(s.hlName, "/");
  s.driveLetter = 'C';
  std::strcpy(s.fromNode, "FN");
  s.objKind = 6;
  s.rawFlag = 1;
  std::strcpy(s.mgmtClass, "MC");
  s.readSize = 0x40000;
  s.piImgCallBackDataP = reinterpret_cast<void*>(0x40);
  s.progressInterval = 1;
  s.imgP = reinterpret_cast<void*>(0x50);
  s.snapProvider = PI_SNAP_PROVIDER_NONE;
  s.isStatic = 1;
  s.imageGapSize = 32;
  s.cacheSize = 100;
  s.preSnapBlocked = 1;
  std::strcpy(s.preSnap, "pre");
  s.postSnapBlocked = 1;
  std::strcpy(s.postSnap, "post");
  std::strcpy(s.cacheLoc, "/c");
  s.FsIdleRetries = 9;
  s.bUseCondition = 1;
  s.fillBadSectors = 1;
  std::strcpy(s.virtualFsName, "V");
  std::strcpy(s.virtualHlName, "H");
  s.groupLeaderHi = 1;
  s.groupLeaderLo = 2;
  std::strcpy(s.imageId, "I");
  s.imageIdKind = 2;
  s.bDisableDeduplication = 1;
  s.remountInterval = 7;
  s.remountAttempts = 8;
  EXPECT_DUMP(s, golden(9312, {{0, le(5, 2)},
                               {4, le(2, 4)},
                               {12, le(1, 4)},
                               {16, le(3, 4)},
                               {20, le(4, 4)},
                               {24, text("/dev/sdc")},
                               {1049, text("/")},
                               {2074, {'C'}},
                               {2140, text("FN")},
                               {2205, {6}},
                               {2208, le(1, 4)},
                               {2467, text("MC")},
                               {2532, le(0x40000, 4)},
                               {2536, le(0x40, 8)},
                               {2548, le(1, 2)},
                               {2552, le(0x50, 8)},
                               {2560, le(13, 4)},
                               {2564, le(1, 4)},
                               {2568, le(32, 4)},
                               {2572, le(100, 4)},
                               {2576, le(1, 4)},
                               {2580, text("pre")},
                               {3860, le(1, 4)},
                               {3864, text("post")},
                               {5144, text("/c")},
                               {6168, le(9, 4)},
                               {6184, le(1, 4)},
                               {6192, le(1, 4)},
                               {6204, text("V")},
                               {7229, text("H")},
                               {8256, le(1, 4)},
                               {8260, le(2, 4)},
                               {8268, text("I")},
                               {9296, le(2, 4)},
                               {9300, le(1, 4)},
                               {9304, le(7, 4)},
                               {9308, le(8, 4)}}));
  auto so = zeroed<piImgSendOut>();
  so.structVersion = 2;
  so.bytesSentHi = 1;
  so.bytesSentLo = 2;
  EXPECT_DUMP(so, golden(140, {{0, le(2, 2)}, {132, le(1, 4)}, {136, le(2, 4)}}));
}

TEST(ImageRecords, CallbackRecords) {
  auto c = zeroed<piImgCallBackIn>();
  c.structVersion = 1;
  c.byteCount = 0x0102030405060708ull;
  c.processedInc = 2;
  c.sentInc = 3;
  c.lanFreeInc = 4;
  c.kind = cbMsg_Statistics;
  c.data = reinterpret_cast<void*>(0x60);
  c.restoreFlag = 1;
  c.objSize = 5;
  c.imgP = reinterpret_cast<void*>(0x70);
  c.rc = -1;
  c.msgNum = PI_IMG_NO_MSG;
  c.statsFlag = 1;
  c.dedup[0] = 6;
  c.dedup[3] = 9;
  c.sentTotal = 10;
  EXPECT_DUMP(c, golden(128, {{0, le(1, 2)},
                              {8, le(0x0102030405060708ull, 8)},
                              {16, le(2, 8)},
                              {24, le(3, 8)},
                              {32, le(4, 8)},
                              {40, le(14, 4)},
                              {48, le(0x60, 8)},
                              {56, le(1, 4)},
                              {64, le(5, 8)},
                              {72, le(0x70, 8)},
                              {80, {0xff, 0xff}},
                              {82, le(1112, 2)},
                              {84, le(1, 4)},
                              {88, le(6, 8)},
                              {112, le(9, 8)},
                              {120, le(10, 8)}}));
  auto out = zeroed<piImgCallBackOut>();
  out.structVersion = 1;
  out.abort = 1;
  EXPECT_DUMP(out, golden(8, {{0, le(1, 2)}, {4, le(1, 4)}}));
}

}  // namespace
