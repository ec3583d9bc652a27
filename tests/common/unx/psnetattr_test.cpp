#include "common/unx/attr/psnetattr.h"

#include <pwd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/fio/attrib.h"
#include "common/fio/lbattr.h"
#include "common/ut/base/byteorder.h"

namespace {

AttribDep sampleDep() {
  AttribDep d{};
  d.depVersion = 8;
  d.inode = 0x01020304;
  d.mode = 0100644;
  d.uid = 1000;
  d.gid = 100;
  d.mtime = 0x1'2345'6789LL;
  d.ctime = 0x60000001;
  d.aclSize = 160;
  d.atime = 0x60000002;
  d.allocKB = 0x2'0000'0010ULL;
  for (int i = 0; i < 28; ++i) d.platBytes[i] = static_cast<uint8_t>(i + 1);
  d.aclCheckSum = 0xAABBCCDD;
  d.devMajor = 8;
  d.devMinor = 17;
  d.tagByte = 0x5A;
  d.tagWord1 = 0x1111;
  d.tagWord2 = 0x2222;
  d.xattrSize = 0x0102030405060708ULL;
  d.xattrCheckSum = 0x0A0B0C0D;
  d.platWord64 = 0x1112131415161718ULL;
  d.platWord32 = 0x21222324;
  return d;
}

const unsigned char kNewHdr[8] = {5, 0, 0, 0, 0, 0, 0, 1};
const unsigned char kOldHdr[8] = {4, 0, 0, 0, 0, 0, 0, 1};

TEST(PsNetAttr, Version8ByteExact) {
  AttribDep d = sampleDep();
  unsigned char out[120];
  memset(out, 0xEE, sizeof out);
  ASSERT_EQ(114, transCliAttribDep(out, &d));
  std::vector<unsigned char> want(114, 0);
  want[0] = 8;
  SetFour(&want[1], 0x01020304);
  SetFour(&want[5], 0100644);
  SetFour(&want[9], 1000);
  SetFour(&want[13], 100);
  SetFour(&want[17], 0x23456789);
  SetFour(&want[21], 0x60000001);
  SetFour(&want[25], 160);
  SetFour(&want[29], 0x60000002);
  SetFour(&want[33], 0x10);
  for (int i = 0; i < 28; ++i) want[37 + i] = static_cast<unsigned char>(i + 1);
  SetFour(&want[65], 0xAABBCCDD);
  SetFour(&want[69], 8);
  SetFour(&want[73], 17);
  want[77] = 0x5A;
  SetTwo(&want[78], 0x1111);
  SetTwo(&want[80], 0x2222);
  SetEight(&want[90], 0x0102030405060708UL);
  SetFour(&want[98], 0x0A0B0C0D);
  SetEight(&want[102], 0x1112131415161718UL);
  SetFour(&want[110], 0x21222324);
  EXPECT_EQ(0, memcmp(want.data(), out, 114));
  EXPECT_EQ(0xEE, out[114]);
}

TEST(PsNetAttr, RoundTripKeepsLow32BitsOfTimes) {
  AttribDep d = sampleDep();
  unsigned char net[114];
  transCliAttribDep(net, &d);
  Attrib a{};
  memset(&a.dep, 0x33, sizeof a.dep);
  ASSERT_EQ(0, transSrvAttribDep(kNewHdr, &a, net, sizeof net));
  EXPECT_EQ(0u, a.status);
  AttribDep want = d;
  want.mtime = 0x23456789;
  want.allocKB = 0x10;
  want.platWord32b = 0;
  EXPECT_EQ(want.depVersion, a.dep.depVersion);
  EXPECT_EQ(want.inode, a.dep.inode);
  EXPECT_EQ(want.mode, a.dep.mode);
  EXPECT_EQ(want.mtime, a.dep.mtime);
  EXPECT_EQ(want.ctime, a.dep.ctime);
  EXPECT_EQ(want.atime, a.dep.atime);
  EXPECT_EQ(want.allocKB, a.dep.allocKB);
  EXPECT_EQ(0, memcmp(want.platBytes, a.dep.platBytes, 28));
  EXPECT_EQ(want.aclCheckSum, a.dep.aclCheckSum);
  EXPECT_EQ(want.devMinor, a.dep.devMinor);
  EXPECT_EQ(want.tagWord2, a.dep.tagWord2);
  EXPECT_EQ(want.xattrSize, a.dep.xattrSize);
  EXPECT_EQ(want.platWord64, a.dep.platWord64);
  EXPECT_EQ(want.platWord32, a.dep.platWord32);
  EXPECT_EQ(0u, a.dep.platWord32b);
}

TEST(PsNetAttr, OlderVersionsReadOnlyTheirFields) {
  AttribDep d = sampleDep();
  unsigned char net[114];
  transCliAttribDep(net, &d);
  struct {
    uint8_t v;
    bool dev, tags, xattr, plat;
  } cases[] = {{1, false, false, false, false}, {4, true, false, false, false},
               {5, true, true, false, false},   {7, true, true, true, false},
               {8, true, true, true, true},     {9, true, true, true, true}};
  for (auto& c : cases) {
    net[0] = c.v;
    Attrib a{};
    ASSERT_EQ(0, transSrvAttribDep(kNewHdr, &a, net, sizeof net)) << int(c.v);
    EXPECT_EQ(c.v, a.dep.depVersion);
    EXPECT_EQ(1000u, a.dep.uid);
    EXPECT_EQ(0x5A, a.dep.tagByte);
    EXPECT_EQ(c.dev ? 17u : 0u, a.dep.devMinor) << int(c.v);
    EXPECT_EQ(c.tags ? 0x1111 : 0, a.dep.tagWord1) << int(c.v);
    EXPECT_EQ(c.xattr ? 0x0A0B0C0Du : 0u, a.dep.xattrCheckSum) << int(c.v);
    EXPECT_EQ(c.plat ? 0x21222324u : 0u, a.dep.platWord32) << int(c.v);
  }
}

TEST(PsNetAttr, OlderServerForm) {
  unsigned char blk[28] = {};
  SetFour(blk, 5);
  SetFour(blk + 4, 0100600);
  SetFour(blk + 8, 7);
  SetFour(blk + 12, 8);
  SetFour(blk + 16, 0xF0000000);
  SetFour(blk + 20, 0x100);
  SetFour(blk + 24, 64);
  struct {
    const unsigned char* hdr;
    uint64_t size;
    uint64_t kb;
  } cases[] = {{kOldHdr, 1, 1}, {kOldHdr, 0, 0}, {kOldHdr, 1025, 2}};
  for (auto& c : cases) {
    Attrib a{};
    a.size = c.size;
    ASSERT_EQ(0, transSrvAttribDep(c.hdr, &a, blk, sizeof blk));
    EXPECT_TRUE(a.status & ATTR_STATUS_OLDFMT);
    EXPECT_EQ(8, a.dep.depVersion);
    EXPECT_EQ(5u, a.dep.inode);
    EXPECT_EQ(0100600u, a.dep.mode);
    EXPECT_EQ(0xF0000000LL, a.dep.mtime);  // zero-extended
    EXPECT_EQ(64u, a.dep.aclSize);
    EXPECT_EQ(c.kb, a.dep.allocKB);
  }
  const unsigned char eighth[8] = {6, 0, 0, 0, 0, 0, 0, 0};
  Attrib a{};
  ASSERT_EQ(0, transSrvAttribDep(eighth, &a, blk, sizeof blk));
  EXPECT_TRUE(a.status & ATTR_STATUS_OLDFMT);
}

TEST(PsNetAttr, ShortBlocksAreRefused) {
  AttribDep d = sampleDep();
  unsigned char net[114];
  transCliAttribDep(net, &d);
  struct {
    uint8_t v;
    uint32_t len;
    int rc;
  } cases[] = {{8, 113, 109}, {8, 114, 0}, {7, 101, 109}, {7, 102, 0}, {5, 81, 109},
               {5, 82, 0},    {3, 77, 109}, {3, 78, 0},    {8, 0, 109}, {201, 27, 109}};
  for (auto& c : cases) {
    net[0] = c.v;
    Attrib a{};
    EXPECT_EQ(c.rc, transSrvAttribDep(kNewHdr, &a, net, c.len)) << int(c.v) << "/" << c.len;
  }
  Attrib a{};
  EXPECT_EQ(109, transSrvAttribDep(kOldHdr, &a, net, 27));
}

TEST(PsNetAttr, LocalBackupBlockTravelsInItsOwnForm) {
  for (uint8_t v : {uint8_t(201), uint8_t(202)}) {
    localBkupDepAttrib_t lb{};
    lb.version = v;
    lb.value64 = 0x0102030405060708ull;
    lb.value16 = 0x1234;
    lb.value32 = 77;
    lb.value32b = 88;
    Attrib a{};
    memcpy(&a.dep, &lb, sizeof lb);
    unsigned char net[114];
    ASSERT_EQ(28, transCliAttribDep(net, &a.dep));
    EXPECT_EQ(v, net[0]);
    EXPECT_EQ(0x12, net[18]);
    EXPECT_EQ(0x34, net[19]);
    Attrib b{};
    ASSERT_EQ(0, transSrvAttribDep(kNewHdr, &b, net, 28));
    localBkupDepAttrib_t back;
    memcpy(&back, &b.dep, sizeof back);
    EXPECT_EQ(v, back.version);
    EXPECT_EQ(lb.value64, back.value64);
    EXPECT_EQ(lb.value32, back.value32);
    EXPECT_EQ(v == 202 ? 88u : 0u, back.value32b);
  }
}

TEST(PsNetAttr, FixedAnswers) {
  AttribDep d = sampleDep();
  EXPECT_EQ(922, psCrossClientCnvtAttribs(&d));
  EXPECT_EQ(0u, d.uid);
  EXPECT_EQ(0, psSetObjHardLinkHash(&d, 42));
}

TEST(PsNetAttr, OwnerAndGroupNames) {
  char out[PS_OBJ_NAME_MAX + 1];
  UidToName(0, out);
  EXPECT_STREQ("root", out);
  if (getpwuid(4711) == nullptr) {
    UidToName(4711, out);
    EXPECT_STREQ("4711", out);
  }
  GidToName(0, out);
  EXPECT_STRNE("", out);
  UidToName(0, nullptr);  // no output: nothing
  std::string longName(70, 'u');
  psObjNameForm(longName.c_str(), 1234, out);
  EXPECT_EQ(std::string(53, 'u') + "/1234", out);
  std::string exact(64, 'g');
  psObjNameForm(exact.c_str(), 5, out);
  EXPECT_EQ(exact, out);
}

TEST(PsNetAttr, ObjAttributes) {
  AttribDep d{};
  d.uid = 0;
  d.gid = 0;
  d.ctime = 0;
  psObjInfo_t info;
  ASSERT_EQ(0, psGetObjAttributes(&d, &info));
  EXPECT_STREQ("root", info.owner);
  EXPECT_EQ(109, psGetObjAttributes(nullptr, &info));
}

}  // namespace
