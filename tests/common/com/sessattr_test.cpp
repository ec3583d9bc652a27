// Session attributes, feature maps, clone data, the session lock, sharing and the
// session table.
#include "common/com/sessattr.h"
#include "common/com/sessfeat.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/enc/crypto.h"
#include "common/opt/optstore.h"
#include "common/ut/testflag.h"

namespace {

// The session table and its counters are process-wide, so they are set up before each test and
// taken down after it. make() hands out a heap object that the test gives back with
// SessionObject::release, which also clears the caller's pointer when the last reference goes.
class SessAttr : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(sessGlobalInit(), 0); }
  void TearDown() override { sessGlobalDestroy(); }
  // The server argument decides whether the session enters the count of server sessions:
  // SharingAndTheLastRelease passes 1 and finds that count at 1. The check is an EXPECT because a
  // gtest ASSERT returns without a value and cannot stand in a function that returns a pointer.
  SessionObject* make(int server = 0) {
    SessionObject* s = new SessionObject(nullptr, server);
    EXPECT_TRUE(s->constructed());
    return s;
  }
};

// Attributes 33, 34 and 35 have a fixed length limit, and a text that is too long is dropped
// whole, not cut. For attribute 34 the limit is 65 bytes with the terminator, so 64 characters are
// stored and 65 leave the earlier text standing.
TEST_F(SessAttr, InlineTextKeptBelowItsBuffer) {
  SessionObject* s = make();
  std::string t64(64, 'n'), t65(65, 'x');
  ASSERT_EQ(s->sessSetString(34, t64.c_str()), 0);
  EXPECT_EQ(std::string(s->sessGetString(34)), t64);
  s->sessSetString(34, t65.c_str());
  EXPECT_EQ(std::string(s->sessGetString(34)), t64);  // 65 is not below 65
  // A null pointer is ignored as well; it does not clear the attribute.
  s->sessSetString(34, nullptr);
  EXPECT_EQ(std::string(s->sessGetString(34)), t64);
  // Server type holds 32 characters, server platform 16.
  s->sessSetString(33, std::string(33, 't').c_str());
  // Attribute 33 had no text before, so dropping the 33 characters leaves it empty.
  EXPECT_STREQ(s->sessGetString(33), "");
  s->sessSetString(35, std::string(16, 'p').c_str());
  EXPECT_EQ(std::string(s->sessGetString(35)), std::string(16, 'p'));
  // A pooled text takes any length and keeps the old copy valid.
  s->sessSetString(9, "first");
  // The pointer is taken before the second set and read after it, which is what a caller holding
  // an earlier result would do.
  const char* old = s->sessGetString(9);
  s->sessSetString(9, std::string(500, 'a').c_str());
  EXPECT_STREQ(old, "first");
  EXPECT_EQ(strlen(s->sessGetString(9)), 500u);
  // Nothing sets attribute 7 here, so this is the text a new session starts with.
  EXPECT_STREQ(s->sessGetString(7), "SUN SOLARIS");
  SessionObject::release(s);
}

