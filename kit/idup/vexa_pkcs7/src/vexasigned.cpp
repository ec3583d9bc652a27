// Signed data: building with one signer and three signed attributes, and parsing
// with signer verification.
//
// A signer info that does not verify is skipped; the status of a parse is the one the
// last signer info examined leaves.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/idup/vexa_name/src/vexaname.h"
#include "kit/idup/vexa_name/src/vexaoid.h"
#include "kit/idup/vexa_pkcs7/src/vexabuilder.h"
#include "kit/idup/vexa_pkcs7/src/vexaenvpki.h"
#include "kit/idup/vexa_pkcs7/src/vexakry.h"
#include "kit/idup/vexa_pkcs7/src/vexamsg.h"
#include "kit/idup/vexa_utils/src/vexaglobal.h"

#define SENTRY(text) NTXTraceSentry sentry(NTX_SRC, __LINE__, VEXA_TRACE_COMPONENT, "NTXVEXAPKCS7Builder::" text)

namespace {
long long nowSeconds() { return static_cast<long long>(std::time(nullptr)); }
}  // namespace

void NTXVEXAPKCS7Builder::getContentOctets(const NTXASNBuffer& encoding, NTXASNBuffer& out) {
  out.clear();
  const unsigned char* p = encoding.get_storage();
  const unsigned n = encoding.get_length();
  unsigned i = 0;
  if (n == 0) return;
  // Identifier octets (X.690 8.1.2): the high-tag-number form runs to the first octet
  // with bit 8 clear.
  if ((p[i++] & 0x1f) == 0x1f)
    while (i < n && (p[i++] & 0x80)) {
    }
  if (i >= n) return;
  // Length octets (X.690 8.1.3): short form, or 0x80 | count followed by count octets.
  const unsigned char l = p[i++];
  if (l & 0x80) i += l & 0x7f;
  if (i > n) return;
  out.append(p + i, n - i);
}

