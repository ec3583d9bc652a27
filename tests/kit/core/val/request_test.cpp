// OCSP request building against openssl's requests for the same certificates: the
// unsigned SHA-1 and MD5 requests byte for byte, the nonce request but for its random
// bytes, and the signed request (RSA PKCS#1 v1.5 is deterministic) byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/asn1/pkcs/ntxasnrequest.h"
#include "kit/core/kry/ntxkryexception.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/val/ntxocsp.h"
#include "ocsp_pki.h"

namespace {
// Builds OCSP requests with NTXASNOcspRequest and compares their DER with what the openssl command
// line writes for the same certificates. The fixture decodes the certificates afresh for each
// test, while the PKI directory behind them is shared. Expected bytes come from running openssl
// there and reading back the file it wrote. Random nonce bytes are zeroed on both sides before
// comparing. The remaining tests pin refusals, nonce lengths, caller extensions and the state left
// behind by a failed call.
const std::string kNonceMarker = kitBytes("06 09 2B 06 01 05 05 07 30 01 02");

class OcspRequestBuild : public ::testing::Test {
 protected:
  static OcspPki& pki() { return OcspPki::get(); }
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so the tests can rely on three
    // decoded certificates.
    ASSERT_TRUE(pki().ok());
    ASSERT_EQ(kitDecodeAll(ca, pki().file("ca.der")), 0);
    ASSERT_EQ(kitDecodeAll(good, pki().file("good.der")), 0);
    ASSERT_EQ(kitDecodeAll(revoked, pki().file("revoked.der")), 0);
  }
  // The issuer stands before the caller's options because openssl applies it to the -cert options
  // that follow. Error output is discarded and the command's result is not looked at, so a failed
  // run shows up only as differing bytes in the caller.
  static std::string openssl(const std::string& name, const std::string& options) {
    pki().sh("openssl ocsp -issuer ca.pem " + options + " -reqout " + name + " 2>/dev/null");
    return pki().file(name);
  }
  // Takes exactly six arcs, which fits the SHA-1 and MD5 identifiers; a longer one needs its own
  // set_value call. The ASSERT leaves only this helper, not the calling test.
  static void digestId(NTXASNAlgorithmID& id, const unsigned* arcs) {
    id.algorithm.set_value(arcs, 6);
    // 05 00 is a DER NULL. openssl writes it as the digest's parameters, so leaving it out would
    // break the byte comparison.
    ASSERT_EQ(kitDecodeAll(id.parameters, kitBytes("05 00")), 0);
  }
  NTXASNx509Certificate ca, good, revoked;
};

// The bytes with the content of every nonce extension's inner OCTET STRING zeroed.
std::string zeroNonce(std::string der) {
  // Returns the input unchanged if the marker is absent, so a caller must check separately that a
  // nonce is there.
  const size_t at = der.find(kNonceMarker);
  if (at == std::string::npos) return der;
  const size_t inner = at + kNonceMarker.size() + 2;  // past 04 <len>: the inner 04 <n>
  // Read as a single length byte, which holds for contents under 128 bytes; for 04 10 it gives 16.
  const size_t n = static_cast<unsigned char>(der[inner + 1]);
  for (size_t i = 0; i < n; ++i) der[inner + 2 + i] = 0;
  return der;
}

TEST_F(OcspRequestBuild, UnsignedSha1WithoutNonceEqualsOpenssl) {
  NTXASNAlgorithmID sha1;
  digestId(sha1, NTXASNOID::VALUE_SHA1DigestAlgorithm);
  NTXASNOcspRequest req;
  req.generateSingleUnsignedRequest(good, ca, sha1, nullptr, nullptr);
  // openssl adds a nonce to requests it creates unless told otherwise, hence -no_nonce.
  EXPECT_EQ(kitHex(kitEncodeBytes(req)), kitHex(openssl("b_plain.der", "-cert good.pem -no_nonce")));
  EXPECT_FALSE(req.tbsRequest.requestExtensions.is_present());
  unsigned char* p = nullptr;
  unsigned n = 0;
  // A nonzero result means the field holds no value.
  EXPECT_NE(req.nonce.get_value(p, n), 0) << "no nonce made";
}

