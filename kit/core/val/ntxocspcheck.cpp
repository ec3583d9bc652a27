// Response checking (RFC 2560 4.2).  A signer is a responder certificate of the
// response that the issuer signed, the issuer itself, or a certificate of the trusted
// and certificate sources that its own validation accepts.  A nonce counts only when
// nonceRequired is set.  A single response is stale once its nextUpdate is past,
// judged as times (see decideStatus); one without nextUpdate is always fresh.
#include <ctime>
#include <memory>

#include "kit/core/runtime/ntxasnerr.h"
#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/kry/ntxkryexception.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxerrors.h"
#include "kit/core/runtime/ntxtrace.h"
#include "kit/core/runtime/ntxtracesentry.h"
#include "kit/core/val/ntxocsp.h"
#include "kit/core/val/ntxvalclock.h"
#include "kit/core/val/ntxvalidator.h"
#include "kit/core/val/ntxvalmethod.h"

namespace {
// Decides from a received OCSP response whether the certificate asked about is revoked.
// validateNotRevoked runs its gates in a fixed order: response status and type, decoding, version,
// signature, nonce, producedAt and last decideStatus, so no certificate status is acted on before
// a signer has been accepted. The signature gate has two layers: the overload taking an issuer
// picks candidate signers and validates them with duplicates of the caller's validator, and the
// overload taking a key tests the signed bytes. Results are int codes, with 0 for success.
constexpr unsigned kVal = NTXTRACE_COMP_VAL;

// The array reference gives the length at compile time: "trying issuer" has N = 14 with its
// terminating null, so 13 characters are written. Pass string literals; a partly filled char array
// would be traced to its full size. Without a default trace nothing happens.
template <unsigned long N>
void traceText(const char (&text)[N]) {
  NTXTrace* t = NTXTrace::s_defaultTracePtr;
  if (t && t->isTracing(kVal, NTXTRACE_TYPE_MESSAGE)) t->write(kVal, NTX_SRC, __LINE__, NTXTRACE_TYPE_MESSAGE, text, N - 1);
}

// Seconds since 1970 of a GeneralizedTime, its offset applied; false when unreadable.
bool secondsOf(const NTXASNGeneralizedTime& g, long& out) {
  unsigned y, mo, d, h, mi, s, fr;
  int oh, om;
  if (g.get_value(y, mo, d, h, mi, s, fr, oh, om) != 0) return false;
  std::tm t{};
  // std::tm counts years from 1900 and months from 0, so June 2024 becomes tm_year 124 and tm_mon
  // 5. The fraction fr is dropped, which leaves whole seconds to compare.
  t.tm_year = static_cast<int>(y) - 1900;
  t.tm_mon = static_cast<int>(mo) - 1;
  t.tm_mday = static_cast<int>(d);
  t.tm_hour = static_cast<int>(h);
  t.tm_min = static_cast<int>(mi);
  t.tm_sec = static_cast<int>(s);
  // timegm reads the fields as UTC whatever the time zone of the process; mktime would not. The
  // minutes take the sign of the hours: for -05:30, oh = -5 and om = 30 give -18000 - 1800 =
  // -19800, and subtracting that moves the result 19800 seconds later, to UTC.
  out = static_cast<long>(timegm(&t)) - (oh * 3600L + (oh < 0 ? -om : om) * 60L);
  return true;
}

// The extension list of a certificate (an absent list has none).
unsigned extensionCount(const NTXASNx509Certificate& c) {
  return c.tbsCertificate.extensions.is_present()
             ? static_cast<unsigned>(c.tbsCertificate.extensions.inner.get_child_count())
             : 0;
}

// A responder the trust stores may hold as its own root: named by itself and signed
// with its own key.
bool selfSigned(const NTXASNx509Certificate& r, const NTXKRYAlgorithmFactory* factory) {
  // The names are compared first, so the signature is verified only for a certificate whose
  // subject equals its issuer.
  return NTXASNx500Name::compare(r.tbsCertificate.subject, r.tbsCertificate.issuer) == 0 &&
         NTXKRYUtility::isSelfSigned(r, factory);
}

// The key check as a candidate's test: 0 or its code; an exception is a failure.
int keyCheck(const NTXASNOcspResponse& r, const NTXASNOcspBasicResponse& basic, const NTXASNx509Certificate& signer,
             const NTXKRYAlgorithmFactory* factory) {
  return r.validateBasicResponseSignature(basic, signer.tbsCertificate.subjectPublicKeyInfo, factory);
}

// A duplicate of v one nesting level down, or null (traced) beyond ten levels.
NTXValidator* nested(const NTXValidator& v) {
  std::unique_ptr<NTXValidator> d(v.duplicate());
  // Validating a responder certificate can lead to another OCSP check with a responder of its own;
  // the level ends that chain. Level 10 still passes; at 11 the result is null and the unique_ptr
  // frees the duplicate. The caller owns a non-null result and drops the candidate on null.
  if (d->addRecursionLevel(1) > 10) {
    traceText("TILT! OCSP Recursion too deep");
    return nullptr;
  }
  d->getValidationMethod()->ocspURL.clear();
  return d.release();
}

// Meant for a responder certificate that carries the nocheck mark: its validation then asks for
// neither a CRL nor an OCSP answer. It changes the validator it is given, so both callers pass a
// nested duplicate.
void noRevocationChecks(NTXValidator& v) {
  NTXVALMethod::OBJECT* m = v.getValidationMethod();
  m->crlRevocationCheck = false;
  m->ocspEnable = false;
}
}  // namespace

