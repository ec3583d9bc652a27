// The option, policy, node, access-rule, remote-operation and include-exclude verbs
// against hand-built bytes, and the rule texts and file names the access handlers make.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/com/sessattrids.h"
#include "common/filem/fmname.h"
#include "common/pol/polset.h"
#include "common/unx/fsrec.h"
#include "common/ut/start/startup.h"
#include "diagent/agent/dihandlers.h"
#include "diagent/agent/diie.h"
#include "diagent/dicu/dicu.h"
#include "fakegui.h"
#include "messages.h"

// Builds protocol verbs byte by byte, passes them to the request readers, and compares the answers
// of the senders with bytes computed by hand. Fake sessions stand in for both ends: a request is
// copied into a session's buffer or handed over as a pointer, and whatever is sent is kept in the
// session's `sent` list in order, so the index into that list counts the sends of one test.
// Offsets in the expectations count from the start of the verb, header included, while text
// descriptors hold offsets into the data area behind the fixed part. Numbers are big-endian and
// texts take two bytes a character. The message tests need the catalogue opened first by
// `startMessages`. The tests at the end use sessions that also record a flag at each send.
void diAccessRuleTexts(const char* fsName, int isMacHfs, const char* path, const char* name, uint32_t fsID,
                       std::string* fileSpace, std::string* dirName, std::string* fileName);

namespace {

using fakegui::Bytes;
using fakegui::FakeGui;
using fakegui::Verb;
using fakegui::ucs;

// Makes the 12 bytes that start a verb: four constant bytes, then the code and the length, each
// with its high byte first. The length is that of the whole verb, these 12 bytes included, so a
// length of 117 ends in 0, 0, 0, 0x75. Expectations that build a separate `fixed` part therefore
// index it by verb offset minus 12.
Bytes header(uint32_t code, uint32_t len) {
  Bytes b = {0, 0, 8, 0xA5};
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<unsigned char>(code >> (8 * i)));
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<unsigned char>(len >> (8 * i)));
  return b;
}

void append(Bytes* b, const Bytes& more) { b->insert(b->end(), more.begin(), more.end()); }

TEST(OptionVerbs, RequestFieldsAndTheFifteenByteAnswer) {
  FakeGui g;
  // The second argument of `text` is where the data area begins and must equal the size given to
  // `Verb`, here 40. The type stands at 14, and the descriptors of key and value at 16 and 20.
  const Bytes req = Verb(diverb::SendOption, 40).u16(12, 1).u16(14, 1).text(16, 40, "k1").text(20, 40, "true").done();
  // The reader takes no verb pointer; it reads what lies in the session's buffer. Each new request
  // has to be copied there before the call, and bytes of an earlier, longer one stay behind it.
  std::memcpy(g.sessGetBufferP(), req.data(), req.size());
  uint16_t type = 0;
  char key[DI_OPTION_TEXT], value[DI_OPTION_TEXT];
  ASSERT_EQ(0, dicuGetOptionRequest(&g, &type, key, sizeof key, value, sizeof value));
  EXPECT_EQ(type, 1);
  EXPECT_STREQ(key, "k1");
  EXPECT_STREQ(value, "true");
  // A value over its buffer is refused.
  char small[3];
  // "true" needs five bytes with its terminator and `small` has three. The request itself is
  // unchanged, so the refusal comes from the caller's buffer size and not from the verb.
  EXPECT_EQ(136, dicuGetOptionRequest(&g, &type, key, sizeof key, small, sizeof small));
  // Another verb code is refused.
  const Bytes other = Verb(diverb::Ping, 16).done();
  std::memcpy(g.sessGetBufferP(), other.data(), other.size());
  EXPECT_EQ(136, dicuGetOptionRequest(&g, &type, key, sizeof key, value, sizeof value));

  ASSERT_EQ(0, dicuSendOptionRespRequest(&g, 0x0172));
  ASSERT_EQ(g.sent.size(), 1u);
  // Twelve header bytes and three more make 15. The answer code 0x0172 would need bytes 14 and 15,
  // but a verb of 15 bytes ends at index 14, so 0x01 is there and 0x72 is not.
  Bytes want = header(diverb::SendOptionResp, 15);
  append(&want, {0, 1, 0x01});  // verbVersion, the answer code's high byte; the low byte lies past the verb
  EXPECT_EQ(g.sent[0], want);
}

// A class without copy groups leaves their whole part of the 107 fixed bytes zero. The texts add 2
// * (4 + 1) = 10 bytes, which gives the 117 in the header.
TEST(PolicyVerbs, ClassWithoutCopyGroupsIsTheFixedPartAndItsTexts) {
  FakeGui g;
  char name[] = "GOLD", descr[] = "d";
  S_mclass mc{};
  mc.name = name;
  mc.description = descr;
  mc.number = 7;
  ASSERT_EQ(0, dicuSendMCQryResp(&g, &mc, "GOLD"));
  ASSERT_EQ(g.sent.size(), 1u);
  Bytes want = header(diverb::MCQryResp, 107 + 10);
  // Index 0 here is verb offset 12. The name's descriptor at `fixed[2]` is thus verb offset 14,
  // and the default flag at `fixed[14]` is verb offset 26, the byte read directly in the second
  // answer below.
  Bytes fixed(107 - 12, 0);
  fixed[0] = 0, fixed[1] = 1;                       // verbVersion
  fixed[2] = 0, fixed[3] = 0, fixed[4] = 0, fixed[5] = 8;  // mcName at 0, 8 bytes
  fixed[6] = 0, fixed[7] = 8, fixed[8] = 0, fixed[9] = 2;  // mcDescr at 8, 2 bytes
  fixed[13] = 7;                                    // mcNum
  fixed[14] = 1;                                    // defaultMC: the exact name
  append(&want, fixed);
  append(&want, ucs("GOLD"));
  append(&want, ucs("d"));
  EXPECT_EQ(g.sent[0], want);
  // The comparison with the default class is exact.
  ASSERT_EQ(0, dicuSendMCQryResp(&g, &mc, "gold"));
  EXPECT_EQ(g.sent[1][26], 0);
}

// The numbers given to the two groups mostly differ from one another, so a field written at its
// neighbour's offset shows up as a wrong value. Both groups live on the test's stack and only need
// to last until the send returns.
TEST(PolicyVerbs, ClassCopyGroupsAtTheirOffsets) {
  FakeGui g;
  char name[] = "C", bname[] = "B", bdest[] = "P", aname[] = "A", adest[] = "Q";
  S_bcg b{};
  b.name = bname, b.number = 3, b.frequency = 1, b.verDataExists = 5, b.verDataDeleted = 4, b.retainExtraVers = 30,
  b.retainOnlyVers = 60, b.copySer = 2, b.copyMode = 1, b.destination = bdest, b.dedupData = 1;
  S_acg a{};
  a.name = aname, a.number = 4, a.retainVers = 365, a.byte4140 = 1, a.value4150 = 9, a.destination = adest;
  S_mclass mc{};
  mc.name = name, mc.backupCG = &b, mc.archiveCG = &a, mc.number = 2;
  ASSERT_EQ(0, dicuSendMCQryResp(&g, &mc, ""));
  const Bytes& v = g.sent.at(0);
  auto u16 = [&](unsigned o) { return (v[o] << 8) | v[o + 1]; };
  auto u32 = [&](unsigned o) { return (u16(o) << 16) | u16(o + 2); };
  // Bytes 27 and 55 read 1 here, while the test above, whose class has no copy groups, expects 0
  // at both.
  EXPECT_EQ(v[27], 1);
  EXPECT_EQ(u32(32), 3u);
  EXPECT_EQ(u16(38), 5);
  EXPECT_EQ(u16(40), 4);
  EXPECT_EQ(v[46], 2);
  EXPECT_EQ(v[89], 1);
  EXPECT_EQ(v[55], 1);
  EXPECT_EQ(u32(66), 365u);
  EXPECT_EQ(u16(70), 1);
  EXPECT_EQ(u32(72), 9u);
  // Texts in data order: class, description (none), copy groups and destinations.
  EXPECT_EQ(u16(14), 0);
  // Each text is one character, so each takes two bytes and the offsets go up in steps of 2: class
  // 0, backup group 2, its destination 4, archive group 6, its destination 8. The absent
  // description takes no room and shifts nothing.
  EXPECT_EQ(u16(28), 2);
  EXPECT_EQ(u16(48), 4);
  EXPECT_EQ(u16(56), 6);
  EXPECT_EQ(u16(78), 8);
}

