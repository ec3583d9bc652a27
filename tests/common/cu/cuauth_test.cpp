// Access-rule, proxy and acceptor-registration verbs: byte-exact verbs built from the
// layouts, answers read from hand-built verbs, and bad answers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/com/commglobal.h"
#include "common/cu/cuauth.h"
#include "common/filem/fmname.h"
#include "common/opt/optstore.h"
#include "scriptsess.h"
#include "verb_rows.h"

namespace {

// An answer verb: fixed part of fixedLen bytes (header included) with the given bytes put
// in, then the variable fields in order, each described at its offset.
struct Answer {
  Bytes v;
  // Length of the fixed part, kept because the vector grows while field offsets go on being
  // counted from this point.
  unsigned fixed;
  // A code above 255 takes the extended header: byte 2 holds 8 and the code sits big-endian in
  // bytes 4 to 7, so 0x31200 becomes 00 03 12 00. A smaller code goes into byte 2 itself. The
  // fixed length must cover the header, 12 bytes or 4, because these writes are not
  // bounds-checked. The length field stays 0 until done().
  Answer(unsigned code, unsigned fixedLen) : v(fixedLen, 0), fixed(fixedLen) {
    v[3] = 0xA5;
    if (code > 255) {
      v[2] = 8;
      v[4] = static_cast<unsigned char>(code >> 24);
      v[5] = static_cast<unsigned char>(code >> 16);
      v[6] = static_cast<unsigned char>(code >> 8);
      v[7] = static_cast<unsigned char>(code);
    } else {
      v[2] = static_cast<unsigned char>(code);
    }
  }
  Answer& u8(unsigned off, unsigned char x) {
    v[off] = x;
    return *this;
  }
  Answer& u16(unsigned off, unsigned x) {
    v[off] = static_cast<unsigned char>(x >> 8);
    v[off + 1] = static_cast<unsigned char>(x);
    return *this;
  }
  Answer& u32(unsigned off, unsigned x) {
    u16(off, x >> 16);
    return u16(off + 2, x & 0xFFFF);
  }
  // Writes a four-byte descriptor, offset then length, and appends the data. The offset counts
  // from the end of the fixed part: in goodResp the node "N" gets offset 0 and length 1, the owner
  // "o" 1 and 1, the directory "/a/" 2 and 3. Data lands in call order, whatever the descriptor's
  // position. A second call for the same descriptor redirects it and leaves the earlier bytes in
  // the verb.
  Answer& var(unsigned off, const Bytes& data) {
    u16(off, static_cast<unsigned>(v.size() - fixed));
    u16(off + 2, static_cast<unsigned>(data.size()));
    v.insert(v.end(), data.begin(), data.end());
    return *this;
  }
  // Fills in the total length, four bytes at offset 8 for the extended header or two at offset 0
  // for the short one. It has to come after the last var(), which makes the verb longer. The
  // result is a copy, so a test can cut or alter it without touching the builder.
  Bytes done() {
    if (v[2] == 8) {
      size_t n = v.size();
      v[8] = static_cast<unsigned char>(n >> 24);
      v[9] = static_cast<unsigned char>(n >> 16);
      v[10] = static_cast<unsigned char>(n >> 8);
      v[11] = static_cast<unsigned char>(n);
    } else {
      v[0] = static_cast<unsigned char>(v.size() >> 8);
      v[1] = static_cast<unsigned char>(v.size());
    }
    return v;
  }
};

class Auth : public ::testing::Test {
 protected:
  // The global session state has to be up before a session is made. The file spec's ID 7 and its
  // parts "/home" and "/f.txt" turn up again in the expected verbs below.
  void SetUp() override {
    ASSERT_EQ(sessGlobalInit(), 0);
    s_ = new ScriptSess(&opts_);
    ASSERT_TRUE(s_->constructed());
    s_->sessSetUint8(SESS_ATTR_SERVER_CODESET, 21);  // an ASCII server
    fs_ = fmNewFileSpec("/home", "/home", "/f.txt");
    ASSERT_NE(fs_, nullptr);
    fs_->dirDelimiter = '/';
    fs_->bIsFSCaseSensitive = 1;
    fmSetfsID(fs_, 7);
  }
  // Undoes SetUp in reverse: the session is released while the global state still exists.
  void TearDown() override {
    fmDeleteFileSpec(fs_);
    SessionObject* s = s_;
    SessionObject::release(s);
    sessGlobalDestroy();
  }
  // The session is given the address of this member; TearDown releases the session before the
  // member is destroyed.
  clientOptions opts_;
  ScriptSess* s_ = nullptr;
  fileSpec_t* fs_ = nullptr;
};

const Bytes kBeginTxn = {0, 4, 0x12, 0xA5};

TEST_F(Auth, AuthDefWithoutBit19IsTheShortLayout) {
  s_->answers.push_back(endTxnVerb(1, 0));
  char node[] = "node1", owner[] = "bob";
  ASSERT_EQ(cuAuthDefEnh(s_, 11, node, owner, fs_), 0);
  // A definition is a whole transaction: begin, the rule verb, then an end with vote 1. The queued
  // answer is the server's own end verb, which decides the return value.
  ASSERT_EQ(s_->sent.size(), 3u);
  EXPECT_EQ(s_->sent[0], kBeginTxn);
  // The length 0x2C is 44, made of 25 fixed bytes and 19 of text. After the repository byte 11
  // come offset and length pairs: node 0/5, owner 5/3, then the file space ID 7, directory 8/6 and
  // name 14/5. The delimiter that starts "/f.txt" travels at the end of the directory, as
  // "/home/", and the node is sent in upper case while the owner keeps its case.
  Bytes want = {0x00, 0x2C, 0xC1, 0xA5, 11, 0, 0, 0, 5, 0, 5, 0, 3, 0, 0, 0, 7, 0, 8, 0, 6, 0, 14, 0, 5};
  Bytes text = B("NODE1bob/home/f.txt");
  want.insert(want.end(), text.begin(), text.end());
  EXPECT_EQ(s_->sent[1], want);
  EXPECT_EQ(s_->sent[2], endTxnVerb(1, 0));
  EXPECT_STREQ(node, "node1");  // the caller's text stays as it was
}

TEST_F(Auth, AuthDefEnhancedCarriesVersionAndCodePage) {
  s_->serverBits({19});
  for (unsigned char cs : {0, 1}) {
    // Drops the verbs of the round before, so that index 1 is this round's rule verb.
    s_->sent.clear();
    s_->answers.push_back(endTxnVerb(1, 0));
    fs_->fsCsType = cs;
    char node[] = "n2";
    ASSERT_EQ(cuAuthDefEnh(s_, 10, node, nullptr, fs_), 0);
    ASSERT_EQ(s_->sent.size(), 3u);
    const Bytes& v = s_->sent[1];
    ASSERT_GE(v.size(), 44u);
    EXPECT_EQ(v[2], 0xC8);
    EXPECT_EQ(v[4], 10);
    EXPECT_EQ(v[5], 1);
    // The code page field follows the file space's code set type: type 1 gives 0x7000, type 0
    // leaves it 0.
    EXPECT_EQ(GetTwo(v.data() + 6), cs == 1 ? 0x7000 : 0);
    EXPECT_EQ(GetTwo(v.data() + 8), 0);   // node at data offset 0
    EXPECT_EQ(GetTwo(v.data() + 10), 2);
    EXPECT_EQ(GetTwo(v.data() + 14), 0);  // no owner
    EXPECT_EQ(GetFour(v.data() + 16), 7u);
    for (int i = 28; i < 44; i++) EXPECT_EQ(v[i], 0) << i;
    EXPECT_EQ(std::string(v.begin() + 44, v.begin() + 46), "N2");
  }
}

TEST_F(Auth, NameLengthIsCheckedBeforeAnyTraffic) {
  std::string n64(64, 'a'), n65(65, 'a');
  s_->answers.push_back(endTxnVerb(1, 0));
  EXPECT_EQ(cuAuthDef(s_, 11, n64.data(), nullptr, fs_), 0);
  // The accepted call with 64 characters did send verbs; they are cleared so that the final check
  // sees just the refused calls.
  s_->sent.clear();
  EXPECT_EQ(cuAuthDef(s_, 11, n65.data(), nullptr, fs_), 113);
  // The owner has the same limit of 64 characters, and is checked even when there is no node.
  EXPECT_EQ(cuAuthDefEnh(s_, 11, nullptr, n65.data(), fs_), 113);
  // With bit 19 on, the enhanced layout is chosen, so the limit is tested on that path too.
  s_->serverBits({19});
  EXPECT_EQ(cuAuthDefEnh(s_, 11, n65.data(), nullptr, fs_), 113);
  EXPECT_TRUE(s_->sent.empty());
}

TEST_F(Auth, WildcardNodeIsEncodedAndDecodedBack) {
  s_->answers.push_back(endTxnVerb(1, 0));
  char node[] = "*";
  ASSERT_EQ(cuAuthDef(s_, 11, node, nullptr, fs_), 0);
  // Index 25 is the first text byte behind the 25-byte fixed part, where the node lies at offset
  // 0.
  EXPECT_EQ(s_->sent[1][25], 0x18);

  // The rule answer has 29 fixed bytes: rule number at 4, repository at 8, node and owner
  // descriptors at 9 and 13, file space ID at 17, directory and name descriptors at 21 and 25.
  s_->answers.push_back(Answer(0xC2, 29)
                            .u32(4, 9)
                            .u8(8, 10)
                            .var(9, {0x18})
                            .var(13, B("bob"))
                            .u32(17, 7)
                            .var(21, B("/home/"))
                            .var(25, B("f.txt"))
                            .done());
  unsigned rule = 0;
  unsigned char repo = 0;
  char n[65], o[65];
  fileSpec_t* out = fmNewFileSpec("/home", "", "");
  out->dirDelimiter = '/';
  ASSERT_EQ(cuGetAuthQryResp(s_, &rule, &repo, n, sizeof n, o, sizeof o, out), 0);
  EXPECT_EQ(rule, 9u);
  EXPECT_EQ(repo, 10);
  EXPECT_STREQ(n, "*");
  EXPECT_STREQ(o, "bob");
  EXPECT_EQ(out->fsID, 7u);
  // Reading reverses the split used for sending: "/home/" and "f.txt" come back as "/home" and
  // "/f.txt", the delimiter moving to the front of the name.
  EXPECT_STREQ(out->hl, "/home");
  EXPECT_STREQ(out->ll, "/f.txt");
  fmDeleteFileSpec(out);
}

struct EndRow {
  const char* name;
  unsigned char vote, reason;
  int rc;
};

// Auth is already a test fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second ::testing::Test base.
class AuthListEnd : public Auth, public ::testing::WithParamInterface<EndRow> {};

TEST_P(AuthListEnd, EndTxnClosesTheListing) {
  const EndRow& r = GetParam();
  s_->answers.push_back(endTxnVerb(r.vote, r.reason));
  unsigned rule = 0;
  unsigned char repo = 0;
  char n[65] = "keep", o[65] = "keep";
  EXPECT_EQ(cuGetAuthQryResp(s_, &rule, &repo, n, sizeof n, o, sizeof o, fs_), r.rc);
  // The name buffers are emptied for result 2 alone; the other endings leave what the caller had.
  EXPECT_STREQ(n, r.rc == 2 ? "" : "keep");
  EXPECT_STREQ(o, r.rc == 2 ? "" : "keep");
  // The proxy listing ends the same way.
  s_->answers.push_back(endTxnVerb(r.vote, r.reason));
  char a[65], p[65], h[65], l[33];
  EXPECT_EQ(cuProxyNodeQryResp(s_, a, 65, p, 65, h, 65, l, 33), r.rc);
}

// The end verb's vote and reason map to the result: vote 1 gives 121, which tells the caller's
// loop the list is done and differs from the 0 of a delivered entry. Vote 2 hands on its reason, 2
// or 17 here, and a reason of 0 becomes 136 so that it cannot be read as success.
INSTANTIATE_TEST_SUITE_P(Rows, AuthListEnd,
                         ::testing::Values(EndRow{"Commit", 1, 0, 121}, EndRow{"NothingFound", 2, 2, 2},
                                           EndRow{"Aborted", 2, 17, 17},
                                           // A refusal without a reason is a refusal all the same.
                                           EndRow{"AbortedWithoutAReason", 2, 0, 136}),
                         [](const auto& i) { return std::string(i.param.name); });

class AuthBadAnswer : public Auth, public ::testing::WithParamInterface<BadRow> {};

// The outputs are preset to recognisable values and must keep them, so the reader has to check the
// whole answer before it stores any part of it.
TEST_P(AuthBadAnswer, GivesTheCodeAndKeepsTheOutputs) {
  s_->answers.push_back(GetParam().verb);
  unsigned rule = 77;
  unsigned char repo = 5;
  char n[65] = "keep", o[65] = "keep";
  EXPECT_EQ(cuGetAuthQryResp(s_, &rule, &repo, n, sizeof n, o, sizeof o, fs_), GetParam().rc);
  EXPECT_EQ(rule, 77u);
  EXPECT_EQ(repo, 5);
  EXPECT_STREQ(n, "keep");
  EXPECT_STREQ(fs_->ll, "/f.txt");
}

// A well-formed answer of 29 fixed bytes and 6 of text, 35 in total, from which the bad ones are
// made by changing one thing.
Answer goodResp() {
  return Answer(0xC2, 29).u32(4, 1).u8(8, 11).var(9, B("N")).var(13, B("o")).u32(17, 1).var(21, B("/a/")).var(25, B("b"));
}

BadRow truncatedResp() {
  Bytes v = goodResp().done();
  // The length field is lowered along with the bytes. The verb is then consistent in itself, and
  // the refusal must come from 20 being less than the fixed 29.
  v.resize(20);
  v[0] = 0;
  v[1] = 20;
  return BadRow{"ShorterThanItsFixedPart", v, 136};
}

BadRow fieldOutside() {
  Answer a = goodResp();
  // Just the offset changes and the length stays 1. The text area holds 6 bytes, so offset 200
  // points past its end.
  a.u16(9, 200);  // node offset beyond the verb
  return BadRow{"FieldOutsideTheVerb", a.done(), 136};
}

BadRow nodeTooLong() {
  // The 80 characters lie fully inside the verb, so the bounds check on the verb passes; it is the
  // caller's 65-byte buffer that cannot take them.
  return BadRow{"NodeOverTheCallersBuffer",
                Answer(0xC2, 29).var(9, Bytes(80, 'N')).var(13, {}).var(21, {}).var(25, {}).done(), 136};
}

// The short end verb carries its vote in byte 4 but stops before the reason in byte 5. It must
// give 136 and not be taken as an abort with some reason.
INSTANTIATE_TEST_SUITE_P(Rows, AuthBadAnswer,
                         ::testing::Values(BadRow{"OtherVerb", Answer(0x1E, 8).done(), 136}, truncatedResp(),
                                           fieldOutside(), nodeTooLong(),
                                           BadRow{"ShortEndTxn", {0, 5, 0x13, 0xA5, 2}, 136}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(Auth, ReceiveFailureIsReturned) {
  // No answer is queued, so the receive itself fails with this code. It must reach the caller as
  // it is, not turned into the 136 of a malformed answer.
  s_->endRc = -50;
  unsigned rule = 0;
  unsigned char repo = 0;
  char n[65], o[65];
  EXPECT_EQ(cuGetAuthQryResp(s_, &rule, &repo, n, sizeof n, o, sizeof o, fs_), -50);
}

TEST_F(Auth, DeleteSendsTheRuleNumberAndReturnsTheAbortReason) {
  // The abort arrives after all three verbs have gone out, so its reason, 2, is the result
  // although sending went well.
  s_->answers.push_back(endTxnVerb(2, 2));
  EXPECT_EQ(cuAuthDel(s_, 0x01020304), 2);
  ASSERT_EQ(s_->sent.size(), 3u);
  EXPECT_EQ(s_->sent[1], (Bytes{0, 8, 0x03, 0xA5, 1, 2, 3, 4}));
}

TEST_F(Auth, NoBufferGives136BeforeATransaction) {
  s_->noBuffer = true;
  char node[] = "n";
  EXPECT_EQ(cuAuthDef(s_, 11, node, nullptr, fs_), 136);
  EXPECT_EQ(cuAuthDel(s_, 1), 136);
  EXPECT_EQ(cuAuthQry(s_), 136);
  EXPECT_EQ(cuProxyNodeBegin(s_, node), 136);
  EXPECT_EQ(cuProxyNodeEnd(s_), 136);
  EXPECT_EQ(cuProxyNodeQry(s_, 1, node), 136);
  unsigned op = 0;
  EXPECT_EQ(cuRegisterZir(s_, node, node, &op), 136);
  // Not even a begin verb may go out: once it did, a later failure to get a buffer would leave a
  // transaction open on the server.
  EXPECT_TRUE(s_->sent.empty());
}

TEST_F(Auth, QuerySendsTheFourByteVerbInATransaction) {
  ASSERT_EQ(cuAuthQry(s_), 0);
  // Begin and query are sent without an end verb, and no answer is read here. The listing is
  // fetched afterwards, one cuGetAuthQryResp call per entry, until the server's end verb closes
  // it.
  ASSERT_EQ(s_->sent.size(), 2u);
  EXPECT_EQ(s_->sent[1], (Bytes{0, 4, 0x04, 0xA5}));
}

// ---- Proxy -----------------------------------------------------------------------

TEST_F(Auth, ProxyBeginWithAnEmptyTargetPutsThePlatformFirst) {
  s_->sessSetString(SESS_ATTR_PLATFORM, "Linux86");
  s_->sessSetUint16(SESS_ATTR_PROXY_AFFINITY, 0x0102);
  char empty[] = "";
  ASSERT_EQ(cuProxyNodeBegin(s_, empty), 0);
  ASSERT_EQ(s_->sent.size(), 1u);
  // The length 38 is 31 fixed bytes plus the 7 of "Linux86". Bytes 13 to 16 describe the empty
  // target as 0/0, so the platform at 17 to 20 is 0/7. The affinity 0x0102 follows at 21.
  Bytes want = {0, 0, 8, 0xA5, 0, 3, 0x11, 0, 0, 0, 0, 38, 1, 0, 0, 0, 0, 0, 0, 0, 7, 1, 2};
  want.resize(31, 0);
  Bytes plat = B("Linux86");
  want.insert(want.end(), plat.begin(), plat.end());
  EXPECT_EQ(s_->sent[0], want);
}

TEST_F(Auth, ProxyBeginUpperCasesAndEncodesTheTarget) {
  s_->sessSetString(SESS_ATTR_PLATFORM, "Linux86");
  char t[] = "agent*";
  ASSERT_EQ(cuProxyNodeBegin(s_, t), 0);
  const Bytes& v = s_->sent[0];
  EXPECT_EQ(GetTwo(v.data() + 13), 0);
  EXPECT_EQ(GetTwo(v.data() + 15), 6);
  // The wildcard is replaced by a single byte, so the target keeps its length of 6 and the
  // platform starts at offset 6.
  EXPECT_EQ(std::string(v.begin() + 31, v.begin() + 37), std::string("AGENT\x18"));
  EXPECT_EQ(GetTwo(v.data() + 17), 6);  // platform behind it, wildcards left alone
}

// Builds the answer to a proxy begin. The operation's result at offset 14 and the event vector at
// 36 vary; the rest is fixed and differs from a new session's values, so a test can see whether
// the values were taken over.
Answer proxyResp(unsigned opRc, const Bytes& events) {
  return Answer(0x31200, 50)
      .u8(12, 1)
      .u8(13, 1)
      .u16(14, opRc)
      .var(16, B("TARGET"))
      .var(20, B("SRVPLAT"))
      .u8(24, 3)
      .u8(25, 2)
      .u8(26, 1)
      .u8(27, 1)
      .u8(28, 0)
      .u16(29, 512)
      .u8(31, 1)
      .u8(32, 2)
      .u16(33, 6)
      .u8(35, 1)
      .var(36, events)
      .u16(40, 0x0A0B)
      .u8(42, 1);
}

TEST_F(Auth, ProxyRefusalLeavesTheSessionAlone) {
  s_->sessSetString(SESS_ATTR_SERVER_PLATFORM, "OLDPLAT");
  s_->sessSetUint16(SESS_ATTR_PROXY_AFFINITY, 4);
  // The refused answer still carries a full set of values, with every event bit on. Anything
  // copied before the result is checked would show in the session.
  s_->answers.push_back(proxyResp(3, Bytes(125, 0xFF)).done());
  EXPECT_EQ(cuGetProxyNodeOpResp(s_), 5704);
  EXPECT_STREQ(s_->sessGetString(SESS_ATTR_SERVER_PLATFORM), "OLDPLAT");
  EXPECT_EQ(s_->sessGetUint16(SESS_ATTR_PROXY_AFFINITY), 4);
  EXPECT_EQ(s_->sessGetUint8(SESS_ATTR_DIST_DEDUP), 0);
  EXPECT_EQ(s_->sessTestEventVector(14000), 0);
}

TEST_F(Auth, ProxyAcceptanceSetsTheSessionValues) {
  Bytes ev(125, 0);
  // Events are numbered from 14000, starting at the highest bit of the first byte.
  ev[0] = 0x80;  // event 14000
  s_->answers.push_back(proxyResp(0, ev).done());
  ASSERT_EQ(cuGetProxyNodeOpResp(s_), 0);
  EXPECT_STREQ(s_->sessGetString(SESS_ATTR_SERVER_PLATFORM), "SRVPLAT");
  EXPECT_EQ(s_->sessGetUint16(SESS_ATTR_PROXY_AFFINITY), 0x0A0B);
  EXPECT_EQ(s_->sessGetUint8(SESS_ATTR_DIST_DEDUP), 1);
  EXPECT_EQ(s_->sessTestEventVector(14000), 1);
  // An empty event vector keeps the one the session has.
  s_->answers.push_back(proxyResp(0, {}).done());
  // An answer without events counts as "no change", not as "no events": the bit set by the first
  // answer must survive.
  ASSERT_EQ(cuGetProxyNodeOpResp(s_), 0);
  EXPECT_EQ(s_->sessTestEventVector(14000), 1);
}

TEST_F(Auth, ProxyAnswerOfAnotherVerbOrTooShortGives136) {
  s_->answers.push_back(Answer(0x31500, 48).done());
  EXPECT_EQ(cuGetProxyNodeOpResp(s_), 136);
  Bytes shortResp = proxyResp(0, {}).done();
  shortResp.resize(40);
  // The full answer has 50 + 6 + 7 = 63 bytes, so its length fits in the last byte of the field
  // and changing that one byte is enough.
  shortResp[11] = 40;
  s_->answers.push_back(shortResp);
  EXPECT_EQ(cuGetProxyNodeOpResp(s_), 136);
  Answer longPlat = proxyResp(0, {});
  // Points the platform's descriptor at new data appended behind the old; "SRVPLAT" stays in the
  // verb but nothing refers to it.
  longPlat.var(20, Bytes(40, 'P'));  // over the 16 characters of the platform
  s_->answers.push_back(longPlat.done());
  EXPECT_EQ(cuGetProxyNodeOpResp(s_), 136);
  EXPECT_STREQ(s_->sessGetString(SESS_ATTR_SERVER_PLATFORM), "");
}

TEST_F(Auth, ProxyEndAndQueryLayouts) {
  ASSERT_EQ(cuProxyNodeEnd(s_), 0);
  // Ending a proxy session sends one verb with no transaction around it: 13 bytes with content,
  // then zeros up to 25.
  Bytes end = {0, 0, 8, 0xA5, 0, 3, 0x13, 0, 0, 0, 0, 25, 1};
  end.resize(25, 0);
  EXPECT_EQ(s_->sent[0], end);
  char t[] = "tgt";
  ASSERT_EQ(cuProxyNodeQry(s_, 2, t), 0);
  // The length 29 is 26 fixed bytes and 3 of text. The caller's 2 is at byte 13, and the target's
  // descriptor 0/3 at 14 to 17. The target goes out in upper case.
  Bytes q = {0, 0, 8, 0xA5, 0, 3, 0x14, 0, 0, 0, 0, 29, 1, 2, 0, 0, 0, 3};
  q.resize(26, 0);
  q.push_back('T');
  q.push_back('G');
  q.push_back('T');
  EXPECT_EQ(s_->sent[1], q);
}

TEST_F(Auth, ProxyQueryAnswers) {
  s_->answers.push_back(Answer(0x31500, 48)
                            .u8(12, 1)
                            .var(15, B("TGT"))
                            .var(19, B("AGENT"))
                            .var(23, B("127.0.0.1"))
                            .var(27, B("1581"))
                            .done());
  // A well-formed answer with a nonzero result at offset 13 and no fields: it must give 5703, not
  // the 136 of a malformed one.
  s_->answers.push_back(Answer(0x31500, 48).u16(13, 2).done());
  char a[65], p[65], h[65], l[33];
  ASSERT_EQ(cuProxyNodeQryResp(s_, a, 65, p, 65, h, 65, l, 33), 0);
  EXPECT_STREQ(a, "TGT");
  EXPECT_STREQ(p, "AGENT");
  EXPECT_STREQ(h, "127.0.0.1");
  EXPECT_STREQ(l, "1581");
  EXPECT_EQ(cuProxyNodeQryResp(s_, a, 65, p, 65, h, 65, l, 33), 5703);
  s_->answers.push_back(Answer(0x31500, 48).var(27, Bytes(40, '9')).done());
  EXPECT_EQ(cuProxyNodeQryResp(s_, a, 65, p, 65, h, 65, l, 33), 136);  // over the 32-byte port buffer
  s_->answers.push_back(Answer(0x31500, 30).done());
  EXPECT_EQ(cuProxyNodeQryResp(s_, a, 65, p, 65, h, 65, l, 33), 136);
}

// ---- Acceptor registration ---------------------------------------------------------

TEST_F(Auth, RegisterZirUpperCasesTheHostAndKeepsThePort) {
  // Registration reads two answers, its own response and then the server's end verb, so both have
  // to be queued in this order.
  s_->answers.push_back(Answer(0x31700, 33).u8(12, 1).u32(13, 0).done());
  s_->answers.push_back(endTxnVerb(1, 0));
  char host[] = "host.example", port[] = "1581";
  unsigned op = 99;
  ASSERT_EQ(cuRegisterZir(s_, host, port, &op), 0);
  EXPECT_EQ(op, 0u);
  // Unlike a rule definition, the client sends no end verb here; the server closes the
  // transaction.
  ASSERT_EQ(s_->sent.size(), 2u);
  EXPECT_EQ(s_->sent[0], kBeginTxn);
  // The length 54 is 38 fixed bytes and 16 of text: host at 0/12, port at 12/4. Just the host
  // changes case.
  Bytes want = {0, 0, 8, 0xA5, 0, 3, 0x16, 0, 0, 0, 0, 54, 1, 0, 0, 0, 12, 0, 12, 0, 4, 1};
  want.resize(38, 0);
  Bytes text = B("HOST.EXAMPLE1581");
  want.insert(want.end(), text.begin(), text.end());
  EXPECT_EQ(s_->sent[1], want);
}

// An address longer than a node name is sent whole.
TEST_F(Auth, RegisterZirTakesAnAddressLongerThanANodeName) {
  s_->answers.push_back(Answer(0x31700, 33).u8(12, 1).u32(13, 0).done());
  s_->answers.push_back(endTxnVerb(1, 0));
  // With 108 characters this is well over the 64 that node and owner names may have, so the
  // address must not go through that check or a buffer of that size.
  std::string longHost = std::string(100, 'h') + ".example";
  char port[] = "1581";
  unsigned op = 99;
  ASSERT_EQ(cuRegisterZir(s_, longHost.data(), port, &op), 0);
  ASSERT_EQ(s_->sent.size(), 2u);
  const Bytes& v = s_->sent[1];
  EXPECT_EQ(GetTwo(v.data() + 15), longHost.size());
  std::string upper(longHost);
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(std::string(v.begin() + 38, v.begin() + 38 + static_cast<long>(upper.size())), upper);
}

TEST_F(Auth, RegisterZirReturnsTheAbortReasonOfItsClosingEndTxn) {
  s_->answers.push_back(Answer(0x31700, 33).u32(13, 1).done());
  s_->answers.push_back(endTxnVerb(2, 9));
  char host[] = "h", port[] = "1";
  unsigned op = 0;
  // Two results are kept apart: the operation code 1 goes to the output, while the return value is
  // the reason 9 from the end verb.
  EXPECT_EQ(cuRegisterZir(s_, host, port, &op), 9);
  EXPECT_EQ(op, 1u);
}

TEST_F(Auth, AnAbortWithoutAReasonIsNeverSuccess) {
  s_->answers.push_back(endTxnVerb(2, 0));
  EXPECT_EQ(cuAuthDel(s_, 7), 136);
  // The response itself reports 0, so just the vote in the end verb tells that the registration
  // was not kept.
  s_->answers.push_back(Answer(0x31700, 33).u32(13, 0).done());
  s_->answers.push_back(endTxnVerb(2, 0));
  char host[] = "h", port[] = "1";
  unsigned op = 0;
  EXPECT_EQ(cuRegisterZir(s_, host, port, &op), 136);
}

TEST_F(Auth, RegisterZirBadAnswers) {
  char host[] = "h", port[] = "1";
  unsigned op = 5;
  s_->answers.push_back(Answer(0x31500, 48).done());
  EXPECT_EQ(cuRegisterZir(s_, host, port, &op), 136);
  s_->answers.push_back(Answer(0x31700, 20).done());
  EXPECT_EQ(cuRegisterZir(s_, host, port, &op), 136);
  // Checked before the third call, which gets a complete response and may store its operation
  // code.
  EXPECT_EQ(op, 5u);
  s_->answers.push_back(Answer(0x31700, 33).done());
  EXPECT_EQ(cuRegisterZir(s_, host, port, &op), -50);  // the connection ends before EndTxn
}

// Each answer reader given its answer cut at every length between the header and the end
// of its fixed part: 136, and the caller's outputs as they were.
TEST_F(Auth, AnswersCutAtEveryLengthOfTheFixedPart) {
  // Selects the function that reads the cut answer, since the readers have different signatures.
  enum Reader { kRule, kProxyOp, kProxyQry, kZir };
  // The last column is the length at which the fixed part is complete; shorter cuts have to be
  // refused. The end verb is listed for both listing readers because either may meet it in place
  // of an entry.
  const CutRow rows[] = {
      {"AuthQryResp", kRule, VB_AuthQryResp, AUTHQRYRESP_LEN},
      {"AuthQryRespEnhanced", kRule, VB_AuthQryRespEnhanced, AUTHQRYRESPENH_LEN},
      {"AuthListEndTxn", kRule, VB_EndTxn, 6},
      {"ProxyNodeOpResp", kProxyOp, VB_ProxyNodeOpResp, PROXYOPRESP_LEN},
      {"ProxyNodeQryResp", kProxyQry, VB_ProxyNodeQryResp, PROXYQRYRESP_LEN},
      {"ProxyQryEndTxn", kProxyQry, VB_EndTxn, 6},
      {"RegisterZirResp", kZir, VB_RegisterZirResp, REGZIRRESP_LEN},
  };
  ForEachCut(rows, [&](const CutRow& r, const Bytes& v, unsigned len) {
    // Removes whatever the previous cut left unread, so that this call reads its own answer.
    s_->answers.clear();
    s_->answers.push_back(v);
    unsigned rule = 77, op = 5;
    unsigned char repo = 5;
    char n[65] = "keep", o[65] = "keep", a[65] = "keep", p[65] = "keep", h[65] = "keep", l[65] = "keep";
    char host[] = "h", port[] = "1";
    int rc = 0;
    switch (r.reader) {
      case kRule: rc = cuGetAuthQryResp(s_, &rule, &repo, n, sizeof n, o, sizeof o, fs_); break;
      case kProxyOp: rc = cuGetProxyNodeOpResp(s_); break;
      case kProxyQry: rc = cuProxyNodeQryResp(s_, a, sizeof a, p, sizeof p, h, sizeof h, l, sizeof l); break;
      // Just the cut response is queued. A reader that accepted it would go on to the missing end
      // verb and return the receive error instead of 136.
      case kZir: rc = cuRegisterZir(s_, host, port, &op); break;
    }
    EXPECT_EQ(rc, 136) << r.name << " cut to " << len;
    // One sum covers three outputs: 77 + 5 + 5 = 87 as long as none of them was written.
    EXPECT_EQ(rule + op + repo, 87u) << r.name << " cut to " << len;
    EXPECT_STREQ(n, "keep") << r.name;
    EXPECT_STREQ(a, "keep") << r.name;
    EXPECT_STREQ(s_->sessGetString(SESS_ATTR_SERVER_PLATFORM), "") << r.name;
  });
}

}  // namespace
