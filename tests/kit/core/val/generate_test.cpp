// The responder operation: answers to openssl's requests that openssl verifies,
// the single responses field by field, the CRL that counts, malformed requests and
// requests without a limit on their count.
#include <gtest/gtest.h>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/keystore/ntxdbdatastore.h"
#include "kit/core/keystore/ntxdbmanager.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/val/ntxtrustpoints.h"
#include "kit_kdb.h"
#include "ocsp_util.h"
#include "val_util.h"

namespace {
class OcspGenerate : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pki().ok());
    valStandardSources(sources);
    validator = valMake(false, sources);
    NTXASNPrivateKeyInfo info(NTXASN_SENSITIVE);
    NTXASNUtility::setDEREncoding(kitCursor(pki().file("responder.p8")), info);
    key.reset(new NTXKRYKey(NTXKRYUtility::convertPrivateKey(info)));
    sigAlg.algorithm.set_value(NTXASNOID::VALUE_SHA256WithRSASignature, 7);
    responder = pki().cert("responder");
    chain = pki().cert("int");
  }
  static ValPki& pki() { return ValPki::get(); }
  // generate on the request bytes with the CRLs; its result.
  int generate(NTXASNOcspResponse& out, const std::string& request, const std::vector<std::string>& crls) {
    std::unique_ptr<NTXASNCRLContainer> list(pki().crls(crls));
    return out.generate(NTXBuffer(request.data(), request.size()), *chain, *key, sigAlg, *responder, sigAlg,
                        validator.get(), nullptr, list.get());
  }
  static long status(const NTXASNOcspResponse& r) {
    long v = -1;
    r.responseStatus.get_value(v);
    return v;
  }
  static NTXASNOcspBasicResponse* basicOf(const NTXASNOcspResponse& r) {
    unsigned char* octets = nullptr;
    unsigned length = 0;
    if (r.responseBytes.inner.response.get_value(octets, length) != 0) return nullptr;
    NTXASNOcspBasicResponse* b = new NTXASNOcspBasicResponse;
    NTXASNUtility::setDEREncoding(NTXASNCBuffer(octets, length), *b);
    return b;
  }
  ValSources sources;
  std::unique_ptr<NTXValidator> validator;
  std::unique_ptr<NTXKRYKey> key;
  NTXASNAlgorithmID sigAlg;
  std::unique_ptr<NTXASNx509Certificate> responder, chain;
};

TEST_F(OcspGenerate, OpensslVerifiesTheAnswers) {
  struct Row {
    const char* cert;
    const char* status;
  } rows[] = {{"good", "good"}, {"revoked", "revoked"}, {"notyet", "good"}};
  for (const Row& r : rows) {
    pki().sh(std::string("openssl ocsp -issuer int.pem -cert ") + r.cert + ".pem -reqout gen_req.der 2>/dev/null");
    NTXASNOcspResponse out;
    ASSERT_EQ(generate(out, pki().file("gen_req.der"), {"int"}), 0) << r.cert;
    ASSERT_EQ(status(out), 0);
    kitWriteFile(pki().path("gen_resp.der"), kitBytesOf(NTXASNUtility::getDEREncoding(out)));
    int rc = 0;
    const std::string text = kitRun("cd '" + pki().dir().path() + "' && openssl ocsp -respin gen_resp.der -issuer int.pem -cert " +
                                        r.cert + ".pem -no_nonce -VAfile responder.pem -CAfile root.pem 2>&1",
                                    &rc);
    EXPECT_NE(text.find("Response verify OK"), std::string::npos) << r.cert << "\n" << text;
    EXPECT_NE(text.find(std::string(r.cert) + ".pem: " + r.status), std::string::npos) << text;
    if (std::string(r.status) == "revoked") {
      EXPECT_NE(text.find("Revocation Time: "), std::string::npos) << text;
      EXPECT_EQ(text.find("Reason: "), std::string::npos) << text;  // the CRL's reason is not carried over
    }
  }
  // A certificate of a CA the sources do not hold: unknown, still signed.
  pki().sh("openssl ocsp -issuer stray.pem -cert strayleaf.pem -reqout gen_req.der 2>/dev/null");
  ValSources bare;
  bare.add(pki().source({"root"}), bare.trust);
  validator = valMake(false, bare);
  NTXASNOcspResponse out;
  ASSERT_EQ(generate(out, pki().file("gen_req.der"), {"int"}), 0);
  kitWriteFile(pki().path("gen_resp.der"), kitBytesOf(NTXASNUtility::getDEREncoding(out)));
  const std::string text = kitRun("cd '" + pki().dir().path() +
                                  "' && openssl ocsp -respin gen_resp.der -issuer stray.pem -cert strayleaf.pem "
                                  "-VAfile responder.pem -no_nonce 2>&1");
  EXPECT_NE(text.find("strayleaf.pem: unknown"), std::string::npos) << text;
}