TEST(NodeVerbs, RequestsAndAnswersAtTheirOffsets) {
  FakeGui g;
  const Bytes req = Verb(diverb::QryNodes, 37).u16(14, 9).text(16, 37, "N*").u8(20, 1).done();
  std::memcpy(g.sessGetBufferP(), req.data(), req.size());
  uint16_t confirms = 0;
  char node[65];
  uint8_t type = 0;
  // The pattern is copied into a 65-byte buffer, room for 64 characters and the terminator. The
  // count of 9 comes from offset 14 and the type from the byte at 20, right behind the descriptor.
  ASSERT_EQ(0, dicuGetQryNodesRequest(&g, &confirms, node, sizeof node, &type));
  EXPECT_EQ(confirms, 9);
  EXPECT_STREQ(node, "N*");
  EXPECT_EQ(type, 1);

  ASSERT_EQ(0, dicuSendNodeAccessQryResp(&g, "N2", "", "/fs", "/d", "f", "Backup", 5));
  // The fixed part is 56 bytes and the texts 2 * 14 = 28, so the verb has 84. The empty second
  // text adds nothing to the sum.
  Bytes want = header(diverb::NodeAccessQryResp, 56 + 2 * (2 + 3 + 2 + 1 + 6));
  Bytes fixed(56 - 12, 0);
  // Writes one descriptor, the offset and then the length in bytes, at a verb offset. Subtracting
  // 12 turns that into an index of `fixed`, so `off` must be at least 12.
  auto desc = [&](unsigned off, unsigned o, unsigned n) {
    fixed[off - 12] = o >> 8, fixed[off - 11] = o & 0xFF, fixed[off - 10] = n >> 8, fixed[off - 9] = n & 0xFF;
  };
  // There is no version field in this verb: the node's descriptor starts right behind the header.
  // The one at 16 belongs to the empty text and stays zero. Each offset is the sum of the lengths
  // before it: 0 + 4 = 4, 4 + 6 = 10, 10 + 4 = 14, 14 + 2 = 16.
  desc(12, 0, 4);
  desc(20, 4, 6);
  desc(24, 10, 4);
  desc(28, 14, 2);
  desc(32, 16, 12);
  // The last argument, 5, is a four-byte number at 36, so its low byte is at 39.
  fixed[36 - 12 + 3] = 5;
  append(&want, fixed);
  for (const char* t : {"N2", "/fs", "/d", "f", "Backup"}) append(&want, ucs(t));
  EXPECT_EQ(g.sent.at(0), want);
}

TEST(RemoteOperationVerbs, TokenGoesWithItsLengthByte) {
  FakeGui g;
  // The first byte is the count of the bytes behind it, 15, and the loop fills exactly those. The
  // other 17 bytes of the array stay zero and must not be sent.
  uint8_t token[33] = {15};
  for (int i = 1; i <= 15; ++i) token[i] = static_cast<uint8_t>(i);
  fileSpec_t* src = fmNewFileSpec("/fs", "/d", "/f");
  ASSERT_NE(src, nullptr);
  nfDate when{};
  // The value 0x100000001 has a 1 in each 32-bit half. Swapped halves would pass unseen, but a
  // half that is lost or cut off reads 0 at 62 or 66.
  ASSERT_EQ(0, dicuSendRemoteOpQryResp(&g, 7, when, token, 1, 20, src, nullptr, 3, 0x100000001ull, 9, "N", 1, 50,
                                       "ADM", 2));
  // The test owns the file specification and frees it as soon as the send returns. The checks
  // below read only the bytes kept by the session.
  fmDeleteFileSpec(src);
  const Bytes& v = g.sent.at(0);
  auto u16 = [&](unsigned o) { return (v[o] << 8) | v[o + 1]; };
  EXPECT_EQ(u16(25), 0);
  EXPECT_EQ(u16(27), 16) << "the length byte and the 15 bytes behind it";
  // The token is raw bytes, not text, so it is not widened to two bytes a character. It stands
  // first in the data area at 102, and its descriptor at 25 therefore has offset 0.
  EXPECT_EQ(std::memcmp(v.data() + 102, token, 16), 0);
  EXPECT_EQ(v[30], 20);
  EXPECT_EQ(v[62], 1) << "bytesMoved high half";
  EXPECT_EQ(v[66], 1) << "bytesMoved low half";
  EXPECT_EQ(v[80], 50);
  EXPECT_EQ(v[85], 2);
  // Behind the 16 token bytes come "/fs", "/d", "/f", "N" and "ADM", 11 characters or 22 bytes,
  // which makes 140 in all. The null second file specification adds no bytes.
  EXPECT_EQ(v.size(), 102u + 16 + 2 * (3 + 2 + 2 + 1 + 3));
}

TEST(AccessVerbs, RequestListEntryAndTheCheckAnswer) {
  // The node's descriptor follows the header directly at 12, and the six texts use the offsets up
  // to 35. The rule number and the function come after them as four-byte numbers at 36 and 40.
  const Bytes req = Verb(diverb::SetNodeAccess, 60)
                        .text(12, 60, "N2")
                        .text(16, 60, "joe")
                        .text(20, 60, "/home")
                        .text(24, 60, "/u")
                        .text(28, 60, "a.txt")
                        .text(32, 60, "Backup")
                        .u32(36, 3)
                        .u32(40, 4)
                        .done();
  diSetNodeAccessReq q{};
  // This reader gets a pointer to the verb without a size, so the length in the verb's own header
  // is the only bound it can check descriptors against.
  ASSERT_EQ(0, dicuGetSetNodeAccess(req.data(), &q));
  EXPECT_STREQ(q.node, "N2");
  EXPECT_STREQ(q.user, "joe");
  EXPECT_STREQ(q.fileName, "a.txt");
  EXPECT_EQ(q.ruleNum, 3u);
  EXPECT_EQ(q.function, 4u);
  // A name past its limit is refused.
  const Bytes longUser = Verb(diverb::SetNodeAccess, 60).text(16, 60, std::string(65, 'u')).done();
  // 65 characters go over the limit of the user field, while the rest of the verb is well formed.
  // The other descriptors are zero, which stands for empty texts.
  EXPECT_EQ(136, dicuGetSetNodeAccess(longUser.data(), &q));

  FakeGui g;
  ASSERT_EQ(0, dicuSendSetNodeAccessCheck(&g, 2));
  // Thirty-two bytes: the header, the answer 2 as a four-byte number, and 16 zero bytes.
  Bytes want = header(diverb::SetNodeAccessCheck, 32);
  append(&want, Bytes{0, 0, 0, 2});
  append(&want, Bytes(16, 0));
  EXPECT_EQ(g.sent.at(0), want);
}