// The steps build on each other. Attribute 75 holds the as-node, 74 switches its use on, and 73
// reads true while 74 is on or 75 has a text. Changing the order changes what the later reads
// return.
TEST_F(SessAttr, NodeOwnerAndAsNodeRules) {
  SessionObject* s = make();
  s->sessSetString(5, "NODEA");
  EXPECT_STREQ(s->sessGetString(38), "NODEA");  // setting 5 sets from-node
  s->sessSetString(8, "owner");
  EXPECT_STREQ(s->sessGetString(39), "owner");
  s->sessSetString(75, "TARGET");
  EXPECT_TRUE(s->sessGetBool(73));
  EXPECT_STREQ(s->sessGetString(5), "NODEA");  // not a proxy yet
  s->sessSetBool(74, true);
  // With 74 on, both 5 and 38 answer with the as-node, while 76 still gives the session's own
  // name.
  EXPECT_STREQ(s->sessGetString(5), "TARGET");
  EXPECT_STREQ(s->sessGetString(38), "TARGET");
  EXPECT_STREQ(s->sessGetString(76), "NODEA");
  // The as-node equal to the node name clears it; 73 follows 74.
  s->sessSetString(75, "NODEA");
  // Attribute 5 reads TARGET at this moment, yet setting 75 to NODEA clears it. The comparison is
  // therefore made with the session's own name and not with the name that 5 currently shows.
  EXPECT_STREQ(s->sessGetString(75), "");
  EXPECT_TRUE(s->sessGetBool(73));
  s->sessSetBool(74, false);
  s->sessSetString(75, "");
  // Both sources of 73 are gone now: 74 is off and 75 is empty.
  EXPECT_FALSE(s->sessGetBool(73));
  // 124 reads as the server name while empty.
  s->sessSetString(34, "SRV");
  EXPECT_STREQ(s->sessGetString(124), "SRV");
  s->sessSetString(124, "FS-SRV");
  EXPECT_STREQ(s->sessGetString(124), "FS-SRV");
  SessionObject::release(s);
}

TEST_F(SessAttr, DefaultsAndTypedFamilies) {
  SessionObject* s = make();
  // Each row is an attribute number and the value it has on a new session built without options.
  // The attribute number is streamed into the failure message, since the loop's line would not
  // tell which row failed.
  struct { int a; unsigned v; } u8[] = {{19, 4}, {22, 2}, {62, 2}, {53, 1}, {56, 1}, {54, 0}, {10, 0}, {32, 0}};
  for (auto& r : u8) EXPECT_EQ(s->sessGetUint8(r.a), r.v) << r.a;
  EXPECT_TRUE(s->sessGetBool(119));
  EXPECT_TRUE(s->sessGetBool(127));
  EXPECT_FALSE(s->sessGetBool(92));
  s->sessSetUint64(98, 0x0102030405060708ULL);
  EXPECT_EQ(s->sessGetUint64(98), 0x0102030405060708ULL);
  s->sessSetUint16(26, 6);
  EXPECT_EQ(s->sessGetUint16(26), 6);
  // The year is two bytes with the high one first: 0x07EA is 7 * 256 + 234 = 2026.
  nfDate d{{0x07, 0xEA}, 12, 26, 23, 59, 1};
  s->sessSetDate(27, d);
  nfDate got = s->sessGetDate(27);
  EXPECT_EQ(memcmp(&d, &got, sizeof d), 0);
  int x = 0;
  s->sessSetVoid(47, &x);
  EXPECT_EQ(s->sessGetVoid(47), &x);
  // Attribute 114 is written through the one-byte family and read through the flag family, so both
  // must reach the same value.
  s->sessSetUint8(114, 1);
  EXPECT_TRUE(s->sessGetBool(114));
  // Attribute 60 reads 2 while the delta test flag is on.
  s->sessFillSCBsignonE(300, 1);
  // sessFillSCBsignonE puts its first argument into attribute 42 and its second into 60.
  EXPECT_EQ(s->sessGetUint8(60), 1);
  EXPECT_EQ(s->sessGetUint32(42), 300u);
  TEST_DELTACOMPRESS.on = 1;
  // Nothing was stored between the two reads of attribute 60, so the flag acts when the value is
  // read.
  EXPECT_EQ(s->sessGetUint8(60), 2);
  // The flag is global to the process; left on, it would change attribute 60 for the tests that
  // follow.
  TEST_DELTACOMPRESS.on = 0;
  SessionObject::release(s);
}

// The reconciliation flag: off on a new session, set and cleared like any flag.
TEST_F(SessAttr, TheReconciliationFlagStartsOff) {
  SessionObject* s = make();
  EXPECT_FALSE(s->sessGetBool(SESS_ATTR_RECONCILING));
  EXPECT_EQ(s->sessSetBool(SESS_ATTR_RECONCILING, true), 0);
  EXPECT_TRUE(s->sessGetBool(SESS_ATTR_RECONCILING));
  EXPECT_EQ(s->sessSetBool(SESS_ATTR_RECONCILING, false), 0);
  EXPECT_FALSE(s->sessGetBool(SESS_ATTR_RECONCILING));
  SessionObject::release(s);
}

