// The records of the mail-server plug-in interface byte for byte: each record filled
// through its fields against a dump built by hand from the interface's offsets
// (little-endian, zero where nothing is named).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/ut/pivrn.h"

namespace {

// A hand-built dump: values put at literal offsets.
struct Dump {
  std::vector<uint8_t> b;
  // The length given here is part of the expectation, because diff reports a record of another
  // size before it compares any byte.
  explicit Dump(size_t n) : b(n, 0) {}
  Dump& u16(size_t at, uint16_t v) { return put(at, v, 2); }
  Dump& u32(size_t at, uint32_t v) { return put(at, v, 4); }
  Dump& u64(size_t at, uint64_t v) { return put(at, v, 8); }
  // No terminator is written; the zero fill supplies it. The text must fit within the dump, as the
  // offset is not checked.
  Dump& text(size_t at, const char* s) {
    memcpy(&b[at], s, strlen(s));
    return *this;
  }
  // The lowest byte goes first whatever the host's own order: 0x01020304 at offset 8 becomes 04 03
  // 02 01 in bytes 8 to 11. The setters return the dump itself so that calls can be chained.
  Dump& put(size_t at, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    return *this;
  }
};

template <typename T>
std::vector<uint8_t> bytesOf(const T& r) {
  // The whole object is copied, padding included. That is why the tests clear a record with memset
  // before filling it: stray padding bytes would show up as differences.
  std::vector<uint8_t> v(sizeof r);
  memcpy(v.data(), &r, sizeof r);
  return v;
}

template <typename T>
T* ptr(uint64_t v) {
  // The result is only stored in a record and compared as a number. It points to nothing and must
  // not be dereferenced.
  return reinterpret_cast<T*>(static_cast<uintptr_t>(v));
}

// The first differing offset, for the failure message.
std::string diff(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
  if (got.size() != want.size()) return "size " + std::to_string(got.size());
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i] != want[i]) return "offset " + std::to_string(i);
  return "";
}

// As a macro it lets a failure name the line of the test that used it. An empty string from diff
// means equal, so a mismatch prints its offset.
#define EXPECT_DUMP(rec, dump) EXPECT_EQ(diff(bytesOf(rec), (dump).b), "")

TEST(VrnRecords, InitIn) {
  piVrnInitIn_t r;
  memset(&r, 0, sizeof r);
  r.structVersion = 1;
  r.version = 7;
  r.release = 1;
  r.level = 1;
  r.vrnObj = ptr<vrnObject_t>(0x1111222233334444);
  r.util = ptr<ClientUtil>(0x5555);
  strcpy(r.zorDir, "/opt/zor");
  strcpy(r.zorConfig, "/opt/zor/zor.opt");
  strcpy(r.zorLog, "/var/log");
  strcpy(r.errorLogName, "err.log");
  strcpy(r.traceFile, "/tmp/t");
  strcpy(r.traceFlags, "SERVICE");
  strcpy(r.options, "-x=1");
  r.traceMax = 0xA0B0C0D0;
  r.argv = ptr<char*>(0x7777);
  r.msgBuf = ptr<char>(0x8888);
  Dump d(6960);
  // The offsets also fix the room of each text: zorDir runs from 24 to 1304, which is 1280 bytes,
  // and errorLogName from 3864 to 4120, which is 256. A buffer of another length would shift
  // everything after it.
  d.u16(0, 1).u16(2, 7).u16(4, 1).u16(6, 1).u64(8, 0x1111222233334444).u64(16, 0x5555);
  d.text(24, "/opt/zor").text(1304, "/opt/zor/zor.opt").text(2584, "/var/log").text(3864, "err.log");
  d.text(4120, "/tmp/t").text(5400, "SERVICE").text(5656, "-x=1").u32(6936, 0xA0B0C0D0);
  d.u64(6944, 0x7777).u64(6952, 0x8888);
  EXPECT_DUMP(r, d);
}

TEST(VrnRecords, InitOut) {
  piVrnInitOut_t r;
  memset(&r, 0, sizeof r);
  r.structVersion = 1;
  r.handle = 0x01020304;
  strcpy(r.msgFile, "/tmp/pi.msg");
  // The chain works on a temporary Dump, which lives until the whole comparison has been
  // evaluated.
  EXPECT_DUMP(r, Dump(2328).u16(0, 1).u32(8, 0x01020304).text(16, "/tmp/pi.msg"));
}

