// OCSP structures (RFC 2560 4.1 and 4.2).  Every tagging wrapper is built without
// empty permission, so an OPTIONAL one whose content is empty (an extension list with
// no element) is left out of the encoding instead of being written as an empty list.
#include "kit/core/val/ntxocsp.h"

#include <memory>

#include "kit/core/runtime/ntxasnerr.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/kry/ntxkryexception.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxtrace.h"
#include "kit/core/runtime/ntxtracesentry.h"

namespace {
constexpr unsigned kVal = NTXTRACE_COMP_VAL;

void traceMessage(const char* text, unsigned long length) {
  NTXTrace* t = NTXTrace::s_defaultTracePtr;
  if (t && t->isTracing(kVal, NTXTRACE_TYPE_MESSAGE)) t->write(kVal, NTX_SRC, __LINE__, NTXTRACE_TYPE_MESSAGE, text, length);
}
template <unsigned long N>
void traceLiteral(const char (&text)[N]) {
  // N counts the terminating null of the literal, which is not written: "abc" has N = 4 and length
  // 3.
  traceMessage(text, N - 1);
}

// Engine results of the builders: an error code is thrown.
void check(int rc, int line) {
  if (rc != 0) throw NTXASNException("ntxocsp", line, rc, "");
}

// src into dst through its DER, in an ordinary buffer.
void derCopy(const NTXASNObject& src, NTXASNObject& dst, int line) {
  NTXASNBuffer scratch;
  // A source that cannot be encoded throws here, before dst is touched.
  check(src.write(scratch), line);
  NTXASNCBuffer cursor(scratch.get_storage(), scratch.get_length());
  check(dst.read(cursor), line);
}
}  // namespace

NTXASNOcspVersion::NTXASNOcspVersion(NTXASNSecurityType security) : NTXASNExplicit<NTXASNInteger, 2, 0>(security) {
  // Version numbers start at 0 in the encoding, so the default v1 is the INTEGER 0.
  inner.set_default_value(0L);
}
NTXASNOcspVersion::~NTXASNOcspVersion() {}

// Changes the default and not the value; a version other than the two tested is refused and leaves
// the default as it was.
int NTXASNOcspVersion::set_default_value(NTXASNOcspVersionType v) {
  if (v == NTXASN_OCSP_V1) return inner.set_default_value(0L);
  if (static_cast<int>(v) == 0xFFFF) return inner.set_default_value(65535L);
  return ASN_INVALID_VALUE;
}

int NTXASNOcspVersion::set_value(NTXASNOcspVersionType v) {
  if (v != NTXASN_OCSP_V1) return ASN_INVALID_VALUE;
  return inner.set_value(0L);
}

// Any number but 0 is refused, and v is written on success alone, so a caller must test the result
// before using it.
int NTXASNOcspVersion::get_value(NTXASNOcspVersionType& v) const {
  long n = 0;
  const int rc = inner.get_value(n);
  if (rc != 0) return rc;
  if (n != 0) return ASN_INVALID_VALUE;
  v = NTXASN_OCSP_V1;
  return 0;
}

// The order of the register_child calls is the order of the fields in the SEQUENCE, here and in
// the constructors below. Swapping two of them would change the encoding and break the exchange
// with other OCSP software.
NTXASNOcspRequestCertID::NTXASNOcspRequestCertID(NTXASNSecurityType security)
    : NTXASNSequence(security), hashAlgorithm(NTXASN_ORDINARY), issuerNameHash(NTXASN_ORDINARY),
      issuerKeyHash(NTXASN_ORDINARY), serialNumber(NTXASN_ORDINARY) {
  register_child(&hashAlgorithm);
  register_child(&issuerNameHash);
  register_child(&issuerKeyHash);
  register_child(&serialNumber);
}
NTXASNOcspRequestCertID::~NTXASNOcspRequestCertID() {}

