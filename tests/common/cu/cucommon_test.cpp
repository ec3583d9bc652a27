// The identify, sign-on, authentication and verifier verbs byte by byte against
// hand-built vectors, and their parsers over replies that are refused, clipped or out of
// order.  Replies reach the parsers through the real frame reader (streamsess.h).
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/ut/base/byteorder.h"
#include "common/ut/base/rc.h"
#include "common/com/comm.h"
#include "common/com/commglobal.h"
#include "common/com/sessfuncs.h"
#include "common/com/ctl/sessauth.h"
#include "common/com/sessfeat.h"
#include "common/cu/cupswdenc.h"
#include "common/cu/anscmcvt.h"
#include "common/cu/cucommon.h"
#include "common/cu/frame/cuverb.h"
#include "common/enc/crypto.h"
#include "common/opt/optstore.h"
#include "streamsess.h"
#include "verb_rows.h"

namespace {

// A verb of code with a zero fixed part of fixed bytes (header included), the variable
// fields appended in order from dataStart (0: right after the fixed part).
Bytes Verb(unsigned code, unsigned fixed, const std::vector<std::pair<unsigned, Bytes>>& vars = {},
           unsigned dataStart = 0) {
  // Offsets in the descriptors count from dataStart, not from the start of the verb. When a caller
  // passes a dataStart larger than the fixed part, the bytes in between stay zero.
  if (dataStart == 0) dataStart = fixed;
  Bytes v(dataStart, 0);
  unsigned used = 0;
  for (const auto& [desc, bytes] : vars) {
    // Each descriptor is a two-byte offset followed by a two-byte length. The descriptor is
    // written before its bytes are appended, so its offset is the number of bytes appended so far.
    // In IdentifyResp, "SRV1" gets offset 0 and length 4, "TYPE" gets offset 4 and length 4, and
    // the verb ends up 45 + 8 = 53 bytes long. v.data() is fetched again on each turn because the
    // insert may move the buffer.
    SetVchar(v.data() + desc, used, static_cast<unsigned>(bytes.size()));
    v.insert(v.end(), bytes.begin(), bytes.end());
    used += static_cast<unsigned>(bytes.size());
  }
  // The header goes in last because it holds the total length, which is known once the variable
  // fields are in place.
  SetVerbHdr(v.data(), code, static_cast<unsigned>(v.size()));
  return v;
}

// Reads a descriptor back the way Verb writes it. The range is not checked, so this suits verbs
// whose descriptors are expected to lie inside v. A zero length gives an empty result, which the
// tests use for a field that was left out.
Bytes Field(const Bytes& v, unsigned desc, unsigned dataStart) {
  unsigned off = GetTwo(v.data() + desc), len = GetTwo(v.data() + desc + 2);
  return Bytes(v.begin() + dataStart + off, v.begin() + dataStart + off + len);
}

// text enciphered with DES-56 under key.
void des56(unsigned char* key, const char* text, Bytes* out) {
  // The result goes out through a pointer because the ASSERT macros need a function returning
  // void. A failed ASSERT leaves this helper but not its caller, hence the ASSERT_NO_FATAL_FAILURE
  // around the calls. The text must fit in the 32 bytes of in.
  int rc = 0;
  Crypto* c = new_Crypto(CRYPTO_DES56, &rc);
  ASSERT_NE(c, nullptr);
  unsigned char in[32], want[32];
  const unsigned len = static_cast<unsigned>(strlen(text));
  memcpy(in, text, len);
  unsigned wantLen = sizeof want;
  rc = c->cipherData(1, key, in, len, want, &wantLen);
  // The cipher object is released before the return code is asserted, so a failed encipherment
  // does not leak it.
  delete_Crypto(c);
  ASSERT_EQ(rc, 0);
  out->assign(want, want + wantLen);
}

// A server function map with the given bits.
Bytes Map(std::initializer_list<int> bits) {
  // Bits count from the high end of each byte: bit 0 is 0x80 of byte 0, and bit 26 is byte 3 (26 /
  // 8) with mask 0x80 >> 2 = 0x20. Sixteen bytes hold bits 0 to 127, and a larger number would
  // write past the end.
  Bytes m(16, 0);
  for (int b : bits) m[b / 8] |= static_cast<unsigned char>(0x80 >> (b % 8));
  return m;
}

// A well-formed reply of 45 fixed bytes with the server name described at 13, the server type at
// 17 and the function map at 29. The bad-reply builders further down start from this one and spoil
// a single thing. The map must hold at least 16 bytes, since that many are copied from it.
Bytes IdentifyResp(const Bytes& map, uint8_t cs = 21, const std::string& name = "SRV1") {
  Bytes v = Verb(VB_IdentifyResp, 45, {{13, B(name)}, {17, B("TYPE")}});
  v[4] = 102;
  v[5] = cs;
  SetTwo(v.data() + 6, 2026);
  v[8] = 12;
  v[9] = 27;
  SetTwo(v.data() + 21, 7);
  SetTwo(v.data() + 23, 1);
  memcpy(v.data() + 29, map.data(), 16);
  return v;
}

class CuCommon : public ::testing::Test {
 protected:
  // The global set-up has to succeed before a session is built on it. Code set 21 makes the text
  // fields go out in ASCII, so expected bytes can be written as plain strings; the EBCDIC tests
  // switch it to 22.
  void SetUp() override {
    ASSERT_EQ(sessGlobalInit(), 0);
    snprintf(opts_.nodeName, sizeof opts_.nodeName, "NODE1");
    s_ = std::make_unique<StreamSess>(&opts_);
    ASSERT_TRUE(s_->constructed());
    s_->sessSetUint8(SESS_ATTR_SERVER_CODESET, 21);
  }
  // The session is destroyed first, while the global state it was built on still exists.
  void TearDown() override {
    s_.reset();
    sessInstallLayerFuncs(nullptr);
    sessGlobalDestroy();
  }
  // Identifies against a server with the map (no verb is checked here).
  void identified(const Bytes& map) {
    // Replies are queued before the call that reads them, and each read uses one up. A reader with
    // nothing queued returns -50, as the "Nothing" row of IdentifyBad shows. The ASSERT here ends
    // this helper alone, so a calling test goes on after a failure.
    s_->feed(IdentifyResp(map));
    ASSERT_EQ(cuIdentifyResp(s_.get()), 0);
  }
  // Declared before s_ so that it outlives the session, which keeps its address. Tests rely on
  // that link when they change an option such as sslRequired after the session has been
  // constructed.
  clientOptions opts_;
  std::unique_ptr<StreamSess> s_;
};

// ---- Builders ---------------------------------------------------------------------

TEST_F(CuCommon, IdentifyIsAHeader) {
  ASSERT_EQ(cuIdentify(s_.get()), 0);
  ASSERT_EQ(s_->sent.size(), 1u);
  // A verb with no fields: the two-byte length 4, the verb code 0x1D and the 0xA5 that ends the
  // short header.
  EXPECT_EQ(s_->sent[0], (Bytes{0x00, 0x04, 0x1D, 0xA5}));
}

TEST_F(CuCommon, SignOnBytes) {
  s_->sessSetString(SESS_ATTR_PLATFORM, "KVTNAS");  // the owner attribute goes out as it is
  s_->sessSetString(SESS_ATTR_OWNER, "alice");
  s_->sessSetString(SESS_ATTR_NODENAME, "node1");
  s_->sessSetString(SESS_ATTR_LANGUAGE, "EN_US");
  ASSERT_EQ(cuSignOn(s_.get()), 0);
  const Bytes& v = s_->sent.at(0);
  // The fixed part is 42 bytes and the texts follow it in the order platform, node, owner,
  // language. Their descriptors at 5, 11, 15 and 20 read (0,6), (6,5), (11,5) and (16,5), which
  // adds up to 21 bytes of text and a total length of 42 + 21 = 63.
  Bytes want = {0x00, 63, 0x1A, 0xA5, 102, 0, 0, 0, 6, 4, 2, 0, 6, 0, 5, 0, 11, 0, 5, 0, 0, 16, 0, 5, 0, 0};
  ASSERT_EQ(v.size(), 63u);
  EXPECT_EQ(Bytes(v.begin(), v.begin() + 26), want);
  // The client map as the session keeps it, with bit 6 (no server capability 4) and bit 7
  // (no large buffers) taken out of the first byte.
  const unsigned char* map = reinterpret_cast<const unsigned char*>(s_->sessGetCharP(SESS_ATTR_CLIENT_FUNCMAP));
  // Counted from the high end, bits 6 and 7 are the two lowest of the byte, so the mask that
  // removes them is 0xFC.
  EXPECT_EQ(v[26], map[0] & 0xFC);
  EXPECT_EQ(Bytes(v.begin() + 27, v.begin() + 42), Bytes(map + 1, map + 16));
  // The node name was set in lower case and goes out in upper case, while the owner keeps its
  // case.
  EXPECT_EQ(Bytes(v.begin() + 42, v.end()), B("KVTNASNODE1aliceEN_US"));
}

TEST_F(CuCommon, SignOnFieldsInEbcdicForAnEbcdicServer) {
  // Set before the verb is built, because the code set of the server decides how the text fields
  // are converted. Upper-casing still applies to the node name: "node1" becomes NODE1 and then D5
  // D6 C4 C5 F1.
  s_->sessSetUint8(SESS_ATTR_SERVER_CODESET, 22);
  s_->sessSetString(SESS_ATTR_PLATFORM, "KVTNAS");
  s_->sessSetString(SESS_ATTR_OWNER, "alice");
  s_->sessSetString(SESS_ATTR_NODENAME, "node1");
  s_->sessSetString(SESS_ATTR_LANGUAGE, "");
  ASSERT_EQ(cuSignOn(s_.get()), 0);
  const Bytes& v = s_->sent.at(0);
  EXPECT_EQ(Field(v, 11, 42), (Bytes{0xD5, 0xD6, 0xC4, 0xC5, 0xF1}));  // NODE1
  EXPECT_EQ(Field(v, 15, 42), (Bytes{0x81, 0x93, 0x89, 0x83, 0x85}));  // alice
  // The language descriptor sits at 20, so its length is at 22. An empty attribute gives a zero
  // length.
  EXPECT_EQ(GetTwo(v.data() + 22), 0u);                                // no language
}

TEST_F(CuCommon, AdministratorSignOnVersionAndWildcards) {
  s_->sessSetUint8(SESS_ATTR_ID_TYPE, 1);
  s_->sessFillSCBadmin('*', '?', 1);
  // The wildcards were handed over while the code set was still 21 and yet come out in EBCDIC
  // below, so their conversion happens when the verb is built and not when they are stored.
  s_->sessSetUint8(SESS_ATTR_SERVER_CODESET, 22);
  s_->sessSetString(SESS_ATTR_NODENAME, "adm");
  ASSERT_EQ(cuSignOn(s_.get()), 0);
  const Bytes& v = s_->sent.at(0);
  // These bytes set the administrator's verb apart from the one in SignOnBytes, which carries 102
  // at byte 4, 2 at byte 10 and zeros at 19, 24 and 25.
  EXPECT_EQ(v[4], 103);
  EXPECT_EQ(v[10], 1);
  EXPECT_EQ(v[19], 1);
  EXPECT_EQ(v[24], 0x5C);  // '*' in EBCDIC
  EXPECT_EQ(v[25], 0x6F);  // '?'
}

// One server described by its capability bits, with the version the enhanced sign-on must then
// announce. Bit 26 is left out of the rows because the test adds it to each.
struct EnhRow {
  const char* name;
  std::vector<int> bits;
  uint16_t version;
};

class EnhancedVersion : public CuCommon, public ::testing::WithParamInterface<EnhRow> {};

// The highest capability present decides the version: bit 53 gives 4, else bit 49 gives 3, else
// bit 46 gives 2, else 1. Lower bits are not required for a higher version, which is what the
// Bit53Alone row pins down.
TEST_P(EnhancedVersion, VersionFollowsTheCapabilities) {
  const EnhRow& r = GetParam();
  std::vector<int> bits = r.bits;
  // Without bit 26 the session falls back to the older verb 0x1B, whose layout differs from the
  // one checked here.
  bits.push_back(26);
  Bytes map(16, 0);
  for (int b : bits) map[b / 8] |= static_cast<unsigned char>(0x80 >> (b % 8));
  identified(map);
  s_->sessSetPassword("secret1");
  s_->sessSetBool(SESS_ATTR_FAILOVER, true);  // a fail-over session
  ASSERT_EQ(cuSignOnEnhanced(s_.get()), 0);
  const Bytes& v = s_->sent.at(0);
  EXPECT_EQ(v[2], 0x2A);
  EXPECT_EQ(GetTwo(v.data() + 4), r.version);
  EXPECT_EQ(GetTwo(v.data() + 6), 103u);
  EXPECT_EQ(GetTwo(v.data() + 8), 7u);
  EXPECT_EQ(v[20], 1);  // backup-archive client
  // The fail-over flag is set for every row, but it shows in this byte only when the version is 4.
  EXPECT_EQ(v[94], r.version == 4 ? 2 : 0);
  // The owner message and the client type depend on bit 49 itself and not on the version number.
  // Bit53Alone announces version 4 and still leaves both fields empty.
  bool v3 = std::find(bits.begin(), bits.end(), 49) != bits.end();
  // The descriptor is at 53 and its length two bytes further on, at 55. Only presence is checked
  // here; the contents are covered by the owner message test through scPswdEncrypt.
  EXPECT_EQ(GetTwo(v.data() + 53 + 2) != 0, v3);  // ownerMsg
  EXPECT_EQ(Field(v, 90, 103), v3 ? B("BA") : Bytes());
}

INSTANTIATE_TEST_SUITE_P(Rows, EnhancedVersion,
                         ::testing::Values(EnhRow{"Plain", {}, 1}, EnhRow{"Bit46", {46}, 2},
                                           EnhRow{"Bit49", {46, 49}, 3}, EnhRow{"Bit53", {46, 49, 53}, 4},
                                           EnhRow{"Bit53Alone", {53}, 4}),
                         [](const ::testing::TestParamInfo<EnhRow>& i) { return std::string(i.param.name); });

// The sign-on reads the processor facts but never starts the hardware scanner: a scanner
// that would write a marker is left alone while no scan output exists yet.
TEST_F(CuCommon, EnhancedSignOnDoesNotStartTheScanner) {
  // A private directory stands in for the client directory, with an executable script where the
  // scanner would be. Running the script creates the marker file, so the marker tells whether
  // anything started it.
  char tmpl[] = "/tmp/zorcuvepXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  ASSERT_EQ(mkdir((dir + "/vep").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir + "/vep/bin").c_str(), 0755), 0);
  const std::string scanner = dir + "/vep/bin/hwsurvey", marker = dir + "/scanned";
  FILE* f = fopen(scanner.c_str(), "w");
  ASSERT_NE(f, nullptr);
  fprintf(f, "#!/bin/sh\ntouch %s\n", marker.c_str());
  fclose(f);
  ASSERT_EQ(chmod(scanner.c_str(), 0755), 0);
  snprintf(opts_.clientDir, sizeof opts_.clientDir, "%s", dir.c_str());
  snprintf(opts_.errorLogName, sizeof opts_.errorLogName, "%s/zorerror.log", dir.c_str());
  // optionsP is shared by the whole process, so it points at this test's options just for the
  // identify and the sign-on. The return code is kept in a variable so that the pointer is
  // restored before anything is checked.
  clientOptions* saved = optionsP;
  optionsP = &opts_;
  identified(Map({26, 46, 49}));
  s_->sessSetPassword("secret1");
  const int rc = cuSignOnEnhanced(s_.get());
  optionsP = saved;
  // The sign-on has to succeed for the missing marker to mean something: one that failed early
  // would leave no marker either.
  EXPECT_EQ(rc, 0);
  EXPECT_NE(access(marker.c_str(), F_OK), 0) << "the scanner was started by the sign-on";
  EXPECT_EQ(system(("rm -rf " + dir).c_str()), 0);
}

// A connection whose method answers the local address, or gives none.
bool localAddress(Comm_p*, unsigned char identifier, void* out) {
  // Answers a single identifier and turns down the others, so a sign-on asking for the address in
  // another form would get none. The caller's buffer must hold the nine characters and the
  // terminating zero.
  if (identifier != TCP_IPADDRESS_STRING_FROM_SOCKET) return false;
  strcpy(static_cast<char*>(out), "192.0.2.7");
  return true;
}
bool noAddress(Comm_p*, unsigned char, void*) { return false; }

// A session that hands out a connection object of its own, so a test can choose what the
// connection answers. The object is a member and therefore lives exactly as long as the session
// using it.
class AddressSess : public StreamSess {
 public:
  using StreamSess::StreamSess;
  Comm_p* sessGetCommObj() override { return &comm; }
  Comm_p comm{};
};

// The answer function goes into the connection's GetValue slot, and field is the text expected in
// the verb for it.
struct AddressRow {
  const char* name;
  bool (*getValue)(Comm_p*, unsigned char, void*);
  const char* field;
};

class EnhancedAddress : public CuCommon, public ::testing::WithParamInterface<AddressRow> {};

TEST_P(EnhancedAddress, TheHostBlockCarriesTheLocalAddressWhenTheConnectionHasOne) {
  const AddressRow& r = GetParam();
  // This test builds its own session instead of using s_, so it repeats the code set and identify
  // steps that SetUp and identified() perform for the other one.
  auto s = std::make_unique<AddressSess>(&opts_);
  s->sessSetUint8(SESS_ATTR_SERVER_CODESET, 21);
  s->comm.loaded = 1;
  s->comm.slots.GetValue = r.getValue;
  s->sessSetUint16(SESS_ATTR_COMM_METHOD, 1);  // TCP
  s->feed(IdentifyResp(Map({26})));
  ASSERT_EQ(cuIdentifyResp(s.get()), 0);
  ASSERT_EQ(cuSignOnEnhanced(s.get()), 0);
  // A connection that gives no address must not stop the sign-on: the call still returns 0 and the
  // field at 33 is simply empty.
  EXPECT_EQ(Field(s->sent.at(0), 33, 103), B(r.field));
}

INSTANTIATE_TEST_SUITE_P(Rows, EnhancedAddress,
                         ::testing::Values(AddressRow{"AddressKnown", localAddress, "192.0.2.7"},
                                           AddressRow{"NoAddress", noAddress, ""}),
                         [](const ::testing::TestParamInfo<AddressRow>& i) { return std::string(i.param.name); });

TEST_F(CuCommon, OlderEnhancedSignOnWithoutBit26CarriesTheUserId) {
  // Bit 10 without bit 26 selects the older form of the enhanced sign-on, verb 0x1B. Its variable
  // data starts at 33 instead of 103, and the user id, described at 17, goes out in upper case.
  identified(Map({10}));
  s_->sessSetBool(SESS_ATTR_USERID_AUTH_REQ, true);
  s_->sessSetUint8(SESS_ATTR_USERID_STATE, 2);
  s_->sessSetString(SESS_ATTR_USERID, "user1");
  ASSERT_EQ(cuSignOnEnhanced(s_.get()), 0);
  const Bytes& v = s_->sent.at(0);
  EXPECT_EQ(v[2], 0x1B);
  EXPECT_EQ(GetTwo(v.data() + 4), 7u);
  EXPECT_EQ(Field(v, 17, 33), B("USER1"));
  EXPECT_EQ(GetTwo(v.data() + 21), 14u);
}

TEST_F(CuCommon, OwnerMessageUsesRootAndAKeyOneHigherInEveryByte) {
  identified(Map({26, 49}));
  s_->sessSetPassword("secret1");
  // With an empty owner the enciphered text is "root". Kind 6 takes no input from the caller,
  // hence the null pointer and zero length in the call below.
  s_->sessSetString(SESS_ATTR_OWNER, "");
  unsigned char out[64];
  unsigned outLen = sizeof out;
  ASSERT_EQ(scPswdEncrypt(s_.get(), nullptr, 0, out, &outLen, 6), 0);
  int rc = 0;
  Crypto* c = new_Crypto(CRYPTO_DES56, &rc);
  ASSERT_NE(c, nullptr);
  // The password was set as "secret1", but the key is derived from its upper-case form, because
  // this server does not offer capability 51.
  unsigned char pw[] = "SECRET1", key[32] = {};
  ASSERT_EQ(c->utEncKey(pw, 7, key), 0);
  // One is added to each of the 32 bytes separately with no carry between them, so 0xFF wraps to
  // 0x00 and leaves its neighbour alone.
  for (unsigned char& k : key) k = static_cast<unsigned char>(k + 1);
  unsigned char want[64], root[] = "root";
  unsigned wantLen = sizeof want;
  ASSERT_EQ(c->cipherData(1, key, root, 4, want, &wantLen), 0);
  EXPECT_EQ(Bytes(out, out + outLen), Bytes(want, want + wantLen));
  // Kind 0 enciphers the input under the plain key.
  key[0]--;
  for (int i = 1; i < 32; i++) key[i]--;
  unsigned char plain[64];
  unsigned plainLen = sizeof plain;
  // outLen is the room available on the way in and the length produced on the way out, so it is
  // reset before out is used again.
  outLen = sizeof out;
  ASSERT_EQ(scPswdEncrypt(s_.get(), root, 4, out, &outLen, 0), 0);
  // A first argument of 0 deciphers where 1 enciphers. Getting "root" back shows that kind 0 used
  // the unmodified key.
  ASSERT_EQ(c->cipherData(0, key, out, outLen, plain, &plainLen), 0);
  EXPECT_EQ(Bytes(plain, plain + plainLen), B("root"));
  delete_Crypto(c);
}

TEST_F(CuCommon, SimpleAuthSlots) {
  ASSERT_EQ(cuSignOnSimpleAuth(s_.get(), "pw1", "pw22"), 0);
  const Bytes& v = s_->sent.at(0);
  // The fixed part is 23 bytes, followed by one slot of 64 bytes for each password given. The
  // descriptors at 15 and 19 read (0,64) and (64,64): they give the slot size, not the password
  // length, and the rest of a slot is zero.
  ASSERT_EQ(v.size(), 23u + 128u);
  EXPECT_EQ(GetVerbCode(v.data()), 0x3D0000u);
  EXPECT_EQ(v[12], 1);
  EXPECT_EQ(GetTwo(v.data() + 13), 23u);
  EXPECT_EQ(Bytes(v.begin() + 15, v.begin() + 23), (Bytes{0, 0, 0, 64, 0, 64, 0, 64}));
  Bytes slot1(64, 0), slot2(64, 0);
  memcpy(slot1.data(), "pw1", 3);
  memcpy(slot2.data(), "pw22", 4);
  EXPECT_EQ(Bytes(v.begin() + 23, v.begin() + 87), slot1);
  EXPECT_EQ(Bytes(v.begin() + 87, v.end()), slot2);
  s_->sent.clear();
  // A null first password takes no slot. Its descriptor is all zero and the second password moves
  // up to offset 0, so the descriptors read (0,0) and (0,64).
  ASSERT_EQ(cuSignOnSimpleAuth(s_.get(), nullptr, "pw22"), 0);
  EXPECT_EQ(Bytes(s_->sent[0].begin() + 15, s_->sent[0].begin() + 23), (Bytes{0, 0, 0, 0, 0, 0, 0, 64}));
}

TEST_F(CuCommon, AuthMessagesLayout) {
  const unsigned char a[] = {1, 2, 3}, b[] = {9, 8};
  ASSERT_EQ(cuSignOnAuth(s_.get(), a, 3), 0);
  // The message is described at 4 with offset 0 and length 3, and follows at byte 8, which gives 8
  // + 3 = 11 bytes.
  EXPECT_EQ(s_->sent[0], (Bytes{0, 11, 0x16, 0xA5, 0, 0, 0, 3, 1, 2, 3}));
  ASSERT_EQ(cuSignOnAuthEx(s_.get(), nullptr, 0, b, 2), 0);
  // The fixed part is 32 bytes. The absent node message leaves zeros at 4 to 7, and the user
  // message is described at 8 with offset 0 and length 2, so want[11] is the low byte of that
  // length and the total is 34.
  Bytes want(32, 0);
  want[1] = 34;
  want[2] = 0x3A;
  want[3] = 0xA5;
  want[11] = 2;
  want.push_back(9);
  want.push_back(8);
  EXPECT_EQ(s_->sent[1], want);
}

// The authentication messages read back from hand-built verbs: each field's bytes and
// length; a field longer than the caller's buffer is refused.
TEST_F(CuCommon, AuthMessagesReadBack) {
  const Bytes auth = {0, 11, 0x16, 0xA5, 0, 0, 0, 3, 1, 2, 3};
  unsigned char out[8];
  unsigned len = sizeof out;
  s_->feed(auth);
  ASSERT_EQ(cuGetSignOnAuth(s_.get(), out, &len), 0);
  EXPECT_EQ(Bytes(out, out + len), (Bytes{1, 2, 3}));
  // The length is the size of the buffer on entry and the number of bytes copied on return. Three
  // bytes do not fit into two, so the call gives 136. The verb is fed again because the first read
  // consumed it.
  len = 2;
  s_->feed(auth);
  EXPECT_EQ(cuGetSignOnAuth(s_.get(), out, &len), 136);
  // Node message at 4 (offset 0, 2 bytes), user message at 8 (offset 2, 1 byte).
  Bytes ex(32, 0);
  // The header length covers the 32 fixed bytes and the three message bytes, 35 in all.
  ex[1] = 35;
  ex[2] = 0x3A;
  ex[3] = 0xA5;
  ex[7] = 2;
  ex[9] = 2;
  ex[11] = 1;
  ex.insert(ex.end(), {9, 8, 7});
  unsigned char node[4], user[4];
  unsigned nodeLen = sizeof node, userLen = sizeof user;
  s_->feed(ex);
  ASSERT_EQ(cuGetSignOnAuthEx(s_.get(), node, &nodeLen, user, &userLen), 0);
  EXPECT_EQ(Bytes(node, node + nodeLen), (Bytes{9, 8}));
  EXPECT_EQ(Bytes(user, user + userLen), (Bytes{7}));
  // Both lengths were overwritten by the previous call and are set again. With room for one byte
  // the two-byte node message is refused, although the user message would still fit.
  nodeLen = 1;
  userLen = sizeof user;
  s_->feed(ex);
  EXPECT_EQ(cuGetSignOnAuthEx(s_.get(), node, &nodeLen, user, &userLen), 136);
}

TEST_F(CuCommon, AdminTokenEncipheredWithTheSessionKey) {
  unsigned char key[32];
  for (int i = 0; i < 32; i++) key[i] = static_cast<unsigned char>(0x30 + i);
  s_->sessSetSignOnKey(key);
  // Cipher 1 has to match the DES-56 of des56(), otherwise the expected token could not be
  // computed independently below.
  s_->sessSetUint8(SESS_ATTR_PSWD_CIPHER, 1);
  ASSERT_EQ(cuSignOnAsAdmin(s_.get(), "admin", "token12", 1), 0);
  const Bytes& v = s_->sent.at(0);
  EXPECT_EQ(v[2], 0x27);
  EXPECT_EQ(Field(v, 4, 20), B("ADMIN"));
  Bytes want;
  ASSERT_NO_FATAL_FAILURE(des56(key, "token12", &want));
  EXPECT_EQ(Field(v, 8, 20), want);
  EXPECT_EQ(Bytes(v.begin() + 12, v.begin() + 20), Bytes(8, 0));
  // Without the flag no token goes out.
  ASSERT_EQ(cuSignOnAsAdmin(s_.get(), "admin", "token12", 0), 0);
  // The length half of the token descriptor at 8. The token was passed in here too, so it is the
  // last argument alone that keeps it out of the verb.
  EXPECT_EQ(GetTwo(s_->sent[1].data() + 10), 0u);
  // The answer: authority, authentication, result.
  Bytes resp = Verb(VB_SignOnAsAdminResp, 16);
  SetTwo(resp.data() + 4, 0x0102);
  resp[6] = 1;
  resp[7] = 3;
  s_->feed(resp);
  // Result 3 in byte 7 comes back as 53, as it does from cuSignOnResp. The authority at 4 is
  // stored in the session even though the sign-on was refused.
  EXPECT_EQ(cuSignOnAsAdminResp(s_.get()), 53);
  EXPECT_EQ(s_->sessGetUint16(SESS_ATTR_USERID_AUTHS), 0x0102);
}

// The one VerUpd among the verbs sent (BeginTxn and EndTxn around it).
const Bytes* verUpdOf(const std::vector<Bytes>& sent) {
  // The third byte of the header holds the code looked for. The pointer leads into sent, so it is
  // valid until that vector changes, and tests look the verb up again after each new call.
  for (const Bytes& v : sent)
    if (v[2] == 0xDA) return &v;
  return nullptr;
}

// The server's reply that ends the transaction. Byte 4 is 1 for a commit, and the abort made from
// this copy puts 2 there and a reason in byte 5. It has to be queued before the password update,
// which runs its whole transaction in one call and reads this reply at the end.
const Bytes kEndTxnCommit = {0, 6, 0x13, 0xA5, 1, 0};

TEST_F(CuCommon, VerUpdVerifiersUnderTheSessionKeyAndLengthRule) {
  s_->sessSetUint8(SESS_ATTR_PSWD_CIPHER, 1);
  s_->sessSetUint8(SESS_ATTR_SESSKEY_ENCRYPT, 1);
  unsigned char key[32] = {7, 6, 5, 4, 3, 2, 1, 0};
  s_->sessSetSignOnKey(key);
  // Room for 65 characters and the terminating zero. A password of that length is refused with 113
  // before any verb is sent, so not even a transaction is opened.
  char tooLong[66];
  memset(tooLong, 'a', 65);
  tooLong[65] = '\0';
  EXPECT_EQ(cuUpdatePassword(s_.get(), tooLong, 0), 113);
  EXPECT_TRUE(s_->sent.empty());
  // A writable array and not a literal, because the update changes the caller's text in place, as
  // the last check of this test shows.
  char pw[] = "newpw";
  s_->feed(kEndTxnCommit);
  EXPECT_EQ(cuUpdatePassword(s_.get(), pw, 0), 0);
  ASSERT_NE(verUpdOf(s_->sent), nullptr);
  const Bytes& v = *verUpdOf(s_->sent);
  EXPECT_EQ(v[2], 0xDA);
  // The last argument of the update was 0, so the descriptor of the old verifier is empty. The
  // next test passes 1 and finds the old password there.
  EXPECT_EQ(Bytes(v.begin() + 4, v.begin() + 8), (Bytes{0, 0, 0, 0}));  // no old verifier
  Bytes want;
  ASSERT_NO_FATAL_FAILURE(des56(key, "NEWPW", &want));
  EXPECT_EQ(Field(v, 8, 12), want);
  EXPECT_STREQ(pw, "NEWPW");  // upper-cased without capability 51
}

TEST_F(CuCommon, VerUpdInClearOnlyUnderTlsOrSslRequiredNo) {
  s_->sessSetUint8(SESS_ATTR_SESSKEY_ENCRYPT, 0);
  s_->sessSetPassword("oldpw");
  char pw[] = "newpw";
  // With no session key encryption and no secure connection the update returns -371. The
  // lower-level cuSendVerUpdVerb applies the same rule itself, so calling it directly does not get
  // a clear password out either.
  EXPECT_EQ(cuUpdatePassword(s_.get(), pw, 1), -371);
  EXPECT_EQ(cuSendVerUpdVerb(s_.get(), nullptr, 0, reinterpret_cast<const unsigned char*>("x"), 1), -371);
  EXPECT_TRUE(s_->sent.empty());
  // The value 3 is enough by itself to let the verifiers go out unenciphered, with the old one at
  // 4 and the new one at 8, both in upper case.
  opts_.sslRequired = 3;
  s_->feed(kEndTxnCommit);
  EXPECT_EQ(cuUpdatePassword(s_.get(), pw, 1), 0);
  ASSERT_NE(verUpdOf(s_->sent), nullptr);
  EXPECT_EQ(Field(*verUpdOf(s_->sent), 4, 12), B("OLDPW"));
  EXPECT_EQ(Field(*verUpdOf(s_->sent), 8, 12), B("NEWPW"));
  s_->sent.clear();
  // Back to an option value that does not permit clear verifiers by itself, so it is the secure
  // connection described on the next line that lets this update through.
  opts_.sslRequired = 1;
  s_->sessSetString(SESS_ATTR_SECURE_DESC, "TLSv1.2");
  Bytes abort = kEndTxnCommit;
  abort[4] = 2;
  abort[5] = 9;
  s_->feed(abort);
  EXPECT_EQ(cuUpdatePassword(s_.get(), pw, 1), 9);  // the server's abort reason
  // The reason 9 came from the server's answer, and the verb in the sent list shows that the
  // update really went out and was not turned down locally.
  EXPECT_NE(verUpdOf(s_->sent), nullptr);
}

// ---- Parsers ------------------------------------------------------------------------

TEST_F(CuCommon, IdentifyRespStoresTheServerAndChoosesTheCipher) {
  // Bit 34 together with bit 49 leads to cipher 2 and the AES bit in the client's own map. Bit 23
  // is the one tested as multiple sessions.
  s_->feed(IdentifyResp(Map({34, 49, 23})));
  ASSERT_EQ(cuIdentifyResp(s_.get()), 0);
  EXPECT_STREQ(s_->sessGetString(SESS_ATTR_SERVER_NAME), "SRV1");
  EXPECT_STREQ(s_->sessGetString(SESS_ATTR_SERVER_TYPE), "TYPE");
  EXPECT_EQ(s_->sessGetUint8(SESS_ATTR_SERVER_VERSION), 102);
  EXPECT_EQ(GetTwo(s_->sessGetDate(SESS_ATTR_SERVER_DATE).year), 2026u);
  EXPECT_EQ(s_->sessGetUint8(SESS_ATTR_PSWD_CIPHER), 2);
  EXPECT_TRUE(s_->sessTestClientFuncMap(SESS_CLIENT_FUNC_AES));
  EXPECT_TRUE(s_->sessTestFuncMap(SESS_FUNC_MULTI_SESSION));
  // A second reply on the same session without bit 49 must undo the first choice: the cipher falls
  // back to 1 and the client's AES bit is cleared again.
  s_->feed(IdentifyResp(Map({34})));
  ASSERT_EQ(cuIdentifyResp(s_.get()), 0);
  EXPECT_EQ(s_->sessGetUint8(SESS_ATTR_PSWD_CIPHER), 1);
  EXPECT_FALSE(s_->sessTestClientFuncMap(SESS_CLIENT_FUNC_AES));
}

TEST_F(CuCommon, StorageAgentChainStoresBothAndRefusesAesWithoutTheServersBits) {
  s_->sessSetUint8(SESS_ATTR_SESS_MODE, 1);
  // The agent's reply has 53 fixed bytes, eight more than the server's, for the two security
  // descriptors at 45 and 49. The first is stored as the session's own and the second as the
  // agent's.
  Bytes sa = Verb(VB_SAIdentifyResp, 53, {{13, B("AGENT")}, {17, B("SATYPE")}, {45, B("ssl-a")}, {49, B("ssl-b")}});
  sa[4] = 5;
  sa[5] = 21;
  memcpy(sa.data() + 29, Map({34, 49}).data(), 16);
  // In this mode one cuIdentifyResp call reads both replies, so they are queued in the order they
  // would arrive: first the agent's, then the server's.
  s_->feed(sa);
  s_->feed(IdentifyResp(Map({34})));
  ASSERT_EQ(cuIdentifyResp(s_.get()), 0);
  EXPECT_STREQ(s_->sessGetString(SESS_ATTR_SA_NAME), "AGENT");
  EXPECT_STREQ(s_->sessGetString(SESS_ATTR_SA_TYPE), "SATYPE");
  EXPECT_STREQ(s_->sessGetString(SESS_ATTR_SECURE_DESC), "ssl-a");
  EXPECT_STREQ(s_->sessGetString(SESS_ATTR_SA_SECURE_DESC), "ssl-b");
  EXPECT_EQ(s_->sessGetUint8(SESS_ATTR_SA_VERSION), 5);
  EXPECT_TRUE(s_->sessTestSAFuncMap(SESS_FUNC_AES));
  // The agent offers bits 34 and 49 but the server behind it just 34. The agent's map is kept as
  // received, while AES is ruled out for the session and the cipher stays 1.
  EXPECT_TRUE(s_->sessGetBool(SESS_ATTR_NO_AES));
  EXPECT_EQ(s_->sessGetUint8(SESS_ATTR_PSWD_CIPHER), 1);
}

TEST_F(CuCommon, GetClientInfoRefusedOnADirectSession) {
  Bytes gci(33, 0);
  SetVerbHdr(gci.data(), VB_GetClientInfo, 33);
  s_->feed(gci);
  // A good reply is waiting behind the request, so the empty server name below shows that the
  // refusal stops the call before it reads on.
  s_->feed(IdentifyResp(Map({})));
  EXPECT_EQ(cuIdentifyResp(s_.get()), 136);
  EXPECT_EQ(s_->sessGetString(SESS_ATTR_SERVER_NAME) == nullptr || s_->sessGetString(SESS_ATTR_SERVER_NAME)[0] == '\0',
            true);
}

TEST_F(CuCommon, GetClientInfoAnsweredThroughAStorageAgentWithTheCodeSetForcedToAscii) {
  s_->sessSetUint8(SESS_ATTR_SESS_MODE, 1);
  // The server's code set is not known yet when the request arrives, so the answer must be built
  // without waiting for the identify reply that would supply it.
  s_->sessSetUint8(SESS_ATTR_SERVER_CODESET, 0);
  Bytes gci(33, 0);
  SetVerbHdr(gci.data(), VB_GetClientInfo, 33);
  s_->feed(gci);
  s_->feed(IdentifyResp(Map({})));
  ASSERT_EQ(cuIdentifyResp(s_.get()), 0);
  ASSERT_EQ(s_->sent.size(), 1u);  // the answer, then the identify reply was read
  EXPECT_STREQ(s_->sessGetString(SESS_ATTR_SERVER_NAME), "SRV1");
}

class IdentifyBad : public CuCommon, public ::testing::WithParamInterface<BadRow> {};

TEST_P(IdentifyBad, RefusedWithNothingStored) {
  s_->sessSetUint8(SESS_ATTR_SERVER_CODESET, 21);
  s_->feed(GetParam().verb);
  EXPECT_EQ(cuIdentifyResp(s_.get()), GetParam().rc);
  EXPECT_EQ(s_->sessGetUint8(SESS_ATTR_SERVER_CODESET), 21);
  const char* name = s_->sessGetString(SESS_ATTR_SERVER_NAME);
  EXPECT_TRUE(name == nullptr || name[0] == '\0');
}

Bytes ShortIdentify() {
  Bytes v = IdentifyResp(Map({}));
  // The header is rewritten to the new length so that the frame reader delivers the verb whole. It
  // is then the parser that has to notice that 30 bytes do not cover the fixed 45.
  v.resize(30);
  SetVerbHdr(v.data(), VB_IdentifyResp, 30);
  return v;
}

Bytes FieldOutside() {
  Bytes v = IdentifyResp(Map({}));
  // The verb has 53 bytes, so a name of 200 bytes starting at 45 would run far beyond its end.
  SetTwo(v.data() + 15, 200);  // serverName length past the end
  return v;
}

// Well formed in every length and offset; the name is just one character over the 64 accepted.
Bytes NameTooLong() { return IdentifyResp(Map({}), 21, std::string(65, 'N')); }

INSTANTIATE_TEST_SUITE_P(Rows, IdentifyBad,
                         ::testing::Values(BadRow{"Short", ShortIdentify(), 136},
                                           BadRow{"FieldOutside", FieldOutside(), 136},
                                           BadRow{"NameOver64", NameTooLong(), 136},
                                           BadRow{"OtherVerb", Verb(VB_SignOnResp, 18), 136},
                                           BadRow{"Nothing", Bytes{}, -50}),
                         [](const ::testing::TestParamInfo<BadRow>& i) { return std::string(i.param.name); });

// The result is at byte 8, the authentication method at 15 and the transaction group limit at 16.
// The platform name is described at 4.
Bytes SignOnResp(uint8_t rc, uint8_t auth = 1) {
  Bytes v = Verb(VB_SignOnResp, 18, {{4, B("Linux86")}});
  v[8] = rc;
  v[9] = 2;
  v[15] = auth;
  SetTwo(v.data() + 16, 256);
  return v;
}

TEST_F(CuCommon, SignOnRespResultCodes) {
  // Given a value other than zero so that the zero expected after the refused sign-on is a visible
  // change.
  s_->sessSetUint16(SESS_ATTR_SERVER_AFFINITY, 9);
  s_->feed(SignOnResp(0));
  EXPECT_EQ(cuSignOnResp(s_.get()), 0);
  EXPECT_STREQ(s_->sessGetString(SESS_ATTR_SERVER_PLATFORM), "Linux86");
  EXPECT_EQ(s_->sessGetUint8(SESS_ATTR_AUTHENTICATION), 1);
  EXPECT_EQ(s_->sessGetUint16(SESS_ATTR_TXN_GROUP_LIMIT), 256);
  s_->feed(SignOnResp(3));
  EXPECT_EQ(cuSignOnResp(s_.get()), 53);
  EXPECT_EQ(s_->sessGetUint16(SESS_ATTR_SERVER_AFFINITY), 0);
  // Result 19 depends on the kind of session. An ordinary one accepts it, returns 0 and notes that
  // in a flag, while a cloned one returns 69 and leaves the flag off.
  s_->feed(SignOnResp(19));
  EXPECT_EQ(cuSignOnResp(s_.get()), 0);
  EXPECT_TRUE(s_->sessGetBool(SESS_ATTR_RC19_ACCEPTED));
  // The flag from the accepted case is cleared by hand, otherwise the last check would see the old
  // value.
  s_->sessSetBool(SESS_ATTR_RC19_ACCEPTED, false);
  s_->sessSetBool(SESS_ATTR_CLONED, true);
  s_->feed(SignOnResp(19));
  EXPECT_EQ(cuSignOnResp(s_.get()), 69);
  EXPECT_FALSE(s_->sessGetBool(SESS_ATTR_RC19_ACCEPTED));
  s_->sessSetBool(SESS_ATTR_CLONED, false);  // a clone does not own its policy object
}

// A SignOnEResp of version 3 with the entries (name, address, port, ssl port, guid).
struct Entry {
  // Ports are text because the reply carries them as text, which also lets a test write values
  // that are no valid port.
  std::string name, address, port, ssl;
  Bytes guid;
};

// Seed 1 gives the bytes 0x10 to 0x1F, which makes the dotted hexadecimal form easy to read in the
// expectations. Different seeds from 0 to 15 give guids without a byte in common.
Bytes GuidOf(int seed) {
  Bytes g(16);
  for (int i = 0; i < 16; i++) g[i] = static_cast<unsigned char>(seed * 16 + i);
  return g;
}

// Entries occupy fixed slots of 20 bytes from byte 32, each with five descriptors of four bytes.
// Eight slots end at 32 + 160 = 192, within the fixed 193 bytes, so no more than eight entries may
// be passed. The count is separate from the entries so that a reply can announce more than it
// holds.
Bytes EResp(uint8_t count, const std::vector<Entry>& entries, Bytes events = Bytes(125, 0), uint8_t version = 3) {
  std::vector<std::pair<unsigned, Bytes>> vars{{5, events}};
  for (size_t i = 0; i < entries.size(); i++) {
    unsigned e = 32 + static_cast<unsigned>(i) * 20;
    vars.push_back({e, B(entries[i].name)});
    vars.push_back({e + 4, B(entries[i].address)});
    vars.push_back({e + 8, B(entries[i].port)});
    vars.push_back({e + 12, B(entries[i].ssl)});
    vars.push_back({e + 16, entries[i].guid});
  }
  Bytes v = Verb(VB_SignOnEResp, 193, vars);
  v[22] = version;
  // The reply states for itself where its variable data begins. This must agree with the fixed
  // part given to Verb, or every descriptor would point at the wrong bytes.
  SetTwo(v.data() + 23, 193);
  SetFour(v.data() + 9, 60);
  SetTwo(v.data() + 29, 30);
  v[31] = count;
  return v;
}

TEST_F(CuCommon, ReplicationEntriesValidatedAndKeptInTheSession) {
  identified(Map({10, 23}));
  // A bad entry is dropped alone and does not spoil the reply. The six dropped here have a port
  // above 65535, a port of zero, a control character, a guid of 15 bytes instead of 16, no
  // address, and a quote in the name.
  std::vector<Entry> e = {
      {"GOOD1", "10.0.0.1", "1500", "1501", GuidOf(1)},
      {"BADPORT", "10.0.0.2", "70000", "", GuidOf(2)},
      {"ZEROPORT", "10.0.0.2", "0", "", GuidOf(2)},
      {"CTRL\nNAME", "10.0.0.3", "1500", "", GuidOf(3)},
      {"SHORTGUID", "10.0.0.4", "1500", "", Bytes(15, 1)},
      {"NOADDR", "", "1500", "", GuidOf(4)},
      {"QUOTE\"", "10.0.0.5", "1500", "", GuidOf(5)},
      {"GOOD2", "host.example", "1600", "", GuidOf(6)},
  };
  s_->feed(EResp(12, e));  // twelve announced, eight slots
  ASSERT_EQ(cuSignOnEResp(s_.get()), 0);
  auto* p = static_cast<cuReplPending*>(s_->sessGetSignOnPending());
  ASSERT_NE(p, nullptr);
  // Accepted entries are packed together: GOOD2 was in the eighth slot and is now at index 1.
  ASSERT_EQ(p->count, 2u);
  EXPECT_STREQ(p->entries[0].name, "GOOD1");
  EXPECT_EQ(p->entries[0].tcpPort, 1500);
  EXPECT_EQ(p->entries[0].sslPort, 1501);
  EXPECT_STREQ(p->entries[0].guid, "10.11.12.13.14.15.16.17.18.19.1a.1b.1c.1d.1e.1f");
  EXPECT_STREQ(p->entries[1].name, "GOOD2");
  // Nothing reached the option store yet.
  EXPECT_EQ(opts_.replServerList, nullptr);
  // The pending list hangs on the session as an untyped pointer until it is dropped, and
  // afterwards the pointer is null.
  cuDropReplServerList(s_.get());
  EXPECT_EQ(s_->sessGetSignOnPending(), nullptr);
}

Bytes EventVectorOutside() {
  Bytes v = EResp(0, {});
  // The vector's length is at 7. The verb has 193 + 125 = 318 bytes, so 400 bytes from its start
  // do not fit.
  SetTwo(v.data() + 7, 400);
  return v;
}

Bytes EntryOutside() {
  Bytes v = EResp(1, {{"A", "B", "1", "", GuidOf(1)}});
  SetTwo(v.data() + 32, 5000);  // name offset past the end
  return v;
}

Bytes DataOffsetOutside() {
  Bytes v = EResp(0, {});
  // The data start itself lies outside the verb, so no field can be located even though the
  // descriptors are unchanged.
  SetTwo(v.data() + 23, 5000);
  return v;
}

Bytes ShortV3() {
  Bytes v = EResp(0, {});
  // A hundred bytes are more than the 29 that the cut test treats as the fixed part, but they
  // break off inside the entry slots that version 3 needs. The header is adjusted so that the
  // frame itself is valid.
  v.resize(100);
  SetVerbHdr(v.data(), VB_SignOnEResp, 100);
  return v;
}

class ERespBad : public CuCommon, public ::testing::WithParamInterface<BadRow> {};

TEST_P(ERespBad, RefusedWithoutAKeptList) {
  identified(Map({10, 23}));
  // A marker value that the replies built here do not contain. It must survive every malformed
  // reply, which shows that checking comes before storing.
  s_->sessSetUint16(SESS_ATTR_MAX_NUM_MP, 77);
  s_->feed(GetParam().verb);
  EXPECT_EQ(cuSignOnEResp(s_.get()), GetParam().rc);
  EXPECT_EQ(s_->sessGetSignOnPending(), nullptr);
  // The "Rejected" row is a well-formed reply carrying a refusal, so whether its fields were
  // stored is left open; it must still leave no server list.
  if (GetParam().rc == 136) {
    EXPECT_EQ(s_->sessGetUint16(SESS_ATTR_MAX_NUM_MP), 77);  // nothing stored
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, ERespBad,
                         ::testing::Values(BadRow{"EventVectorOutside", EventVectorOutside(), 136},
                                           BadRow{"EntryOutside", EntryOutside(), 136},
                                           BadRow{"DataOffsetOutside", DataOffsetOutside(), 136},
                                           BadRow{"ShortVersion3", ShortV3(), 136},
                                           BadRow{"Rejected", [] {
                                                    Bytes v = EResp(1, {{"A", "B", "1", "", GuidOf(1)}});
                                                    v[4] = 11;
                                                    return v;
                                                  }(), 61}),
                         [](const ::testing::TestParamInfo<BadRow>& i) { return std::string(i.param.name); });

TEST_F(CuCommon, ERespStoresItsFieldsAndTheEventVector) {
  identified(Map({10, 23}));
  // More than the 313 bytes a vector may have: its first 313 are copied, the sign-on goes on.
  s_->feed(EResp(0, {}, Bytes(400, 0xFF), 2));
  EXPECT_EQ(cuSignOnEResp(s_.get()), 0);
  EXPECT_EQ(s_->sessTestEventVector(14000), 0);  // not a session's 125 bytes
  Bytes events(200, 0);
  // The vector counts from event 14000, so that event is the highest bit of the first byte.
  events[0] = 0x80;  // event 14000
  Bytes v = EResp(0, {}, events, 2);
  v[19] = 2;  // CRC mode
  SetTwo(v.data() + 20, 9);
  SetTwo(v.data() + 13, 14);
  SetTwo(v.data() + 15, 33);
  s_->sessSetUint8(SESS_ATTR_USERID_STATE, 2);
  s_->feed(v);
  ASSERT_EQ(cuSignOnEResp(s_.get()), 0);
  EXPECT_EQ(s_->sessGetUint16(SESS_ATTR_MAX_NUM_MP), 9);
  EXPECT_EQ(s_->sessGetUint16(SESS_ATTR_USERID_AUTHS), 14);
  EXPECT_EQ(s_->sessGetUint16(SESS_ATTR_SERVER_AFFINITY), 33);
  EXPECT_EQ(s_->sessGetUint16(SESS_ATTR_INVENTORY_DAYS), 30);
  EXPECT_EQ(s_->sessGetUint8(SESS_ATTR_AUTOFS_RENAME), 2);
  // The vector has 125 bytes in a session: another length is not taken.
  EXPECT_EQ(s_->sessTestEventVector(14000), 0);
  Bytes ok(125, 0);
  ok[0] = 0x80;
  s_->feed(EResp(0, {}, ok, 2));
  ASSERT_EQ(cuSignOnEResp(s_.get()), 0);
  EXPECT_NE(s_->sessTestEventVector(14000), 0);
}

// The node's code is at 18 and the user id's at 19, with the days to expiry at 24 and 26 in the
// same order. Bytes 4 and 5 hold 0x07EA, the year 2026 of the node's date, and a four-byte key is
// described at 20.
Bytes AuthResultEx(uint8_t node, uint8_t user, uint16_t daysNode = 0, uint16_t daysUser = 0) {
  Bytes v = Verb(VB_AuthResultEx, 44, {{20, Bytes{1, 2, 3, 4}}});
  v[18] = node;
  v[19] = user;
  SetTwo(v.data() + 24, daysNode);
  SetTwo(v.data() + 26, daysUser);
  v[4] = 0x07;
  v[5] = 0xEA;
  return v;
}

struct MapRow {
  const char* name;
  uint8_t code;
  int node, user;
};

class AuthExMap : public CuCommon, public ::testing::WithParamInterface<MapRow> {};

// The same code is put in both columns because the two are translated by different rules: code 4
// becomes 61 for the node but 80 for the user id, and code 24 becomes 137 and 74.
TEST_P(AuthExMap, BothColumns) {
  const MapRow& r = GetParam();
  s_->feed(AuthResultEx(r.code, r.code, 5, 6));
  int n = -1, u = -1;
  nfDate a{}, b{};
  int rc = cuGetAuthResultEx(s_.get(), &n, &u, &a, &b, nullptr, nullptr);
  EXPECT_EQ(n, r.node);
  EXPECT_EQ(u, r.user);
  // The return value is not a full verdict. It is 137 when both sides failed, 80 when the user id
  // is locked in either way, and otherwise 0. Code 3 therefore returns 0 with 52 in both results,
  // and a caller has to look at those.
  EXPECT_EQ(rc, r.node == 137 && r.user == 137 ? 137 : (r.user == 80 || r.user == 444) ? 80 : 0);
  if (r.code == 6) {
    EXPECT_EQ(s_->sessGetUint16(SESS_ATTR_DAYS_TIL_EXP_NODE), 5);
    EXPECT_EQ(s_->sessGetUint16(SESS_ATTR_DAYS_TIL_EXP_USERID), 6);
  }
  // Code 7 gives the same 52 as code 3, so this flag is what tells the two apart.
  EXPECT_EQ(s_->sessGetBool(SESS_ATTR_FORCED_PSWD_CHANGE), r.code == 7);
}

INSTANTIATE_TEST_SUITE_P(Rows, AuthExMap,
                         ::testing::Values(MapRow{"C0", 0, 137, 137}, MapRow{"C1", 1, 0, 0}, MapRow{"C2", 2, 137, 137},
                                           MapRow{"C3", 3, 52, 52}, MapRow{"C4", 4, 61, 80},
                                           MapRow{"C5", 5, 445, 444}, MapRow{"C6", 6, 443, 443},
                                           MapRow{"C7", 7, 52, 52}, MapRow{"C24", 24, 137, 74},
                                           MapRow{"C25", 25, 137, 75}, MapRow{"C99", 99, 137, 137}),
                         [](const ::testing::TestParamInfo<MapRow>& i) { return std::string(i.param.name); });

TEST_F(CuCommon, AuthResultExKeyCopiedToTheCallersLength) {
  s_->feed(AuthResultEx(1, 1));
  int n = 0, u = 0;
  unsigned char key[3];
  unsigned keyLen = sizeof key;
  EXPECT_EQ(cuGetAuthResultEx(s_.get(), &n, &u, nullptr, nullptr, key, &keyLen), 136);  // 4 bytes into 3
  // The refused reply was consumed, so it is fed again for the larger buffer. keyLen then changes
  // from the room offered, 8, to the 4 bytes copied.
  s_->feed(AuthResultEx(1, 1));
  unsigned char key4[8];
  keyLen = sizeof key4;
  EXPECT_EQ(cuGetAuthResultEx(s_.get(), &n, &u, nullptr, nullptr, key4, &keyLen), 0);
  EXPECT_EQ(keyLen, 4u);
}

TEST_F(CuCommon, AuthResultCodes) {
  // Codes outside the known set, here 0 and 9, come back as 137.
  for (auto [code, rc] : std::vector<std::pair<uint8_t, int>>{{1, 0}, {4, 61}, {3, 52}, {0, 137}, {9, 137}}) {
    Bytes v = Verb(VB_AuthResult, 12);
    v[11] = code;
    v[4] = 0x07;
    s_->feed(v);
    nfDate d{};
    EXPECT_EQ(cuGetAuthResult(s_.get(), &d), rc) << int(code);
    if (rc == 0) {
      EXPECT_EQ(d.year[0], 0x07);
    }
  }
  // A valid verb of the neighbouring kind is refused by this reader, so the two result verbs are
  // not interchangeable.
  s_->feed(Verb(VB_AuthResultEx, 44));
  nfDate d{};
  EXPECT_EQ(cuGetAuthResult(s_.get(), &d), 136);
}

// The combination of the node's and the user id's results (no exchange: authentication
// none on a two-identity session reads AuthResultEx only).
struct CombRow {
  const char* name;
  uint8_t node, user;  // codes of AuthResultEx
  int rc;
  int state56;  // -1: not looked at
  int who54;
};

class Combination : public CuCommon, public ::testing::WithParamInterface<CombRow> {};

// The password state starts at 1, so a row expecting 1 means that the combination left it alone.
// who54 is 1 for the node, 2 for the user id, 3 for both and 0 for neither.
TEST_P(Combination, Rules) {
  const CombRow& r = GetParam();
  identified(Map({10}));
  s_->sessSetUint8(SESS_ATTR_AUTHENTICATION, 0);
  s_->sessSetUint8(SESS_ATTR_PSWD_STATE, 1);
  s_->feed(AuthResultEx(r.node, r.user));
  EXPECT_EQ(scAuthenticateTheSession(s_.get()), r.rc);
  if (r.state56 >= 0) {
    EXPECT_EQ(s_->sessGetUint8(SESS_ATTR_PSWD_STATE), r.state56);
  }
  EXPECT_EQ(s_->sessGetUint8(SESS_ATTR_AUTH_WHO), r.who54);
  // A result of 443 is a warning that a password expires soon and keeps the session open like 0.
  // The other results close it exactly once.
  EXPECT_EQ(s_->closes, r.rc == 0 || r.rc == 443 ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Combination,
    ::testing::Values(CombRow{"BothGood", 1, 1, 0, 1, 3}, CombRow{"UserOnly", 0, 1, 0, 1, 2},
                      CombRow{"NodeOnly", 1, 0, 0, 1, 1},
                      CombRow{"UserExpiredNodeGood", 1, 3, 52, 4, 3},
                      CombRow{"UserExpiredNodeFailed", 0, 3, 52, 3, 2},
                      CombRow{"NodeLockedWins", 4, 1, 137, 0, 0},
                      CombRow{"NodeLdapLockedUserFailed", 5, 0, 61, 6, 0},
                      CombRow{"UserLdapLockedNodeFailed", 0, 5, 61, 6, 0},
                      CombRow{"UserLockedNodeFailed", 0, 4, 137, 0, 0},
                      CombRow{"NodeExpiringSoon", 6, 1, 443, 1, 3},
                      CombRow{"UserExpiringSoon", 1, 6, 443, 1, 3},
                      CombRow{"NodeExpiredUserFailed", 3, 0, 52, 2, 1},
                      CombRow{"UserCode24", 1, 24, 74, -1, 3},
                      CombRow{"BothFailed", 0, 0, 137, 0, 0}),
    [](const ::testing::TestParamInfo<CombRow>& i) { return std::string(i.param.name); });

// The methods that end the sign-on before a result is read: a server-started session
// under no or simple authentication, and a method not known.
struct MethodRow {
  const char* name;
  uint8_t method;
  bool prompted;
  int rc;
};

class MethodRefusal : public CuCommon, public ::testing::WithParamInterface<MethodRow> {};

TEST_P(MethodRefusal, EndsTheSession) {
  const MethodRow& r = GetParam();
  identified(Map({10}));
  s_->sessSetUint8(SESS_ATTR_AUTHENTICATION, r.method);
  int ping = 0;
  // A pointer that is set marks the session as started by the server. It leads to a local
  // variable, so it is taken out again at the end, before the session is destroyed in TearDown. No
  // authentication answer is queued because these methods must end before reading one.
  if (r.prompted) s_->sessSetPointer(SESS_ATTR_SCHEDPING, &ping);
  EXPECT_EQ(scAuthenticateTheSession(s_.get()), r.rc);
  EXPECT_EQ(s_->closes, 1);
  s_->sessSetPointer(SESS_ATTR_SCHEDPING, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Rows, MethodRefusal,
                         ::testing::Values(MethodRow{"OffServerStarted", 0, true, RC_PROMPTED_AUTH_OFF},
                                           MethodRow{"SimpleServerStarted", 2, true, RC_PROMPTED_AUTH_SIMPLE},
                                           MethodRow{"UnknownMethod", 3, false, RC_PROTOCOL}),
                         [](const ::testing::TestParamInfo<MethodRow>& i) { return std::string(i.param.name); });

// Every pair of the node's and the user id's answers: the code returned, the password
// state (1 where the combination leaves it), who signed on, and what goes with that: the
// node's last access (0x07EA) for the node or both, the user id's (0x07E9) for the user id,
// and the user-id authentication count 2 when only the node signed on.
struct GridCell {
  uint8_t node, user;  // codes of AuthResultEx
  int rc, state56, who54;
};

class CombinationGrid : public CuCommon, public ::testing::WithParamInterface<GridCell> {};

TEST_P(CombinationGrid, Cell) {
  const GridCell& c = GetParam();
  identified(Map({10}));
  s_->sessSetUint8(SESS_ATTR_AUTHENTICATION, 0);
  s_->sessSetUint8(SESS_ATTR_PSWD_STATE, 1);
  // A starting value other than 2, so that the value written when just the node signs on can be
  // told from one left alone.
  s_->sessSetUint16(SESS_ATTR_USERID_AUTHS, 7);
  Bytes v = AuthResultEx(c.node, c.user);
  // The user id's date starts at 11 and gets the year 2025 against the node's 2026, so the last
  // access stored in the session shows whose date was taken.
  v[11] = 0x07;
  v[12] = 0xE9;
  s_->feed(v);
  EXPECT_EQ(scAuthenticateTheSession(s_.get()), c.rc);
  EXPECT_EQ(s_->sessGetUint8(SESS_ATTR_PSWD_STATE), c.state56);
  EXPECT_EQ(s_->sessGetUint8(SESS_ATTR_AUTH_WHO), c.who54);
  const nfDate last = s_->sessGetDate(SESS_ATTR_LAST_ACCESS);
  const unsigned year = c.who54 == AUTH_WHO_NODE || c.who54 == AUTH_WHO_BOTH ? 0x07EA
                        : c.who54 == AUTH_WHO_USERID                          ? 0x07E9
                                                                              : 0;
  EXPECT_EQ(GetTwo(last.year), year);
  EXPECT_EQ(s_->sessGetUint16(SESS_ATTR_USERID_AUTHS), c.who54 == AUTH_WHO_NODE ? 2 : 7);
  EXPECT_EQ(s_->closes, c.rc == 0 || c.rc == 443 ? 0 : 1);
}

// Rows: the node's code 1 (good), 3 (expired), 6 (expiring), 4 (locked), 5 (locked in the
// directory), 0 (failed); in each, the user id's 1, 3, 6, 4, 5, 24, 25, 0.
const GridCell kGrid[] = {
    {1, 1, 0, 1, 3},     {1, 3, 52, 4, 3},    {1, 6, 443, 1, 3},   {1, 4, 0, 1, 1},     {1, 5, 0, 1, 1},
    {1, 24, 74, 1, 3},   {1, 25, 75, 1, 3},   {1, 0, 0, 1, 1},     {3, 1, 0, 1, 2},     {3, 3, 52, 4, 3},
    {3, 6, 443, 2, 3},   {3, 4, 52, 2, 1},    {3, 5, 52, 2, 1},    {3, 24, 74, 1, 2},   {3, 25, 75, 1, 2},
    {3, 0, 52, 2, 1},    {6, 1, 443, 1, 3},   {6, 3, 443, 3, 3},   {6, 6, 443, 1, 3},   {6, 4, 443, 1, 1},
    {6, 5, 443, 1, 1},   {6, 24, 443, 1, 3},  {6, 25, 443, 1, 3},  {6, 0, 443, 1, 1},   {4, 1, 137, 0, 0},
    {4, 3, 137, 0, 0},   {4, 6, 137, 0, 0},   {4, 4, 137, 0, 0},   {4, 5, 137, 0, 0},   {4, 24, 137, 0, 0},
    {4, 25, 137, 0, 0},  {4, 0, 137, 0, 0},   {5, 1, 0, 1, 2},     {5, 3, 52, 3, 2},    {5, 6, 443, 1, 2},
    {5, 4, 61, 6, 0},    {5, 5, 61, 6, 0},    {5, 24, 74, 1, 2},   {5, 25, 75, 1, 2},   {5, 0, 61, 6, 0},
    {0, 1, 0, 1, 2},     {0, 3, 52, 3, 2},    {0, 6, 443, 1, 2},   {0, 4, 137, 0, 0},   {0, 5, 61, 6, 0},
    {0, 24, 74, 1, 2},   {0, 25, 75, 1, 2},   {0, 0, 137, 0, 0},
};

// Six node codes by eight user id codes give 48 cells. A locked node, code 4, gives 137 whatever
// the user id says. Node code 5 still lets a good user id sign on, and node code 6 gives 443
// throughout. Codes 5 and 0 differ where the user id is 4 or 0: 61 for the first and 137 for the
// second.
INSTANTIATE_TEST_SUITE_P(Cells, CombinationGrid, ::testing::ValuesIn(kGrid),
                         [](const ::testing::TestParamInfo<GridCell>& i) {
                           return "Node" + std::to_string(i.param.node) + "User" + std::to_string(i.param.user);
                         });

TEST_F(CuCommon, ServerTime) {
  Bytes v = Verb(VB_TimeQryResp, 18);
  v[4] = 0x07;
  v[5] = 0xEA;
  v[11] = 0x07;
  v[12] = 0xE9;
  // The reply is queued first because cuGetServerTime both sends the query and reads the answer.
  // The query is the bare four-byte header checked below.
  s_->feed(v);
  nfDate a{}, g{};
  ASSERT_EQ(cuGetServerTime(s_.get(), &a, &g), 0);
  EXPECT_EQ(GetTwo(a.year), 2026u);
  EXPECT_EQ(GetTwo(g.year), 2025u);
  EXPECT_EQ(s_->sent.at(0), (Bytes{0, 4, 0xB6, 0xA5}));
  s_->feed(Verb(VB_Ping, 4));
  EXPECT_EQ(cuGetServerTime(s_.get(), nullptr, nullptr), 136);
}

// Each reader of the sign-on exchange given its answer cut at every length between the
// header and the end of its fixed part: 136, and nothing of it in the session.
TEST_F(CuCommon, AnswersCutAtEveryLengthOfTheFixedPart) {
  // Names the function a row is meant for, since the readers take different arguments. Both
  // identify verbs share one reader.
  enum Reader { kIdentify, kSignOn, kSignOnE, kAdmin, kAuth, kAuthEx, kTime };
  const CutRow rows[] = {
      {"IdentifyResp", kIdentify, VB_IdentifyResp, CU_IDENTIFYRESP_LEN},
      {"SAIdentifyResp", kIdentify, VB_SAIdentifyResp, CU_SAIDENTIFYRESP_LEN},
      {"SignOnResp", kSignOn, VB_SignOnResp, CU_SIGNONRESP_LEN},
      {"SignOnEResp", kSignOnE, VB_SignOnEResp, 29},
      {"SignOnAsAdminResp", kAdmin, VB_SignOnAsAdminResp, CU_SIGNONASADMINRESP_LEN},
      {"AuthResult", kAuth, VB_AuthResult, CU_AUTHRESULT_LEN},
      {"AuthResultEx", kAuthEx, VB_AuthResultEx, CU_AUTHRESULTEX_LEN},
      {"TimeQryResp", kTime, VB_TimeQryResp, CU_TIMEQRYRESP_LEN},
  };
  ForEachCut(rows, [&](const CutRow& r, const Bytes& v, unsigned len) {
    // Set again for every cut, as all cuts run on the same session and a value stored by one would
    // otherwise hide in the next.
    s_->sessSetUint16(SESS_ATTR_USERID_AUTHS, 7);
    s_->feed(v);
    // Fresh zeroed dates for each cut, so the check on the year at the end can tell whether a
    // refused reply wrote to the caller's variables.
    nfDate a{}, g{};
    int node = 0, user = 0;
    int rc = 0;
    switch (r.reader) {
      case kIdentify: rc = cuIdentifyResp(s_.get()); break;
      case kSignOn: rc = cuSignOnResp(s_.get()); break;
      case kSignOnE: rc = cuSignOnEResp(s_.get()); break;
      case kAdmin: rc = cuSignOnAsAdminResp(s_.get()); break;
      case kAuth: rc = cuGetAuthResult(s_.get(), &a); break;
      case kAuthEx: rc = cuGetAuthResultEx(s_.get(), &node, &user, &a, &g, nullptr, nullptr); break;
      case kTime: rc = cuGetServerTime(s_.get(), &a, &g); break;
    }
    EXPECT_EQ(rc, 136) << r.name << " cut to " << len;
    EXPECT_EQ(s_->sessGetUint16(SESS_ATTR_USERID_AUTHS), 7) << r.name << " cut to " << len;
    const char* name = s_->sessGetString(SESS_ATTR_SERVER_NAME);
    EXPECT_TRUE(name == nullptr || name[0] == '\0') << r.name << " cut to " << len;
    const char* platform = s_->sessGetString(SESS_ATTR_SERVER_PLATFORM);
    EXPECT_TRUE(platform == nullptr || platform[0] == '\0') << r.name << " cut to " << len;
    EXPECT_EQ(a.year[0], 0) << r.name << " cut to " << len;
  });
}

// Makes no check of its own. It exists so that placeholderOfAChild can run it in another process
// and read the value from its output.
TEST(Placeholder, PrintsItsText) { printf("PLACEHOLDER=%s\n", cuPlaceholderPassword()); }

// The placeholder of another process of the same program.
std::string placeholderOfAChild() {
  // readlink adds no terminating zero, so the buffer starts out zeroed and one byte is held back
  // from it. The path leads to the running test program itself.
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return "";
  // The path is quoted for the shell. The filter must match the name of the printing test, or the
  // child prints no marker line and the result is empty.
  FILE* f = popen((std::string("'") + self + "' --gtest_filter=Placeholder.PrintsItsText").c_str(), "r");
  if (f == nullptr) return "";
  char line[256];
  std::string found;
  // The test framework prints lines of its own, so just the line with the 12-character marker is
  // used, up to its newline. Failures give an empty text, which the length checks of the caller
  // then report.
  while (fgets(line, sizeof line, f))
    if (strncmp(line, "PLACEHOLDER=", 12) == 0) found.assign(line + 12, strcspn(line + 12, "\n"));
  pclose(f);
  return found;
}

TEST(Placeholder, RandomTextFreshPerProcess) {
  std::string mine = cuPlaceholderPassword();
  EXPECT_EQ(mine.size(), 32u);
  // Within one process the text must stay the same from call to call. The children are needed
  // because a difference can show only between processes, and two of them are compared with each
  // other as well as one with this process.
  EXPECT_EQ(mine, cuPlaceholderPassword());
  std::string a = placeholderOfAChild(), b = placeholderOfAChild();
  ASSERT_EQ(a.size(), 32u);
  ASSERT_EQ(b.size(), 32u);
  EXPECT_NE(a, b);
  EXPECT_NE(a, mine);
}

}  // namespace
