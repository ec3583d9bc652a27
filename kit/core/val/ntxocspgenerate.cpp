// The responder side (RFC 2560 4.2).  A status comes from the first of the caller's
// CRLs whose issuer is the CA; a Request whose CA is not known, or that has no such
// CRL, is answered unknown.  A failure after the status was set leaves it as it is:
// the result (or the exception) reports it.
#include <memory>

#include "kit/core/runtime/ntxasnerr.h"
#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxtracesentry.h"
#include "kit/core/val/ntxocsp.h"
#include "kit/core/val/ntxvalclock.h"
#include "kit/core/val/ntxvalidator.h"
#include "kit/core/val/ntxvalmethod.h"

namespace {
// Builds and signs the OCSP answer to an encoded request. generate decodes the request, answers
// its items one by one into data, copies data into a basic response, signs the encoding and stores
// the result in responseBytes. Issuers are found through issuerNameMap, which buildIssuerNameMap
// fills per hash algorithm and which stays with the object, so later calls reuse it. Protocol
// errors are reported through responseStatus with a return of 0, while a non-zero return or an
// exception means that the building itself failed.
constexpr unsigned kVal = NTXTRACE_COMP_VAL;
// These values serve as keys of issuerNameMapBuilt, so they must differ from each other and from
// 0, which hashKind returns for other algorithms.
constexpr int kSHA1 = 54;
constexpr int kMD5 = 53;

// src through scratch into dst: 0 or the engine's code.
int copyVia(NTXASNBuffer& scratch, const NTXASNObject& src, NTXASNObject& dst) {
  // scratch is shared by many copies, so it is emptied first; otherwise the encoding could follow
  // the remains of the previous one.
  scratch.clear();
  int rc = src.write(scratch);
  if (rc != 0) return rc;
  NTXASNCBuffer cursor(scratch.get_storage(), scratch.get_length());
  return dst.read(cursor);
}

int hashKind(const NTXASNAlgorithmID& a) {
  if (a.algorithm.is_equal(NTXASNOID::VALUE_SHA1DigestAlgorithm, 6)) return kSHA1;
  if (a.algorithm.is_equal(NTXASNOID::VALUE_MD5DigestAlgorithm, 6)) return kMD5;
  return 0;
}

// Whether the CRL names the CA as its issuer.
bool crlOf(const NTXASNCertificateList& crl, const NTXASNx509Certificate& ca) {
  return crl.tbsCertList.issuer.is_present() &&
         NTXASNx500Name::compare(crl.tbsCertList.issuer, ca.tbsCertificate.subject) == 0;
}

// The request's nonce extension, when it has one, echoed into the answer.
int echoNonce(const NTXASNOcspRequest& request, NTXASNOcspBasicTBSResponseData& data) {
  if (request.tbsRequest.requestExtensions.is_present()) {
    const NTXASNx509Extensions& exts = request.tbsRequest.requestExtensions.inner;
    for (int i = 0; i < exts.get_child_count(); ++i) {
      const NTXASNx509Extension* e = exts.get_element(static_cast<unsigned>(i));
      if (!e || !e->extnID.is_equal(NTXASNOID::VALUE_PKIX_AD_OCSP_nonce, 10)) continue;
      NTXASNx509Extension* echo = data.responseExtensions.inner.add_child();
      if (!echo) return ASN_NO_MEMORY;
      // The extension is copied whole, identifier and value, so the requester gets back the octets
      // it sent. Only the first nonce is echoed, and a request without one adds no extension.
      NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(*e).get(), *echo);
      break;
    }
  }
  return 0;
}

}  // namespace

int NTXASNOcspResponse::validateRequestVersion(const NTXASNOcspRequest& request) const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "NTXASNOcspResponse::validateRequestVersion(");
  NTXASNOcspVersionType v = NTXASN_OCSP_V1;
  return request.tbsRequest.version.get_value(v);
}