// The feature maps read through the text family are views of their bytes.
TEST_F(SessAttr, TheFeatureMapsReadAsTextViews) {
  SessionObject* s = make();
  unsigned char map[16] = {0x10};  // bit 3, most significant first
  s->sessCopyFuncMap(map);
  const char* cli = s->sessGetString(SESS_ATTR_CLIENT_FUNCMAP);
  const char* srv = s->sessGetString(SESS_ATTR_SERVER_FUNCMAP);
  ASSERT_NE(cli, nullptr);
  ASSERT_NE(srv, nullptr);
  // Equal pointers show that both getters return the same storage and that no text copy is made.
  EXPECT_EQ(cli, s->sessGetCharP(SESS_ATTR_CLIENT_FUNCMAP));
  EXPECT_EQ(srv, s->sessGetCharP(SESS_ATTR_SERVER_FUNCMAP));
  // A map may hold zero bytes, as this one does from its second byte on, so it is compared by
  // length and not as a C string.
  EXPECT_EQ(memcmp(srv, map, sizeof map), 0);
  EXPECT_EQ(static_cast<unsigned char>(cli[0]) & 0x80, 0x80);  // bit 0 of the client's capabilities
  SessionObject::release(s);
}

// The outcome depends on the build. With NDEBUG a wrong index gives the family's largest value, a
// null text or -1; without it an assertion ends the process, and the message must contain bFalse.
TEST_F(SessAttr, IndexOutsideItsFamily) {
  SessionObject* s = make();
#ifdef NDEBUG
  EXPECT_EQ(s->sessGetUint16(5), 0xFFFF);
  EXPECT_EQ(s->sessGetUint32(10), 0xFFFFFFFFu);
  EXPECT_EQ(s->sessGetUint8(5), 255);
  EXPECT_EQ(s->sessGetString(10), nullptr);
  EXPECT_EQ(s->sessGetUint8(64), 255);   // write only
  EXPECT_EQ(s->sessSetUint8(11, 1), -1); // sign-on fills only
  EXPECT_EQ(s->sessGetUint64(28), ~0ULL); // not used
#else
  // EXPECT_DEATH runs the call in a child process, so the session here stays usable and is still
  // released below.
  EXPECT_DEATH(s->sessGetUint16(5), "bFalse");
  EXPECT_DEATH(s->sessSetUint8(11, 1), "bFalse");
#endif
  SessionObject::release(s);
}

TEST_F(SessAttr, SignOnFillsAndStartUp) {
  SessionObject* s = make();
  s->sessFillSCBsignon(1, 2, 3, 4, 5, 6, 7, 800);
  // The attributes are listed in the order of the call's arguments: the first argument, 1, lands
  // in attribute 21, the second, 2, in 20, and the seventh, 7, in 16. That is why the loop expects
  // i + 1.
  int idx[] = {21, 20, 11, 13, 14, 15, 16};
  for (int i = 0; i < 7; i++) EXPECT_EQ(s->sessGetUint8(idx[i]), i + 1) << idx[i];
  EXPECT_EQ(s->sessGetUint16(25), 800);
  s->sessFillSCBadmin('*', '?', 9);
  EXPECT_EQ(s->sessGetChar(1), '*');
  EXPECT_EQ(s->sessGetChar(2), '?');
  EXPECT_EQ(s->sessGetUint8(12), 9);
  s->sessFillSCBproxyResp(1, 1, 1, 1, 1, 5, 0, 1, 999, 2);
  // The ninth argument of the proxy response, 999, is the one that lands in attribute 65.
  EXPECT_EQ(s->sessGetUint16(65), 999);
  ASSERT_EQ(s->sessFillSCBstartUp("127.0.0.1", 1500, "NODE", 1, 1, "EN_US", "x"), 0);
  EXPECT_STREQ(s->sessGetString(9), "127.0.0.1");
  EXPECT_EQ(s->sessGetPort(), 1500);
  EXPECT_STREQ(s->sessGetString(5), "NODE");
  EXPECT_EQ(s->sessGetUint16(26), 1);
  EXPECT_TRUE(s->sessGetBool(40));
  EXPECT_STREQ(s->sessGetString(6), "EN_US");
  s->sessSetUint16(26, 5);
  s->sessFillSCBstartUp("::1", 1500, "NODE", 6, 0, "EN_US", "x");
  // The call passed 6, but 26 already held 5. On the new session above, the same argument was
  // stored as given.
  EXPECT_EQ(s->sessGetUint16(26), 5);  // the in-process method stays
  SessionObject::release(s);
}