// The first extended key usage extension decides; later ones are not looked at. An absent
// extension, an unreadable value and a list that does not decode give false. exts is bound even
// when the certificate has no extensions, which is why the loop is bounded by extensionCount and
// not by the list itself.
bool hasOcspSigning(const NTXASNx509Certificate& c) {
  const NTXASNx509Extensions& exts = c.tbsCertificate.extensions.inner;
  for (unsigned i = 0; i < extensionCount(c); ++i) {
    const NTXASNx509Extension* ext = exts.get_element(i);
    if (!ext || !ext->extnID.is_equal(NTXASNOID::VALUE_ExtendedKeyUsage, 4)) continue;
    unsigned char* bytes = nullptr;
    unsigned length = 0;
    if (ext->extnValue.get_value(bytes, length) != 0) return false;
    NTXASNSequenceOf<NTXASNObjectID> usages;
    NTXASNCBuffer cursor(bytes, length);
    if (usages.read(cursor) != 0) return false;
    for (int k = 0; k < usages.get_child_count(); ++k) {
      const NTXASNObjectID* usage = usages.get_element(static_cast<unsigned>(k));
      if (usage && usage->is_equal(NTXASNOID::VALUE_ExtendedKeyUsage_ocspSigning, 9)) return true;
    }
    return false;
  }
  return false;
}

int NTXASNOcspResponse::validateBasicResponseVersion(const NTXASNOcspBasicResponse& basic) const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "NTXASNOcspResponse::validateBasicResponseVersion");
  NTXASNOcspVersionType v = NTXASN_OCSP_V1;
  return basic.tbsResponseData.version.get_value(v);
}

// The signature covers the encoded tbsResponseData, which is encoded again here from the decoded
// object, so the bytes must come out as the responder signed them. Two forms are tried, the second
// with the version written out. Returns 0 as soon as one verifies and a write error at once.
int NTXASNOcspResponse::validateBasicResponseSignature(const NTXASNOcspBasicResponse& basic,
                                                       const NTXASNSubjectPublicKeyInfo& key,
                                                       const NTXKRYAlgorithmFactory* factory) const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "NTXASNOcspResponse::validateBasicResponseSignature");
  {
    NTXASNBuffer tbs;
    const int rc = basic.tbsResponseData.write(tbs);
    if (rc != 0) return rc;
    try {
      if (NTXKRYUtility::verifyData(key, basic.signatureAlgorithm, NTXASNCBuffer(tbs.get_storage(), tbs.get_length()),
                                    basic.signature, factory))
        return 0;
    } catch (...) {
      // Whatever the verification raised, the first form did not verify.
    }
  }
  traceText("trying BER encoding on the default value");
  NTXASNOcspBasicResponse copy;
  // DER leaves out a field that equals its default, yet a responder may have signed a form with
  // version v1 written out. With 0xFFFF as the default, V1 no longer equals it and is encoded.
  copy.tbsResponseData.version.set_default_value(static_cast<NTXASNOcspVersionType>(0xFFFF));
  NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(basic).get(), copy);
  // A version left out of the encoding is still absent after decoding; without this value the
  // second form would not contain the field it is meant to add.
  if (!copy.tbsResponseData.version.is_present()) copy.tbsResponseData.version.set_value(NTXASN_OCSP_V1);
  NTXASNBuffer tbs;
  const int rc = copy.tbsResponseData.write(tbs);
  if (rc != 0) return rc;
  try {
    if (NTXKRYUtility::verifyData(key, copy.signatureAlgorithm, NTXASNCBuffer(tbs.get_storage(), tbs.get_length()),
                                  copy.signature, factory))
      return 0;
  } catch (...) {
  }
  return NTXVAL_ERR_SIGNATURE_MISMATCH;
}