TEST_F(OcspGenerate, SingleResponsesFieldByField) {
  std::unique_ptr<NTXASNOcspRequest> q = ocspRequest("revoked", "q.der", true);
  NTXASNOcspRequest& request = *q;
  // A second Request (good) and a third hashed with SHA-256 (unknown).
  ocspRequest("good", "q2.der");
  NTXASNOcspRequest second;
  NTXASNUtility::setDEREncoding(kitCursor(pki().file("q2.der")), second);
  NTXASNOcspRequestItem* item = request.tbsRequest.requestList.add_child();
  NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(*second.tbsRequest.requestList.get_element(0)).get(), *item);
  NTXASNOcspRequestItem* sha256 = request.tbsRequest.requestList.add_child();
  NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(*item).get(), *sha256);
  const unsigned kSha256[] = {2, 16, 840, 1, 101, 3, 4, 2, 1};
  sha256->reqCert.hashAlgorithm.algorithm.set_value(kSha256, 9);
  const NTXBuffer der = NTXASNUtility::getDEREncoding(request);
  NTXASNOcspResponse out;
  ASSERT_EQ(generate(out, kitBytesOf(der), {"int_otherkey", "int"}), 0);
  std::unique_ptr<NTXASNOcspBasicResponse> basic(basicOf(out));
  ASSERT_TRUE(basic);
  const NTXASNOcspSingleResponseList& list = basic->tbsResponseData.responses;
  ASSERT_EQ(list.get_child_count(), 3);
  const NTXASNOcspSingleResponse& revoked = *list.get_element(0);
  EXPECT_EQ(revoked.certStatus.selected(), 1u);
  // The CRL entry's reason code (keyCompromise) is not carried over.
  EXPECT_FALSE(revoked.certStatus.revoked.inner.revocationReason.is_present());
  EXPECT_EQ(kitBytesOf(NTXASNUtility::getDEREncoding(revoked.thisUpdate)),
            kitBytesOf(NTXASNUtility::getDEREncoding(basic->tbsResponseData.producedAt)));
  // nextUpdate is the deciding CRL's: the first of the CA's name (the one signed by another
  // key, made apart from the CA's own, maybe in another second).
  std::unique_ptr<NTXASNCertificateList> crl = pki().crl("int_otherkey");
  NTXASNGeneralizedTime next;
  crl->tbsCertList.nextUpdate.get_value(next);
  EXPECT_EQ(kitBytesOf(NTXASNUtility::getDEREncoding(revoked.nextUpdate.inner)), kitBytesOf(NTXASNUtility::getDEREncoding(next)));
  EXPECT_EQ(list.get_element(1)->certStatus.selected(), 0u);
  EXPECT_EQ(list.get_element(2)->certStatus.selected(), 2u);
  EXPECT_FALSE(list.get_element(2)->nextUpdate.is_present());
  EXPECT_EQ(NTXASNObject::compare(list.get_element(1)->certID, item->reqCert), 0);
  // The nonce comes back; the responder is named by its subject; certs: chain, responder.
  ASSERT_TRUE(basic->tbsResponseData.responseExtensions.is_present());
  EXPECT_EQ(basic->tbsResponseData.responseExtensions.inner.get_child_count(), 1);
  EXPECT_EQ(NTXASNObject::compare(*basic->tbsResponseData.responseExtensions.inner.get_element(0),
                                  *request.tbsRequest.requestExtensions.inner.get_element(0)),
            0);
  EXPECT_EQ(basic->tbsResponseData.responderID.selected(), 0u);
  ASSERT_EQ(basic->certs.inner.get_child_count(), 2);
  EXPECT_EQ(NTXASNObject::compare(*basic->certs.inner.get_element(0), *chain), 0);
  // Our own check accepts it for the first certificate.
  out.nonceRequired = true;
  EXPECT_EQ(out.validateNotRevoked(request, *pki().cert("revoked"), *pki().cert("int"), validator.get(), nullptr),
            NTXVAL_ERR_REVOKED_CERT);
  // Only SHA-1 built a map; the SHA-256 CertID built none.
  EXPECT_EQ(out.issuerNameMapBuilt.size(), 1u);
}

// The first CRL that names the CA as its issuer decides, whatever its times or its
// signature; a CRL of another issuer does not count.
TEST_F(OcspGenerate, TheFirstCrlOfTheCaCounts) {
  struct Row {
    std::vector<std::string> crls;
    unsigned status;  // of the revoked certificate: 1 revoked, 2 unknown
  } rows[] = {
      {{"int"}, 1},
      {{"int_otherkey"}, 1},
      {{"int_expired"}, 1},
      {{"int_notyet"}, 1},
      {{"root"}, 2},
      {{"root", "int_expired"}, 1},
      {{}, 2},
  };
  ocspRequest("revoked", "q.der");
  for (const Row& r : rows) {
    NTXASNOcspResponse out;
    ASSERT_EQ(generate(out, pki().file("q.der"), r.crls), 0);
    std::unique_ptr<NTXASNOcspBasicResponse> basic(basicOf(out));
    ASSERT_TRUE(basic);
    EXPECT_EQ(basic->tbsResponseData.responses.get_element(0)->certStatus.selected(), r.status) << r.crls.size();
  }
}