TEST_F(OcspRequestBuild, Md5CertIdEqualsOpenssl) {
  NTXASNAlgorithmID md5;
  digestId(md5, NTXASNOID::VALUE_MD5DigestAlgorithm);
  NTXASNOcspRequest req;
  req.generateSingleUnsignedRequest(good, ca, md5, nullptr, nullptr);
  // -md5 precedes -cert since it affects only the certificates named after it.
  EXPECT_EQ(kitHex(kitEncodeBytes(req)), kitHex(openssl("b_md5.der", "-md5 -cert good.pem -no_nonce")));
}

TEST_F(OcspRequestBuild, NonceRequestEqualsOpensslButForTheRandomBytes) {
  NTXASNAlgorithmID sha1;
  digestId(sha1, NTXASNOID::VALUE_SHA1DigestAlgorithm);
  NTXASNOcspRequest req;
  req.nonceEnabled = true;
  // Has to match the length of openssl's own nonce: zeroing hides the random bytes but not the
  // length bytes around them.
  req.nonceLength = 16;
  req.generateSingleUnsignedRequest(good, ca, sha1, nullptr, nullptr);
  const std::string mine = kitEncodeBytes(req);
  EXPECT_EQ(kitHex(zeroNonce(mine)), kitHex(zeroNonce(openssl("b_nonce.der", "-cert good.pem"))));
  // The extension is 30 1F ... 04 12 04 10 and 16 bytes, the same bytes as nonce.
  const size_t at = mine.find(kNonceMarker);
  ASSERT_NE(at, std::string::npos);
  // The two bytes before the OID are the extension's SEQUENCE header: 11 bytes of OID plus 20 of
  // value (04 12 and 18 bytes) make 31, or 1F.
  EXPECT_EQ(kitHex(mine.substr(at - 2, 2)), "30 1F");
  EXPECT_EQ(kitHex(mine.substr(at + kNonceMarker.size(), 4)), "04 12 04 10");
  unsigned char* p = nullptr;
  unsigned n = 0;
  ASSERT_EQ(req.nonce.get_value(p, n), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(p), n), mine.substr(at + kNonceMarker.size() + 4, 16));
  NTXASNOcspRequest other;
  other.nonceEnabled = true;
  other.generateSingleUnsignedRequest(good, ca, sha1, nullptr, nullptr);
  ASSERT_EQ(other.nonce.get_value(p, n), 0);
  // nonceLength was left unset on this request, and n is overwritten by the second get_value.
  EXPECT_EQ(n, 8u) << "the default length";
}

// The length is signed, so both zero and a negative value are tried; each must fail while the
// request is being built.
TEST_F(OcspRequestBuild, NonceLengthBelowOneIsRefused) {
  NTXASNAlgorithmID sha1;
  digestId(sha1, NTXASNOID::VALUE_SHA1DigestAlgorithm);
  for (int length : {0, -3}) {
    NTXASNOcspRequest req;
    req.nonceEnabled = true;
    req.nonceLength = length;
    EXPECT_EQ(kitErrorOf([&] { req.generateSingleUnsignedRequest(good, ca, sha1, nullptr, nullptr); }),
              ASN_INVALID_VALUE)
        << length;
  }
}

// Caller extensions take precedence over nonceEnabled: the encoded list equals the caller's and no
// nonce is generated.
TEST_F(OcspRequestBuild, CallersExtensionsAreSentUnchanged) {
  NTXASNAlgorithmID sha1;
  digestId(sha1, NTXASNOID::VALUE_SHA1DigestAlgorithm);
  NTXASNx509Extensions mine;
  NTXASNx509Extension* e = mine.add_child();
  const unsigned arcs[] = {1, 2, 3, 4};
  e->extnID.set_value(arcs, 4);
  e->extnValue.set_value(reinterpret_cast<const unsigned char*>("\x05\x00"), 2);
  NTXASNOcspRequest req;
  req.nonceEnabled = true;
  req.generateSingleUnsignedRequest(good, ca, sha1, nullptr, &mine);
  EXPECT_EQ(kitEncodeBytes(req.tbsRequest.requestExtensions.inner), kitEncodeBytes(mine));
  unsigned char* p = nullptr;
  unsigned n = 0;
  EXPECT_NE(req.nonce.get_value(p, n), 0);
}