// The language the sign-on names is the language's name, also when the store's
// LANGUAGE holds the catalogue's path below the installation folder.
struct LanguageRow {
  // It becomes the end of the test's name, so it must be unique among the rows and use only
  // characters gtest accepts there.
  const char* name;
  std::string language;  // as the store holds it
  // The text attribute 6 must hold after the start-up.
  const char* sent;
};
// A text without a slash is taken as the name itself; otherwise the name is the last folder before
// the file. So EN_US/zorclientV3.cat gives EN_US, and /zorclientV3.cat, which has no folder, gives
// an empty name. The deep installation is a path of 223 characters whose folder must still be
// found.
const LanguageRow kLanguages[] = {
    {"AName", "EN_US", "EN_US"},
    {"TheCataloguePath", "/opt/zor/client/EN_US/zorclientV3.cat", "EN_US"},
    {"ACataloguePathOfADeepInstallation", std::string(200, 'd').insert(0, "/") + "/EN_US/zorclientV3.cat", "EN_US"},
    {"ARelativeCataloguePath", "EN_US/zorclientV3.cat", "EN_US"},
    {"ACatalogueAtTheRoot", "/zorclientV3.cat", ""},
    {"Empty", "", ""},
};

// WithParamInterface adds GetParam() to the existing fixture, so make() and the global set-up are
// shared. TestWithParam would bring in a second ::testing::Test base.
class SessAttrLanguage : public SessAttr, public ::testing::WithParamInterface<LanguageRow> {};

TEST_P(SessAttrLanguage, TheStartUpKeepsTheLanguagesName) {
  const LanguageRow& r = GetParam();
  SessionObject* s = make();
  ASSERT_EQ(s->sessFillSCBstartUp("127.0.0.1", 1500, "NODE", 1, 0, r.language.c_str(), ""), 0);
  EXPECT_STREQ(s->sessGetString(6), r.sent);
  SessionObject::release(s);
}