TEST(VrnRecords, OpenAndItsAnswer) {
  piVrnOpenIn r;
  memset(&r, 0, sizeof r);
  r.structVersion = 1;
  r.handle = 99;
  r.msgBuf = ptr<char>(0xABCDEF);
  EXPECT_DUMP(r, Dump(1304).u16(0, 1).u32(4, 99).u64(1296, 0xABCDEF));
  piVrnOpenOut o;
  memset(&o, 0, sizeof o);
  o.structVersion = 1;
  EXPECT_DUMP(o, Dump(32).u16(0, 1));
}

TEST(VrnRecords, HandleCloseAndTerminate) {
  piVrnHandleIn h{};
  h.structVersion = 1;
  h.handle = 0xCAFE;
  EXPECT_DUMP(h, Dump(8).u16(0, 1).u32(4, 0xCAFE));
  piVrnCloseOut c;
  memset(&c, 0, sizeof c);
  c.structVersion = 1;
  // A negative code checks the signed field: -2 is 0xFFFFFFFE in two's complement, stored as FE FF
  // FF FF.
  c.closeCode = -2;
  EXPECT_DUMP(c, Dump(8).u16(0, 1).u32(4, 0xFFFFFFFE));
  piVrnTermOut t;
  memset(&t, 0, sizeof t);
  t.structVersion = 1;
  EXPECT_DUMP(t, Dump(8).u16(0, 1));
}

TEST(VrnRecords, BeginQueryAndItsAnswer) {
  piVrnBeginQueryIn r;
  memset(&r, 0, sizeof r);
  r.structVersion = 2;
  r.handle = 5;
  r.queryType = 6;
  r.value1 = 7;
  r.value2 = 8;
  r.names = ptr<void>(0x1010);
  r.date = piDate{2024, 12, 31, 23, 59, 58, 0};
  r.pattern = ptr<char>(0x2020);
  r.value4 = 9;
  r.value5 = 10;
  r.value3 = 11;
  r.msgBuf = ptr<char>(0x3030);
  Dump d(88);
  d.u16(0, 2).u32(4, 5).u32(8, 6).u32(12, 7).u32(16, 8).u64(24, 0x1010);
  // The year takes two bytes and the parts after it one each, up to the seconds at 38. The date's
  // last member is 0 and looks the same as the fill.
  d.u16(32, 2024).put(34, 12, 1).put(35, 31, 1).put(36, 23, 1).put(37, 59, 1).put(38, 58, 1);
  // The numbers in the names do not follow the layout: value4 and value5 lie at 48 and 52, ahead
  // of value3 at 56.
  d.u64(40, 0x2020).u32(48, 9).u32(52, 10).u32(56, 11).u64(64, 0x3030);
  EXPECT_DUMP(r, d);
  piVrnBeginQueryOut o;
  memset(&o, 0, sizeof o);
  o.structVersion = 1;
  o.queryRc = 121;
  EXPECT_DUMP(o, Dump(8).u16(0, 1).u32(4, 121));
}

TEST(VrnRecords, EndQueryAndGetNext) {
  piVrnEndQueryIn r;
  memset(&r, 0, sizeof r);
  r.structVersion = 1;
  r.handle = 3;
  r.queryType = 4;
  EXPECT_DUMP(r, Dump(12).u16(0, 1).u32(4, 3).u32(8, 4));
  piVrnEndQueryOut e{1};
  EXPECT_DUMP(e, Dump(2).u16(0, 1));
  piVrnGetNextQObjOut g;
  memset(&g, 0, sizeof g);
  g.structVersion = 2;
  g.sessInfo = ptr<void>(1);
  g.apiVersion = ptr<void>(2);
  g.serverInfo = ptr<void>(3);
  g.dbInfo = ptr<void>(4);
  g.backupData = ptr<void>(5);
  // Each pointer's value is its offset divided by 8, so 7 belongs at 56. The value 6 is left out
  // because the eight bytes at 48 have no named field here and must stay zero.
  g.orxInfo = ptr<void>(7);
  EXPECT_DUMP(g, Dump(64).u16(0, 2).u64(8, 1).u64(16, 2).u64(24, 3).u64(32, 4).u64(40, 5).u64(56, 7));
}

TEST(VrnRecords, SendAndItsAnswer) {
  piVrnSendIn r;
  memset(&r, 0, sizeof r);
  r.structVersion = 1;
  r.handle = 2;
  r.action = 3;
  r.dbName = ptr<char>(0x44);
  r.backupData = ptr<void>(0x55);
  r.lastDatabase = 1;
  r.msgBuf = ptr<char>(0x66);
  // lastDatabase ends at 36, and the four bytes up to the pointer at 40 are padding, expected to
  // be zero.
  EXPECT_DUMP(r, Dump(48).u16(0, 1).u32(4, 2).u32(8, 3).u64(16, 0x44).u64(24, 0x55).u32(32, 1).u64(40, 0x66));
  piVrnSendOut o;
  memset(&o, 0, sizeof o);
  o.structVersion = 1;
  EXPECT_DUMP(o, Dump(8).u16(0, 1));
}