TEST(AccessVerbs, FileSpaceDeletionRequest) {
  // The one-byte repository field at 18 puts the node's descriptor at the odd offset 19, so fields
  // have to be read byte by byte. The four different bytes of the file-space number would show a
  // wrong byte order.
  const Bytes req =
      Verb(diverb::FSDelete, 40).u16(12, 1).u32(14, 0x01020304).u8(18, 1).text(19, 40, "N1").u8(23, 1).done();
  diFSDeleteReq q{};
  ASSERT_EQ(0, dicuGetFSDelete(req.data(), &q));
  EXPECT_EQ(q.fsID, 0x01020304u);
  EXPECT_EQ(q.repository, 1);
  EXPECT_STREQ(q.nodeName, "N1");
  EXPECT_EQ(q.bIsNAS, 1);
  // A truncated verb: its fields lie outside it.
  Bytes cut = req;
  cut.resize(20);
  // Cutting the vector alone would not tell the reader anything, as it only gets a pointer.
  // Setting the low length byte to 20 is what shortens the verb; the upper three are already 0
  // because the whole request has 44 bytes. The node's descriptor, bytes 19 to 22, then crosses
  // the end and the flag at 23 lies past it.
  cut[11] = 20;
  EXPECT_EQ(136, dicuGetFSDelete(cut.data(), &q));
}

TEST(AccessRules, FileStringsFromTheirParts) {
  struct Case {
    const char *fs, *dir, *file, *want;
  } cases[] = {
      {"/home", "/user", "a.txt", "/home/user/a.txt"},
      {"/", "/etc", "", "/etc/*"},
      {"", "", "", "*"},
      {"", "/data/*", "", "/data/*/*"},
      {"", "/data/", "", "/data//*"},
      {"/", "etc", "f", "//etc/f"},
      {"", "*", "*", "*"},
      {"/fs", "", "*", "/fs/*"},
      {"/fs", "/d", "/x", "/fs/d/x"},
  };
  for (const Case& c : cases) EXPECT_EQ(MakeFileString(c.fs, c.dir, c.file), c.want) << c.fs << "|" << c.dir << "|" << c.file;
  // Parts at their limits give a name of their whole length.
  const std::string fs(1024, 'f'), dir = "/" + std::string(1023, 'd'), file(255, 'n');
  // The file system has 1 + 1024 characters, the directory 1024, one separator is put in and the
  // file has 255, together 2305. A smaller fixed buffer on the way would cut the result and fail
  // here.
  EXPECT_EQ(MakeFileString(("/" + fs).c_str(), dir.c_str(), file.c_str()).size(), 1 + 1024 + 1024 + 1 + 255u);
}

TEST(AccessRules, RuleTextsAsTheGuiShowsThem) {
  struct Case {
    const char *fsName, *path, *name;
    // Null and "/" are different inputs: a null name means the rule has no file space, and "/" is
    // a file space of its own.
    uint32_t fsID;
    const char *fs, *dir, *file;
  } cases[] = {
      // The whole node.
      {nullptr, "*", "/*", 0, "", "*", ""},
      // Another rule without a file space: any file space, any directory.
      {nullptr, "/x", "/f", 0, "*", "*", "f"},
      {"/home", "/u", "/a.txt", 5, "/home", "/u", "a.txt"},
      {"/home", "/", "/*", 5, "/home", "*", "*"},
      {"/", "/etc", "/*", 2, "/", "/etc", "*"},
      // A path "/" is no path, also in the file space "/".
      {"/", "/", "/*", 2, "/", "*", "*"},
  };
  for (const Case& c : cases) {
    // The three results are fresh strings in each round, so a part that the call leaves unset
    // shows as empty instead of keeping the last row's text. The rows also show that the name's
    // leading slash is dropped, "/a.txt" to "a.txt", and that a rule without a file space loses
    // its path: "/x" comes back as "*".
    std::string fs, dir, file;
    diAccessRuleTexts(c.fsName, 0, c.path, c.name, c.fsID, &fs, &dir, &file);
    EXPECT_EQ(fs, c.fs) << c.path << c.name;
    EXPECT_EQ(dir, c.dir) << c.path << c.name;
    EXPECT_EQ(file, c.file) << c.path << c.name;
  }
}

TEST(IncludeExcludeVerbs, InformationAnswerCountsItsFixedLengthBesideTheTexts) {
  FakeGui g;
  ASSERT_EQ(0, dicuSendIEInfoResp(&g, "", ""));
  // Two empty texts give just the fixed length of 32811, which in this verb is nearly all zero
  // filler. Only the version bytes at 12 and 13 are set behind the header.
  Bytes want = header(diverb::GetIEInfoResp, 32811);
  want.push_back(0);
  want.push_back(1);
  want.resize(32811, 0);
  EXPECT_EQ(g.sent.at(0), want) << "both descriptors 0, the rest zero";

  ASSERT_EQ(0, dicuSendIEInfoResp(&g, "EXCLUDE /a", "/opt/zor.sys"));
  const Bytes& v = g.sent.at(1);
  // 10 and 12 characters make 44 bytes. They are added to the length even though the texts are not
  // placed behind the fixed part.
  const unsigned texts = 2 * (10 + 12);
  ASSERT_EQ(v.size(), 32811u + texts);
  // Compares just the four length bytes at 8 to 11. The code given to `header` is 0 because it is
  // not looked at.
  EXPECT_EQ(std::memcmp(v.data() + 8, header(0, 32811 + texts).data() + 8, 4), 0);
  EXPECT_EQ((v[16] << 8) | v[17], 20) << "iePattern length";
  EXPECT_EQ((v[18] << 8) | v[19], 20) << "srcFile offset: the pattern's length";
  EXPECT_EQ((v[20] << 8) | v[21], 24);
  // The texts start at 38, inside the 32811 bytes, and not at their end as in the other verbs. The
  // pattern fills 38 to 57 and the file name 58 to 81, so the verb still ends in zeros.
  EXPECT_EQ(Bytes(v.begin() + 38, v.begin() + 58), ucs("EXCLUDE /a"));
  EXPECT_EQ(Bytes(v.begin() + 58, v.begin() + 82), ucs("/opt/zor.sys"));
  EXPECT_EQ(v.back(), 0);
  // The largest texts still fit the answer's own block: cut at their limit.
  const std::string longText(6000, 'p');
  ASSERT_EQ(0, dicuSendIEInfoResp(&g, longText.c_str(), longText.c_str()));
  // Two texts of 6000 characters would be 24,000 bytes; 10,248 are counted. Starting at 38 they
  // end at 10,286, well inside the fixed length.
  EXPECT_EQ(g.sent.at(2).size(), 32811u + 2 * 5124);
}

TEST(IncludeExcludeVerbs, RequestsAndTheirLimits) {
  // Four single bytes with different values at 14 to 17 show a swap of any two of them. The name's
  // descriptor follows at 18 and the data area at 38.
  const Bytes info = Verb(diverb::GetIEInfo, 38).u8(14, 1).u8(15, 2).u8(16, 3).u8(17, 4).text(18, 38, "/a/b").done();
  diGetIEInfoReq q{};
  ASSERT_EQ(0, dicuGetIEInfoRequest(info.data(), &q));
  EXPECT_EQ(q.fsType, 1);
  EXPECT_EQ(q.type, 2);
  EXPECT_EQ(q.funcType, 3);
  EXPECT_EQ(q.nodeType, 4);
  EXPECT_STREQ(q.fullName, "/a/b");
  const Bytes tooLong = Verb(diverb::GetIEInfo, 38).text(18, 38, std::string(1280, 'x')).done();
  // A name of 1280 characters is over the limit and the whole request is refused; it is not cut as
  // the answers cut their texts.
  EXPECT_EQ(136, dicuGetIEInfoRequest(tooLong.data(), &q));

  const Bytes ie = Verb(diverb::InclExcl, 36).u8(14, 0).u8(15, 1).text(16, 36, "/tmp/*").done();
  // Both start at 9, a value the request does not carry, so that the 0 expected for the mode
  // proves it was written.
  uint8_t mode = 9, function = 9;
  char pattern[DI_IE_PATTERN_SIZE];
  ASSERT_EQ(0, dicuGetInclExclRequest(ie.data(), &mode, &function, pattern, sizeof pattern));
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(function, 1);
  EXPECT_STREQ(pattern, "/tmp/*");
  // A zero character inside the pattern is refused as a line end is; trailing zeros end it.
  struct Case {
    const char* what;
    std::string text;
    int rc;
    const char* pattern;
  } cases[] = {
      {"zero inside", std::string("/tmp/a\0/etc/*", 13), 400, nullptr},
      {"zero first", std::string("\0/etc/*", 7), 400, nullptr},
      {"trailing zeros", std::string("/tmp/*\0\0", 8), 0, "/tmp/*"},
  };
  for (const Case& c : cases) {
    const Bytes v = Verb(diverb::InclExcl, 36).u8(14, 1).u8(15, 1).text(16, 36, c.text).done();
    // Bad content gives 400, while sizes and descriptors that do not fit give 136. The refused
    // rows have a null `pattern`, since the buffer's content is not checked after a refusal.
    EXPECT_EQ(c.rc, dicuGetInclExclRequest(v.data(), &mode, &function, pattern, sizeof pattern)) << c.what;
    if (c.pattern) {
      EXPECT_STREQ(pattern, c.pattern) << c.what;
    }
  }
}

}  // namespace

