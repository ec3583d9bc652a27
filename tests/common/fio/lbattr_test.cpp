/*
 * Pins down the 28-byte network form of a localBkupDepAttrib_t record, as written by
 * lbDepAttibToNet and read back by lbNetToDepAttib. The tests compare exact bytes, then a round
 * trip for versions 201 and 202, then the refusal of other versions and null arguments. The two
 * versions differ only in the last four bytes, which carry value32b in version 202 alone.
 */
#include "common/fio/lbattr.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

// Every byte within a multi-byte field differs from its neighbours, so a wrong byte order or a
// shifted field shows up in a comparison.
localBkupDepAttrib_t sample(uint8_t version) {
  localBkupDepAttrib_t r{};
  r.version = version;
  for (int i = 0; i < 7; ++i) r.bytes[i] = static_cast<uint8_t>(0xA0 + i);
  r.value64 = 0x0102030405060708ull;
  r.byte1 = 0x11;
  r.byte2 = 0x22;
  r.value16 = 0x1234;
  r.value32 = 0xCAFEBABE;
  r.value32b = 0xDEADBEEF;
  return r;
}

TEST(LbAttr, NetworkFormByteExact) {
  struct {
    const char* name;
    uint8_t version;
    unsigned char tail[4];
  } cases[] = {{"version 202 carries the second value", 202, {0xDE, 0xAD, 0xBE, 0xEF}},
               {"version 201 leaves the last four bytes zero", 201, {0, 0, 0, 0}}};
  for (auto& c : cases) {
    localBkupDepAttrib_t r = sample(c.version);
    unsigned char out[32];
    // The filler shows two things: the zeros of version 201 are really written, and byte 28, just
    // past the record, is left alone.
    memset(out, 0x77, sizeof out);
    ASSERT_EQ(28, lbDepAttibToNet(out, &r)) << c.name;
    const unsigned char want[28] = {c.version, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6,
                                    1, 2, 3, 4, 5, 6, 7, 8,
                                    0x11, 0x22, 0x12, 0x34, 0xCA, 0xFE, 0xBA, 0xBE,
                                    c.tail[0], c.tail[1], c.tail[2], c.tail[3]};
    EXPECT_EQ(0, memcmp(want, out, 28)) << c.name;
    EXPECT_EQ(0x77, out[28]) << c.name;
  }
}

TEST(LbAttr, RoundTrip) {
  localBkupDepAttrib_t r = sample(202), back{};
  unsigned char net[28];
  lbDepAttibToNet(net, &r);
  ASSERT_EQ(0, lbNetToDepAttib(&back, net, 202));
  // Eight bytes from version on cover the version and the seven bytes that follow it.
  EXPECT_EQ(0, memcmp(&r.version, &back.version, 8));
  EXPECT_EQ(r.value64, back.value64);
  EXPECT_EQ(r.value16, back.value16);
  EXPECT_EQ(r.value32, back.value32);
  EXPECT_EQ(r.value32b, back.value32b);

  // Version 201: the second value reads back as it was left in the record.
  r = sample(201);
  lbDepAttibToNet(net, &r);
  back = localBkupDepAttrib_t{};
  // The network form holds zeros there, so 0x99 surviving shows that the reader skips the field
  // for version 201 instead of storing 0.
  back.value32b = 0x99;
  ASSERT_EQ(0, lbNetToDepAttib(&back, net, 201));
  EXPECT_EQ(201, back.version);
  EXPECT_EQ(r.value64, back.value64);
  EXPECT_EQ(r.byte1, back.byte1);
  EXPECT_EQ(r.byte2, back.byte2);
  EXPECT_EQ(r.value32, back.value32);
  EXPECT_EQ(0x99u, back.value32b);
}

TEST(LbAttr, UnknownVersionsAndMissingArguments) {
  localBkupDepAttrib_t r = sample(202);
  unsigned char net[28];
  lbDepAttibToNet(net, &r);
  // The version passed as argument decides, not the first byte of net, which is 202 throughout.
  // 200 and 203 lie just outside the accepted range, and a refused call must leave the record
  // unchanged.
  for (int v : {0, 200, 203, 255}) {
    localBkupDepAttrib_t keep = sample(201), copy = keep;
    EXPECT_EQ(109, lbNetToDepAttib(&keep, net, v)) << v;
    EXPECT_EQ(0, memcmp(&copy, &keep, sizeof keep)) << v;
  }
  EXPECT_EQ(109, lbNetToDepAttib(nullptr, net, 201));
  EXPECT_EQ(109, lbNetToDepAttib(&r, nullptr, 201));
}

}  // namespace