unsigned NTXVEXAPKCS7Builder::buildSignedData(const NTXASNAlgorithmID& digestAlgorithm,
                                              const NTXVEXAContentInfo& inContentInfo,
                                              const NTXASNBuffer* externalData, bool detached,
                                              NTXVEXAContentInfo& out) {
  SENTRY("buildSignedData");
  VEXAKeyRecord* signer = nullptr;
  unsigned rc = pkiInterface->getSignerInfoFromCred(&signer);
  if (rc) return rc;
  // A credential without a signing record has no signer: say so, sign nothing.
  if (!signer) {
    VEXA_MSG("No certificate to be signer found ");
    return VEXA_ERR_NO_SIGNER_CERT;
  }
  vexaOidOf(VEXA_OID_SIGNED_DATA, out.contentType);
  out.content.inner.select(3);
  NTXVEXASignedData& sd = out.content.inner.signedData;
  sd.version.set_value(1);
  const int code = determineQualityOfSigning(digestAlgorithm);
  if (code < 1 || code > 6) {
    VEXA_MSG("pkcs7BUILDER::buildSignedData invalid quality of signing paramter.");
    return VEXA_ERR_DIGEST_ALGORITHM;
  }
  NTXASNAlgorithmID* da = sd.digestAlgorithms.add_child();
  if (!da) return VEXA_ERR_NOMEM;
  {
    NTXASNBuffer b(NTXASN_ORDINARY);
    vexaEncode(digestAlgorithm.algorithm, b);
    vexaReadInto(b, da->algorithm);
  }
  setNullParameters(*da);
  NTXASNBuffer scratch(NTXASN_ORDINARY);
  const bool innerIsData = isContentTypeEqual(&inContentInfo, VEXAGetOID(VEXA_OID_DATA));
  if (!detached && innerIsData) {
    // The data bytes once, straight from the inner content.
    // A data content info without content is carried as it is: id-data, no content.
    unsigned char* p = nullptr;
    unsigned n = 0;
    if (inContentInfo.content.is_present() && inContentInfo.content.inner.data.get_value(p, n) == 0) {
      sd.contentInfo.content.inner.select(0);
      sd.contentInfo.content.inner.data.set_value(p, n);
    }
  } else if (!detached) {
    // Another content type is carried as the content info itself.
    vexaEncode(inContentInfo, scratch);
    vexaReadInto(scratch, sd.contentInfo);
  }
  // A detached signature keeps the content info as constructed: id-data, no content.
  if (includeSignerCertificate) {
    NTXASNx509Certificate* c = sd.certificates.inner.add_child();
    if (!c || signer->getCertificate(*c) != 0) return VEXA_ERR_NOMEM;
  }
  NTXVEXASignerInfo* si = sd.signerInfos.add_child();
  if (!si) return VEXA_ERR_NOMEM;
  si->version.set_value(1);
  // A record whose names do not decode would give a signer info naming no issuer.
  if (vexaReadInto(signer->issuerName, si->issuerAndSerialNumber.issuer) != 0 ||
      vexaReadInto(signer->serialNumber, si->issuerAndSerialNumber.serialNumber) != 0 ||
      vexaReadInto(signer->keyAlgorithm, si->digestEncryptionAlgorithm.algorithm) != 0)
    return VEXA_ERR_NOT_CONTENT_INFO;
  vexaEncode(digestAlgorithm.algorithm, scratch);
  vexaReadInto(scratch, si->digestAlgorithm.algorithm);
  setNullParameters(si->digestAlgorithm);
  setNullParameters(si->digestEncryptionAlgorithm);

  NTXASNBuffer signedBytes(NTXASN_ORDINARY);
  if (externalData) {
    signedBytes.append(externalData->get_storage(), externalData->get_length());
  } else {
    vexaEncode(inContentInfo.content.inner, scratch);
    getContentOctets(scratch, signedBytes);
  }
  NTXASNBuffer* digest = nullptr;
  rc = NTXVEXAKry::digestByCode(code, NTXASNCBuffer(signedBytes.get_storage(), signedBytes.get_length()), &digest,
                                pkiInterface->getAlgorithm());
  if (rc) return rc;
  std::unique_ptr<NTXASNBuffer> digestOwner(digest);

  NTXASNAttributes& attrs = si->authenticatedAttributes.inner;
  NTXASNAttribute* ctAttr = attrs.add_child();
  NTXASNAttribute* timeAttr = attrs.add_child();
  NTXASNAttribute* mdAttr = attrs.add_child();
  if (!ctAttr || !timeAttr || !mdAttr) return VEXA_ERR_NOMEM;
  {
    NTXVEXAContentTypeAttribute a(NTXASN_ORDINARY);
    vexaOidOf(VEXA_OID_CONTENT_TYPE, a.type);
    NTXASNObjectID* v = a.values.add_child();
    vexaEncode(inContentInfo.contentType, scratch);
    vexaReadInto(scratch, *v);
    vexaEncode(a, scratch);
    vexaReadInto(scratch, *ctAttr);
  }
  {
    NTXVEXAMessageDigestAttribute a(NTXASN_ORDINARY);
    vexaOidOf(VEXA_OID_MESSAGE_DIGEST, a.type);
    a.values.add_child()->set_value(digest->get_storage(), digest->get_length());
    vexaEncode(a, scratch);
    vexaReadInto(scratch, *mdAttr);
  }
  {
    NTXVEXASignTimeAttribute a(NTXASN_ORDINARY);
    vexaOidOf(VEXA_OID_SIGNING_TIME, a.type);
    std::time_t now = std::time(nullptr);
    struct tm t;
    gmtime_r(&now, &t);
    a.values.add_child()->set_value(static_cast<unsigned>(t.tm_year + 1900), static_cast<unsigned>(t.tm_mon + 1),
                                    static_cast<unsigned>(t.tm_mday), static_cast<unsigned>(t.tm_hour),
                                    static_cast<unsigned>(t.tm_min), static_cast<unsigned>(t.tm_sec), 0, 0);
    vexaEncode(a, scratch);
    vexaReadInto(scratch, *timeAttr);
  }
  // The signature covers the attributes' DER under the universal SET tag.
  NTXASNBuffer attrDer(NTXASN_ORDINARY);
  vexaEncode(attrs, attrDer);
  attrDer.get_storage()[0] = 0x31;
  NTXBuffer signature;
  rc = NTXVEXAKry::sign(signer->onToken, si->digestAlgorithm, si->digestEncryptionAlgorithm, signer->privateKey,
                        NTXASNCBuffer(attrDer.get_storage(), attrDer.get_length()), signature,
                        pkiInterface->getAlgorithm());
  if (rc) return rc;
  si->encryptedDigest.set_value(signature.getValue(), signature.getLength());
  return 0;
}