INSTANTIATE_TEST_SUITE_P(Rows, SessAttrLanguage, ::testing::ValuesIn(kLanguages),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessAttr, ClientDefaultMapAndClearingRules) {
  SessionObject* s = make();
  // Bits count from the most significant one of byte 0. The first byte, 0xDF, has every bit but
  // bit 2, and the bytes not listed are zero, so nothing from bit 48 upwards is announced.
  unsigned char want[16] = {0xDF, 0xF5, 0xFA, 0x8E, 0xBF, 0xC0};
  // Mask 0x40 in byte 3 is bit 3 * 8 + 1 = 25. The byte becomes 0xCE when the encryption library
  // offers AES and stays 0x8E when it does not, so the test holds in both cases.
  if (getEncryptionSupportMap() & 2) want[3] |= 0x40;  // AES kept only when offered
  EXPECT_EQ(memcmp(s->sessGetCharP(41), want, 16), 0);
  EXPECT_EQ(s->sessTestClientFuncMap(SESS_CLIENT_FUNC_UNICODE), 0);  // never announced
  EXPECT_EQ(s->sessTestClientFuncMap(SESS_CLIENT_FUNC_RESERVED26), 0);
  EXPECT_EQ(s->sessTestClientFuncMap(SESS_CLIENT_FUNC_RESERVED27), 0);
  EXPECT_EQ(s->sessTestClientFuncMap(SESS_CLIENT_FUNC_ARCH_RETENTION), 0);
  EXPECT_EQ(s->sessTestClientFuncMap(SESS_CLIENT_FUNC_SPM_RETENTION), 0);
  s->sessSetClientFuncMap(127);
  // Bit 127 is byte 127 / 8 = 15 with remainder 7, which is the lowest bit, 0x01.
  EXPECT_EQ(s->sessGetCharP(41)[15], 0x01);
  s->sessResetClientFuncMap(0);
  // Clearing bit 0 takes 0x80 out of 0xDF and leaves 0x5F.
  EXPECT_EQ(static_cast<unsigned char>(s->sessGetCharP(41)[0]), 0x5F);
  SessionObject::release(s);

  // The two retention options keep their bits.
  clientOptions o;
  o.enableArchiveRetentionProtection = 1;
  o.enableSpmRetentionProtection = 1;
  SessionObject* w = new SessionObject(&o, 0);
  ASSERT_TRUE(w->constructed());
  // The session from make() had no options and both bits were off; here the constructor reads the
  // two options and leaves the bits on.
  EXPECT_EQ(w->sessTestClientFuncMap(SESS_CLIENT_FUNC_ARCH_RETENTION), 1);
  EXPECT_EQ(w->sessTestClientFuncMap(SESS_CLIENT_FUNC_SPM_RETENTION), 1);
  SessionObject::release(w);
}

TEST_F(SessAttr, EventVector) {
  SessionObject* s = make();
  // The 125 bytes are 1000 bits, one for each event from 14000 to 14999. Event 14000 is the top
  // bit of byte 0; event 14999 is bit 999 = 124 * 8 + 7, the lowest bit of byte 124.
  unsigned char v[125] = {0x80};
  v[124] = 0x01;
  s->sessSetEventVector(v, 125);
  EXPECT_EQ(s->sessTestEventVector(14000), 1);
  EXPECT_EQ(s->sessTestEventVector(14001), 0);
  EXPECT_EQ(s->sessTestEventVector(14999), 1);
  // Numbers just below and just above the range answer 0.
  EXPECT_EQ(s->sessTestEventVector(13999), 0);
  EXPECT_EQ(s->sessTestEventVector(15000), 0);
  // A vector of the wrong length is not taken in part, and the one set before does not stay in
  // force: byte 0 still has its top bit, yet 14000 now reads 0.
  s->sessSetEventVector(v, 124);
  EXPECT_EQ(s->sessTestEventVector(14000), 0);
  EXPECT_EQ(s->sessTestEventVector(14999), 0);
  SessionObject::release(s);
}

