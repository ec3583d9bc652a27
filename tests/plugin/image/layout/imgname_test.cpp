/*
 * Checks the conversions between image data in memory and its stored form: object names, the
 * 93-byte information record, the extent stream, the progress flags and the size estimate. Most
 * tests compare against bytes or numbers worked out by hand, so a change of layout fails at a
 * known place. Extents are counted in blocks of 512 bytes, while the walker reports bytes. Its
 * tests take the chain, and where needed the discard count from AdjustSkipBlkWithUsedBlk, and
 * follow a stream until it is used up.
 */
#include "plugin/image/common/imgname.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugin/image/common/imgsend.h"
#include "plugin/image/unx/psvolume.h"

namespace {

// One row of inputs and the three name parts wanted. The name becomes part of the test name, so it
// may hold only letters, digits and underscores and must be unique.
struct NameCase {
  const char* name;
  const char* fs;
  const char* prefix;
  const char* volume;
  uint8_t type;
  const char* wantFs;
  const char* wantHl;
  const char* wantLl;
};

class ImgObjectNames : public testing::TestWithParam<NameCase> {};

TEST_P(ImgObjectNames, FollowTheRules) {
  const NameCase& c = GetParam();
  kvtObjName n{};
  ASSERT_EQ(imgFillObjName(c.fs, c.prefix, c.volume, c.type, &n), 0);
  EXPECT_STREQ(n.fs, c.wantFs);
  EXPECT_STREQ(n.hl, c.wantHl);
  EXPECT_STREQ(n.ll, c.wantLl);
  EXPECT_EQ(n.objType, c.type);
}

// With a null or empty file space the volume takes its place and drops out of the middle part.
// Otherwise prefix and volume lead the middle part, so "snap" and "/vol" give
// "/snap/vol/KVTImage-SUN" with the missing slash added. The writer group keeps its file space but
// uses neither prefix nor volume. The type alone picks the last part.
INSTANTIATE_TEST_SUITE_P(
    Table, ImgObjectNames,
    testing::Values(
        NameCase{"no_file_space", nullptr, nullptr, "/export/home", 16, "/export/home", "/KVTImage-SUN", "/VOL_DATA"},
        NameCase{"empty_prefix", "/export/home", "", "/dev/dsk/c0t0d0s7", 6, "/export/home",
                 "/dev/dsk/c0t0d0s7/KVTImage-SUN", "/FULL"},
        NameCase{"prefix", "/fs", "snap", "/vol", 15, "/fs", "/snap/vol/KVTImage-SUN", "/VOL_EXTENTS"},
        NameCase{"writer_group", "Korvault File System Writer:x", "p", "/vol", 17, "Korvault File System Writer:x",
                 "/KVTImage-SUN", "/OBF_EXTENTS"},
        NameCase{"old_block_data", "", "", "/dev/loop3", 18, "/dev/loop3", "/KVTImage-SUN", "/OBF_DATA"}),
    [](const testing::TestParamInfo<NameCase>& i) { return std::string(i.param.name); });

TEST(ImgObjectNames, AnUnknownTypeIs4103AndLeavesTheName) {
  kvtObjName n{};
  std::strcpy(n.fs, "keep");
  EXPECT_EQ(imgFillObjName(nullptr, nullptr, "/vol", 7, &n), 4103);
  EXPECT_STREQ(n.fs, "keep");
  // Type 6 is a known one, so the missing volume is what gives this different code.
  EXPECT_EQ(imgFillObjName(nullptr, nullptr, nullptr, 6, &n), 4169);
}

// Nearly every multi-byte value has distinct bytes, so a swapped order or a shifted field shows up
// in the stored form.
ImgObjInfo sampleInfo() {
  ImgObjInfo i{};
  i.version = 4;
  i.imageKind = 1;
  i.accessMode = 0x01020304;
  i.fsType = 31;
  i.volSizeHi = 0x11223344;
  i.volSizeLo = 0x55667788;
  i.backupDate = imgDate_t{2026, 12, 30, 2, 55, 7};
  i.rawVolume = 1;
  i.value64Hi = 0xA1A2A3A4;
  i.value64Lo = 0xB1B2B3B4;
  i.value8a = 0x0C;
  std::strcpy(i.mgmtClass, "STANDARD");
  i.secondDate = imgDate_t{0x0102, 3, 4, 5, 6, 7};
  i.value8b = 0x0D;
  std::memcpy(i.shortText, "AB", 3);
  i.afterText = 'Z';
  i.volValues[0] = 0xC1C2C3C4;
  i.volValues[1] = 0xD1D2D3D4;
  i.volValues[2] = 0xE1E2E3E4;
  i.volValue4 = 0xF5;
  i.subType = 'q';
  return i;
}

// The 93 stored bytes built by hand from the layout.
std::vector<uint8_t> sampleBytes() {
  std::vector<uint8_t> b(93, 0);
  // Fills offsets 0 to 35: version in two bytes, kind in one, then four each for access mode and
  // file system type. Numbers other than the years are stored most significant byte first.
  const uint8_t head[] = {0x00, 0x04, 0x01, 0x01, 0x02, 0x03, 0x04, 0x00, 0x00, 0x00, 0x1F,
                          0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                          0xEA, 0x07, 12, 30, 2, 55, 7,  // year 2026 least significant byte first
                          0x01, 0xA1, 0xA2, 0xA3, 0xA4, 0xB1, 0xB2, 0xB3, 0xB4, 0x0C};
  std::memcpy(b.data(), head, sizeof head);
  // The class name owns offsets 36 to 66; the zeros already there pad it.
  std::memcpy(b.data() + 36, "STANDARD", 8);
  // These 26 bytes start at 67 and end the record at 93. The year 0x0102 is stored as 2, 1, and
  // the sub-type is the very last byte.
  const uint8_t tail[] = {0x02, 0x01, 3, 4, 5, 6, 7, 0x0D, 'A', 'B', 0, 'Z', 0xC1, 0xC2, 0xC3, 0xC4,
                          0xD1, 0xD2, 0xD3, 0xD4, 0xE1, 0xE2, 0xE3, 0xE4, 0xF5, 'q'};
  std::memcpy(b.data() + 67, tail, sizeof tail);
  return b;
}

TEST(ImgObjectInfo, StoredBytesMatchTheLayout) {
  ImgObjInfo i = sampleInfo();
  nfImgObjInfo nf;
  GetNFImgObjInfo(&nf, &i);
  std::vector<uint8_t> want = sampleBytes();
  for (size_t k = 0; k < 93; ++k) EXPECT_EQ(nf.bytes[k], want[k]) << "offset " << k;
}

TEST(ImgObjectInfo, RoundTripsAndOldVersionsGetABlankSubType) {
  ImgObjInfo i = sampleInfo(), back{};
  nfImgObjInfo nf;
  GetNFImgObjInfo(&nf, &i);
  ASSERT_EQ(GetImgObjInfo(&back, nf.bytes, 93), 0);
  EXPECT_EQ(std::memcmp(&back.backupDate, &i.backupDate, sizeof i.backupDate), 0);
  EXPECT_EQ(back.volSizeLo, i.volSizeLo);
  EXPECT_EQ(back.fsType, 31);
  EXPECT_STREQ(back.mgmtClass, "STANDARD");
  EXPECT_EQ(back.subType, 'q');
  EXPECT_EQ(back.volValue4, 0xF5u);
  // Offset 1 is the low byte of the version. The stored 'q' is still there, but a version 3 record
  // must not have it read as a sub-type.
  nf.bytes[1] = 3;  // record version 3
  ASSERT_EQ(GetImgObjInfo(&back, nf.bytes, 93), 0);
  EXPECT_EQ(back.subType, ' ');
  // Shorter than the fixed part: refused.
  EXPECT_EQ(GetImgObjInfo(&back, nf.bytes, 40), 4103);
  EXPECT_EQ(GetImgObjInfo(&back, nullptr, 93), 4103);
}

// Records from version 3 on are read as stored; older ones give the default record, which
// this platform's reader of the older form leaves as it is; too few bytes are refused.
TEST(ImgObjectInfo, OlderRecordsGiveTheDefaultRecord) {
  // In rows with a non-zero rc the last three fields are fillers, since the loop stops before
  // comparing them.
  struct Case {
    const char* name;
    uint8_t version;
    size_t len;
    int16_t rc;
    uint32_t volSizeLo;
    int32_t fsType;
    char subType;
  };
  const Case cases[] = {
      {"version 4 as stored", 4, 93, 0, 0x55667788, 31, 'q'},
      {"version 3 as stored, blank sub-type", 3, 93, 0, 0x55667788, 31, ' '},
      {"version 3 too short", 3, 40, 4103, 0, 0, 0},
      {"version 2 the default", 2, 93, 0, 0, -1, ' '},
      {"version 1 the default", 1, 93, 0, 0, -1, ' '},
      {"version 0 the default", 0, 93, 0, 0, -1, ' '},
      {"version 2 too short", 2, 91, 4103, 0, 0, 0},
      {"one byte", 0, 1, 4103, 0, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = sampleBytes();
    b[1] = c.version;
    ImgObjInfo info;
    // A filler that matches no expected value, so a field the reader forgets to set cannot pass by
    // chance.
    std::memset(&info, 0x77, sizeof info);
    ASSERT_EQ(imgReadObjInfo(&info, b.data(), c.len), c.rc) << c.name;
    if (c.rc != 0) continue;
    EXPECT_EQ(info.volSizeLo, c.volSizeLo) << c.name;
    EXPECT_EQ(info.fsType, c.fsType) << c.name;
    EXPECT_EQ(info.subType, c.subType) << c.name;
    if (c.version <= 2) {
      EXPECT_EQ(info.mgmtClass[0], '\0') << c.name;
    }
  }
  ImgObjInfo def;
  imgDefaultObjInfo(&def);
  ImgObjInfo hooked;
  // Copied as raw bytes, padding included, so that the memcmp below compares only what the call
  // changed.
  std::memcpy(&hooked, &def, sizeof def);
  EXPECT_EQ(psGetImgObjInfo(&hooked, sampleBytes().data(), 93), 0);
  EXPECT_EQ(std::memcmp(&hooked, &def, sizeof def), 0);
  ImgObjInfo none;
  EXPECT_EQ(imgReadObjInfo(&none, nullptr, 93), 4103);
}

TEST(ImgExtentList, TheStreamOfOneExtentIs46Bytes) {
  DmUsedBlkList whole{0, (64u << 20) / 512, nullptr};
  // The size is a 30-byte header plus 16 bytes for each extent: 46 for one, 62 for two.
  std::string s = imgExtentStream(&whole);
  ASSERT_EQ(s.size(), 46u);
  // {0xED, 1, total 46, count 1, block 512, 16 zeros}, then start 0 and 131,072 blocks.
  uint8_t want[46] = {0xED, 1, 0, 0, 0, 46, 0, 0, 0, 1, 0, 0, 2, 0};
  // Offset 30 skips the header and 8 skips the start. 131,072 is 0x20000, so in an eight-byte
  // number with the highest byte first the 2 falls on byte 5.
  want[30 + 8 + 5] = 0x02;
  EXPECT_EQ(std::memcmp(s.data(), want, 46), 0);
  // The second node is declared first because the first one needs its address. These nodes live on
  // the stack and must not go to freeUsedBlockList.
  DmUsedBlkList b{100, 8, nullptr}, a{0, 8, &b};
  s = imgExtentStream(&a);
  ASSERT_EQ(s.size(), 62u);
  EXPECT_EQ(static_cast<uint8_t>(s[5]), 62);
  EXPECT_EQ(static_cast<uint8_t>(s[9]), 2);
  EXPECT_EQ(static_cast<uint8_t>(s[30 + 16 + 7]), 100);
}

struct HeaderCase {
  const char* name;
  size_t at;
  uint8_t value;
};

TEST(ImgExtentList, HeadersThatDisagreeAreRefused) {
  // Each row spoils one byte of a valid header for one extent. A count of 2, for instance, would
  // need a total of 62 where 46 is stored, and 4 at offset 12 turns the block size 512 into 1024.
  const HeaderCase cases[] = {{"eye_catcher", 0, 0xEE}, {"version", 1, 2},     {"total_length", 5, 47},
                              {"count", 9, 2},          {"block_size", 12, 4}};
  for (const HeaderCase& c : cases) {
    uint8_t h[30];
    imgBuildExtHdr(h, 1);
    h[c.at] = c.value;
    imgExtHdr hdr;
    EXPECT_EQ(imgParseExtHdr(h, sizeof h, &hdr), 4103) << c.name;
    uint8_t good[30];
    imgBuildExtHdr(good, 1);
    // The comparison with a good header has to catch the same damage as the parser.
    EXPECT_EQ(CompExtListHdrs(good, h), 4103) << c.name;
  }
  uint8_t h[30];
  imgBuildExtHdr(h, 1);
  imgExtHdr hdr;
  EXPECT_EQ(imgParseExtHdr(h, sizeof h, &hdr), 0);
  EXPECT_EQ(imgParseExtHdr(h, 29, &hdr), 4103);
  EXPECT_EQ(CompExtListHdrs(h, nullptr), 4169);
}

TEST(ImgExtentList, ExtentsBeyondTheVolumeOrOfAnotherCountAreRefused) {
  // Two extents of 16 bytes, each an eight-byte start and an eight-byte length; setting the last
  // byte of each number is enough for values below 256.
  uint8_t e[32] = {};
  e[7] = 0;    // start 0
  e[15] = 8;   // length 8
  e[23] = 100; // start 100
  e[31] = 8;
  DmUsedBlkList* chain = nullptr;
  ASSERT_EQ(imgParseExtents(e, 32, 2, 200, &chain), 0);
  ASSERT_NE(chain, nullptr);
  ASSERT_NE(chain->next, nullptr);
  EXPECT_EQ(chain->next->start, 100u);
  // The parser hands over a chain the caller has to free, and the next call overwrites the
  // pointer.
  DiskMapper::freeUsedBlockList(nullptr, chain);
  // The second extent covers blocks 100 to 107, so it fits 200 blocks but not 104. The first
  // extent was valid, yet a refusal leaves no partial chain behind.
  EXPECT_EQ(imgParseExtents(e, 32, 2, 104, &chain), 4103);  // the second ends past the volume
  EXPECT_EQ(chain, nullptr);
  EXPECT_EQ(imgParseExtents(e, 31, 2, 200, &chain), 4103);  // a short stream
  EXPECT_EQ(imgParseExtents(e, 32, 1, 200, &chain), 4103);  // a longer stream than the count
  e[15] = 0;
  EXPECT_EQ(imgParseExtents(e, 32, 2, 200, &chain), 4103);  // an empty extent
}

TEST(ImgExtentList, ASkipTrimsTheChain) {
  DmUsedBlkList* b = DiskMapper::allocUsedBlockList(nullptr, 8, 6);
  DmUsedBlkList* a = DiskMapper::allocUsedBlockList(nullptr, 0, 4);
  a->next = b;
  DmUsedBlkList* chain = a;
  // All 4 blocks of the first extent and blocks 8 and 9 of the second lie below 10, which makes 6.
  // The gap from 4 to 7 is not counted, as the chain never held it.
  EXPECT_EQ(AdjustSkipBlkWithUsedBlk(&chain, 10), 6u);
  // The head moves, which is why the chain is passed by address; go on from the updated pointer,
  // not from the old first node.
  ASSERT_EQ(chain, b);
  EXPECT_EQ(chain->start, 10u);
  EXPECT_EQ(chain->length, 4u);
  EXPECT_EQ(AdjustSkipBlkWithUsedBlk(&chain, 0), 0u);
  DiskMapper::freeUsedBlockList(nullptr, chain);
}

struct StatusCase {
  const char* name;
  const char* value;
  int32_t want[4];
};

TEST(ImgProgressMatrix, FollowsZorImageStatus) {
  // PROGRESS1, PROGRESS2 and LAST switch on entries 1, 2 and 3, in either case and separated by
  // colons. No value at all gives the defaults, whereas an empty string turns everything off. NONE
  // also clears what earlier tokens set and ignores the rest.
  const StatusCase cases[] = {
      {"unset", nullptr, {1, 1, 1, 0}},
      {"none", "NONE", {0, 0, 0, 0}},
      {"lower_case_pair", "progress2:last", {0, 0, 1, 1}},
      {"both_progress", "PROGRESS1:PROGRESS2", {0, 1, 1, 0}},
      {"none_ends_the_scan", "PROGRESS1:none:PROGRESS2", {0, 0, 0, 0}},
      {"unknown_tokens", "x::y:", {0, 0, 0, 0}},
      {"empty", "", {0, 0, 0, 0}},
  };
  for (const StatusCase& c : cases) {
    // Starts at 9 so that an entry left unwritten is noticed.
    int32_t m[4] = {9, 9, 9, 9};
    imgParseProgMatrix(c.value, m);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m[i], c.want[i]) << c.name << " [" << i << "]";
  }
  std::string longValue(500, 'A');
  int32_t m[4];
  imgParseProgMatrix(longValue.c_str(), m);
  EXPECT_EQ(m[1], 0);
  // An array rather than a pointer to a literal, because the text is changed in place.
  char text[] = "prOgress1";
  imgToUpper(text);
  EXPECT_STREQ(text, "PROGRESS1");
}

TEST(ImgObjectAttributes, SizeEstimateFromTheExtentsOrTheVolume) {
  lvAttrib attr{};
  // With no extent list the estimate is the whole volume, here 1 MiB.
  attr.size = dsStruct64_t{0, 1u << 20};
  kvtObjAttr oa{};
  ImgObjInfo info{};
  fillObjAttr(&oa, &info, &attr, "owner", "", 1);
  EXPECT_EQ(oa.sizeEst.lo, 1u << 20);
  // An empty class name leaves the pointer null instead of pointing at an empty string.
  EXPECT_EQ(oa.mcnameP, nullptr);
  EXPECT_EQ(oa.objInfoLen, 93);
  EXPECT_STREQ(oa.owner, "owner");
  DmUsedBlkList b{0, 8, nullptr};
  attr.usedBlocks = &b;
  fillObjSize(&attr, &oa);
  // Once extents are known only they count: 8 blocks of 512 bytes, not the volume's size.
  EXPECT_EQ(oa.sizeEst.lo, 4096u);
}

}  // namespace

