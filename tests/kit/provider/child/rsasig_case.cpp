// The built-in provider's RSA signatures over the real provider plug-in (the RSA step
// is the default provider's): openssl's signatures byte for byte both ways, and
// hand-made blocks signed raw by openssl.
#include <memory>

#include "child_util.h"
#include "kit/core/kry/ntxkrybuiltin.h"
#include "kit/core/kry/ntxkryexception.h"

namespace {

using P = NTXRorevazeKRYKRYAlgorithmFactory;

struct Row {
  const char* openssl;
  NTXKRYSignatureAlgorithm* (P::*sign)(const NTXKRYKey&) const;
  NTXKRYVerificationAlgorithm* (P::*verify)(const NTXKRYKey&) const;
};
const Row kRows[] = {
    {"sha224", &P::make_SHA224WithRSA_SignatureAlgorithm, &P::make_SHA224WithRSA_VerificationAlgorithm},
    {"sha256", &P::make_SHA256WithRSA_SignatureAlgorithm, &P::make_SHA256WithRSA_VerificationAlgorithm},
    {"sha384", &P::make_SHA384WithRSA_SignatureAlgorithm, &P::make_SHA384WithRSA_VerificationAlgorithm},
    {"sha512", &P::make_SHA512WithRSA_SignatureAlgorithm, &P::make_SHA512WithRSA_VerificationAlgorithm},
};

TEST(BuiltinRsaLayout, OpensslSignatures) {
  TableDir d;
  const CrxKeyPair rsa = crxOpensslKey(d.dir(), "rsa", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048");
  const P p;
  for (const std::string& data : {std::string(), crxPattern(1000, 4)}) {
    d.write("m", data);
    for (const Row& r : kRows) {
      const std::string theirs = d.sh(std::string("openssl dgst -") + r.openssl + " -sign rsa.key m");
      std::unique_ptr<NTXKRYSignatureAlgorithm> s((p.*r.sign)(rsa.privateKey));
      std::unique_ptr<NTXKRYVerificationAlgorithm> v((p.*r.verify)(rsa.publicKey));
      ASSERT_TRUE(s && v);
      EXPECT_EQ(crxHex(s->signData(crxView(data))), crxHex(theirs)) << r.openssl;
      // In pieces, and a second Final on the same data.
      s->signDataInit();
      s->signDataUpdate(crxView(data.substr(0, data.size() / 3)));
      s->signDataUpdate(crxView(data.substr(data.size() / 3)));
      EXPECT_EQ(crxHex(s->signDataFinal()), crxHex(theirs)) << r.openssl;
      EXPECT_EQ(crxHex(s->signDataFinal()), crxHex(theirs)) << r.openssl;
      EXPECT_TRUE(v->verifyData(crxView(data), crxView(theirs))) << r.openssl;
      EXPECT_FALSE(v->verifyData(crxView(data + "x"), crxView(theirs))) << r.openssl;
      // The helper's null provider reaches the same bytes through a fresh composite.
    }
  }
  // A SHA-256 signature under a SHA-384 verifier names the wrong digest.
  d.write("m", "abc");
  const std::string sha256 = d.sh("openssl dgst -sha256 -sign rsa.key m");
  std::unique_ptr<NTXKRYVerificationAlgorithm> v384(p.make_SHA384WithRSA_VerificationAlgorithm(rsa.publicKey));
  std::string message;
  EXPECT_EQ(crxCode([&] { v384->verifyData(crxView("abc"), crxView(sha256)); }, &message),
            NTXKRY_ERR_VERIFICATION_FAILED);
  EXPECT_EQ(message, "Invalid OID");
}

// Blocks built by hand and put through openssl's raw private operation: what verifies and what is refused
// with which code.  The provider removes PKCS#1 padding itself, so blocks with a bad
// padding are refused by it already (its decryption failure).
TEST(BuiltinRsaLayout, HandMadeBlocks) {
  TableDir d;
  crxOpensslKey(d.dir(), "rsa", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048");
  const CrxKeyPair rsa{crxPublicKey(d.read("rsa.pub.der")), crxPrivateKey(d.read("rsa.p8.der")),
                       d.read("rsa.pub.der"), d.read("rsa.p8.der"), NTXKRYKey()};
  const std::string data = "hand-made";
  d.write("m", data);
  const std::string digest = crxUnhex(crxLines(d.sh("openssl dgst -sha256 -r m | cut -d' ' -f1"))[0]);
  const std::string prefixNull = crxUnhex("3031300d060960864801650304020105000420");
  const std::string prefixBare = crxUnhex("302f300b06096086480165030402010420");
  const std::string prefixOctet = crxUnhex("3031300d060960864801650304020104000420");
  const std::string prefixLong = crxUnhex("308131300d060960864801650304020105000420");
  auto blockOf = [](const std::string& head, size_t ffs, char ff, const std::string& tail) {
    std::string b = head + std::string(ffs, ff) + std::string(1, '\0') + tail;
    return b;
  };
  const std::string t1 = std::string("\x00\x01", 2), t2 = std::string("\x00\x02", 2);
  const std::string di = prefixNull + digest;
  auto fill = [&](const std::string& tail) { return 256 - 3 - tail.size(); };
  std::string notFF = blockOf(t1, fill(di), '\xff', di);
  notFF[40] = '\x7f';
  const struct {
    const char* name;
    std::string block;
    int code;  // 0: verifies
    const char* message;
  } rows[] = {
      {"genuine", blockOf(t1, fill(di), '\xff', di), 0, ""},
      {"parameters absent", blockOf(t1, fill(prefixBare + digest), '\xff', prefixBare + digest), 0, ""},
      {"parameters not NULL", blockOf(t1, fill(prefixOctet + digest), '\xff', prefixOctet + digest),
       NTXKRY_ERR_VERIFICATION_FAILED, "Invalid parameter"},
      {"bytes after the DigestInfo", blockOf(t1, fill(di) - 2, '\xff', di + "zz"), NTXKRY_ERR_INVALID_ALGORITHM,
       "Invalid padding"},
      {"long-form length", blockOf(t1, fill(prefixLong + digest), '\xff', prefixLong + digest),
       NTXKRY_ERR_INVALID_ALGORITHM, "Invalid padding"},
      {"block type 2", blockOf(t2, fill(di), '\xff', di), NTXKRY_ERR_DECRYPTION_FAILED, nullptr},
      {"padding byte not FF", notFF, NTXKRY_ERR_DECRYPTION_FAILED, nullptr},
      {"seven padding bytes", std::string(256 - 10 - di.size(), '\0') + blockOf(t1, 7, '\xff', di),
       NTXKRY_ERR_DECRYPTION_FAILED, nullptr},
  };
  const P p;
  std::unique_ptr<NTXKRYVerificationAlgorithm> v(p.make_SHA256WithRSA_VerificationAlgorithm(rsa.publicKey));
  for (const auto& r : rows) {
    ASSERT_EQ(r.block.size(), 256u) << r.name;
    d.write("block", r.block);
    // The raw private operation: decryption without padding.
    d.sh("openssl pkeyutl -decrypt -inkey rsa.key -pkeyopt rsa_padding_mode:none -in block -out sig");
    bool answer = false;
    std::string message;
    const int code = crxCode([&] { answer = v->verifyData(crxView(data), crxView(d.read("sig"))); }, &message);
    EXPECT_EQ(code, r.code) << r.name << " " << message;
    if (r.message) {
      EXPECT_EQ(message, r.message) << r.name;
    }
    EXPECT_EQ(answer, r.code == 0) << r.name;
  }
}

}  // namespace