// Tries candidate signers in three stages and returns 0 at the first one accepted. last keeps the
// code of the latest recorded failure, so the caller can learn why a signer was refused;
// candidates dropped by an exception, and the issuer in stage 2, leave it unchanged. validator
// must not be null, since it is duplicated.
int NTXASNOcspResponse::validateBasicResponseSignature(const NTXASNOcspBasicResponse& basic,
                                                       const NTXASNx509Certificate& issuer,
                                                       const NTXValidator* validator,
                                                       const NTXKRYAlgorithmFactory* factory) const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "NTXASNOcspResponse::validateBasicResponseSignature");
  int last = 0;
  // Stage 1: an included responder certificate issued by the issuer.
  if (basic.certs.is_present()) {
    const NTXASNOcspCertList& certs = basic.certs.inner;
    for (int i = 0; i < certs.get_child_count(); ++i) {
      const NTXASNx509Certificate& r = *certs.get_element(static_cast<unsigned>(i));
      traceText("trying included cert");
      // The certificate must pass the responder extension test and be signed directly by the
      // issuer; one issued further down the chain is skipped and leaves last as it was.
      if (!validateResponderCertExtensions(r) || !NTXKRYUtility::isSignedBy(r, issuer, factory)) continue;
      std::unique_ptr<NTXValidator> d(nested(*validator));
      if (!d) continue;
      NTXASNCertificateContainer extra(NTXOWNERSHIP_OWNER);
      std::unique_ptr<NTXASNx509Certificate> issuerCopy(new NTXASNx509Certificate);
      NTXASNUtility::setDEREncoding(NTXASNUtility::getDEREncoding(issuer).get(), *issuerCopy);
      // extra owns its elements, so it gets a freshly decoded copy of the issuer and not the
      // caller's object. The unique_ptr lets go only after push_back has succeeded; otherwise it
      // still frees the copy.
      if (extra.push_back(issuerCopy.get())) issuerCopy.release();
      if (isNoCertCRLChecking(r)) noRevocationChecks(*d);
      try {
        int rc = d->validateCertificate(r, &extra);
        // A valid chain is not enough: r must also have signed this response. When the validation
        // fails, the key check is skipped and the validation code goes into last.
        if (rc == 0) rc = keyCheck(*this, basic, r, factory);
        if (rc == 0) return 0;
        last = rc;
      } catch (...) {
      }
    }
  }
  // Stage 2: the issuer itself.
  traceText("trying issuer");
  try {
    if (keyCheck(*this, basic, issuer, factory) == 0) return 0;
  } catch (...) {
  }
  // Stage 3: certificates of the validator's trusted and certificate sources that
  // name the responder; a delegated responder among them need not be the issuer's.
  traceText("trying Trusted certificates from keyStore");
  // One duplicate serves the whole stage: it supplies the sources, validates self-signed
  // candidates itself and is the base from which the nested duplicates for other candidates are
  // made.
  std::unique_ptr<NTXValidator> v(validator->duplicate());
  NTXDataSourceSet sources;
  v->addTrustPointsTo(sources);
  v->addCertSourcesTo(sources);
  const NTXASNOcspResponderID& id = basic.tbsResponseData.responderID;
  auto candidate = [&](const NTXASNx509Certificate& r) -> bool {
    try {
      // The key check goes first, so a chain is validated only for a certificate whose key
      // verifies the response. A mismatch is not stored in last; unrelated certificates from a
      // store thus do not hide an earlier validation error.
      if (keyCheck(*this, basic, r, factory) != 0) return false;
      if (selfSigned(r, factory)) {
        const int rc = v->validateCertificate(r, nullptr);
        if (rc != 0) last = rc;
        return rc == 0;
      }
      if (!validateResponderCertExtensions(r)) return false;
      std::unique_ptr<NTXValidator> v2(nested(*v));
      if (!v2) return false;
      if (isNoCertCRLChecking(r)) noRevocationChecks(*v2);
      const int rc = v2->validateCertificate(r, nullptr);
      if (rc != 0) last = rc;
      return rc == 0;
    } catch (...) {
      return false;
    }
  };
  for (NTXDataSource* source : sources) {
    // The responder identifies itself by name (0) or by key hash (1); with another selection no
    // candidate is tried from the sources.
    if (id.selected() == 0) {
      std::unique_ptr<NTXASNCertificateContainer> list(source->getCACertificates(id.byName.inner));
      for (uint64_t k = 0; k < list->size(); ++k)
        if (candidate(*static_cast<const NTXASNx509Certificate*>((*list)[k]))) return 0;
    }
    if (id.selected() == 1) {
      std::unique_ptr<NTXKRYDigestAlgorithm> sha1(
          (factory ? factory : &NTXKRYUtility::getDefaultAlgorithmFactory())->make_SHA1_DigestAlgorithm());
      if (!sha1) return NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED;
      // A key hash gives no name to search by, so the lookup passes an empty name and the hash
      // comparison below picks the candidates.
      std::unique_ptr<NTXASNCertificateContainer> list(source->getCACertificates(NTXASNx500Name()));
      for (uint64_t k = 0; k < list->size(); ++k) {
        const NTXASNx509Certificate& r = *static_cast<const NTXASNx509Certificate*>((*list)[k]);
        unsigned char* bits = nullptr;
        unsigned count = 0;
        int rc = r.tbsCertificate.subjectPublicKeyInfo.subjectPublicKey.get_value(bits, count);
        if (rc != 0) return rc;
        // The digest object is shared by the certificates of this list, so each round has to start
        // it again.
        sha1->digestDataInit();
        // byKey holds the SHA-1 of the key bits alone, without the tag and length of the bit
        // string. count is in bits and is rounded up to bytes: 2160 bits give (2160 + 7) / 8 = 270
        // bytes.
        sha1->digestDataUpdate(NTXASNCBuffer(bits, (count + 7) / 8));
        const NTXBuffer hash = sha1->digestDataFinal();
        NTXASNOctetString keyHash;
        rc = keyHash.set_value(hash.getValue(), hash.getLength());
        if (rc != 0) return rc;
        if (NTXASNObject::compare(keyHash, id.byKey.inner) == 0 && candidate(r)) return 0;
      }
    }
  }
  traceText("OCSP Response signature check fail");
  return last != 0 ? last : static_cast<int>(NTXVAL_ERR_SIGNATURE_MISMATCH);
}

