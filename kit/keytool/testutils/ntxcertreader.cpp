// Certificate description files and the extension keys they carry.
#include "kit/keytool/testutils/ntxcertreader.h"

#include <cstring>
#include <ctime>
#include <string>

#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/val/ntxocsp.h"

namespace {

void check(int rc) {
  if (rc != 0) throw NTXASNException(__FILE__, __LINE__, rc, "");
}

// A sequence that refuses one more element.
[[noreturn]] void appendFailed() { throw NTXException(__FILE__, __LINE__, NTX_ERR_INVALID_RETURN_VALUE, ""); }

bool is(const NTXString& tok, const char* word) { return std::strcmp(tok.c_str(), word) == 0; }

using TR = NTXASNTextRep;

// Reads the items of a block after its "{" until "}", then the word after it.
template <class F>
void block(std::istream& in, NTXString& tok, bool* critical, F item) {
  TR::expect(in, tok, "{");
  TR::next(in, tok);
  while (!is(tok, "}")) {
    if (critical && is(tok, "Critical=")) {
      *critical = TR::readBool(in, tok);
    } else if (!item()) {
      TR::fail(TR::kSyntax);
    }
  }
  TR::next(in, tok);
}

// The time as a GeneralizedTime, whatever form it holds; a time the kit cannot convert
// is its refusal.
void asGeneralizedTime(const NTXASNMorayTime& t, NTXASNGeneralizedTime& out) {
  NTXASNGeneralizedTime g;
  check(t.get_value(g));
  NTXBuffer der = NTXASNUtility::getDEREncoding(g);
  NTXASNCBuffer c(der.getValue(), der.getLength());
  check(out.read(c));
}

// The qualifiers of one policy: a block of "CPSuri=" items, each the rest of its line as
// the URI of a practice statement.
void readPolicyQualifiers(NTXASNSequenceOf<NTXASNPolicyQualifierInfo>& out, std::istream& in, NTXString& tok) {
  block(in, tok, nullptr, [&] {
    if (!is(tok, "CPSuri=")) return false;
    NTXASNPolicyQualifierInfo* q = out.add_child();
    if (!q) appendFailed();
    check(q->policyQualifierId.set_value(NTXASNOID::VALUE_PolicyQualifierId_CPSuri, 9));
    std::string uri = TR::lineValue(in);
    check(q->qualifier.cPSuri.set_value_C(uri.c_str()));
    check(q->qualifier.select(0));
    TR::next(in, tok);
    return true;
  });
}

}  // namespace

std::istream& strip_comments(std::istream& in) {
  in >> std::ws;
  while (in.peek() == '/' || in.peek() == '*') {
    in.ignore(2147483647, '\n');
    in >> std::ws;
  }
  in.clear(in.rdstate() & ~std::ios::failbit);
  return in;
}

NTXCertificateReader::NTXCertificateReader(std::istream& in) { parseInputStream(in); }

NTXCertificateReader::NTXCertificateReader(std::istream& in, const NTXCertificateReaderList& built,
                                           std::ostream* progress) {
  parseInputStream(in);
  if (!keyPairAlgorithm) {
    keyPairAlgorithm = std::make_unique<NTXASNObjectID>();
    check(keyPairAlgorithm->set_value(NTXASNOID::VALUE_RSA, 7));
  }
  if (!subjectName) subjectName = std::make_unique<NTXASNx500Name>();
  if (!innerSignatureAlgorithm && !outerSignatureAlgorithm) fail("No signature algorithm given.");
  if (!serialNumber) fail("No serial number given.");
  if (!validity) fail("No validity dates given.");
  certificate = std::make_unique<NTXASNx509Certificate>();
  buildCertificate(*certificate, built);
  if (progress) *progress << "Successfully built certificate #" << certId << "\n";
}

void NTXCertificateReader::parseInputStream(std::istream& in) {
  strip_comments(in);
  NTXString tok;
  next(in, tok);
  if (!is(tok, "Certificate=")) fail(kSyntax);
  expect(in, tok, "{");
  next(in, tok);
  while (!tok.empty()) {
    bool took = false;
    // One round offers the word to every reader in order; each may take one key.
    while (readKey(in, tok)) took = true;
    if (!took) fail(kSyntax);
    if (is(tok, "}")) tok.clear();
  }
  in >> std::ws;
  strip_comments(in);
}