const NTXASNAttribute* NTXVEXAPKCS7Builder::findAttribute(const NTXASNAttributes& attributes, gss_OID type) {
  SENTRY("findAttribute");
  NTXVEXAInternalOID want;
  want.SetFromGssOID(type);
  for (int i = 0; i < attributes.get_child_count(); ++i) {
    const NTXASNAttribute* a = attributes.get_element(static_cast<unsigned>(i));
    if (a && want.IsEqual(a->type)) {
      VEXA_MSG("target was found");
      return a;
    }
  }
  VEXA_MSG("target was not found");
  return nullptr;
}

unsigned NTXVEXAPKCS7Builder::verifyCurrentSigner(const NTXVEXASignerInfo& si, const NTXKRYKey& publicKey,
                                                  const NTXASNCBuffer& data, bool& verified) {
  SENTRY("verifyCurrentSigner");
  verified = false;
  if (!determineDigestEncryptionAlgorithm(si.digestEncryptionAlgorithm)) return VEXA_ERR_SIGNATURE_ALGORITHM;
  unsigned char* sp = nullptr;
  unsigned sn = 0;
  if (si.encryptedDigest.get_value(sp, sn) != 0) return VEXA_ERR_NO_SIGNER_VERIFIED;
  const NTXASNCBuffer sig(sp, sn);
  const NTXKRYAlgorithmFactory* f = pkiInterface->getAlgorithm();
  try {
    switch (determineQualityOfSigning(si.digestAlgorithm)) {
      case 1: verified = NTXKRYUtility::verifyData_MD5WithRSA(publicKey, data, sig, f); break;
      case 2: verified = NTXKRYUtility::verifyData_MD2WithRSA(publicKey, data, sig, f); break;
      case 3: verified = NTXKRYUtility::verifyData_SHA1WithRSA(publicKey, data, sig, f); break;
      case 4: verified = NTXKRYUtility::verifyData_SHA256WithRSA(publicKey, data, sig, f); break;
      case 5: verified = NTXKRYUtility::verifyData_SHA384WithRSA(publicKey, data, sig, f); break;
      case 6: verified = NTXKRYUtility::verifyData_SHA512WithRSA(publicKey, data, sig, f); break;
      default: return VEXA_ERR_DIGEST_ALGORITHM;
    }
    return 0;
  } catch (const NTXException& e) {
    traceVEXAException(&e);
    return VEXA_ERR_SIGNATURE_CHECK;
  } catch (...) {
    return VEXA_ERR_NOMEM;
  }
}