namespace {

TEST(FileSystemVerbs, EmptyAnswerIsTwentySevenBytesAndLongNamesAreCut) {
  FakeGui g;
  ASSERT_EQ(0, dicuSendQueryFSResp(&g, "", "", 3, 1));
  Bytes want = header(diverb::QueryFSResp, 27);
  // Behind the version come two empty descriptors at 14 and 18, then 3 at 22 and 1 at 24 as
  // two-byte numbers, and a last zero byte at 26.
  append(&want, {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 1, 0});
  EXPECT_EQ(g.sent.at(0), want);
  const std::string longName(300, 'n');
  ASSERT_EQ(0, dicuSendQueryFSResp(&g, longName.c_str(), "ext4", 0, 1));
  const Bytes& v = g.sent.at(1);
  // 255 characters of the name and the four of "ext4" make 518 bytes. The cut also shortens the
  // length in the descriptor, so the type's text follows directly behind the shortened name.
  EXPECT_EQ(v.size(), 27u + 2 * (255 + 4));
  EXPECT_EQ((v[16] << 8) | v[17], 510) << "the name cut at 255 characters";
  EXPECT_EQ(v.back(), 0);
}

}  // namespace

#include "common/fs/fsbackupset.h"

namespace {

// In the rows, bit 1 stands for local, 2 for remote, 4 for removable and 16 for distributed. A
// file system with none of the three flags is local. The distributed flag does not take that away:
// such a file system is accepted by mask 1 as well as by 16, but a remote one is not accepted by
// 1.
TEST(FileSystemKinds, AMaskTakesTheKindsItNames) {
  struct Row {
    const char* name;
    uint32_t remote, removable, dfs;
    unsigned mask;
    bool wanted;
  };
  const Row rows[] = {
      {"local asked", 0, 0, 0, 1, true},
      {"local not asked", 0, 0, 0, 2 | 4 | 16, false},
      {"remote asked", 1, 0, 0, 2, true},
      {"remote is not local", 1, 0, 0, 1, false},
      {"removable asked", 0, 1, 0, 4, true},
      {"distributed asked", 0, 0, 1, 16, true},
      {"distributed and local", 0, 0, 1, 1, true},
      {"distributed not asked", 0, 0, 1, 2 | 4, false},
  };
  for (const Row& r : rows) {
    // Starts from all zero in each row, so only the three flags under test can decide the result.
    fioStatFSInfo info{};
    info.Remote = r.remote;
    info.Removable = r.removable;
    info.fsIsMSDfs = r.dfs;
    EXPECT_EQ(IsRequestedFSType(r.mask, info), r.wanted) << r.name;
  }
}

TEST(BackupSetVerbs, AMissingLocalSetFileIs104WithEveryFieldRead) {
  FakeGui g;
  const Bytes req = Verb(diverb::ObjSetDescQry, 67)
                        .u16(14, 7)
                        .text(16, 67, "N1")
                        .text(20, 67, "*")
                        .text(24, 67, "/nonexistent/set.file")
                        .u16(28, 1)
                        .u8(30, 1)
                        .u8(31, 8)
                        .text(32, 67, "joe")
                        .done();
  std::memcpy(g.sessGetBufferP(), req.data(), req.size());
  diObjSetDescQryReq q{};
  // The result is an error, yet `q` is filled. A caller can therefore use the request's fields
  // after a 104, and the checks below rely on it.
  EXPECT_EQ(104, dicuGetObjSetDescQryRequest(&g, &q));
  EXPECT_EQ(q.confirms, 7);
  EXPECT_STREQ(q.node, "N1");
  EXPECT_EQ(q.queryType, 8);
  EXPECT_STREQ(q.owner, "joe") << "the fields after the check are read as well";
}

TEST(BackupSetVerbs, ALongFileSpaceListIsSentWhole) {
  FakeGui g;
  backupSetDesc_t set{};
  snprintf(set.name, sizeof set.name, "WEEKLY");
  const std::string list(9000, 'f');
  // The descriptor only points at the list, which has to stay alive and unchanged until the send
  // is done.
  set.fsList = list.c_str();
  // The halves 1 and 2 differ, so their low bytes at 47 and 51 prove both the split and the order,
  // high half first.
  set.tocObjId = 0x0000000100000002ull;
  ASSERT_EQ(0, dicuSendObjSetQryResp(&g, set, "root", 0));
  const Bytes& v = g.sent.at(0);
  EXPECT_EQ((v[22] << 8) | v[23], 18000) << "fsNameList: 9,000 characters";
  EXPECT_EQ(v[47], 1);
  EXPECT_EQ(v[51], 2);
  // The set's name has 6 characters, the list 9000 and "root" 4, which makes 18,020 bytes behind
  // the 94 fixed ones. The list's 18,000 bytes still fit the two-byte length of a descriptor.
  EXPECT_EQ(v.size(), 94u + 2 * (6 + 9000 + 4));
}

}  // namespace

namespace {

TEST(HostAnswerVerbs, CapacityAndComponentsAtTheirOffsets) {
  FakeGui g;
  vssQueryManagedCapacity_t v{nullptr, uint64_t(1) << 40};
  ASSERT_EQ(0, dicuSendVSSQryManagedCapacityResp(&g, &v));
  Bytes want = header(diverb::VSSQryManagedCapacityResp, 28);
  // The two-byte 28 at 14 is the length of the fixed part. The 64-bit capacity is sent as two
  // 32-bit halves, high one first: 2^40 divided by 2^32 is 256, the bytes 0, 0, 1, 0 at 20.
  append(&want, {0, 1, 0, 28, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0});
  EXPECT_EQ(g.sent.at(0), want) << "2^40 is sent as 256 and 0; a null name as offset 0, length 0";

  vssQuery_t c{};
  c.writerName = "W";
  c.componentName = "C";
  c.componentCaption = "";
  c.level = 3;
  ASSERT_EQ(0, dicuSendVSSQryComponentsResp(&g, &c));
  const Bytes& x = g.sent.at(1);
  // Only "W" and "C" have text, one character each, so four bytes follow the 45 fixed ones.
  EXPECT_EQ(x.size(), 45u + 4);
  EXPECT_EQ((x[25] << 24) | (x[26] << 16) | (x[27] << 8) | x[28], 0) << "no caption: offset 0, length 0";
  EXPECT_EQ(x[43], 3);

  ASSERT_EQ(0, dicuSendCRemovableResp(&g, "D:"));
  EXPECT_EQ(g.sent.at(2).size(), 19u + 4) << "one zero byte follows the letter";
  EXPECT_EQ(g.sent.at(2).back(), 0);
}

// The same filled structure is sent again and again with only `queryType` changed, so a difference
// between the answers can come from the type alone.
TEST(MailServerVerbs, EachQueryTypeFillsItsFields) {
  FakeGui g;
  diVrnQryResp r{};
  r.databaseName = "db";
  r.serverName = "srv";
  r.mcName = "MC";
  r.size = 5;
  r.queryType = 2;
  ASSERT_EQ(0, dicuSendVrnQryResp(&g, r));
  Bytes want = header(diverb::QueryDataBaseResp, 106);
  Bytes fixed(106 - 12, 0);
  // Verb offsets 13 and 17: the low bytes of the version and of the query type. The names, the
  // class and the size are set in `r` but must not show up for this type.
  fixed[1] = 1, fixed[5] = 2;
  append(&want, fixed);
  EXPECT_EQ(g.sent.at(0), want) << "type 2 fills only queryType";
  r.queryType = 6;
  ASSERT_EQ(0, dicuSendVrnQryResp(&g, r));
  EXPECT_EQ(g.sent.at(1).size(), 106u + 6) << "types 6 and 7: the server name only";
  r.queryType = 3;
  ASSERT_EQ(0, dicuSendVrnQryResp(&g, r));
  const Bytes& v = g.sent.at(2);
  EXPECT_EQ(v.size(), 106u + 4 + 4) << "the database name and the class";
  EXPECT_EQ(v[36], 5) << "SizeLo";
  r.queryType = 13;
  ASSERT_EQ(0, dicuSendVrnQryResp(&g, r));
  EXPECT_EQ(g.sent.at(3).size(), 106u) << "an unknown type: queryType only";
  ASSERT_EQ(0, dicuSendVrnNodeQryResp(&g, "n", "s", "/cfg"));
  // Two names of one character and a path of four add 12 bytes to the 46 fixed ones.
  EXPECT_EQ(g.sent.at(4).size(), 46u + 2 * (1 + 1 + 4));
}

}  // namespace