NTXASNOcspRequestItem::NTXASNOcspRequestItem(NTXASNSecurityType security)
    : NTXASNSequence(security), reqCert(NTXASN_ORDINARY), singleRequestExtensions(NTXASN_ORDINARY) {
  // Marked optional before it is registered, as are the optional fields of the other structures
  // here; a request item without extensions is complete.
  singleRequestExtensions.set_optional(true);
  register_child(&reqCert);
  register_child(&singleRequestExtensions);
}
NTXASNOcspRequestItem::~NTXASNOcspRequestItem() {}

NTXASNOcspRequestItemList::NTXASNOcspRequestItemList(NTXASNSecurityType security)
    : NTXASNSequenceOf<NTXASNOcspRequestItem>(security) {}
NTXASNOcspRequestItemList::~NTXASNOcspRequestItemList() {}

NTXASNOcspCertList::NTXASNOcspCertList(NTXASNSecurityType security)
    : NTXASNSequenceOf<NTXASNx509Certificate>(security) {}
NTXASNOcspCertList::~NTXASNOcspCertList() {}

NTXASNOcspSignature::NTXASNOcspSignature(NTXASNSecurityType security)
    : NTXASNSequence(security), signatureAlgorithm(NTXASN_ORDINARY), signature(NTXASN_ORDINARY),
      certs(NTXASN_ORDINARY) {
  // A signature may come without certificates, so code that reads one has to be ready to find the
  // signer's certificate elsewhere.
  certs.set_optional(true);
  register_child(&signatureAlgorithm);
  register_child(&signature);
  register_child(&certs);
}
NTXASNOcspSignature::~NTXASNOcspSignature() {}

// This is the part of a request that gets signed: generateSingleSignedRequest encodes it as a
// whole, requestor name and extensions included.
NTXASNOcspTBSRequest::NTXASNOcspTBSRequest(NTXASNSecurityType security)
    : NTXASNSequence(security), version(NTXASN_ORDINARY), requestorName(NTXASN_ORDINARY),
      requestList(NTXASN_ORDINARY), requestExtensions(NTXASN_ORDINARY) {
  requestorName.set_optional(true);
  requestExtensions.set_optional(true);
  register_child(&version);
  register_child(&requestorName);
  register_child(&requestList);
  register_child(&requestExtensions);
}
NTXASNOcspTBSRequest::~NTXASNOcspTBSRequest() {}

// The nonce settings and the nonce itself are not registered as children, so they steer the
// building of a request without being fields of its encoding. By default no nonce is made; once
// enabled it has 8 random bytes unless nonceLength is changed.
NTXASNOcspRequest::NTXASNOcspRequest(NTXASNSecurityType security)
    : NTXASNSequence(security), nonceEnabled(false), nonceLength(8), nonce(NTXASN_ORDINARY),
      tbsRequest(NTXASN_ORDINARY), optionalSignature(NTXASN_ORDINARY) {
  optionalSignature.set_optional(true);
  register_child(&tbsRequest);
  register_child(&optionalSignature);
}
NTXASNOcspRequest::~NTXASNOcspRequest() {}

NTXASNOcspResponseBytes::NTXASNOcspResponseBytes(NTXASNSecurityType security)
    : NTXASNSequence(security), responseType(NTXASN_ORDINARY), response(NTXASN_ORDINARY) {
  register_child(&responseType);
  register_child(&response);
}
NTXASNOcspResponseBytes::~NTXASNOcspResponseBytes() {}

// A CHOICE and not a SEQUENCE: a responder is named either by its distinguished name or by its
// key, so a reader has to find out which one is selected first.
NTXASNOcspResponderID::NTXASNOcspResponderID(NTXASNSecurityType security)
    : NTXASNChoice(security), byName(NTXASN_ORDINARY), byKey(NTXASN_ORDINARY) {
  register_child(&byName);
  register_child(&byKey);
}
NTXASNOcspResponderID::~NTXASNOcspResponderID() {}

