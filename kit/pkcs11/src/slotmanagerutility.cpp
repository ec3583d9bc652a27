// SlotManagerUtility: selecting objects, labels, and certificate objects.
#include "kit/pkcs11/src/slotmanagerutility.h"

#include <memory>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnissuerserial.h"
#include "kit/core/keystore/ntxdbutility.h"
#include "kit/core/asn1/pkcs/ntxpkcs11asnkeyrecord.h"
#include "kit/core/keystore/ntxpkcs11manager.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/pkcs11/src/ntxkeyinfo.h"
#include "kit/pkcs11/src/pkcs11client.h"
#include "kit/pkcs11/src/pkcs11template.h"
#include "kit/pkcs11/src/pkcs11trace.h"
#include "kit/pkcs11/src/slotmanager.h"

namespace {

// Finds token objects and turns certificate objects into items and back. A search has two steps:
// findAllItems lets the token narrow the objects by class and, where it can, by id or subject;
// then findItem or getCert reads a candidate's attributes and compares them here. Both makers of
// certificate items rest on getCert, and exists calls it with MATCH_ALL before making its own
// comparisons. In the other direction makeCertItem writes a certificate object under the id from
// createCertificateCKAID. The functions keep no state of their own between calls; they work
// through the slot's client and session.
const char kSource[] = "slotmanagerutility";

bool equal(const NTXBuffer& a, const NTXBuffer& b) { return a.compare(b) == 0; }

bool sameDER(const NTXASNObject& a, const NTXASNObject& b) { return NTXASNObject::compare(a, b) == 0; }

// The DER length octets of n.
void appendLength(NTXBuffer& out, unsigned long n) {
  // Lengths up to 127 take a single octet, so 5 is written as 05.
  if (n < 0x80) {
    out.append(static_cast<unsigned char>(n));
    return;
  }
  unsigned char bytes[8];
  int k = 0;
  // The octets are gathered lowest first and written in reverse, since DER puts the highest first:
  // 300 is 0x012C, collected as 2C 01 with k = 2, and written as 82 01 2C. Zero has already left
  // by the short form.
  while (n) {
    bytes[k++] = static_cast<unsigned char>(n & 0xff);
    n >>= 8;
  }
  out.append(static_cast<unsigned char>(0x80 | k));
  while (k) out.append(bytes[--k]);
}

// Whether the bytes are exactly one DER UTF8String.
bool isUTF8StringDER(const NTXBuffer& b) {
  const unsigned char* p = b.getValue();
  const unsigned long n = b.getLength();
  // Besides testing the tag, this keeps the reads of p[0] and p[1] inside the buffer.
  if (n < 2 || p[0] != 0x0C) return false;
  unsigned long len = 0, at = 2;
  if (p[1] < 0x80) {
    len = p[1];
  } else {
    // In the long form the low seven bits count the length octets. A count of 0 is the indefinite
    // form, which DER forbids. The bound against n must come before the loop that reads those
    // octets.
    const unsigned k = p[1] & 0x7f;
    if (k == 0 || k > 4 || 2 + k > n) return false;
    for (unsigned i = 0; i < k; ++i) len = (len << 8) | p[2 + i];
    at = 2 + k;
    // DER: the shortest length form.
    if (len < 0x80 || (k > 1 && p[2] == 0)) return false;
  }
  // The content has to end where the buffer ends. For 0C 03 61 62 63, len = 3 and at = 2 add up to
  // n = 5; with one more byte behind it the answer is false.
  return at + len == n;
}

}  // namespace

NTXBuffer SlotManagerUtility::sha1(const NTXBuffer& bytes) { return NTXKRYUtility::digestData_SHA1(bytes.get(), nullptr); }

CK_OBJECT_CLASS SlotManagerUtility::keyClass(const NTXKRYKey& key) {
  switch (key.getType()) {
    case NTXKRYKey::TYPE_PRIVATE:
      return CKO_PRIVATE_KEY;
    case NTXKRYKey::TYPE_PUBLIC:
      return CKO_PUBLIC_KEY;
    case NTXKRYKey::TYPE_SECRET:
      return CKO_SECRET_KEY;
    default:
      return CKO_VENDOR_DEFINED;
  }
}

// ---- selection