int NTXASNOcspResponse::validateBasicResponseNonce(const NTXASNOcspBasicResponse& basic,
                                                   const NTXASNOcspRequest& request) const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "NTXASNOcspResponse::validateBasicResponseNonce");
  const auto& holder = basic.tbsResponseData.responseExtensions;
  if (!holder.is_present() || holder.inner.get_child_count() == 0) return NTXVAL_ERR_OCSP_MISSING_NONCE;
  const NTXASNx509Extension* nonceExt = nullptr;
  for (int i = 0; i < holder.inner.get_child_count() && !nonceExt; ++i) {
    const NTXASNx509Extension* e = holder.inner.get_element(static_cast<unsigned>(i));
    if (e && e->extnID.is_equal(NTXASNOID::VALUE_PKIX_AD_OCSP_nonce, 10)) nonceExt = e;
  }
  if (!nonceExt) return NTXVAL_ERR_OCSP_MISSING_NONCE;
  unsigned char* octets = nullptr;
  unsigned length = 0;
  int rc = nonceExt->extnValue.get_value(octets, length);
  if (rc != 0) return rc;
  // The extension value wraps a second encoded octet string, so it is decoded once more before the
  // comparison: the octets 04 02 AA BB yield the nonce AA BB.
  NTXASNOctetString inner;
  NTXASNCBuffer cursor(octets, length);
  rc = inner.read(cursor);
  if (rc != 0) return rc;
  unsigned char* got = nullptr;
  unsigned gotLength = 0;
  rc = inner.get_value(got, gotLength);
  if (rc != 0) return rc;
  unsigned char* sent = nullptr;
  unsigned sentLength = 0;
  rc = request.nonce.get_value(sent, sentLength);
  if (rc != 0) return rc;
  if (NTXASNCBuffer::compare(NTXASNCBuffer(got, gotLength), NTXASNCBuffer(sent, sentLength)) != 0) {
    traceText("OCSP Response nonce missmatch");
    return NTXVAL_ERR_OCSP_BAD_NONCE;
  }
  return 0;
}