#include "common/ba/plugin/vmback.h"
#include "common/nls/nlcat.h"
#include "common/opt/optstore.h"
#include "common/unx/psproc.h"

namespace {

// A GUI session whose option store the test fills.
struct OptionsGui : FakeGui {
  // Hands out a pointer to the session's own member, so changes a test makes to `options` before a
  // call are seen by the code that asks, and the pointer is good as long as the session is.
  clientOptions* sessGetOptions() override { return &options; }
  clientOptions options;
};

struct VmEntry {
  // The parentheses value-initialise the entry, so its texts start empty and its numbers at 0. The
  // expected verbs depend on that: only what a test sets may appear in them.
  VmEntry() : e(new dsVmEntry_t()) {}
  std::unique_ptr<dsVmEntry_t> e;
};

Bytes u32be(uint32_t v) { return {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                                  static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)}; }

// Overwrites bytes in place and never makes the vector longer. The caller must have sized `b` to
// hold `off` plus the length of `v`.
void put(Bytes* b, unsigned off, const Bytes& v) { std::copy(v.begin(), v.end(), b->begin() + off); }

// A text descriptor (offset into the data area, length in bytes) in a verb's bytes.
void field(Bytes* b, unsigned off, unsigned at, unsigned chars) {
  // Callers count characters but the verb counts bytes. Two characters at data offset 4 give the
  // four bytes 0, 4, 0, 4.
  const unsigned len = 2 * chars;
  put(b, off, {static_cast<unsigned char>(at >> 8), static_cast<unsigned char>(at),
               static_cast<unsigned char>(len >> 8), static_cast<unsigned char>(len)});
}

TEST(VmVerbs, VersionTextsAsNumbers) {
  const struct {
    const char* text;
    unsigned number;
  } rows[] = {{"5.0", 50}, {"6.7.1", 671}, {"5.5", 55}, {"6.0.0", 600}, {"", 0}, {"7", 7},
              {"1.2.3.4", 123}, {"........9", 0}, {".......12", 1}, {"x1", 0}};
  for (const auto& r : rows) EXPECT_EQ(dicuVersionNumber(r.text), r.number) << r.text;
  EXPECT_EQ(dicuVersionNumber(nullptr), 0u);
}

TEST(VmVerbs, AnEmptyEntryIs150BytesAndIscsiAloneFillsNothing) {
  VmEntry vm;
  Bytes want = header(diverb::QueryVMInfoResp, 150);
  want.resize(150, 0);
  // Version 3 and the length of the fixed part, 150, which is also the whole verb as long as there
  // is no text.
  put(&want, 12, {0, 3, 0, 150});
  put(&want, 66, u32be(50));  // the connection's host version "5.0"
  // The argument before the iSCSI one is 0 in both rounds. The iSCSI request has no effect by
  // itself, and the two answers must be equal byte for byte.
  for (int iscsi : {0, 1}) {
    FakeGui g;
    ASSERT_EQ(0, dicuQueryVMInfoResp(&g, vm.e.get(), 0, iscsi, nullptr, nullptr));
    ASSERT_EQ(g.sent.size(), 1u);
    EXPECT_EQ(g.sent[0], want) << "iscsi " << iscsi;
  }
}

using agentmsgs::startMessages;

TEST(VmVerbs, TheEntryAndTheDataMoverAndIscsiFieldsOfThisHost) {
  // The answer carries a message from the catalogue. Without this step there would be no text to
  // find for it.
  ASSERT_EQ(0, startMessages());
  VmEntry vm;
  dsViEntry_t& vi = vm.e->viEntry;
  strcpy(vi.vmName, "vm1");
  strcpy(vi.vmDisplayName, "VM One");
  strcpy(vi.hypervisorHost, "esx1");
  strcpy(vi.hostAddress, "vc.example");
  strcpy(vi.uuid, "4211-ab");
  vi.changeTrackingEnabled = 1;
  strcpy(vi.connectionState, "connected");
  strcpy(vi.guestToolsState, "guestToolsRunning");
  OptionsGui g;
  strcpy(g.options.errorLogName, "/var/log/zor/zorerror.log");
  char computer[65] = "";
  // The expected name is asked from the machine the test runs on, as the answer holds the real
  // one. The check that follows makes sure the comparison is not made with an empty name.
  psGetComputerName(computer);
  ASSERT_NE(computer[0], 0);
  char name[] = "iqn.x", status[] = "up";
  ASSERT_EQ(0, dicuQueryVMInfoResp(&g, vm.e.get(), 1, 1, name, status));
  ASSERT_EQ(g.sent.size(), 1u);
  const Bytes& v = g.sent[0];
  // The catalogue text of 6574 as the GUI shows it, read back from the verb.
  const unsigned messageLen = (v[76] << 8) | v[77];
  ASSERT_GT(messageLen, 0u);
  std::string message;
  // The descriptor at 74 gives an offset into the data area, which begins at 150. Each character
  // is two bytes with the high one first, so `+ 1` takes the low byte; that is enough for
  // characters below 256.
  for (unsigned i = 0; i < messageLen; i += 2) message += static_cast<char>(v[150 + ((v[74] << 8) | v[75]) + i + 1]);
  EXPECT_NE(message.find("(return code 6574)."), std::string::npos) << message;

  // The order of the entries matters: the loop gives each text the offset at which the data ends
  // so far, so the list must follow the order in which the sender writes the texts. The first
  // number is the place of the descriptor in the verb.
  const std::vector<std::pair<unsigned, std::string>> texts = {
      {16, "vm1"},        {20, "VM One"},  {24, "esx1"},        {28, "vc.example"},
      {32, "4211-ab"},    {62, "guestToolsRunning"},            {74, message},
      {82, "/var/log/zor/zorerror.log"},   {90, computer},      {98, "Linux"},
      {106, "success"}};
  Bytes data;
  Bytes want(150, 0);
  for (const auto& t : texts) {
    field(&want, t.first, static_cast<unsigned>(data.size()), static_cast<unsigned>(t.second.size()));
    append(&data, ucs(t.second));
  }
  const Bytes head = header(diverb::QueryVMInfoResp, static_cast<uint32_t>(150 + data.size()));
  put(&want, 0, head);
  put(&want, 12, {0, 3, 0, 150});
  // Change tracking at 40, and at 61 the state "connected", which is sent as the number 1 and not
  // as a text.
  want[40] = 1;
  want[61] = 1;
  put(&want, 66, u32be(50));
  put(&want, 126, u32be(6574));  // iscsiRCWin; the other iSCSI fields stay empty, the caller's texts unsent
  append(&want, data);
  EXPECT_EQ(v, want);

  // Without iSCSI: no code, no message, the data mover's fields still there.
  ASSERT_EQ(0, dicuQueryVMInfoResp(&g, vm.e.get(), 1, 0, nullptr, nullptr));
  const Bytes& w = g.sent.at(1);
  // All four bytes of the message's descriptor are zero, offset included, so an absent text does
  // not point anywhere into the data.
  EXPECT_EQ(Bytes(w.begin() + 74, w.begin() + 78), Bytes(4, 0));
  EXPECT_EQ(Bytes(w.begin() + 126, w.begin() + 130), Bytes(4, 0));
  EXPECT_EQ((w[100] << 8) | w[101], 10) << "\"Linux\" at 98";
}