// sessTestFuncMap returns the answer and leaves its reason in attribute 86, so the reason must be
// read before the next test overwrites it. Without LAN-free only the server's map counts; with it
// the storage agent's map is consulted too.
TEST_F(SessAttr, FeatureTestsAndReasons) {
  SessionObject* s = make();
  unsigned char srv[16] = {}, sa[16] = {};
  srv[0] = 0x80;      // bit 0
  srv[3] = 0x01;      // bit 31
  srv[1] = 0x10;      // bit 11
  sa[0] = 0x40;       // bit 1
  s->sessCopyFuncMap(srv);
  s->sessCopySAFuncMap(sa);
  EXPECT_TRUE(s->sessTestFuncMap(0));
  EXPECT_EQ(s->sessGetUint8(86), 0);
  EXPECT_FALSE(s->sessTestFuncMap(1));
  EXPECT_EQ(s->sessGetUint8(86), 2);
  s->sessSetUint8(61, 1);  // LAN-free
  // Bit 0 is on at the server only (reason 3), bit 1 at the storage agent only (2), bit 2 at
  // neither (4). Bits 31 and 11 are also missing from the agent's map but still pass with reason
  // 0, so the agent is not asked about them.
  struct { int bit; bool result; unsigned reason; } rows[] = {
      {0, false, 3}, {1, false, 2}, {2, false, 4}, {31, true, 0}, {11, true, 0}};
  for (auto& r : rows) {
    EXPECT_EQ(s->sessTestFuncMap(r.bit), r.result) << r.bit;
    EXPECT_EQ(s->sessGetUint8(86), r.reason) << r.bit;
  }
  // 0xC0 adds bit 0 to the agent's map. Both sides now have it, which gives true with reason 1.
  sa[0] = 0xC0;
  s->sessCopySAFuncMap(sa);
  EXPECT_TRUE(s->sessTestFuncMap(0));
  EXPECT_EQ(s->sessGetUint8(86), 1);
  // Reasons 0 to 4 map to 994 plus the reason; a value beyond them, such as 5, gives 0.
  struct { int reason, rc; } rcs[] = {{0, 994}, {1, 995}, {2, 996}, {3, 997}, {4, 998}, {5, 0}};
  for (auto& r : rcs) EXPECT_EQ(s->sessFuncMapReasonRCToRC(r.reason, SESS_FUNC_AES), r.rc);
  EXPECT_EQ(s->sessHaveSAFuncMap(), 1);
  unsigned char zero[16] = {};
  s->sessCopySAFuncMap(zero);
  EXPECT_EQ(s->sessHaveSAFuncMap(), 0);
  // One bit in the last byte is enough, so the check has to look at all 16 bytes.
  zero[15] = 0x01;
  s->sessCopySAFuncMap(zero);
  EXPECT_EQ(s->sessHaveSAFuncMap(), 1);
  SessionObject::release(s);
}

TEST_F(SessAttr, BitTextsAndShow) {
  // The functions are given no size, so the buffer must have room for the longest text.
  char t[128];
  ServerBitMapToString(23, t);
  EXPECT_STREQ(t, "server version 5.1");
  ServerBitMapToString(127, t);
  EXPECT_STREQ(t, "rbs");
  ServerBitMapToString(24, t);
  EXPECT_STREQ(t, "<unknown>");
  ClientBitMapToString(41, t);
  EXPECT_STREQ(t, "client version 7.1.1 supports replication Enhancements, fsUpdenhanced entity");
  ClientBitMapToString(2, t);
  EXPECT_STREQ(t, "<unknown>");
  SessionObject* s = make();
  unsigned char srv[16] = {0x80};
  s->sessCopyFuncMap(srv);
  testing::internal::CaptureStdout();
  s->sessShowSess();
  std::string out = testing::internal::GetCapturedStdout();
  // rfind with position 0 matches only at the very start, so the output may go on after this
  // prefix. The list goes from 01 to 03 because bit 2 is off in the client's default map.
  EXPECT_EQ(out.rfind("Current Server Connection Supports:\n   00 - dynamic node types\n\nClient Supports:\n"
                      "   00 - dynamic node types\n   01 - enhanced restore order\n   03 - client version 2\n", 0),
            0u)
      << out;
  SessionObject::release(s);
}