TEST(VrnRecords, ReceiveAndItsAnswer) {
  piVrnRecvIn r;
  memset(&r, 0, sizeof r);
  r.structVersion = 3;
  r.handle = 1;
  r.action = 4;
  r.value1 = 11;
  r.value2 = 12;
  r.value3 = 13;
  r.value4 = 14;
  r.dbName = ptr<char>(0xA1);
  r.secondName = ptr<char>(0xA2);
  r.backupData = ptr<void>(0xA3);
  r.value8 = 18;
  r.msgBuf = ptr<char>(0xA4);
  r.date = dsDate_t{2023, 6, 7, 8, 9, 10};
  r.text1 = ptr<char>(0xB1);
  r.text2 = ptr<char>(0xB2);
  r.text3 = ptr<char>(0xB3);
  r.text4 = ptr<char>(0xB4);
  r.value5 = 15;
  r.value6 = 16;
  r.value7 = 17;
  Dump d(128);
  d.u16(0, 3).u32(4, 1).u32(8, 4).u32(12, 11).u32(16, 12).u32(20, 13).u32(24, 14);
  // value8 sits at 56, between backupData and msgBuf, while value5 to value7 close the record from
  // 112 on. Every field has a different value, so two swapped fields would be noticed.
  d.u64(32, 0xA1).u64(40, 0xA2).u64(48, 0xA3).u32(56, 18).u64(64, 0xA4);
  d.u16(72, 2023).put(74, 6, 1).put(75, 7, 1).put(76, 8, 1).put(77, 9, 1).put(78, 10, 1);
  d.u64(80, 0xB1).u64(88, 0xB2).u64(96, 0xB3).u64(104, 0xB4).u32(112, 15).u32(116, 16).u32(120, 17);
  EXPECT_DUMP(r, d);
  piVrnRecvOut o;
  memset(&o, 0, sizeof o);
  o.structVersion = 1;
  o.restoredCount = 3;
  o.value = 9;
  EXPECT_DUMP(o, Dump(12).u16(0, 1).u32(4, 3).u32(8, 9));
}

TEST(VrnRecords, CallbackInputWithItsSplitTotals) {
  piVrnCallBackIn r;
  memset(&r, 0, sizeof r);
  r.structVersion = 2;
  r.direction = 1;
  r.msgType = 6;
  r.vrnObj = ptr<vrnObject_t>(0xD1);
  r.dbName = ptr<char>(0xD2);
  r.count1 = 3;
  r.count2 = 4;
  r.runningTotal = {0x1, 0x2};
  r.byteCount = {0x3, 0x4};
  r.dbSize = {0x5, 0x6};
  r.rc = 1319;
  r.msgText = ptr<char>(0xD3);
  r.compressedBytes = {0x7, 0x8};
  r.beforeDedup = {0x9, 0xA};
  r.beforeCompress = {0xB, 0xC};
  r.lanFree = {0xD, 0xE};
  r.inspected = {0xF, 0x10};
  r.sent = {0x11, 0x12};
  r.dedupObjects = {0x13, 0x14};
  // 148 is not a multiple of 8 although the record holds 8-byte pointers, so there must be no
  // padding at its end. Bytes 80 to 87 and 96 to 99 are named by no field and stay zero.
  Dump d(148);
  d.u16(0, 2).u32(8, 1).u32(12, 6).u64(16, 0xD1).u64(24, 0xD2).u32(32, 3).u32(36, 4);
  d.u32(40, 1).u32(44, 2).u32(48, 3).u32(52, 4).u32(56, 5).u32(60, 6).u32(64, 1319).u64(72, 0xD3);
  d.u32(88, 7).u32(92, 8).u32(100, 9).u32(104, 0xA).u32(108, 0xB).u32(112, 0xC).u32(116, 0xD).u32(120, 0xE);
  d.u32(124, 0xF).u32(128, 0x10).u32(132, 0x11).u32(136, 0x12).u32(140, 0x13).u32(144, 0x14);
  EXPECT_DUMP(r, d);
  // The first half is shifted up by 32 bits and the second added: 1 and 2 give 4294967298. Joined
  // the other way round they would give 0x200000001.
  EXPECT_EQ(piVrnJoin(r.runningTotal), 0x100000002ull) << "the high half comes first";
  piVrnCallBackOut o;
  memset(&o, 0, sizeof o);
  o.structVersion = 1;
  o.abort = 1;
  EXPECT_DUMP(o, Dump(8).u16(0, 1).u32(4, 1));
}

}  // namespace
