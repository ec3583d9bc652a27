// The object-information block writer: byte-exact against the hand-built blocks the
// reader's tests use, and read back through NetToAttrib.
#include "common/ba/rec/attrnet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/ut/base/byteorder.h"
#include "common/ut/pathstr.h"
#include "tests/common/cu/attrblock.h"

namespace {

using Bytes = std::vector<unsigned char>;

// A record as the attribute reader fills it for an ordinary file.
Attrib fileRecord() {
  // Cleared as raw bytes, padding included, because HeaderRows later compares the whole dep part
  // with memcmp. The flag and state fields a test doesn't set therefore stay zero.
  Attrib a;
  memset(&a, 0, sizeof a);
  a.os = ATTR_OS_THIS;
  a.fsType = ATTR_FSTYPE_TELVAR;
  a.client = ATTR_CLIENT_THIS;
  // Both 32-bit halves are non-zero and differ (high 1, low 2), so a swapped or dropped half
  // shows.
  a.size = 0x100000002ull;
  a.type = 0x0241;
  a.build = ATTR_BUILD_THIS;
  a.dep.depVersion = ATTR_DEPVER_THIS;
  a.dep.inode = 4242;
  a.dep.mode = 0100644;
  a.dep.uid = 1001;
  a.dep.gid = 1002;
  return a;
}

// Header and platform part as the sender lays them out.
Bytes block(const Attrib& a) {
  // The 0xEE fill keeps a byte that neither writer call touches from passing as a written zero.
  Bytes b(NA_OBJINFO_FIXED, 0xEE);
  NetAttribHdr* h = reinterpret_cast<NetAttribHdr*>(b.data());
  AttribToNet(h, &a);
  const int n = AttribDepToNetDep(b.data() + NA_HDR_LEN, &a.dep);
  EXPECT_EQ(n, static_cast<int>(NA_DEP_LEN_THIS));
  // The header goes first and the platform part behind it. The length field is then set from the
  // count the second call returned.
  AttribSetDepAttribSize(h, n);
  return b;
}

// One row holds the attribute values to send, then the header bytes expected for them.
struct HdrCase {
  const char* name;
  uint32_t dataFlags, netFlags;
  uint8_t migr, encrAlg, mod;
  uint32_t attrOnly;
  unsigned char fa, fb, wireMod;
};

// With ATTR_DF_ENCRYPTED alone the first expected byte is 0x80, and compression adds 0x20 to make
// 0xA0. The last byte carries mod, plus 0x80 for an attributes-only record: mod 3 gives 0x83.
const HdrCase kHdrCases[] = {
    {"Plain", 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x00},
    {"Aes256Compressed", ATTR_DF_COMPRESSED | ATTR_DF_ENCRYPTED, 0, 0, ATTR_ENCR_AES256, 0, 0, 0xA0, 0x20, 0x00},
    {"Aes128ClientKey", ATTR_DF_ENCRYPTED, ATTR_NF_CLIENT_KEY, 0, ATTR_ENCR_AES128, 0, 0, 0x80, 0x03, 0x00},
    {"Des56HasNoCipherBit", ATTR_DF_ENCRYPTED, 0, 0, ATTR_ENCR_DES56, 0, 0, 0x80, 0x00, 0x00},
    {"AttributesOnlyMod3", 0, 0, 0, 0, 3, 1, 0x00, 0x00, 0x83},
    {"SparseMigrationA1A6", ATTR_DF_SPARSE, ATTR_NF_A1 | ATTR_NF_A6, 3, 0, 5, 0, 0x5E, 0x00, 0x05},
    {"FlagsBRealFsB3Dedup", 0, ATTR_NF_REALFS_IN_HL | ATTR_NF_B3 | ATTR_NF_CLIENT_DEDUP, 0, 0, 0, 0, 0x00, 0x1C,
     0x00},
    {"UnknownFormatBitNeverSent", 0, ATTR_NF_A0, 0, 0, 0, 0, 0x00, 0x00, 0x00},
};

class HeaderRows : public ::testing::TestWithParam<HdrCase> {};

TEST_P(HeaderRows, EqualsHandBuiltBlockAndReadsBack) {
  const HdrCase& c = GetParam();
  Attrib a = fileRecord();
  a.dataFlags = c.dataFlags;
  a.netFlags = c.netFlags;
  a.migrState = c.migr;
  a.encrAlg = c.encrAlg;
  a.mod = c.mod;
  a.attrOnly = c.attrOnly;
  Bytes got = block(a);
  attrblock::Hdr h = attrblock::hdr(11, 9, c.fa, c.fb, c.wireMod);
  EXPECT_EQ(got, attrblock::newBlock(h));

  Attrib back;
  memset(&back, 0, sizeof back);
  ASSERT_EQ(NetToAttrib(&back, got.data(), static_cast<unsigned>(got.size())), 0);
  EXPECT_EQ(back.size, a.size);
  EXPECT_EQ(back.type, a.type);
  EXPECT_EQ(back.dataFlags, a.dataFlags);
  // ATTR_NF_A0 is masked out because the writer drops it; the UnknownFormatBitNeverSent row sets
  // it and must read back 0.
  EXPECT_EQ(back.netFlags, a.netFlags & ~ATTR_NF_A0);
  EXPECT_EQ(back.migrState, a.migrState);
  // The algorithm is expected back only with the encrypted flag. DES56 has no bit of its own on
  // the wire, so the reader has to conclude it from encryption without a cipher bit.
  EXPECT_EQ(back.encrAlg, a.dataFlags & ATTR_DF_ENCRYPTED ? a.encrAlg : 0);
  EXPECT_EQ(back.mod, a.mod);
  EXPECT_EQ(back.attrOnly, a.attrOnly);
  EXPECT_EQ(0, memcmp(&back.dep, &a.dep, sizeof a.dep));
}

// The row name becomes part of the test name, so it must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Rows, HeaderRows, ::testing::ValuesIn(kHdrCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(AttribToNet, FiveGibSize) {
  Attrib a = fileRecord();
  // 5 * 2^30 is 0x140000000, which splits into high word 1 and low word 0x40000000.
  a.size = 5ull << 30;
  NetAttribHdr h;
  AttribToNet(&h, &a);
  EXPECT_EQ(GetFour(h.sizeHi), 1u);
  EXPECT_EQ(GetFour(h.sizeLo), 0x40000000u);
  EXPECT_EQ(GetTwo(h.depLen), NA_DEP_LEN_THIS);
  AttribSetDepAttribSize(&h, 28);
  EXPECT_EQ(GetTwo(h.depLen), 28u);
}