NTXASNOcspRevokedInfo::NTXASNOcspRevokedInfo(NTXASNSecurityType security)
    : NTXASNSequence(security), revocationTime(NTXASN_ORDINARY), revocationReason(NTXASN_ORDINARY) {
  // A revocation can be reported without a reason, so its absence does not make the status any
  // less revoked.
  revocationReason.set_optional(true);
  register_child(&revocationTime);
  register_child(&revocationReason);
}
NTXASNOcspRevokedInfo::~NTXASNOcspRevokedInfo() {}

// Exactly one of the three alternatives is present. Unknown is an answer of its own and must not
// be read as good.
NTXASNOcspCertStatusDetail::NTXASNOcspCertStatusDetail(NTXASNSecurityType security)
    : NTXASNChoice(security), good(NTXASN_ORDINARY), revoked(NTXASN_ORDINARY), unknown(NTXASN_ORDINARY) {
  register_child(&good);
  register_child(&revoked);
  register_child(&unknown);
}
NTXASNOcspCertStatusDetail::~NTXASNOcspCertStatusDetail() {}

NTXASNOcspSingleResponse::NTXASNOcspSingleResponse(NTXASNSecurityType security)
    : NTXASNSequence(security), certID(NTXASN_ORDINARY), certStatus(NTXASN_ORDINARY), thisUpdate(NTXASN_ORDINARY),
      nextUpdate(NTXASN_ORDINARY), singleExtensions(NTXASN_ORDINARY) {
  // A responder may leave out nextUpdate, so a reader must test for its presence before comparing
  // it with the clock.
  nextUpdate.set_optional(true);
  singleExtensions.set_optional(true);
  register_child(&certID);
  register_child(&certStatus);
  register_child(&thisUpdate);
  register_child(&nextUpdate);
  register_child(&singleExtensions);
}
NTXASNOcspSingleResponse::~NTXASNOcspSingleResponse() {}

NTXASNOcspSingleResponseList::NTXASNOcspSingleResponseList(NTXASNSecurityType security)
    : NTXASNSequenceOf<NTXASNOcspSingleResponse>(security) {}
NTXASNOcspSingleResponseList::~NTXASNOcspSingleResponseList() {}

// The signed part of a basic response; the signature over it stands beside it in
// NTXASNOcspBasicResponse.
NTXASNOcspBasicTBSResponseData::NTXASNOcspBasicTBSResponseData(NTXASNSecurityType security)
    : NTXASNSequence(security), version(NTXASN_ORDINARY), responderID(NTXASN_ORDINARY), producedAt(NTXASN_ORDINARY),
      responses(NTXASN_ORDINARY), responseExtensions(NTXASN_ORDINARY) {
  responseExtensions.set_optional(true);
  register_child(&version);
  register_child(&responderID);
  register_child(&producedAt);
  register_child(&responses);
  register_child(&responseExtensions);
}
NTXASNOcspBasicTBSResponseData::~NTXASNOcspBasicTBSResponseData() {}

NTXASNOcspBasicResponse::NTXASNOcspBasicResponse(NTXASNSecurityType security)
    : NTXASNSequence(security), tbsResponseData(NTXASN_ORDINARY), signatureAlgorithm(NTXASN_ORDINARY),
      signature(NTXASN_ORDINARY), certs(NTXASN_ORDINARY) {
  certs.set_optional(true);
  register_child(&tbsResponseData);
  register_child(&signatureAlgorithm);
  register_child(&signature);
  register_child(&certs);
}
NTXASNOcspBasicResponse::~NTXASNOcspBasicResponse() {}

// The extension has no content beyond a NULL: its presence in a certificate is the whole message.
NTXASNOCSPNoCheckExtension::NTXASNOCSPNoCheckExtension(NTXASNSecurityType security) : NTXASNNull(security) {}
NTXASNOCSPNoCheckExtension::~NTXASNOCSPNoCheckExtension() {}

NTXASNOcspResponse::NTXASNOcspResponse(NTXASNSecurityType security)
    : NTXASNSequence(security), nonceRequired(false), responseStatus(NTXASN_ORDINARY), responseBytes(NTXASN_ORDINARY) {
  // Optional because a reply with an error status carries no response bytes; the status has to be
  // read before them.
  responseBytes.set_optional(true);
  register_child(&responseStatus);
  register_child(&responseBytes);
}