bool SlotManagerUtility::findAllItems(SlotManager& slot, CK_OBJECT_CLASS cls, std::vector<unsigned long>& handles,
                                      MatchType match, const NTXBuffer& key) {
  P11_TRACE(kSource, "SlotManagerUtility::findAllItems()");
  PKCS11Template search;
  search.setULong(CKA_CLASS, cls);
  // A private key object whose CKA_PRIVATE is false is not found by this search.
  if (cls == CKO_PRIVATE_KEY) search.setBool(CKA_PRIVATE, 1);
  // Only an id or a subject narrows the search on the token. With another criterion, or an empty
  // key, the handles cover the whole class, so a caller must still compare.
  if (key.getLength() > 0) {
    if (match == MATCH_ID) search.setBuffer(CKA_ID, key);
    if (match == MATCH_SUBJECT) search.setBuffer(CKA_SUBJECT, key);
  }
  slot.getClient()->findObjects(&slot.getSessionHandle(), search, handles);
  return !handles.empty();
}

// Stops at the first match in the token's order, so a second matching object goes unnoticed. When
// nothing matches, the handle stays CK_INVALID_HANDLE.
bool SlotManagerUtility::findItem(SlotManager& slot, CK_OBJECT_CLASS cls, MatchType match, const NTXBuffer& key,
                                  CK_OBJECT_HANDLE& handle) {
  P11_TRACE(kSource, "SlotManagerUtility::findItem()");
  handle = CK_INVALID_HANDLE;
  PKCS11Template request;
  NTXBuffer recordId, recordSubject;
  // This switch chooses the attributes to read, the one in the loop compares them. A new criterion
  // needs a case in both, or it is refused here or never matches there.
  switch (match) {
    case MATCH_VALUE:
      request.addAttribute(CKA_VALUE);
      break;
    case MATCH_ID:
      request.addAttribute(CKA_ID);
      break;
    case MATCH_LABEL:
      request.addAttribute(CKA_LABEL);
      break;
    case MATCH_SUBJECT:
      request.addAttribute(CKA_SUBJECT);
      break;
    case MATCH_KEY_RECORD: {
      request.addAttribute(CKA_SUBJECT);
      request.addAttribute(CKA_ID);
      // Parsed once ahead of the loop, since the wanted id and subject are the same for each
      // candidate.
      const NTXPKCS11ASNKeyRecord record(key);
      recordId = record.getObjectId();
      recordSubject = record.getSubjectName();
      break;
    }
    default:
      // No caller asks for the other criteria.
      return false;
  }
  std::vector<unsigned long> candidates;
  // The result is not needed: with no candidates the loop does not run and the function returns
  // false.
  findAllItems(slot, cls, candidates, match, key);
  for (unsigned long candidate : candidates) {
    PKCS11Template result;
    PKCS11Template ask = request;
    slot.getClient()->getAttributeValue(&slot.getSessionHandle(), candidate, ask, result);
    NTXBuffer value;
    bool ok = false;
    switch (match) {
      case MATCH_VALUE:
        result.getBuffer(CKA_VALUE, value);
        ok = equal(value, key);
        break;
      case MATCH_ID:
        result.getBuffer(CKA_ID, value);
        // Needed even after the token's own search: an empty key was not part of that search, and
        // here it matches only an empty id.
        ok = equal(value, key);
        break;
      case MATCH_SUBJECT:
        result.getBuffer(CKA_SUBJECT, value);
        ok = equal(value, key);
        break;
      case MATCH_LABEL:
        result.getBuffer(CKA_LABEL, value);
        // The token was not asked about the label, so this comparison alone decides.
        ok = compareLabel(key, value);
        break;
      case MATCH_KEY_RECORD: {
        NTXBuffer id, subject;
        result.getBuffer(CKA_ID, id);
        result.getBuffer(CKA_SUBJECT, subject);
        ok = equal(id, recordId) && equal(subject, recordSubject);
        break;
      }
      default:
        break;
    }
    if (ok) {
      handle = candidate;
      return true;
    }
  }
  return false;
}

// ---- labels

NTXBuffer SlotManagerUtility::getLabelEncoding(const NTXBuffer& label) {
  // An encoded label passes through unchanged, so applying this twice is the same as once: 61 62
  // 63 becomes 0C 03 61 62 63 and then stays so.
  if (isUTF8StringDER(label)) return label;
  NTXBuffer der("\x0c", 1);
  appendLength(der, label.getLength());
  der.append(label.getLength(), label.getValue());
  return der;
}

bool SlotManagerUtility::compareLabel(const NTXBuffer& a, const NTXBuffer& b) {
  P11_TRACE(kSource, "SlotManagerUtility::compareLabel()");
  // Either side may be bare or already encoded: 61 62 and 0C 02 61 62 both end up as the latter
  // and count as equal.
  return equal(getLabelEncoding(a), getLabelEncoding(b));
}