// Maps the name hash followed by the key hash of each CA to an owned copy of its certificate.
// generate joins the two hashes of a CertID in the same order, so both places must change
// together. Call it with a SHA-1 or MD5 algorithm only: for another one key would stay empty and
// the certificates would replace each other.
void NTXASNOcspResponse::buildIssuerNameMap(const NTXValidator* validator, const NTXASNAlgorithmID& hashAlgorithm,
                                            const NTXKRYAlgorithmFactory* factory) {
  std::unique_ptr<NTXValidator> copy(validator->duplicate());
  // method refers into copy, so copy has to live as long as method is used.
  const NTXVALMethod::OBJECT& method = *copy->getValidationMethod();
  NTXDataSourceSet sources;
  for (NTXDataSource* s : method.getTrustPointList()) sources.insert(s);
  for (NTXDataSource* s : method.getCertDSList()) sources.insert(s);
  const int kind = hashKind(hashAlgorithm);
  for (NTXDataSource* source : sources) {
    std::unique_ptr<NTXASNCertificateContainer> list(source->getCACertificates(NTXASNx500Name()));
    for (uint64_t i = 0; i < list->size(); ++i) {
      const NTXASNx509Certificate& ca = *static_cast<const NTXASNx509Certificate*>((*list)[i]);
      NTXASNBuffer name;
      int rc = ca.tbsCertificate.subject.write(name);
      if (rc != 0) throw NTXASNException("ntxocsp", __LINE__, rc, "");
      unsigned char* bits = nullptr;
      unsigned count = 0;
      rc = ca.tbsCertificate.subjectPublicKeyInfo.subjectPublicKey.get_value(bits, count);
      if (rc != 0) throw NTXASNException("ntxocsp", __LINE__, rc, "");
      const NTXASNCBuffer nameBytes(name.get_storage(), name.get_length());
      // The key hash covers the content of the bit string without its tag and length, as a CertID
      // requires; bits are rounded up to bytes, so 2160 bits become 270.
      const NTXASNCBuffer keyBytes(bits, (count + 7) / 8);
      NTXBuffer key;
      if (kind == kSHA1) {
        // SHA-1 keys are 20 + 20 = 40 bytes long and MD5 keys 16 + 16 = 32, so the entries of both
        // algorithms share one map without colliding.
        key = NTXKRYUtility::digestData_SHA1(nameBytes, factory);
        key += NTXKRYUtility::digestData_SHA1(keyBytes, factory);
      } else if (kind == kMD5) {
        key = NTXKRYUtility::digestData_MD5(nameBytes, factory);
        key += NTXKRYUtility::digestData_MD5(keyBytes, factory);
      }
      std::unique_ptr<NTXASNx509Certificate> stored(new NTXASNx509Certificate);
      NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(ca).get(), *stored);
      auto it = issuerNameMap.find(key);
      // The same CA can come from several sources, or again after a build that was cut short by an
      // exception. The map owns its raw pointers, so the older copy is deleted before the new one
      // takes its place.
      if (it != issuerNameMap.end()) {
        delete it->second;
        it->second = stored.release();
      } else {
        // stored is released only after emplace has returned; if emplace throws, the unique_ptr
        // still frees the copy.
        issuerNameMap.emplace(key, stored.get());
        stored.release();
      }
    }
  }
}

