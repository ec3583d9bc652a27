// Base64: the decoder's table of texts, split quanta and refusals; the encoder's line
// feeds, splits and restarts.
#include <memory>

#include "crx_plugin_util.h"
#include "kit/provider/crxkrycodec.h"

namespace {

class CrxCodec : public CrxBothModes {};

TEST_P(CrxCodec, DecoderTable) {
  const struct {
    const char* name;
    std::string text;
    std::string bytes;       // when it decodes
    const char* refusal;     // else the exception's message (572019)
  } rows[] = {
      {"three bytes", "QUJD", "ABC", nullptr},
      {"two bytes", "QUI=", "AB", nullptr},
      {"one byte", "QQ==", "A", nullptr},
      {"empty", "", "", nullptr},
      {"line feed inside", "QU\nJD", "ABC", nullptr},
      {"carriage return and line feed", "QUJ\r\nD", "ABC", nullptr},
      {"a blank", "QU JD", "", ""},
      {"a tab", "QUJD\t", "", ""},
      {"= first", "=QJD", "", ""},
      {"= second", "Q=JD", "", ""},
      {"an alphabet character after = at the third place", "QQ=A", "", ""},
      {"a quantum after the padding", "QQ==QQ==", "", "Already reached the end of input"},
      {"an open quantum", "QQ", "", "Invalid length"},
      {"a byte above 0x7F", "QU\xc3\xa9", "", ""},
      {"a NUL", std::string("QU\0D", 4), "", ""},
  };
  for (const auto& r : rows) {
    std::unique_ptr<NTXKRYDecodeAlgorithm> d(provider().make_BASE64_DecodeAlgorithm());
    std::string message;
    std::string got;
    const int code = crxCode([&] { got = crxBytes(d->decodeData(crxView(r.text))); }, &message);
    if (r.refusal) {
      EXPECT_EQ(code, 572019) << r.name;
      EXPECT_EQ(message, r.refusal) << r.name;
    } else {
      EXPECT_EQ(code, 0) << r.name << ": " << message;
      EXPECT_EQ(got, r.bytes) << r.name;
    }
  }
}

TEST_P(CrxCodec, DecoderPieces) {
  std::unique_ptr<NTXKRYDecodeAlgorithm> d(provider().make_BASE64_DecodeAlgorithm());
  EXPECT_EQ(d->getInstanceName().compare("CRXKRYDecodeAlgorithm"), 0);
  d->decodeDataInit();
  EXPECT_EQ(crxBytes(d->decodeDataUpdate(crxView("QU"))), "A");
  EXPECT_EQ(crxBytes(d->decodeDataUpdate(crxView("JD"))), "BC");
  EXPECT_EQ(d->decodeDataFinal().getLength(), 0u);
  // "Already reached the end of input" at the seventh character.
  d->decodeDataInit();
  EXPECT_EQ(crxBytes(d->decodeDataUpdate(crxView("QQ==QQ"))), "AA");
  std::string message;
  EXPECT_EQ(crxCode([&] { d->decodeDataUpdate(crxView("=")); }, &message), 572019);
  EXPECT_EQ(message, "Already reached the end of input");
  // The state stays until the next start.
  EXPECT_EQ(crxCode([&] { d->decodeDataFinal(); }, &message), 572019);
  EXPECT_EQ(message, "Invalid length");
  EXPECT_EQ(crxBytes(d->decodeData(crxView("QUJD"))), "ABC");
  EXPECT_EQ(crxCode([&] { CRXKRYDecodeAlgorithm other(api(), 1); }, &message), 572006);
  EXPECT_EQ(message, "");
}

TEST_P(CrxCodec, EncoderLines) {
  std::unique_ptr<NTXKRYEncodeAlgorithm> e(provider().make_BASE64_EncodeAlgorithm());
  ASSERT_TRUE(e);
  EXPECT_EQ(e->encodeData(crxView("")).getLength(), 0u);
  EXPECT_EQ(crxBytes(e->encodeData(crxView("ABC"))), "QUJD");
  const std::string s48 = crxBytes(e->encodeData(crxView(std::string(48, 'a'))));
  EXPECT_EQ(s48.size(), 64u);
  EXPECT_EQ(s48.find('\n'), std::string::npos);
  const std::string s49 = crxBytes(e->encodeData(crxView(std::string(49, 'a'))));
  EXPECT_EQ(s49.size(), 68u);
  EXPECT_EQ(s49.substr(66), "==");
  const std::string data = crxPattern(100, 4);
  e->encodeDataInit();
  const std::string update = crxBytes(e->encodeDataUpdate(crxView(data)));
  const std::string last = crxBytes(e->encodeDataFinal());
  EXPECT_EQ(update.size(), 128u);
  EXPECT_EQ(last.size(), 8u);
  EXPECT_EQ(last.substr(6), "==");
  EXPECT_EQ(update + last, crxBytes(e->encodeData(crxView(data))));
  // 1,000 bytes in updates of 1, 2, 47 and the rest.
  const std::string big = crxPattern(1000, 5);
  e->encodeDataInit();
  std::string pieces = crxBytes(e->encodeDataUpdate(crxView(big.substr(0, 1))));
  pieces += crxBytes(e->encodeDataUpdate(crxView(big.substr(1, 2))));
  pieces += crxBytes(e->encodeDataUpdate(crxView(big.substr(3, 47))));
  pieces += crxBytes(e->encodeDataUpdate(crxView(big.substr(50))));
  pieces += crxBytes(e->encodeDataFinal());
  EXPECT_EQ(pieces, crxBytes(e->encodeData(crxView(big))));
  // After a final an update starts afresh.
  std::string restarted = crxBytes(e->encodeDataUpdate(crxView("ABC")));
  restarted += crxBytes(e->encodeDataFinal());
  EXPECT_EQ(restarted, "QUJD");
  // One byte at a time for a long run: the room reserved always holds the encoder's output.
  e->encodeDataInit();
  std::string bytewise;
  for (char c : big) bytewise += crxBytes(e->encodeDataUpdate(crxView(std::string(1, c))));
  bytewise += crxBytes(e->encodeDataFinal());
  EXPECT_EQ(bytewise, crxBytes(e->encodeData(crxView(big))));
  std::string message;
  CRXKRYEncodeAlgorithm other(api(), 1);
  EXPECT_EQ(crxCode([&] { other.encodeDataUpdate(crxView("x")); }, &message), 572006);
  EXPECT_EQ(message, "");
}

TEST_P(CrxCodec, EncoderRoomCarriesOver) {
  CRXKRYEncodeAlgorithm e(api(), 0);
  e.encodeDataInit();
  // 4*33 + 136/64 + 0 + 6.
  EXPECT_EQ(e.getMaxOutputSize(100), 140u);
  EXPECT_EQ(e.encodeDataUpdate(crxView(crxPattern(100, 7))).getLength(), 128u);
  // The 12 bytes the update left unused are carried to the next one.
  EXPECT_EQ(e.getMaxOutputSize(0), 18u);
  EXPECT_EQ(e.getMaxOutputSize(3), 22u);
  e.encodeDataInit();
  EXPECT_EQ(e.getMaxOutputSize(0), 6u);
}

TEST_P(CrxCodec, EncoderRoomHoldsEveryUpdateSize) {
  // Every split of the input into two updates gives the one-call text; a room short
  // of what the encoder writes would show as a heap overflow here.
  CRXKRYEncodeAlgorithm e(api(), 0);
  const std::string data = crxPattern(400, 9);
  for (size_t a = 0; a <= 200; a += 7) {
    for (size_t b = 0; b <= 200; b += 5) {
      e.encodeDataInit();
      std::string text = crxBytes(e.encodeDataUpdate(crxView(data.substr(0, a))));
      text += crxBytes(e.encodeDataUpdate(crxView(data.substr(a, b))));
      text += crxBytes(e.encodeDataFinal());
      ASSERT_EQ(text, crxBytes(e.encodeData(crxView(data.substr(0, a + b))))) << a << "+" << b;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, CrxCodec, ::testing::Bool(), crxModeName);

}  // namespace