bool NTXCertificateReader::readKey(std::istream& in, NTXString& tok) {
  return readValidCert(in, tok) || readLabel(in, tok) || readID(in, tok) || readIssuerID(in, tok) ||
         readIssuer(in, tok) || readModulusBits(in, tok) || readKeyPairAlgID(in, tok) ||
         readOuterSignatureID(in, tok) || readSerialNumber(in, tok) || readVersion(in, tok) ||
         readValidity(in, tok) || readSubjectName(in, tok) || readIssuerUniqueID(in, tok) ||
         readSubjectUniqueID(in, tok) || readInnerSignatureID(in, tok) || readAuthorityKeyID(extensions, in, tok) ||
         readSubjectKeyID(in, tok) || readOCSPNoCheck(in, tok) || readIssuerAltName(extensions, in, tok) ||
         readSubjectAltName(in, tok) || readKeyUsage(in, tok) || readExtKeyUsage(in, tok) ||
         readBasicConstraints(in, tok) || readPrivateKeyUsagePeriod(in, tok) || readCRLDistributionPoints(in, tok) ||
         readAuthorityInfoAccess(in, tok) || readNameConstraints(in, tok) || readCertificatePolicies(in, tok) ||
         readPolicyMappings(in, tok) || readPolicyConstraints(in, tok) || readUnknownExtension(extensions, in, tok);
}

bool NTXCertificateReader::readValidCert(std::istream& in, NTXString& tok) {
  if (!is(tok, "TestGood=")) return false;
  validCert = readBool(in, tok);
  return true;
}

bool NTXCertificateReader::readLabel(std::istream& in, NTXString& tok) {
  if (!is(tok, "Label=")) return false;
  NTXString v;
  next(in, v);
  label.assign(v.length(), v.c_str());
  next(in, tok);
  return true;
}

bool NTXCertificateReader::readID(std::istream& in, NTXString& tok) {
  if (!is(tok, "TestID=") && !is(tok, "ID=")) return false;
  certId = readSizeT(in, tok);
  return true;
}

bool NTXCertificateReader::readIssuerID(std::istream& in, NTXString& tok) {
  if (!is(tok, "TestIssuerID=") && !is(tok, "IssuerID=")) return false;
  issuerId = readSizeT(in, tok);
  return true;
}

bool NTXCertificateReader::readIssuer(std::istream& in, NTXString& tok) {
  if (!is(tok, "Issuer=")) return false;
  NTXString v;
  next(in, v);
  issuerLabel.assign(v.length(), v.c_str());
  next(in, tok);
  return true;
}

bool NTXCertificateReader::readModulusBits(std::istream& in, NTXString& tok) {
  if (!is(tok, "ModulusBits=") && !is(tok, "KeySize=")) return false;
  modulusBits = readSizeT(in, tok);
  return true;
}

bool NTXCertificateReader::readKeyPairAlgID(std::istream& in, NTXString& tok) {
  if (!is(tok, "KeyPairAlgID=")) return false;
  NTXString v;
  next(in, v);
  auto id = std::make_unique<NTXASNObjectID>();
  if (is(v, "RSA"))
    check(id->set_value(NTXASNOID::VALUE_RSA, 7));
  else if (is(v, "DSA"))
    check(id->set_value(NTXASNOID::VALUE_DSA, 6));
  else if (is(v, "ECDSA") || is(v, "EC_ecdsa"))
    check(id->set_value(NTXASNOID::VALUE_EC_ecdsa, 6));
  else
    fail("Unknown key pair type");
  keyPairAlgorithm = std::move(id);
  next(in, tok);
  return true;
}

bool NTXCertificateReader::readOuterSignatureID(std::istream& in, NTXString& tok) {
  if (!is(tok, "OuterSigAlgID=") && !is(tok, "SigAlgID=")) return false;
  auto id = std::make_unique<NTXASNObjectID>();
  readSignatureID(*id, in, tok);
  outerSignatureAlgorithm = std::move(id);
  return true;
}