int NTXASNOcspResponse::generate(const NTXBuffer& requestBytes, const NTXASNx509Certificate& chainCertificate,
                                 const NTXKRYKey& signingKey, const NTXASNAlgorithmID& signatureAlgorithm,
                                 const NTXASNx509Certificate& responderCertificate, const NTXASNAlgorithmID&,
                                 const NTXValidator* validator, const NTXKRYAlgorithmFactory* factory,
                                 const NTXASNCRLContainer* crls) {
  NTXASNOcspRequest request(NTXASN_ORDINARY);
  try {
    NTXASNUtility::setDEREncoding(requestBytes.get(), request);
  } catch (...) {
    // The requester's mistake is an answer and not a failure of this call, hence the status
    // together with a return of 0. responseBytes is not touched on this path.
    responseStatus.set_value(static_cast<long>(NTXASN_OCSP_malformedRequest));
    return 0;
  }
  if (validateRequestVersion(request) != 0) {
    responseStatus.set_value(static_cast<long>(NTXASN_OCSP_malformedRequest));
    return 0;
  }
  const int items = request.tbsRequest.requestList.get_child_count();
  // The time is taken once, so producedAt and the thisUpdate of each item carry the same value.
  NTXASNMorayTime nowTime;
  int rc = ntxval_setNow(nowTime);
  if (rc != 0) return rc;
  NTXASNGeneralizedTime produced;
  nowTime.get_value(produced);
  NTXASNOcspBasicTBSResponseData data;
  NTXASNBuffer scratch;
  rc = copyVia(scratch, produced, data.producedAt);
  if (rc != 0) return rc;

  for (int i = 0; i < items; ++i) {
    const NTXASNOcspRequestCertID& id = request.tbsRequest.requestList.get_element(static_cast<unsigned>(i))->reqCert;
    const int kind = hashKind(id.hashAlgorithm);
    if (kind != 0 && issuerNameMapBuilt.find(kind) == issuerNameMapBuilt.end()) {
      buildIssuerNameMap(validator, id.hashAlgorithm, factory);
      // Marked only after the build has returned; if it throws, the next request with this
      // algorithm builds the map again.
      issuerNameMapBuilt[kind] = true;
    }
    unsigned char* nameHash = nullptr;
    unsigned nameLength = 0;
    unsigned char* keyHash = nullptr;
    unsigned keyLength = 0;
    unsigned char* serial = nullptr;
    unsigned serialLength = 0;
    if (id.issuerNameHash.get_value(nameHash, nameLength) != 0 || id.issuerKeyHash.get_value(keyHash, keyLength) != 0 ||
        id.serialNumber.get_value(serial, serialLength) != 0) {
      responseStatus.set_value(static_cast<long>(NTXASN_OCSP_malformedRequest));
      return 0;
    }
    NTXBuffer key(nameHash, nameLength);
    key.append(keyLength, keyHash);
    // Set anew for each item and overwritten when a later one is bad: if the second of two items
    // has an unreadable CertID, the status goes from successful to malformedRequest and the
    // function returns before responseBytes is filled.
    responseStatus.set_value(static_cast<long>(NTXASN_OCSP_successful));
    NTXASNOcspSingleResponse* single = data.responses.add_child();
    if (!single) return ASN_NO_MEMORY;
    if (single->certID.issuerNameHash.set_value(nameHash, nameLength) != 0 ||
        single->certID.issuerKeyHash.set_value(keyHash, keyLength) != 0 ||
        single->certID.serialNumber.set_value(serial, serialLength) != 0) {
      responseStatus.set_value(static_cast<long>(NTXASN_OCSP_internalError));
      return 0;
    }
    // The request's algorithm that cannot be written is the request's fault; one that
    // cannot be read into the answer is ours.
    scratch.clear();
    if (id.hashAlgorithm.write(scratch) != 0) {
      responseStatus.set_value(static_cast<long>(NTXASN_OCSP_malformedRequest));
      return 0;
    }
    {
      NTXASNCBuffer cursor(scratch.get_storage(), scratch.get_length());
      if (single->certID.hashAlgorithm.read(cursor) != 0) {
        responseStatus.set_value(static_cast<long>(NTXASN_OCSP_internalError));
        return 0;
      }
    }
    rc = copyVia(scratch, produced, single->thisUpdate);
    if (rc != 0) return rc;
    NTXASNNull null;
    NTXASNBuffer nullBytes;
    rc = null.write(nullBytes);
    if (rc != 0) return rc;
    // Good (0) and unknown (2) are both an ASN.1 NULL, filled here from one encoding. Any index
    // but 0 writes to unknown, so pass only 0 or 2; revoked (1) carries data and is filled
    // separately. The choice is selected only once the NULL has been read.
    auto selectNull = [&](unsigned index) {
      NTXASNCBuffer cursor(nullBytes.get_storage(), nullBytes.get_length());
      NTXASNNull& target = index == 0 ? single->certStatus.good.inner : single->certStatus.unknown.inner;
      const int r = target.read(cursor);
      if (r == 0) single->certStatus.select(index);
      return r;
    };
    // An algorithm other than SHA-1 or MD5 has no entries in the map, so the lookup is skipped and
    // the item is answered unknown. The other items are still processed.
    auto it = kind != 0 ? issuerNameMap.find(key) : issuerNameMap.end();
    if (it == issuerNameMap.end()) {
      rc = selectNull(2);
      if (rc != 0) return rc;
      continue;
    }
    const NTXASNx509Certificate& ca = *it->second;
    const NTXASNCertificateList* crl = nullptr;
    // The loop condition covers null crls, which leaves crl null and leads to unknown. The first
    // match ends the search, so the order of the container matters when a CA has several CRLs.
    for (uint64_t k = 0; crls && k < crls->size() && !crl; ++k) {
      const NTXASNCertificateList* c = static_cast<const NTXASNCertificateList*>((*crls)[k]);
      if (c && crlOf(*c, ca)) crl = c;
    }
    if (!crl) {
      rc = selectNull(2);
      if (rc != 0) return rc;
      continue;
    }
    NTXASNRevokedCertificate entry;
    bool revoked = false;
    if (crl->tbsCertList.revokedCertificates.is_present()) {
      NTXASNMorayTime nowAgain;
      rc = ntxval_setNow(nowAgain);
      if (rc != 0) return rc;
      // An entry counts only when its revocationDate lies before the current time; one dated now
      // or later leaves the item good, as does a CRL without revoked certificates.
      if (crl->tbsCertList.findRevokedCertificate(id.serialNumber, entry, false, NTXASNx500Name()))
        revoked = NTXASNMorayTime::compare(entry.revocationDate, nowAgain) < 0;
    }
    if (revoked) {
      NTXASNGeneralizedTime when;
      // The CRL entry holds its date in another time type, so it goes through a GeneralizedTime,
      // the type whose encoding revocationTime reads.
      rc = entry.revocationDate.get_value(when);
      if (rc != 0) return rc;
      NTXASNOcspRevokedInfo& info = single->certStatus.revoked.inner;
      rc = copyVia(scratch, when, info.revocationTime);
      if (rc != 0) return rc;
      // revocationReason stays absent: the entry's reason code is not carried over.
      single->certStatus.select(1);
    } else {
      rc = selectNull(0);
      if (rc != 0) return rc;
    }
    // The answer expires together with the CRL it is based on. If the CRL has no nextUpdate,
    // neither does the answer: decideStatus then treats it as fresh, and NTXOcspCache does not
    // store it.
    if (crl->tbsCertList.nextUpdate.is_present()) {
      NTXASNGeneralizedTime next;
      crl->tbsCertList.nextUpdate.get_value(next);
      rc = copyVia(scratch, next, single->nextUpdate.inner);
      if (rc != 0) return rc;
    }
  }

  // The nonce has to be in data before data is copied and signed below, so that the signature
  // covers it.
  rc = echoNonce(request, data);
  if (rc != 0) return rc;
  rc = data.version.set_value(NTXASN_OCSP_V1);
  if (rc != 0) return rc;
  // The responder is identified by name, so the certificate whose key signs must have this subject
  // for a client to find it.
  rc = copyVia(scratch, responderCertificate.tbsCertificate.subject, data.responderID.byName.inner);
  if (rc != 0) return rc;
  data.responderID.select(0);

  NTXASNOcspBasicResponse basic(NTXASN_ORDINARY);
  // basic receives a copy of data, while the signature below is computed over data itself. A
  // change to data after this point would be signed but not sent, and the answer would not verify.
  rc = copyVia(scratch, data, basic.tbsResponseData);
  if (rc != 0) return rc;
  rc = copyVia(scratch, signatureAlgorithm, basic.signatureAlgorithm);
  if (rc != 0) return rc;
  // When both certificates are the same, it is included once. Otherwise the chain certificate
  // comes first and the responder's own follows.
  if (NTXASNObject::compare(chainCertificate, responderCertificate) != 0) {
    NTXASNx509Certificate* c = basic.certs.inner.add_child();
    if (!c) return ASN_NO_MEMORY;
    rc = copyVia(scratch, chainCertificate, *c);
    if (rc != 0) return rc;
  }
  NTXASNx509Certificate* r = basic.certs.inner.add_child();
  if (!r) return ASN_NO_MEMORY;
  rc = copyVia(scratch, responderCertificate, *r);
  if (rc != 0) return rc;
  scratch.clear();
  rc = data.write(scratch);
  if (rc != 0) return rc;
  // Only the encoding of data is signed, not the certificates or the algorithm beside it.
  // basic.signature is filled here, so this must come before basic is written.
  NTXKRYUtility::signData(signingKey, basic.signatureAlgorithm, NTXASNCBuffer(scratch.get_storage(), scratch.get_length()),
                          basic.signature, factory);
  scratch.clear();
  rc = basic.write(scratch);
  if (rc != 0) return rc;
  rc = responseBytes.inner.response.set_value(scratch.get_storage(), scratch.get_length());
  if (rc != 0) return rc;
  // validateNotRevoked accepts no other response type, and this one says that the octets stored
  // above are an encoded basic response.
  responseBytes.inner.responseType.set_value(NTXASNOID::VALUE_PKIX_AD_OCSP_basic, 10);
  return 0;
}
