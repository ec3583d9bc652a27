// The one-key readers of a description entry, called on their own: each takes only
// its own keys, stores the value and leaves the next word.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "kit/core/runtime/ntxstring.h"
#include "kit/keytool/testutils/ntxcertreader.h"

namespace {

using Reader = bool (NTXCertificateReader::*)(std::istream&, NTXString&);

struct ReaderCase {
  const char* key;
  const char* rest;  // the value and the next word
  Reader reader;
  std::function<bool(const NTXCertificateReader&)> stored;
};

std::string text(const NTXBuffer& b) { return std::string(reinterpret_cast<const char*>(b.getValue()), b.getLength()); }

TEST(DescriptionReaders, EachTakesItsKeysAndStoresTheValue) {
  using R = NTXCertificateReader;
  const ReaderCase cases[] = {
      {"TestGood=", "no NEXT", &R::readValidCert, [](const R& r) { return !r.validCert; }},
      {"Label=", "mine NEXT", &R::readLabel, [](const R& r) { return text(r.label) == "mine"; }},
      {"ID=", "7 NEXT", &R::readID, [](const R& r) { return r.certId == 7; }},
      {"TestID=", "8 NEXT", &R::readID, [](const R& r) { return r.certId == 8; }},
      {"IssuerID=", "3 NEXT", &R::readIssuerID, [](const R& r) { return r.issuerId == 3; }},
      {"TestIssuerID=", "4 NEXT", &R::readIssuerID, [](const R& r) { return r.issuerId == 4; }},
      {"Issuer=", "ca NEXT", &R::readIssuer, [](const R& r) { return text(r.issuerLabel) == "ca"; }},
      {"ModulusBits=", "3072 NEXT", &R::readModulusBits, [](const R& r) { return r.modulusBits == 3072; }},
      {"KeySize=", "4096 NEXT", &R::readModulusBits, [](const R& r) { return r.modulusBits == 4096; }},
      {"KeyPairAlgID=", "DSA NEXT", &R::readKeyPairAlgID, [](const R& r) { return r.keyPairAlgorithm != nullptr; }},
      {"OuterSigAlgID=", "SHA256WithRSASignature NEXT", &R::readOuterSignatureID,
       [](const R& r) { return r.outerSignatureAlgorithm != nullptr; }},
      {"SigAlgID=", "SHA256WithRSASignature NEXT", &R::readOuterSignatureID,
       [](const R& r) { return r.outerSignatureAlgorithm != nullptr; }},
      {"SerialNumber=", "0A NEXT", &R::readSerialNumber, [](const R& r) { return r.serialNumber != nullptr; }},
      {"Version=", "X509_V1 NEXT", &R::readVersion, [](const R& r) { return r.version == 0; }},
      {"IssuerUniqueID=", "0102 NEXT", &R::readIssuerUniqueID,
       [](const R& r) { return r.issuerUniqueId != nullptr && r.subjectUniqueId == nullptr; }},
      {"SubjectUniqueID=", "0102 NEXT", &R::readSubjectUniqueID,
       [](const R& r) { return r.subjectUniqueId != nullptr && r.issuerUniqueId == nullptr; }},
      {"InnerSigAlgID=", "SHA256WithRSASignature NEXT", &R::readInnerSignatureID,
       [](const R& r) { return r.innerSignatureAlgorithm != nullptr; }},
  };
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE(c.key);
    std::istringstream entry("Certificate= { TestGood= yes }");
    R reader(entry);
    std::istringstream in(c.rest);
    NTXString tok(c.key);
    ASSERT_TRUE((reader.*c.reader)(in, tok));
    EXPECT_TRUE(c.stored(reader));
    EXPECT_STREQ(tok.c_str(), "NEXT");
  }
}

TEST(DescriptionReaders, AnotherKeyIsLeftAlone) {
  using R = NTXCertificateReader;
  const Reader readers[] = {&R::readValidCert, &R::readLabel, &R::readID, &R::readIssuerID, &R::readIssuer,
                            &R::readModulusBits, &R::readKeyPairAlgID, &R::readOuterSignatureID,
                            &R::readSerialNumber, &R::readVersion, &R::readValidity, &R::readSubjectName,
                            &R::readIssuerUniqueID, &R::readSubjectUniqueID, &R::readInnerSignatureID,
                            &R::readSubjectKeyID, &R::readOCSPNoCheck, &R::readSubjectAltName, &R::readKeyUsage,
                            &R::readExtKeyUsage, &R::readBasicConstraints, &R::readPrivateKeyUsagePeriod,
                            &R::readCRLDistributionPoints, &R::readAuthorityInfoAccess, &R::readNameConstraints,
                            &R::readCertificatePolicies, &R::readPolicyMappings, &R::readPolicyConstraints};
  for (Reader read : readers) {
    std::istringstream entry("Certificate= { TestGood= yes }");
    R reader(entry);
    std::istringstream in("value");
    NTXString tok("Unknown=");
    EXPECT_FALSE((reader.*read)(in, tok));
    EXPECT_STREQ(tok.c_str(), "Unknown=");
    std::string left;
    in >> left;
    EXPECT_EQ(left, "value");
    EXPECT_TRUE(reader.extensions.empty());
  }
}

}  // namespace