NTXASNOcspResponse::~NTXASNOcspResponse() {
  // The map owns its mapped objects. Whoever adds one gives it up, and the same pointer must not
  // stand under two keys, or it would be deleted twice.
  for (auto& entry : issuerNameMap) delete entry.second;
}

// A return of 0 means that the status was understood, not that the responder succeeded: tryLater
// also returns 0. Callers have to test both the result and the status.
int NTXASNOcspResponse::get_responseStatus(NTXASNOcspResponseStatusType& status) const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "NTXASNOcspResponse::get_responseStatus()");
  long value = 0;
  const int rc = responseStatus.get_value(value);
  if (rc != 0) return rc;
  switch (value) {
    case 0:
      status = NTXASN_OCSP_successful;
      return 0;
    case 1:
      status = NTXASN_OCSP_malformedRequest;
      traceLiteral("OCSP Response Type Indicates: OCSP_malformedRequest");
      return 0;
    case 2:
      status = NTXASN_OCSP_internalError;
      traceLiteral("OCSP Response Type Indicates: OCSP_internalError");
      return 0;
    case 3:
      status = NTXASN_OCSP_tryLater;
      traceLiteral("OCSP Response Type Indicates: OCSP_tryLater");
      return 0;
    // The numbering jumps from 3 to 5 because OCSP does not use 4; a 4 ends in the default branch.
    case 5:
      status = NTXASN_OCSP_sigRequired;
      traceLiteral("OCSP Response Type Indicates: OCSP_sigRequired");
      return 0;
    case 6:
      status = NTXASN_OCSP_unauthorized;
      traceLiteral("OCSP Response Type Indicates: OCSP_unauthorized");
      return 0;
    default:
      // The status is set to a refusal even for an unknown number, so a caller that overlooks the
      // error code does not see success. If the number cannot be read at all, the early return
      // above leaves status unset.
      status = NTXASN_OCSP_unauthorized;
      traceLiteral("OCSP Response Type Invalid");
      return ASN_INVALID_VALUE;
  }
}

// Looks for a usage that permits OCSP signing and stops at the first match. A certificate without
// extensions, without extended key usage or with other usages alone gives false. Signature,
// validity period and issuer are not examined here, so true says nothing about them.
bool NTXASNOcspResponse::validateResponderCertExtensions(const NTXASNx509Certificate& cert) const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "NTXASNOcspResponse::validateResponderCertExtensions()");
  const NTXASNx509Extensions& exts = cert.tbsCertificate.extensions.inner;
  // The count is 0 when the extensions are absent, so the loop does not touch an empty wrapper.
  const unsigned count = cert.tbsCertificate.extensions.is_present() ? static_cast<unsigned>(exts.get_child_count()) : 0;
  for (unsigned i = 0; i < count; ++i) {
    const NTXASNx509Extension* ext = exts.get_element(i);
    if (!ext || !ext->extnID.is_equal(NTXASNOID::VALUE_ExtendedKeyUsage, 4)) continue;
    unsigned char* bytes = nullptr;
    unsigned length = 0;
    if (ext->extnValue.get_value(bytes, length) != 0) continue;
    NTXASNSequenceOf<NTXASNObjectID> usages;
    NTXASNCBuffer cursor(bytes, length);
    (void)usages.read(cursor);  // whatever decoded is searched
    for (unsigned k = 0; k < static_cast<unsigned>(usages.get_child_count()); ++k) {
      const NTXASNObjectID* usage = usages.get_element(k);
      if (usage && (usage->is_equal(NTXASNOID::VALUE_ExtendedKeyUsage_anyExtendedKeyUsage, 5) ||
                    usage->is_equal(NTXASNOID::VALUE_ExtendedKeyUsage_ocspSigning, 9)))
        return true;
    }
  }
  traceLiteral("OCSP Response missing extended key usage extenstion or is invalid");
  return false;
}