// A second call on the same object appends to requestList instead of replacing it. The order of
// calls must match the order of the -cert options.
TEST_F(OcspRequestBuild, TwoCallsGiveTwoItems) {
  NTXASNAlgorithmID sha1;
  digestId(sha1, NTXASNOID::VALUE_SHA1DigestAlgorithm);
  NTXASNOcspRequest req;
  req.generateSingleUnsignedRequest(good, ca, sha1, nullptr, nullptr);
  req.generateSingleUnsignedRequest(revoked, ca, sha1, nullptr, nullptr);
  EXPECT_EQ(req.tbsRequest.requestList.get_child_count(), 2);
  EXPECT_EQ(kitHex(kitEncodeBytes(req)), kitHex(openssl("b_two.der", "-cert good.pem -cert revoked.pem -no_nonce")));
}

// A failed generateCertID leaves the object partly filled: the algorithm and serial number are
// already set when the SHA-256 identifier is refused.
TEST_F(OcspRequestBuild, OtherDigestIsRefusedAfterTheCopies) {
  NTXASNAlgorithmID sha256;
  const unsigned arcs[] = {2, 16, 840, 1, 101, 3, 4, 2, 1};
  sha256.algorithm.set_value(arcs, 9);
  NTXASNOcspRequestCertID id;
  EXPECT_EQ(kitErrorOf([&] { id.generateCertID(good, ca, sha256, nullptr); }), ASN_INVALID_VALUE);
  EXPECT_TRUE(id.hashAlgorithm.algorithm.is_equal(arcs, 9));
  EXPECT_EQ(kitEncodeBytes(id.serialNumber), kitEncodeBytes(good.tbsCertificate.serialNumber));
}

// A provider that offers nothing.
class EmptyProvider : public NTXKRYAlgorithmFactory {
 public:
  NTXKRYAlgorithmFactory* duplicate() const override { return new EmptyProvider(); }
};

// An explicit provider is used as given, with no fallback to the default one; a null provider
// selects the default.
TEST_F(OcspRequestBuild, ProviderWithoutTheDigestIsRefused) {
  NTXASNAlgorithmID sha1, md5;
  digestId(sha1, NTXASNOID::VALUE_SHA1DigestAlgorithm);
  digestId(md5, NTXASNOID::VALUE_MD5DigestAlgorithm);
  EmptyProvider none;
  for (const NTXASNAlgorithmID* id : {&sha1, &md5}) {
    NTXASNOcspRequestCertID certId;
    EXPECT_EQ(kitErrorOf([&] { certId.generateCertID(good, ca, *id, &none); }), NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED);
  }
  NTXASNOcspRequestCertID byDefault;
  byDefault.generateCertID(good, ca, sha1, nullptr);
  unsigned char* p = nullptr;
  unsigned n = 0;
  EXPECT_EQ(byDefault.issuerKeyHash.get_value(p, n), 0);
  // 20 bytes is the size of a SHA-1 digest.
  EXPECT_EQ(n, 20u);
}

TEST_F(OcspRequestBuild, SignedRequestEqualsOpenssl) {
  // The key is rewritten as unencrypted PKCS#8 DER, the form that NTXASNPrivateKeyInfo decodes.
  pki().sh("openssl pkcs8 -topk8 -nocrypt -in responder.key -outform DER -out responder.p8");
  NTXASNPrivateKeyInfo info;
  ASSERT_EQ(kitDecodeAll(info, pki().file("responder.p8")), 0);
  const NTXKRYKey key = NTXKRYUtility::convertPrivateKey(info);
  NTXASNx509Certificate signer;
  ASSERT_EQ(kitDecodeAll(signer, pki().file("responder.der")), 0);
  NTXASNAlgorithmID sha1, rsa256;
  digestId(sha1, NTXASNOID::VALUE_SHA1DigestAlgorithm);
  // This identifier signs the request, while sha1 only hashes the issuer fields in the certificate
  // ID. The openssl command names no signing digest, so the match relies on its default being
  // SHA-256 for this key.
  rsa256.algorithm.set_value(NTXASNOID::VALUE_SHA256WithRSASignature, 7);
  ASSERT_EQ(kitDecodeAll(rsa256.parameters, kitBytes("05 00")), 0);
  NTXASNOcspRequest req;
  req.generateSingleSignedRequest(good, ca, key, rsa256, signer, sha1, nullptr, nullptr);
  // Corresponds to -no_certs below: the signer's certificate is passed in but not embedded.
  EXPECT_FALSE(req.optionalSignature.inner.certs.is_present());
  EXPECT_EQ(kitHex(kitEncodeBytes(req)),
            kitHex(openssl("b_signed.der", "-cert good.pem -signer responder.pem -signkey responder.key -no_certs "
                                           "-no_nonce")));
}
}  // namespace