TEST_F(OcspGenerate, MalformedRequests) {
  ocspRequest("good", "q.der");
  NTXASNOcspRequest ok;
  NTXASNUtility::setDEREncoding(kitCursor(pki().file("q.der")), ok);
  NTXASNOcspRequest v2;
  NTXASNUtility::setDEREncoding(kitCursor(pki().file("q.der")), v2);
  v2.tbsRequest.version.inner.set_value(1L);
  NTXASNOcspRequest empty;
  NTXASNUtility::setDEREncoding(kitCursor(pki().file("q.der")), empty);
  empty.tbsRequest.requestList.delete_child(0);
  NTXASNOcspRequest many;
  NTXASNUtility::setDEREncoding(kitCursor(pki().file("q.der")), many);
  for (int i = 0; i < 256; ++i) {
    NTXASNOcspRequestItem* item = many.tbsRequest.requestList.add_child();
    NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(*ok.tbsRequest.requestList.get_element(0)).get(), *item);
  }
  struct Row {
    const char* what;
    std::string der;
    long status;
  } rows[] = {
      {"not DER", "garbage", 1},
      {"truncated", pki().file("q.der").substr(0, 20), 1},
      {"version 2", kitBytesOf(NTXASNUtility::getDEREncoding(v2)), 1},
      {"257 Requests", kitBytesOf(NTXASNUtility::getDEREncoding(many)), 0},
      {"one Request", pki().file("q.der"), 0},
  };
  for (const Row& r : rows) {
    NTXASNOcspResponse out;
    EXPECT_EQ(generate(out, r.der, {"int"}), 0) << r.what;
    EXPECT_EQ(status(out), r.status) << r.what;
    EXPECT_EQ(out.responseBytes.is_present(), r.status == 0) << r.what;
  }
  // No Request: a signed answer without responses, the status as it was.
  {
    NTXASNOcspResponse out;
    const long before = status(out);
    EXPECT_EQ(generate(out, kitBytesOf(NTXASNUtility::getDEREncoding(empty)), {"int"}), 0);
    EXPECT_EQ(status(out), before);
    std::unique_ptr<NTXASNOcspBasicResponse> basic(basicOf(out));
    ASSERT_TRUE(basic);
    EXPECT_EQ(basic->tbsResponseData.responses.get_child_count(), 0);
  }
  // A failure after the status was set leaves it successful, without bytes: the
  // exception reports the failure.
  NTXASNOcspResponse out;
  NTXASNAlgorithmID unknownSig;
  unknownSig.algorithm.set_value(NTXASNOID::VALUE_SHA1DigestAlgorithm, 6);
  std::unique_ptr<NTXASNCRLContainer> list(pki().crls({"int"}));
  const std::string der = pki().file("q.der");
  EXPECT_NE(kitErrorOf([&] {
              out.generate(NTXBuffer(der.data(), der.size()), *chain, *key, unknownSig, *responder, unknownSig,
                           validator.get(), nullptr, list.get());
            }),
            0);
  EXPECT_EQ(status(out), 0);
  EXPECT_FALSE(out.responseBytes.is_present());
}
}  // namespace

namespace {
// Trust points answer by subject only: asked with an empty name for every issuer, they
// give none, so a CA that is only a trust point over a key database is not found and
// its certificates are unknown; from a memory source it answers for them.
TEST_F(OcspGenerate, ACaAmongKeyDatabaseTrustPointsIsNotAnIssuer) {
  KitTempDir dir;
  std::unique_ptr<NTXDBManager> manager = kdbConnect(dir.file("trust"), "pw", NTXDBConnectInfo::CREATE);
  NTXDBDataStore store(*manager, kdbBuf("pw"));
  NTXCertItem item(kdbBuf(pki().file("root.der")), kdbBuf("root"));
  item.setTrusted(true);
  ASSERT_NE(store.insertItem(item), 0);
  NTXTrustPoints trust(store);
  ValSources kdbSources;
  kdbSources.add(trust.duplicate(), kdbSources.trust);
  std::unique_ptr<NTXValidator> kdbValidator = valMake(false, kdbSources);
  ValSources memSources;
  memSources.add(pki().source({"root"}), memSources.trust);
  std::unique_ptr<NTXValidator> memValidator = valMake(false, memSources);
  ocspRequest("int", "qroot.der", false, "root");
  const std::string request = pki().file("qroot.der");
  for (NTXValidator* v : {memValidator.get(), kdbValidator.get()}) {
    NTXASNOcspResponse out;
    std::unique_ptr<NTXASNCRLContainer> list(pki().crls({"root"}));
    ASSERT_EQ(out.generate(NTXBuffer(request.data(), request.size()), *chain, *key, sigAlg, *responder, sigAlg, v,
                           nullptr, list.get()),
              0);
    std::unique_ptr<NTXASNOcspBasicResponse> basic(basicOf(out));
    ASSERT_TRUE(basic);
    ASSERT_EQ(basic->tbsResponseData.responses.get_child_count(), 1);
    EXPECT_EQ(basic->tbsResponseData.responses.get_element(0)->certStatus.selected(),
              v == kdbValidator.get() ? 2u : 0u)
        << (v == kdbValidator.get() ? "key database" : "memory");
  }
}
}  // namespace