// Values past 32 bits come back as their low 32 bits, the form every comparison uses.
TEST(AttribDepToNetDep, WideValuesReadBackAsTheirWireForm) {
  // The -1 row also crosses zero, since its ctime is 0 and its atime 1. 0x1234567890 keeps only
  // 0x34567890.
  const int64_t times[] = {-1, -86400 * 365LL, 0x80000000LL, 4102444800LL /* 2100 */, 0x1234567890LL};
  for (int64_t t : times) {
    Attrib a = fileRecord();
    a.dep.mtime = t;
    a.dep.ctime = t + 1;
    a.dep.atime = t + 2;
    Bytes b = block(a);
    Attrib back;
    memset(&back, 0, sizeof back);
    ASSERT_EQ(NetToAttrib(&back, b.data(), static_cast<unsigned>(b.size())), 0);
    // Both sides are reduced, so the check doesn't depend on how the reader widens the 32-bit
    // value.
    EXPECT_EQ(attrNet32(back.dep.mtime), attrNet32(t)) << t;
    EXPECT_EQ(attrNet32(back.dep.ctime), attrNet32(t + 1)) << t;
    EXPECT_EQ(attrNet32(back.dep.atime), attrNet32(t + 2)) << t;
    // and a second trip changes nothing
    Bytes again = block(back);
    EXPECT_EQ(again, b) << t;
  }
}

struct MapCase {
  const char* name;
  const char* text;
  Bytes map;
};

// In these rows a name in one case takes just 0x02 (lower) or 0x00 (upper). Otherwise bit 0 is set
// and the characters follow from bit 2, a set bit meaning lower case: "Abc" gives 0x01 + 0x08 +
// 0x10 = 0x19. In "abcdefGh" the G and h spill into the second byte, 0x02.
const MapCase kMapCases[] = {
    {"OneUpperTwoLower", "Abc", {0x19}},
    {"NoLetters", "/12/", {0x01}},
    {"AllLower", "/abc", {0x02}},
    {"AllUpper", "/ABC", {0x00}},
    {"SecondByte", "abcdefGh", {0xFD, 0x02}},
};

class CaseMapRows : public ::testing::TestWithParam<MapCase> {};