unsigned NTXVEXAPKCS7Builder::findSignerCertificate(const NTXVEXASignerInfo& si,
                                                    const NTXASNSetOf<NTXASNx509Certificate>* certificates,
                                                    VEXAKeyRecord** outRecord, NTXASNx509Certificate& outCertificate,
                                                    NTXASNBuffer& outNameText) {
  SENTRY("findSignerCertificate");
  *outRecord = nullptr;
  outNameText.clear();
  NTXASNBuffer key(NTXASN_ORDINARY), part(NTXASN_ORDINARY);
  vexaEncode(si.issuerAndSerialNumber.issuer, part);
  key.append(part.get_storage(), part.get_length());
  vexaEncode(si.issuerAndSerialNumber.serialNumber, part);
  key.append(part.get_storage(), part.get_length());
  NTXVEXASignerCertCallbacks* cb = pkiInterface->getSignerCertCallback();
  auto nameText = [&](const char* provenance, const NTXASNx509Certificate& c) {
    outNameText.append(provenance);
    const NTXString dn = NTXASNUtility::getRFC2253String(c.tbsCertificate.subject, false, NTXASNStrRepType(5));
    outNameText.append(dn.c_str());
    outNameText.append(static_cast<unsigned char>(0));
  };
  if (certificates && certificates->get_child_count() > 0) {
    const NTXASNx509Certificate* match = nullptr;
    for (int i = 0; i < certificates->get_child_count() && !match; ++i) {
      const NTXASNx509Certificate* c = certificates->get_element(static_cast<unsigned>(i));
      NTXASNBuffer k(NTXASN_ORDINARY);
      vexaEncode(c->tbsCertificate.issuer, part);
      k.append(part.get_storage(), part.get_length());
      vexaEncode(c->tbsCertificate.serialNumber, part);
      k.append(part.get_storage(), part.get_length());
      if (k.get_length() == key.get_length() && std::memcmp(k.get_storage(), key.get_storage(), k.get_length()) == 0)
        match = c;
    }
    if (!match) return VEXA_ERR_NO_SIGNER_CERT;
    long nb = 0, na = 0;
    match->tbsCertificate.validity.notBefore.get_value(nb);
    match->tbsCertificate.validity.notAfter.get_value(na);
    const long long now = nowSeconds();
    if (now < nb || now > na) return VEXA_ERR_CERT_EXPIRED;
    NTXASNBuffer der(NTXASN_ORDINARY);
    vexaEncode(*match, der);
    if (vexaReadInto(der, outCertificate) != 0) return VEXA_ERR_NO_SIGNER_CERT;
    nameText("retreived from cert\n", outCertificate);
    gss_buffer_desc certBuf{der.get_length(), der.get_storage()};
    if (cb->checkCertificate && cb->checkCertificate(&certBuf) == 0) return 0;
    bool valid = false;
    if (unsigned rc = pkiInterface->validateCert(outCertificate, &valid)) return rc;
    if (!valid) return VEXA_ERR_CERT_INVALID;
    gss_buffer_desc keyBuf{key.get_length(), key.get_storage()};
    if (cb->storeCertificate) cb->storeCertificate(&keyBuf, &certBuf);
    return 0;
  }
  if (cb->lookupCertificate) {
    gss_buffer_desc keyBuf{key.get_length(), key.get_storage()};
    if (gss_buffer_t found = cb->lookupCertificate(&keyBuf)) {
      const int rc = vexaDecode(static_cast<const unsigned char*>(found->value),
                                static_cast<unsigned>(found->length), outCertificate);
      if (cb->freeCertificate) cb->freeCertificate(found);
      if (rc != 0) return VEXA_ERR_NO_SIGNER_CERT;
      nameText("retreived from cache\n", outCertificate);
      return 0;
    }
  }
  VEXAKeyRecord* r = nullptr;
  if (unsigned rc = pkiInterface->getInfoByIssuerAndSNFromAllCert(si.issuerAndSerialNumber.issuer,
                                                                   si.issuerAndSerialNumber.serialNumber, &r))
    return rc;
  if (!r->isValid()) return VEXA_ERR_EXPIRED;
  *outRecord = r;
  if (r->getCertificate(outCertificate) != 0) return VEXA_ERR_NO_SIGNER_CERT;
  nameText("retreived from kdb\n", outCertificate);
  return 0;
}