// The nocheck mark is accepted in two places: as a usage inside the extended key usage list, or as
// an extension of its own. An unreadable value does not end the search; the remaining extensions
// are still tried.
bool NTXASNOcspResponse::isNoCertCRLChecking(const NTXASNx509Certificate& cert) const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "NTXASNOcspResponse::isNoCertCRLChecking");
  const NTXASNx509Extensions& exts = cert.tbsCertificate.extensions.inner;
  for (unsigned i = 0; i < extensionCount(cert); ++i) {
    const NTXASNx509Extension* ext = exts.get_element(i);
    if (!ext) continue;
    unsigned char* bytes = nullptr;
    unsigned length = 0;
    if (ext->extnID.is_equal(NTXASNOID::VALUE_ExtendedKeyUsage, 4)) {
      if (ext->extnValue.get_value(bytes, length) != 0) continue;
      NTXASNSequenceOf<NTXASNObjectID> usages;
      NTXASNCBuffer cursor(bytes, length);
      (void)usages.read(cursor);  // what decoded is searched
      for (int k = 0; k < usages.get_child_count(); ++k) {
        const NTXASNObjectID* u = usages.get_element(static_cast<unsigned>(k));
        if (u && u->is_equal(NTXASNOID::VALUE_PKIX_AD_OCSP_nocheck, 10)) return true;
      }
    } else if (ext->extnID.is_equal(NTXASNOID::VALUE_PKIX_AD_OCSP_nocheck, 10)) {
      if (ext->extnValue.get_value(bytes, length) != 0) {
        // The presence of the extension is the statement, so an absent or zero-length value counts
        // as marked. A non-empty value has to decode as NTXASNOCSPNoCheckExtension.
        if (!ext->extnValue.is_present()) return true;
        continue;
      }
      if (length == 0) return true;
      NTXASNOCSPNoCheckExtension value;
      NTXASNCBuffer cursor(bytes, length);
      if (value.read(cursor) == 0) return true;
    }
  }
  return false;
}