TEST(VmVerbs, LongTextsAreCutAt255Characters) {
  VmEntry vm;
  // A name filling its whole member, without a terminator: read no further than the member.
  std::memset(vm.e->viEntry.vmName, 'n', sizeof vm.e->viEntry.vmName);
  // One byte fewer than the member, so the zero from the entry's initialisation ends the text.
  // This name comes out with 254 characters, one fewer than the name above.
  std::memset(vm.e->viEntry.vmDisplayName, 'd', sizeof vm.e->viEntry.vmDisplayName - 1);
  FakeGui g;
  ASSERT_EQ(0, dicuQueryVMInfoResp(&g, vm.e.get(), 0, 0, nullptr, nullptr));
  const Bytes& s = g.sent.at(0);
  EXPECT_EQ(s.size(), 150u + 2 * 255 + 2 * 254);
  EXPECT_EQ((s[18] << 8) | s[19], 510);
  // The second text's offset equals the first one's length of 510 bytes, so the cut text is what
  // the offsets are counted from.
  EXPECT_EQ((s[20] << 8) | s[21], 510) << "the display name right after it";
  const std::string longer(300, 'v');
  ASSERT_EQ(0, dicuQueryVappInfoResp(&g, const_cast<char*>(longer.c_str())));
  const Bytes& v = g.sent.at(1);
  EXPECT_EQ(v.size(), 20u + 2 * 255);
  EXPECT_EQ((v[18] << 8) | v[19], 510);
}

TEST(VmVerbs, GuestAnswerAt104WithItsFlagsFirst) {
  VmEntry vm;
  dsViEntry_t& vi = vm.e->viEntry;
  strcpy(vi.vmName, "g1");
  strcpy(vi.uuid, "id");
  vi.changeTrackingEnabled = 2;
  strcpy(vi.connectionState, "disconnected");
  strcpy(vi.guestToolsState, "ok");
  FakeGui g;
  ASSERT_EQ(0, dicuQueryGuestInfoResp(&g, vm.e.get()));
  Bytes want(104, 0);
  // The guest answer has a fixed part of 104 bytes, against 150 in the other answer, and the same
  // members stand at other offsets: the name's descriptor is at 28 here and at 16 there.
  put(&want, 0, header(diverb::QueryGuestInfoResp, 104 + 2 * (2 + 2 + 2)));
  // Change tracking goes out as the value 2 it has in the entry. "disconnected" becomes 0, in the
  // same way as "connected" becomes 1.
  put(&want, 12, {0, 1, 2, 0});  // verbVersion, changeTracking, connectionState
  put(&want, 16, u32be(50));
  field(&want, 28, 0, 2);
  field(&want, 44, 4, 2);
  field(&want, 72, 8, 2);
  append(&want, ucs("g1"));
  append(&want, ucs("id"));
  append(&want, ucs("ok"));
  EXPECT_EQ(g.sent.at(0), want);
}

// The entry's status, address, data center, folder, guest names, host and tools
// versions, application versions and Hyper-V codes, in both answers.
TEST(VmVerbs, TheEntrysGuestDetailsAndHypervCodesAreSent) {
  // One entry serves all three sends. The first and last compare the whole verb, so a member
  // missing from one of the two answers would show.
  VmEntry vm;
  dsViEntry_t& vi = vm.e->viEntry;
  strcpy(vi.vmName, "vm1");
  strcpy(vi.status, "green");
  strcpy(vi.ipAddress, "10.0.0.7");
  strcpy(vi.datacenter, "dc1");
  strcpy(vi.guestFolder, "/prod");
  strcpy(vi.guestFullName, "Some OS 64-bit");
  strcpy(vi.altGuestName, "alt");
  strcpy(vi.hostVersion, "6.7.1");
  vi.toolsVersion = 10338;
  strcpy(vi.guestToolsState, "ok");
  strcpy(vi.sqlVersion, "15.0");
  strcpy(vi.exchangeVersion, "8.3");
  FakeGui g;
  ASSERT_EQ(0, dicuQueryVMInfoResp(&g, vm.e.get(), 0, 0, nullptr, nullptr));
  {
    // The two application versions are set in the entry but are not in this list, as this answer
    // does not send them. The list for the guest answer further down has them at 76 and 80.
    const std::vector<std::pair<unsigned, std::string>> texts = {
        {16, "vm1"}, {36, "green"}, {41, "10.0.0.7"}, {45, "dc1"}, {49, "/prod"}, {53, "Some OS 64-bit"},
        {57, "alt"}, {62, "ok"}};
    Bytes data;
    Bytes want(150, 0);
    for (const auto& t : texts) {
      field(&want, t.first, static_cast<unsigned>(data.size()), static_cast<unsigned>(t.second.size()));
      append(&data, ucs(t.second));
    }
    put(&want, 0, header(diverb::QueryVMInfoResp, static_cast<uint32_t>(150 + data.size())));
    put(&want, 12, {0, 3, 0, 150});
    put(&want, 66, u32be(50));
    // The host's version is turned into a number, "6.7.1" to 671, while the tools version 10338 is
    // already one and goes out as it is.
    put(&want, 70, u32be(671));
    put(&want, 78, u32be(10338));
    append(&want, data);
    EXPECT_EQ(g.sent.at(0), want) << "no Hyper-V result: 142 and 146 stay 0";
  }
  // The two codes are sent only when `present` is set; the answer before this one had zeros in
  // their place. They land at 142 and 146 as four-byte numbers.
  vi.hypervResult.present = 1;
  vi.hypervResult.rc = 4;
  vi.hypervResult.rcFallback = 7;
  ASSERT_EQ(0, dicuQueryVMInfoResp(&g, vm.e.get(), 0, 0, nullptr, nullptr));
  const Bytes& h = g.sent.at(1);
  EXPECT_EQ(Bytes(h.begin() + 142, h.begin() + 150), (Bytes{0, 0, 0, 4, 0, 0, 0, 7}));

  ASSERT_EQ(0, dicuQueryGuestInfoResp(&g, vm.e.get()));
  {
    const std::vector<std::pair<unsigned, std::string>> texts = {
        {28, "vm1"}, {48, "green"}, {52, "10.0.0.7"}, {56, "dc1"}, {60, "/prod"}, {64, "Some OS 64-bit"},
        {68, "alt"}, {72, "ok"}, {76, "15.0"}, {80, "8.3"}};
    Bytes data;
    Bytes want(104, 0);
    for (const auto& t : texts) {
      field(&want, t.first, static_cast<unsigned>(data.size()), static_cast<unsigned>(t.second.size()));
      append(&data, ucs(t.second));
    }
    put(&want, 0, header(diverb::QueryGuestInfoResp, static_cast<uint32_t>(104 + data.size())));
    put(&want, 12, {0, 1, 0, 0});
    put(&want, 16, u32be(50));
    put(&want, 20, u32be(671));
    put(&want, 24, u32be(10338));
    append(&want, data);
    EXPECT_EQ(g.sent.at(2), want);
  }
}