// Fills all four fields, replacing what they held. The issuer certificate supplies just the key;
// the name and the serial number come from the subject certificate. SHA-1 and MD5 are the digests
// accepted. After a throw some fields may already be set, so the object should not be used.
void NTXASNOcspRequestCertID::generateCertID(const NTXASNx509Certificate& subject, const NTXASNx509Certificate& issuer,
                                             const NTXASNAlgorithmID& algorithm,
                                             const NTXKRYAlgorithmFactory* provider) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "NTXASNOcspRequestCertID::generateCertID()");
  // A null provider stands for the toolkit's default factory.
  if (!provider) provider = &NTXKRYUtility::getDefaultAlgorithmFactory();
  derCopy(algorithm, hashAlgorithm, __LINE__);
  derCopy(subject.tbsCertificate.serialNumber, serialNumber, __LINE__);
  std::unique_ptr<NTXKRYDigestAlgorithm> digest;
  // Tests the copy made above, so the digest used is the one the request will name.
  if (hashAlgorithm.algorithm.is_equal(NTXASNOID::VALUE_SHA1DigestAlgorithm, 6))
    digest.reset(provider->make_SHA1_DigestAlgorithm());
  else if (hashAlgorithm.algorithm.is_equal(NTXASNOID::VALUE_MD5DigestAlgorithm, 6))
    digest.reset(provider->make_MD5_DigestAlgorithm());
  else
    throw NTXASNException("ntxocsp", __LINE__, ASN_INVALID_VALUE, "");
  // Reached when the factory knows the algorithm but returned no object for it.
  if (!digest) throw NTXKRYException("ntxocsp", __LINE__, NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED, "");
  // RFC 2560 4.1.1: the issuer's name as the subject certificate holds it ...
  NTXASNBuffer name;
  // Hashes the full DER of the name, with its outer tag and length.
  check(subject.tbsCertificate.issuer.write(name), __LINE__);
  digest->digestDataInit();
  digest->digestDataUpdate(NTXASNCBuffer(name.get_storage(), name.get_length()));
  const NTXBuffer nameHash = digest->digestDataFinal();
  check(issuerNameHash.set_value(nameHash.getValue(), nameHash.getLength()), __LINE__);
  // ... and the value of the issuer's subjectPublicKey BIT STRING (no unused-bits octet).
  unsigned char* key = nullptr;
  unsigned bits = 0;
  check(issuer.tbsCertificate.subjectPublicKeyInfo.subjectPublicKey.get_value(key, bits), __LINE__);
  // The same digest object is started afresh; without this the key hash would not begin from a
  // clean state.
  digest->digestDataInit();
  // The length comes in bits and is rounded up to whole bytes: 520 bits give 527 / 8 = 65 bytes,
  // and 521 would give 66.
  digest->digestDataUpdate(NTXASNCBuffer(key, (bits + 7) / 8));
  const NTXBuffer keyHash = digest->digestDataFinal();
  check(issuerKeyHash.set_value(keyHash.getValue(), keyHash.getLength()), __LINE__);
}

// Adds a nonce extension when nonces are enabled and otherwise leaves the list alone. The value
// stays in the nonce member after the request is built, where it can be compared with the one in a
// reply.
void NTXASNOcspRequest::generateRequestExtensions(NTXASNx509Extensions& extensions,
                                                  const NTXKRYAlgorithmFactory* provider) {
  if (!nonceEnabled) return;
  // Tested before the cast to unsigned long, in which a negative length would become a huge count.
  if (nonceLength < 1) throw NTXASNException("ntxocsp", __LINE__, ASN_INVALID_VALUE, "nonce length below 1");
  const NTXBuffer random = NTXKRYUtility::generateRandomData(static_cast<unsigned long>(nonceLength), nullptr, provider);
  check(nonce.set_value(random.getValue(), random.getLength()), __LINE__);
  NTXASNBuffer value;
  // The extension value holds the DER of the nonce, with tag and length, and not the bare random
  // bytes.
  check(nonce.write(value), __LINE__);
  NTXASNx509Extension* ext = extensions.add_child();
  if (!ext) throw NTXASNException("ntxocsp", __LINE__, ASN_NO_MEMORY, "");
  check(ext->extnID.set_value(NTXASNOID::VALUE_PKIX_AD_OCSP_nonce, 10), __LINE__);
  check(ext->extnValue.set_value(value.get_storage(), value.get_length()), __LINE__);
  // Not critical, so a responder that does not know the nonce extension may ignore it instead of
  // refusing the request.
  check(ext->critical.set_value(false), __LINE__);
}