// Pass 1 considers fresh matches only; pass 2 falls back on stale ones and reports them with the
// OLDBUT codes. With a stale revoked entry at index 0 and a fresh good one at index 1, pass 1
// skips the first and returns 0 with position 1. position stays -1 when nothing was decided.
int NTXASNOcspResponse::decideStatus(const NTXASNOcspBasicResponse& basic, const NTXASNOcspRequest& request, long now,
                                     int& position) const {
  position = -1;
  if (request.tbsRequest.requestList.get_child_count() < 1) return NTXVAL_ERR_REVOCATIONSTATUS_UNDETERMINED;
  // Only the first item of the request is looked up, so the result speaks for that certificate
  // alone.
  const NTXASNOcspRequestCertID& want = request.tbsRequest.requestList.get_element(0)->reqCert;
  const NTXASNOcspSingleResponseList& list = basic.tbsResponseData.responses;
  bool staleSeen = false;
  for (int pass = 1; pass <= 2; ++pass) {
    for (int i = 0; i < list.get_child_count(); ++i) {
      const NTXASNOcspSingleResponse& single = *list.get_element(static_cast<unsigned>(i));
      const NTXASNOcspRequestCertID& id = single.certID;
      // All four parts are needed: a serial number is unique only within one issuer, and the
      // issuer hashes are comparable only when the same algorithm made them. The parameters of the
      // algorithm are not compared.
      if (NTXASNObject::compare(id.serialNumber, want.serialNumber) != 0 ||
          NTXASNObject::compare(id.issuerNameHash, want.issuerNameHash) != 0 ||
          NTXASNObject::compare(id.issuerKeyHash, want.issuerKeyHash) != 0 ||
          NTXASNObjectID::compare(id.hashAlgorithm.algorithm, want.hashAlgorithm.algorithm) != 0) {
        traceText("OCSP Response not matching request");
        continue;
      }
      // Compared as times, not as encodings: the encoding order puts a longer nextUpdate
      // (one with fractional seconds) after now for ever, so a stale answer would pass
      // for a current one.
      bool stale = false;
      if (single.nextUpdate.is_present()) {
        long next = 0;
        // An unreadable nextUpdate counts as stale. The limit itself is still fresh: with now =
        // 1000, next = 1000 passes and next = 999 is stale.
        stale = !secondsOf(single.nextUpdate.inner, next) || next < now;
      }
      if (stale) {
        if (pass == 1) {
          staleSeen = true;
          continue;
        }
        traceText("OCSP Response is stale but using anyway");
      }
      switch (single.certStatus.selected()) {
        case 0:
          position = i;
          return pass == 1 ? 0 : static_cast<int>(NTXVAL_ERR_OCSP_OLDBUTGOOD);
        case 1:
          position = i;
          return pass == 1 ? static_cast<int>(NTXVAL_ERR_REVOKED_CERT) : static_cast<int>(NTXVAL_ERR_OCSP_OLDBUTREVOKED);
        case 2:
          traceText("NTXVAL_ERR_REVOCATIONSTATUS_UNDETERMINED");
          // position is set for an unknown status too, which tells it apart from the same code
          // with -1, where no entry was decided.
          position = i;
          return NTXVAL_ERR_REVOCATIONSTATUS_UNDETERMINED;
        default:
          break;
      }
    }
    // Without a stale match a second pass would meet the same entries and decide nothing new.
    if (!staleSeen) break;
  }
  return NTXVAL_ERR_REVOCATIONSTATUS_UNDETERMINED;
}

// The unnamed certificate is not consulted; the CertID in the request says which certificate is
// meant. issuer, validator and factory serve the signature gate.
int NTXASNOcspResponse::validateNotRevoked(const NTXASNOcspRequest& request, const NTXASNx509Certificate&,
                                           const NTXASNx509Certificate& issuer, const NTXValidator* validator,
                                           const NTXKRYAlgorithmFactory* factory) const {
  NTXTraceSentry sentry(NTX_SRC, __LINE__, kVal, "NTXASNOcspResponse::validateNotRevoked");
  NTXASNOcspResponseStatusType status = NTXASN_OCSP_successful;
  if (get_responseStatus(status) != 0) return NTXVAL_ERR_OCSP_UNKNOWNRESPONSE;
  // This test has to precede the one for responseBytes: an error status normally comes without
  // them and would otherwise be reported as ASN_INVALID_VALUE.
  if (status != NTXASN_OCSP_successful) return NTXVAL_ERR_REVOCATIONSTATUS_UNDETERMINED;
  if (!responseBytes.is_present()) return ASN_INVALID_VALUE;
  if (!responseBytes.inner.responseType.is_equal(NTXASNOID::VALUE_PKIX_AD_OCSP_basic, 10))
    return NTXVAL_ERR_REVOCATIONSTATUS_UNDETERMINED;
  unsigned char* octets = nullptr;
  unsigned length = 0;
  int rc = responseBytes.inner.response.get_value(octets, length);
  if (rc != 0) return rc;
  NTXASNOcspBasicResponse basic;
  NTXASNCBuffer cursor(octets, length);
  rc = basic.read(cursor);
  if (rc != 0) return rc;
  rc = validateBasicResponseVersion(basic);
  if (rc != 0) return rc;
  rc = validateBasicResponseSignature(basic, issuer, validator, factory);
  if (rc != 0) return rc;
  rc = validateBasicResponseNonce(basic, request);
  if (rc != 0 && nonceRequired) return rc;
  // producedAt is read (its code returned) and not used further.
  unsigned py, pmo, pd, ph, pmi, ps, pfr;
  int poh, pom;
  rc = basic.tbsResponseData.producedAt.get_value(py, pmo, pd, ph, pmi, ps, pfr, poh, pom);
  if (rc != 0) return rc;
  int position = -1;
  // The clock is read once, so both passes of decideStatus judge against the same second.
  return decideStatus(basic, request, ntxval_now(), position);
}