TEST(VmVerbs, VappAnswerAndTheGuestRequest) {
  FakeGui g;
  char text[] = "vapp-1";
  ASSERT_EQ(0, dicuQueryVappInfoResp(&g, text));
  Bytes want = header(diverb::QueryVappInfoResp, 20 + 12);
  append(&want, {0, 1, 0, 20, 0, 0, 0, 12});
  append(&want, ucs("vapp-1"));
  EXPECT_EQ(g.sent.at(0), want);
  char empty[] = "";
  ASSERT_EQ(0, dicuQueryVappInfoResp(&g, empty));
  // An empty text leaves offset and length 0 and the verb at its 20 fixed bytes.
  Bytes none = header(diverb::QueryVappInfoResp, 20);
  append(&none, {0, 1, 0, 20, 0, 0, 0, 0});
  EXPECT_EQ(g.sent.at(1), none);

  const Bytes req = Verb(diverb::QueryGuestInfo, 20).u16(12, 1).u16(14, 20).text(16, 20, "guest-a").done();
  std::memcpy(g.sessGetBufferP(), req.data(), req.size());
  char name[64];
  ASSERT_EQ(0, dicuQueryGuestInfoRequest(&g, name, sizeof name));
  EXPECT_STREQ(name, "guest-a");
  // Four bytes hold three characters and the terminator, and "guest-a" has seven characters. The
  // name is refused and not shortened.
  char small[4];
  EXPECT_EQ(136, dicuQueryGuestInfoRequest(&g, small, sizeof small)) << "a name over the caller's buffer";
  // A descriptor past the verb's end.
  Bytes bad = req;
  // Byte 17 is the low byte of the descriptor's offset. 0x40 moves the text 64 bytes into the data
  // area, but the verb has only 34 bytes in all.
  bad[17] = 0x40;
  std::memcpy(g.sessGetBufferP(), bad.data(), bad.size());
  EXPECT_EQ(136, dicuQueryGuestInfoRequest(&g, name, sizeof name));
}

}  // namespace

