// Query answers: attribute blocks built by hand from the header table, and
// response streams of hand-built verbs read through a scripted session.
#include "common/cu/curesp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "common/cu/frame/cuverb.h"
#include "tests/common/cu/verb_rows.h"
#include "common/mem/zormem.h"
#include "common/nls/nlcat.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optstore.h"
#include "common/unx/attr/psnetattr.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/testflag.h"
#include "common/ut/codeset.h"
#include "fakesess.h"
#include "tests/common/cu/attrblock.h"
#include "tests/common/trace_capture.h"

namespace {

using Bytes = std::vector<unsigned char>;

// ---- Attribute blocks ------------------------------------------------------

using attrblock::Hdr;
using attrblock::hdr;
using attrblock::newBlock;
using attrblock::oldBlock;

// Works on its own copy, so the block it is given stays whole. It is meant for n up to the block's
// size; beyond that resize would append zeros.
Bytes prefix(Bytes b, size_t n) {
  b.resize(n);
  return b;
}

// One block and what decoding it must give. uid stands for the system-dependent part, so 0 there
// means that part was cleared or not reached.
struct AttrCase {
  const char* name;
  Bytes block;
  int rc;
  uint8_t os, fs, client;
  uint64_t size;
  uint16_t type;
  uint32_t dataFlags, netFlags;
  uint8_t migr, encrAlg, build, mod;
  uint32_t attrOnly;
  bool oldFmt;
  uint32_t uid;
};

std::vector<AttrCase> attrCases() {
  // High half 1 and low half 2, so that swapped or dropped halves give a different number.
  const uint64_t sz = 0x100000002ull;
  const uint32_t allB = ATTR_NF_CLIENT_KEY | ATTR_NF_REALFS_IN_HL | ATTR_NF_B3 | ATTR_NF_CLIENT_DEDUP;
  // An object of client 2 and one whose os is not 12 are the two cases in which the common part is
  // decoded and the dependent part is cleared.
  Hdr api = hdr(7, 9, 0, 0);
  api.client = 2;
  Hdr other = hdr(11, 9, 0, 0);
  other.os = 3;
  // The cut falls inside the dependent part. The later cut to 21 bytes is one short of the 22-byte
  // header, so both bounds are tried.
  Bytes truncated = newBlock(hdr(11, 9, 0, 0));
  truncated.resize(100);
  Bytes v12 = newBlock(hdr(12, 0, 0, 0));
  Bytes v12short = v12;
  v12short.resize(15);
  // Flag bits are decoded according to the version. 0xE4 at major 5 gives only sparse and
  // compressed, although 0x80 and 0x40 are set too; minor 8 ignores 0x80 and the whole second flag
  // byte. In the first row the second byte names both AES ciphers, and AES-128 wins. Refused
  // blocks leave the checked fields at zero, except Major12NewerHeader: its common header is
  // decoded and its type becomes 0xFFFF along with the 122.
  return {
      {"Major11Minor9AllFlags", newBlock(hdr(11, 9, 0xFF, 0x3F)), 0, 12, 41, 1, sz, 0x0241,
       ATTR_DF_SPARSE | ATTR_DF_COMPRESSED | ATTR_DF_ENCRYPTED, ATTR_NF_A0 | ATTR_NF_A1 | ATTR_NF_A6 | allB, 3,
       ATTR_ENCR_AES128, 41, 5, 1, false, 1001},
      {"EncryptedWithoutCipherBitsIsDes", newBlock(hdr(11, 9, 0x80, 0)), 0, 12, 41, 1, sz, 0x0241,
       ATTR_DF_ENCRYPTED, 0, 0, ATTR_ENCR_DES56, 41, 5, 1, false, 1001},
      {"Aes256", newBlock(hdr(10, 9, 0x80, 0x20)), 0, 12, 41, 1, sz, 0x0241, ATTR_DF_ENCRYPTED, 0, 0,
       ATTR_ENCR_AES256, 41, 5, 1, false, 1001},
      {"Minor8NoEncryptionOrFlagsB", newBlock(hdr(11, 8, 0xC8, 0x3F, 0x02)), 0, 12, 41, 1, sz, 0x0241, 0,
       ATTR_NF_A6, 1, 0, 41, 2, 0, false, 1001},
      {"Major5NoBuildModA6", newBlock(hdr(5, 9, 0xE4, 0x3F)), 0, 12, 41, 1, sz, 0x0241,
       ATTR_DF_SPARSE | ATTR_DF_COMPRESSED, 0, 0, 0, 0, 0, 0, false, 1001},
      {"Major6", newBlock(hdr(6, 0, 0x01, 0)), 0, 12, 41, 1, sz, 0x0241, 0, ATTR_NF_A0, 0, 0, 0, 0, 0, false, 1001},
      {"ApiObjectDependentPartCleared", newBlock(api), 0, 12, 41, 2, sz, 0x0241, 0, 0, 0, 0, 41, 5, 1, false, 0},
      {"OtherOsDependentPartCleared", newBlock(other), 0, 3, 41, 1, sz, 0x0241, 0, 0, 0, 0, 41, 5, 1, false, 0},
      {"OldMajor1", oldBlock(1), 0, 12, 7, 1, 0x12345678, 0x0249, 0, 0, 0, 0, 0, 0, 0, true, 77},
      {"OldMajor2", oldBlock(2), 0, 12, 7, 1, 0x12345678, 0x0249, 0, 0, 0, 0, 0, 0, 0, true, 77},
      {"Major12NewerHeader", v12, 122, 12, 41, 1, sz, 0xFFFF, 0, ATTR_NF_A0, 0, 0, 0, 0, 0, false, 0},
      {"Major12TooShortForItsFields", v12short, 122, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, false, 0},
      {"Major0", newBlock(hdr(0, 0, 0, 0)), 122, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, false, 0},
      {"Major3", newBlock(hdr(3, 0, 0, 0)), 122, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, false, 0},
      {"Major4", newBlock(hdr(4, 0, 0, 0)), 122, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, false, 0},
      {"DependentPartPastTheBlock", truncated, 122, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, false, 0},
      {"HeaderCutShort", Bytes(truncated.begin(), truncated.begin() + 21), 122, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
       false, 0},
      {"OldDependentPartPastTheBlock", prefix(oldBlock(1), 30), 122, 0, 0, 0, 0, 0, 0,
       0, 0, 0, 0, 0, 0, false, 0},
  };
}

class NetToAttribRows : public ::testing::TestWithParam<AttrCase> {};

TEST_P(NetToAttribRows, Decodes) {
  const AttrCase& c = GetParam();
  Attrib a;
  // Zeroed first, so a zero expected by a refused row also covers a field that the decoder leaves
  // alone.
  memset(&a, 0, sizeof a);
  EXPECT_EQ(NetToAttrib(&a, c.block.data(), static_cast<unsigned>(c.block.size())), c.rc);
  EXPECT_EQ(a.os, c.os);
  EXPECT_EQ(a.fsType, c.fs);
  EXPECT_EQ(a.client, c.client);
  EXPECT_EQ(a.size, c.size);
  EXPECT_EQ(a.type, c.type);
  EXPECT_EQ(a.dataFlags, c.dataFlags);
  EXPECT_EQ(a.netFlags, c.netFlags);
  EXPECT_EQ(a.migrState, c.migr);
  EXPECT_EQ(a.encrAlg, c.encrAlg);
  EXPECT_EQ(a.build, c.build);
  EXPECT_EQ(a.mod, c.mod);
  EXPECT_EQ(a.attrOnly, c.attrOnly);
  EXPECT_EQ((a.status & ATTR_STATUS_OLDFMT) != 0, c.oldFmt);
  EXPECT_EQ(a.dep.uid, c.uid);
}

INSTANTIATE_TEST_SUITE_P(Rows, NetToAttribRows, ::testing::ValuesIn(attrCases()),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(NetToAttrib, NoBlock) {
  Attrib a{};
  EXPECT_EQ(NetToAttrib(&a, nullptr, 0), 122);
}

TEST(NetToAttrib, GuiClientTreatsApiBlockAsUnknown) {
  clientOptions* saved = optionsP;
  clientOptions gui(ctGUIBackup);
  // The result depends on the client options behind this global pointer. gui lives on the stack,
  // so the pointer is put back before the test returns.
  optionsP = &gui;
  Hdr h = hdr(11, 9, 0, 0);
  h.client = 2;
  Bytes b = newBlock(h);
  Attrib a{};
  EXPECT_EQ(NetToAttrib(&a, b.data(), static_cast<unsigned>(b.size())), 122);
  // The return code is the same as for a newer block, but without its marker in type, so a caller
  // can tell the two apart.
  EXPECT_NE(a.type, NA_TYPE_UNKNOWN_FORMAT);
  optionsP = saved;
}

// ---- The API library's view ------------------------------------------------

struct ApiCase {
  const char* name;
  Bytes block;
  uint16_t capacity;
  int rc;
  Bytes copied;
  uint64_t estimate;
  // For compressed, 1 is yes, 2 is no, and 0 goes with a version from which the flag is not
  // decoded. In encryptType 0x81 is DES and 0x82 AES-128; 0x40 is added for a client key, hence
  // 0xC2.
  uint8_t compressed, encryptType, clientDedup;
};

// announce is stored apart from the payload, so a block can claim more bytes than it has.
Bytes raw(unsigned char maj, unsigned announce, const Bytes& payload) {
  Bytes b = {maj, 0, 0, 0};
  SetTwo(b.data() + 2, static_cast<unsigned short>(announce));
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

std::vector<ApiCase> apiCases() {
  Hdr a7 = hdr(7, 9, 0xA0, 0x03);
  a7.client = 2;
  Hdr a9 = hdr(9, 9, 0x80, 0x10);
  a9.client = 3;
  Hdr a5 = hdr(5, 0, 0xA0, 0);
  a5.client = 2;
  Hdr ba = hdr(11, 9, 0, 0);
  Bytes p = {1, 2, 3, 4, 5};
  // A raw block that announces 6 bytes and holds 5 is malformed, 122; one that holds its 5 but
  // meets a buffer of 4 gives 136. Major 0x83 has the top bit set and is negative as a signed
  // byte, so a test for small majors alone would take it for a raw block.
  return {
      {"RawMajor3", raw(3, 5, p), 16, 0, p, 0, 0, 0, 0},
      {"RawAnnouncesMoreThanTheBlock", raw(4, 6, p), 16, 122, {}, 0, 0, 0, 0},
      {"RawLargerThanTheBuffer", raw(3, 5, p), 4, 136, {}, 0, 0, 0, 0},
      {"Major7CompressedClientKeyAes128", newBlock(a7, p), 16, 0, p, 0x100000002ull, 1, 0xC2, 0},
      {"Major9DesClientDedup", newBlock(a9, p), 16, 0, p, 0x100000002ull, 2, 0x81, 1},
      {"Major5NoFlags", newBlock(a5, p), 16, 0, p, 0x100000002ull, 0, 0, 0},
      {"BackupClientBlockRefused", newBlock(ba, p), 16, 122, {}, 0, 0, 0, 0},
      {"Major2Refused", oldBlock(2), 64, 122, {}, 0, 0, 0, 0},
      {"NegativeMajorRefused", raw(0x83, 5, p), 16, 122, {}, 0, 0, 0, 0},
      {"DependentPartPastTheBlock", prefix(newBlock(a7, p), 24), 16, 122, {}, 0, 0,
       0, 0},
  };
}

class ApiNetToAttribRows : public ::testing::TestWithParam<ApiCase> {};

TEST_P(ApiNetToAttribRows, Decodes) {
  const ApiCase& c = GetParam();
  // Eight guard bytes follow the announced capacity, so a write one byte too far stays inside the
  // vector and changes the 0xEE checked below.
  Bytes buf(c.capacity + 8, 0xEE);
  ApiReturnAttrib r{};
  r.objInfo = buf.data();
  r.objInfoSize = c.capacity;
  EXPECT_EQ(ApiNetToAttrib(&r, c.block.data(), static_cast<unsigned>(c.block.size())), c.rc);
  // The length and the copied bytes are compared only after success; the remaining fields are
  // compared in both cases, and the refused rows expect zeros in them.
  if (c.rc == 0) {
    ASSERT_EQ(r.objInfoLength, c.copied.size());
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + r.objInfoLength), c.copied);
  }
  EXPECT_EQ(buf[c.capacity], 0xEE) << "written past the caller's buffer";
  EXPECT_EQ(r.sizeEstimate, c.estimate);
  EXPECT_EQ(r.compressed, c.compressed);
  EXPECT_EQ(r.encryptType, c.encryptType);
  EXPECT_EQ(r.clientDedup, c.clientDedup);
}

INSTANTIATE_TEST_SUITE_P(Rows, ApiNetToAttribRows, ::testing::ValuesIn(apiCases()),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(CnvtName, UpperCasesOs14AndLeavesApiObjects) {
  Bytes b = newBlock(hdr(11, 9, 0, 0));
  char hl[16] = "/Home", ll[16] = "/a.Txt";
  // Both names are changed in place for os 14. With 2 as the last argument they keep their case
  // even then, although the block is the same one, so that argument decides and not the client
  // recorded in the block.
  CnvtName(b.data(), static_cast<unsigned>(b.size()), hl, ll, 14, 1);
  EXPECT_STREQ(hl, "/HOME");
  EXPECT_STREQ(ll, "/A.TXT");
  char hl2[16] = "/Home", ll2[16] = "/a.Txt";
  CnvtName(b.data(), static_cast<unsigned>(b.size()), hl2, ll2, 14, 2);
  EXPECT_STREQ(hl2, "/Home");
  CnvtName(b.data(), static_cast<unsigned>(b.size()), hl2, ll2, 12, 1);  // case-sensitive here
  EXPECT_STREQ(ll2, "/a.Txt");
}

TEST(GetMediaClassName, Table) {
  EXPECT_STREQ(GetMediaClassName(0x10), "fixed");
  EXPECT_STREQ(GetMediaClassName(0x20), "library");
  EXPECT_STREQ(GetMediaClassName(0x30), "network");
  EXPECT_STREQ(GetMediaClassName(0x40), "shelf");
  EXPECT_STREQ(GetMediaClassName(0x50), "offsite");
  EXPECT_STREQ(GetMediaClassName(0xF0), "unavailable");
  EXPECT_STREQ(GetMediaClassName(0x11), "UNKNOWN");
}

// ---- Response streams ------------------------------------------------------

// A verb of fixed length `fixed` (short header unless ext) with variable fields
// appended to the data area in the order they are added.
struct VerbB {
  Bytes b;
  unsigned fixed;
  unsigned code;
  // The vector starts as the zeroed fixed part. u8, u32 and date write into it by position and do
  // not extend it, so their positions have to stay below fixed.
  VerbB(unsigned code_, unsigned fixed_) : b(fixed_, 0), fixed(fixed_), code(code_) {}
  VerbB& u8(unsigned at, unsigned v) { b[at] = static_cast<unsigned char>(v); return *this; }
  VerbB& u32(unsigned at, uint32_t v) { SetFour(b.data() + at, v); return *this; }
  // Offsets in a descriptor count from the end of the fixed part, so the current size minus fixed
  // is where the next field lands: after a first field of 3 bytes the second gets offset 3. The
  // descriptor is written before the insertion, since that changes the size.
  VerbB& field(unsigned at, const Bytes& d) {
    SetVchar(b.data() + at, static_cast<unsigned>(b.size() - fixed), static_cast<unsigned>(d.size()));
    b.insert(b.end(), d.begin(), d.end());
    return *this;
  }
  VerbB& text(unsigned at, const std::string& s) { return field(at, Bytes(s.begin(), s.end())); }
  // Seven bytes in all: a two-byte year and one byte for each of the other parts.
  VerbB& date(unsigned at, unsigned y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s) {
    SetTwo(b.data() + at, static_cast<unsigned short>(y));
    b[at + 2] = static_cast<unsigned char>(mo);
    b[at + 3] = static_cast<unsigned char>(d);
    b[at + 4] = static_cast<unsigned char>(h);
    b[at + 5] = static_cast<unsigned char>(mi);
    b[at + 6] = static_cast<unsigned char>(s);
    return *this;
  }
  // Called last, because the header carries the total length. It overwrites the first four bytes,
  // which is why the fixed fields begin at 4.
  Bytes done() {
    SetVerbHdr(b.data(), code, static_cast<unsigned>(b.size()));
    return b;
  }
};

// After vote 1 the backup reader reports 121, the normal end; after vote 2 the reason itself
// becomes the return code.
Bytes endTxn(unsigned vote, unsigned reason) {
  Bytes b(6, 0);
  SetVerbHdr(b.data(), 19, 6);
  b[4] = static_cast<unsigned char>(vote);
  b[5] = static_cast<unsigned char>(reason);
  return b;
}

// Plays the verbs queued in its script, one for each receive, and records what is sent.
class ScriptSess : public FakeSess {
 public:
  std::deque<Bytes> in;
  // Owns the verb handed out last. The next receive replaces it, so a pointer into a verb holds
  // for one receive only.
  Bytes cur;
  std::vector<Bytes> sent;
  unsigned char sendBuf[4096];
  bool groupsCap = true;
  int sessRecvVerb(unsigned char** verb) override {
    // An empty script acts as a failed receive; 999 lets a test tell it from the codes the readers
    // produce themselves.
    if (in.empty()) return 999;
    cur = in.front();
    in.pop_front();
    cur.resize(cur.size() + 8, 0xEE);  // bytes after the verb are not its own
    *verb = cur.data();
    return 0;
  }
  bool sessTestFuncMap(int f) override { return f == 29 && groupsCap; }
  cliType_t sessGetClientType() override { return ctCLBackup; }
  unsigned char* sessGetBufferP() override { return sendBuf; }
  // Copies the verb by its announced length, because sessGetBufferP hands out the same buffer each
  // time and a later verb would overwrite it.
  int sessSendVerb(unsigned char* v) override {
    sent.emplace_back(v, v + GetVerbLen(v));
    return 0;
  }
};

// BackQryResp (data at 66) of one object.
Bytes backQryResp(const std::string& hl, const std::string& ll, const Bytes& objInfo) {
  // Each descriptor takes four bytes, the last one ending at 66. The object id is split into 0x11
  // at 29 and 0x22 at 33; the restore order has just two words here, at 37 and 41.
  return VerbB(14, 66)
      .u32(4, 7)
      .u8(8, 1)
      .text(9, hl)
      .text(13, ll)
      .u32(17, 3)
      .u32(21, 5)
      .text(25, "owner")
      .u32(29, 0x11)
      .u32(33, 0x22)
      .u32(37, 0xA1)
      .u32(41, 0xA2)
      .u8(45, 0x20)
      .u8(46, 1)
      .date(47, 2020, 1, 2, 3, 4, 5)
      .date(54, 2021, 6, 7, 8, 9, 10)
      .u8(61, 1)
      .field(62, objInfo)
      .done();
}

// BackQryRespEnhanced3 (data at 131); groups as 9-byte wire entries.
Bytes backEnh3(const std::string& hl, const std::string& ll, const Bytes& objInfo, const Bytes& groups,
               unsigned objType = 1, unsigned groupType = 0, const Bytes& baseObjInfo = {}) {
  // This form is longer: five words of restore order from 37, a second set for the base object
  // from 87, and the group's object id at 79 and 83. The object's own id is 0 and 0x99. Fields are
  // added in the order of their descriptors, so the base block lies before the groups in the data
  // area.
  VerbB v(77, 131);
  v.u32(4, 9).u8(8, objType).text(9, hl).text(13, ll).u32(17, 3).u32(21, 5).text(25, "");
  v.u32(29, 0).u32(33, 0x99);
  for (unsigned i = 0; i < 5; i++) v.u32(37 + 4 * i, 10 + i);
  v.u8(57, 0x30).u8(58, 2).date(59, 2020, 1, 2, 3, 4, 5).date(66, 2030, 1, 1, 0, 0, 0).u8(73, 1);
  v.field(74, objInfo);
  v.u8(78, groupType).u32(79, 0xAB).u32(83, 0xCD);
  for (unsigned i = 0; i < 5; i++) v.u32(87 + 4 * i, 20 + i);
  v.field(107, baseObjInfo).u8(111, 1).u8(112, 0).field(113, groups);
  return v.done();
}

// A caller's buffers for one reader. cs, leader and media start at values that the answers in
// these tests do not yield, so an untouched output shows.
struct Out {
  uint32_t fsId = 0;
  // Room for the longest accepted name of 6000 bytes and its terminator. ll is much smaller, and
  // NameLongerThanItsBuffer exceeds it with 701 characters.
  char hl[6002] = {};
  char ll[600] = {};
  Attrib a{}, base{};
  ServerAttrib s{};
  int cs = -1, leader = -1;
  unsigned char media = 0xEE;
  int back(ScriptSess& ss, unsigned char* payload = nullptr, int16_t* plen = nullptr, int wantGroups = 1) {
    return cuGetBackQryResp(&ss, &fsId, hl, sizeof hl, ll, sizeof ll, &a, &base, &s, 0, &cs, &leader, wantGroups, 0,
                            payload, plen, &media);
  }
  // The reader allocates the group list and the caller frees it; doing it here also covers a test
  // that an ASSERT leaves early.
  ~Out() {
    if (s.groupList) ZORFREE(s.groupList);
  }
};

TEST(BackQryResp, OneEntryThenEnd) {
  ScriptSess ss;
  ss.in.push_back(backQryResp("/home/", "u/a.txt", newBlock(hdr(11, 9, 0x20, 0))));
  ss.in.push_back(endTxn(1, 0));
  Out o;
  ASSERT_EQ(o.back(ss), 0);
  EXPECT_EQ(o.fsId, 7u);
  // The delimiter that ends hl on the wire comes back at the front of ll.
  EXPECT_STREQ(o.hl, "/home");
  EXPECT_STREQ(o.ll, "/u/a.txt");
  EXPECT_EQ(o.media, 0x20);
  EXPECT_EQ(o.s.objId, 0x1100000022ull);
  EXPECT_EQ(o.s.objState, 1);
  EXPECT_EQ(o.s.objType, 1);
  // The two words go to the end of the five, with zeros in front, so short and long restore orders
  // share one layout.
  const uint32_t ro[5] = {0, 0, 0, 0xA1, 0xA2};
  EXPECT_EQ(memcmp(o.s.restoreOrder.part, ro, sizeof ro), 0);
  EXPECT_EQ(GetTwo(o.s.insDate.year), 2020);
  EXPECT_EQ(GetTwo(o.s.expDate.year), 2021);
  EXPECT_EQ(o.a.cgNum, 3u);
  EXPECT_EQ(o.a.mcNum, 5u);
  EXPECT_EQ(o.a.insDateBits, 3);
  EXPECT_EQ(o.a.insDate.sec, 5);
  EXPECT_EQ(o.a.size, 0x100000002ull);
  EXPECT_EQ(o.a.dataFlags, ATTR_DF_COMPRESSED);
  EXPECT_EQ(o.a.dep.uid, 1001u);
  EXPECT_EQ(o.cs, 1);
  EXPECT_EQ(o.back(ss), 121);
}

TEST(BackQryResp, NameOf6000BytesAcceptedAnd6001Skipped) {
  ScriptSess ss;
  // One slash plus 6000 letters is one byte over. The reader drops this entry and goes on
  // receiving, so a single call takes both verbs off the script.
  const std::string n6001 = "/" + std::string(6000, 'b');
  const std::string n6000 = "/" + std::string(5999, 'a');
  ss.in.push_back(backQryResp(n6001, "/x", newBlock(hdr(11, 9, 0, 0))));
  ss.in.push_back(backQryResp(n6000, "/y", newBlock(hdr(11, 9, 0, 0))));
  Out o;
  ASSERT_EQ(o.back(ss), 0);
  EXPECT_EQ(strlen(o.hl), 6000u);
  EXPECT_EQ(o.hl[1], 'a');
  EXPECT_STREQ(o.ll, "/y");
  EXPECT_TRUE(ss.in.empty());
}

TEST(BackQryResp, BlockFormats) {
  ScriptSess ss;
  ss.in.push_back(backQryResp("/d", "/skipped", newBlock(hdr(4, 0, 0, 0))));     // skipped
  // Parentheses, not braces: ten bytes of value 11, so the block claims major 11 but ends inside
  // its header.
  ss.in.push_back(backQryResp("/d", "/short", Bytes(10, 11)));                    // too short: skipped
  ss.in.push_back(backQryResp("/d", "/newer", newBlock(hdr(12, 0, 0, 0))));      // decoded as newer
  Out o;
  // The newer block comes back with 0 even though NetToAttrib answers 122 for it; the caller
  // recognises it by the type.
  ASSERT_EQ(o.back(ss), 0);
  EXPECT_STREQ(o.ll, "/newer");
  EXPECT_EQ(o.a.type, NA_TYPE_UNKNOWN_FORMAT);
  EXPECT_EQ(o.a.netFlags & ATTR_NF_A0, ATTR_NF_A0);
  EXPECT_EQ(o.a.size, 0x100000002ull);
}

TEST(BackQryResp, EndTxnAndOtherVerbs) {
  struct Row {
    const char* name;
    Bytes verb;
    int rc;
  };
  Bytes other(8, 0);
  SetVerbHdr(other.data(), 0x31, 8);
  // The header announces the true length, here and in shortEnd. 40 falls short of the fixed 66,
  // and 5 leaves out the reason byte, so the reader has to compare the length before it touches
  // the fields.
  Bytes shortFixed(40, 0);
  SetVerbHdr(shortFixed.data(), 14, 40);
  Bytes shortEnd(5, 0);
  SetVerbHdr(shortEnd.data(), 19, 5);
  const Row rows[] = {
      {"NormalEnd", endTxn(1, 0), 121},
      {"AbortReason2", endTxn(2, 2), 2},
      {"AbortReason41", endTxn(2, 41), 41},
      {"OtherVerb", other, 136},
      {"FixedPartCutShort", shortFixed, 136},
      {"EndTxnCutShort", shortEnd, 136},
  };
  for (const Row& r : rows) {
    ScriptSess ss;
    ss.in.push_back(r.verb);
    Out o;
    EXPECT_EQ(o.back(ss), r.rc) << r.name;
  }
  ScriptSess ss;
  Out o;
  EXPECT_EQ(o.back(ss), 999) << "a failed receive is returned";
}

TEST(BackQryResp, FieldOutsideTheVerb) {
  Bytes v = backQryResp("/d", "/f", newBlock(hdr(11, 9, 0, 0)));
  SetTwo(v.data() + 62, 0x7000);  // objInfo offset past the end
  ScriptSess ss;
  ss.in.push_back(v);
  Out o;
  EXPECT_EQ(o.back(ss), 136);
  Bytes w = backQryResp("/d", "/f", newBlock(hdr(11, 9, 0, 0)));
  // Position 11 is the length half of the descriptor at 9. A field that leaves the verb gives 136,
  // unlike a name over 6000 bytes, which is skipped.
  SetTwo(w.data() + 11, 600);  // hl longer than the verb
  ss.in.push_back(w);
  EXPECT_EQ(o.back(ss), 136);
}

TEST(BackQryResp, NameLongerThanItsBuffer) {
  ScriptSess ss;
  // 701 characters are a valid field of the verb but do not fit the caller's 600 bytes, and that
  // is reported, not skipped.
  ss.in.push_back(backQryResp("/d", "/" + std::string(700, 'x'), newBlock(hdr(11, 9, 0, 0))));
  Out o;
  EXPECT_EQ(o.back(ss), 136);
}

TEST(BackQryRespEnhanced3, GroupsPayloadAndRestoreOrder) {
  // 20 / 9 gives two entries. Each is a type byte followed by the high and the low half of an
  // object id.
  Bytes groups(20, 0);  // two entries and two bytes that are ignored
  groups[0] = 4;
  SetFour(groups.data() + 1, 1);
  SetFour(groups.data() + 5, 2);
  groups[9] = 5;
  SetFour(groups.data() + 10, 3);
  SetFour(groups.data() + 14, 4);
  Bytes block = newBlock(hdr(11, 9, 0, 0));
  ScriptSess ss;
  ss.in.push_back(backEnh3("/fs/", "dir/f", block, groups));
  Out o;
  unsigned char payload[200];
  // Holds the buffer's size on the way in and the payload's length on the way out.
  int16_t plen = sizeof payload;
  ASSERT_EQ(o.back(ss, payload, &plen), 0);
  EXPECT_EQ(o.media, 0x30);
  EXPECT_EQ(o.s.objState, 2);
  EXPECT_EQ(o.leader, 1);
  EXPECT_EQ(o.s.groupObjId, 0xAB000000CDull);
  const uint32_t ro[5] = {10, 11, 12, 13, 14};
  EXPECT_EQ(memcmp(o.s.restoreOrder.part, ro, sizeof ro), 0);
  ASSERT_EQ(o.s.groupCount, 2);
  EXPECT_EQ(o.s.groupList[0].groupType, 4);
  EXPECT_EQ(o.s.groupList[0].objId, 0x100000002ull);
  EXPECT_EQ(o.s.groupList[1].groupType, 5);
  EXPECT_EQ(o.s.groupList[1].objId, 0x300000004ull);
  // The payload is what follows the block's 22-byte header.
  ASSERT_EQ(plen, static_cast<int16_t>(block.size() - 22));
  EXPECT_EQ(memcmp(payload, block.data() + 22, plen), 0);
}

TEST(BackQryRespEnhanced3, EntryTraceGivesTheObjInfoSizes) {
  TestTempDir dir("curesp");
  const Bytes block = newBlock(hdr(11, 9, 0, 0));
  std::string text;
  {
    TraceCapture trace(dir.path() + "/verbinfo.trc", "VERBINFO");
    ScriptSess ss;
    ss.in.push_back(backEnh3("/fs/", "f", block, {}));
    Out o;
    unsigned char payload[200];
    int16_t plen = sizeof payload;
    ASSERT_EQ(o.back(ss, payload, &plen), 0);
    text = trace.stop();
  }
  const std::string max = "           maximum objInfoSize supported: 1536\n";
  const std::string size = "           objInfoSize: " + std::to_string(block.size()) + "\n";
  ASSERT_NE(text.find(max), std::string::npos) << text;
  // The search starts at the first line's position, so the two lines must also come in this order.
  EXPECT_NE(text.find(size, text.find(max)), std::string::npos) << text;
}

// The entry trace with the catalogue's texts: the backup and archive answers name the
// entry, its names, its policy and its object; an active version names no object.
// The client's catalogue in English for the life of the object.
struct ClientCatalogue {
  ClientCatalogue() {
    setenv("LANG", "C", 1);
    // LC_ALL and LC_MESSAGES take precedence over LANG, so both are removed for the LANG set above
    // to count.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    zorLocale[0] = '\0';
    // The global object is created before nlinit runs; the destructor undoes the two steps in
    // reverse order.
    newDefaultNlsGlobalObject();
    nlsReturnInfo_t info{};
    // The result goes to ok, as the ASSERT macros of gtest cannot be used in a constructor; the
    // tests assert it before they compare message texts.
    ok = nlinit("en_US", 10, ZOR_NLS_DIR, ctCLBackup, 0, 0, 0, &info, "zorclientV3.cat") == 0;
  }
  ~ClientCatalogue() {
    nlterm();
    destroyNlsGlobalObject();
  }
  bool ok = false;
};

TEST(BackQryResp, EntryTraceGivesTheEntryInCatalogueMessages) {
  ClientCatalogue catalogue;
  ASSERT_TRUE(catalogue.ok);
  TestTempDir dir("curespcat");
  auto active = VerbB(97, 36)
                    .text(4, "/h/")
                    .text(8, "x")
                    .u32(12, 8)
                    .u32(16, 9)
                    .text(20, "")
                    .date(24, 2022, 2, 3, 4, 5, 6)
                    .field(32, newBlock(hdr(11, 9, 0, 0)))
                    .done();
  struct Row {
    const char* name;
    Bytes verb;
    std::vector<std::string> lines;
    const char* absent;
  } const rows[] = {
      {"BackQryRespEnhanced3", backEnh3("/fs/", "f", newBlock(hdr(11, 9, 0, 0)), {}),
       {"cuGetBackQryResp: an entry of the query answer was received.\n",
        "The entry is in file space 9, hl '/fs', ll '/f'.\n",
        "The entry's management class is 5, its copy group 3.\n",
        "The entry's object type is 1, its state 2, its object id 0.153.\n",
        "           maximum objInfoSize supported: 1536\n"},
       "an active backup version"},
      {"BackActiveQryResp", active,
       {"cuGetBackQryResp: an active backup version was received.\n",
        "The entry is in file space 55, hl '/h', ll '/x'.\n",
        "The entry's management class is 9, its copy group 8.\n"},
       "object type is"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::string text;
    {
      TraceCapture trace(dir.path() + "/" + r.name + ".trc", "VERBINFO");
      ScriptSess ss;
      ss.in.push_back(r.verb);
      Out o;
      // The active verb carries no file space, so the 55 set here is what its trace shows. In the
      // enhanced form the verb's own 9 replaces it.
      o.fsId = 55;
      ASSERT_EQ(o.back(ss), 0);
      text = trace.stop();
    }
    // The object id is printed as its two halves in decimal: 0 and 0x99 give 0.153.
    EXPECT_EQ(testInOrder(text, r.lines), "") << text;
    EXPECT_EQ(text.find(r.absent), std::string::npos) << text;
  }
}

TEST(BackQryRespEnhanced3, GroupsOnlyWithCapabilityAndRequest) {
  // Nine bytes are exactly one entry, so the count is 1 when both conditions hold and 0 in the
  // other three cases.
  Bytes groups(9, 1);
  for (int cap = 0; cap < 2; cap++)
    for (int want = 0; want < 2; want++) {
      ScriptSess ss;
      ss.groupsCap = cap;
      ss.in.push_back(backEnh3("/fs/", "f", newBlock(hdr(11, 9, 0, 0)), groups));
      Out o;
      ASSERT_EQ(o.back(ss, nullptr, nullptr, want), 0);
      EXPECT_EQ(o.s.groupCount, cap && want ? 1 : 0) << cap << want;
    }
}

TEST(BackQryRespEnhanced3, GroupFieldOutsideTheVerb) {
  Bytes v = backEnh3("/fs/", "f", newBlock(hdr(11, 9, 0, 0)), Bytes(18, 1));
  // Position 115 is the length half of the descriptor at 113. The failed call must leave the list
  // null, so that the caller has nothing to free.
  SetTwo(v.data() + 115, 400);  // groupInfo announces more than the verb holds
  ScriptSess ss;
  ss.in.push_back(v);
  Out o;
  EXPECT_EQ(o.back(ss), 136);
  EXPECT_EQ(o.s.groupList, nullptr);
}

TEST(BackQryRespEnhanced3, PayloadBufferAndShortObjInfo) {
  Bytes block = newBlock(hdr(11, 9, 0, 0));
  {
    ScriptSess ss;
    ss.in.push_back(backEnh3("/fs/", "f", block, {}));
    Out o;
    unsigned char payload[200];
    int16_t plen = 100;  // smaller than the 114-byte payload
    EXPECT_EQ(o.back(ss, payload, &plen), 136);
  }
  {
    ScriptSess ss;
    // 21 bytes end one short of the header, so there is no payload to give and the call fails. In
    // BlockFormats, where no payload buffer is passed, a block that is too short is merely
    // skipped.
    ss.in.push_back(backEnh3("/fs/", "f", Bytes(block.begin(), block.begin() + 21), {}));
    Out o;
    unsigned char payload[200];
    int16_t plen = sizeof payload;
    EXPECT_EQ(o.back(ss, payload, &plen), 136);
  }
}

TEST(BackQryRespEnhanced3, SubFileDeltaConvertsTheBase) {
  Hdr bh = hdr(11, 9, 0, 0);
  bh.sizeLo = 99;
  ScriptSess ss;
  // Object type 9 with group type 1 has the base block converted as well. Its low size half is 99,
  // or 0x63, which tells it from the main block's 2. The base also receives the entry's management
  // class, while the year of its insertion date stays zero.
  ss.in.push_back(backEnh3("/fs/", "f", newBlock(hdr(11, 9, 0, 0)), {}, 9, 1, newBlock(bh)));
  Out o;
  ASSERT_EQ(o.back(ss), 0);
  EXPECT_EQ(o.s.groupType, 1);
  const uint32_t bro[5] = {20, 21, 22, 23, 24};
  EXPECT_EQ(memcmp(o.s.baseRestoreOrder.part, bro, sizeof bro), 0);
  EXPECT_EQ(o.base.size, 0x100000063ull);
  EXPECT_EQ(o.base.mcNum, 5u);
  EXPECT_EQ(o.base.insDateBits, 3);
  EXPECT_EQ(GetTwo(o.base.insDate.year), 0);
}

TEST(BackQryRespEnhanced3, VersionSuffixUnderTestFlag) {
  TEST_GETALLVERSIONS.on = 1;
  ScriptSess ss;
  ss.in.push_back(backEnh3("/", "a.txt", newBlock(hdr(11, 9, 0, 0)), {}));
  Out o;
  int rc = o.back(ss);
  // Reset before the ASSERT, which would otherwise leave the test with the flag still on for those
  // that follow.
  TEST_GETALLVERSIONS.on = 0;
  ASSERT_EQ(rc, 0);
  // The suffix is the insertion date and time as fourteen digits, and the extension is repeated
  // behind it.
  EXPECT_STREQ(o.ll, "/a.txt-SM[20200102030405].txt");
}

TEST(BackActiveQryResp, NoServerFactsAndSkipsUnknownBlocks) {
  auto active = [](const std::string& ll, const Bytes& block) {
    return VerbB(97, 36)
        .text(4, "/h/")
        .text(8, ll)
        .u32(12, 8)
        .u32(16, 9)
        .text(20, "")
        .date(24, 2022, 2, 3, 4, 5, 6)
        .field(32, block)
        .done();
  };
  ScriptSess ss;
  // A newer block is skipped in this form, while BackQryResp returns it with the unknown type. One
  // call therefore consumes both verbs.
  ss.in.push_back(active("newer", newBlock(hdr(12, 0, 0, 0))));  // 20727: skipped
  ss.in.push_back(active("x", newBlock(hdr(11, 9, 0, 0))));
  Out o;
  o.fsId = 55;
  ASSERT_EQ(o.back(ss), 0);
  EXPECT_STREQ(o.ll, "/x");
  EXPECT_EQ(o.fsId, 55u);
  // The verb has no media class, and the reader writes 0 over the 0xEE. The file space, missing as
  // well, keeps the caller's value instead.
  EXPECT_EQ(o.media, 0);
  EXPECT_EQ(o.s.objId, 0u);
  EXPECT_EQ(o.a.cgNum, 8u);
  EXPECT_EQ(GetTwo(o.a.insDate.year), 2022);
}

Bytes archEnh2(const std::string& ll, const Bytes& block) {
  VerbB v(195, 97);
  // hl ends in the delimiter and ll starts without one, so the reader has to move it between the
  // two.
  v.u32(4, 3).u8(8, 1).text(9, "/a/").text(13, ll).u32(17, 1).u32(21, 2).text(25, "me");
  v.u32(29, 5).u32(33, 6);
  for (unsigned i = 0; i < 5; i++) v.u32(37 + 4 * i, i + 1);
  v.u8(57, 0x40).date(58, 2019, 9, 8, 7, 6, 5).date(65, 2029, 1, 1, 1, 1, 1).text(72, "my archive");
  v.u8(76, 1).field(77, block).u8(81, 1).u8(82, 1);
  return v.done();
}

TEST(ArchQryResp, Enhanced2WithDescription) {
  ScriptSess ss;
  ss.in.push_back(archEnh2("b", newBlock(hdr(11, 9, 0, 0))));
  ss.in.push_back(endTxn(2, 7));
  uint32_t fsId = 0;
  char hl[64], ll[64], descr[64];
  Attrib a{};
  ServerAttrib s{};
  unsigned char media = 0;
  ASSERT_EQ(cuGetArchQryResp(&ss, &fsId, hl, sizeof hl, ll, sizeof ll, &a, &s, descr, sizeof descr, 0, 0, &media), 0);
  EXPECT_EQ(fsId, 3u);
  EXPECT_STREQ(hl, "/a");
  EXPECT_STREQ(ll, "/b");
  EXPECT_STREQ(descr, "my archive");
  EXPECT_EQ(media, 0x40);
  EXPECT_EQ(s.objState, 1);
  EXPECT_EQ(s.retentionInitiated, 1);
  EXPECT_EQ(s.objHeld, 1);
  EXPECT_EQ(s.objId, 0x500000006ull);
  EXPECT_EQ(GetTwo(s.insDate.year), 2019);
  EXPECT_EQ(cuGetArchQryResp(&ss, &fsId, hl, sizeof hl, ll, sizeof ll, &a, &s, descr, sizeof descr, 0, 0, &media), 7);
}

TEST(ArchQryResp, EntryTraceGivesTheEntryInCatalogueMessages) {
  ClientCatalogue catalogue;
  ASSERT_TRUE(catalogue.ok);
  TestTempDir dir("curesparch");
  std::string text;
  {
    TraceCapture trace(dir.path() + "/arch.trc", "VERBINFO");
    ScriptSess ss;
    ss.in.push_back(archEnh2("b", newBlock(hdr(11, 9, 0, 0))));
    uint32_t fsId = 0;
    char hl[64], ll[64], descr[64];
    Attrib a{};
    ServerAttrib s{};
    ASSERT_EQ(cuGetArchQryResp(&ss, &fsId, hl, sizeof hl, ll, sizeof ll, &a, &s, descr, sizeof descr, 0, 0, nullptr),
              0);
    text = trace.stop();
  }
  EXPECT_EQ(testInOrder(text, {"cuGetArchQryResp: an entry of the query answer was received.\n",
                               "The entry is in file space 3, hl '/a', ll '/b'.\n",
                               "The entry's management class is 2, its copy group 1.\n",
                               "The entry's object type is 1, its state 1, its object id 5.6.\n"}),
            "")
      << text;
}

TEST(ArchQryResp, PlainFormTwoWordRestoreOrder) {
  VerbB v(13, 69);
  v.u32(4, 3).u8(8, 1).text(9, "/a/").text(13, "c").u32(17, 1).u32(21, 2).text(25, "");
  v.u32(29, 0).u32(33, 1).u32(37, 0x77).u32(41, 0x88).u8(45, 0x10).date(46, 2018, 1, 1, 1, 1, 1);
  v.text(60, "").field(65, oldBlock(2));
  ScriptSess ss;
  ss.in.push_back(v.done());
  uint32_t fsId = 0;
  char hl[64], ll[64];
  Attrib a{};
  ServerAttrib s{};
  // This caller wants neither the description nor the media class and passes null for both.
  ASSERT_EQ(cuGetArchQryResp(&ss, &fsId, hl, sizeof hl, ll, sizeof ll, &a, &s, nullptr, 0, 0, 0, nullptr), 0);
  const uint32_t ro[5] = {0, 0, 0, 0x77, 0x88};
  EXPECT_EQ(memcmp(s.restoreOrder.part, ro, sizeof ro), 0);
  EXPECT_TRUE(a.status & ATTR_STATUS_OLDFMT);
  EXPECT_EQ(a.dep.uid, 77u);
}

TEST(PitReconQryResp, ActionOneCarriesNoAttributesAndNewerIsSkipped) {
  auto pit = [](unsigned action, const std::string& ll, const Bytes& block) {
    VerbB v(76, 99);
    v.u8(4, action).text(5, "/p/").text(9, ll).u32(13, 1).u32(17, 2);
    for (unsigned i = 0; i < 5; i++) v.u32(21 + 4 * i, i);
    v.field(41, block).u8(45, 2).u8(46, 0);
    return v.done();
  };
  ScriptSess ss;
  // Action 1 comes with an empty block, which NetToAttrib would refuse. Here the entry is returned
  // all the same, and the attributes stay zero.
  ss.in.push_back(pit(1, "gone", {}));
  ss.in.push_back(pit(0, "newer", newBlock(hdr(12, 0, 0, 0))));
  ss.in.push_back(pit(0, "kept", newBlock(hdr(11, 9, 0, 0))));
  uint32_t fsId = 42;
  char hl[64], ll[64];
  Attrib a{}, base{};
  ServerAttrib s{};
  uint8_t action = 0;
  int cs = 0;
  ASSERT_EQ(cuGetPitReconQryResp(&ss, &fsId, hl, sizeof hl, ll, sizeof ll, &a, &base, &s, &action, 0, &cs, 0), 0);
  EXPECT_EQ(action, 1);
  EXPECT_STREQ(ll, "/gone");
  EXPECT_EQ(a.type, 0);
  ASSERT_EQ(cuGetPitReconQryResp(&ss, &fsId, hl, sizeof hl, ll, sizeof ll, &a, &base, &s, &action, 0, &cs, 0), 0);
  EXPECT_STREQ(ll, "/kept");
  EXPECT_EQ(s.objType, 2);
  EXPECT_EQ(s.objId, 0x100000002ull);
  // The verb holds no file space, so the caller's value survives both calls.
  EXPECT_EQ(fsId, 42u);
}

// ---- Dedup chunk query -----------------------------------------------------

TEST(DedupChunkQry, ByteExact) {
  ScriptSess ss;
  const unsigned char sha[20] = {0xDA, 0x39, 0xA3, 0xEE, 0x5E, 0x6B, 0x4B, 0x0D, 0x32, 0x55,
                                 0xBF, 0xEF, 0x95, 0x60, 0x18, 0x90, 0xAF, 0xD8, 0x07, 0x09};
  ASSERT_EQ(cuDedupChunkQry(&ss, sha, 20, 0x1234, "POOL1"), 0);
  ASSERT_EQ(ss.sent.size(), 1u);
  // The expected bytes are written out by hand and not built with the Set helpers, so a mistake in
  // a helper would show here.
  Bytes want = {0, 0, 8, 0xA5, 0, 0, 0x46, 0, 0, 0, 0, 52,  // header: 27 + 20 + 5
                1, 0, 27,                                     // version, dataOffset
                0, 20, 0, 5,                                  // storagePoolName at 20, 5 bytes
                0, 0, 0x12, 0x34,                             // chunkLength
                0, 0, 0, 20};                                 // SHAvalue at 0, 20 bytes
  // The hash comes first in the data area, although the pool name's descriptor precedes its own.
  want.insert(want.end(), sha, sha + 20);
  want.insert(want.end(), {'P', 'O', 'O', 'L', '1'});
  EXPECT_EQ(ss.sent[0], want);
}

Bytes chunkResp(unsigned found, unsigned dataOffset = 28) {
  // The answer names its own data offset, at 13, so the hash is found through it and not at a
  // fixed place. By default the verb has 28 + 20 = 48 bytes, which puts an offset of 200 outside
  // it.
  Bytes v(dataOffset + 20, 0);
  SetVerbHdrExt(v.data(), 0x4700, static_cast<unsigned>(v.size()));
  v[12] = 1;
  SetTwo(v.data() + 13, static_cast<unsigned short>(dataOffset));
  SetFour(v.data() + 15, 4096);
  SetVchar(v.data() + 19, 0, 20);
  v[23] = static_cast<unsigned char>(found);
  for (unsigned i = 0; i < 20; i++) v[dataOffset + i] = static_cast<unsigned char>(i + 1);
  return v;
}

TEST(DedupChunkQry, Answers) {
  ScriptSess ss;
  ss.in.push_back(chunkResp(1));
  ss.in.push_back(chunkResp(0));
  ss.in.push_back(endTxn(1, 0));
  Bytes bad = chunkResp(1);
  SetTwo(bad.data() + 13, 200);  // data offset past the verb
  ss.in.push_back(bad);
  unsigned char sha[20] = {};
  uint32_t len = 7;
  int found = -1;
  ASSERT_EQ(cuGetDedupChunkQryResp(&ss, sha, sizeof sha, &len, &found), 0);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(len, 4096u);
  EXPECT_EQ(sha[19], 20);
  memset(sha, 0, sizeof sha);
  len = 7;
  // For a chunk that is not stored only found is set; length and hash keep the caller's values,
  // although the verb carries both.
  ASSERT_EQ(cuGetDedupChunkQryResp(&ss, sha, sizeof sha, &len, &found), 0);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(len, 7u);
  EXPECT_EQ(sha[0], 0);
  // The end of the transaction counts as not found, with return code 0, where the query readers
  // give 121.
  ASSERT_EQ(cuGetDedupChunkQryResp(&ss, sha, sizeof sha, &len, &found), 0);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(cuGetDedupChunkQryResp(&ss, sha, sizeof sha, &len, &found), 136);
  EXPECT_EQ(found, 0);
}

// An answer cut anywhere inside its fixed part reads as "not stored", as today, and sets
// nothing else.
TEST(DedupChunkQry, AnswerCutAtEveryLengthOfTheFixedPartIsNotFound) {
  for (unsigned len = VB_EXT_HDR_LEN; len < QR_DEDUPCHUNKQRYRESP_LEN; len++) {
    Bytes v = chunkResp(1);
    v.resize(len);
    // The length in the header is rewritten after the cut, so the verb is consistent in itself and
    // only its fixed part is too short.
    SetFour(v.data() + 8, len);
    ScriptSess ss;
    ss.in.push_back(v);
    unsigned char sha[20] = {};
    uint32_t chunkLen = 7;
    int found = -1;
    EXPECT_EQ(cuGetDedupChunkQryResp(&ss, sha, sizeof sha, &chunkLen, &found), 0) << "cut to " << len;
    EXPECT_EQ(found, 0) << "cut to " << len;
    EXPECT_EQ(chunkLen, 7u) << "cut to " << len;
    EXPECT_EQ(sha[19], 0) << "cut to " << len;
  }
}

}  // namespace

namespace {

TEST(ApiBackQryResp, OneVerbPerCallNothingSkipped) {
  Hdr api = hdr(9, 9, 0xA0, 0x12);
  api.client = 2;
  const Bytes p = {7, 7, 7};
  ScriptSess ss;
  // The base block carries one byte of payload and the main block three, so the lengths show which
  // block went to which output.
  ss.in.push_back(backEnh3("/fs/", "f", newBlock(api, p), Bytes(9, 3), 13, 0, newBlock(api, {1})));
  ss.in.push_back(backQryResp("/d/", "g", newBlock(hdr(11, 9, 0, 0))));  // a backup-client block: 122
  ss.in.push_back(endTxn(2, 9));
  uint32_t fsId = 0;
  char hl[64], ll[64];
  unsigned char buf[32], bbuf[32];
  ApiReturnAttrib a{}, base{};
  a.objInfo = buf;
  a.objInfoSize = sizeof buf;
  base.objInfo = bbuf;
  base.objInfoSize = sizeof bbuf;
  ServerAttrib s{};
  ApiQueryResp q{};
  // Preset to a bit that must not survive: the flags come back as exactly 0x300.
  q.flags = 0x400;
  int leader = 0;
  uint8_t toc = 9;
  ASSERT_EQ(apicuGetBackQryResp(&ss, &fsId, hl, sizeof hl, ll, sizeof ll, &a, &s, &q, 0, &base, &leader, &toc, 1), 0);
  EXPECT_EQ(fsId, 9u);
  EXPECT_EQ(q.mcNum, 5u);
  EXPECT_EQ(q.cgNum, 3u);
  EXPECT_EQ(q.mediaClass, 0x30);
  EXPECT_EQ(q.flags, 0x300u);
  EXPECT_EQ(q.sizeEstimate, 0x100000002ull);
  EXPECT_EQ(a.objInfoLength, 3);
  EXPECT_EQ(a.compressed, 1);
  EXPECT_EQ(a.encryptType, 0x82);
  EXPECT_EQ(a.clientDedup, 1);
  EXPECT_EQ(base.objInfoLength, 1);
  EXPECT_EQ(s.baseRestoreOrder.part[0], 20u);
  EXPECT_EQ(leader, 1);
  EXPECT_EQ(toc, 0);
  ASSERT_EQ(s.groupCount, 1);
  // Freed and cleared by hand because s goes into the following calls again.
  ZORFREE(s.groupList);
  s.groupList = nullptr;
  // The API reader reports an unfit block with 122 instead of going on to the next entry. The verb
  // is used up all the same: the next call meets the EndTxn with reason 9, and the last one finds
  // the script empty.
  EXPECT_EQ(apicuGetBackQryResp(&ss, &fsId, hl, sizeof hl, ll, sizeof ll, &a, &s, &q, 0, &base, &leader, &toc, 1),
            122);
  EXPECT_EQ(apicuGetBackQryResp(&ss, &fsId, hl, sizeof hl, ll, sizeof ll, &a, &s, &q, 0, &base, &leader, &toc, 1), 9);
  EXPECT_EQ(apicuGetBackQryResp(&ss, &fsId, hl, sizeof hl, ll, sizeof ll, &a, &s, &q, 0, &base, &leader, &toc, 1),
            999);
}

TEST(ApiArchQryResp, DescriptionAndOtherVerb) {
  Hdr api = hdr(7, 9, 0, 0);
  api.client = 3;
  ScriptSess ss;
  ss.in.push_back(archEnh2("b", newBlock(api, {})));
  Bytes other(8, 0);
  SetVerbHdr(other.data(), 0x31, 8);
  ss.in.push_back(other);
  uint32_t fsId = 0;
  char hl[64], ll[64], descr[64];
  unsigned char buf[8];
  ApiReturnAttrib a{};
  a.objInfo = buf;
  a.objInfoSize = sizeof buf;
  ServerAttrib s{};
  ApiQueryResp q{};
  ASSERT_EQ(apicuGetArchQryResp(&ss, &fsId, hl, sizeof hl, ll, sizeof ll, &a, &s, descr, sizeof descr, &q, 0), 0);
  EXPECT_STREQ(descr, "my archive");
  // This reader returns the owner through the query structure, which has no separate argument for
  // it.
  EXPECT_STREQ(q.owner, "me");
  EXPECT_EQ(s.objHeld, 1);
  // The compression bit is clear at a version that has it, so the answer is 2 and not 0.
  EXPECT_EQ(a.compressed, 2);
  EXPECT_EQ(apicuGetArchQryResp(&ss, &fsId, hl, sizeof hl, ll, sizeof ll, &a, &s, descr, sizeof descr, &q, 0), 136);
}

}  // namespace

namespace {

Bytes confirmVerb() {
  Bytes b(4, 0);
  SetVerbHdr(b.data(), 9, 4);
  return b;
}

Bytes archDesc(const std::string& d) {
  return VerbB(15, 44).text(4, d).text(8, "/home").u32(12, 4).text(16, "me").date(20, 2023, 3, 4, 5, 6, 7).u8(27, 2)
      .done();
}

TEST(ArchDescQryResp, ConfirmsAndEntries) {
  struct Out {
    char descr[64], fs[64], owner[64];
    uint32_t fsId = 0;
    nfDate ins{};
    uint8_t ver = 0, cs = 9;
    // mode is the reply to a confirm: 1 accepts, sent as 1 in byte 4 of the answer, and 0
    // declines, sent as 2.
    int call(ScriptSess& ss, int mode) {
      return cuGetArchDescQryResp(&ss, descr, sizeof descr, fs, sizeof fs, &fsId, owner, sizeof owner, &ins, &ver,
                                  mode, &cs);
    }
  };
  {
    ScriptSess ss;
    ss.in.push_back(confirmVerb());
    ss.in.push_back(archDesc("monthly"));
    ss.in.push_back(endTxn(1, 0));
    Out o;
    // A single call answers the confirm and reads on to the entry.
    ASSERT_EQ(o.call(ss, 1), 0);
    EXPECT_STREQ(o.descr, "monthly");
    EXPECT_STREQ(o.fs, "/home");
    EXPECT_STREQ(o.owner, "me");
    EXPECT_EQ(o.fsId, 4u);
    EXPECT_EQ(GetTwo(o.ins.year), 2023);
    EXPECT_EQ(o.ver, 2);
    EXPECT_EQ(o.cs, 0);
    ASSERT_EQ(ss.sent.size(), 1u);
    EXPECT_EQ(ss.sent[0][2], 0x0A) << "ConfirmResp";
    EXPECT_EQ(ss.sent[0][4], 1);
    EXPECT_EQ(o.call(ss, 1), 121);
  }
  {
    ScriptSess ss;
    ss.in.push_back(confirmVerb());
    ss.in.push_back(endTxn(1, 0));
    Out o;
    EXPECT_EQ(o.call(ss, 0), 907) << "a declined confirm ends with 907";
    ASSERT_EQ(ss.sent.size(), 1u);
    EXPECT_EQ(ss.sent[0][4], 2);
  }
  {
    ScriptSess ss;
    ss.in.push_back(endTxn(2, 12));
    Out o;
    EXPECT_EQ(o.call(ss, 1), 12);
    EXPECT_EQ(o.cs, 9) << "an aborting end leaves the code-set type";
  }
}

// Every reader, given each of its answers cut at every length between the header and the
// end of the fixed part, answers 136.
TEST(QueryAnswers, CutAtEveryLengthOfTheFixedPart) {
  enum Reader { kBack, kArch, kPit, kApiBack, kApiArch, kDesc };
  // Each row pairs a verb with a reader and the length of its fixed part. EndTxn is listed once
  // for each reader, so that its length check is tried on every reader's path.
  const CutRow rows[] = {
      {"BackQryResp", kBack, VB_BackQryResp, QR_BACKQRYRESP_LEN},
      {"BackQryRespEnhanced2", kBack, VB_BackQryRespEnhanced2, QR_BACKQRYRESPENH2_LEN},
      {"BackQryRespEnhanced3", kBack, VB_BackQryRespEnhanced3, QR_BACKQRYRESPENH3_LEN},
      {"BackActiveQryResp", kBack, VB_BackActiveQryResp, QR_BACKACTIVEQRYRESP_LEN},
      {"BackEndTxn", kBack, VB_EndTxn, QR_ENDTXN_LEN},
      {"ArchQryResp", kArch, VB_ArchQryResp, QR_ARCHQRYRESP_LEN},
      {"ArchQryRespEnhanced2", kArch, VB_ArchQryRespEnhanced2, QR_ARCHQRYRESPENH2_LEN},
      {"ArchEndTxn", kArch, VB_EndTxn, QR_ENDTXN_LEN},
      {"PITReconQryResp", kPit, VB_PITReconQryResp, QR_PITRECONQRYRESP_LEN},
      {"PITReconQryRespEnh", kPit, VB_PITReconQryRespEnh, QR_PITRECONQRYRESPENH_LEN},
      {"PitEndTxn", kPit, VB_EndTxn, QR_ENDTXN_LEN},
      {"ApiBackQryResp", kApiBack, VB_BackQryResp, QR_BACKQRYRESP_LEN},
      {"ApiBackQryRespEnhanced3", kApiBack, VB_BackQryRespEnhanced3, QR_BACKQRYRESPENH3_LEN},
      {"ApiBackActiveQryResp", kApiBack, VB_BackActiveQryResp, QR_BACKACTIVEQRYRESP_LEN},
      {"ApiBackEndTxn", kApiBack, VB_EndTxn, QR_ENDTXN_LEN},
      {"ApiArchQryRespEnhanced2", kApiArch, VB_ArchQryRespEnhanced2, QR_ARCHQRYRESPENH2_LEN},
      {"ApiArchEndTxn", kApiArch, VB_EndTxn, QR_ENDTXN_LEN},
      {"ArchDescQryResp", kDesc, VB_ArchDescQryResp, QR_ARCHDESCQRYRESP_LEN},
      {"ArchDescEndTxn", kDesc, VB_EndTxn, QR_ENDTXN_LEN},
  };
  ForEachCut(rows, [&](const CutRow& r, const Bytes& v, unsigned len) {
    ScriptSess ss;
    ss.in.push_back(v);
    uint32_t fsId = 0;
    char hl[64] = {}, ll[64] = {}, descr[64] = {}, fs[64] = {}, owner[64] = {};
    Attrib a{}, base{};
    ApiReturnAttrib aa{}, ab{};
    ApiQueryResp q{};
    ServerAttrib s{};
    uint8_t action = 0, ver = 0, cs = 0, toc = 0;
    nfDate ins{};
    int sensitive = 0, leader = 0;
    // Starts at 0, so a reader missing from the switch would fail the check for 136.
    int rc = 0;
    switch (r.reader) {
      case kBack:
        rc = cuGetBackQryResp(&ss, &fsId, hl, sizeof hl, ll, sizeof ll, &a, &base, &s, 0, &sensitive, &leader, 1, 0,
                              nullptr, nullptr, nullptr);
        break;
      case kArch:
        rc = cuGetArchQryResp(&ss, &fsId, hl, sizeof hl, ll, sizeof ll, &a, &s, descr, sizeof descr, 0, 0, nullptr);
        break;
      case kPit:
        rc = cuGetPitReconQryResp(&ss, &fsId, hl, sizeof hl, ll, sizeof ll, &a, &base, &s, &action, 0, &sensitive, 0);
        break;
      case kApiBack:
        rc = apicuGetBackQryResp(&ss, &fsId, hl, sizeof hl, ll, sizeof ll, &aa, &s, &q, 0, &ab, &leader, &toc, 1);
        break;
      case kApiArch:
        rc = apicuGetArchQryResp(&ss, &fsId, hl, sizeof hl, ll, sizeof ll, &aa, &s, descr, sizeof descr, &q, 0);
        break;
      case kDesc:
        rc = cuGetArchDescQryResp(&ss, descr, sizeof descr, fs, sizeof fs, &fsId, owner, sizeof owner, &ins, &ver, 1,
                                  &cs);
        break;
    }
    EXPECT_EQ(rc, 136) << r.name << " cut to " << len << " bytes";
    // The cut verb must have been taken off the script, which shows that the reader received it
    // before it answered 136.
    EXPECT_TRUE(ss.in.empty()) << r.name;
    if (s.groupList) ZORFREE(s.groupList);
  });
}

}  // namespace
