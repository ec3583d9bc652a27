// The verb codec of the in-process server against hand-built verbs: every reply byte
// for byte, the decoders' refusals at and past their fixed parts and fields.
#include <gtest/gtest.h>

#include <cstring>

#include "common/ut/base/rc.h"
#include "common/vs/server/vscu.h"
#include "vstest_util.h"

namespace {

using vstest::FakeComm;
using vstest::hex;
using Bytes = std::vector<unsigned char>;

// Copies the text without its terminating NUL, because the verbs carry a length for each text and
// the expected bytes must not hold an extra zero.
Bytes ascii(const char* t) { return Bytes(t, t + strlen(t)); }
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A session over a scripted pool connection, opened, with a codec.
class VsCodec : public ::testing::Test {
 protected:
  // The session is put into the open state by hand, so the tests can receive and send verbs
  // without a sign-on exchange first.
  VsCodec() : f_(true, 6), s_(f_.comm, 0) {
    s_.sessInit();
    s_.sessSetOpenState();
  }
  // Receives the verb and holds it as the dispatcher does.
  unsigned char* hold(const Bytes& v) {
    // The verb takes the whole receive path, so the returned pointer is the connection's own
    // buffer and not the vector passed in. Holding it matters because the send methods build their
    // replies in the held buffer.
    f_.queueVerb(v);
    unsigned char* got = nullptr;
    EXPECT_EQ(s_.sessRecvVerb(&got), 0);
    s_.sessHoldVerb(got);
    return got;
  }
  // Needs at least one earlier write, since back() on an empty container is undefined; the tests
  // therefore assert that the send succeeded before they look here.
  const Bytes& lastWrite() { return f_.writes.back(); }
  // Declared before s_ because s_ is constructed from f_.comm; members are destroyed in reverse
  // order, so the connection also outlives the session.
  FakeComm f_;
  ZccVirtualServerSession s_;
  ZccVirtualServerCU cu_;
};

TEST_F(VsCodec, IdentifyRespIs75BytesWithBothNamesAndTheCapabilityMap) {
  hold(vstest::verb(VB_Identify, {}));
  ASSERT_EQ(cu_.vscuGetIdentifyRequest(&s_), 0);
  ASSERT_EQ(cu_.vscuSendIdentifyResp(&s_), 0);
  const Bytes& w = lastWrite();
  // 45 fixed bytes plus the texts of 14 and 16 make 75, or 0x4B in the header. The assertion also
  // has to come before the fixed indices used below. In the descriptors, 00 00 00 0E places the
  // first name at offset 0, and 00 0E 00 10 places the second at 14, right behind it.
  ASSERT_EQ(w.size(), 75u);
  Bytes want = cat({hex("00 4B 1E A5 66 15"), Bytes(7, 0), hex("00 00 00 0E 00 0E 00 10 00 07 00 01 00 01 00 00"),
                    hex("F7 68 00 02 00 00 00 00 00 00 00 00 00 00 00 02"), ascii("Virtual Server"),
                    ascii("Virtual Platform")});
  Bytes got = w;
  // The seven date bytes vary from run to run, so they are zeroed in the copy to match the zeros
  // in want; w keeps the real ones for the range checks that follow.
  std::fill(got.begin() + 6, got.begin() + 13, 0);  // the clock's date
  EXPECT_EQ(got, want);
  // The year is the two bytes at 6 and the month the byte at 8. A machine whose clock stands
  // before 2026 fails here.
  EXPECT_GE(GetTwo(&w[6]), 2026) << "the server's date and time";
  EXPECT_GE(w[8], 1);
  EXPECT_LE(w[8], 12);
}

TEST_F(VsCodec, SignOnRespCarriesItsConstantsAndThePlatformText) {
  hold(vstest::verb(VB_SignOn, Bytes(38, 0)));
  ASSERT_EQ(cu_.vscuSendSignOnResp(&s_, 5, 7), 0);
  // The descriptor 00 00 00 0D gives offset 0 and length 13 for the platform text, and 18 fixed
  // bytes plus 13 give the 0x1F in the header.
  EXPECT_EQ(lastWrite(), cat({hex("00 1F 1C A5 00 00 00 0D 07 02 03 03 01 02 02 05 00 28"), ascii("null_platform")}));
}

TEST_F(VsCodec, SignOnERespIs193Bytes) {
  hold(vstest::verb(VB_SignOnEnhanced, Bytes(29, 0)));
  ASSERT_EQ(cu_.vscuSendSignOnEnhancedResp(&s_, 3), 0);
  Bytes want = cat({hex("00 C1 1F A5 03 00 00 00 00 00 00 EA 60 FF FF 00 00 00"), Bytes(175, 0)});
  EXPECT_EQ(lastWrite(), want);
}

TEST_F(VsCodec, AuthResultExIs44BytesWithBothDatesAsGiven) {
  hold(vstest::verb(VB_SignOn, Bytes(40, 0)));
  // A date is seven bytes, the year first with its high byte leading: 07 EA is 2026, and 12, 29,
  // 16, 45, 1 go out as 0C 1D 10 2D 01. The two dates differ in every byte, so swapping them would
  // show.
  nfDate a{{0x07, 0xEA}, 12, 29, 16, 45, 1};
  nfDate b{{0x07, 0xE9}, 1, 2, 3, 4, 5};
  ASSERT_EQ(cu_.vscuSendAuthResultEx(&s_, a, b, 1, 2), 0);
  Bytes want = cat({hex("00 2C 3B A5 07 EA 0C 1D 10 2D 01 07 E9 01 02 03 04 05 01 02 00 00 00 00"), Bytes(20, 0)});
  EXPECT_EQ(lastWrite(), want);
}

// A zero second argument yields 01 00, while 5 yields 02 05. Each reply needs its own held
// request, because sending uses the buffer that the request arrived in.
TEST_F(VsCodec, EndTxnCommitsWithVoteOneAndAbortsWithTheReason) {
  hold(vstest::verb(VB_EndTxn, {1, 0}));
  ASSERT_EQ(cu_.vscuSendEndTxnResp(&s_, 0), 0);
  EXPECT_EQ(lastWrite(), hex("00 06 13 A5 01 00"));
  hold(vstest::verb(VB_EndTxn, {1, 0}));
  ASSERT_EQ(cu_.vscuSendEndTxnResp(&s_, 5), 0);
  EXPECT_EQ(lastWrite(), hex("00 06 13 A5 02 05"));
}

TEST_F(VsCodec, APingIsAnsweredWithAPingInTheSameBuffer) {
  unsigned char* v = hold(vstest::verb(VB_Ping, {}));
  ASSERT_EQ(cu_.vscuGetPingRequest(&s_), 0);
  ASSERT_EQ(cu_.vscuSendPingResp(&s_), 0);
  EXPECT_EQ(lastWrite(), hex("00 04 18 A5"));
  // Here written is compared by address, whereas writes holds the bytes; equal contents in another
  // buffer would not pass.
  EXPECT_EQ(f_.written.back(), v) << "the reply travels in the request's buffer";
}

TEST_F(VsCodec, SignOnAuthExGoesOutInAFreshBuffer) {
  // No request is held in this test, so there is no buffer to reuse. The capacity of 8 plays no
  // part in the result: dataLen decides what is sent, and 32 fixed bytes plus 2 and 3 give 0x25.
  DFccBuffer node(8), user(8);
  memcpy(node.base, "AB", 2);
  node.dataLen = 2;
  memcpy(user.base, "XYZ", 3);
  user.dataLen = 3;
  ASSERT_EQ(cu_.vscuSendSignOnAuthEx(&s_, &node, &user), 0);
  EXPECT_EQ(lastWrite(), cat({hex("00 25 3A A5 00 00 00 02 00 02 00 03"), Bytes(20, 0), ascii("ABXYZ")}));
}

// Any length the two-byte header can carry goes out; a longer verb is refused.
TEST_F(VsCodec, SignOnAuthExIsLimitedOnlyByItsHeadersLength) {
  // The fixed part is 32 bytes. A first message of 65500 gives 32 + 65500 + 3 = 65535, the most
  // two bytes can express; 65501 gives 65536, which would wrap to 0 in the header.
  const struct {
    const char* name;
    unsigned len1, len2;
    int want;
  } rows[] = {
      {"past 32,768 bytes", 40000, 3, 0},
      {"the largest verb", 0xFFFF - 32 - 3, 3, 0},
      {"one byte more", 0xFFFF - 32 - 2, 3, RC_PROTOCOL},
  };
  for (const auto& row : rows) {
    DFccBuffer node(row.len1), user(row.len2);
    memset(node.base, 'n', row.len1);
    node.dataLen = row.len1;
    memset(user.base, 'u', row.len2);
    user.dataLen = row.len2;
    ASSERT_EQ(cu_.vscuSendSignOnAuthEx(&s_, &node, &user), row.want) << row.name;
    // A refused row has no new write to examine; lastWrite would still show the verb of an earlier
    // row.
    if (row.want != 0) continue;
    const Bytes w = lastWrite();
    ASSERT_EQ(w.size(), 32u + row.len1 + row.len2) << row.name;
    EXPECT_EQ(GetTwo(w.data()), 32u + row.len1 + row.len2) << row.name;
    // The second message has to start right after the first, which shows that a first length above
    // 32767 is not taken as negative.
    EXPECT_EQ(w[32 + row.len1], 'u') << row.name;
    f_.giveBackWritten();
  }
}

// SignOn: version, platform, sessType, idType, id, owner, matchMethod, language, the two
// match characters and the function map.
Bytes signOn(unsigned ownerOffset, unsigned ownerLength) {
  // The array leaves out the four-byte header, so the field at verb offset n lives at fixed[n -
  // 4]. With 38 bytes here, the variable text starts at verb offset 42.
  Bytes fixed(38, 0);  // after the header
  fixed[0] = 0x66;
  // Writes a four-byte descriptor at verb offset at: two bytes of offset, counted from the start
  // of the variable text, then two bytes of length.
  auto vc = [&](unsigned at, unsigned off, unsigned len) {
    SetTwo(&fixed[at - 4], static_cast<unsigned short>(off));
    SetTwo(&fixed[at - 2], static_cast<unsigned short>(len));
  };
  // The sum comes to 5, and the one for the id below comes to 11; both are plain verb offsets.
  vc(5 + 4 - 4 + 4 - 4, 0, 5);  // platform at 5: "Linux"
  fixed[9 - 4] = 1;
  fixed[10 - 4] = 0;
  vc(11 + 4 - 4 + 4 - 4, 5, 5);  // id at 11: "NODE1"
  vc(15, ownerOffset, ownerLength);
  fixed[19 - 4] = 1;
  // Offset 14 is the exact end of the 14-byte text, so this also covers an empty field that starts
  // where the verb stops.
  vc(20, 14, 0);
  fixed[24 - 4] = '*';
  fixed[25 - 4] = '?';
  // Each map byte holds its own index, so map[15] being 15 proves that the copy reached the last
  // byte in order.
  for (int i = 0; i < 16; ++i) fixed[26 - 4 + i] = static_cast<unsigned char>(i);
  return vstest::verb(VB_SignOn, cat({fixed, ascii("LinuxNODE1root")}));
}

TEST_F(VsCodec, SignOnFieldsComeOutWithTheMatchCharacters) {
  Bytes v = signOn(10, 4);
  // idType starts at 9 because the verb carries 0; a decoder that left it alone would be noticed.
  uint8_t version = 0, sessType = 0, idType = 9, match = 0;
  DString platform, id, owner, language;
  char any[2] = {}, exact[2] = {};
  unsigned char map[16] = {};
  ASSERT_EQ(cu_.vscuGetSignOn(&s_, v.data(), 21, &version, &platform, &sessType, &idType, &id, &owner, &match,
                              &language, any, exact, map),
            0);
  EXPECT_EQ(version, 0x66);
  EXPECT_STREQ(platform.getAsString(), "Linux");
  EXPECT_EQ(sessType, 1);
  EXPECT_EQ(idType, 0);
  EXPECT_STREQ(id.getAsString(), "NODE1");
  EXPECT_STREQ(owner.getAsString(), "root");
  EXPECT_EQ(match, 1);
  EXPECT_STREQ(language.getAsString(), "");
  EXPECT_STREQ(any, "*");
  EXPECT_STREQ(exact, "?");
  EXPECT_EQ(map[15], 15);
}

TEST_F(VsCodec, ASignOnOwnerPastTheEndIs136WithTheEarlierFieldsFilled) {
  // The owner claims bytes 10 to 209 of a 14-byte text. Fields are stored as they are decoded, so
  // on a refusal the caller's earlier outputs have already changed while the owner keeps its old
  // value.
  Bytes v = signOn(10, 200);
  uint8_t version = 0, sessType = 0, idType = 9;
  DString platform, id, owner("untouched");
  EXPECT_EQ(cu_.vscuGetSignOn(&s_, v.data(), 21, &version, &platform, &sessType, &idType, &id, &owner, nullptr,
                              nullptr, nullptr, nullptr, nullptr),
            RC_PROTOCOL);
  EXPECT_EQ(version, 0x66);
  EXPECT_STREQ(platform.getAsString(), "Linux");
  EXPECT_EQ(sessType, 1);
  EXPECT_EQ(idType, 0);
  EXPECT_STREQ(id.getAsString(), "NODE1");
  EXPECT_STREQ(owner.getAsString(), "untouched");
}

TEST_F(VsCodec, DecodersRefuseAnotherVerbAndAVerbCutInItsFixedPart) {
  // Ten bytes follow the header where the fixed part needs 38.
  Bytes cut = vstest::verb(VB_SignOn, Bytes(10, 0));
  EXPECT_EQ(cu_.vscuGetSignOn(&s_, cut.data(), 21, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr),
            RC_PROTOCOL);
  Bytes ping = vstest::verb(VB_Ping, {});
  EXPECT_EQ(cu_.vscuGetSignOnEnhanced(&s_, ping.data(), 21, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr),
            RC_PROTOCOL);
  Bytes enhCut = vstest::verb(VB_SignOnEnhanced, Bytes(14, 0));
  EXPECT_EQ(cu_.vscuGetSignOnEnhanced(&s_, enhCut.data(), 21, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr),
            RC_PROTOCOL);
  // Two bytes cannot hold the four-byte descriptor of the node name. The complete verb further
  // down, with offset 0 and length 5, shows that the same call accepts a whole one.
  Bytes psCut = vstest::verb(VB_PSQry, Bytes(2, 0));
  DString node;
  EXPECT_EQ(cu_.vscuGetPSQry(&s_, 21, psCut.data(), &node), RC_PROTOCOL);
  Bytes ps = vstest::verb(VB_PSQry, cat({hex("00 00 00 05"), ascii("NODE2")}));
  EXPECT_EQ(cu_.vscuGetPSQry(&s_, 21, ps.data(), &node), 0);
  EXPECT_STREQ(node.getAsString(), "NODE2");
}

// Builds the verb around the one length under test. The text really holds ownerMsgLen bytes after
// the four of the userid, so a refusal at 81 comes from the limit on the message and not from a
// field running past the verb.
Bytes signOnEnh2(unsigned ownerMsgLen) {
  Bytes fixed(99, 0);
  SetTwo(&fixed[8 - 4], 8);
  SetTwo(&fixed[21 - 4 + 2], 4);          // userid "USER" at 0
  SetTwo(&fixed[53 - 4], 4);              // ownerMsg after the userid
  SetTwo(&fixed[53 - 4 + 2], static_cast<unsigned short>(ownerMsgLen));
  SetTwo(&fixed[95 - 4], 3);
  return vstest::verb(VB_SignOnEnhanced2, cat({fixed, ascii("USER"), Bytes(ownerMsgLen, 'm')}));
}

TEST_F(VsCodec, SignOnEnhanced2TakesAnOwnerMessageOfEightyBytesAndRefusesEightyOne) {
  Bytes ok = signOnEnh2(80);
  vsSignOnEnh2_t out{};
  ASSERT_EQ(cu_.vscuGetSignOnEnhanced2(&s_, ok.data(), 21, &out), 0);
  EXPECT_EQ(out.clntVersion, 8);
  EXPECT_STREQ(out.userid.getAsString(), "USER");
  EXPECT_EQ(out.ownerMsgLen, 80);
  EXPECT_EQ(out.applicationVersion, 3);
  Bytes over = signOnEnh2(81);
  EXPECT_EQ(cu_.vscuGetSignOnEnhanced2(&s_, over.data(), 21, &out), RC_PROTOCOL);
}

// Built directly with the extended header setter; everything after the header stays zero.
Bytes crcVerb() {
  Bytes v(VB_CRC_LEN, 0);
  SetVerbHdrExt(v.data(), VB_CRC, VB_CRC_LEN);
  return v;
}

TEST_F(VsCodec, ACrcVerbBeforeSignOnAuthExIsSkippedButTwoAreOutOfSequence) {
  // Counted before anything is queued, so that a buffer kept by the decoder on either path shows
  // up as a lower count.
  const int all = f_.freeCount();
  f_.queueVerb(crcVerb());
  f_.queueVerb(vstest::verb(VB_SignOnAuthEx, cat({hex("00 00 00 02 00 02 00 03"), Bytes(20, 0), ascii("ABXYZ")})));
  DFccBuffer node(8), user(8);
  // The decoder fetches its verbs itself through vsReceiveVerb, which is why they are queued and
  // not held. It takes the CRC verb first, then reads the messages from the next one.
  ASSERT_EQ(cu_.vscuGetSignOnAuthEx(&s_, vsReceiveVerb, &node, &user), 0);
  EXPECT_EQ(node.dataLen, 2u);
  EXPECT_EQ(memcmp(node.base, "AB", 2), 0);
  EXPECT_EQ(user.dataLen, 3u);
  EXPECT_EQ(memcmp(user.base, "XYZ", 3), 0);
  EXPECT_EQ(f_.freeCount(), all) << "both buffers went back";
  // After one CRC verb the next has to be the SignOnAuthEx, so the second CRC verb ends the call
  // with RC_PROTOCOL.
  f_.queueVerb(crcVerb());
  f_.queueVerb(crcVerb());
  EXPECT_EQ(cu_.vscuGetSignOnAuthEx(&s_, vsReceiveVerb, &node, &user), RC_PROTOCOL);
  EXPECT_EQ(f_.freeCount(), all);
}

TEST_F(VsCodec, SignOnAuthExMessagesLargerThanTheirBuffersAreRefused) {
  f_.queueVerb(vstest::verb(VB_SignOnAuthEx, cat({hex("00 00 00 02 00 02 00 03"), Bytes(20, 0), ascii("ABXYZ")})));
  // The first message is 2 bytes and its buffer takes 1, so the copy is refused and not shortened.
  DFccBuffer node(1), user(8);
  EXPECT_EQ(cu_.vscuGetSignOnAuthEx(&s_, vsReceiveVerb, &node, &user), RC_PROTOCOL);
  // The first length is now 9 while 5 bytes of text follow. Buffers of 16 would hold 9, which
  // leaves the verb's own end as the reason for the refusal.
  f_.queueVerb(vstest::verb(VB_SignOnAuthEx, cat({hex("00 00 00 09 00 02 00 03"), Bytes(20, 0), ascii("ABXYZ")})));
  DFccBuffer big(16), big2(16);
  EXPECT_EQ(cu_.vscuGetSignOnAuthEx(&s_, vsReceiveVerb, &big, &big2), RC_PROTOCOL) << "a field past the verb";
}

// The decoder gives the held buffer back whether it accepts the verb or refuses it. Afterwards the
// session's buffer base is null, and a send method that replies in the held buffer returns
// RC_PROTOCOL.
TEST_F(VsCodec, BeginTxnGivesItsBufferBackAndRefusesAnotherVerb) {
  const int all = f_.freeCount();
  hold(vstest::verb(VB_BeginTxn, {}));
  EXPECT_EQ(cu_.vscuGetBeginTxnRequest(&s_), 0);
  EXPECT_EQ(f_.freeCount(), all);
  hold(vstest::verb(VB_EndTxn, {1, 0}));
  EXPECT_EQ(cu_.vscuGetBeginTxnRequest(&s_), RC_PROTOCOL);
  EXPECT_EQ(f_.freeCount(), all);
  EXPECT_EQ(s_.getSessionBufferObject()->base, nullptr) << "nothing left to reply in";
  EXPECT_EQ(cu_.vscuSendEndTxnResp(&s_, 0), RC_PROTOCOL);
}

// The lookup takes the full verb number, including values such as 0x10002 that do not fit two
// bytes. An unlisted number gives a printable text and not null.
TEST(VsCodecNames, VerbNamesOfTheTableAndUnknownForTheRest) {
  EXPECT_STREQ(ZccVirtualServerCU::GetVerbName(0xB3), "FSObjectSetQry");
  EXPECT_STREQ(ZccVirtualServerCU::GetVerbName(0x10002), "GetClientInfo");
  EXPECT_STREQ(ZccVirtualServerCU::GetVerbName(0x1B00), "Unknown");
}

TEST(VsCodecTagged, TheUnicodeTagIsRecognisedAndAFieldOutsideTheVerbThrows) {
  // The descriptor gives offset 0 and length 4. The escape ends before z, which is no hex digit,
  // so the text is a, b, 0x18, z, and the byte 0x18 comes out as an asterisk.
  Bytes v = vstest::verb(VB_PSQry, cat({hex("00 00 00 04"), ascii("ab\x18z")}));
  char out[32];
  extractTaggedUnicodeStringAsDsCharFunc(out, sizeof out, v.data(), v.data() + 4,
                                         reinterpret_cast<const char*>(v.data() + 8), 11, 21);
  EXPECT_STREQ(out, "ab*z") << "decoded from the wire's pattern form";
  // A length of 0x40 claims 64 bytes where nothing follows the descriptor. This function reports
  // failure by throwing an int, unlike the codec's methods that return a code, so callers have to
  // catch it.
  Bytes bad = vstest::verb(VB_PSQry, hex("00 00 00 40"));
  EXPECT_THROW(extractTaggedUnicodeStringAsDsCharFunc(out, sizeof out, bad.data(), bad.data() + 4,
                                                      reinterpret_cast<const char*>(bad.data() + 8), 11, 21),
               int);
  // The verb is the valid one from above; the null output with size 0 is enough to make it throw.
  EXPECT_THROW(extractTaggedUnicodeStringAsDsCharFunc(nullptr, 0, v.data(), v.data() + 4,
                                                      reinterpret_cast<const char*>(v.data() + 8), 11, 21),
               int);
}

}  // namespace