bool NTXCertificateReader::readSerialNumber(std::istream& in, NTXString& tok) {
  if (!is(tok, "SerialNumber=")) return false;
  auto n = std::make_unique<NTXASNInteger>();
  NTXASNUtility::setASNInteger(*n, readHexString(in, tok));
  serialNumber = std::move(n);
  return true;
}

bool NTXCertificateReader::readVersion(std::istream& in, NTXString& tok) {
  if (!is(tok, "Version=")) return false;
  NTXString v;
  next(in, v);
  if (is(v, "X509_V1")) version = 0;
  else if (is(v, "X509_V2")) version = 1;
  else if (is(v, "X509_V3")) version = 2;
  else fail(kSyntax);
  next(in, tok);
  return true;
}

bool NTXCertificateReader::readValidity(std::istream& in, NTXString& tok) {
  if (!is(tok, "Validity=")) return false;
  auto v = std::make_unique<NTXASNValidity>();
  readASNValidity(*v, in, tok);
  validity = std::move(v);
  return true;
}

bool NTXCertificateReader::readSubjectName(std::istream& in, NTXString& tok) {
  if (!is(tok, "SubjectName=")) return false;
  auto n = std::make_unique<NTXASNx500Name>();
  readX500Name(*n, in, tok);
  subjectName = std::move(n);
  return true;
}

bool NTXCertificateReader::readIssuerUniqueID(std::istream& in, NTXString& tok) {
  if (!is(tok, "IssuerUniqueID=")) return false;
  auto b = std::make_unique<NTXASNBitString>();
  NTXASNUtility::setASNBitString(*b, readHexString(in, tok));
  issuerUniqueId = std::move(b);
  return true;
}

bool NTXCertificateReader::readSubjectUniqueID(std::istream& in, NTXString& tok) {
  if (!is(tok, "SubjectUniqueID=")) return false;
  auto b = std::make_unique<NTXASNBitString>();
  NTXASNUtility::setASNBitString(*b, readHexString(in, tok));
  subjectUniqueId = std::move(b);
  return true;
}

bool NTXCertificateReader::readInnerSignatureID(std::istream& in, NTXString& tok) {
  if (!is(tok, "InnerSigAlgID=")) return false;
  auto id = std::make_unique<NTXASNObjectID>();
  readSignatureID(*id, in, tok);
  innerSignatureAlgorithm = std::move(id);
  return true;
}

bool NTXCertificateReader::readSubjectKeyID(std::istream& in, NTXString& tok) {
  if (!is(tok, "SubjectKeyID=")) return false;
  NTXASNOctetString id;
  NTXBuffer b = readHexString(in, tok);
  check(id.set_value(b.getValue(), b.getLength()));
  extensions.addExtension(NTXASNOID::VALUE_SubjectKeyIdentifier, 4, id, false);
  return true;
}

bool NTXCertificateReader::readOCSPNoCheck(std::istream& in, NTXString& tok) {
  if (!is(tok, "OCSPNoCheck=")) return false;
  NTXASNOCSPNoCheckExtension value;
  extensions.addExtension(NTXASNOID::VALUE_PKIX_AD_OCSP_nocheck, 10, value, false);
  next(in, tok);
  return true;
}

bool NTXCertificateReader::readSubjectAltName(std::istream& in, NTXString& tok) {
  if (!is(tok, "SubjectAltName=")) return false;
  NTXASNGenNameList names;
  readASNGenNamesList(names, in, tok);
  NTXASNSequenceOf<NTXASNGeneralName> seq;
  NTXASNBuilder::populateGeneralNames(seq, names);
  extensions.addExtension(NTXASNOID::VALUE_SubjectAlternativeName, 4, seq, names.critical);
  return true;
}

bool NTXCertificateReader::readKeyUsage(std::istream& in, NTXString& tok) {
  if (!is(tok, "KeyUsage=")) return false;
  // Bit n of the mask is named bit n.
  static const char* const words[] = {"USAGE_digitalSignature", "USAGE_nonRepudiation", "USAGE_keyEncipherment",
                                      "USAGE_dataEncipherment", "USAGE_keyAgreement",   "USAGE_keyCertSign",
                                      "USAGE_cRLSign",          "USAGE_encipherOnly",   "USAGE_decipherOnly"};
  NTXASNKeyUsageList ku;
  ku.critical = true;
  block(in, tok, &ku.critical, [&] {
    if (!is(tok, "Value=")) return false;
    NTXString w;
    next(in, w);
    int bit = -2;
    if (is(w, "USAGE_none")) bit = -1;
    for (int b = 0; b < 9; ++b)
      if (is(w, words[b])) bit = b;
    if (bit == -2) fail("Bad KeyUsage value.");
    if (bit >= 0) ku.usage |= 1u << bit;
    next(in, tok);
    return true;
  });
  NTXASNXKeyUsage value;
  ku.getASNKeyUsage(value);
  extensions.addExtension(NTXASNOID::VALUE_KeyUsage, 4, value, ku.critical);
  return true;
}