// ---- certificates

NTXBuffer SlotManagerUtility::createCertificateCKAID(const NTXASNx509Certificate& cert) {
  const NTXASNSubjectPublicKeyInfo& spki = cert.tbsCertificate.subjectPublicKeyInfo;
  // An EC key has no modulus, so its public key BIT STRING is hashed, tag and length included. Any
  // other algorithm goes down the modulus path. The identifier is compared as a row of unsigned
  // numbers, hence a count of elements and not of bytes.
  if (spki.algorithm.algorithm.is_equal(NTXASNOID::VALUE_EC_ecPublicKey,
                                        sizeof NTXASNOID::VALUE_EC_ecPublicKey / sizeof(unsigned)))
    return sha1(NTXASNUtility::getDEREncoding(spki.subjectPublicKey));
  const NTXSubjectPublicKeyInfo info(spki);
  return sha1(info.getModulus(true));
}

// This comparison and the four after it each take key as the type that their criterion names, so a
// caller of getCert must pass a match and a key that belong together.
bool SlotManagerUtility::compareSignature(const NTXASNx509Certificate& cert, const NTXASNObject& key) {
  P11_TRACE(kSource, "SlotManagerUtility::compareSignature()");
  return sameDER(cert.signatureValue, NTXDBUtility::downcastBitString(key));
}

bool SlotManagerUtility::compareIssuerAndSerialNumber(const NTXASNx509Certificate& cert, const NTXASNObject& key) {
  P11_TRACE(kSource, "SlotManagerUtility::compareIssuerAndSerialNumber()");
  const NTXASNIssuerAndSerialNumber& wanted = NTXDBUtility::downcastIssuerAndSerialNumber(key);
  NTXASNIssuerAndSerialNumber ias;
  // Issuer and serial number are joined into one structure, so that a single comparison covers
  // both.
  NTXASNUtility::getIssuerAndSerialNumber(cert.tbsCertificate.issuer, cert.tbsCertificate.serialNumber, ias);
  return sameDER(ias, wanted);
}

bool SlotManagerUtility::compareUnsignedCertificate(const NTXASNx509Certificate& cert, const NTXASNObject& key) {
  P11_TRACE(kSource, "SlotManagerUtility::compareUnsignedCertificate()");
  return sameDER(cert.tbsCertificate, NTXDBUtility::downcastTBSCertificate(key));
}

bool SlotManagerUtility::compareSubjectName(const NTXASNx509Certificate& cert, const NTXASNObject& key) {
  P11_TRACE(kSource, "SlotManagerUtility::compareSubjectName()");
  return NTXASNx500Name::compare(cert.tbsCertificate.subject, NTXDBUtility::downcastX500name(key)) == 0;
}

bool SlotManagerUtility::compareSubjectPublicKeyInfo(const NTXASNx509Certificate& cert, const NTXASNObject& key) {
  P11_TRACE(kSource, "SlotManagerUtility::compareSubjectPublicKeyInfo()");
  return sameDER(cert.tbsCertificate.subjectPublicKeyInfo, NTXDBUtility::downcastSubjectPublicKeyInfo(key));
}