TEST_P(CaseMapRows, MapsAndRestores) {
  const MapCase& c = GetParam();
  unsigned char out[64];
  // The output is a length byte, the first name's map, then the second name's map without a length
  // of its own; n marks where that one ends.
  const int n = AttribCaseMapToNet(out, sizeof out, c.text, "/x");
  ASSERT_GT(n, 0);
  ASSERT_EQ(out[0], c.map.size());
  EXPECT_EQ(Bytes(out + 1, out + 1 + out[0]), c.map);
  std::string upper = c.text;
  for (char& ch : upper) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
  // MixCase works in place on the upper-cased copy, so the lower case letters in the result can
  // only come from the map.
  MixCase(upper.data(), out + 1, out[0]);
  EXPECT_EQ(upper, c.text);
  // the low-level name's map runs to the end
  char ll[] = "/X";
  MixCase(ll, out + 1 + out[0], n - 1 - out[0]);
  EXPECT_STREQ(ll, "/x");
}

INSTANTIATE_TEST_SUITE_P(Rows, CaseMapRows, ::testing::ValuesIn(kMapCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(AttribCaseMapToNet, LongNameAnnouncesItsLengthInFourBytes) {
  std::string atLimit(NA_CASEMAP_LONG_NAME, 'a'), past(NA_CASEMAP_LONG_NAME + 1, 'a');
  // One capital makes the name mixed, so its map needs a bit per character; the all-lower atLimit
  // name fits in a single map byte.
  past[5] = 'B';
  unsigned char out[400];
  EXPECT_EQ(AttribCaseMapToNet(out, sizeof out, atLimit.c_str(), "/a"), 2 + 1);
  EXPECT_EQ(out[0], 1);
  const int n = AttribCaseMapToNet(out, sizeof out, past.c_str(), "/a");
  ASSERT_GT(n, 5);
  EXPECT_EQ(out[0], NA_CASEMAP_LONG_MARK);
  const uint32_t hn = GetFour(out + 1);
  EXPECT_EQ(hn, past.size() / 8 + 1);
  // One mark byte, four length bytes, hn map bytes and one byte for "/a".
  EXPECT_EQ(static_cast<uint32_t>(n), 5 + hn + 1);
}

TEST(AttribCaseMapToNet, RefusesWhatDoesNotFit) {
  unsigned char out[4];
  // The 22 mixed-case characters need 22 / 8 + 1 = 3 map bytes. With the length byte they fill the
  // buffer, leaving no room for the map of "/x".
  EXPECT_EQ(AttribCaseMapToNet(out, sizeof out, "/abcDEFghiJKLmnoPQRstu", "/x"), -1);
  EXPECT_EQ(AttribCaseMapToNet(out, 0, "a", "b"), -1);
  EXPECT_EQ(AttribCaseMapToNet(out, sizeof out, nullptr, "b"), -1);
}

TEST(AttrState, SurvivesAReRead) {
  Attrib a = fileRecord();
  a.mcNum = 7;
  a.cgNum = 3;
  a.insDateBits = 5;
  a.insDate.mon = 4;
  a.dataFlags = ATTR_DF_SPARSE | ATTR_DF_ENCRYPTED | ATTR_DF_COMPRESSED;
  a.netFlags = ATTR_NF_CLIENT_KEY | ATTR_NF_CLIENT_DEDUP | ATTR_NF_REALFS_IN_HL | ATTR_NF_A6;
  a.encrAlg = ATTR_ENCR_AES256;
  a.migrState = 2;
  // Not cleared here, so SaveAttrState must fill whatever RestoreAttrState reads.
  SdAttrSave_t s;
  SaveAttrState(&s, &a);
  Attrib reread = fileRecord();
  // Stands for a change found by the second read; the restore must leave it alone.
  reread.dep.mtime = 99;
  RestoreAttrState(&reread, &s);
  EXPECT_EQ(reread.mcNum, 7u);
  EXPECT_EQ(reread.cgNum, 3u);
  EXPECT_EQ(reread.insDateBits, 5);
  EXPECT_EQ(reread.insDate.mon, 4);
  EXPECT_EQ(reread.dataFlags, ATTR_DF_SPARSE | ATTR_DF_ENCRYPTED);  // compression is decided again
  // The fresh record starts with no flags, so these three come from the saved state; ATTR_NF_A6
  // was set before the save but isn't carried over.
  EXPECT_EQ(reread.netFlags, ATTR_NF_CLIENT_KEY | ATTR_NF_CLIENT_DEDUP | ATTR_NF_REALFS_IN_HL);
  EXPECT_EQ(reread.encrAlg, ATTR_ENCR_AES256);
  EXPECT_EQ(reread.migrState, 2);
  EXPECT_EQ(reread.dep.mtime, 99);
}

}  // namespace