// One session's identity is extracted into a block and copied into a second one. The main session
// must outlive the worker, because the worker uses its policy object.
TEST_F(SessAttr, CloneDataCarriesIdentity) {
  SessionObject* m = make();
  m->sessSetBool(55, true);
  m->sessSetUint8(53, 3);
  m->sessSetUint8(54, 2);
  m->sessSetUint16(59, 77);
  m->sessSetString(57, "admin");
  m->sessSetPassword("secret");
  m->sessSetString(63, "LOGIN");
  m->sessSetString(75, "ASN");
  m->sessSetBool(74, true);
  m->sessSetUint16(87, 12);
  m->sessSetUint32(95, 0xABCDEF);
  m->sessSetString(93, "keypw");
  sessCloneData* d = m->sessExtractCloneData();
  ASSERT_NE(d, nullptr);
  // Reading by byte offset fixes the layout of the block: a member that moves fails here even if
  // both sides of the copy still agree with each other.
  const unsigned char* b = reinterpret_cast<const unsigned char*>(d);
  EXPECT_EQ(b[4], 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 97)), "secret");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 227)), "ASN");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 304)), "keypw");
  EXPECT_EQ(d->parentAffinityID, 0xABCDEFu);

  SessionObject* w = make();
  ASSERT_NE(w->sessGetPolicyObject(), nullptr);
  w->sessCopyCloneData(d);
  // The worker's own policy object went; it borrows the main session's.
  EXPECT_EQ(w->sessGetPolicyObject(), m->sessGetPolicyObject());
  w->sessSetBool(58, true);
  EXPECT_TRUE(w->sessGetBool(55));
  EXPECT_EQ(w->sessGetUint8(53), 3);
  EXPECT_EQ(w->sessGetUint16(59), 77);
  EXPECT_STREQ(w->sessGetString(57), "admin");
  EXPECT_STREQ(w->sessGetPassword(), "secret");
  EXPECT_STREQ(w->sessGetString(75), "ASN");
  // Attribute 73 was not set on the worker; it follows from the as-node and proxy values that came
  // with the block.
  EXPECT_TRUE(w->sessGetBool(73));
  EXPECT_EQ(w->sessGetUint16(87), 12);
  EXPECT_STREQ(w->sessGetString(93), "keypw");
  EXPECT_EQ(w->sessGetUint32(95), 0u);  // travels for its readers only

  // Both secrets in the block are wiped before it is freed. A null block is accepted, as the call
  // further down shows.
  sessClearCloneDataPwd(d);
  EXPECT_EQ(d->password[0], 0);
  EXPECT_EQ(d->encryptKeyPswd[0], 0);
  sessClearCloneDataPwd(nullptr);
  // The block belongs to the caller and is given back with free, not delete.
  free(d);
  w->sessClearPassword();
  EXPECT_STREQ(w->sessGetPassword(), "");
  // A longer password is cut at 64 characters.
  w->sessSetPassword(std::string(80, 'p').c_str());
  EXPECT_EQ(strlen(w->sessGetPassword()), 64u);
  // The worker goes first, while the policy object it borrows still exists.
  SessionObject::release(w);
  SessionObject::release(m);
}

// The lock belongs to a thread and counts: the owner may take it again and must free it as often.
// Checks on a held lock run in another thread, because the owner's own request would succeed.
TEST_F(SessAttr, LockAcrossThreads) {
  SessionObject* s = make();
  ASSERT_EQ(s->sessLock(GETLOCK), 0);
  ASSERT_EQ(s->sessLock(GETLOCK), 0);  // nested
  EXPECT_EQ(s->sessLock(HAVELOCK), 1);
  std::thread([&] {
    EXPECT_EQ(s->sessLock(HAVELOCK), 0);
    EXPECT_NE(s->sessLock(TRYLOCK), 0);
  }).join();
  s->sessLock(FREELOCK);
  std::thread([&] { EXPECT_NE(s->sessLock(TRYLOCK), 0); }).join();  // still held once
  s->sessLock(FREELOCK);
  std::atomic<int> got{0};
  std::thread t([&] {
    if (s->sessLock(TRYLOCK) == 0) {
      got = 1;
      s->sessLock(FREELOCK);
    }
  });
  t.join();
  EXPECT_EQ(got.load(), 1);
#ifdef NDEBUG
  EXPECT_EQ(s->sessLock(7), -1);
#else
  EXPECT_DEATH(s->sessLock(7), "bFalse");
#endif
  // A waiting GETLOCK gets the lock once the holder frees it.
  ASSERT_EQ(s->sessLock(GETLOCK), 0);
  // Phase 1 is set just before the waiter asks for the lock and 2 only once it has it.
  std::atomic<int> phase{0};
  std::thread waiter([&] {
    phase = 1;
    EXPECT_EQ(s->sessLock(GETLOCK), 0);
    phase = 2;
    s->sessLock(FREELOCK);
  });
  while (phase.load() == 0) std::this_thread::yield();
  // This cannot fail through timing: whether or not the waiter has reached GETLOCK yet, it cannot
  // pass it while this thread holds the lock.
  EXPECT_NE(phase.load(), 2);
  s->sessLock(FREELOCK);
  waiter.join();
  EXPECT_EQ(phase.load(), 2);
  SessionObject::release(s);
}