bool NTXCertificateReader::readExtKeyUsage(std::istream& in, NTXString& tok) {
  if (!is(tok, "ExtKeyUsage=")) return false;
  bool critical = false;
  NTXASNSequenceOf<NTXASNObjectID> seq;
  block(in, tok, &critical, [&] {
    if (!is(tok, "Value=")) return false;
    NTXString w;
    next(in, w);
    const unsigned* arcs = nullptr;
    unsigned count = 9;
    if (is(w, "USAGE_OCSPSigning")) {
      arcs = NTXASNOID::VALUE_ExtendedKeyUsage_ocspSigning;
    } else if (is(w, "USAGE_ANY")) {
      arcs = NTXASNOID::VALUE_ExtendedKeyUsage_anyExtendedKeyUsage;
      count = 5;
    } else if (is(w, "USAGE_serverAuth")) {
      arcs = NTXASNOID::VALUE_ExtendedKeyUsage_serverAuth;
    } else if (is(w, "USAGE_clientAuth")) {
      arcs = NTXASNOID::VALUE_ExtendedKeyUsage_clientAuth;
    } else {
      fail("Bad ExtKeyUsage value.");
    }
    NTXASNObjectID* id = seq.add_child();
    if (!id) appendFailed();
    check(id->set_value(arcs, count));
    next(in, tok);
    return true;
  });
  extensions.addExtension(NTXASNOID::VALUE_ExtendedKeyUsage, 4, seq, critical);
  return true;
}

bool NTXCertificateReader::readBasicConstraints(std::istream& in, NTXString& tok) {
  if (!is(tok, "BasicConstraints=")) return false;
  NTXASNBasicConstraintsAttr bc;
  bc.critical = true;
  bc.isCA = true;
  bool given = false;
  block(in, tok, &bc.critical, [&] {
    if (is(tok, "IsCA=")) {
      bc.isCA = readBool(in, tok);
    } else if (is(tok, "PathLen=")) {
      unsigned long n = readSizeT(in, tok);
      // A length the 32-bit field cannot hold is refused, never wrapped.
      if (n > 0xFFFFFFFFul) fail(kLine);
      bc.pathLen = static_cast<uint32_t>(n);
      bc.hasPathLen = true;
    } else {
      return false;
    }
    given = true;
    return true;
  });
  NTXASNXBasicConstraints value;
  if (given) bc.getASNBasicConstraints(value);
  extensions.addExtension(NTXASNOID::VALUE_BasicConstraints, 4, value, bc.critical);
  return true;
}

bool NTXCertificateReader::readPrivateKeyUsagePeriod(std::istream& in, NTXString& tok) {
  if (!is(tok, "PrivateKeyUsagePeriod=")) return false;
  NTXASNPrivKeyUsagePeriodAttr period;
  bool before = false, after = false;
  block(in, tok, &period.critical, [&] {
    const bool nb = is(tok, "NotBefore="), na = is(tok, "NotAfter=");
    if (!nb && !na) return false;
    NTXASNMorayTime t;
    readMorayTime(t, in, tok);
    asGeneralizedTime(t, nb ? period.value.notBefore.inner : period.value.notAfter.inner);
    (nb ? before : after) = true;
    return true;
  });
  if (!after) {
    NTXASNMorayTime t;
    std::tm later = aYearFromNow();
    check(t.set_value(&later));
    asGeneralizedTime(t, period.value.notAfter.inner);
  }
  if (!before) fail(kSyntax);
  extensions.addExtension(NTXASNOID::VALUE_PrivateKeyUsagePeriod, 4, period.value, period.critical);
  return true;
}