// Checks the attributes, then trust if asked, then the criterion. When the answer is false, der,
// label and id are left as they were, but trusted may already have been changed, so it counts only
// after true.
bool SlotManagerUtility::getCert(SlotManager& slot, CK_OBJECT_HANDLE handle, MatchType match, const NTXASNObject& key,
                                 NTXBuffer& der, NTXBuffer& label, NTXBuffer& id, bool& trusted, bool trustedOnly) {
  P11_TRACE(kSource, "SlotManagerUtility::getCert()");
  PKCS11Template request, result;
  request.addAttribute(CKA_LABEL);
  request.addAttribute(CKA_VALUE);
  request.addAttribute(CKA_ID);
  // The trust attributes are read only for this filter. Without it trusted comes back false
  // whatever the object carries.
  if (trustedOnly) {
    request.addAttribute(CKA_TRUSTED);
    request.addAttribute(CKA_PRIVATE);
  }
  slot.getClient()->getAttributeValue(&slot.getSessionHandle(), handle, request, result);
  NTXBuffer gotLabel, gotValue, gotId;
  // A missing attribute is logged and answered with false, not thrown, so a loop such as the one
  // in exists can go on to the next object.
  if (!result.has(CKA_LABEL)) {
    p11Message(kSource, __LINE__, "CKA_LABEL missing on Cert Object");
    return false;
  }
  // An empty value is no certificate either: a module that fills a new object attribute
  // by attribute shows it so to other processes for a moment.
  if (!result.has(CKA_VALUE) || result.valueLength(CKA_VALUE) == 0) {
    p11Message(kSource, __LINE__, "CKA_VALUE missing on Cert Object");
    return false;
  }
  if (!result.has(CKA_ID)) {
    p11Message(kSource, __LINE__, "CKA_ID missing on Cert Object");
    return false;
  }
  result.getBuffer(CKA_LABEL, gotLabel);
  result.getBuffer(CKA_VALUE, gotValue);
  result.getBuffer(CKA_ID, gotId);
  trusted = false;
  if (trustedOnly) {
    // CKA_TRUSTED decides; an object without it is trusted when it is private.
    int mark = 0;
    if (result.has(CKA_TRUSTED))
      result.getBool(CKA_TRUSTED, mark);
    else if (result.has(CKA_PRIVATE))
      result.getBool(CKA_PRIVATE, mark);
    else
      p11Message(kSource, __LINE__, "CKA_PRIVATE missing on Cert Object");
    trusted = mark != 0;
    if (!trusted) return false;
  }
  // Decoding waits until the attribute and trust checks have passed, so an empty value does not
  // reach it.
  NTXASNx509Certificate cert;
  NTXASNUtility::setDEREncoding(gotValue.get(), cert);
  bool matched = false;
  switch (match) {
    case MATCH_ALL:
      matched = true;
      break;
    case MATCH_SIGNATURE:
      matched = compareSignature(cert, key);
      break;
    case MATCH_ISSUER_AND_SERIAL_NUMBER:
      matched = compareIssuerAndSerialNumber(cert, key);
      break;
    case MATCH_UNSIGNED_CERTIFICATE:
      matched = compareUnsignedCertificate(cert, key);
      break;
    case MATCH_SUBJECT:
      matched = compareSubjectName(cert, key);
      break;
    case MATCH_SUBJECT_PUBLIC_KEY_INFO:
      matched = compareSubjectPublicKeyInfo(cert, key);
      break;
    case MATCH_LABEL: {
      // The key arrives as an ASN.1 object. If it is a UTF8String, its encoding is already the
      // form compareLabel works with.
      const NTXBuffer wanted = NTXASNUtility::getDEREncoding(key);
      matched = compareLabel(wanted, gotLabel);
      // A stored label may end in a zero byte: 61 62 00 differs from a wanted 61 62, so the second
      // try takes its first n - 1 = 2 bytes. Just one zero is dropped, and the label handed back
      // keeps it.
      const unsigned long n = gotLabel.getLength();
      if (!matched && n > 0 && gotLabel.getValue()[n - 1] == 0x00)
        matched = compareLabel(wanted, NTXBuffer(gotLabel.getValue(), n - 1));
      break;
    }
    default:
      matched = false;
  }
  if (!matched) return false;
  der = gotValue;
  label = gotLabel;
  id = gotId;
  return true;
}

NTXCertItem* SlotManagerUtility::makeCertItem(SlotManager& slot, CK_OBJECT_HANDLE handle, MatchType match,
                                              const NTXASNObject& key, bool trustedOnly) {
  P11_TRACE(kSource, "SlotManagerUtility::makeCertItem(CK_OBJECT_HANDLE)");
  NTXBuffer der, label, id;
  bool trusted = false;
  if (!getCert(slot, handle, match, key, der, label, id, trusted, trustedOnly)) return nullptr;
  std::unique_ptr<NTXCertItem> item(new NTXCertItem(der, label));
  // This can be true only when trustedOnly was set, since getCert does not look at trust
  // otherwise.
  item->setTrusted(trusted);
  return item.release();
}

NTXCertItem* SlotManagerUtility::makeUnpairedCertItem(SlotManager& slot, CK_OBJECT_HANDLE handle, MatchType match,
                                                      const NTXASNObject& key, bool trustedOnly) {
  P11_TRACE(kSource, "SlotManagerUtility::makeCertItem(CK_OBJECT_HANDLE)");
  NTXBuffer der, label, id;
  bool trusted = false;
  if (!getCert(slot, handle, match, key, der, label, id, trusted, trustedOnly)) return nullptr;
  CK_OBJECT_HANDLE privateKey = CK_INVALID_HANDLE;
  // The same lookup as in makeKeyCertItem with the opposite outcome: a certificate whose private
  // key is on the token is left to that method.
  if (findItem(slot, CKO_PRIVATE_KEY, MATCH_ID, id, privateKey)) return nullptr;
  std::unique_ptr<NTXCertItem> item(new NTXCertItem(der, label));
  item->setTrusted(trusted);
  return item.release();
}