unsigned NTXVEXAPKCS7Builder::parseSignedData(AlgorithmList** outDigestAlgorithms,
                                              NTXVEXAInternalNameSet** outSignerNames, NTXVEXAContentInfo** message,
                                              const NTXASNBuffer* externalData, NTXVEXAContentInfo** outContentInfo,
                                              struct tm* signingTime) {
  SENTRY("parseSignedData");
  *outDigestAlgorithms = nullptr;
  *outSignerNames = nullptr;
  std::memset(signingTime, 0, sizeof(struct tm));
  NTXVEXAContentInfo* msg = *message;
  if (!msg || !isContentTypeEqual(msg, VEXAGetOID(VEXA_OID_SIGNED_DATA)) || !msg->content.is_present() ||
      msg->content.inner.selected() != 3) {
    VEXA_MSG("NTXVEXAPKCS7Builder::parseSignedData called with something that wasn't signed data");
    return VEXA_ERR_NOT_CONTENT_INFO;
  }
  const NTXVEXASignedData& sd = msg->content.inner.signedData;
  const NTXASNSetOf<NTXASNx509Certificate>* certs =
      sd.certificates.is_present() ? &sd.certificates.inner : nullptr;
  NTXASNBuffer contentBytes(NTXASN_ORDINARY);
  NTXASNCBuffer signedBytes;
  unsigned char* octets = nullptr;
  unsigned octetCount = 0;
  if (externalData) {
    signedBytes.set(externalData->get_storage(), externalData->get_length());
  } else if (sd.contentInfo.content.is_present() && sd.contentInfo.content.inner.selected() == 0 &&
             sd.contentInfo.content.inner.data.get_value(octets, octetCount) == 0) {
    // An OCTET STRING's contents are its value: no copy.
    signedBytes.set(octets, octetCount);
  } else if (sd.contentInfo.content.is_present()) {
    NTXASNBuffer der(NTXASN_ORDINARY);
    vexaEncode(sd.contentInfo.content.inner, der);
    getContentOctets(der, contentBytes);
    signedBytes.set(contentBytes.get_storage(), contentBytes.get_length());
  }
  unsigned status = 0;
  const int count = sd.signerInfos.get_child_count();
  // What the loop collects is released when a kit exception passes.
  struct Collected {
    AlgorithmList** algorithms;
    NTXVEXAInternalNameSet** names;
    bool done = false;
    ~Collected() {
      if (done) return;
      releaseAlgorithmList(algorithms);
      releaseNameSet(names);
    }
  } collected{outDigestAlgorithms, outSignerNames};
  // The status is the one the last signer info examined leaves.
  for (int i = 0; i < count; ++i) {
    const NTXVEXASignerInfo& si = *sd.signerInfos.get_element(static_cast<unsigned>(i));
    VEXAKeyRecord* record = nullptr;
    NTXASNx509Certificate cert(NTXASN_ORDINARY);
    NTXASNBuffer nameText(NTXASN_ORDINARY);
    status = findSignerCertificate(si, certs, &record, cert, nameText);
    if (status == VEXA_ERR_NO_SIGNER_CERT || status == VEXA_ERR_NO_SIGNER_VERIFIED) continue;
    if (status) break;
    const NTXKRYKey key =
        record ? record->publicKey : NTXKRYUtility::convertPublicKey(cert.tbsCertificate.subjectPublicKeyInfo);
    const int code = determineQualityOfSigning(si.digestAlgorithm);
    if (code < 1 || code > 6) {
      status = VEXA_ERR_DIGEST_ALGORITHM;
      continue;
    }
    NTXASNBuffer* digest = nullptr;
    status = NTXVEXAKry::digestByCode(code, signedBytes, &digest, pkiInterface->getAlgorithm());
    std::unique_ptr<NTXASNBuffer> digestOwner(digest);
    if (status) continue;
    NTXASNBuffer attrDer(NTXASN_ORDINARY);
    NTXASNCBuffer data;
    const NTXASNAttributes& attrs = si.authenticatedAttributes.inner;
    if (si.authenticatedAttributes.is_present() && attrs.get_child_count() > 0) {
      bool same = false;
      if (const NTXASNAttribute* md = findAttribute(attrs, VEXAGetOID(VEXA_OID_MESSAGE_DIGEST))) {
        NTXVEXAMessageDigestAttribute a(NTXASN_ORDINARY);
        NTXASNBuffer der(NTXASN_ORDINARY);
        vexaEncode(*md, der);
        unsigned char* p = nullptr;
        unsigned n = 0;
        if (vexaReadInto(der, a) == 0 && a.values.get_child_count() > 0 &&
            a.values.get_element(0)->get_value(p, n) == 0)
          same = n == digest->get_length() && std::memcmp(p, digest->get_storage(), n) == 0;
      }
      if (same) {
        vexaEncode(attrs, attrDer);
        attrDer.get_storage()[0] = 0x31;
        data.set(attrDer.get_storage(), attrDer.get_length());
      }
    } else {
      // The content itself, not its digest: the verify calls digest their input, so a
      // digest given here would be digested twice and no valid signature without signed
      // attributes would ever verify.
      data = signedBytes;
    }
    digestOwner.reset();
    bool verified = false;
    status = verifyCurrentSigner(si, key, data, verified);
    if (status || !verified) continue;
    if (si.authenticatedAttributes.is_present())
      if (const NTXASNAttribute* st = findAttribute(attrs, VEXAGetOID(VEXA_OID_SIGNING_TIME))) {
        NTXVEXASignTimeAttribute a(NTXASN_ORDINARY);
        NTXASNBuffer der(NTXASN_ORDINARY);
        vexaEncode(*st, der);
        unsigned y, mo, d, h, mi, s;
        int oh, om;
        if (vexaReadInto(der, a) == 0 && a.values.get_child_count() > 0 &&
            a.values.get_element(0)->get_value(y, mo, d, h, mi, s, oh, om) == 0) {
          struct tm t{};
          t.tm_year = static_cast<int>(y) - 1900;
          t.tm_mon = static_cast<int>(mo) - 1;
          t.tm_mday = static_cast<int>(d);
          t.tm_hour = static_cast<int>(h);
          t.tm_min = static_cast<int>(mi);
          t.tm_sec = static_cast<int>(s);
          t.tm_isdst = -1;
          const std::time_t local = std::mktime(&t);
          localtime_r(&local, signingTime);
        }
      }
    NTXVEXAInternalName name;
    name.expanded = true;
    gss_buffer_desc text{std::strlen(reinterpret_cast<const char*>(nameText.get_storage())), nameText.get_storage()};
    status = name.Set(VEXAGetOID(VEXA_OID_USER_NAME), &text);
    if (status) break;
    if (!*outSignerNames) *outSignerNames = new (std::nothrow) NTXVEXAInternalNameSet;
    if (!*outDigestAlgorithms) *outDigestAlgorithms = new (std::nothrow) AlgorithmList;
    if (!*outSignerNames || !*outDigestAlgorithms) {
      status = VEXA_ERR_NOMEM;
      break;
    }
    int index = 0;
    status = (*outSignerNames)->AddMember(&name, index);
    if (status) break;
    NTXASNAlgorithmID* alg = new NTXASNAlgorithmID(NTXASN_ORDINARY);
    NTXASNBuffer der(NTXASN_ORDINARY);
    vexaEncode(si.digestAlgorithm, der);
    vexaReadInto(der, *alg);
    (*outDigestAlgorithms)->push_back(alg);
  }
  collected.done = true;
  bool innerBuilt = false;
  if (status == 0 && octets) {
    // Data content: its bytes once into the new content info, without an encoding round.
    NTXVEXAInternalOID type;
    type.SetFromASNObjectID(sd.contentInfo.contentType);
    if (type.IsEqual(VEXAGetOID(VEXA_OID_DATA))) {
      std::unique_ptr<NTXVEXAContentInfo> inner(new NTXVEXAContentInfo);
      vexaOidOf(VEXA_OID_DATA, inner->contentType);
      inner->content.inner.select(0);
      inner->content.inner.data.set_value(octets, octetCount);
      delete *outContentInfo;
      *outContentInfo = inner.release();
      innerBuilt = true;
    }
  }
  if (status == 0 && !innerBuilt) {
    NTXASNBuffer der(NTXASN_ORDINARY);
    vexaEncode(sd.contentInfo, der);
    std::unique_ptr<NTXVEXAContentInfo> inner(new NTXVEXAContentInfo);
    if (vexaReadInto(der, *inner) != 0) status = VEXA_ERR_NOT_PKCS7_TYPE;
    else {
      delete *outContentInfo;
      *outContentInfo = inner.release();
    }
  }
  if (status == 0 && !*outSignerNames) status = VEXA_ERR_NO_SIGNER_VERIFIED;
  if (status != 0) {
    releaseAlgorithmList(outDigestAlgorithms);
    releaseNameSet(outSignerNames);
    std::memset(signingTime, 0, sizeof(struct tm));
  }
  return status;
}