namespace {

// One answer of the walker, in bytes: how much of the stream to drop, then where and how much to
// write, and whether a seek has to come first.
struct Piece {
  uint64_t skip, pos, len;
  bool seek;
};

// Offers the walker what is left of a buffer until it is used up. Dropped bytes count as consumed
// just like written ones. A failed call adds no piece, and its code stays in rc.
std::vector<Piece> walk(imgExtentWalker& w, uint64_t bytes, int16_t* rc) {
  std::vector<Piece> out;
  *rc = 0;
  while (bytes > 0) {
    Piece p{};
    *rc = w.take(bytes, &p.skip, &p.seek, &p.pos, &p.len);
    if (*rc != 0) break;
    bytes -= p.skip + p.len;
    out.push_back(p);
    // A piece with nothing to write ends the walk, so a call without progress cannot loop for
    // ever.
    if (p.len == 0) break;
  }
  return out;
}

TEST(ImgExtentWalker, ABufferAcrossTwoExtentsIsSplitAtTheBoundary) {
  DmUsedBlkList b{100, 8, nullptr}, a{0, 8, &b};
  imgExtentWalker w(&a, 0, 0);
  int16_t rc;
  // The 8192 bytes are 16 blocks, 8 for each extent. The second extent starts at block 100, hence
  // the seek to 100 * 512 = 51200.
  auto pieces = walk(w, 8192, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].pos, 0u);
  EXPECT_EQ(pieces[0].len, 4096u);
  EXPECT_TRUE(pieces[1].seek);
  EXPECT_EQ(pieces[1].pos, 51200u);
  EXPECT_EQ(pieces[1].len, 4096u);
  EXPECT_FALSE(w.extentsLeft());
  // A stream longer than its extents.
  walk(w, 1, &rc);
  EXPECT_EQ(rc, 4103);
}