namespace {

// The cancel's process token is a length byte and that many bytes: a length past the
// bytes the GUI sent is refused before anything goes to the server.
TEST(RemoteOpVerbs, ACancelTokenLongerThanItsBytesIsRefused) {
  // Two separate lengths are involved: the one in the verb's descriptor, which is right in all the
  // rows, and the token's own first byte. Only the second is wrong in the refused rows, as with 4
  // in front of three bytes. An empty token has no length byte and is accepted.
  struct Case {
    const char* what;
    Bytes token;
    int rc;  // 0: passed on to the server
  } cases[] = {
      {"a length past the bytes", Bytes{200, 'T', 'T', 'T', 'T'}, 136},
      {"a length of one more than sent", Bytes{4, 'T', 'T', 'T'}, 136},
      {"no token: an empty one", Bytes{}, 0},
      {"a whole token", Bytes{4, 'T', 'T', 'T', 'T'}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Two fakes are needed because the call reads from one session and writes to the other. Both
    // start without sent verbs in each row.
    FakeGui gui, server;
    const Bytes v = Verb(diverb::RemoteOpCancel, 34).u16(12, 1).bin(14, 34, c.token).done();
    std::memcpy(gui.sessGetBufferP(), v.data(), v.size());
    const int rc = dicuRemoteOpCancel(&server, &gui, 0);
    if (c.rc != 0) {
      EXPECT_EQ(rc, c.rc);
      // The return code alone would not show that the request was stopped in time; the empty lists
      // prove that neither side received anything.
      EXPECT_TRUE(server.sent.empty());
      EXPECT_TRUE(gui.sent.empty());
    } else {
      EXPECT_FALSE(server.sent.empty()) << "the cancel goes to the server";
    }
  }
}

}  // namespace

#include <cstdlib>

#include "common/mem/zormem.h"
#include "common/nls/logfront.h"
#include "diagent/common/dimap.h"

// The map's texts take the object's parts as text, a number among them as well.
TEST(ReturnCodeMap, TextsTakeTheObjectsPartsAndNeverReadATextAsANumber) {
  // The catalogue must be open before the map can make a text.
  ASSERT_EQ(0, startMessages());
  struct Row {
    int rc;
    // The last object part, passed as text even where the message reads a number: "255" appears as
    // 255 and an empty text as 0.
    const char* hl;
    const char* expected;
  } rows[] = {
      {4391, "", "The staging folders of the virtual machine /vm would be longer than 0 characters."},
      {4395, "255", "The staging folders of the virtual machine /vm would be longer than 255 characters."},
      {-452, "", "The server refused to attach the shared-memory segment."},
      {407, "", "The node name is not valid: a character is not printable, or is \"*\" or \"#\" (return code 407)."},
      {191, "", "The file is not migrated: its migration destination is of kind 3 (return code 191)."},
      {192, "", "The file is not migrated: its migration state is 2 (return code 192)."},
      {821, "", "The file is not migrated: its include state is 4 (return code 821)."},
  };
  for (const Row& r : rows) {
    char* text = nullptr;
    // The call makes the text and sets the pointer; a positive result means there is one. It
    // belongs to the caller, who has to give it back with `zorFree`, as done at the end of each
    // round.
    EXPECT_GT(diMapText(&text, r.rc, "/vm", r.hl), 0) << r.rc;
    ASSERT_NE(text, nullptr) << r.rc;
    // Looks for a part of the text, so whatever the message has around the sentence does not
    // matter.
    EXPECT_NE(std::string(text).find(r.expected), std::string::npos) << r.rc << ": " << text;
    zorFree(text, __FILE__, __LINE__);
  }
}

// Every number the agent's own table gives has its text in the catalogue, and formats
// with the inserts its text reads.
TEST(ReturnCodeMap, EveryNumberOfTheTableHasItsText) {
  ASSERT_EQ(0, startMessages());
  std::set<unsigned> numbers;
  for (int rc = -1000; rc <= 10000; ++rc) {
    const unsigned msg = diMapOwn(rc);
    // A result of 0 means the table has no entry for the code. Several codes may share a message,
    // and the set lets each message be checked just once, at the first code that gives it.
    if (msg == 0 || !numbers.insert(msg).second) continue;
    uint8_t kinds[9];
    // A negative result means that the catalogue has no such message, whereas 0 inserts is a valid
    // answer. The array and the count passed with it must stay the same size.
    EXPECT_GE(nlMsgArgKinds(msg, kinds, 9), 0) << "code " << rc << " message " << msg << " has no text";
    char* text = nullptr;
    EXPECT_GT(diMsgText(&text, msg, "/fs", "/dir", "/file"), 0) << "code " << rc << " message " << msg;
    if (text) zorFree(text, __FILE__, __LINE__);
  }
  // Fixes how many different messages the table gives over this range of codes. An entry added
  // with a new message, or the last one for a message removed, changes the number, and it has to
  // be updated here.
  EXPECT_EQ(numbers.size(), 238u);
}

// A text formatted for a caller that names no object: its text inserts are empty and its
// numbers 0, whatever the text reads; with names, each insert takes its part.
TEST(ReturnCodeMap, AMessageTakesTheInsertsItsTextReads) {
  // The message numbers used here are the catalogue's own and not return code values: message 5131
  // shows return code 159 in its text.
  ASSERT_EQ(0, startMessages());
  struct Row {
    const char* name;
    unsigned msg;
    // May hold fewer than three parts. A missing one stays an empty text, which leaves the double
    // space in "virtual machine  would". A part the message does not read has no effect, as "/fs"
    // in the last row.
    std::vector<const char*> parts;
    const char* expected;
  } rows[] = {
      {"a text and a number, no parts", 9372, {}, "virtual machine  would be longer than 0 characters."},
      {"a text and a number from the parts", 9372, {"vm1", "12"}, "virtual machine vm1 would be longer than 12 characters."},
      {"three names", 5131, {"/fs", "/dir", "/f"}, "The object /fs/dir/f was skipped (return code 159)."},
      {"three names, none given", 5131, {}, "The object  was skipped (return code 159)."},
      {"no inserts", 5054, {"/fs"}, "There is not enough memory to continue (return code 102)."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // All three pointers start at an empty text, never null, so the call below always gets three
    // valid strings.
    const char* p[3] = {"", "", ""};
    for (size_t i = 0; i < r.parts.size() && i < 3; ++i) p[i] = r.parts[i];
    char* text = nullptr;
    EXPECT_GT(diMsgText(&text, r.msg, p[0], p[1], p[2]), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(std::string(text).find(r.expected), std::string::npos) << text;
    zorFree(text, __FILE__, __LINE__);
  }
}

namespace {

// The file-system entry tells the GUI whether the file system is a cluster disk.
TEST(QueryVerbs, TheFileSystemEntryCarriesTheClusterDiskFlag) {
  // Both values are tried, so a byte that is constantly 0 or constantly 1 fails in one of the
  // rounds.
  for (uint32_t cluster : {0u, 1u}) {
    SCOPED_TRACE(cluster);
    fioStatFSInfo info{};
    // Marks the information as filled in; the entry is sent without a server-side counterpart, the
    // null argument before it.
    info.volumeKnown = 1;
    std::snprintf(info.fsName, sizeof info.fsName, "%s", "/fs");
    info.clusterVolume = cluster;
    fakegui::FakeGui gui;
    ASSERT_EQ(dicuSendCorrCTabResp(&gui, "NODE1", nullptr, &info, 0), 0);
    ASSERT_EQ(gui.sent.size(), 1u);
    EXPECT_EQ(gui.sent[0].at(108), cluster);
  }
}

// The local file system's case-sensitivity and distributed-file-system flags are the
// file system's own, as its status query gave them.
TEST(QueryVerbs, TheFileSystemEntryCarriesTheFileSystemsCaseAndDfsFlags) {
  struct Row {
    const char* name;
    uint32_t sensitive;
    uint32_t dfs;
  };
  // The second row has only one of the flags set, so it fails if the two bytes at 111 and 89 are
  // exchanged. The first and third would not notice.
  const Row rows[] = {{"case-insensitive", 0, 0}, {"case-sensitive", 1, 0}, {"distributed", 1, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    fioStatFSInfo info{};
    info.volumeKnown = 1;
    std::snprintf(info.fsName, sizeof info.fsName, "%s", "/fs");
    info.bIsFSCaseSensitive = r.sensitive;
    info.fsIsMSDfs = r.dfs;
    fakegui::FakeGui gui;
    ASSERT_EQ(dicuSendCorrCTabResp(&gui, "NODE1", nullptr, &info, 0), 0);
    ASSERT_EQ(gui.sent.size(), 1u);
    EXPECT_EQ(gui.sent[0].at(111), r.sensitive);
    EXPECT_EQ(gui.sent[0].at(89), r.dfs);
  }
}

}  // namespace

namespace {

// A GUI session that keeps its waiting-for-the-user flag and notes it at every send.
class WaitingGui : public FakeGui {
 public:
  // Keeps only the one flag; any other attribute reads as false.
  bool sessGetBool(int a) override { return a == SESS_ATTR_NO_IO_START_TIME ? waiting : false; }
  // Other attributes are accepted and dropped. `sets` counts clearing as well as setting, so one
  // full cycle gives 2.
  int sessSetBool(int a, bool v) override {
    if (a == SESS_ATTR_NO_IO_START_TIME) {
      waiting = v;
      ++sets;
    }
    return 0;
  }
  // The flag is noted before the verb is passed on, so entry n of the list belongs to entry n of
  // `sent`.
  int sessSendVerb(unsigned char* v) override {
    waitingAtSend.push_back(waiting);
    return FakeGui::sessSendVerb(v);
  }
  bool waiting = false;
  int sets = 0;
  std::vector<bool> waitingAtSend;
};

// A server session without backup sets; notes the GUI's flag when it is asked.
class NoSetsServer : public FakeGui {
 public:
  // Keeps a plain pointer and reads the flag through it later, so the GUI session must be created
  // first and outlive this one.
  explicit NoSetsServer(const WaitingGui* g) : gui(g) {}
  // Answers no to every function asked about, which makes the query end early, and notes whether
  // the GUI was marked as waiting at that moment.
  bool sessTestFuncMap(int) override {
    waitingWhenAsked.push_back(gui->waiting);
    return false;
  }
  const WaitingGui* gui;
  std::vector<bool> waitingWhenAsked;
};

// A well-formed request with an 86-byte fixed part. The byte at 32 is left zero, which puts the
// next descriptor at 33 and the node type at 37.
Bytes setQuery(unsigned nodeType) {
  return Verb(diverb::ObjSetQry, 86)
      .u16(14, 5)
      .text(16, 86, "")
      .text(20, 86, "")
      .text(24, 86, "*")
      .text(28, 86, "")
      .text(33, 86, "*")
      .u16(37, nodeType)
      .done();
}

// vote and reason of the end-of-transaction verb
std::pair<int, int> endOf(const Bytes& v) { return {v.at(16), (v.at(17) << 8) | v.at(18)}; }

TEST(BackupSetQuery, TheWaitingFlagCoversTheQueryAndIsClearAtItsEnd) {
  WaitingGui gui;
  NoSetsServer server(&gui);
  const Bytes req = setQuery(0);
  std::memcpy(gui.sessGetBufferP(), req.data(), req.size());
  EXPECT_EQ(0, diObjSetQuery(&server, &gui, nullptr));
  ASSERT_EQ(server.waitingWhenAsked.size(), 1u);
  EXPECT_TRUE(server.waitingWhenAsked[0]) << "set while the server is asked";
  ASSERT_EQ(gui.sent.size(), 1u);
  // The function returns 0 although the query found nothing to ask for: the outcome reaches the
  // GUI as vote 2 with reason 906 in the closing verb.
  EXPECT_EQ(endOf(gui.sent[0]), std::make_pair(2, 906));
  EXPECT_FALSE(gui.waitingAtSend.at(0)) << "cleared before the end of the transaction";
  // Once set and once cleared. A higher count would mean the flag was switched in between.
  EXPECT_EQ(gui.sets, 2);
}

TEST(BackupSetQuery, ARefusedRequestNeverSetsTheWaitingFlag) {
  WaitingGui gui;
  NoSetsServer server(&gui);
  Bytes req = setQuery(0);
  req.resize(40);  // shorter than the fixed part
  req[8] = req[9] = req[10] = 0;
  // The header must state the new length, as the buffer behind the copied 40 bytes gives no hint
  // where the verb ends.
  req[11] = 40;
  std::memcpy(gui.sessGetBufferP(), req.data(), req.size());
  EXPECT_EQ(0, diObjSetQuery(&server, &gui, nullptr));
  ASSERT_EQ(gui.sent.size(), 1u);
  EXPECT_EQ(endOf(gui.sent[0]).first, 2);
  EXPECT_NE(endOf(gui.sent[0]).second, 0);
  // Neither set nor cleared: the request is checked before the flag is touched. The GUI still gets
  // its closing verb with a reason other than 0, and the server is not asked at all.
  EXPECT_EQ(gui.sets, 0);
  EXPECT_TRUE(server.waitingWhenAsked.empty());
}

}  // namespace