TEST_F(SessAttr, SharingAndTheLastRelease) {
  // A new session starts with one reference, held by its creator. Each successful
  // sessRequestToShare adds one, and release sets the pointer it is given to null only when the
  // last one goes.
  SessionObject* s = make(1);
  EXPECT_EQ(getnumServerSessions(), 1);
  std::vector<std::thread> ts;
  for (int i = 0; i < 8; i++)
    ts.emplace_back([s] {
      for (int k = 0; k < 100; k++) {
        ASSERT_EQ(s->sessRequestToShare(), 0);
        // release needs a pointer it can change, and the captured s is const inside the lambda.
        SessionObject* mine = s;
        SessionObject::release(mine);
        ASSERT_EQ(mine, s);  // others still hold it
      }
    });
  for (auto& t : ts) t.join();
  // All 800 shares were matched by a release, so only the creator's reference is left.
  EXPECT_EQ(s->refCount(), 1);
  ASSERT_EQ(s->sessRequestToShare(), 0);
  SessionObject* other = s;
  SessionObject::release(other);
  EXPECT_EQ(other, s);
  SessionObject::release(s);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(getnumServerSessions(), 0);
}

TEST_F(SessAttr, FullTableRefusesASession) {
  // Its address merely marks the slots as taken. No session stands behind it, so every slot is set
  // back to null before the fixture's TearDown.
  static int marker;
  Sess_o* fake = reinterpret_cast<Sess_o*>(&marker);
  for (auto& slot : sessGlobalArray) slot = fake;
  SessionObject* s = new SessionObject(nullptr, 1);
  EXPECT_FALSE(s->constructed());
  EXPECT_EQ(getnumServerSessions(), 0);
  // The constructor got no slot and the session was not counted, so the object is deleted directly
  // instead of being released.
  delete s;
  // With only the last slot free, the next session must land there, which shows that the search
  // covers the table to its end.
  sessGlobalArray[SESS_TABLE_SIZE - 1] = nullptr;
  s = new SessionObject(nullptr, 0);
  EXPECT_TRUE(s->constructed());
  EXPECT_EQ(sessGlobalArray[SESS_TABLE_SIZE - 1], s);
  EXPECT_EQ(s->sessRequestToShare(), 0);
  // Two references exist, the creator's and the one just requested, so two releases are needed.
  SessionObject::release(s);
  SessionObject::release(s);
  for (auto& slot : sessGlobalArray) slot = nullptr;
}

// This runs without the fixture, so no sessGlobalInit comes before it. The threshold is put back
// to 5 because it is process-wide.
TEST(SessGlobals, ThresholdAndCounter) {
  EXPECT_EQ(getsessionThreshold(), 5);
  setsessionThreshold(9);
  EXPECT_EQ(getsessionThreshold(), 9);
  setsessionThreshold(5);
  resetNumServerSessions();
  EXPECT_EQ(getnumServerSessions(), 0);
  EXPECT_EQ(diSessGlobalInit(), 0);
  EXPECT_NE(diSessGlobalMutex, nullptr);
  diSessGlobalDestroy();
  EXPECT_EQ(diSessGlobalMutex, nullptr);
}

}  // namespace