bool SlotManagerUtility::makeCertItem(SlotManager& slot, const NTXCertItem& item, CK_OBJECT_HANDLE& handle,
                                      NTXBuffer& id) {
  P11_TRACE(kSource, "SlotManagerUtility::makeCertItem(NTXCertItem)");
  NTXASNx509Certificate cert;
  item.getCertificate(cert);
  // CKA_SUBJECT holds the DER name; exists searches with the same encoding, so the two must stay
  // alike.
  const NTXBuffer subject = NTXASNUtility::getDEREncoding(cert.tbsCertificate.subject);
  const NTXBuffer ckaId = createCertificateCKAID(cert);
  PKCS11Template tpl;
  tpl.setULong(CKA_CLASS, CKO_CERTIFICATE);
  // Makes it a token object, which outlives the session that creates it.
  tpl.setBool(CKA_TOKEN, 1);
  tpl.setBuffer(CKA_LABEL, item.getLabel());
  tpl.setBuffer(CKA_VALUE, item.getCertificateDER());
  tpl.setULong(CKA_CERTIFICATE_TYPE, CKC_X_509);
  tpl.setBuffer(CKA_SUBJECT, subject);
  tpl.setBuffer(CKA_ID, ckaId);
  slot.getClient()->createObject(&slot.getSessionHandle(), tpl, &handle);
  // The caller gets the id so that a key stored under it pairs with this certificate.
  id = ckaId;
  return true;
}

bool SlotManagerUtility::exists(SlotManager& slot, const NTXCertItem& item, int& code) {
  P11_TRACE(kSource, "SlotManagerUtility::exists()");
  NTXASNx509Certificate cert;
  item.getCertificate(cert);
  NTXASNIssuerAndSerialNumber ias;
  NTXASNUtility::getIssuerAndSerialNumber(cert.tbsCertificate.issuer, cert.tbsCertificate.serialNumber, ias);
  const NTXBuffer subject = NTXASNUtility::getDEREncoding(cert.tbsCertificate.subject);
  std::vector<unsigned long> candidates;
  findAllItems(slot, CKO_CERTIFICATE, candidates, MATCH_SUBJECT, subject);
  // MATCH_ALL does not look at the key, so this only fills the parameter.
  const NTXASNNull none;
  for (unsigned long candidate : candidates) {
    NTXBuffer der, label, id;
    bool trusted = false;
    // An object that cannot be read as a certificate is passed over and does not count as a
    // duplicate.
    if (!getCert(slot, candidate, MATCH_ALL, none, der, label, id, trusted, false)) continue;
    NTXASNx509Certificate other;
    NTXASNUtility::setDEREncoding(der.get(), other);
    // The first equal field decides the code, so the order of these tests matters. The same
    // certificate under another label reports the signature; the same content signed anew with a
    // different signature reports the unsigned certificate.
    if (compareLabel(label, item.getLabel())) {
      code = NTXPKCS11_ERR_DUP_UNIQUE_INDEX_LABEL;
      return true;
    }
    if (sameDER(other.signatureValue, cert.signatureValue)) {
      code = NTXPKCS11_ERR_DUP_UNIQUE_INDEX_SIGNATURE;
      return true;
    }
    if (sameDER(other.tbsCertificate, cert.tbsCertificate)) {
      code = NTXPKCS11_ERR_DUP_UNIQUE_INDEX_UNSIGNED_CERTIFICATE;
      return true;
    }
    NTXASNIssuerAndSerialNumber otherIas;
    NTXASNUtility::getIssuerAndSerialNumber(other.tbsCertificate.issuer, other.tbsCertificate.serialNumber, otherIas);
    if (sameDER(otherIas, ias)) {
      code = NTXPKCS11_ERR_DUP_UNIQUE_INDEX_ISSUER_AND_SERIAL_NUMBER;
      return true;
    }
  }
  return false;
}

bool SlotManagerUtility::isUnique(SlotManager& slot, const NTXCertItem& item) {
  P11_TRACE(kSource, "SlotManagerUtility::isUnique()");
  int code = 0;
  // A duplicate leaves by this exception with the code from exists, so the function never returns
  // false.
  if (exists(slot, item, code)) throw NTXPKCS11Exception(kSource, __LINE__, code, "");
  return true;
}