// Adds one item to the request list without clearing it, so a second call on the same object gives
// a request with two items. After a throw the request may be partly built and should be discarded.
void NTXASNOcspRequest::generateSingleUnsignedRequest(const NTXASNx509Certificate& subject,
                                                      const NTXASNx509Certificate& issuer,
                                                      const NTXASNAlgorithmID& hashAlgorithm,
                                                      const NTXKRYAlgorithmFactory* provider,
                                                      const NTXASNx509Extensions* extensions) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "NTXASNOcspRequest::generateSingleUnsignedRequest()");
  check(tbsRequest.version.set_value(NTXASN_OCSP_V1), __LINE__);
  NTXASNOcspRequestItem* item = tbsRequest.requestList.add_child();
  if (!item) throw NTXASNException("ntxocsp", __LINE__, ASN_NO_MEMORY, "");
  item->reqCert.generateCertID(subject, issuer, hashAlgorithm, provider);
  NTXASNx509Extensions local;
  // Extensions given by the caller take the place of the generated ones: no nonce is then made,
  // even with nonces enabled. A caller who wants both has to put a nonce in the list.
  if (extensions) NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(*extensions).get(), local);
  else generateRequestExtensions(local, provider);
  NTXASNx509Extensions& target = tbsRequest.requestExtensions.inner;
  // With no extensions to copy, the optional target stays empty and is left out of the encoding.
  for (int i = 0; i < local.get_child_count(); ++i) {
    NTXASNx509Extension* ext = target.add_child();  // null: refused and deleted by the list
    if (!ext) continue;
    NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(*local.get_element(static_cast<unsigned>(i))).get(),
                                  *ext);
  }
}

// Builds the unsigned request first and then signs it, so the order of the steps matters: whatever
// belongs to tbsRequest must be in place before it is encoded. A later change to it makes the
// signature invalid. The signer's certificate supplies the requestor name and is not itself added
// to certs.
void NTXASNOcspRequest::generateSingleSignedRequest(const NTXASNx509Certificate& subject,
                                                    const NTXASNx509Certificate& issuer, const NTXKRYKey& signingKey,
                                                    const NTXASNAlgorithmID& signatureAlgorithm,
                                                    const NTXASNx509Certificate& signerCertificate,
                                                    const NTXASNAlgorithmID& hashAlgorithm,
                                                    const NTXKRYAlgorithmFactory* provider,
                                                    const NTXASNx509Extensions* extensions) {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "NTXASNOcspRequest::generateSingleSignedRequest()");
  generateSingleUnsignedRequest(subject, issuer, hashAlgorithm, provider, extensions);
  NTXASNGeneralName& requestor = tbsRequest.requestorName.inner;
  // The alternative is selected before its content is filled in, since requestor is a choice among
  // several name forms.
  check(requestor.select(NTXASNGeneralName::DIRECTORY_NAME), __LINE__);
  derCopy(signerCertificate.tbsCertificate.subject, requestor.directoryName.inner, __LINE__);
  NTXASNBuffer tbs;
  check(tbsRequest.write(tbs), __LINE__);
  NTXKRYUtility::signData(signingKey, signatureAlgorithm, NTXASNCBuffer(tbs.get_storage(), tbs.get_length()),
                          optionalSignature.inner.signature, provider);
  // Can follow the signing because the algorithm lies outside the signed bytes. It has to be the
  // one passed to signData, or the receiver would verify with the wrong algorithm.
  derCopy(signatureAlgorithm, optionalSignature.inner.signatureAlgorithm, __LINE__);
}
