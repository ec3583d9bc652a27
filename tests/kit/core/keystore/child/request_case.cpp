// The certificate-request item over the real provider: the signature algorithm it
// starts with, signing (openssl accepts the requests), copies, the fields
// against the stored request, and the refusals.
#include <sstream>

#include "child_util.h"
#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/keystore/ntxkeycertreqitem.h"
#include "kit/core/kry/ntxkryexception.h"

namespace {

std::string algorithmOf(const NTXKeyCertReqItem& item) {
  NTXASNAlgorithmID a;
  return kdbDer(item.getAlgorithmIdentifier(a));
}

std::unique_ptr<NTXKeyCertReqItem> requestFor(const std::string& cert, const std::string& p8, const char* label) {
  const auto c = kdbDecode<NTXASNx509Certificate>(cert);
  return std::unique_ptr<NTXKeyCertReqItem>(new NTXKeyCertReqItem(kdbPublicKey(cert), kdbPrivateKey(p8),
                                                                  c->tbsCertificate.subject, *kdbUtf8(label)));
}

// Whether openssl verifies the request's signature.
bool opensslVerifies(const KitTempDir& d, const NTXKeyCertReqItem& item) {
  NTXASNCertificationRequest r;
  kitWriteFile(d.file("req.der"), kdbDer(item.getCertificationRequest(r)));
  int status = 0;
  const std::string out = kitRun("openssl req -verify -noout -inform DER -in '" + d.file("req.der") + "' 2>&1", &status);
  return status == 0 && out.find("verify OK") != std::string::npos;
}

TEST(KdbRequestLayout, AnRsaItemStartsWithShaOneAndAnEcItemWithEcdsa) {
  const KdbMaterial& m = kdbMaterial();
  KitTempDir d;
  auto rsa = requestFor(m.rsaDer, m.rsaKeyP8, "rsa");
  auto ec = requestFor(m.leafDer[0], m.leafKeyP8[0], "ec");
  EXPECT_EQ(kitHex(algorithmOf(*rsa)), "30 0D 06 09 2A 86 48 86 F7 0D 01 01 05 05 00");  // sha1WithRSAEncryption
  EXPECT_EQ(kitHex(algorithmOf(*ec)), "30 0A 06 08 2A 86 48 CE 3D 04 03 02");  // ecdsa-with-SHA256
  for (NTXKeyCertReqItem* item : {rsa.get(), ec.get()}) {
    NTXASNCertificationRequest none;
    EXPECT_NE(kitErrorOf([&] { item->getCertificationRequest(none); }), 0) << "no request before signing";
    item->signCertificationRequest(nullptr);
    EXPECT_TRUE(opensslVerifies(d, *item)) << kdbLabelOf(item);
    NTXASNCertificationRequest r;
    item->getCertificationRequest(r);
    long version = -1;
    EXPECT_EQ(r.certificationRequestInfo.version.get_value(version), 0);
    EXPECT_EQ(version, 0);
    EXPECT_EQ(kdbDer(r.signatureAlgorithm), algorithmOf(*item));
    EXPECT_EQ(kdbDer(r.certificationRequestInfo.subjectPKInfo), kitBytesOf(item->getPublicKeyItem().getKey().getKeyBlob()));
  }
  // The setter chooses another algorithm.
  rsa->setAlgorithmIdentifier(NTXASNOID::VALUE_SHA256WithRSASignature, 7);
  EXPECT_EQ(kitHex(algorithmOf(*rsa)), "30 0D 06 09 2A 86 48 86 F7 0D 01 01 0B 05 00");
  rsa->signCertificationRequest(nullptr);
  EXPECT_TRUE(opensslVerifies(d, *rsa));
  // An unset algorithm (default construction) cannot be read or copied.
  NTXKeyCertReqItem empty;
  EXPECT_NE(kitErrorOf([&] { algorithmOf(empty); }), 0);
  EXPECT_NE(kitErrorOf([&] { NTXKeyCertReqItem copy(empty); }), 0);
}

TEST(KdbRequestLayout, FieldsCopiesAndRefusals) {
  const KdbMaterial& m = kdbMaterial();
  auto item = requestFor(m.leafDer[1], m.leafKeyP8[1], "req");
  item->setTrusted(true);
  // Signing with a public key in the private key's place: refused, nothing stored.
  NTXKeyCertReqItem wrong(kdbPublicKey(m.leafDer[1]), kdbPublicKey(m.leafDer[1]),
                          kdbDecode<NTXASNx509Certificate>(m.leafDer[1])->tbsCertificate.subject, *kdbUtf8("w"));
  EXPECT_EQ(kitErrorOf([&] { wrong.signCertificationRequest(nullptr); }), NTXKRY_ERR_INVALID_KEY);
  NTXASNCertificationRequest none;
  EXPECT_NE(kitErrorOf([&] { wrong.getCertificationRequest(none); }), 0);
  item->signCertificationRequest(nullptr);
  NTXASNCertificationRequest signedRequest;
  const std::string signedDer = kdbDer(item->getCertificationRequest(signedRequest));
  // New fields leave the signed request as it is.
  NTXASNCertificationRequestInfo info;
  item->getCertificationRequestInfo(info);
  info.subject.set_value_C("/CN=Changed", '?');
  item->setCertificationRequestInfo(info);
  NTXASNx500Name subject;
  EXPECT_EQ(kdbDer(item->getSubjectName(subject)), kdbDer(info.subject));
  NTXASNCertificationRequest still;
  EXPECT_EQ(kdbDer(item->getCertificationRequest(still)), signedDer);
  // A copy carries the request, not the flags; the public key item is not trusted.
  NTXKeyCertReqItem copy(*item);
  NTXASNCertificationRequest copied;
  EXPECT_EQ(kdbDer(copy.getCertificationRequest(copied)), signedDer);
  EXPECT_FALSE(copy.isTrusted());
  EXPECT_FALSE(item->getPublicKeyItem().isTrusted());
  EXPECT_EQ(std::string(item->getPrivateKeyItem().getLabelAsString().c_str()), "req");
  // From a key item and an info: its label, not its flags.
  NTXKeyItem keyItem(kdbPrivateKey(m.leafKeyP8[3]), kdbBuf("from-key"));
  keyItem.setTrusted(true);
  NTXASNCertificationRequestInfo info3;
  NTXASNAttributes noAttributes;
  const auto c3 = kdbDecode<NTXASNx509Certificate>(m.leafDer[3]);
  NTXASNUtility::buildCertificationRequestInfo(c3->tbsCertificate.subject, c3->tbsCertificate.subjectPublicKeyInfo,
                                               noAttributes, info3);
  NTXKeyCertReqItem fromKey(keyItem, info3);
  EXPECT_EQ(std::string(fromKey.getLabelAsString().c_str()), "from-key");
  EXPECT_FALSE(fromKey.isTrusted());
  std::ostringstream os;
  fromKey.dump(os);
  EXPECT_EQ(os.str(), "NTXKeyCertReqItem\n Label[from-key]\nSubject[CN=Leaf 3]\n");
  // setCertificationRequest keeps the request as given.
  NTXKeyCertReqItem taker(kdbPublicKey(m.leafDer[0]), kdbPrivateKey(m.leafKeyP8[0]), kdbBuf(""), kdbBuf("t"));
  taker.setCertificationRequest(signedRequest);
  NTXASNCertificationRequest taken;
  EXPECT_EQ(kdbDer(taker.getCertificationRequest(taken)), signedDer);
  EXPECT_EQ(kdbDer(*kdbDecode<NTXASNSubjectPublicKeyInfo>(kitBytesOf(taker.getPublicKeyItem().getKey().getKeyBlob()))),
            kdbDer(signedRequest.certificationRequestInfo.subjectPKInfo));
}

}  // namespace