bool NTXCertificateReader::readCRLDistributionPoints(std::istream& in, NTXString& tok) {
  if (!is(tok, "CRLDistributionPoints=")) return false;
  NTXASNCRLDistributionPointsAttr points;
  block(in, tok, &points.critical, [&] {
    if (!is(tok, "DistributionPoint=")) return false;
    NTXASNDistributionPoint* dp = points.value.add_child();
    if (!dp) appendFailed();
    block(in, tok, nullptr, [&] {
      if (is(tok, "DistributionPointName=")) {
        readDistributionPointName(dp->distributionPoint.inner, in, tok);
        return true;
      }
      // The issuer's names as a general names block (its "Critical=" has no meaning here).
      if (is(tok, "CRLIssuer=")) {
        NTXASNGenNameList names;
        readASNGenNamesList(names, in, tok);
        NTXASNBuilder::populateGeneralNames(dp->cRLIssuer.inner, names);
        return true;
      }
      // The reason flags as a hexadecimal word, bit 0 the top bit of its first byte.
      if (is(tok, "Reasons=")) {
        NTXBuffer bits = readHexString(in, tok);
        NTXASNUtility::setASNBitString(dp->reasons.inner, bits);
        return true;
      }
      return false;
    });
    return true;
  });
  extensions.addExtension(NTXASNOID::VALUE_CRLDistributionPoints, 4, points.value, points.critical);
  return true;
}

bool NTXCertificateReader::readAuthorityInfoAccess(std::istream& in, NTXString& tok) {
  if (!is(tok, "AuthorityInfoAccess=")) return false;
  NTXASNNTXASNXAuthorityInfoAccessAttr access;
  block(in, tok, &access.critical, [&] {
    if (!is(tok, "AccessDescription=")) return false;
    NTXASNAccessDescription* ad = access.value.add_child();
    if (!ad) appendFailed();
    block(in, tok, nullptr, [&] {
      if (is(tok, "accessLocation=")) {
        NTXASNGenName n;
        readASNGenName(n, in, tok);
        NTXASNBuilder::buildGeneralName(ad->accessLocation, n);
        return true;
      }
      if (is(tok, "accessMethod=")) {
        readASNOID(ad->accessMethod, in, tok);
        return true;
      }
      return false;
    });
    return true;
  });
  extensions.addExtension(NTXASNOID::VALUE_AuthorityInfoAccess, 9, access.value, access.critical);
  return true;
}

bool NTXCertificateReader::readNameConstraints(std::istream& in, NTXString& tok) {
  if (!is(tok, "NameConstraints=")) return false;
  bool critical = true;
  NTXASNXNameConstraints value;
  check(value.permittedSubtrees.empty());
  check(value.excludedSubtrees.empty());
  block(in, tok, &critical, [&] {
    if (is(tok, "PermittedSubtrees=")) {
      readGeneralSubtrees(value.permittedSubtrees.inner, in, tok);
      return true;
    }
    if (is(tok, "ExcludedSubtrees=")) {
      readGeneralSubtrees(value.excludedSubtrees.inner, in, tok);
      return true;
    }
    return false;
  });
  extensions.addExtension(NTXASNOID::VALUE_NameConstraints, 4, value, critical);
  return true;
}

bool NTXCertificateReader::readCertificatePolicies(std::istream& in, NTXString& tok) {
  if (!is(tok, "CertificatePolicies=")) return false;
  bool critical = false;
  NTXASNSequenceOf<NTXASNPolicyInformation> seq;
  block(in, tok, &critical, [&] {
    if (!is(tok, "PolicyInformation=")) return false;
    NTXASNPolicyInformation* p = seq.add_child();
    if (!p) appendFailed();
    block(in, tok, nullptr, [&] {
      if (is(tok, "PolicyIdentifier=")) {
        readASNOID(p->policyIdentifier, in, tok);
        return true;
      }
      if (is(tok, "PolicyQualifiers=")) {
        readPolicyQualifiers(p->policyQualifiers, in, tok);
        return true;
      }
      return false;
    });
    return true;
  });
  extensions.addExtension(NTXASNOID::VALUE_CertificatePolicies, 4, seq, critical);
  return true;
}

