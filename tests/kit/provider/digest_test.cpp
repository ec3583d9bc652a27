// Digests and keyed digests: the state machine (Init keeps a running digest), the refused
// second Final, HMAC failures that never yield a MAC, and the known answers of empty
// input in both modes.
#include <memory>

#include "crx_plugin_util.h"
#include "kit/provider/crxkrydigest.h"
#include "kit/provider/crxkrynames.h"

namespace {

const std::string kSha1Empty = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
const std::string kSha256Empty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string kSha256Abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string kSha256Ab = "fb8e20fc2e4c3f248c60c39bd652f3c1347298bb977b8b4d5903b85055620603";

class CrxDigest : public CrxBothModes {};

TEST_P(CrxDigest, EmptyInputAndSteps) {
  std::unique_ptr<NTXKRYDigestAlgorithm> sha1(provider().make_SHA1_DigestAlgorithm());
  std::unique_ptr<NTXKRYDigestAlgorithm> sha256(provider().make_SHA256_DigestAlgorithm());
  ASSERT_TRUE(sha1 && sha256);
  EXPECT_EQ(sha1->getInstanceName().compare("CRXKRYDigestAlgorithm"), 0);
  EXPECT_EQ(crxHex(sha1->digestData(crxView(""))), kSha1Empty);
  EXPECT_EQ(crxHex(sha256->digestData(crxView(""))), kSha256Empty);
  // Init and Final with nothing between; a, b then c in two updates.
  sha256->digestDataInit();
  EXPECT_EQ(crxHex(sha256->digestDataFinal()), kSha256Empty);
  sha256->digestDataInit();
  sha256->digestDataUpdate(crxView("ab"));
  sha256->digestDataUpdate(crxView("c"));
  EXPECT_EQ(crxHex(sha256->digestDataFinal()), kSha256Abc);
  EXPECT_EQ(crxHex(sha256->digestData(crxView("abc"))), kSha256Abc);
  EXPECT_EQ(crxHex(sha256->digestData(crxView("abc"))), kSha256Abc);
}

TEST_P(CrxDigest, InitDoesNotRestartARunningDigest) {
  std::unique_ptr<NTXKRYDigestAlgorithm> d(provider().make_SHA256_DigestAlgorithm());
  ASSERT_TRUE(d);
  // Init, Update x, Init, Update y, Final: the digest of x followed by y.
  d->digestDataInit();
  d->digestDataUpdate(crxView("ab"));
  d->digestDataInit();
  d->digestDataUpdate(crxView("c"));
  EXPECT_EQ(crxHex(d->digestDataFinal()), kSha256Abc);
  // The one-call operation in the middle of a message adds to the running digest.
  d->digestDataUpdate(crxView("a"));
  EXPECT_EQ(crxHex(d->digestData(crxView("bc"))), kSha256Abc);
  // After a Final, Init starts a new digest.
  d->digestDataInit();
  d->digestDataUpdate(crxView("abc"));
  EXPECT_EQ(crxHex(d->digestDataFinal()), kSha256Abc);
  // Update and Final on a new object start a digest.
  std::unique_ptr<NTXKRYDigestAlgorithm> fresh(provider().make_SHA256_DigestAlgorithm());
  fresh->digestDataUpdate(crxView("ab"));
  EXPECT_EQ(crxHex(fresh->digestDataFinal()), kSha256Ab);
  std::unique_ptr<NTXKRYDigestAlgorithm> fresh2(provider().make_SHA256_DigestAlgorithm());
  EXPECT_EQ(crxHex(fresh2->digestDataFinal()), kSha256Empty);
}

TEST_P(CrxDigest, SecondFinalIsRefused) {
  std::unique_ptr<NTXKRYDigestAlgorithm> d(provider().make_SHA256_DigestAlgorithm());
  d->digestData(crxView("abc"));
  std::string message;
  EXPECT_EQ(crxCode([&] { d->digestDataFinal(); }, &message), 572012);
  EXPECT_EQ(message, "CRXKRYDigestAlgorithm::digestDataFinal called withoint digestInit.");
  // An update after it starts a new digest.
  d->digestDataUpdate(crxView("abc"));
  EXPECT_EQ(crxHex(d->digestDataFinal()), kSha256Abc);

  std::unique_ptr<NTXKRYDigestAlgorithm> h(provider().make_SHA256_KeyedDigestAlgorithm(crxView("key")));
  ASSERT_TRUE(h);
  const NTXBuffer mac = h->digestData(crxView("abc"));
  EXPECT_EQ(crxCode([&] { h->digestDataFinal(); }, &message), 572013);
  EXPECT_EQ(message, "CRXKRYKeyedDigestAlgorithm::digestDataFinal called withoint digestInit.");
  h->digestDataUpdate(crxView("abc"));
  EXPECT_EQ(crxHex(h->digestDataFinal()), crxHex(mac));
}

// RFC 4231 case 2 (HMAC-SHA-256, key "Jefe").
TEST_P(CrxDigest, KeyedDigestRunsAsTheDigestDoes) {
  const std::string expected = "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843";
  std::unique_ptr<NTXKRYDigestAlgorithm> h(provider().make_SHA256_KeyedDigestAlgorithm(crxView("Jefe")));
  ASSERT_TRUE(h);
  EXPECT_EQ(h->getInstanceName().compare("CRXKRYKeyedDigestAlgorithm"), 0);
  EXPECT_TRUE(h->isKindOf("NTXKRYDigestAlgorithm"));
  EXPECT_EQ(crxHex(h->digestData(crxView("what do ya want for nothing?"))), expected);
  EXPECT_EQ(crxHex(h->digestData(crxView("what do ya want for nothing?"))), expected);
  // An Init in the middle of a message has no effect.
  h->digestDataInit();
  h->digestDataUpdate(crxView("what do ya "));
  h->digestDataInit();
  h->digestDataUpdate(crxView("want for nothing?"));
  EXPECT_EQ(crxHex(h->digestDataFinal()), expected);
  std::unique_ptr<NTXKRYDigestAlgorithm> sha1(provider().make_SHA1_KeyedDigestAlgorithm(crxView("k")));
  EXPECT_EQ(sha1->digestData(crxView("")).getLength(), 20u);
}

// MD2 is the library's own; a digest the library lacks lets the failure pass; an empty
// key is refused before.
TEST_P(CrxDigest, UnsupportedDigest) {
  std::unique_ptr<NTXKRYDigestAlgorithm> md2(provider().make_MD2_DigestAlgorithm());
  ASSERT_TRUE(md2);
  EXPECT_EQ(crxHex(md2->digestData(crxView("abc"))), "da853b0d3f88d99b30283a69e6ded6bb");
  std::unique_ptr<NTXKRYDigestAlgorithm> keyed(provider().make_MD2_KeyedDigestAlgorithm(crxView("key")));
  ASSERT_TRUE(keyed);
  EXPECT_EQ(keyed->digestData(crxView("abc")).getLength(), 16u);
  EXPECT_EQ(provider().make_SHA256_KeyedDigestAlgorithm(crxView("")), nullptr);
  static const char* const kNoSuch = "NO-SUCH-DIGEST";
  EXPECT_EQ(crxCode([&] { CRXKRYDigestAlgorithm d(api(), kNoSuch); }), 572006);
}

// An HMAC step that fails never yields a MAC: an HMAC context whose digest the
// library refuses (the digest of another context's handle is forged as null).
TEST_P(CrxDigest, FailedHmacStepThrows) {
  HMAC_CTX* c = api().createHMACContext();
  std::string message;
  EXPECT_EQ(crxCode([&] { api().hmacInit(c, NTXBuffer(3ul, "key"), nullptr); }, &message), 572013);
  EXPECT_EQ(message.rfind("CRX_HMAC_Init: error ", 0), 0u) << message;
  EXPECT_EQ(crxCode([&] { api().hmacFinal(c); }, &message), 572013);
  EXPECT_EQ(message.rfind("CRX_HMAC_Final: error ", 0), 0u) << message;
  api().destroyHMACContext(c);
  EXPECT_EQ(c, nullptr);
  api().destroyHMACContext(c);
}

INSTANTIATE_TEST_SUITE_P(Modes, CrxDigest, ::testing::Bool(), crxModeName);

}  // namespace