// A skip below the chain: the chain is cut and the stream loses only the blocks the chain
// held below the skip (6 of extents 0-3 and 8-13 for a skip of 10), and with another
// destination skip the first write goes to that skip's place.
TEST(ImgExtentWalker, ASkipDropsOnlyTheChainsBlocksBelowIt) {
  auto* b = DiskMapper::allocUsedBlockList(nullptr, 8, 6);
  auto* a = DiskMapper::allocUsedBlockList(nullptr, 0, 4);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  a->next = b;
  DmUsedBlkList* chain = a;
  const uint64_t discard = AdjustSkipBlkWithUsedBlk(&chain, 10);
  EXPECT_EQ(discard, 6u);
  ASSERT_NE(chain, nullptr);
  EXPECT_EQ(chain->start, 10u);
  EXPECT_EQ(chain->length, 4u);
  // The discard count is given in blocks and the destination in bytes. The count must come from
  // the trim above, since the stream still carries the blocks that were cut from the chain.
  imgExtentWalker w(chain, discard, 2 * 512, true);
  int16_t rc;
  // Ten blocks go in: 6 are dropped and the 4 left in the chain are written at byte 1024, not at
  // their own block 10.
  auto pieces = walk(w, 10 * 512, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].skip, 6u * 512);
  EXPECT_TRUE(pieces[0].seek);
  EXPECT_EQ(pieces[0].pos, 2u * 512);
  EXPECT_EQ(pieces[0].len, 4u * 512);
  DiskMapper::freeUsedBlockList(nullptr, chain);
}

TEST(ImgExtentWalker, WithoutExtentsTheStreamIsWrittenInOrder) {
  imgExtentWalker w(nullptr, 2, 1024);
  int16_t rc;
  // Two blocks, 1024 bytes, are dropped from the 4096, which leaves 3072 to write from position
  // 1024.
  auto first = walk(w, 4096, &rc);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].skip, 1024u);
  EXPECT_TRUE(first[0].seek);
  EXPECT_EQ(first[0].pos, 1024u);
  EXPECT_EQ(first[0].len, 3072u);
  // The walker keeps its place between buffers: the first write ended at 1024 + 3072 = 4096, so
  // this one goes on there without a seek.
  auto second = walk(w, 100, &rc);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_FALSE(second[0].seek);
  EXPECT_EQ(second[0].pos, 4096u);
}

}  // namespace