bool NTXCertificateReader::readPolicyMappings(std::istream& in, NTXString& tok) {
  if (!is(tok, "PolicyMappings=")) return false;
  bool critical = false;
  NTXASNSequenceOf<NTXASNPolicyMapping> seq;
  block(in, tok, &critical, [&] {
    if (!is(tok, "PolicyMapping=")) return false;
    NTXASNPolicyMapping* m = seq.add_child();
    if (!m) appendFailed();
    block(in, tok, nullptr, [&] {
      if (is(tok, "IssuerDomainPolicy=")) {
        readASNOID(m->issuerDomainPolicy, in, tok);
        return true;
      }
      if (is(tok, "SubjectDomainPolicy=")) {
        readASNOID(m->subjectDomainPolicy, in, tok);
        return true;
      }
      return false;
    });
    return true;
  });
  extensions.addExtension(NTXASNOID::VALUE_PolicyMappings, 4, seq, critical);
  return true;
}

bool NTXCertificateReader::readPolicyConstraints(std::istream& in, NTXString& tok) {
  if (!is(tok, "PolicyConstraints=")) return false;
  bool critical = false;
  NTXASNXPolicyConstraints value;
  block(in, tok, &critical, [&] {
    if (is(tok, "RequireExplicitPolicy=")) {
      NTXASNUtility::setASNInteger(value.requireExplicitPolicy.inner, readHexString(in, tok));
      return true;
    }
    if (is(tok, "InhibitPolicyMapping=")) {
      NTXASNUtility::setASNInteger(value.inhibitPolicyMapping.inner, readHexString(in, tok));
      return true;
    }
    return false;
  });
  extensions.addExtension(NTXASNOID::VALUE_PolicyConstraints, 4, value, critical);
  return true;
}

void NTXCertificateReader::buildCertificate(NTXASNx509Certificate& out, const NTXCertificateReaderList& built) {
  const NTXKRYKey* signingKey = nullptr;
  const NTXASNx509Certificate* issuer = nullptr;
  if (issuerId != certId) {
    auto it = built.find(issuerId);
    if (it == built.end() || !it->second->certificate) fail("Issuer has not been built yet.");
    signingKey = &it->second->privateKey;
    issuer = it->second->certificate.get();
  }
  const NTXKRYAlgorithmFactory* factory = &NTXKRYUtility::getDefaultAlgorithmFactory();
  NTXKRYKeyPair pair;
  if (keyPairAlgorithm->is_equal(NTXASNOID::VALUE_DSA, 6))
    pair = NTXKRYUtility::generateKeyPair_DSA(modulusBits, factory);
  else if (keyPairAlgorithm->is_equal(NTXASNOID::VALUE_EC_ecdsa, 6))
    pair = NTXKRYUtility::generateKeyPair_ECDSA(modulusBits, factory);
  else
    pair = NTXKRYUtility::generateKeyPair_RSA(modulusBits, factory);
  privateKey = pair.getPrivateKey();
  if (!signingKey) signingKey = &privateKey;
  NTXASNBuilder::buildCertificate(out, *signingKey, pair.getPublicKey(), *subjectName, *validity, *serialNumber,
                                  factory, static_cast<NTXASNx509VersionType>(version), issuerUniqueId.get(),
                                  subjectUniqueId.get(), innerSignatureAlgorithm.get(), outerSignatureAlgorithm.get(),
                                  issuer, nullptr, nullptr, nullptr, nullptr, &extensions);
}

void NTXCertificateReaderList::insert(std::unique_ptr<NTXCertificateReader> reader) {
  const uint64_t id = reader->certId;
  if (map.count(id)) NTXASNTextRep::fail(("Duplicate Certificate ID #" + std::to_string(id)).c_str());
  map.emplace(id, reader.get());
  reader.release();
}

void NTXCertificateReaderList::read(std::istream& in) {
  // At least one entry: an input without any is a syntax error.
  do {
    insert(std::make_unique<NTXCertificateReader>(in));
  } while (in.peek() != std::char_traits<char>::eof());
}

void NTXCertificateReaderList::read(std::istream& in, std::ostream* progress) {
  // At least one entry: an input without any is a syntax error.
  do {
    insert(std::make_unique<NTXCertificateReader>(in, *this, progress));
  } while (in.peek() != std::char_traits<char>::eof());
}
